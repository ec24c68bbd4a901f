/* Theme application: composed style sheet and palette, start-up choice, failed switches and auto-reload. */

#include "test-update-support.hpp"

#include <theme/ThemeManager.hpp>
#include <theme/ThemeParser.hpp>
#include <theme/ThemeStyle.hpp>
#include <theme/ZOZProxyStyle.hpp>

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <memory>

namespace {

// A failed ASSERT_TRUE leaves just this helper. The calling test carries on and fails later on the
// missing file.
void WriteText(const QString &path, const QByteArray &text)
{
	QFile f(path);
	ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
	f.write(text);
}

// --fg and --wide depend on other variables, so they show whether a variant's values reach derived
// ones. --none is not defined anywhere, which tests how an unknown reference is treated.
const QByteArray baseTheme = R"(@ZOZThemeMeta {
    id: 'test.prefix.Base';
    name: 'Base';
}
@ZOZThemeVars {
    --bg: #101010;
    --fg: var(--bg);
    --pad: 4px;
    --wide: calc(var(--pad) * 2);
    --palette_window: #204060;
    --palette_highlight_disabled: #ff0000;
}
QWidget { background: var(--bg); padding: var(--pad); margin: var(--wide); color: var(--fg); border: var(--none); }
)";

// Replaces two values of the parent and repeats none of the variables derived from them.
const QByteArray variantTheme = R"(@ZOZThemeMeta {
    id: 'test.prefix.Variant';
    name: 'Variant';
    extends: 'test.prefix.Base';
}
@ZOZThemeVars {
    --bg: #202020;
    --pad: 6px;
}
QLabel { background: var(--bg); }
)";

/* Builds a manager over a scratch program theme folder; restores the application's look afterwards. */
class ThemeApply : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(dir.isValid());
		QDir(dir.path()).mkpath("program");
		QDir(dir.path()).mkpath("user");
		ASSERT_EQ(config_open_string(&cfg, ""), CONFIG_SUCCESS);
		// Palette and style sheet belong to the whole application, so they are saved before a
		// theme can touch them.
		savedPalette = QGuiApplication::palette();
		savedSheet = qApp->styleSheet();
	}

	void TearDown() override
	{
		// The manager goes first because its environment still points to the configuration that is
		// closed at the end.
		manager.reset();
		qApp->setStyleSheet(savedSheet);
		QGuiApplication::setPalette(savedPalette);
		config_close(cfg);
	}

	QString Program(const QString &name) const { return dir.path() + "/program/" + name; }

	// Each call destroys the previous manager, so references from an earlier call become invalid.
	// The new one has its environment but no themes yet: the test must call ScanThemes() or
	// InitTheme().
	ThemeManager &Manager(bool highContrast = false)
	{
		manager = std::make_unique<ThemeManager>();
		ThemeEnvironment env;
		env.programThemeDir = dir.path() + "/program";
		env.userThemeDir = dir.path() + "/user";
		env.userConfig = cfg;
		env.highContrast = [highContrast]() { return highContrast; };
		manager->SetEnvironment(env);
		return *manager;
	}

	// Writes the smallest files that still register. It adds Tavix.ovt on request but does not
	// delete an existing one, which is left to the caller.
	void WriteBuiltIns(bool withTavix)
	{
		auto file = [](const char *id, const char *extends) {
			QByteArray t = QByteArray("@ZOZThemeMeta { id: '") + id + "'; name: 'n';";
			if (extends)
				t += QByteArray(" extends: '") + extends + "';";
			return t + " }\nQWidget { }\n";
		};
		WriteText(Program("Yami.obt"), file(THEME_ID_PREFIX ".Yami", nullptr));
		WriteText(Program("System.obt"), file(THEME_ID_PREFIX ".System", nullptr));
		WriteText(Program("Original.ovt"), file(THEME_ID_PREFIX ".Yami.Original", THEME_ID_PREFIX ".Yami"));
		WriteText(Program("Classic.ovt"), file(THEME_ID_PREFIX ".Yami.Classic", THEME_ID_PREFIX ".Yami"));
		/* A theme with the bare id "Tavix" must not make start-up pick an id that is not installed. */
		WriteText(Program("Bare.obt"), file("Tavix", nullptr));
		if (withTavix)
			WriteText(Program("Tavix.ovt"), file(THEME_ID_PREFIX ".Yami.Tavix", THEME_ID_PREFIX ".Yami"));
	}

	QTemporaryDir dir;
	config_t *cfg = nullptr;
	std::unique_ptr<ThemeManager> manager;
	QPalette savedPalette;
	QString savedSheet;
};

} // namespace

TEST_F(ThemeApply, VariantValuesReachEveryReferenceInTheChain)
{
	WriteText(Program("Base.obt"), baseTheme);
	WriteText(Program("Variant.ovt"), variantTheme);

	ThemeManager &m = Manager();
	m.ScanThemes();
	// Attached after the scan, so the count covers the switch alone.
	QSignalSpy changed(&m, &ThemeManager::StyleChanged);
	ASSERT_TRUE(m.ApplyTheme("test.prefix.Variant"));
	EXPECT_EQ(changed.count(), 1);
	EXPECT_EQ(m.GetTheme()->id, "test.prefix.Variant");

	// Each file adds a line break plus the text after its last header block, which explains the
	// blank lines. The margin is 6px * 2 = 12px and the colour follows --fg to the variant's --bg.
	// The reference to the unknown --none stays as written.
	EXPECT_EQ(qApp->styleSheet().toStdString(),
		  "\n\nQWidget { background: #202020; padding: 6px; margin: 12px; color: #202020; border: var(--none); "
		  "}\n\n\nQLabel { background: #202020; }\n");

	// A palette variable without a group applies to the active, inactive and disabled states; one
	// ending in "_disabled" changes that state alone.
	QPalette p = QGuiApplication::palette();
	EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), QColor("#204060"));
	EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Window), QColor("#204060"));
	EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Highlight), QColor("#ff0000"));
	EXPECT_NE(p.color(QPalette::Active, QPalette::Highlight), QColor("#ff0000"));
}

TEST(ThemeStyleSheet, HeaderEndsAndFilesWithoutHeaders)
{
	ZOZThemeVariableMap vars;
	// A file without header blocks is kept whole. In the second, the text starts right after the
	// closing brace, even with no line break.
	QStringList contents = {"no header at all { a: b; }", "@ZOZThemeMeta { id: 'x'; }rest"};
	EXPECT_EQ(ComposeThemeStyleSheet(vars, contents).toStdString(), "\nno header at all { a: b; }\nrest");
}

TEST(ThemePalette, RoleAndGroupTable)
{
	ZOZThemeVariableMap vars;
	// Builds variables directly, without the parser, so their names appear as the parser stores
	// them, without the leading dashes.
	auto color = [&](const char *name, const char *hex) {
		ZOZThemeVariable v;
		v.name = name;
		v.type = ZOZThemeVariable::Color;
		v.value = QColor(hex);
		vars.insert(v.name, v);
	};
	// The names follow the pattern palette_role or palette_role_group. The set holds valid ones,
	// an unknown role, an unknown group and one with a part too many.
	color("palette_highlight_disabled", "#010101");
	color("palette_window", "#020202");
	color("palette_window_text_x", "#030303");
	color("palette_foo", "#040404");
	color("palette_base_nogroup", "#050505");
	ZOZThemeVariable translucent;
	translucent.name = "palette_text";
	translucent.type = ZOZThemeVariable::Color;
	// The alpha of 40 must not survive: the palette is expected to receive the same colour fully
	// opaque.
	translucent.value = QColor(10, 20, 30, 40);
	vars.insert(translucent.name, translucent);
	// A size cannot fill a colour role, so the button colour of the base palette has to remain.
	ZOZThemeVariable notColor;
	notColor.name = "palette_button";
	notColor.type = ZOZThemeVariable::Size;
	notColor.value = 3.0;
	vars.insert(notColor.name, notColor);

	QPalette base;
	base.setColor(QPalette::Button, QColor("#0a0a0a"));
	LogCapture log;
	QPalette p = ComposeThemePalette(vars, base);

	EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Highlight), QColor("#010101"));
	EXPECT_NE(p.color(QPalette::Active, QPalette::Highlight), QColor("#010101"));
	for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
		EXPECT_EQ(p.color(group, QPalette::Window), QColor("#020202"));
	EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), QColor(10, 20, 30, 255));
	EXPECT_EQ(p.color(QPalette::Active, QPalette::Button), QColor("#0a0a0a"));

	EXPECT_TRUE(log.Contains(LOG_WARNING, "Palette role \"foo\" is not valid!"));
	EXPECT_TRUE(log.Contains(LOG_WARNING, "Palette group \"nogroup\" is not valid!"));
	EXPECT_EQ(log.Count("window"), 0u); /* three underscores: ignored without a message */
}

TEST_F(ThemeApply, StartUpChoiceTable)
{
	// The rows follow the order of preference: a stored theme beats the legacy name, and a known
	// legacy name beats the default. The default is Tavix when installed, otherwise Original. A
	// stored theme that is not installed gives a warning and a fallback, which is System under
	// high contrast.
	struct Case {
		const char *legacy; /* General/CurrentTheme3, null: unset */
		const char *theme;  /* Appearance/Theme, null: unset */
		bool withTavix;
		bool highContrast;
		const char *expected; /* suffix after the prefix */
		bool warns;
	} cases[] = {
		{"Dark", nullptr, false, false, ".Yami.Classic", false},
		{"Dark", THEME_ID_PREFIX ".Yami.Original", false, false, ".Yami.Original", false},
		{"Unknown", nullptr, false, false, ".Yami.Original", false},
		{nullptr, nullptr, false, false, ".Yami.Original", false},
		{nullptr, nullptr, true, false, ".Yami.Tavix", false},
		{nullptr, "not.installed", false, false, ".Yami.Original", true},
		{nullptr, "not.installed", false, true, ".System", true},
	};

	for (const Case &c : cases) {
		// Adds the expected suffix to a failure message, since the checks below look alike for
		// each row.
		SCOPED_TRACE(c.expected);
		// The folder and the configuration are shared by the rows, so the optional theme and both
		// settings are removed before each one.
		QFile::remove(Program("Tavix.ovt"));
		WriteBuiltIns(c.withTavix);
		config_remove_value(cfg, "General", "CurrentTheme3");
		config_remove_value(cfg, "Appearance", "Theme");
		if (c.legacy)
			config_set_string(cfg, "General", "CurrentTheme3", c.legacy);
		if (c.theme)
			config_set_string(cfg, "Appearance", "Theme", c.theme);

		LogCapture log;
		ThemeManager &m = Manager(c.highContrast);
		ASSERT_TRUE(m.InitTheme());
		ASSERT_TRUE(m.GetTheme());
		EXPECT_EQ(m.GetTheme()->id.toStdString(), std::string(THEME_ID_PREFIX) + c.expected);
		std::string warning =
			"Loading theme \"not.installed\" failed, falling back to default theme (\"" THEME_ID_PREFIX
			".Yami.Original\").";
		EXPECT_EQ(log.Contains(LOG_WARNING, warning), c.warns);
		// The first row alone gets here. It shows that a theme chosen from the legacy setting is
		// also written to the current one.
		if (c.legacy && std::string(c.legacy) == "Dark" && !c.theme) {
			EXPECT_STREQ(config_get_string(cfg, "Appearance", "Theme"), THEME_ID_PREFIX ".Yami.Classic");
		}
	}

	// InitTheme() also installs the application style that turns off wheel scrolling in combo
	// boxes.
	EXPECT_EQ(qApp->style()->styleHint(QStyle::SH_ComboBox_AllowWheelScrolling), 0);
}

TEST_F(ThemeApply, HighContrastLayerStacksOnlyOnItsBaseTheme)
{
	WriteText(Program("Base.obt"), baseTheme);
	WriteText(Program("Variant.ovt"), variantTheme);
	// The .oha ending marks a high-contrast layer, and its yellow is a value that neither of the
	// other files contains.
	WriteText(Program("Contrast.oha"), R"(@ZOZThemeMeta { id: 'test.prefix.Contrast'; name: 'HC';
    extends: 'test.prefix.Base'; }
@ZOZThemeVars { --bg: #ffff00; }
)");

	for (bool highContrast : {false, true}) {
		ThemeManager &m = Manager(highContrast);
		m.ScanThemes();
		// The layer is registered with or without high contrast; the setting decides only whether
		// it is applied.
		ASSERT_TRUE(m.LookupTheme("test.prefix.Contrast"));
		EXPECT_TRUE(m.LookupTheme("test.prefix.Contrast")->isHighContrast);

		ASSERT_TRUE(m.ApplyTheme("test.prefix.Base"));
		EXPECT_EQ(qApp->styleSheet().contains("#ffff00"), highContrast);
		ASSERT_TRUE(m.ApplyTheme("test.prefix.Variant"));
		// The layer extends the base theme, so it is not added to a variant of that theme, even
		// under high contrast.
		EXPECT_FALSE(qApp->styleSheet().contains("#ffff00"));
	}
}

TEST_F(ThemeApply, FailedSwitchKeepsThePreviousTheme)
{
	WriteText(Program("Base.obt"), baseTheme);
	WriteText(Program("Variant.ovt"), variantTheme);
	ThemeManager &m = Manager();
	m.ScanThemes();
	ASSERT_TRUE(m.ApplyTheme("test.prefix.Base"));
	QString sheet = qApp->styleSheet();

	QSignalSpy changed(&m, &ThemeManager::StyleChanged);
	EXPECT_FALSE(m.ApplyTheme("test.prefix.Nope"));
	// The id stays registered from the scan, so this switch fails later than the unknown id above,
	// when the missing file has to be read.
	QFile::remove(Program("Variant.ovt"));
	EXPECT_FALSE(m.ApplyTheme("test.prefix.Variant"));

	// A failed switch must be invisible: no signal, the same current theme and an unchanged style
	// sheet.
	EXPECT_EQ(changed.count(), 0);
	EXPECT_EQ(m.GetTheme()->id, "test.prefix.Base");
	EXPECT_EQ(qApp->styleSheet(), sheet);
}

TEST_F(ThemeApply, AutoReloadFollowsSavesAndIgnoresTheEchoOfItsOwnReload)
{
	WriteText(Program("Base.obt"), baseTheme);
	// Both settings have to be in place before InitTheme(), which picks the theme and sets up the
	// watcher.
	config_set_bool(cfg, "Appearance", "AutoReload", true);
	config_set_string(cfg, "Appearance", "Theme", "test.prefix.Base");

	ThemeManager &m = Manager();
	ASSERT_TRUE(m.InitTheme());
	ASSERT_TRUE(m.GetWatcher());
	EXPECT_EQ(m.GetWatcher()->files(), QStringList({Program("Base.obt")}));
	QSignalSpy changed(&m, &ThemeManager::StyleChanged);

	/* Saved right after applying: still inside the quiet period, so no reload. */
	WriteText(Program("Base.obt"), QByteArray(baseTheme).replace("#101010", "#111111"));
	QTest::qWait(50);
	EXPECT_EQ(changed.count(), 0);

	// Lets the quiet period run out, so that the next save counts as a real change.
	QTest::qWait(400);
	WriteText(Program("Base.obt"), QByteArray(baseTheme).replace("#101010", "#123456"));
	ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000))
		<< "changed.count() stayed " << changed.count();
	EXPECT_TRUE(qApp->styleSheet().contains("#123456"));

	/* An editor's second write straight after the reload is swallowed. */
	WriteText(Program("Base.obt"), QByteArray(baseTheme).replace("#101010", "#654321"));
	QTest::qWait(50);
	EXPECT_EQ(changed.count(), 1);
}

TEST(ThemeProxyStyle, ComboBoxesIgnoreTheWheel)
{
	ZOZProxyStyle style;
	EXPECT_EQ(style.styleHint(QStyle::SH_ComboBox_AllowWheelScrolling), 0);

	QComboBox combo;
	// setStyle() does not take ownership, so the style is declared before the combo box and
	// outlives it.
	combo.setStyle(&style);
	combo.addItems({"a", "b", "c"});
	// The middle entry leaves room to move both ways, so a wheel step that was accepted would
	// change the index.
	combo.setCurrentIndex(1);
	// An angle of -120 is one notch downwards, which would normally select the third entry.
	QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
			  Qt::NoScrollPhase, false);
	QCoreApplication::sendEvent(&combo, &wheel);
	EXPECT_EQ(combo.currentIndex(), 1);
}

TEST(ThemeShipped, EveryBuiltInThemeRegistersAndComposesCleanly)
{
	LogCapture log;
	ZOZThemeRegistry themes = ScanThemeFolders({QStringLiteral(TAVIX_DATA_DIR "/themes")});

	for (const char *suffix : {".Yami", ".Yami.Original", ".Yami.Grey", ".Yami.Rachni", ".Yami.Light",
				   ".Yami.Classic", ".Yami.Acri", ".Yami.Tavix", ".System"}) {
		QString id = QStringLiteral(THEME_ID_PREFIX) + suffix;
		ASSERT_TRUE(themes.contains(id)) << suffix;
		const ZOZTheme &t = themes[id];

		ZOZThemeVariableMap vars;
		QStringList contents;
		// Ancestors come first and the theme itself last. Inserting replaces an earlier value of
		// the same name, so the theme nearest the end of the chain wins.
		QStringList chain = t.ancestors;
		chain.append(t.id);
		for (const QString &part : chain) {
			QFile f(QString::fromStdString(themes[part].filePath.string()));
			ASSERT_TRUE(f.open(QIODevice::ReadOnly));
			QByteArray text = f.readAll();
			for (ZOZThemeVariable &v : ReadThemeVariables(text.constData()))
				vars.insert(v.name, v);
			contents.append(QString::fromUtf8(text));
		}
		QString sheet = ComposeThemeStyleSheet(vars, contents);
		// A leftover "var(--" means a reference that no file in the chain defines, and the second
		// text is what a failed calc() leaves behind.
		EXPECT_FALSE(sheet.contains("var(--")) << suffix;
		EXPECT_FALSE(sheet.contains("Invalid expression")) << suffix;
	}
	EXPECT_FALSE(themes[THEME_ID_PREFIX ".System"].isVisible);
	// The scan and the composition of the shipped themes must not log anything, warnings included.
	EXPECT_TRUE(log.Lines().empty());
}
