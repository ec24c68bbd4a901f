/* Dialogs of the update and help area: update offer, About supporters view, log viewer and log reply. */

#include "test-update-support.hpp"
#include "test-url-recorder.hpp"

#include <dialogs/ZOZAbout.hpp>
#include <dialogs/ZOZLogReply.hpp>
#include <dialogs/ZOZLogViewer.hpp>
#include <update/ZOZUpdate.hpp>
#include <dialogs/ZOZWhatsNew.hpp>
#include <net/SupportersList.hpp>
#include <net/WebLinks.hpp>

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QUrlQuery>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <thread>

namespace {

// Drives the dialogs without a user: a test builds one from plain arguments, finds its child
// widgets by object name, triggers them and checks the result. The modal update offer goes through
// RunWith, which queues an action and returns the code that exec() ends with. The other dialogs
// are driven by direct calls, and link tests emit anchorClicked and compare what UrlRecorder
// collected. Log viewer settings live in a configuration that must outlast the viewer, and the
// analysis page is static state that its test sets and clears again.
int RunWith(ZOZUpdate &dialog, const std::function<void()> &action)
{
	// Has to be queued before exec(), which blocks until the dialog finishes; the timer then fires
	// inside the dialog's own event loop. With the dialog as context object, the action is dropped
	// if the dialog dies first.
	QTimer::singleShot(0, &dialog, action);
	return dialog.exec();
}

} // namespace

TEST(UpdateDialog, ButtonsAndResults)
{
	{
		// The second argument is false for an offer the program makes by itself and true for a
		// check the user asked for. Only the former has a skip button.
		ZOZUpdate automatic(nullptr, false, "<p>notes</p>");
		EXPECT_TRUE(automatic.findChild<QPushButton *>("skip"));
		EXPECT_EQ(automatic.findChild<QPushButton *>("no")->text(), "Updater.RemindMeLater");
		EXPECT_FALSE(automatic.windowFlags() & Qt::WindowContextHelpButtonHint);
		// Return must reach the accepting button without a click. The same object is run three
		// times, so finishing must leave the dialog reusable.
		EXPECT_EQ(RunWith(automatic, [&] { QTest::keyClick(&automatic, Qt::Key_Return); }),
			  ZOZUpdate::UpdateNow);
		EXPECT_EQ(RunWith(automatic, [&] { automatic.findChild<QPushButton *>("skip")->click(); }),
			  ZOZUpdate::UpdateSkip);
		EXPECT_EQ(RunWith(automatic, [&] { automatic.findChild<QPushButton *>("no")->click(); }),
			  ZOZUpdate::UpdateLater);
		EXPECT_TRUE(automatic.findChild<QTextBrowser *>("text")->isReadOnly());
	}
	{
		ZOZUpdate manual(nullptr, true, "<p>notes</p>");
		EXPECT_FALSE(manual.findChild<QPushButton *>("skip"));
		EXPECT_EQ(manual.findChild<QPushButton *>("no")->text(), "Cancel");
		EXPECT_EQ(RunWith(manual, [&] { manual.findChild<QPushButton *>("no")->click(); }),
			  ZOZUpdate::UpdateLater);
		// Escape and closing the window must give the same result as the cancel button, so
		// dismissing the offer never counts as an update or a skip.
		EXPECT_EQ(RunWith(manual, [&] { QTest::keyClick(&manual, Qt::Key_Escape); }), ZOZUpdate::UpdateLater);
		EXPECT_EQ(RunWith(manual, [&] { manual.close(); }), ZOZUpdate::UpdateLater);
		EXPECT_EQ(RunWith(manual, [&] { manual.findChild<QPushButton *>("yes")->click(); }),
			  ZOZUpdate::UpdateNow);
	}
}

TEST(UpdateDialog, NotesLinksOpenOnlyWebAddresses)
{
	UrlRecorder urls;
	ZOZUpdate dialog(nullptr, false, "<a href='https://example.invalid/notes'>n</a>");
	auto *text = dialog.findChild<QTextBrowser *>("text");
	// Emitting the signal replaces a mouse click, so addresses that the notes do not contain can
	// be tried as well. Of the three, just the https one may reach the recorder.
	emit text->anchorClicked(QUrl("https://example.invalid/notes"));
	emit text->anchorClicked(QUrl("file:///etc/passwd"));
	emit text->anchorClicked(QUrl("javascript:alert(1)"));
	EXPECT_EQ(urls.opened, QList<QUrl>({QUrl("https://example.invalid/notes")}));
}

TEST(AboutDialog, SupportersHtmlTable)
{
	const QString head = "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\">";
	// The body holds big contributors first, then a closing paragraph tag, then the rest. Amounts
	// 9000 and 6000 stay inside the paragraph while 100 and 50 follow it; 5000 is still big, and
	// the text amount "lots" counts as small. Names and links are HTML-escaped, a link that is not
	// http or https leaves the bare name, and unusable JSON leaves just the heading.
	struct Case {
		const char *json;
		QString body;
	} cases[] = {
		{R"([{"name":"A","link":"","amount":9000},{"name":"B","link":"","amount":6000},
		     {"name":"C","link":"","amount":100},{"name":"D","link":"","amount":50}])",
		 "A<br/>B</p>C<br/>D"},
		{R"([{"name":"Low","link":"","amount":10},{"name":"Next","link":"","amount":9}])", "</p>Low<br/>Next"},
		{R"([{"name":"<b>x</b>","link":"https://a.invalid/?q=1&r=\"2\"","amount":5000}])",
		 "<a href=\"https://a.invalid/?q=1&amp;r=&quot;2&quot;\">&lt;b&gt;x&lt;/b&gt;</a>"},
		{R"x([{"name":"Evil","link":"javascript:alert(1)","amount":1},{"name":"Local","link":"file:///etc","amount":1}])x",
		 "</p>Evil<br/>Local"},
		{R"([{"name":"Web","link":"http://b.invalid","amount":"lots"}])",
		 "</p><a href=\"http://b.invalid\">Web</a>"},
		{R"({"not":"an array"})", ""},
		{"garbage", ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(BuildSupportersHtml(c.json), head + c.body) << c.json;
}

TEST(AboutDialog, ViewsAndSteamBuild)
{
	QTemporaryDir data;
	ASSERT_TRUE(data.isValid());
	QDir(data.path()).mkpath("authors");
	QFile authors(data.path() + "/authors/AUTHORS");
	ASSERT_TRUE(authors.open(QIODevice::WriteOnly));
	authors.write("Someone <some@one>\n");
	// Closing flushes the text to disk before the dialog reads it.
	authors.close();

	SupportersList supporters;
	// Filled before the dialog is built, so the constructor finds a list and starts no download
	// thread.
	supporters.patronJson = R"([{"name":"Kept","link":"","amount":9999}])";

	AboutSettings settings;
	settings.dataDirs = {data.path()};
	settings.licenseUrl = "https://license.invalid/";
	settings.donateUrl = "https://donate.invalid/";

	ZOZAbout about(nullptr, &supporters, settings);
	auto *browser = about.findChild<QTextBrowser *>("textBrowser");
	EXPECT_TRUE(browser->toHtml().contains("Kept"));
	EXPECT_FALSE(supporters.patronJsonThread); /* a stored list is never fetched again */
	EXPECT_TRUE(about.findChild<QLabel *>("donate")->text().contains("https://donate.invalid/"));

	about.ShowAuthors();
	// The angle brackets survive, which shows that the authors file is displayed as plain text and
	// not parsed as HTML.
	EXPECT_EQ(browser->toPlainText(), "Someone <some@one>\n");
	about.ShowLicense();
	// The scratch folder holds just the authors file, so the license lookup fails and the error
	// text takes the place of the content.
	EXPECT_EQ(browser->toPlainText(), "About.Error");
	about.ShowAbout();
	EXPECT_TRUE(browser->toHtml().contains("Kept"));

	settings.steamBuild = true;
	// Uses the same settings, donate address included, so the Steam flag alone accounts for the
	// missing label.
	ZOZAbout steam(nullptr, &supporters, settings);
	EXPECT_FALSE(steam.findChild<QLabel *>("donate"));
}

TEST(AboutDialog, SupporterLinksOpenOnlyWebAddresses)
{
	UrlRecorder urls;
	SupportersList supporters;
	supporters.patronJson = R"([{"name":"x","link":"https://x.invalid","amount":1}])";
	ZOZAbout about(nullptr, &supporters, AboutSettings());
	auto *browser = about.findChild<QTextBrowser *>("textBrowser");
	emit browser->anchorClicked(QUrl("https://x.invalid"));
	emit browser->anchorClicked(QUrl("file:///home"));
	EXPECT_EQ(urls.opened, QList<QUrl>({QUrl("https://x.invalid")}));
	EXPECT_FALSE(IsWebLink(QUrl("ftp://x.invalid")));
}

TEST(LogViewer, ColoursEscapingAndFollowingTheBottom)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	QFile log(dir.path() + "/run.txt");
	ASSERT_TRUE(log.open(QIODevice::WriteOnly));
	log.write("first line\nsecond <line>\n");
	log.close();
	config_t *cfg = nullptr;
	ASSERT_EQ(config_open_string(&cfg, ""), CONFIG_SUCCESS);

	// Allocated with new because closing the viewer deletes it; a stack object would be destroyed
	// twice.
	auto *viewer = new ZOZLogViewer(nullptr, cfg, log.fileName());
	// A small window makes the 200 lines added below overflow, so the scroll bar has a real range.
	viewer->resize(400, 200);
	viewer->show();
	auto *area = viewer->findChild<QPlainTextEdit *>("textArea");
	EXPECT_TRUE(area->toPlainText().startsWith("first line\nsecond <line>\n"));

	viewer->AddLine(LOG_WARNING, "careful <b>");
	viewer->AddLine(LOG_ERROR, "broken");
	viewer->AddLine(LOG_INFO, "plain");
	QString html = area->document()->toHtml();
	// The toHtml() text shows the escaped form while toPlainText() gives the message back
	// unchanged, so markup in a log line is never interpreted.
	EXPECT_TRUE(html.contains("careful &lt;b&gt;"));
	EXPECT_TRUE(html.contains("#c08000"));
	EXPECT_TRUE(html.contains("#c00000"));
	EXPECT_TRUE(area->toPlainText().contains("careful <b>\nbroken\nplain"));

	QScrollBar *bar = area->verticalScrollBar();
	for (int i = 0; i < 200; i++)
		viewer->AddLine(LOG_INFO, QString("line %1").arg(i));
	EXPECT_EQ(bar->value(), bar->maximum());
	// Following depends on the distance from the bottom before a line is added: 50 steps up the
	// position is held, 5 steps up the view still jumps to the new end.
	bar->setValue(bar->maximum() - 50);
	int held = bar->value();
	viewer->AddLine(LOG_INFO, "more");
	EXPECT_EQ(bar->value(), held);
	bar->setValue(bar->maximum() - 5);
	viewer->AddLine(LOG_INFO, "follow");
	EXPECT_EQ(bar->value(), bar->maximum());

	viewer->on_showStartup_clicked(true);
	EXPECT_TRUE(config_get_bool(cfg, "LogViewer", "ShowLogStartup"));
	viewer->close(); /* deletes itself, storing its geometry */
	// No event loop runs here, so the deferred delete has to be delivered by hand. The viewer
	// pointer must not be used after this.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(config_has_user_value(cfg, "LogViewer", "geometry"));

	// A second viewer on the same configuration proves that the check box state was stored and is
	// read back. Without a file name its text area starts empty.
	auto *again = new ZOZLogViewer(nullptr, cfg, QString());
	EXPECT_TRUE(again->findChild<QCheckBox *>("showStartup")->isChecked());
	EXPECT_TRUE(again->findChild<QPlainTextEdit *>("textArea")->toPlainText().isEmpty());
	delete again;
	config_close(cfg);
}

TEST(LogReply, AnalysisAddressAndCrashVariant)
{
	QUrl url = ZOZLogReply::AnalysisUrl("https://analyze.invalid/page", "https://logs.invalid/x y?a=1&b=2");
	// The log address has its own query, so its reserved characters must be escaped: "&b=2"
	// becomes "%26b%3D2". Unescaped, b would turn into a separate parameter of the analysis page.
	EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(),
		  "https://analyze.invalid/page?log_url=https%3A%2F%2Flogs.invalid%2Fx%20y%3Fa%3D1%26b%3D2");

	UrlRecorder urls;
	// Static and shared by all reply dialogs, so it is set before the click and cleared at the end
	// to keep later tests independent.
	ZOZLogReply::SetAnalysisPage("https://analyze.invalid/page");
	ZOZLogReply normal(nullptr, "https://logs.invalid/abc", false);
	EXPECT_EQ(normal.findChild<QLineEdit *>("urlEdit")->text(), "https://logs.invalid/abc");
	normal.on_analyzeURL_clicked();
	ASSERT_EQ(urls.opened.size(), 1);
	/* The page receives the log address itself, with every reserved character escaped in the query. */
	EXPECT_EQ(QUrlQuery(urls.opened[0]).queryItemValue("log_url", QUrl::FullyDecoded), "https://logs.invalid/abc");
	EXPECT_TRUE(urls.opened[0].toString(QUrl::FullyEncoded).endsWith("log_url=https%3A%2F%2Flogs.invalid%2Fabc"));

	ZOZLogReply crash(nullptr, "https://logs.invalid/crash", true);
	// The dialog is never shown, so isVisible() would be false for every child; isHidden() tells
	// whether the button itself was hidden.
	EXPECT_TRUE(crash.findChild<QPushButton *>("analyzeURL")->isHidden());
	EXPECT_EQ(crash.findChild<QLabel *>("description")->text(), "LogReturnDialog.Description.Crash");
	ZOZLogReply::SetAnalysisPage(QString());
}

TEST(WhatsNewDialog, HiddenWithoutABrowserAndClosesItsWidget)
{
	// An empty factory means no browser is available, and the dialog then stays hidden.
	ZOZWhatsNew none(nullptr, "https://whatsnew.invalid/", WhatsNewWidgetFactory());
	EXPECT_FALSE(none.isVisible());

	QPointer<QWidget> made;
	// The factory stores the address it receives as the object name, where the test can read it.
	// The QPointer turns null once the widget is deleted.
	auto *dialog = new ZOZWhatsNew(nullptr, "https://whatsnew.invalid/", [&made](const QString &url) {
		auto *w = new QWidget();
		w->setObjectName(url);
		made = w;
		return w;
	});
	// Nothing here calls show(), so the constructor itself has to make the dialog visible.
	EXPECT_TRUE(dialog->isVisible());
	ASSERT_TRUE(made);
	EXPECT_EQ(made->objectName(), "https://whatsnew.invalid/");
	dialog->accept();
	// Checked before the deferred deletes are delivered: accept() must destroy the browser widget
	// at once.
	EXPECT_FALSE(made);
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
