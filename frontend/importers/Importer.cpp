/*
 * Holds one process-wide list of importers and answers each question by walking it in order.
 * FindProgramForFile asks for the first importer that accepts a file; the program name it returns
 * is then the key by which CollectionNameForProgram and RunImporter pick the importer.
 * InitImporterRegistry has to run before them, since an empty list matches nothing.
 */
#include "importers/Importer.hpp"

#include "importers/ClassicImporter.hpp"
#include "importers/SLImporter.hpp"
#include "importers/StudioImporter.hpp"
#include "importers/XSplitImporter.hpp"

#include <util/platform.h>

static std::vector<std::unique_ptr<Importer>> &Registry()
{
	static std::vector<std::unique_ptr<Importer>> importers;
	return importers;
}

void InitImporterRegistry()
{
	auto &importers = Registry();
	// Clearing keeps a repeated call from adding duplicates, but destroys the old importers, so
	// pointers obtained through ImporterRegistry() become invalid.
	importers.clear();
	importers.push_back(std::make_unique<StudioImporter>());
	importers.push_back(std::make_unique<ClassicImporter>());
	importers.push_back(std::make_unique<SLImporter>());
	importers.push_back(std::make_unique<XSplitImporter>());
}

const std::vector<std::unique_ptr<Importer>> &ImporterRegistry()
{
	return Registry();
}

std::string FindProgramForFile(const std::string &path)
{
	if (!os_file_exists(path.c_str()))
		return "Null";
	for (auto &importer : Registry()) {
		if (importer->CanImport(path))
			return importer->GetProgramName();
	}
	return "Null";
}

std::string CollectionNameForProgram(const std::string &path, const std::string &program)
{
	for (auto &importer : Registry()) {
		if (importer->GetProgramName() == program)
			return importer->GetCollectionName(path);
	}
	return "Null";
}

int RunImporter(const std::string &path, std::string &name, const std::string &program, ImportJson &result)
{
	if (!os_file_exists(path.c_str()))
		return ImportResult::FileNotFound;
	for (auto &importer : Registry()) {
		if (importer->GetProgramName() == program)
			return importer->ImportCollection(path, name, result);
	}
	return ImportResult::NoImporter;
}
