/* The studio's browser docks and what's-new window on the browser module "tavix-kit", loaded by the module loader:
 * a custom dock shows a local page, comes back after a restart of the window with its page, and the profile's
 * cookie store keeps the page's cookie across it. */

#include "page-server.hpp"
#include "test-docks-fixture.hpp"

#include "dialogs/ZOZWhatsNew.hpp"
#include "docks/BrowserDock.hpp"
#include "docks/browser-panel.hpp"

#include <util/config-file.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace dockstest;

namespace {

class StudioPanelsTest : public MainWindowTest {
protected:
	void StartEngine() override
	{
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(ResetVideo(), ZOZ_VIDEO_SUCCESS);
		zoz_add_module_path(KIT_MODULE_DIR, KIT_MODULE_DATA_DIR "/%module%");
		zoz_add_safe_module("tavix-kit");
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

} // namespace
