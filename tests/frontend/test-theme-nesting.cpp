/* Theme files with calc() nested past the evaluation limit are refused whole, however deep, and never applied. */

#include "test-update-support.hpp"

#include <theme/ThemeManager.hpp>
#include <theme/ThemeParser.hpp>

#include <util/config-file.h>

#include <QApplication>
#include <QSignalSpy>

#include <memory>

using themeupdate_test::LogCapture;

namespace {

/* "calc(calc(...(1px + 1px)... + 1px) + 1px)" with `levels` calc() in all. */
std::string NestedCalc(int levels)
{
	std::string text;
	text.reserve((size_t)levels * 14);
	for (int i = 0; i < levels; i++)
		text += "calc(";
	text += "1px + 1px";
	for (int i = 1; i < levels; i++)
		text += ") + 1px";
	return text + ")";
}

std::string ThemeText(const std::string &vars)
{
	return "@ZOZThemeMeta {\n    id: 'test.nesting.Base';\n    name: 'Base';\n}\n@ZOZThemeVars {\n    --before: "
	       "4px;\n" +
	       vars + "\n}\nQWidget { padding: var(--deep); margin: var(--before); }\n";
}

} // namespace

TEST(ThemeCalcNesting, DepthTable)
{
	struct Case {
		int levels;
		bool refused;
		const char *value; /* evaluated --deep, or null when refused */
	} cases[] = {
		{1, false, "2px"},
		{10, false, "11px"},
		{11, true, nullptr},
		{100000, true, nullptr}, /* deep enough to exhaust the stack of a recursive reader */
	};

	for (const Case &c : cases) {
		LogCapture capture;
		bool refused = false;
		std::string text = ThemeText("    --deep: " + NestedCalc(c.levels) + ";");
		std::vector<ZOZThemeVariable> vars = ReadThemeVariables(text.c_str(), &refused);
		EXPECT_EQ(refused, c.refused) << c.levels;

		if (c.refused) {
			EXPECT_TRUE(vars.empty()) << c.levels;
			EXPECT_TRUE(capture.Contains(LOG_ERROR, "nests deeper than 10 levels")) << c.levels;
			continue;
		}
		ZOZThemeVariableMap map;
		for (const ZOZThemeVariable &v : vars)
			map.insert(v.name, v);
		ASSERT_TRUE(map.contains("deep")) << c.levels;
		EXPECT_EQ(EvaluateThemeCalc(map, map["deep"], 0).toStdString(), c.value) << c.levels;
	}

	/* Without the flag the caller still gets nothing from a refused file. */
	std::string text = ThemeText("    --deep: " + NestedCalc(11) + ";");
	EXPECT_TRUE(ReadThemeVariables(text.c_str()).empty());
}

TEST(ThemeCalcNesting, DeepNestingRefusesTheThemeAndKeepsThePreviousOne)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	QString sheet = qApp->styleSheet();
	QPalette palette = QGuiApplication::palette();
	config_t *cfg = nullptr;
	ASSERT_EQ(config_open_string(&cfg, ""), CONFIG_SUCCESS);

	auto write = [&](const char *name, const std::string &text) {
		QFile f(dir.path() + "/" + name);
		ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
		f.write(text.c_str());
	};
	write("Base.obt", ThemeText("    --deep: calc(2px * 3);"));
	write("Deep.ovt", "@ZOZThemeMeta { id: 'test.nesting.Deep'; name: 'Deep'; extends: 'test.nesting.Base'; }\n"
			  "@ZOZThemeVars {\n    --deep: " +
				  NestedCalc(100000) + ";\n}\nQLabel { margin: var(--deep); }\n");

	{
		ThemeManager m;
		ThemeEnvironment env;
		env.programThemeDir = dir.path();
		env.userConfig = cfg;
		m.SetEnvironment(env);
		m.ScanThemes();
		ASSERT_NE(m.LookupTheme("test.nesting.Deep"), nullptr) << "the meta block alone is valid";

		ASSERT_TRUE(m.ApplyTheme("test.nesting.Base"));
		QString applied = qApp->styleSheet();
		EXPECT_TRUE(applied.contains("padding: 6px; margin: 4px;")) << applied.toStdString();

		QSignalSpy changed(&m, &ThemeManager::StyleChanged);
		LogCapture capture;
		EXPECT_FALSE(m.ApplyTheme("test.nesting.Deep"));
		EXPECT_EQ(changed.count(), 0);
		EXPECT_EQ(m.GetTheme()->id, "test.nesting.Base");
		EXPECT_EQ(qApp->styleSheet(), applied);
		EXPECT_TRUE(capture.Contains(LOG_WARNING, "is invalid, theme not applied"));
	}

	qApp->setStyleSheet(sheet);
	QGuiApplication::setPalette(palette);
	config_close(cfg);
}
