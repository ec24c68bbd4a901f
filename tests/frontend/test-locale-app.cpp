/*
 * Checks how the program chooses a locale, layers its texts over English and hands them to Qt's
 * widgets. The fixture tests run against a small scratch data folder: LoadWithLanguage writes a
 * configuration, then has App() read it and load the locale, and the tests look texts up directly
 * or through an installed ZOZTranslator. The other tests use the program's own locale files. App()
 * and its loaded locale are shared by the whole test program, so a test that changes the language
 * has to put it back.
 */
#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "app/LaunchOptions.hpp"
#include "app/ZOZTranslator.hpp"
#include "app/locale.hpp"
#include "components/ZOZMessageBox.hpp"
#include "tavix/chat/ChatListWidget.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

/* A data folder "data/rev-edeziv/" below a scratch working directory: it is found before the installed one. */
class LocaleFixture : public testing::Test {
protected:
	void SetUp() override
	{
		QString data = work.path() + "/data/rev-edeziv";
		// The order counts, since a test expects ko-KR at index 1. de-DE is listed here but gets
		// no text file below.
		WriteTextFile(data + "/locale.ini",
			      "[en-US]\nName=English\n[ko-KR]\nName=한국어\n[de-DE]\nName=Deutsch\n");
		// Only.English is missing from the Korean file on purpose: it shows whether a lookup falls
		// back to English.
		WriteTextFile(data + "/locale/en-US.ini",
			      "Untitled=\"Untitled\"\nOnly.English=\"English only\"\nBasic.Main.Scenes=\"Scenes\"\n"
			      "Yes=\"Yes\"\nNo=\"No\"\nOK=\"OK\"\nCancel=\"Cancel\"\nSave=\"Save\"\n"
			      "Discard=\"Discard\"\n");
		WriteTextFile(data + "/locale/ko-KR.ini",
			      "Untitled=\"제목 없음\"\nBasic.Main.Scenes=\"장면\"\nYes=\"예\"\nNo=\"아니요\"\n"
			      "OK=\"확인\"\nCancel=\"취소\"\nSave=\"저장\"\nDiscard=\"저장 안 함\"\n");
		cwd = std::make_unique<WorkingDirectory>(work.path());
	}
	void TearDown() override
	{
		// The scratch directory has to go before InitLocale runs, or the locale would be read from
		// the test data again.
		cwd.reset();
		/* Later tests see the program's own locale again. */
		config_remove_value(App()->GetUserConfig(), "General", "Language");
		App()->InitLocale();
	}

	// A null language writes no user.ini, which leaves the choice to the display languages. A
	// failing ASSERT in here only leaves this function; the calling test goes on.
	void LoadWithLanguage(const char *language)
	{
		// Assigning alone would build the new scratch folder while the old one still exists; the
		// reset keeps their lifetimes apart.
		config.reset();
		config = std::make_unique<ScratchConfig>();
		WriteTextFile(config->path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		if (language)
			WriteTextFile(config->path() + "/tavixlive/user.ini",
				      QByteArray("[General]\nLanguage=") + language + "\n");
		// The configuration comes first because InitLocale takes the language from it.
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_TRUE(App()->InitLocale());
	}

	// Members are destroyed in reverse order, so this folder outlives both the directory switch
	// and the configuration.
	QTemporaryDir work;
	std::unique_ptr<WorkingDirectory> cwd;
	std::unique_ptr<ScratchConfig> config;
};

} // namespace

TEST(LocaleMatching, PreferredLanguagesAgainstAvailableLocales)
{
	// de-DE stands before de-AT, and en-US before en-GB, so a search that stopped at the first
	// entry with the same language would give the wrong id.
	const LocaleNames available = {{"en-US", "English"},
				       {"de-DE", "Deutsch"},
				       {"ko-KR", "한국어"},
				       {"en-GB", "English (UK)"},
				       {"de-AT", "Deutsch (AT)"}};
	const LocaleNames noAustria = {{"en-US", "English"}, {"de-DE", "Deutsch"}};

	// de-AT is not in this list, so its language part "de" picks de-DE.
	EXPECT_EQ(MatchAvailableLocale(noAustria, "de-AT"), "de-DE");
	EXPECT_EQ(MatchAvailableLocale(available, "de-AT"), "de-AT") << "an exact id wins over an earlier fallback";
	// A bare language without a region is enough to match; when nothing matches, the result is an
	// empty string.
	EXPECT_EQ(MatchAvailableLocale(available, "ko"), "ko-KR");
	EXPECT_EQ(MatchAvailableLocale(available, "fr-FR"), "");

	using List = std::vector<std::string>;
	EXPECT_EQ(GetPreferredLocales(available, {"ko-KR", "en-US"}), List({"ko-KR", "en-US"}));
	EXPECT_EQ(GetPreferredLocales(available, {"en-GB", "en-US"}), List({"en-GB", "en-US"}));
	// de-AT and de-CH both fall back to de-DE, which is kept once; fr-FR matches nothing and is
	// skipped; en gives en-US. Four wishes leave two locales, in the order of the wishes.
	EXPECT_EQ(GetPreferredLocales(noAustria, {"de-AT", "de-CH", "fr-FR", "en"}), List({"de-DE", "en-US"}));
	EXPECT_EQ(GetPreferredLocales(noAustria, {}), List());
}

TEST_F(LocaleFixture, ChosenLocaleLayersOverEnglish)
{
	LoadWithLanguage("ko-KR");
	EXPECT_STREQ(App()->GetLocale(), "ko-KR");
	EXPECT_STREQ(App()->GetString("Untitled"), "제목 없음");
	// The Korean file lacks this key, so the English text shows through. A key that neither file
	// knows comes back as itself.
	EXPECT_STREQ(App()->GetString("Only.English"), "English only");
	EXPECT_STREQ(App()->GetString("No.Such.Key"), "No.Such.Key");

	LoadWithLanguage("en-US");
	EXPECT_STREQ(App()->GetLocale(), "en-US");
	EXPECT_STREQ(App()->GetString("Untitled"), "Untitled");

	// The capture has to exist before the load, because the message is logged during it. A
	// configured locale without a file is no failure: InitLocale still succeeds and the English
	// texts remain.
	LogCapture capture;
	LoadWithLanguage("fr-FR");
	EXPECT_TRUE(capture.Contains("Could not find locale file 'locale/fr-FR.ini'"));
	EXPECT_STREQ(App()->GetString("Untitled"), "Untitled");

	// The names come from locale.ini alone, so de-DE counts although it has no text file.
	const LocaleNames names = GetLocaleNames();
	ASSERT_EQ(names.size(), 3u);
	EXPECT_EQ(names[1], std::make_pair(std::string("ko-KR"), std::string("한국어")));
}

TEST_F(LocaleFixture, TranslatorStripsBlanksAndPluginsComeFirst)
{
	LoadWithLanguage("ko-KR");
	ZOZTranslator translator;
	EXPECT_FALSE(translator.isEmpty());
	// The blanks are dropped for the lookup, which turns this into the key Basic.Main.Scenes. A
	// text that is no key comes back with its blanks intact, as "Not a key" shows.
	EXPECT_EQ(translator.translate("ZOZBasic", "Basic. Main. Scenes"), "장면");
	EXPECT_EQ(translator.translate("ZOZBasic", "Basic.Main.Scenes"), "장면");
	EXPECT_EQ(translator.translate("ZOZBasic", "Not a key"), "Not a key");

	// Returning false passes the key on to the locale texts. The answer is a string literal, so
	// the pointer stays valid after the call.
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
	// This pop has no matching push in the test and has to be harmless.
	App()->PopUITranslation();
}

// One Hangul character is enough, so a mixed text such as "TOP 시청자" counts as Korean. The first
// range holds the composed syllables (예 is U+C608), the second the compatibility letters.
static bool HasHangul(const QString &text)
{
	for (QChar c : text)
		if ((c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) ||
		    (c.unicode() >= 0x3130 && c.unicode() <= 0x318F))
			return true;
	return false;
}

/* The shown texts of a dialog that hold a Latin word and no Hangul: its title, labels, buttons, group titles and
 * list headers. Names that a Korean text keeps as they are ("HTML") are no English. */
static std::vector<std::string> EnglishTextsOf(QWidget *dialog)
{
	// findChildren goes down through all levels and ignores visibility, so texts on pages that are
	// not open are collected too.
	QStringList texts{dialog->windowTitle()};
	for (QLabel *label : dialog->findChildren<QLabel *>())
		texts << label->text();
	for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
		texts << button->text();
	for (QGroupBox *group : dialog->findChildren<QGroupBox *>())
		texts << group->title();
	for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>()) {
		QAbstractItemModel *model = view->model();
		// A view may have no model, hence the test in the loop condition. A column without header
		// text gives an empty string, which the filter below passes over.
		for (int column = 0; model && column < model->columnCount(); column++)
			texts << model->headerData(column, Qt::Horizontal).toString();
	}
	std::vector<std::string> english;
	// The text is copied because remove() works in place and the untouched original is what gets
	// reported. Two Latin letters in a row are needed, so a lone letter is no English word.
	for (const QString &text : texts)
		if (QString(text)
			    .remove(QStringLiteral("HTML"))
			    .contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))) &&
		    !HasHangul(text))
			english.push_back(text.toStdString());
	return english;
}

TEST_F(LocaleFixture, QtDialogsSpeakTheChosenLanguage)
{
	LoadWithLanguage("ko-KR");
	ZOZTranslator translator;
	// The translator has to be in place before the widgets are built, since they fetch their texts
	// while they are constructed.
	QCoreApplication::installTranslator(&translator);

	QDialogButtonBox buttons(QDialogButtonBox::RestoreDefaults | QDialogButtonBox::Help);
	EXPECT_TRUE(HasHangul(buttons.button(QDialogButtonBox::RestoreDefaults)->text()))
		<< buttons.button(QDialogButtonBox::RestoreDefaults)->text().toStdString();
	EXPECT_TRUE(HasHangul(buttons.button(QDialogButtonBox::Help)->text()));

	QColorDialog colour;
	QFontDialog font;
	QFileDialog files(nullptr, QString(), work.path());
	// A native dialog would have no Qt child widgets for EnglishTextsOf to search.
	files.setOption(QFileDialog::DontUseNativeDialog);
	files.setAcceptMode(QFileDialog::AcceptSave);
	struct Case {
		const char *name;
		QWidget *dialog;
	} cases[] = {{"colour", &colour}, {"font", &font}, {"file", &files}};
	// Comparing with an empty list, rather than checking a flag, makes a failure print the texts
	// that stayed English.
	for (const Case &c : cases) {
		/* Only Qt's catalogue speaks Korean here: the locale files know none of these texts. */
		EXPECT_EQ(EnglishTextsOf(c.dialog), std::vector<std::string>()) << c.name;
	}
	QCoreApplication::removeTranslator(&translator);

	/* English is Qt's own language: nothing is loaded and the texts stay as Qt writes them. */
	LoadWithLanguage("en-US");
	ZOZTranslator english;
	QCoreApplication::installTranslator(&english);
	QDialogButtonBox englishButtons(QDialogButtonBox::RestoreDefaults);
	EXPECT_EQ(englishButtons.button(QDialogButtonBox::RestoreDefaults)->text(), "Restore Defaults");
	QCoreApplication::removeTranslator(&english);
}

/* Runs `open` (which shows a modal box and waits for it) and gives the captions of the box's shown push buttons; the
 * box is then rejected. */
static QStringList CaptionsOfModalBox(const std::function<void()> &open)
{
	QStringList captions;
	// The timer is armed before the box opens and fires inside the box's own event loop, when the
	// box is already the active modal widget. `open` must not return before that, because the
	// callback writes to a local variable of this function.
	QTimer::singleShot(0, [&captions]() {
		QWidget *box = QApplication::activeModalWidget();
		if (!box)
			return;
		// A box may hold buttons that it does not show; those are left out.
		for (QPushButton *button : box->findChildren<QPushButton *>())
			if (button->isVisible())
				captions << button->text();
		// Without this the box would wait for a user and `open` would never return.
		if (auto *dialog = qobject_cast<QDialog *>(box))
			dialog->reject();
		else
			box->close();
	});
	open();
	return captions;
}

TEST_F(LocaleFixture, QuestionBoxesTakeTheLocaleButtonTexts)
{
	LoadWithLanguage("ko-KR");
	ZOZTranslator translator;
	QCoreApplication::installTranslator(&translator);

	// Button order depends on the platform's style, so both sides are sorted before they are
	// compared. std::string is used because the test library can print it.
	auto sorted = [](QStringList list) {
		list.sort();
		std::vector<std::string> out;
		for (const QString &text : list)
			out.push_back(text.toStdString());
		return out;
	};
	struct Case {
		const char *name;
		// Each box is built inside its function, so it appears only after CaptionsOfModalBox has
		// armed the timer and the translator is installed.
		std::function<void()> open;
		// The texts expected from the scratch ko-KR.ini: Discard, for example, has to read "저장 안
		// 함".
		QStringList captions;
	} cases[] = {
		{"Qt's question (the exit question while live)",
		 [] { QMessageBox::question(nullptr, "제목", "질문", QMessageBox::Yes | QMessageBox::No); },
		 {"예", "아니요"}},
		{"Qt's box with standard buttons",
		 [] {
			 QMessageBox box(QMessageBox::Question, "제목", "질문",
					 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
			 box.exec();
		 },
		 {"저장", "저장 안 함", "취소"}},
		{"the studio's question",
		 [] { ZOZMessageBox::question(nullptr, "제목", "질문", QMessageBox::Yes | QMessageBox::No); },
		 {"예", "아니요"}},
		{"the studio's question with OK and Cancel",
		 [] { ZOZMessageBox::question(nullptr, "제목", "질문", QMessageBox::Ok | QMessageBox::Cancel); },
		 {"확인", "취소"}},
		{"the service's question",
		 [] { BTMessageBox::showQuestion(nullptr, BTMessageBoxInfo{"제목"}); },
		 {"예", "아니요"}},
		{"the service's box built with its standard buttons",
		 [] {
			 BTMessageBox box(BTMessageBox::YesButton | BTMessageBox::NoButton);
			 box.exec();
		 },
		 {"예", "아니요"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(sorted(CaptionsOfModalBox(c.open)), sorted(c.captions)) << c.name;
	QCoreApplication::removeTranslator(&translator);
}

TEST(Locale, ChatTabsReadAsTheWindowsTheyOpen)
{
	/* The program's own locale files: each tab of the chat panel shows the text its viewer window is titled with,
	 * in either language. */
	struct Tab {
		const char *name;
		// The Korean text is itself the lookup key, so the English file has to translate it.
		const char *key;
	} tabs[] = {{"pushButton_Viewer", "시청자"},
		    {"pushButton_Gift", "후원내역"},
		    {"pushButton_Top", "TOP 시청자"},
		    {"pushButton_Fan", "FAN 랭킹"}};
	for (const char *language : {"en-US", "ko-KR"}) {
		ScratchConfig config;
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		WriteTextFile(config.path() + "/tavixlive/user.ini",
			      QByteArray("[General]\nLanguage=") + language + "\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_TRUE(App()->InitLocale());
		ZOZTranslator translator;
		QCoreApplication::installTranslator(&translator);
		// Built after the locale and the translator are set up, and anew for each language, so no
		// text is left from the round before.
		ChatListWidget panel;
		for (const Tab &tab : tabs) {
			auto *button = panel.findChild<QPushButton *>(tab.name);
			ASSERT_NE(button, nullptr) << tab.name;
			EXPECT_EQ(button->text().toStdString(), TranslateQStr(tab.key).toStdString())
				<< language << " " << tab.name;
			// Catches what the comparison above cannot: a key missing from the English file would
			// come back in Korean on both sides and still be equal.
			EXPECT_EQ(HasHangul(button->text()), strcmp(language, "ko-KR") == 0)
				<< language << " " << tab.name;
		}
		QCoreApplication::removeTranslator(&translator);
	}
	// This test does not use the fixture, so it repeats the clean-up that TearDown does there.
	config_remove_value(App()->GetUserConfig(), "General", "Language");
	App()->InitLocale();
}

TEST_F(LocaleFixture, PreferredDisplayLanguageIsUsedWithoutAConfiguredOne)
{
	/* The child process reads the display languages from its environment at start. */
	QByteArray savedLanguage = qgetenv("LANGUAGE"), savedLang = qgetenv("LANG");
	qputenv("LANGUAGE", "ko_KR:en_US");
	qputenv("LANG", "ko_KR.UTF-8");
	// The load happens in the child only, so the parent's locale is untouched. Exit code 0 needs
	// both the chosen id and a Korean text, and the child's error output must name the preferred
	// locale.
	EXPECT_EXIT(
		{
			LoadWithLanguage(nullptr);
			exit(strcmp(App()->GetLocale(), "ko-KR") == 0 &&
					     strcmp(App()->GetString("Untitled"), "제목 없음") == 0
				     ? 0
				     : 1);
		},
		testing::ExitedWithCode(0), "Using preferred locale 'ko-KR'");
	// Only the parent gets here, as the child leaves through exit().
	qputenv("LANGUAGE", savedLanguage);
	qputenv("LANG", savedLang);
}

TEST(Locale, ProgramLocaleFiles)
{
	/* The program's own files: every locale listed in locale.ini has its file, and the Korean service keys resolve.
	 */
	const LocaleNames names = GetLocaleNames();
	// An ASSERT, because the next line reads the first entry.
	ASSERT_GE(names.size(), 2u);
	EXPECT_EQ(names[0].first, "en-US");
	for (const auto &[id, name] : names) {
		std::string path;
		EXPECT_TRUE(GetDataFilePath(("locale/" + id + ".ini").c_str(), path)) << id;
		EXPECT_FALSE(name.empty()) << id;
	}

	// Loaded on its own, without the layers of App(), so a key found here is in the English file
	// itself.
	lookup_t *english = text_lookup_create((std::string(TAVIX_DATA_DIR) + "/locale/en-US.ini").c_str());
	ASSERT_NE(english, nullptr);
	const char *out = nullptr;
	EXPECT_TRUE(text_lookup_getstr(english, "종료", &out));
	EXPECT_STREQ(out, "Exit");
	EXPECT_TRUE(text_lookup_getstr(english, "AutoSafeMode.LaunchSafe", &out));
	// Destroyed last, after the strings it handed out have been compared.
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
		// A new capture for each round, so lines of one setting cannot count for the other.
		LogCapture log;
		std::string path;
		EXPECT_TRUE(GetDataFilePath("locale.ini", path));
		EXPECT_TRUE(App()->InitLocale());
		EXPECT_EQ(log.Contains("Attempted path: "), verbose);
		// The place where the file was found is listed too, not just the places where it was
		// missing.
		EXPECT_EQ(log.Contains("Attempted path: " + path), verbose);
	}
	launchOptions.verboseLog = saved;
}
