/* Browser docks: the saved list's byte format, identifiers, the pop-out script and the binding of the stand-in
 * "zoz-browser" module. */

#include "test-docks-fixture.hpp"

#include "docks/BrowserDock.hpp"
#include "docks/browser-panel.hpp"

#include "ui_ZOZBasic.h"

#include <util/config-file.h>

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>

using namespace dockstest;

namespace {

TEST(BrowserDockList, StoredBytesAreExact)
{
	EXPECT_EQ(SerializeBrowserDocks({}), "[]");

	std::vector<BrowserDockEntry> docks = {
		{"Chat", "https://example.com/chat?a=1&b=2", "0a1b2c"},
		{QString::fromUtf8("Quote \" back\\slash\nline\ttab \x01 \xe2\x80\xa8 \xed\x95\x9c"), "", ""},
	};
	// The format has a space after each colon and comma. Quotes, backslashes and control
	// characters are escaped, and so is the U+2028 separator, while the other non-ASCII character
	// stays as raw UTF-8.
	EXPECT_EQ(SerializeBrowserDocks(docks),
		  "[{\"title\": \"Chat\", \"url\": \"https://example.com/chat?a=1&b=2\", \"uuid\": \"0a1b2c\"}, "
		  "{\"title\": \"Quote \\\" back\\\\slash\\nline\\ttab \\u0001 \\u2028 \xed\x95\x9c\", \"url\": \"\", "
		  "\"uuid\": \"\"}]");
}

TEST(BrowserDockList, PythonReadsWhatWeWrite)
{
	std::vector<BrowserDockEntry> docks = {
		{"Chat", "https://example.com/?q=\"x\"", "{ab-cd}"},
		{QString::fromUtf8("T\xc3\xa9l\xc3\xa9 \\ \x02"), "u", "v"},
	};
	// An independent JSON reader checks the text, so that an error shared by our own writer and
	// parser can't hide. It needs python3 on the path.
	QProcess python;
	python.start("python3", {"-c", "import json,sys\n"
				       "d=json.load(sys.stdin)\n"
				       "sys.stdout.write('|'.join(e['title']+','+e['url']+','+e['uuid'] for e in d))"});
	ASSERT_TRUE(python.waitForStarted(10000));
	python.write(QByteArray::fromStdString(SerializeBrowserDocks(docks)));
	// json.load reads to the end of its input, so the script would hang until the time limit if
	// the channel stayed open.
	python.closeWriteChannel();
	ASSERT_TRUE(python.waitForFinished(30000));
	EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
	EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
		  QString::fromUtf8("Chat,https://example.com/?q=\"x\",{ab-cd}|T\xc3\xa9l\xc3\xa9 \\ \x02,u,v"));
}

TEST(BrowserDockList, ParseKeepsWhatItCanRead)
{
	std::vector<BrowserDockEntry> docks;
	// False means the text is no JSON at all, as with empty or cut-off input. Valid JSON of the
	// wrong shape gives true and an empty list.
	EXPECT_FALSE(ParseBrowserDocks("", docks));
	EXPECT_FALSE(ParseBrowserDocks("[{\"title\": ", docks));

	EXPECT_TRUE(ParseBrowserDocks("{\"title\": \"A\"}", docks));
	EXPECT_TRUE(docks.empty()) << "an object is no list";

	ASSERT_TRUE(
		ParseBrowserDocks("[{\"title\": \"A\", \"url\": 5}, {}, 7, {\"uuid\": \"u\", \"url\": \"x\"}]", docks));
	// Elements that can't be read still take a place: {} and 7 become blank entries, so the last
	// object stays at index 3.
	ASSERT_EQ(docks.size(), 4u);
	EXPECT_EQ(docks[0].title, "A");
	EXPECT_EQ(docks[0].url, "") << "a member that is no string reads as empty";
	EXPECT_EQ(docks[1].title, "");
	EXPECT_EQ(docks[2].title, "");
	EXPECT_EQ(docks[3].url, "x");
	EXPECT_EQ(docks[3].uuid, "u");
}

TEST(BrowserDockList, UuidCleaning)
{
	struct Case {
		const char *in, *out;
	} cases[] = {
		{"{0a1b2c3d-0000-1111-2222-333344445555}", "0a1b2c3d000011112222333344445555"},
		{"keep_these.chars", "keep_these.chars"},
		{"}-{", ""},
	};
	// Braces and dashes go, other punctuation stays. "}-{" cleans down to nothing and stays empty;
	// a new identifier is made for empty input, not for an empty result.
	for (const Case &c : cases)
		EXPECT_EQ(CleanDockUuid(c.in), c.out) << c.in;

	QString fresh = CleanDockUuid("");
	EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(fresh).hasMatch()) << fresh.toStdString();
	// Two calls with empty input must differ, or new docks would share an identifier.
	EXPECT_NE(fresh, CleanDockUuid(""));
}

TEST(BrowserCookies, IdentifierFormat)
{
	/* "%16llX": upper-case hexadecimal right-aligned in 16 characters, padded with spaces. */
	QRegularExpression format("^ *[0-9A-F]+$");
	// Repeated to meet short values too: one below 2^60 has fewer than 16 hex digits and is padded
	// in front.
	for (int i = 0; i < 200; i++) {
		std::string id = GenerateCookieId();
		ASSERT_EQ(id.size(), 16u) << id;
		ASSERT_TRUE(format.match(QString::fromStdString(id)).hasMatch()) << id;
		ASSERT_NE(id[15], ' ');
	}
}

TEST(BrowserCookies, ProfileIdentifierIsSetOnce)
{
	config_t *config = config_create("/nonexistent/basic.ini");
	ASSERT_NE(config, nullptr);
	EXPECT_TRUE(EnsureCookieIdIn(config));
	std::string first = config_get_string(config, "Panels", "CookieId");
	EXPECT_EQ(first.size(), 16u);
	EXPECT_FALSE(EnsureCookieIdIn(config));
	EXPECT_EQ(config_get_string(config, "Panels", "CookieId"), first);
	config_close(config);
}

/* The string literal the pop-out script returns as referrer, parsed back as JSON. */
static QString ReferrerOf(const std::string &script)
{
	static const std::string prefix = "Object.defineProperty(document, 'referrer', {get : function() { return ";
	static const std::string suffix = "; }});";
	// The length check comes before the suffix check and the substr, which would go wrong if
	// prefix and suffix overlapped in a short script. Marker text is returned instead of failing,
	// so the caller's comparison prints it along with the script.
	if (script.rfind(prefix, 0) != 0 || script.size() < prefix.size() + suffix.size() ||
	    script.compare(script.size() - suffix.size(), suffix.size(), suffix) != 0)
		return "<malformed>";
	std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
	// QJsonDocument takes an array or object at the top, so the literal is wrapped in brackets. A
	// quote that broke out of the string would make the array invalid or give it more than one
	// element.
	QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + literal + "]"));
	if (!doc.isArray() || doc.array().size() != 1 || !doc.array()[0].isString())
		return "<not one string literal>";
	return doc.array()[0].toString();
}

TEST(BrowserPopout, ReferrerScript)
{
	const QString host = "www.vozo.tv";
	// The referrer is the address without "popout/": the channel is the segment after it, and
	// whatever stands between the channel and the final "dashboard/vozo" is dropped, such as "/x?"
	// in the second row. Backslash and double quote come out as %5C and %22. The null rows cover
	// an empty channel, another ending, a host whose dot must match literally, a longer host name
	// and a host name that appears just in the query.
	struct Case {
		const char *url;
		const char *referrer; /* null: no script */
	} cases[] = {
		{"https://www.vozo.tv/popout/somechannel/dashboard/vozo",
		 "https://www.vozo.tv/somechannel/dashboard/vozo"},
		{"https://www.vozo.tv/popout/a'b\\c/x?dashboard/vozo", "https://www.vozo.tv/a'b%5Cc/dashboard/vozo"},
		{"https://www.vozo.tv/popout/x\";alert(1);//\\/dashboard/vozo",
		 "https://www.vozo.tv/x%22;alert(1);/dashboard/vozo"},
		{"https://www.vozo.tv/popout//dashboard/vozo", nullptr},
		{"https://www.vozo.tv/popout/chan/other", nullptr},
		{"https://wwwXvozo.tv/popout/chan/dashboard/vozo", nullptr},
		{"https://www.vozo.tv.evil.example/popout/chan/dashboard/vozo", nullptr},
		{"https://evil.example/?www.vozo.tv/popout/chan/dashboard/vozo", nullptr},
	};
	for (const Case &c : cases) {
		std::string script = PopoutReferrerScript(QString::fromUtf8(c.url), host);
		if (!c.referrer) {
			EXPECT_EQ(script, "") << c.url;
			continue;
		}
		EXPECT_EQ(ReferrerOf(script), QString::fromUtf8(c.referrer)) << c.url << "\n" << script;
	}
}

TEST(BrowserPanelBinding, NoModuleNoInterface)
{
	ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
	EXPECT_EQ(CreateBrowserPanel(), nullptr);
	// -1 stands for not asked yet; without a module the answer 0 is stored as well.
	int cache = -1;
	EXPECT_EQ(BrowserPanelVersion(&cache), 0);
	EXPECT_EQ(cache, 0);
	zoz_shutdown();
}

// Adds a profile config in the scratch folder, because the cookie identifier is kept in the
// profile.
class BrowserDocksTest : public MainWindowTest {
protected:
	bool WithBrowserModule() const override { return true; }

	void SetUp() override
	{
		MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		profile = config_create((config.path() + "/basic.ini").toUtf8().constData());
		main->profileConfig = profile;
	}
	void TearDown() override
	{
		// The window only borrows the config, so it is taken back before the window is torn down
		// and closed after that. main can be null when the base SetUp failed.
		if (main)
			main->profileConfig = nullptr;
		MainWindowTest::TearDown();
		config_close(profile);
	}

	QCefWidget *WidgetOf(int i) { return static_cast<BrowserDock *>(main->browserDocks[i].get())->browserWidget; }

	config_t *profile = nullptr;
};

TEST_F(BrowserDocksTest, LoadSaveRoundTrip)
{
	config_t *user = App()->GetUserConfig();
	// One saved identifier has braces and a dash, the other entry has none: loading cleans the
	// first to 1122 and makes a new one for the second.
	config_set_string(user, "BasicWindow", "ExtraBrowserDocks",
			  "[{\"title\": \"Chat\", \"url\": \"https://www.vozo.tv/popout/me/dashboard/vozo\", "
			  "\"uuid\": \"{11-22}\"}, {\"title\": \"Notes\", \"url\": \"https://notes.example/\"}]");

	main->LoadBrowserDocks();
	ASSERT_NE(browserPanel, nullptr);

	QList<QAction *> actions = main->Ui()->menuDocks->actions();
	qsizetype scenes = actions.indexOf(main->Ui()->scenesDock->toggleViewAction());
	// At least two entries must come before the scenes dock, as the next checks index backwards
	// from it.
	ASSERT_GE(scenes, 2);
	EXPECT_EQ(actions[scenes - 2]->text(), QTStr("Basic.MainMenu.Docks.CustomBrowserDocks"));
	EXPECT_TRUE(actions[scenes - 1]->isSeparator());

	ASSERT_EQ(main->browserDocks.size(), 2);
	EXPECT_EQ(main->browserDockTitles, (QStringList{"Chat", "Notes"}));
	EXPECT_EQ(main->browserDocks[0]->objectName(), "Chat_extraBrowser");
	EXPECT_EQ(main->browserDocks[0]->property("uuid").toString(), "1122");
	EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$")
			    .match(main->browserDocks[1]->property("uuid").toString())
			    .hasMatch());
	EXPECT_FALSE(main->browserDocks[0]->isVisible()) << "loaded docks wait for the saved layout";
	EXPECT_TRUE(main->IsDockNameTaken("Notes_extraBrowser"));
	EXPECT_FALSE(main->namedDockNames.contains("Notes_extraBrowser"));

	ASSERT_NE(WidgetOf(0), nullptr);
	EXPECT_EQ(WidgetOf(0)->property("url").toString(), "https://www.vozo.tv/popout/me/dashboard/vozo");
	EXPECT_TRUE(WidgetOf(0)->property("allowAllPopups").toBool());
	EXPECT_TRUE(
		WidgetOf(0)->property("startupScript").toString().contains("https://www.vozo.tv/me/dashboard/vozo"));
	EXPECT_FALSE(WidgetOf(1)->property("startupScript").isValid());

	main->SaveBrowserDocks();
	// The identifier made for "Notes" is written back, so that the next load finds the same one.
	EXPECT_EQ(std::string(config_get_string(user, "BasicWindow", "ExtraBrowserDocks")),
		  "[{\"title\": \"Chat\", \"url\": \"https://www.vozo.tv/popout/me/dashboard/vozo\", \"uuid\": "
		  "\"1122\"}, "
		  "{\"title\": \"Notes\", \"url\": \"https://notes.example/\", \"uuid\": \"" +
			  main->browserDocks[1]->property("uuid").toString().toStdString() + "\"}]");

	main->ClearExtraBrowserDocks();
	EXPECT_TRUE(main->browserDocks.isEmpty());
	EXPECT_TRUE(main->browserDockTitles.isEmpty());
	EXPECT_TRUE(main->browserDockUrls.isEmpty());
}

TEST_F(BrowserDocksTest, ObjectSavedInsteadOfListAddsNothing)
{
	config_set_string(App()->GetUserConfig(), "BasicWindow", "ExtraBrowserDocks", "{\"title\": \"A\"}");
	main->LoadBrowserDocks();
	EXPECT_TRUE(main->browserDocks.isEmpty());
	EXPECT_FALSE(main->browserDockSeparator);
}

TEST_F(BrowserDocksTest, NewDockFloatsOverTheWindowAndClosesItsBrowser)
{
	main->LoadBrowserDocks();
	main->AddBrowserDock("Web", "https://web.example/", "", true);
	ASSERT_EQ(main->browserDocks.size(), 1);
	QDockWidget *dock = main->browserDocks[0].get();
	EXPECT_TRUE(dock->isFloating());
	EXPECT_TRUE(dock->isVisible());
	EXPECT_EQ(dock->windowTitle(), "Web");
	ASSERT_TRUE(main->browserDockSeparator);
	EXPECT_EQ(main->Ui()->menuDocks->actions().last(), dock->toggleViewAction());

	/* The title bar button only hides; a real close also closes the browser (interface version 3). */
	static_cast<ZOZDock *>(dock)->closeButton->click();
	EXPECT_EQ(WidgetOf(0)->property("closeCount").toInt(), 0);
	dock->show();
	dock->close();
	EXPECT_EQ(WidgetOf(0)->property("closeCount").toInt(), 1);
}

TEST_F(BrowserDocksTest, ProfileCookieStore)
{
	main->LoadBrowserDocks();
	main->InitBrowserPanelSafeBlock();
	ASSERT_NE(profileCookieManager, nullptr);
	// The store's folder is named after the identifier in the profile, so
	// InitBrowserPanelSafeBlock has to create that identifier first.
	std::string id = config_get_string(profile, "Panels", "CookieId");
	EXPECT_EQ(qApp->property("fakeBrowserCookiePath").toString().toStdString(), "zoz_profile_cookies/" + id);

	/* A second start keeps the same store and identifier. */
	QCefCookieManager *first = profileCookieManager;
	main->InitBrowserPanelSafeBlock();
	EXPECT_EQ(profileCookieManager, first);
	EXPECT_EQ(config_get_string(profile, "Panels", "CookieId"), id);

	// The counter sits on the application object and can carry flushes from before, so the
	// difference is compared.
	int flushes = qApp->property("fakeBrowserCookieFlushes").toInt();
	DestroyProfileCookieManager();
	EXPECT_EQ(profileCookieManager, nullptr);
	EXPECT_EQ(qApp->property("fakeBrowserCookieFlushes").toInt(), flushes + 1);
}

TEST_F(BrowserDocksTest, InterfaceVersionFromTheModule)
{
	struct Case {
		const char *env;
		int version;
	} cases[] = {{"1", 1}, {"2", 2}, {nullptr, 3}};
	for (const Case &c : cases) {
		if (c.env)
			qputenv("FAKE_BROWSER_QCEF_VERSION", c.env);
		else
			qunsetenv("FAKE_BROWSER_QCEF_VERSION");
		// A new cache for each case makes the module answer again. The variable is then set to 9
		// to show that a second call takes the stored value.
		int cache = -1;
		EXPECT_EQ(BrowserPanelVersion(&cache), c.version);
		qputenv("FAKE_BROWSER_QCEF_VERSION", "9");
		EXPECT_EQ(BrowserPanelVersion(&cache), c.version) << "the first answer is kept";
	}
	// The environment belongs to the whole process, and a leftover value would reach later tests.
	qunsetenv("FAKE_BROWSER_QCEF_VERSION");
}

TEST_F(MainWindowTest, WithoutBrowserModuleTheFeatureStaysOff)
{
	const char *saved = "[{\"title\": \"Chat\", \"url\": \"u\", \"uuid\": \"x\"}]";
	config_set_string(App()->GetUserConfig(), "BasicWindow", "ExtraBrowserDocks", saved);
	main->LoadBrowserDocks();
	EXPECT_EQ(browserPanel, nullptr);
	for (QAction *action : main->Ui()->menuDocks->actions())
		EXPECT_NE(action->text(), QTStr("Basic.MainMenu.Docks.CustomBrowserDocks"));
	// No docks were loaded, so writing the list now would replace the saved one with "[]". Saving
	// has to leave it alone until the module is back.
	main->SaveBrowserDocks();
	EXPECT_STREQ(config_get_string(App()->GetUserConfig(), "BasicWindow", "ExtraBrowserDocks"), saved);
}

} // namespace
