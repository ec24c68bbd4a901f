/* The panel decisions that need no engine: URL lists, the system-browser filter, zoom steps, the menu edit,
 * script-dialog texts, the error page, storage names, and the interface's start and cookie-store rules. */

#include "engine-standin.hpp"
#include "panel-env.hpp"
#include "panel-rules.hpp"
#include "panel-widget.hpp"

#include <browser-panel-interface.hpp>
#include <util/base.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdarg>
#include <memory>

using namespace kit::panel;

extern "C" QCef *zoz_browser_create_qcef(void);
extern "C" int zoz_browser_qcef_version_export(void);

namespace {

/* Records the addresses handed to the system's web browser. */
class BrowserRecorder : public QObject {
	Q_OBJECT

public:
	BrowserRecorder()
	{
		// The schemes that the filter must refuse are hooked too, so a wrong pass shows up in the
		// list instead of starting a program on the machine. Qt calls the handler by its name, so
		// it must remain a slot that takes a QUrl.
		for (const char *scheme : {"http", "https", "file", "javascript", "zoomapp", "mailto"})
			QDesktopServices::setUrlHandler(scheme, this, "open");
	}
	~BrowserRecorder() override
	{
		// The handler table belongs to the process, so each scheme goes back to the system's own
		// handling for later cases.
		for (const char *scheme : {"http", "https", "file", "javascript", "zoomapp", "mailto"})
			QDesktopServices::unsetUrlHandler(scheme);
	}
	QStringList opened;

public slots:
	// QUrl lowercases scheme and host, so the recorded text can differ from the text that was
	// passed in.
	void open(const QUrl &url) { opened << url.toString(); }
};

/* Collects log lines while it lives. */
class LogCapture {
public:
	LogCapture()
	{
		// The old handler and its parameter are saved as a pair before the swap, because the
		// handler needs its own parameter again when it is put back.
		base_get_log_handler(&previous, &previousParam);
		// The log now holds a pointer to this object, and the earlier handler gets no lines until
		// the destructor runs. Nested captures must end in reverse order.
		base_set_log_handler(&LogCapture::Handle, this);
	}
	~LogCapture() { base_set_log_handler(previous, previousParam); }
	std::vector<std::string> lines;

private:
	// The log takes a plain function pointer, so this is static and reaches its object through
	// param.
	static void Handle(int, const char *format, va_list args, void *param)
	{
		char buffer[4096];
		// A line longer than 4095 characters is cut, and the buffer still ends in a terminator.
		vsnprintf(buffer, sizeof(buffer), format, args);
		static_cast<LogCapture *>(param)->lines.push_back(buffer);
	}
	log_handler_t previous = nullptr;
	void *previousParam = nullptr;
};

} // namespace

TEST(PanelUrlLists, MatchWholeUrlIgnoringCase)
{
	auto owner = std::make_unique<QObject>();
	std::vector<PopupUrlEntry> list;
	AddUrlEntry(list, "https://Example.com/Popup", owner.get());

	struct Case {
		const char *candidate;
		// Case is ignored, but a trailing slash, a query or a shorter path makes a different
		// address.
		bool matches;
	} cases[] = {
		{"https://example.com/popup", true},   {"HTTPS://EXAMPLE.COM/POPUP", true},
		{"https://example.com/popup/", false}, {"https://example.com/popup?x=1", false},
		{"https://example.com/pop", false},    {"", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ScanUrlList(list, c.candidate), c.matches) << c.candidate;
	// Failed matches do not remove an entry. After six scans the one with a living object is still
	// there.
	EXPECT_EQ(list.size(), 1u);
}

TEST(PanelUrlLists, DeadEntriesNeverMatchAndAreRemoved)
{
	// The objects are on the heap so that the case can destroy them one at a time while their
	// entries stay in the list.
	auto first = std::make_unique<QObject>();
	auto second = std::make_unique<QObject>();
	std::vector<PopupUrlEntry> list;
	AddUrlEntry(list, "https://a.test/", nullptr);
	AddUrlEntry(list, "https://b.test/", first.get());
	AddUrlEntry(list, "https://b.test/", second.get());
	AddUrlEntry(list, "https://c.test/", second.get());

	// The address matches but the entry has no object, so the scan answers no and drops it: four
	// entries become three.
	EXPECT_FALSE(ScanUrlList(list, "https://a.test/"));
	EXPECT_EQ(list.size(), 3u) << "the null-object entry is removed by the scan that meets it";

	first.reset();
	EXPECT_TRUE(ScanUrlList(list, "https://b.test/")) << "the second object's entry still matches";
	// Both remaining addresses belonged to this object. The next scan asks for b.test only, yet
	// c.test goes as well, because removal looks at the object and not at the address.
	second.reset();
	EXPECT_FALSE(ScanUrlList(list, "https://b.test/"));
	EXPECT_TRUE(list.empty());
}

TEST(PanelUrlLists, InterfaceFillsTheModuleLists)
{
	std::unique_ptr<QCef> qcef(zoz_browser_create_qcef());
	auto owner = std::make_unique<QObject>();
	qcef->AllowPopupUrl("https://popup.test/a", owner.get());
	qcef->ForceExternalUrl("https://external.test/b", owner.get());
	qcef->ForceExternalUrl("https://external.test/null", nullptr);

	// Taken after the interface calls, since a std::mutex cannot be locked twice by one thread. It
	// covers the scans too, because a scan can erase entries.
	std::lock_guard<std::mutex> lock(PopupUrlMutex());
	EXPECT_TRUE(ScanUrlList(PopupAllowedUrls(), "HTTPS://popup.test/a"));
	EXPECT_FALSE(ScanUrlList(PopupAllowedUrls(), "https://external.test/b"));
	EXPECT_TRUE(ScanUrlList(ForcedExternalUrls(), "https://external.test/b"));
	EXPECT_FALSE(ScanUrlList(ForcedExternalUrls(), "https://external.test/null"));
	// The lists outlive this case, so they are emptied while the lock is held.
	PopupAllowedUrls().clear();
	ForcedExternalUrls().clear();
}

TEST(PanelExternalOpen, OnlyHttpAndHttpsReachTheSystemBrowser)
{
	BrowserRecorder recorder;
	struct Case {
		const char *url;
		// The scheme alone does not decide: "http:no-host" is refused because it names no host,
		// while HTTPS in capitals passes.
		bool opened;
	} cases[] = {
		{"https://example.com/page?q=1", true},
		{"http://127.0.0.1:8080/", true},
		{"HTTPS://EXAMPLE.COM/", true},
		{"file:///etc/passwd", false},
		{"javascript:alert(1)", false},
		{"zoomapp://join?id=1", false},
		{"mailto:someone@example.com", false},
		{"http:no-host", false},
		{"", false},
	};
	for (const Case &c : cases) {
		// Emptied for each row, or an address opened by an earlier row would count for a refused
		// one.
		recorder.opened.clear();
		OpenExternally(c.url);
		EXPECT_EQ(!recorder.opened.isEmpty(), c.opened) << c.url;
	}
}

TEST(PanelExternalOpen, LogLinesLeaveOutQueryAndFragment)
{
	EXPECT_EQ(UrlForLog("https://x.test/a?token=secret#frag"), "https://x.test/a");
	EXPECT_EQ(UrlForLog("file:///a/b#c"), "file:///a/b");
	LogCapture log;
	// A file address is refused, and the refusal writes one log line. That line must not carry the
	// query.
	OpenExternally("file:///home/u/key?secret=1");
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].find("secret"), std::string::npos) << log.lines[0];
}

TEST(PanelZoom, StepsFollowTheTableWithinItsBounds)
{
	struct Case {
		int current;
		int direction;
		bool ok;
		// From 100 a step goes to 110 or 90. The ends are 25 and 400, so a step beyond them is
		// refused. 105 is not in the table and has no neighbour in either direction. A direction
		// other than 1 or -1 is refused, 0 included.
		int next;
	} cases[] = {
		{100, 1, true, 110}, {100, -1, true, 90}, {25, 1, true, 33},  {33, -1, true, 25},
		{300, 1, true, 400}, {400, 1, false, 0},  {25, -1, false, 0}, {105, 1, false, 0},
		{105, -1, false, 0}, {100, 2, false, 0},  {100, 0, false, 0},
	};
	for (const Case &c : cases) {
		int next = 0;
		EXPECT_EQ(NextZoomPercent(c.current, c.direction, &next), c.ok) << c.current << " " << c.direction;
		// The 0 in the refused rows is a filler; the result is compared only after a successful
		// step.
		if (c.ok) {
			EXPECT_EQ(next, c.next) << c.current << " " << c.direction;
		}
	}
	EXPECT_EQ(ZoomTable().size(), 16u);
}

TEST(PanelZoom, WidgetWithoutBrowserRefusesEveryDirection)
{
	// The widget is never shown, so no browser exists and even the reset direction 0 answers
	// false.
	QCefWidgetInternal widget(nullptr, "about:blank", nullptr);
	for (int direction : {-1, 0, 1, 2})
		EXPECT_FALSE(widget.ZoomPage(direction)) << direction;
}

static std::vector<std::string> Labels(const std::vector<MenuItem> &items)
{
	// Separators become "-", so one comparison checks the items, their order and their grouping.
	std::vector<std::string> labels;
	for (const MenuItem &item : items)
		labels.push_back(item.type == MenuSeparator ? "-" : item.label.toStdString());
	return labels;
}

TEST(PanelMenu, EditDropsPrintAndSourceAndAddsThePanelItems)
{
	// Returns the key itself, so the expected labels are text keys and do not depend on a
	// translation.
	auto keyText = [](const char *key) { return QString::fromUtf8(key); };
	std::vector<MenuItem> engine = {
		{"Back", CmdBack, true, MenuCommand, false},
		{"Forward", CmdForward, false, MenuCommand, false},
		{"Reload", CmdReload, true, MenuCommand, false},
		{"", -1, true, MenuSeparator, false},
		{"Print", CmdPrint, true, MenuCommand, false},
		{"View source", CmdViewSource, true, MenuCommand, false},
	};

	// Dropping Print and View source leaves the engine's separator last. The result has a single
	// separator before the zoom items, not two.
	std::vector<MenuItem> plain = EditPanelMenu(engine, false, false, keyText, keyText);
	EXPECT_EQ(Labels(plain), (std::vector<std::string>{"Back", "Forward", "Reload", "-", "Zoom.In", "Zoom.Out", "-",
							   "CopyUrl", "Inspect", "Mute"}));
	EXPECT_FALSE(plain.back().checked);
	EXPECT_EQ(plain.back().type, MenuCheck);

	// With both flags on, Zoom.Reset appears between the other zoom items and Mute is checked.
	std::vector<MenuItem> zoomedMuted = EditPanelMenu(engine, true, true, keyText, keyText);
	EXPECT_EQ(Labels(zoomedMuted),
		  (std::vector<std::string>{"Back", "Forward", "Reload", "-", "Zoom.In", "Zoom.Reset", "Zoom.Out", "-",
					    "CopyUrl", "Inspect", "Mute"}));
	EXPECT_TRUE(zoomedMuted.back().checked);
}

TEST(PanelMenu, ReloadIsAddedWhenOnlyBackIsThere)
{
	auto keyText = [](const char *key) { return QString::fromUtf8(key); };
	std::vector<MenuItem> engine = {{"Back", CmdBack, true, MenuCommand, false},
					{"Forward", CmdForward, true, MenuCommand, false},
					{"Copy", 5, true, MenuCommand, false}};
	std::vector<MenuItem> edited = EditPanelMenu(engine, false, false, keyText, keyText);
	ASSERT_GE(edited.size(), 3u);
	// The engine offered no reload, so one is put right after Back and Forward, ahead of Copy. It
	// is the command that bypasses the cache.
	EXPECT_EQ(edited[2].id, CmdReloadNoCache);
	EXPECT_EQ(edited[2].label.toStdString(), "RefreshBrowser");
}

TEST(PanelMenu, ShownItemsLeaveOutSubmenusRadiosAndEmptyTypes)
{
	std::vector<MenuItem> items = {{"Cmd", 1, true, MenuCommand, false}, {"Sub", 2, true, MenuSubmenu, false},
				       {"Radio", 3, true, MenuRadio, true},  {"None", 4, true, MenuNone, false},
				       {"", -1, true, MenuSeparator, false}, {"Check", 6, false, MenuCheck, true}};
	std::vector<MenuItem> shown = ShownMenuItems(items);
	EXPECT_EQ(Labels(shown), (std::vector<std::string>{"Cmd", "-", "Check"}));
	// The disabled check item is still shown, and both of its flags survive the filtering.
	EXPECT_FALSE(shown[2].enabled);
	EXPECT_TRUE(shown[2].checked);
}

TEST(PanelDialogs, LineBreakTagsBecomeLineFeeds)
{
	struct Case {
		const char *message;
		// Only the three lower-case spellings with at most one space are replaced. Other markup
		// stays in the text as it is.
		const char *shown;
	} cases[] = {
		{"one<br>two<br/>three<br />four", "one\ntwo\nthree\nfour"},
		{"keep<BR>upper", "keep<BR>upper"},
		{"two spaces<br  />stay", "two spaces<br  />stay"},
		{"<b>bold</b> & <script>x()</script>", "<b>bold</b> & <script>x()</script>"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(DialogMessage(c.message).toStdString(), c.shown) << c.message;

	// The sender line fills %1 with the title and puts the address on the next line. Three line
	// feeds separate it from the message, which gives two blank lines.
	QString full = DialogFullText("one<br>two", DialogSenderLine("From %1", "My Dock", "https://page.test"));
	EXPECT_EQ(full.toStdString(), "one\ntwo\n\n\nFrom My Dock\nhttps://page.test");
}

TEST(PanelErrorPage, InsertionsAreEscapedAndCodesLookedUp)
{
	std::string tmpl = "<title>Error.Title</title><a href=\"%%ERROR_URL%%\">Error.Retry</a><p>%%ERROR_CODE%%</p>"
			   "<p>Error.Description</p>";
	// Answers false for a key it does not know, here Error.Retry and Error.Description, so the
	// page falls back to the key.
	auto texts = [](const char *key, std::string *out) {
		if (std::string(key) == "Error.Title")
			*out = "Failed <page>";
		else if (std::string(key) == "ErrorCode.ERR_CONNECTION_REFUSED")
			*out = "Refused";
		else
			return false;
		return true;
	};

	// This address would close the href attribute and open a script element if it were inserted
	// unescaped.
	std::string page =
		BuildErrorPage(tmpl, "http://x.test/\"><script>alert(1)</script>", "ERR_CONNECTION_REFUSED", texts);
	EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
	EXPECT_NE(page.find("&quot;&gt;&lt;script&gt;"), std::string::npos) << page;
	EXPECT_NE(page.find("<title>Failed &lt;page&gt;</title>"), std::string::npos) << page;
	EXPECT_NE(page.find("<p>Refused</p>"), std::string::npos) << page;
	EXPECT_NE(page.find("<p>Error.Description</p>"), std::string::npos) << "a missing text shows its key";

	// No text exists for this code, so the code itself is shown, escaped like the other
	// insertions.
	std::string unknown = BuildErrorPage(tmpl, "http://x.test/", "ERR_<odd>", texts);
	EXPECT_NE(unknown.find("<p>ERR_&lt;odd&gt;</p>"), std::string::npos) << unknown;
	EXPECT_EQ(BuildErrorPage("", "http://x.test/", "ERR_FAILED", texts), "");
}

TEST(PanelCookieStore, StorageNamesStayInsideTheConfigFolder)
{
	struct Case {
		const char *name;
		// The name becomes a path below the config folder, so absolute forms and ".." as a whole
		// segment are refused, with either kind of slash. Dots inside a longer segment, as in
		// "dots..in..name", are allowed.
		bool valid;
	} cases[] = {
		{"zoz_profile_cookies/ABCDEF0123456789", true},
		{"zoz_profile_cookies/   ABCDEF01234567", true},
		{"single", true},
		{"dots..in..name", true},
		{"", false},
		{"/etc/cookies", false},
		{"\\\\server\\share", false},
		{"C:\\cookies", false},
		{"..", false},
		{"../outside", false},
		{"zoz_profile_cookies/../../outside", false},
		{"a\\..\\b", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ValidStorageName(c.name), c.valid) << c.name;
}

TEST(PanelCookieStore, CookieLineNamesMatchWholeAndCaseSensitively)
{
	struct Case {
		const char *line;
		const char *name;
		// The name is the text before the first "=" of each part, so "a=panelcookie=yes" holds
		// only "a". An empty value counts, a part without "=" does not, and an empty name is not
		// found.
		bool found;
	};
	const Case cases[] = {
		{"panelcookie=yes", "panelcookie", true},
		{"a=1; panelcookie=yes; b=2", "panelcookie", true},
		{"a=1;panelcookie=", "panelcookie", true},
		{"PanelCookie=yes", "panelcookie", false},
		{"panelcookie2=yes", "panelcookie", false},
		{"xpanelcookie=yes", "panelcookie", false},
		{"a=panelcookie=yes", "panelcookie", false},
		{"panelcookie", "panelcookie", false},
		{"", "panelcookie", false},
		{"=value", "", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(CookieLineHasName(c.line, c.name), c.found) << "'" << c.line << "' / " << c.name;
}

class PanelInterface : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(dir.isValid());
		// Neither folder is created here, so the cases can check that the module creates nothing
		// too early.
		SetModuleFoldersForTests(dir.path().toStdString() + "/config", dir.path().toStdString() + "/data");
	}
	// Runs before dir is destroyed, so the module lets go of the paths before the folder is
	// deleted.
	void TearDown() override { SetModuleFoldersForTests("", ""); }
	QTemporaryDir dir;
};

TEST_F(PanelInterface, StartsOnceAndRefusesStoresBeforeTheEngineRuns)
{
	EXPECT_EQ(zoz_browser_qcef_version_export(), 3);
	std::unique_ptr<QCef> qcef(zoz_browser_create_qcef());
	// A second interface object, to show that the engine belongs to the process and not to one
	// object.
	std::unique_ptr<QCef> second(zoz_browser_create_qcef());

	{
		/* A widget that is never shown starts nothing. */
		QCefWidgetInternal widget(nullptr, "http://127.0.0.1:1/", nullptr);
		widget.SetUrl("http://127.0.0.1:2/");
		EXPECT_EQ(standin::StartCount(), 0);
	}

	LogCapture log;
	// Without a running engine the store is refused, and its folder is not created either.
	EXPECT_EQ(qcef->CreateCookieManager("zoz_profile_cookies/ID", false), nullptr);
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "Failed to create cookie manager: Browser thread not initialized");
	EXPECT_FALSE(QDir(dir.path() + "/config/zoz_profile_cookies").exists());

	EXPECT_FALSE(qcef->BrowserStarted());
	// False means not running yet; the call has still asked for the start.
	EXPECT_FALSE(qcef->EnsureBrowserStarted());
	EXPECT_FALSE(second->EnsureBrowserStarted());
	/* The start is queued to the GUI thread; both asks make one engine. */
	QCoreApplication::processEvents();
	EXPECT_EQ(standin::StartCount(), 1);
	EXPECT_TRUE(qcef->BrowserStarted());
	// Asked only after the events were processed, because the start runs on this thread's own
	// event loop.
	EXPECT_TRUE(qcef->WaitForBrowserStart());
	EXPECT_TRUE(qcef->EnsureBrowserStarted());
	EXPECT_EQ(standin::StartCount(), 1);
	EXPECT_EQ(zoz_browser_qcef_version_export(), 3);
}

TEST_F(PanelInterface, CookiePathIsAbsoluteAndCreatesNothing)
{
	std::unique_ptr<QCef> qcef(zoz_browser_create_qcef());
	std::string path = qcef->CookiePath("zoz_profile_cookies/ABC");
	EXPECT_TRUE(QDir::isAbsolutePath(QString::fromStdString(path))) << path;
	EXPECT_EQ(path, QDir(dir.path()).absolutePath().toStdString() + "/config/zoz_profile_cookies/ABC");
	EXPECT_FALSE(QDir(dir.path() + "/config").exists());

	// A refused name gives an empty path.
	EXPECT_EQ(qcef->CookiePath("../escape"), "");
	LogCapture log;
	EXPECT_EQ(qcef->CreateCookieManager("../escape", false), nullptr);
	ASSERT_EQ(log.lines.size(), 1u);
	// Only the beginning is compared, so the reason that follows it is left open.
	EXPECT_NE(log.lines[0].find("Failed to create cookie manager"), std::string::npos);
	// Joined to the config folder, "../escape" would land here, beside config.
	EXPECT_FALSE(QDir(dir.path() + "/escape").exists());
}

#include "test-rules.moc"
