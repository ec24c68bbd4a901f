/* Browser docks: binding of the browser-panel interface, the dock list and its saved form, and the profile's
 * cookie store. */

#include "ZOZBasic.hpp"
#include "app/ZOZApp.hpp"
#include "dialogs/ZOZExtraBrowsers.hpp"
#include "docks/BrowserDock.hpp"
#include "docks/browser-panel.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZBasic.h"
#include "util/basic-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <util/config-file.h>

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QThread>

#include <atomic>
#include <cmath>
#include <thread>

/* Host of the streaming service whose pop-out dashboard pages get their referrer fixed. */
static const char *defaultPopoutHost = "www.vozo.tv";

/* The main window's cache of the interface version, apart from BrowserDock's. */
static int addDockVersionCache = -1;

// Gives the host from the global config, or defaultPopoutHost when the config is absent or the
// entry is null or empty, so the result is never an empty host.
static QString PopoutHost()
{
	config_t *config = App()->GetGlobalConfig();
	const char *host = config ? cfg::get_string(config, basic_ini::General::PopoutServiceHost) : nullptr;
	return QString::fromUtf8(host && *host ? host : defaultPopoutHost);
}

// Creates the panel at most once. It can still be null afterwards, which is why the other methods
// here test it before use.
void ZOZBasic::InitBrowserPanel()
{
	if (!browserPanel)
		browserPanel = CreateBrowserPanel();
}

void ZOZBasic::AddBrowserDock(const QString &title, const QString &url, const QString &uuid, bool firstCreate)
{
	if (!browserPanel)
		return;
	int version = BrowserPanelVersion(&addDockVersionCache);

	BrowserDock *dock = new BrowserDock(title, this);
	// SaveBrowserDocks reads this property back, so the cleaned id is what ends up in the saved
	// list.
	dock->setProperty("uuid", CleanDockUuid(uuid));
	dock->setObjectName(title + "_extraBrowser");
	dock->resize(460, 600);
	dock->setMinimumSize(80, 80);
	dock->SetTitle(title);
	dock->setAllowedAreas(Qt::AllDockWidgetAreas);

	/* The profile's cookie store keeps a dock's sign-ins across restarts; it needs the engine running. */
	InitBrowserPanelSafeBlock();
	// The cookie manager may only exist after InitBrowserPanelSafeBlock, so the widget has to be
	// created after that call.
	QCefWidget *widget = browserPanel->CreateWidget(dock, url.toStdString(), profileCookieManager);
	if (widget && version >= 1)
		widget->AllowAllPopups(true);
	dock->SetBrowserWidget(widget);

	// Without a widget the dock is still added and listed, only with no page and no script.
	if (widget) {
		std::string script = PopoutReferrerScript(url, PopoutHost());
		if (!script.empty())
			widget->SetStartupScript(script);
	}

	AddDock(dock, Qt::RightDockWidgetArea, true);

	// The three lists run in parallel: index i must mean the same dock in each, because
	// SaveBrowserDocks joins them by index. Add, remove or reorder in all three together.
	browserDocks.append(std::shared_ptr<QDockWidget>(dock));
	browserDockTitles.append(title);
	browserDockUrls.append(url);

	if (firstCreate) {
		dock->setFloating(true);
		// Centres the floating dock over the main window: with a window 1280 wide and a dock 460
		// wide the horizontal offset is 640 - 230 = 410.
		QPoint offset(std::lround(width() / 2.0) - std::lround(dock->width() / 2.0),
			      std::lround(height() / 2.0) - std::lround(dock->height() / 2.0));
		dock->move(pos() + offset);
		dock->setVisible(true);
	}
}

void ZOZBasic::LoadBrowserDocks()
{
	InitBrowserPanel();
	if (!browserPanel)
		return;

	// The lookup by object name keeps a second call from inserting the menu entry and its
	// separator again.
	if (!ui->menuDocks->findChild<QAction *>("manageBrowserDocks", Qt::FindDirectChildrenOnly)) {
		QAction *scenesToggle = ui->scenesDock->toggleViewAction();
		QAction *manage = new QAction(TranslateQStr("Basic.MainMenu.Docks.CustomBrowserDocks"), ui->menuDocks);
		manage->setObjectName("manageBrowserDocks");
		ui->menuDocks->insertAction(scenesToggle, manage);
		connect(manage, &QAction::triggered, this, &ZOZBasic::ManageBrowserDocks);
		ui->menuDocks->insertSeparator(scenesToggle);
	}

	config_t *userConfig = App()->GetUserConfig();
	const char *text = userConfig ? cfg::get_string(userConfig, user_ini::BasicWindow::ExtraBrowserDocks) : nullptr;
	std::vector<BrowserDockEntry> entries;
	// A missing or unparsable list ends here, with the menu entry in place but no docks.
	if (!text || !ParseBrowserDocks(text, entries))
		return;

	if (!entries.empty())
		browserDockSeparator = ui->menuDocks->addSeparator();

	for (const BrowserDockEntry &entry : entries)
		AddBrowserDock(entry.title, entry.url, entry.uuid, false);
}

void ZOZBasic::SaveBrowserDocks()
{
	// Without a panel LoadBrowserDocks adds no docks, so going on would replace the saved list
	// with an empty one.
	if (!browserPanel)
		return;

	std::vector<BrowserDockEntry> entries;
	for (qsizetype i = 0; i < browserDocks.size(); i++)
		entries.push_back(
			{browserDockTitles[i], browserDockUrls[i], browserDocks[i]->property("uuid").toString()});

	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_string(userConfig, user_ini::BasicWindow::ExtraBrowserDocks,
				SerializeBrowserDocks(entries).c_str());
}

void ZOZBasic::ClearExtraBrowserDocks()
{
	delete browserDocksDialog.data();
	browserDockUrls.clear();
	browserDockTitles.clear();
	browserDocks.clear();
}

void ZOZBasic::ManageBrowserDocks()
{
	// One dialog at a time: an open one is brought to the front instead of creating another.
	if (browserDocksDialog) {
		browserDocksDialog->show();
		browserDocksDialog->raise();
		return;
	}

	ZOZExtraBrowsers *dialog = new ZOZExtraBrowsers(*this, this);
	browserDocksDialog = dialog;
	dialog->show();
}

/* Runs `func` on a worker thread while the UI keeps processing events; returns once it finished. */
static void RunWhileUiLive(const std::function<void()> &func)
{
	std::atomic<bool> done = false;
	QEventLoop loop;
	std::thread worker([&]() {
		func();
		done = true;
		QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
	});
	// If the worker ends before this test, the loop is skipped. If it ends just after, its queued
	// quit is delivered once exec() runs, so the wait cannot hang on a missed signal.
	if (!done)
		loop.exec();
	worker.join();
}

void ZOZBasic::InitBrowserPanelSafeBlock()
{
	if (!browserPanel)
		return;
	if (browserPanel->EnsureBrowserStarted()) {
		CreateProfileCookieManager();
		return;
	}

	// The wait blocks, so it runs on a worker while the window keeps handling events. Other slots
	// can therefore run before this returns.
	RunWhileUiLive([]() { browserPanel->WaitForBrowserStart(); });
	CreateProfileCookieManager();
}

// Returns true only when it wrote a new id. An existing id is kept, since the cookie folder is
// named after it and a new one would lead to a different store.
bool EnsureCookieIdIn(config_t *config)
{
	if (!config || cfg::has_user_value(config, basic_ini::Panels::CookieId))
		return false;
	cfg::set_string(config, basic_ini::Panels::CookieId, GenerateCookieId().c_str());
	return true;
}

void EnsureProfileCookieId()
{
	ZOZBasic *main = ZOZBasic::Get();
	if (main)
		EnsureCookieIdIn(main->Config());
}

void CreateProfileCookieManager()
{
	// Repeated calls are harmless: an existing manager is kept, so docks created later share it.
	if (!browserPanel || profileCookieManager)
		return;
	ZOZBasic *main = ZOZBasic::Get();
	if (!main)
		return;

	EnsureProfileCookieId();
	const char *id = cfg::get_string(main->Config(), basic_ini::Panels::CookieId);
	std::string path = std::string("zoz_profile_cookies/") + (id ? id : "");
	profileCookieManager = browserPanel->CreateCookieManager(path, false);
}

void DestroyProfileCookieManager()
{
	// Flushes the store before deleting the manager, then nulls the pointer so
	// CreateProfileCookieManager can build a new one.
	if (profileCookieManager) {
		profileCookieManager->FlushStore();
		delete profileCookieManager;
		profileCookieManager = nullptr;
	}
}

void ReleaseBrowserPanel()
{
	// The cookie manager came from the panel, so it goes first.
	DestroyProfileCookieManager();
	delete browserPanel;
	browserPanel = nullptr;
}
