#pragma once

#include "importers/Importer.hpp"

/* Scene collections in this studio's own format, exported on another machine or platform. */
class StudioImporter : public Importer {
public:
	std::string GetProgramName() override { return "ZOZStudio"; }
	int ImportCollection(const std::string &path, std::string &name, ImportJson &result) override;
	bool CanImport(const std::string &path) override;
	std::string GetCollectionName(const std::string &path) override;
};
