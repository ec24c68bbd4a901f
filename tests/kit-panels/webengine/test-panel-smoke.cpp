/* A browser panel on the real engine, on local pages: lazy creation with the start retry, title and address
 * signals, the cookie store on disk, forced-external addresses and refused popups going to the system browser, the
 * error page and zoom; and the service's pages, whose CA vouches for the service's hosts only. */

#include "engine-standin.hpp"
#include "kit-certificates.hpp"
#include "page-server.hpp"
#include "panel-cookies.hpp"
#include "panel-env.hpp"
#include "panel-widget.hpp"
#include "standin.hpp"

#include <browser-panel-interface.hpp>

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

extern "C" QCef *zoz_browser_create_qcef(void);

namespace {

/* Records the addresses handed to the system's web browser. */
class BrowserRecorder : public QObject {
	Q_OBJECT

public:
	BrowserRecorder()
	{
		QDesktopServices::setUrlHandler("http", this, "open");
		QDesktopServices::setUrlHandler("https", this, "open");
	}
	~BrowserRecorder() override
	{
		QDesktopServices::unsetUrlHandler("http");
		QDesktopServices::unsetUrlHandler("https");
	}
	QStringList opened;

public slots:
	void open(const QUrl &url) { opened << url.toString(); }
};

bool CheckCookie(QCefCookieManager *manager, const QString &site, const char *name)
{
	int answers = 0;
	bool found = false;
	manager->CheckForCookie(site.toStdString(), name, [&](bool result) {
		answers++;
		found = result;
	});
	EXPECT_TRUE(QTest::qWaitFor([&]() { return answers > 0; }, 10000)) << name;
	QTest::qWait(50);
	EXPECT_EQ(answers, 1) << name;
	return found;
}

QString LastString(const QSignalSpy &spy)
{
	return spy.isEmpty() ? QString() : spy.last().at(0).toString();
}

/* The module's configuration and data folders in `dir`, with the error page whose title is "Load failed". */
void UseModuleFolders(const QTemporaryDir &dir)
{
	QDir().mkpath(dir.path() + "/data");
	QFile::copy(QStringLiteral(TAVIX_SOURCE_DIR "/plugins/tavix-kit/data/error.html"),
		    dir.path() + "/data/error.html");
	kit::panel::SetModuleFoldersForTests(dir.path().toStdString() + "/config", dir.path().toStdString() + "/data");
	standin::SetText("Error.Title", "Load failed");
}

} // namespace

TEST(PanelSmoke, PanelOnTheEngine)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	UseModuleFolders(dir);

	PageServer server;
	BrowserRecorder recorder;
	std::unique_ptr<QCef> qcef(zoz_browser_create_qcef());

	/* Shown before the engine runs: the start is asked for and creation is retried until it is accepted. */
	auto dock = std::make_unique<QWidget>();
	dock->setWindowTitle("Dock Title");
	dock->resize(500, 400);
	auto *early = static_cast<QCefWidgetInternal *>(qcef->CreateWidget(dock.get(), "about:blank", nullptr));
	EXPECT_EQ(standin::StartCount(), 0);
	dock->show();
	ASSERT_TRUE(QTest::qWaitFor([&]() { return early->Browser() != nullptr; }, 5000));
	EXPECT_EQ(standin::StartCount(), 1);
	dock->hide();
	kit::panel::PanelView *first = early->Browser();
	dock->show();
	EXPECT_EQ(early->Browser(), first) << "showing again creates nothing new";
	delete early;

	/* The profile's cookie store and a panel in it. */
	std::unique_ptr<QCefCookieManager> manager(qcef->CreateCookieManager("zoz_profile_cookies/ TESTID", false));
	ASSERT_TRUE(manager);
	EXPECT_TRUE(QDir(dir.path() + "/config/zoz_profile_cookies/ TESTID").exists());
	std::unique_ptr<QCefCookieManager> again(qcef->CreateCookieManager("zoz_profile_cookies/ TESTID", false));
	ASSERT_TRUE(again);
	/* A store moved to a refused name has no engine behind it: it flushes nothing and still answers checks. */
	EXPECT_TRUE(again->SetStoragePath("../escape", false));
	EXPECT_FALSE(again->FlushStore());
	EXPECT_FALSE(CheckCookie(again.get(), server.Url("/page"), "panelcookie"));
	again.reset();

	QCefWidget *panel = qcef->CreateWidget(dock.get(), server.Url("/page").toStdString(), manager.get());
	QSignalSpy titles(panel, SIGNAL(titleChanged(QString)));
	QSignalSpy urls(panel, SIGNAL(urlChanged(QString)));
	panel->resize(480, 380);
	panel->show();
	ASSERT_TRUE(QTest::qWaitFor([&]() { return LastString(titles) == "Panel One"; }, 30000))
		<< LastString(titles).toStdString();
	EXPECT_TRUE(urls.count() >= 1);
	EXPECT_EQ(LastString(urls), server.Url("/page"));

	/* Cookies: found by exact name on the site only. */
	EXPECT_TRUE(CheckCookie(manager.get(), server.Url("/page"), "panelcookie"));
	EXPECT_FALSE(CheckCookie(manager.get(), server.Url("/page"), "PanelCookie"));
	EXPECT_FALSE(CheckCookie(manager.get(), server.Url("/page").replace("127.0.0.1", "localhost"), "panelcookie"));

	/* A forced-external address goes to the system browser and the panel stays on its page. */
	QObject owner;
	qcef->ForceExternalUrl(server.Url("/external").toStdString(), &owner);
	panel->ExecuteJavaScript(("location.href = '" + server.Url("/external") + "';").toStdString());
	ASSERT_TRUE(QTest::qWaitFor([&]() { return recorder.opened.contains(server.Url("/external")); }, 10000));
	QTest::qWait(300);
	EXPECT_FALSE(server.asked.contains("/external"));
	EXPECT_EQ(LastString(titles), "Panel One");

	/* A popup that is neither allowed nor listed goes to the system browser too. */
	panel->ExecuteJavaScript(("window.open('" + server.Url("/popup") + "');").toStdString());
	ASSERT_TRUE(QTest::qWaitFor([&]() { return recorder.opened.contains(server.Url("/popup")); }, 10000));

	/* Zoom steps on the live page. */
	EXPECT_TRUE(panel->ZoomPage(1));
	EXPECT_TRUE(panel->ZoomPage(-1));
	EXPECT_TRUE(panel->ZoomPage(0));
	EXPECT_FALSE(panel->ZoomPage(2));

	/* Control with minus, plus and 0 zoom the panel through its keys; the page's window.close does nothing. */
	auto *internal = static_cast<QCefWidgetInternal *>(panel);
	QWidget *keys = internal->Browser()->focusProxy();
	ASSERT_NE(keys, nullptr);
	QTest::keyClick(keys, Qt::Key_Minus, Qt::ControlModifier);
	EXPECT_DOUBLE_EQ(internal->Browser()->page()->zoomFactor(), 0.9);
	QTest::keyClick(keys, Qt::Key_0, Qt::ControlModifier);
	EXPECT_DOUBLE_EQ(internal->Browser()->page()->zoomFactor(), 1.0);
	panel->ExecuteJavaScript("window.close();");
	QTest::qWait(300);
	EXPECT_NE(internal->Browser(), nullptr);

	/* The startup script runs after each load of the main frame. */
	panel->SetStartupScript("document.title = 'scripted ' + location.pathname;");
	panel->SetUrl(server.Url("/second").toStdString());
	EXPECT_TRUE(QTest::qWaitFor([&]() { return LastString(titles) == "scripted /second"; }, 20000))
		<< LastString(titles).toStdString();
	panel->SetStartupScript("");

	/* A failed load shows the error page with the module's texts. */
	QTcpServer closed;
	closed.listen(QHostAddress::LocalHost, 0);
	quint16 closedPort = closed.serverPort();
	closed.close();
	panel->SetUrl(QStringLiteral("http://127.0.0.1:%1/gone").arg(closedPort).toStdString());
	EXPECT_TRUE(QTest::qWaitFor([&]() { return LastString(titles) == "Load failed"; }, 20000))
		<< LastString(titles).toStdString();

	/* The cookie store outlives its panels and its manager: a new manager on the same name still has it. */
	EXPECT_TRUE(manager->FlushStore());
	panel->CloseBrowser();
	delete panel;
	manager.reset();
	QString storage = dir.path() + "/config/zoz_profile_cookies/ TESTID";
	auto cookieFileHas = [&]() {
		QDirIterator it(storage, {"Cookies"}, QDir::Files, QDirIterator::Subdirectories);
		while (it.hasNext()) {
			QFile file(it.next());
			if (file.open(QIODevice::ReadOnly) && file.readAll().contains("panelcookie"))
				return true;
		}
		return false;
	};
	EXPECT_TRUE(QTest::qWaitFor(cookieFileHas, 20000)) << "no cookie file under " << storage.toStdString();

	std::unique_ptr<QCefCookieManager> reopened(qcef->CreateCookieManager("zoz_profile_cookies/ TESTID", false));
	ASSERT_TRUE(reopened);
	/* Before any page of the store has been made, the check still sees what the store loads from disk. */
	EXPECT_TRUE(CheckCookie(reopened.get(), server.Url("/page"), "panelcookie")) << "a reopened store's cookie";
	EXPECT_FALSE(CheckCookie(reopened.get(), server.Url("/page"), "othercookie"));
	QCefWidget *later = qcef->CreateWidget(dock.get(), server.Url("/cookies").toStdString(), reopened.get());
	QSignalSpy laterTitles(later, SIGNAL(titleChanged(QString)));
	later->show();
	EXPECT_TRUE(QTest::qWaitFor([&]() { return LastString(laterTitles).startsWith("cookies:"); }, 30000));
	EXPECT_EQ(LastString(laterTitles), "cookies:panelcookie=yes") << "the page of a reopened store gets its cookie";
	EXPECT_TRUE(CheckCookie(reopened.get(), server.Url("/page"), "panelcookie"));
	delete later;
	reopened.reset();
	dock.reset();
	QTest::qWait(200);
	kit::panel::SetModuleFoldersForTests("", "");
}

TEST(PanelSmoke, TheServicesCaVouchesForTheServicesHostsOnly)
{
	StandinProcess service;
	if (!service.start())
		GTEST_SKIP() << "the service stand-in cannot run here";
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	UseModuleFolders(dir);
	const QUrl https(service.httpsUrl());
	kit::SetServiceTrust({service.caFile().toStdString(), {https.host().toStdString()}});
	std::unique_ptr<QCef> qcef(zoz_browser_create_qcef());
	auto dock = std::make_unique<QWidget>();
	dock->resize(500, 400);
	dock->show();

	/* A dock on the service's own page, at the service's address. */
	QCefWidget *own = qcef->CreateWidget(dock.get(), (service.httpsUrl() + "/").toStdString(), nullptr);
	QSignalSpy ownTitles(own, SIGNAL(titleChanged(QString)));
	own->resize(480, 380);
	own->show();
	EXPECT_TRUE(QTest::qWaitFor([&]() { return LastString(ownTitles) == "tavixlive"; }, 30000))
		<< LastString(ownTitles).toStdString();

	/* The same server under an address that is not the service's. */
	const QString elsewhere = "https://127.0.0.1:" + QString::number(https.port()) + "/";
	QCefWidget *other = qcef->CreateWidget(dock.get(), elsewhere.toStdString(), nullptr);
	QSignalSpy otherTitles(other, SIGNAL(titleChanged(QString)));
	other->resize(480, 380);
	other->show();
	EXPECT_TRUE(QTest::qWaitFor([&]() { return LastString(otherTitles) == "Load failed"; }, 30000))
		<< LastString(otherTitles).toStdString();
	kit::SetServiceTrust({});
}

#include "test-panel-smoke.moc"
