/*
 * Loads a collection that is already in the studio's own JSON format, so only platform source
 * types and "./" paths are reworked. No parsed document is kept between calls: ImportCollection
 * lets CanImport parse the file for recognition and then parses it again for the result.
 */
#include "importers/StudioImporter.hpp"

#include "importers/import-support.hpp"

#include <util/platform.h>

static ImportJson ReadStudioFile(const std::string &path)
{
	std::optional<std::string> text = ReadImportFile(path);
	return text ? ParseImportJson(*text) : ImportJson(ImportJson::value_t::discarded);
}

bool StudioImporter::CanImport(const std::string &path)
{
	ImportJson document = ReadStudioFile(path);
	if (document.is_discarded() || document.is_null())
		return false;
	// A member that is present but null counts as missing, since Member gives null for both.
	for (const char *key : {"sources", "name", "current_scene"}) {
		if (Member(document, key).is_null())
			return false;
	}
	return true;
}

std::string StudioImporter::GetCollectionName(const std::string &path)
{
	ImportJson document = ReadStudioFile(path);
	return document.is_discarded() ? std::string() : TextOf(Member(document, "name"));
}

int StudioImporter::ImportCollection(const std::string &path, std::string &name, ImportJson &result)
{
	if (!os_file_exists(path.c_str()))
		return ImportResult::FileNotFound;
	if (!CanImport(path))
		return ImportResult::NotRecognised;

	ImportJson document = ReadStudioFile(path);
	if (document.is_discarded() || !document.is_object())
		return ImportResult::ConversionFailed;

	// Translation can empty a source's settings, so paths are resolved in what remains.
	TranslatePlatformSources(document);
	ResolveRelativePaths(document, FolderOfFile(path));
	document["name"] = name.empty() ? std::string("ZOZ Studio Import") : name;
	result = std::move(document);
	return ImportResult::Success;
}
