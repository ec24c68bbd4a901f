// Theme files: the meta block read from disk, the variables block, and the style sheet and palette composed from
// its variables (aliases and calc() evaluated).

#include "fuzz-support.h"

#include "theme/ThemeParser.hpp"
#include "theme/ThemeStyle.hpp"

#include <QPalette>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);

	std::string path = fuzz::scratch().write("theme.ovt", data, size);
	std::optional<ZOZTheme> meta = ReadThemeMeta(QString::fromStdString(path));
	if (meta && (meta->id.isEmpty() || meta->name.isEmpty()))
		abort();

	std::vector<ZOZThemeVariable> vars = ReadThemeVariables(text.c_str());

	ZOZThemeVariableMap map;
	for (const ZOZThemeVariable &var : vars)
		map.insert(var.name, var);
	ComposeThemeStyleSheet(map, {QString::fromUtf8(text)});
	ComposeThemePalette(map, QPalette());
	return 0;
}
