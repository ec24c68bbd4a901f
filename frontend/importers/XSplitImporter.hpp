#pragma once

#include "importers/Importer.hpp"

class QDomNamedNodeMap;
class QString;

/* XSplit presentations: XML whose "configuration" element holds one "placement" per scene. */
class XSplitImporter : public Importer {
public:
	std::string GetProgramName() override { return "XSplitBroadcaster"; }
	int ImportCollection(const std::string &path, std::string &name, ImportJson &result) override;
	bool CanImport(const std::string &path) override;
	std::string GetCollectionName(const std::string &) override { return "XSplit Import"; }
	std::vector<std::string> FindCollectionFiles() override;
};

/* Converts the text of a presentation into {"sources", "current_scene", "current_program_scene"} on a canvas of
 * width x height pixels; a discarded value when the text is not well-formed XML. */
ImportJson ConvertXSplitPresentation(const QString &text, double width, double height);
/* Sets the "id" of `source` and fills `settings` from an item's attributes by its XSplit item type. */
void ConvertXSplitItemType(int type, const QDomNamedNodeMap &attributes, ImportJson &source, ImportJson &settings);
/* A colour text ("#FF8000") as a number, hexadecimal digits in the order written. */
int HexTextToInt(std::string text);
