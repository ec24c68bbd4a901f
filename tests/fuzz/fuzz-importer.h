#pragma once

// Shared body of the importer targets: the input is written as a collection file (and, for the Streamlabs importer,
// as the manifest beside it), then recognised, named and converted as the import dialog does. Nothing may crash, and
// a converted document must serialise and parse again.

#include "fuzz-support.h"
#include "importers/Importer.hpp"
#include "importers/import-support.hpp"

#include <cstdlib>

namespace fuzz {

template <typename T> int run_importer(const char *file, const uint8_t *data, size_t size, bool manifest = false)
{
	static bool quiet = (silence_engine_log(), true);
	(void)quiet;

	std::string path = scratch().write(file, data, size);
	if (manifest)
		scratch().write("manifest.json", data, size);

	T importer;
	importer.CanImport(path);
	importer.GetCollectionName(path);

	std::string name;
	ImportJson result;
	if (importer.ImportCollection(path, name, result) == ImportResult::Success) {
		std::string text = DumpImportJson(result);
		if (ImportJson::parse(text, nullptr, false).is_discarded())
			abort();
	}
	return 0;
}

} // namespace fuzz
