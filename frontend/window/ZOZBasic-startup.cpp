/* The start-up sequence: profile, audio and video, engine signals, modules, service, the starting collection, the
 * preview display and the window options. */

#include "ZOZBasic.hpp"
#include "ZOZBasicStats.hpp"
#include "WindowProfileScope.hpp"
#include "video-settings.hpp"
#include "ui_ZOZBasic.h"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "dialogs/ZOZRemux.hpp"
#include "util/message-boxes.hpp"
#include "util/window-helpers.hpp"
#include "app/logging.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/global-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-audio.h>
#include <util/base.h>
#include <util/dstr.h>
#include <util/platform.h>

#if __has_include(<zoz-encoder.h>)
#include <zoz-encoder.h>
// Defined when the encoder header can be found; LogEncoders then lists the encoders and otherwise
// prints the bare headings.
#define WINDOW_HAS_ENCODERS 1
#endif
#if __has_include(<zoz-output.h>)
#include <zoz-output.h>
// Guards the virtual camera query in ZOZInit; without the output header, `vcamAvailable` keeps the
// value it already had.
#define WINDOW_HAS_OUTPUTS 1
#endif

#include <QLibrary>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThread>
#include <QThreadPool>

#include <cstdlib>
#include <string>
#include <unordered_set>

/* Modules that ship with the program; in safe mode only these load. */
static const char *const coreModuleList = "vevado-d3d11|vevado-winrt|aja|coreaudio-encoder|decklink|image-source|"
					  "nv-filters|zoz-browser|tavix-kit|zoz-ffmpeg|zoz-filters|zoz-nvenc|"
					  "zoz-outputs|zoz-qsv11|zoz-text|zoz-transitions|zoz-vst|zoz-webrtc|"
					  "zoz-websocket|zoz-x264|rtmp-services|text-freetype2|vlc-video|"
					  "win-capture|graphics-hook|win-dshow|win-wasapi|qlor-mask|aja-output-ui|"
					  "decklink-captions|decklink-output-ui|zozlua|zozpython|frontend-tools";

/* Core modules that safe mode still leaves out. */
static const std::unordered_set<std::string> safeModeExcludedModules = {"frontend-tools", "zoz-websocket"};

/* Native window of the main window, read by the taskbar overlay. */
WId mainDisplayHandle = 0;

/* Adds every action of `actions` and of their submenus that has a shortcut to `window`: a hidden menu bar's actions
 * take no shortcuts, and an action's shortcut is registered once however many widgets carry it. */
static void AddMenuShortcuts(QWidget *window, const QList<QAction *> &actions)
{
	for (QAction *action : actions) {
		// An action that opens a submenu is not added itself; the recursion goes on to the actions
		// inside it.
		if (QMenu *menu = action->menu())
			AddMenuShortcuts(window, menu->actions());
		else if (!action->shortcuts().isEmpty())
			window->addAction(action);
	}
}

void ZOZBasic::HideMenuBar()
{
	ui->menubar->hide();
	AddMenuShortcuts(this, ui->menubar->actions());
}

// Registers module folders from two places: a pair of environment variables, then the machine's
// program data folder. Must run before the modules are loaded, which LoadModules sees to.
static void AddExtraModulePaths()
{
	const char *pluginsPath = getenv("ZOZ_PLUGINS_PATH");
	const char *pluginsDataPath = getenv("ZOZ_PLUGINS_DATA_PATH");
	// Both variables must be set and not empty; one alone is ignored. They are read before the
	// portable mode check, so they count in that mode too, while the program data folder does not.
	if (pluginsPath && *pluginsPath && pluginsDataPath && *pluginsDataPath) {
		std::string data = std::string(pluginsDataPath) + "/%module%";
		zoz_add_module_path(pluginsPath, data.c_str());
	}

	if (launchOptions.portableMode)
		return;

	char base[512];
	int len = os_get_program_data_path(base, sizeof(base), "tavixlive/plugins/%module%");
	if (len > 0) {
		std::string bin = std::string(base) + "/bin/64bit";
		std::string data = std::string(base) + "/data";
		zoz_add_module_path(bin.c_str(), data.c_str());
	}
}

static void AddCoreModules()
{
	std::string list = coreModuleList;
	size_t start = 0;
	// Splits the list at '|'. For "ab|cd", the first pass finds end 2, yields "ab" and sets start
	// to 3; the second finds no bar, takes end 5, yields "cd" and sets start to 6, past the size
	// of 5, which ends the loop. An empty piece is skipped.
	while (start <= list.size()) {
		size_t end = list.find('|', start);
		if (end == std::string::npos)
			end = list.size();
		std::string name = list.substr(start, end - start);
		start = end + 1;
		if (name.empty())
			continue;
		// The exclusions apply to safe mode on its own. If the bundled-plugins option is given as
		// well, the whole list is registered.
		if (launchOptions.safeMode && !launchOptions.onlyBundledPlugins && safeModeExcludedModules.count(name))
			continue;
		zoz_add_safe_module(name.c_str());
	}
}

/* ---- engine signals ---- */

/* The source handlers (SourceCreated ... SourceRenamed) are members, defined with the other source code. */

static void FilterChanged(void *data, calldata_t *)
{
	// Queued explicitly, so the menu is updated from the window's event loop and not inside the
	// signal, even when a filter changes on the window's own thread.
	QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "UpdateEditMenu", Qt::QueuedConnection);
}

void ZOZBasic::ConnectEngineSignals()
{
	static const char *const scopeName = "ZOZBasic::InitZOZCallbacks";
	WindowProfileScope scope(scopeName);

	signal_handler_t *handler = zoz_get_signal_handler();
	// Room for the nine entries added below, so the vector does not reallocate while it already
	// holds live connections. Raise the number when adding a signal.
	signalHandlers.reserve(signalHandlers.size() + 9);
	signalHandlers.emplace_back(handler, "source_create", SourceCreated, this);
	signalHandlers.emplace_back(handler, "source_remove", SourceRemoved, this);
	signalHandlers.emplace_back(handler, "source_activate", SourceActivated, this);
	signalHandlers.emplace_back(handler, "source_deactivate", SourceDeactivated, this);
	signalHandlers.emplace_back(handler, "source_audio_activate", SourceAudioActivated, this);
	signalHandlers.emplace_back(handler, "source_audio_deactivate", SourceAudioDeactivated, this);
	signalHandlers.emplace_back(handler, "source_rename", SourceRenamed, this);
	signalHandlers.emplace_back(handler, "source_filter_add", FilterChanged, this);
	signalHandlers.emplace_back(handler, "source_filter_remove", FilterChanged, this);
}

void ZOZBasic::DisconnectEngineSignals()
{
	signalHandlers.clear();
}

/* ---- modules ---- */

static std::vector<std::string> failedModules;

// Module paths or the list of core modules must be registered before zoz_load_all_modules2 runs.
// Safe mode and the bundled-plugins option both take the core list and leave the extra paths out;
// a normal start does the opposite.
void ZOZBasic::LoadModules()
{
	if (launchOptions.safeMode || launchOptions.onlyBundledPlugins)
		AddCoreModules();
	else
		AddExtraModulePaths();

	RefreshSceneCollections(true);

	blog(LOG_INFO, "---------------------------------");
	zoz_module_failure_info mfi = {};
	zoz_load_all_modules2(&mfi);
	failedModules.clear();
	// The names are copied because freeing `mfi` releases its own strings. ZOZInit reads the
	// copies at the very end, to show the warning about failed modules.
	for (size_t i = 0; i < mfi.count; i++)
		failedModules.emplace_back(mfi.failed_modules[i]);
	zoz_module_failure_info_free(&mfi);
	blog(LOG_INFO, "---------------------------------");
	zoz_log_loaded_modules();
	blog(LOG_INFO, "---------------------------------");
	zoz_post_load_modules();
}

static void LogEncoders()
{
	blog(LOG_INFO, "---------------------------------");
	blog(LOG_INFO, "Available Encoders:");
#ifdef WINDOW_HAS_ENCODERS
	// Walks the whole encoder list by index until the engine reports no more, printing the
	// encoders of one type. It runs once for video and once for audio, so the log is grouped by
	// type; deprecated and internal encoders are left out of both.
	auto listEncoders = [](enum zoz_encoder_type type) {
		const char *id;
		for (size_t idx = 0; zoz_enum_encoder_types(idx, &id); idx++) {
			if (zoz_get_encoder_caps(id) & (ZOZ_ENCODER_CAP_DEPRECATED | ZOZ_ENCODER_CAP_INTERNAL))
				continue;
			if (zoz_get_encoder_type(id) != type)
				continue;
			blog(LOG_INFO, "\t- %s (%s)", id, zoz_encoder_get_display_name(id));
		}
	};
	blog(LOG_INFO, "  Video Encoders:");
	listEncoders(ZOZ_ENCODER_VIDEO);
	blog(LOG_INFO, "  Audio Encoders:");
	listEncoders(ZOZ_ENCODER_AUDIO);
#else
	blog(LOG_INFO, "  Video Encoders:");
	blog(LOG_INFO, "  Audio Encoders:");
#endif
	blog(LOG_INFO, "==== Startup complete ===============================================");
}

/* ---- the sequence ---- */

void ZOZBasic::ZOZInit()
{
	static const char *const scopeName = "ZOZBasic::ZOZInit";
	WindowProfileScope scope(scopeName);

	// The profile configuration comes first because later steps read their settings from it, the
	// monitoring device among them. A failure in these opening steps is thrown, which ends the
	// sequence before signals are connected or modules loaded.
	if (!InitBasicConfig())
		throw "Failed to load basic.ini";
	if (!ResetAudio())
		throw "Failed to initialize audio";

	int ret = ResetVideo();
	if (ret != ZOZ_VIDEO_SUCCESS)
		throw VideoResetErrorText(ret);

	if (zoz_audio_monitoring_available()) {
		const char *name = cfg::get_string(profileConfig, basic_ini::Audio::MonitoringDeviceName);
		const char *id = cfg::get_string(profileConfig, basic_ini::Audio::MonitoringDeviceId);
		zoz_set_audio_monitoring_device(name, id);
		blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", name, id);
	}

	// Connected ahead of LoadModules and of the scene collection, so that sources created by
	// either already reach the window's handlers.
	ConnectEngineSignals();
	InitHotkeys();

	connect(this, &ZOZBasic::PreviewXScrollBarMoved, ui->preview, &ZOZBasicPreview::XScrollBarMoved);
	connect(this, &ZOZBasic::PreviewYScrollBarMoved, ui->preview, &ZOZBasicPreview::YScrollBarMoved);

	/* The network library is part of the program already; loading it by name keeps plug-ins that expect it
	 * resident from loading a second copy. */
	QLibrary network(QStringLiteral("Qt6Network"));
	network.load();

	LoadModules();

	InitBrowserPanel();

#ifdef WINDOW_HAS_OUTPUTS
	// Outputs are registered by modules, so this has to follow LoadModules. If the virtual camera
	// output is absent, the video flag is missing and the feature counts as unavailable.
	vcamAvailable = (zoz_get_output_flags("virtualcam_output") & ZOZ_OUTPUT_VIDEO) != 0;
#endif
	if (vcamAvailable)
		emit VirtualCamEnabled();

	InitProfileEncoderDefaults();
	LogEncoders();

	if (!InitService())
		throw "Failed to initialize service";

	ResetOutputs();
	/* What remuxes killed with the studio left beside the recordings goes, without holding up the start. */
	QThreadPool::globalInstance()->start(
		[folders = ZOZRemux::RecordingFolders(Config())]() { ZOZRemux::RemoveLeftovers(folders); });
	CreateHotkeys();
	InitPrimitives();

	config_t *userConfig = App()->GetUserConfig();
	sceneDuplicationMode = cfg::get_bool(userConfig, user_ini::BasicWindow::SceneDuplicationMode);
	swapScenesMode = cfg::get_bool(userConfig, user_ini::BasicWindow::SwapScenesMode);
	editPropertiesMode = cfg::get_bool(userConfig, user_ini::BasicWindow::EditPropertiesMode);

	// The launch option overrides the saved mode for this start and is then cleared, so it takes
	// effect once.
	if (launchOptions.studioMode) {
		SetPreviewProgramMode(true);
		launchOptions.studioMode = false;
	} else {
		SetPreviewProgramMode(cfg::get_bool(userConfig, user_ini::BasicWindow::PreviewProgramMode));
	}

	// The two toggles here are set just when the user has a stored value; otherwise they keep the
	// state given by the window's form. The source icons and context bar below take the configured
	// value, defaults included.
	if (cfg::has_user_value(userConfig, user_ini::BasicWindow::ShowListboxToolbars))
		ui->toggleListboxToolbars->setChecked(
			cfg::get_bool(userConfig, user_ini::BasicWindow::ShowListboxToolbars));
	if (cfg::has_user_value(userConfig, user_ini::BasicWindow::ShowStatusBar))
		ui->toggleStatusBar->setChecked(cfg::get_bool(userConfig, user_ini::BasicWindow::ShowStatusBar));

	ui->toggleSourceIcons->setChecked(cfg::get_bool(userConfig, user_ini::BasicWindow::ShowSourceIcons));
	bool contextVisible = cfg::get_bool(userConfig, user_ini::BasicWindow::ShowContextToolbars);
	ui->toggleContextBar->setChecked(contextVisible);
	// Set directly as well, because setChecked emits no toggled signal when the action is already
	// in the wanted state.
	ui->contextContainer->setVisible(contextVisible);
	if (contextVisible)
		UpdateContextBar(true);

	UpdateEditMenu();

	{
		static const char *const loadScopeName = "ZOZBasic::Load";
		WindowProfileScope loadScope(loadScopeName);

		const char *configured = cfg::get_string(userConfig, user_ini::Basic::SceneCollection);
		std::string configuredName = configured ? configured : "";
		// The collection named at launch wins, then the configured one, and if neither exists a
		// new one is created. Launched with "Show", which does not exist, and configured with
		// "Main", which does, the program opens "Main". The configured name is also used for a new
		// collection.
		auto starting = sceneCollections.find(launchOptions.startingCollection);
		auto current = sceneCollections.find(configuredName);

		if (!launchOptions.startingCollection.empty() && starting != sceneCollections.end()) {
			ActivateSceneCollection(starting->second);
		} else if (current != sceneCollections.end()) {
			ActivateSceneCollection(current->second);
		} else {
			/* An empty name cannot name a collection file: use the untitled name instead. */
			if (configuredName.empty())
				configuredName = Str("Untitled");
			// Lifts one level of save suppression while the new collection is set up and
			// activated, and puts it back afterwards. If the count is 1 on entry, it goes to 0
			// here, returns to 1 at the end of the branch and drops to 0 again once loading is
			// over. The two calls must stay balanced.
			saveSuppressionCount.fetch_sub(1);
			const ZOZSceneCollection &collection = SetupNewSceneCollection(configuredName);
			OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
			// A backup left under the same file name would belong to an earlier collection, so it
			// is deleted before the new one is activated. No such file is fine; one that cannot be
			// deleted aborts the start.
			std::string backup = collection.collectionFile + ".bak";
			if (os_file_exists(backup.c_str()) && os_unlink(backup.c_str()) != 0)
				throw "Failed to remove pre-existing scene collection backup file";
			ActivateSceneCollection(collection);
			blog(LOG_INFO, "Created scene collection '%s' (clean, %s)", collection.name.c_str(),
			     collection.collectionFile.c_str());
			blog(LOG_INFO, "%s", logSeparatorLine);
			saveSuppressionCount.fetch_add(1);
		}
	}

	loaded = true;

	previewDisplayEnabled = cfg::get_bool(userConfig, user_ini::BasicWindow::PreviewEnabled);
	// Queued, so it runs once the event loop gets to it. The argument is the studio mode state, so
	// with the preview setting off, studio mode still passes true.
	if (!previewDisplayEnabled)
		QMetaObject::invokeMethod(this, "EnablePreviewDisplay", Qt::QueuedConnection,
					  Q_ARG(bool, studioModeActive));

	// Ends the suppression that covered loading. A save asked for in the meantime was noted in
	// `saveWhenStartupEnds` and is made now, once, however many requests came in.
	saveSuppressionCount.fetch_sub(1);
	if (saveWhenStartupEnds) {
		saveWhenStartupEnds = false;
		SaveProject();
	}

	// Connected before show(), so that a display created as the window appears finds its handler
	// in place. The direct connection attaches the drawing callback within the signal itself.
	// Without video information the preview is not resized here.
	connect(
		ui->preview, &ZOZQTDisplay::DisplayCreated, this,
		[this](ZOZQTDisplay *window) {
			zoz_display_add_draw_callback(window->GetDisplay(), ZOZBasic::RenderMain, this);
			zoz_video_info ovi;
			if (zoz_get_video_info(&ovi))
				ResizePreview(ovi.base_width, ovi.base_height);
		},
		Qt::DirectConnection);

	// Staying hidden needs a system tray, the tray setting and one of the two requests to start
	// there. Launched with minimizeToTray but with SysTrayEnabled off, the window is shown, since
	// there would be no tray icon to bring it back.
	bool startHidden =
		QSystemTrayIcon::isSystemTrayAvailable() &&
		cfg::get_bool(userConfig, user_ini::BasicWindow::SysTrayEnabled) &&
		(launchOptions.minimizeToTray || cfg::get_bool(userConfig, user_ini::BasicWindow::SysTrayWhenStarted));
	if (!startHidden)
		show();

	if (cfg::get_bool(userConfig, user_ini::BasicWindow::AlwaysOnTop) || launchOptions.alwaysOnTop) {
		SetWindowAlwaysOnTop(this, true);
		ui->actionAlwaysOnTop->setChecked(true);
	}

	auto *stats = new ZOZBasicStats(statsDock, false);
	statsDock->setWidget(stats);

	LoadBrowserDocks();

	// Follows the stats widget and LoadBrowserDocks, so that their docks are in place when the
	// saved layout is applied.
	RestoreDockState();

	// A one-time migration for users marked Pre23Defaults: the stored dock lock is dropped and
	// ResetDockLock23 records that this was done, so a lock chosen later survives. It must come
	// before DocksLocked is read below, so that the default applies in this same start.
	if (cfg::get_bool(userConfig, user_ini::General::Pre23Defaults) &&
	    !cfg::get_bool(userConfig, user_ini::General::ResetDockLock23)) {
		cfg::set_bool(userConfig, user_ini::General::ResetDockLock23, true);
		cfg::remove_value(userConfig, user_ini::BasicWindow::DocksLocked);
		config_save_safe(userConfig, "tmp", nullptr);
	}

	{
		bool docksLocked = cfg::get_bool(userConfig, user_ini::BasicWindow::DocksLocked);
		// The handler is called directly and the action is then checked with its signals blocked.
		// This way it runs exactly once, even if the action already had that state; setChecked
		// alone would run it on a change and not otherwise. The side docks below are handled
		// alike.
		on_lockDocks_toggled(docksLocked);
		QSignalBlocker lockBlocker(ui->lockDocks);
		ui->lockDocks->setChecked(docksLocked);
	}
	{
		bool sideDocks = cfg::get_bool(userConfig, user_ini::BasicWindow::SideDocks);
		on_sideDocks_toggled(sideDocks);
		QSignalBlocker sideBlocker(ui->sideDocks);
		ui->sideDocks->setChecked(sideDocks);
	}

	UpdateSystemTray();
	mainDisplayHandle = winId();

	config_t *globalConfig = App()->GetGlobalConfig();
	// FirstRun set to true means the first run is over. The setup wizard opens when that flag was
	// unset, the global settings hold no LastVersion and no output is running; a user with a
	// LastVersion just gets the flag. The flag is saved before the wizard is queued, so cancelling
	// it does not bring it back at the next start.
	bool hadLastVersion = cfg::has_user_value(globalConfig, global_ini::General::LastVersion);
	if (!cfg::get_bool(userConfig, user_ini::General::FirstRun)) {
		cfg::set_bool(userConfig, user_ini::General::FirstRun, true);
		config_save_safe(userConfig, "tmp", nullptr);
		if (!hadLastVersion && !OutputsActive())
			QMetaObject::invokeMethod(this, "on_autoConfigure_triggered", Qt::QueuedConnection);
	}

	ToggleMixerLayout(cfg::get_bool(userConfig, user_ini::BasicWindow::VerticalVolControl));

	if (cfg::get_bool(profileConfig, basic_ini::General::OpenStatsOnStartup))
		on_stats_triggered();
	stats->InitializeFrameCounters();

	ui->viewMenu->addSeparator();
	AddMonitorActions(ui->multiviewProjectorMenu, this, SLOT(OpenMultiviewProjector()));
	// The monitor list is rebuilt each time the View menu is hovered, so screens plugged in or
	// removed since the start show up correctly. The fill above serves until the first hover.
	connect(ui->viewMenu->menuAction(), &QAction::hovered, this, [this]() {
		ui->multiviewProjectorMenu->clear();
		AddMonitorActions(ui->multiviewProjectorMenu, this, SLOT(OpenMultiviewProjector()));
	});

	ui->sources->GetStm()->RefreshFromCurrentScene();

	// Deleting a QAction also takes it out of its menu. The pointer is cleared so that a later
	// check finds null and not a stale address.
	delete ui->actionShowMacPermissions;
	ui->actionShowMacPermissions = nullptr;

	if (launchOptions.updaterDisabled) {
		ui->actionCheckForUpdates->setEnabled(false);
		ui->actionRepair->setEnabled(false);
	}
	if (launchOptions.safeMode)
		ui->actionRestartSafe->setText(TranslateQStr("Basic.MainMenu.Help.RestartNormal"));

	UpdatePreviewProgramLabels();
	OnEvent(ZOZ_FRONTEND_EVENT_FINISHED_LOADING);

	StartWhatsNewCheck(false);

	emit BroadcastFlowEnabled(false);

	if (cfg::get_bool(userConfig, user_ini::LogViewer::ShowLogStartup))
		on_actionViewCurrentLog_triggered();

	if (!startHidden)
		activateWindow();

	// Left until nearly the end because the message box is modal: whatever follows waits until it
	// is closed. It appears even when the window starts hidden in the tray.
	if (!failedModules.empty()) {
		std::string names;
		for (const std::string &name : failedModules)
			names += name + "\n";
		QString text = TranslateQStr("PluginsFailedToLoad.Text");
		text.replace("%1", QString::fromStdString(names));
		blog(LOG_WARNING, "Modules failed to load:\n%s", names.c_str());
		QMessageBox::warning(this, TranslateQStr("PluginsFailedToLoad.Title"), text);
	}

	// Comes after the menus have been filled and trimmed above, because HideMenuBar registers the
	// shortcuts of the actions it finds at this moment; an action added to a menu later is not
	// picked up.
	HideMenuBar();
	ui->statusbar->hide();
	failedModules.clear();
}
