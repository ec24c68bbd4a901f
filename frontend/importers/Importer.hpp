#pragma once

/* Importers of other programs' scene collections: the interface each format implements and the registry the import
 * dialog asks which program wrote a file, what its collection should be called, and for the converted document. */

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

using ImportJson = nlohmann::json;

enum ImportResult : int {
	Success = 0,
	FileNotFound = 1,
	NotRecognised = 2,
	CannotRead = 3,
	ConversionFailed = 4,
	NoImporter = 5,
};

class Importer {
public:
	virtual ~Importer() = default;

	/* The program name, which is also the locale key shown in the import table. */
	virtual std::string GetProgramName() { return "Null"; }
	/* Converts the file into a scene-collection document in `result`; an ImportResult code. */
	virtual int ImportCollection(const std::string &path, std::string &name, ImportJson &result) = 0;
	/* Whether the (existing) file is this importer's format. */
	virtual bool CanImport(const std::string &path) = 0;
	/* The collection name this importer proposes for the file. */
	virtual std::string GetCollectionName(const std::string &path) = 0;
	/* Paths of this program's collection files found on this machine. */
	virtual std::vector<std::string> FindCollectionFiles() { return {}; }
};

/* Empties the registry and fills it with the four importers in their fixed order. */
void InitImporterRegistry();
/* The registered importers in registry order (borrowed). */
const std::vector<std::unique_ptr<Importer>> &ImporterRegistry();
/* The program name of the first importer that recognises the file, or "Null". */
std::string FindProgramForFile(const std::string &path);
/* The collection name the importer with that program name proposes, or "Null". */
std::string CollectionNameForProgram(const std::string &path, const std::string &program);
/* Runs the importer with that program name on the file; an ImportResult code. */
int RunImporter(const std::string &path, std::string &name, const std::string &program, ImportJson &result);
