// The StudioImporter on arbitrary files.

#include "fuzz-importer.h"
#include "importers/StudioImporter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	return fuzz::run_importer<StudioImporter>("collection.json", data, size);
}
