/* The studio's browser docks and what's-new window on the browser module "tavix-kit", loaded by the module loader:
 * a custom dock shows a local page, comes back after a restart of the window with its page, and the profile's
 * cookie store keeps the page's cookie across it. */

#include "log-capture.hpp"
#include "page-server.hpp"
#include "test-docks-fixture.hpp"

#include "dialogs/ZOZBasicInteraction.hpp"
#include "dialogs/ZOZWhatsNew.hpp"
#include "docks/BrowserDock.hpp"
#include "docks/browser-panel.hpp"

#include <util/config-file.h>

#include <zoz-scene.h>

#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace dockstest;

namespace {

using vedetest::LogCapture;

class StudioPanelsTest : public MainWindowTest {
protected:
	void StartEngine() override
	{
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(ResetVideo(), ZOZ_VIDEO_SUCCESS);
		zoz_add_module_path(KIT_MODULE_DIR, KIT_MODULE_DATA_DIR "/%module%");
		zoz_add_safe_module("tavix-kit");
	}

	/* The modules load once the window (and with it the front-end table they register with) exists, as at
	 * start-up. */
	void BuildWindow() override
	{
		MainWindowTest::BuildWindow();
		if (zoz_get_module("tavix-kit"))
			return;
		zoz_module_failure_info failures = {};
		zoz_load_all_modules2(&failures);
		EXPECT_EQ(failures.count, 0u);
		zoz_module_failure_info_free(&failures);
		ASSERT_NE(zoz_get_module("tavix-kit"), nullptr);
	}

	/* Binds the interface and starts the engine as the window's start-up does. */
	void StartPanels()
	{
		main->InitBrowserPanel();
		ASSERT_NE(browserPanel, nullptr);
		main->InitBrowserPanelSafeBlock();
		ASSERT_NE(profileCookieManager, nullptr);
	}

	/* Closes the window as the program's close does: docks saved and closed, then the cookie store flushed and the
	 * interface handed back. */
	void CloseWindow()
	{
		main->SaveBrowserDocks();
		main->ClearExtraBrowserDocks();
		ReleaseBrowserPanel();
		EXPECT_EQ(browserPanel, nullptr);
		EXPECT_EQ(profileCookieManager, nullptr);
		main.reset();
	}

	/* The answer of a cookie check of `manager`; false when none comes. */
	static bool HasCookie(QCefCookieManager *manager, const QString &site, const char *name)
	{
		int answers = 0;
		bool found = false;
		manager->CheckForCookie(site.toStdString(), name, [&](bool result) {
			answers++;
			found = result;
		});
		EXPECT_TRUE(QTest::qWaitFor([&]() { return answers > 0; }, 30000)) << name;
		return answers == 1 && found;
	}

	/* A kit source of the current scene showing `url`; the scene and the window hold it. */
	void AddKitSource(const char *name, const QString &url)
	{
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_string(settings, "url", url.toUtf8().constData());
		zoz_data_set_int(settings, "width", 320);
		zoz_data_set_int(settings, "height", 240);
		ZOZSource kit = MakeSource("tavix_kit_alert", name, settings);
		ASSERT_TRUE(kit);
		zoz_scene_add(scene, kit);
	}

	QCefWidget *WidgetOf(int i) { return static_cast<BrowserDock *>(main->browserDocks[i].get())->browserWidget; }

	static void Shoot(const char *name)
	{
		QByteArray dir = qgetenv("KIT_PANELS_SHOT_DIR");
		if (dir.isEmpty())
			return;
		QTest::qWait(1500);
		QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(dir) + "/" + name);
	}
};

TEST_F(StudioPanelsTest, CustomDockShowsAPageAndKeepsItAcrossARestart)
{
	PageServer server;
	StartPanels();
	int versionCache = -1;
	EXPECT_EQ(BrowserPanelVersion(&versionCache), 3);

	main->AddBrowserDock("Local Page", server.Url("/page"), "", true);
	ASSERT_EQ(main->browserDocks.size(), 1);
	QCefWidget *widget = WidgetOf(0);
	ASSERT_NE(widget, nullptr);
	QSignalSpy titles(widget, SIGNAL(titleChanged(QString)));
	ASSERT_TRUE(QTest::qWaitFor(
		[&]() { return !titles.isEmpty() && titles.last().at(0).toString() == "Panel One"; }, 30000));
	EXPECT_TRUE(main->browserDocks[0]->isVisible());
	Shoot("browser-dock.png");

	QString uuid = main->browserDocks[0]->property("uuid").toString();
	CloseWindow();
	const char *saved = config_get_string(App()->GetUserConfig(), "BasicWindow", "ExtraBrowserDocks");
	ASSERT_NE(saved, nullptr);
	EXPECT_NE(std::string(saved).find(server.Url("/page").toStdString()), std::string::npos) << saved;

	/* The next start: the dock comes back with its address and identifier, in the same cookie store, which has
	 * kept the page's cookie on disk. */
	BuildWindow();
	StartPanels();
	EXPECT_TRUE(HasCookie(profileCookieManager, server.Url("/page"), "panelcookie"));
	EXPECT_FALSE(HasCookie(profileCookieManager, server.Url("/page"), "othercookie"));
	main->LoadBrowserDocks();
	ASSERT_EQ(main->browserDocks.size(), 1);
	EXPECT_EQ(main->browserDocks[0]->property("uuid").toString(), uuid);
	EXPECT_EQ(main->browserDockUrls[0], server.Url("/page"));

	widget = WidgetOf(0);
	QSignalSpy urls(widget, SIGNAL(urlChanged(QString)));
	QSignalSpy reloaded(widget, SIGNAL(titleChanged(QString)));
	widget->SetUrl(server.Url("/cookies").toStdString());
	main->browserDocks[0]->setVisible(true);
	ASSERT_TRUE(QTest::qWaitFor(
		[&]() { return !reloaded.isEmpty() && reloaded.last().at(0).toString().startsWith("cookies:"); },
		30000));
	EXPECT_EQ(reloaded.last().at(0).toString(), "cookies:panelcookie=yes") << "the cookie outlived the restart";
	EXPECT_FALSE(urls.isEmpty());

	/* Another profile's store is a jar of its own. */
	std::unique_ptr<QCefCookieManager> other(
		browserPanel->CreateCookieManager("zoz_profile_cookies/0000000000000002", false));
	ASSERT_TRUE(other);
	EXPECT_FALSE(HasCookie(other.get(), server.Url("/page"), "panelcookie"));
	other.reset();

	CloseWindow();
	BuildWindow();
}

TEST_F(StudioPanelsTest, WhatsNewWindowShowsThePage)
{
	PageServer server;
	StartPanels();

	main->ShowWhatsNewDialog(server.Url("/page"));
	ZOZWhatsNew *dialog = main->findChild<ZOZWhatsNew *>();
	ASSERT_NE(dialog, nullptr);
	ASSERT_TRUE(QTest::qWaitFor([&]() { return dialog->windowTitle() == "Panel One"; }, 30000))
		<< dialog->windowTitle().toStdString();
	EXPECT_TRUE(dialog->isVisible());
	Shoot("whats-new.png");

	/* A second page replaces the open window. */
	QPointer<ZOZWhatsNew> first(dialog);
	main->ShowWhatsNewDialog(server.Url("/other"));
	ASSERT_TRUE(QTest::qWaitFor([&]() { return first.isNull(); }, 5000));
	ASSERT_EQ(main->findChildren<ZOZWhatsNew *>().size(), 1);
}

TEST_F(StudioPanelsTest, PagesStillOpenHearTheStudiosExit)
{
	PageServer server;
	FollowScenes();
	ShowScene();
	AddKitSource("Exit Listener", server.Url("/exit"));
	ASSERT_TRUE(QTest::qWaitFor([&]() { return server.asked.contains("/loaded"); }, 30000));
	/* From here only the window holds the scene and its source. */
	scene.reset();

	main->close();
	ASSERT_TRUE(main->closing);
	EXPECT_TRUE(QTest::qWaitFor([&]() { return server.asked.contains("/heard-exit?detail=null"); }, 15000))
		<< server.asked.join(' ').toStdString();
}

TEST_F(StudioPanelsTest, ADockPagesConsoleLinesCarryTheDocksNameAndLevel)
{
	LogCapture log;
	PageServer server;
	StartPanels();
	main->AddBrowserDock("Chat Helper", server.Url("/console"), "", true);
	const std::string where = " (" + server.Url("/console").toStdString() + ":1)";
	ASSERT_TRUE(QTest::qWaitFor(
		[&]() { return log.LevelOf("[zoz-browser-dock: 'Chat Helper'] Error: dock error line" + where) >= 0; },
		30000));
	EXPECT_EQ(log.LevelOf("[zoz-browser-dock: 'Chat Helper'] Error: dock error line" + where), LOG_WARNING);
	EXPECT_EQ(log.LevelOf("[zoz-browser-dock: 'Chat Helper'] Warning: dock warning line" + where), LOG_INFO);
	EXPECT_EQ(log.LevelOf("[zoz-browser-dock: 'Chat Helper'] Info: dock info line" + where), LOG_DEBUG);
	CloseWindow();
	BuildWindow();
}

TEST_F(StudioPanelsTest, KeysTypedInTheInteractionWindowReachAKitPage)
{
	const QString xdotool = QStandardPaths::findExecutable("xdotool");
	if (xdotool.isEmpty() || QGuiApplication::platformName() != "xcb")
		GTEST_SKIP() << "needs xdotool on an X server";
	LogCapture log;
	PageServer server;
	FollowScenes();
	ShowScene();
	AddKitSource("Keys", server.Url("/keys"));
	ZOZSource kit = ZOZSource::Adopt(zoz_get_source_by_name("Keys"));
	ASSERT_TRUE(kit);
	ASSERT_TRUE(QTest::qWaitFor([&]() { return server.asked.contains("/keys"); }, 30000));

	main->ShowInteractionWindow(kit);
	auto *window = qobject_cast<ZOZBasicInteraction *>(main->interactionWindow.data());
	ASSERT_NE(window, nullptr);
	ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
	window->Preview()->setFocus();
	/* Real key presses of the X server, as a user types them into the window. */
	auto type = [&](const QStringList &keys) {
		QProcess::execute(xdotool, QStringList{"windowactivate", "--sync", QString::number(window->winId())});
		QProcess::execute(xdotool, QStringList{"windowfocus", "--sync", QString::number(window->winId())});
		QProcess::execute(xdotool, QStringList{"key", "--delay", "30"} + keys);
	};
	/* The page takes input a moment after it has painted: Escape is typed until it answers. */
	const std::string answer = "[zoz-browser: 'Keys'] Error: KEYS";
	ASSERT_TRUE(QTest::qWaitFor(
		[&]() {
			type({"Escape"});
			return QTest::qWaitFor([&]() { return log.LevelOf(answer) >= 0; }, 500);
		},
		30000));
	type({"Left", "Home", "End", "Prior", "Next", "F5", "Delete", "BackSpace", "a", "shift+a", "Escape"});
	std::string line;
	ASSERT_TRUE(QTest::qWaitFor(
		[&]() {
			for (const std::string &entry : log.Lines())
				if (entry.find(answer) != std::string::npos &&
				    entry.find("ArrowLeft") != std::string::npos)
					line = entry;
			return !line.empty();
		},
		15000));
	EXPECT_NE(line.find("ArrowLeft:37 Home:36 End:35 PageUp:33 PageDown:34 F5:116 Delete:46 Backspace:8 a:65 "
			    "Shift:16 A:65 Escape:27"),
		  std::string::npos)
		<< line;
	window->close();
}

} // namespace
