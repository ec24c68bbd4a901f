#pragma once

#include "importers/Importer.hpp"

/* Scene collections of the classic text format (".xconfig"): nested blocks of "key : value" lines. */
class ClassicImporter : public Importer {
public:
	std::string GetProgramName() override { return "ZOZClassic"; }
	int ImportCollection(const std::string &path, std::string &name, ImportJson &result) override;
	bool CanImport(const std::string &path) override;
	std::string GetCollectionName(const std::string &path) override;
	std::vector<std::string> FindCollectionFiles() override;
};

/* Takes the next line (CR LF counted as LF) off the front of `buffer`; empty at a blank line or when no line end is
 * left, in which case the buffer keeps its text. */
std::string TakeFirstLine(std::string &buffer);
/* The file name of `path` (after its last "/" or backslash) without its extension. */
std::string FileStem(const std::string &path);
/* Parses classic text into a tree {"name", "scenes", "globals"}; false when blocks nest too deep. */
bool ParseClassicText(const std::string &text, const std::string &name, ImportJson &tree);
/* Builds the scene-collection document from a parsed tree. */
void BuildClassicCollection(const ImportJson &tree, ImportJson &document);
/* A classic 0xAARRGGBB colour as this studio's 0xAABBGGRR, with 32-bit wrapping. */
int ConvertClassicColour(int colour);
