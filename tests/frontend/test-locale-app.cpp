#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "app/LaunchOptions.hpp"
#include "app/ZOZTranslator.hpp"
#include "app/locale.hpp"

#include <gtest/gtest.h>

namespace {

/* A data folder "data/rev-edeziv/" below a scratch working directory: it is found before the installed one. */
class LocaleFixture : public testing::Test {
protected:
	void SetUp() override
	{
		QString data = work.path() + "/data/rev-edeziv";
		WriteTextFile(data + "/locale.ini",
			      "[en-US]\nName=English\n[ko-KR]\nName=한국어\n[de-DE]\nName=Deutsch\n");
		WriteTextFile(data + "/locale/en-US.ini",
			      "Untitled=\"Untitled\"\nOnly.English=\"English only\"\nBasic.Main.Scenes=\"Scenes\"\n");
		WriteTextFile(data + "/locale/ko-KR.ini", "Untitled=\"제목 없음\"\nBasic.Main.Scenes=\"장면\"\n");
		cwd = std::make_unique<WorkingDirectory>(work.path());
	}
	void TearDown() override
	{
		cwd.reset();
		/* Later tests see the program's own locale again. */
		config_remove_value(App()->GetUserConfig(), "General", "Language");
		App()->InitLocale();
	}

	void LoadWithLanguage(const char *language)
	{
		config.reset();
		config = std::make_unique<ScratchConfig>();
		WriteTextFile(config->path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		if (language)
			WriteTextFile(config->path() + "/tavixlive/user.ini",
				      QByteArray("[General]\nLanguage=") + language + "\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_TRUE(App()->InitLocale());
	}

	QTemporaryDir work;
	std::unique_ptr<WorkingDirectory> cwd;
	std::unique_ptr<ScratchConfig> config;
};

} // namespace

TEST(LocaleMatching, PreferredLanguagesAgainstAvailableLocales)
{
	const LocaleNames available = {{"en-US", "English"},
				       {"de-DE", "Deutsch"},
				       {"ko-KR", "한국어"},
				       {"en-GB", "English (UK)"},
				       {"de-AT", "Deutsch (AT)"}};
	const LocaleNames noAustria = {{"en-US", "English"}, {"de-DE", "Deutsch"}};

	EXPECT_EQ(MatchAvailableLocale(noAustria, "de-AT"), "de-DE");
	EXPECT_EQ(MatchAvailableLocale(available, "de-AT"), "de-AT") << "an exact id wins over an earlier fallback";
	EXPECT_EQ(MatchAvailableLocale(available, "ko"), "ko-KR");
	EXPECT_EQ(MatchAvailableLocale(available, "fr-FR"), "");

	using List = std::vector<std::string>;
	EXPECT_EQ(GetPreferredLocales(available, {"ko-KR", "en-US"}), List({"ko-KR", "en-US"}));
	EXPECT_EQ(GetPreferredLocales(available, {"en-GB", "en-US"}), List({"en-GB", "en-US"}));
	EXPECT_EQ(GetPreferredLocales(noAustria, {"de-AT", "de-CH", "fr-FR", "en"}), List({"de-DE", "en-US"}));
	EXPECT_EQ(GetPreferredLocales(noAustria, {}), List());
}

TEST_F(LocaleFixture, ChosenLocaleLayersOverEnglish)
{
	LoadWithLanguage("ko-KR");
	EXPECT_STREQ(App()->GetLocale(), "ko-KR");
	EXPECT_STREQ(App()->GetString("Untitled"), "제목 없음");
	EXPECT_STREQ(App()->GetString("Only.English"), "English only");
	EXPECT_STREQ(App()->GetString("No.Such.Key"), "No.Such.Key");

	LoadWithLanguage("en-US");
	EXPECT_STREQ(App()->GetLocale(), "en-US");
	EXPECT_STREQ(App()->GetString("Untitled"), "Untitled");

	LogCapture capture;
	LoadWithLanguage("fr-FR");
	EXPECT_TRUE(capture.Contains("Could not find locale file 'locale/fr-FR.ini'"));
	EXPECT_STREQ(App()->GetString("Untitled"), "Untitled");

	const LocaleNames names = GetLocaleNames();
	ASSERT_EQ(names.size(), 3u);
	EXPECT_EQ(names[1], std::make_pair(std::string("ko-KR"), std::string("한국어")));
}

TEST_F(LocaleFixture, TranslatorStripsBlanksAndPluginsComeFirst)
{
	LoadWithLanguage("ko-KR");
	ZOZTranslator translator;
	EXPECT_FALSE(translator.isEmpty());
	EXPECT_EQ(translator.translate("ZOZBasic", "Basic. Main. Scenes"), "장면");
	EXPECT_EQ(translator.translate("ZOZBasic", "Basic.Main.Scenes"), "장면");
	EXPECT_EQ(translator.translate("ZOZBasic", "Not a key"), "Not a key");

	static auto plugin = [](const char *key, const char **out) {
		if (strcmp(key, "Untitled") != 0)
			return false;
		*out = "from the plug-in";
		return true;
	};
	App()->PushUITranslation(plugin);
	EXPECT_STREQ(App()->GetString("Untitled"), "from the plug-in");
	EXPECT_STREQ(App()->GetString("Only.English"), "English only");
	App()->PopUITranslation();
	EXPECT_STREQ(App()->GetString("Untitled"), "제목 없음");
	App()->PopUITranslation();
}

TEST_F(LocaleFixture, PreferredDisplayLanguageIsUsedWithoutAConfiguredOne)
{
	/* The child process reads the display languages from its environment at start. */
	QByteArray savedLanguage = qgetenv("LANGUAGE"), savedLang = qgetenv("LANG");
	qputenv("LANGUAGE", "ko_KR:en_US");
	qputenv("LANG", "ko_KR.UTF-8");
	EXPECT_EXIT(
		{
			LoadWithLanguage(nullptr);
			exit(strcmp(App()->GetLocale(), "ko-KR") == 0 &&
					     strcmp(App()->GetString("Untitled"), "제목 없음") == 0
				     ? 0
				     : 1);
		},
		testing::ExitedWithCode(0), "Using preferred locale 'ko-KR'");
	qputenv("LANGUAGE", savedLanguage);
	qputenv("LANG", savedLang);
}

TEST(Locale, ProgramLocaleFiles)
{
	/* The program's own files: every locale listed in locale.ini has its file, and the Korean service keys resolve.
	 */
	const LocaleNames names = GetLocaleNames();
	ASSERT_GE(names.size(), 2u);
	EXPECT_EQ(names[0].first, "en-US");
	for (const auto &[id, name] : names) {
		std::string path;
		EXPECT_TRUE(GetDataFilePath(("locale/" + id + ".ini").c_str(), path)) << id;
		EXPECT_FALSE(name.empty()) << id;
	}

	lookup_t *english = text_lookup_create((std::string(TAVIX_DATA_DIR) + "/locale/en-US.ini").c_str());
	ASSERT_NE(english, nullptr);
	const char *out = nullptr;
	EXPECT_TRUE(text_lookup_getstr(english, "종료", &out));
	EXPECT_STREQ(out, "Exit");
	EXPECT_TRUE(text_lookup_getstr(english, "AutoSafeMode.LaunchSafe", &out));
	text_lookup_destroy(english);
}

/* The start looks its locale and theme files up before the log file exists, where every line reaches the terminal:
 * the places it tried are only listed with --verbose. */
TEST(Locale, TriedDataPathsAreLoggedOnlyWhenVerbose)
{
	const bool saved = launchOptions.verboseLog;
	for (bool verbose : {false, true}) {
		SCOPED_TRACE(verbose ? "--verbose" : "default");
		launchOptions.verboseLog = verbose;
		LogCapture log;
		std::string path;
		EXPECT_TRUE(GetDataFilePath("locale.ini", path));
		EXPECT_TRUE(App()->InitLocale());
		EXPECT_EQ(log.Contains("Attempted path: "), verbose);
		EXPECT_EQ(log.Contains("Attempted path: " + path), verbose);
	}
	launchOptions.verboseLog = saved;
}
