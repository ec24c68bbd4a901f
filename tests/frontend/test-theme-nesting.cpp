/* calc() nested or chained past the evaluation limit: that value becomes "'Invalid expression'", however deep the
 * nesting, and the rest of the theme is read and applied. */

#include "test-update-support.hpp"

#include <theme/ThemeManager.hpp>
#include <theme/ThemeParser.hpp>
#include <theme/ThemeStyle.hpp>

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
	const std::string invalid = "'Invalid expression'";
	struct Case {
		int levels;
		std::string value; /* --deep as it lands in the style sheet */
	} cases[] = {
		{1, "2px"},    {10, "11px"},      {11, invalid},
		{64, invalid}, {100000, invalid}, /* deep enough to exhaust the stack of an unbounded recursive reader
						   */
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.levels);
		LogCapture capture;
		std::string text = ThemeText("    --deep: " + NestedCalc(c.levels) + ";\n    --after: 3px;");
		std::vector<ZOZThemeVariable> vars = ReadThemeVariables(text.c_str());
		ZOZThemeVariableMap map;
		for (const ZOZThemeVariable &v : vars)
			map.insert(v.name, v);
		/* The variables around the deep one are read as ever. */
		ASSERT_TRUE(map.contains("before"));
		ASSERT_TRUE(map.contains("after"));
		ASSERT_TRUE(map.contains("deep"));

		const QString sheet = ComposeThemeStyleSheet(map, {QString::fromStdString(text)});
		EXPECT_TRUE(sheet.contains(QString::fromStdString("padding: " + c.value + "; margin: 4px;")))
			<< sheet.toStdString();
		EXPECT_EQ(capture.Contains(LOG_ERROR, "Maximum calc() recursion levels hit!"), c.value == invalid);
	}
}

TEST(ThemeCalcNesting, VariableChainsPastTenLevelsFailAtTheEleventh)
{
	/* --v1: calc(1px + 1px); --vN: calc(var(--vN-1) + 1px): evaluating --vN nests N calc() levels. */
	std::string decls = "    --v1: calc(1px + 1px);\n";
	for (int i = 2; i <= 11; i++)
		decls += "    --v" + std::to_string(i) + ": calc(var(--v" + std::to_string(i - 1) + ") + 1px);\n";
	/* Two calc() variables naming each other end at the limit too. */
	decls += "    --ping: calc(var(--pong) + 1px);\n    --pong: calc(var(--ping) + 1px);\n";
	std::string text = ThemeText(decls);
	ZOZThemeVariableMap map;
	for (const ZOZThemeVariable &v : ReadThemeVariables(text.c_str()))
		map.insert(v.name, v);

	LogCapture capture;
	EXPECT_EQ(EvaluateThemeCalc(map, map["v10"], 0).toStdString(), "11px");
	EXPECT_FALSE(capture.Contains(LOG_ERROR, "Maximum calc() recursion levels hit!"));
	EXPECT_EQ(EvaluateThemeCalc(map, map["v11"], 0).toStdString(), "'Invalid expression'");
	EXPECT_TRUE(capture.Contains(LOG_ERROR, "Maximum calc() recursion levels hit!"));
	EXPECT_EQ(EvaluateThemeCalc(map, map["ping"], 0).toStdString(), "'Invalid expression'");
}

TEST(ThemeCalcNesting, DeepNestingKeepsTheTheme)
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
				  NestedCalc(100000) + ";\n    --gap: 7px;\n}\nQLabel { margin: var(--gap); }\n");

	{
		ThemeManager m;
		ThemeEnvironment env;
		env.programThemeDir = dir.path();
		env.userConfig = cfg;
		m.SetEnvironment(env);
		m.ScanThemes();
		ASSERT_NE(m.LookupTheme("test.nesting.Deep"), nullptr);

		QSignalSpy changed(&m, &ThemeManager::StyleChanged);
		LogCapture capture;
		ASSERT_TRUE(m.ApplyTheme("test.nesting.Deep"));
		EXPECT_EQ(changed.count(), 1);
		EXPECT_EQ(m.GetTheme()->id, "test.nesting.Deep");
		QString applied = qApp->styleSheet();
		EXPECT_TRUE(applied.contains("padding: 'Invalid expression'; margin: 4px;")) << applied.toStdString();
		EXPECT_TRUE(applied.contains("QLabel { margin: 7px; }")) << applied.toStdString();
		EXPECT_TRUE(capture.Contains(LOG_ERROR, "Maximum calc() recursion levels hit!"));
	}

	qApp->setStyleSheet(sheet);
	QGuiApplication::setPalette(palette);
	config_close(cfg);
}
