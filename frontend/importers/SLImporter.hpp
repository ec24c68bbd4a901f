#pragma once

#include "importers/Importer.hpp"

/* Scene collections of the Streamlabs desktop client: a JSON "RootNode" per collection beside a "manifest.json". */
class SLImporter : public Importer {
public:
	std::string GetProgramName() override { return "Streamlabs"; }
	int ImportCollection(const std::string &path, std::string &name, ImportJson &result) override;
	bool CanImport(const std::string &path) override;
	std::string GetCollectionName(const std::string &path) override;
	std::vector<std::string> FindCollectionFiles() override;
};

/* Builds the scene-collection document from a recognised root node; always Success. */
int ConvertSLCollection(const ImportJson &root, const std::string &name, ImportJson &result);
/* Adds the translated actions of one hotkey list to `hotkeys`; `suffix` ends the show/hide item action names. */
void ConvertSLHotkeys(ImportJson &hotkeys, const ImportJson &list, const std::string &suffix);
/* This studio's action name for a hotkey object, empty for an action it does not know. */
std::string TranslateSLAction(const ImportJson &hotkey, const std::string &suffix);
/* The engine key name for a key code: "IGNORE" for an empty code, empty for a code no rule matches. */
std::string TranslateSLKey(const std::string &key);
