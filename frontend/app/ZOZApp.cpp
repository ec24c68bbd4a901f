#include "ZOZApp.hpp"

#include "LaunchOptions.hpp"
#include "config-paths.hpp"
#include "locale.hpp"
#include "logging.hpp"
#include "util/file-names.hpp"
#include "util/global-ini-keys.hpp"
#include "util/user-ini-keys.hpp"
#include "util/app-hooks.hpp"
#include "util/message-boxes.hpp"

#include "theme/ThemeManager.hpp"

#include "desktop-features.hpp"
#include "util/tavix-ini-keys.hpp"

#include <zoz.h>

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QMetaObject>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <vector>

namespace fs = std::filesystem;

static ZOZApp::WindowFactory windowFactory;
static MainWindowHooks mainWindowHooks;

/* Profiler scope names are compared by address: keep one literal each. */
static const char *const appInitScope = "ZOZApp::AppInit";
static const char *const zozInitScope = "ZOZApp::ZOZInit";
static const char *const initLocaleScope = "ZOZApp::InitLocale";

struct ProfileScope {
	const char *name;
	explicit ProfileScope(const char *name) : name(name) { profile_start(name); }
	~ProfileScope() { profile_end(name); }
};

int ConfigFile::Open(const char *path, config_open_type type)
{
	Close();
	return config_open(&config, path, type);
}

void ConfigFile::Close()
{
	config_close(config);
	config = nullptr;
}

void ZOZApp::SetWindowFactory(WindowFactory factory)
{
	windowFactory = std::move(factory);
}

/* Handlers are added by static initialisers of other files: the list is built on first use. */
static std::vector<ZOZApp::AppConfigHandler> &AppConfigHandlers()
{
	static std::vector<ZOZApp::AppConfigHandler> handlers;
	return handlers;
}

void ZOZApp::AddAppConfigHandler(AppConfigHandler handler)
{
	AppConfigHandlers().push_back(handler);
}

void SetMainWindowHooks(MainWindowHooks hooks)
{
	mainWindowHooks = std::move(hooks);
}

const MainWindowHooks &GetMainWindowHooks()
{
	return mainWindowHooks;
}

ZOZApp::ZOZApp(int &argc, char **argv, profiler_name_store_t *store)
    : QApplication(argc, argv), profilerNameStore(store)
{
	/* They ask whichever application runs, so they never need to be taken back. */
	SetAppHooks({
		[](const char *key) {
			ZOZApp *app = App();
			return app ? app->GetString(key) : key;
		},
		[]() -> config_t * {
			ZOZApp *app = App();
			return app ? app->GetUserConfig() : nullptr;
		},
		[]() -> QWidget * {
			ZOZApp *app = App();
			return app ? app->GetMainWindow() : nullptr;
		},
	});
	connect(this, &QGuiApplication::commitDataRequest, this, &ZOZApp::commitData);
	sleepInhibitor = os_inhibit_sleep_create("ZOZ Video/audio");
	setWindowIcon(QIcon::fromTheme(QStringLiteral("zoz"), QIcon(QStringLiteral(":/res/images/zoz.png"))));
	setDesktopFileName(QStringLiteral("org.tavixlive.Studio"));
	qInstallMessageHandler(FormatQtMessage);

	themeManager = new ThemeManager(this);
	connect(themeManager, &ThemeManager::StyleChanged, this, &ZOZApp::StyleChanged);
}

ZOZApp::~ZOZApp()
{
	if (globalConfig && cfg::get_bool(globalConfig, global_ini::Audio::DisableAudioDucking))
		SetAudioDuckingOptOut(false);

	if (sleepInhibitor) {
		os_inhibit_sleep_set_active(sleepInhibitor, false);
		os_inhibit_sleep_destroy(sleepInhibitor);
		sleepInhibitor = nullptr;
	}

	if (vevadoStarted) {
		zoz_set_ui_task_handler(nullptr);
		zoz_shutdown();
	}

	text_lookup_destroy(textLookup);
	textLookup = nullptr;
}

/* ---------------------------------------------------------------------- */
/* Start-up                                                               */

void ZOZApp::AppInit()
{
	ProfileScope scope(appInitScope);

	if (!MakeUserDirs())
		throw "Failed to create required user directories";
	if (!InitGlobalConfig())
		throw "Failed to initialize global config";
	if (!InitLocale())
		throw "Failed to load locale";
	if (!InitTheme())
		throw "Failed to load theme";

	const char *untitled = GetString("Untitled");
	user_ini::Defaults userDefaults;
	userDefaults.untitled = untitled;
	user_ini::RegisterDefaults(userConfig, user_ini::Group::Names, userDefaults);

	if (!cfg::has_user_value(userConfig, user_ini::Basic::Profile)) {
		cfg::set_string(userConfig, user_ini::Basic::Profile, untitled);
		cfg::set_string(userConfig, user_ini::Basic::ProfileDir, untitled);
	}
	if (!cfg::has_user_value(userConfig, user_ini::Basic::SceneCollection)) {
		cfg::set_string(userConfig, user_ini::Basic::SceneCollection, untitled);
		cfg::set_string(userConfig, user_ini::Basic::SceneCollectionFile, untitled);
	}

	if (cfg::get_bool(globalConfig, global_ini::Audio::DisableAudioDucking))
		SetAudioDuckingOptOut(true);

	UpdateHotkeyFocusSetting(false);

	MoveBasicToProfiles();
	MoveBasicToSceneCollections();

	if (!MakeUserProfileDirs())
		throw "Failed to create profile directories";
}

static bool FileExists(const char *path)
{
	return access(path, F_OK) == 0;
}

bool ZOZApp::InitGlobalConfig()
{
	char path[512];

	if (GetAppConfigPath(path, sizeof(path), "tavixlive/global.ini") <= 0)
		return false;

	bool existed = FileExists(path);
	int errorcode = globalConfig.Open(path, CONFIG_OPEN_ALWAYS);
	if (errorcode != CONFIG_SUCCESS) {
		ShowErrorMessage(nullptr, "Failed to open global.ini: %d", errorcode);
		return false;
	}
	/* A new global.ini exists on disk from the start, so the first migration below has a file to copy. */
	if (!existed)
		config_save_safe(globalConfig, "tmp", nullptr);

	uint32_t lastVersion = (uint32_t)cfg::get_uint(globalConfig, global_ini::General::LastVersion);
	if (lastVersion < PackConfigVersion(31, 0, 0) &&
	    !cfg::get_bool(globalConfig, global_ini::General::Pre31Migrated)) {
		/* A global.ini made just now holds no settings of an old version: when user.ini is already there (the
		 * global file was deleted or never copied along), there is nothing to move and nothing to warn about.
		 */
		char userPath[512];
		bool nothingToMove = !existed &&
				     GetAppConfigPath(userPath, sizeof(userPath), "tavixlive/user.ini") > 0 &&
				     FileExists(userPath);
		bool migrated = nothingToMove || MigrateGlobalSettings();
		cfg::set_bool(globalConfig, global_ini::General::Pre31Migrated, migrated);
		config_save_safe(globalConfig, "tmp", nullptr);
	}

	/* Without the configuration folder the locations have no default (they are then read as set, or empty). */
	char root[512];
	global_ini::Defaults globalDefaults;
	if (GetAppConfigPath(root, sizeof(root), nullptr) <= 0)
		ShowErrorMessage(nullptr, "Unable to get global configuration path.");
	else
		globalDefaults.configRoot = root;
	global_ini::RegisterDefaults(globalConfig, global_ini::Group::Global, globalDefaults);

	auto location = [&](const char *key) {
		bool useDefault = launchOptions.portableMode;
		const char *value = useDefault ? nullptr : config_get_string(globalConfig, "Locations", key);
		if (useDefault)
			value = root;
		return fs::u8path(value ? value : "");
	};
	userConfigLocation_ = location("Configuration");
	userScenesLocation_ = location("SceneCollections");
	userProfilesLocation_ = location("Profiles");

	if (!InitUserConfig(userConfigLocation_, lastVersion))
		return false;

	if (GetAppConfigPath(path, sizeof(path), "tavixlive/tavix.ini") <= 0)
		return false;
	/* tavix.ini holds sign-in data: it starts life readable by its owner only. */
	if (!FileExists(path)) {
		int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		if (fd >= 0)
			close(fd);
	}
	errorcode = productConfig.Open(path, CONFIG_OPEN_ALWAYS);
	if (errorcode != CONFIG_SUCCESS) {
		ShowErrorMessage(nullptr, "Failed to open tavix.ini: %d", errorcode);
		return false;
	}
	for (AppConfigHandler handler : AppConfigHandlers())
		handler(productConfig);
	return true;
}

bool ZOZApp::MigrateGlobalSettings()
{
	char root[512];
	if (GetAppConfigPath(root, sizeof(root), nullptr) <= 0) {
		ShowErrorMessage(nullptr, "Unable to get global configuration path.");
		return false;
	}

	std::string oldPath = std::string(root) + "/tavixlive/global.ini";
	std::string newPath = std::string(root) + "/tavixlive/user.ini";

	if (FileExists(newPath.c_str())) {
		ShowErrorMessage(nullptr,
				 "Unable to migrate global configuration - user configuration file already exists.");
		return false;
	}
	if (os_copyfile(oldPath.c_str(), newPath.c_str()) != 0) {
		ShowErrorMessage(nullptr, "Unable to migrate global configuration - copy failed.");
		return false;
	}
	return true;
}

bool ZOZApp::InitUserConfig(const fs::path &configLocation, uint32_t lastVersion)
{
	std::u8string folder = configLocation.u8string();
	std::string path = std::string(folder.begin(), folder.end()) + "/tavixlive/user.ini";

	/* A relocated configuration folder may be new: its product folder must exist for saves to land. */
	os_mkdirs((std::string(folder.begin(), folder.end()) + "/tavixlive").c_str());

	int errorcode = userConfig.Open(path.c_str(), CONFIG_OPEN_ALWAYS);
	if (errorcode != CONFIG_SUCCESS) {
		ShowErrorMessage(nullptr, "Failed to open user.ini: %d", errorcode);
		return false;
	}

	MigrateLegacySettings(lastVersion);
	InitUserConfigDefaults();
	return true;
}

void ZOZApp::MigrateLegacySettings(uint32_t lastVersion)
{
	static const struct {
		uint32_t version;
		const char *key;
	} preFlags[] = {
		{PackConfigVersion(19, 0, 0), "Pre19Defaults"},
		{PackConfigVersion(21, 0, 0), "Pre21Defaults"},
		{PackConfigVersion(23, 0, 0), "Pre23Defaults"},
		{PackConfigVersion(24, 1, 0), "Pre24.1Defaults"},
	};

	bool changed = false;
	for (const auto &flag : preFlags) {
		if (!config_has_user_value(userConfig, "General", flag.key)) {
			bool isPre = lastVersion != 0 && lastVersion < flag.version;
			config_set_bool(userConfig, "General", flag.key, isPre);
			changed = true;
		}
	}

	if (cfg::has_user_value(userConfig, user_ini::BasicWindow::MultiviewLayout)) {
		static const char *const oldNames[] = {"horizontaltop", "horizontalbottom", "verticalleft",
						       "verticalright"};
		const char *layout = config_get_string(userConfig, "BasicWindow", "MultiviewLayout");
		for (int i = 0; layout && i < 4; i++) {
			if (strcasecmp(layout, oldNames[i]) == 0) {
				cfg::set_int(userConfig, user_ini::BasicWindow::MultiviewLayout, i);
				changed = true;
				break;
			}
		}
	}

	if (lastVersion > 0 && lastVersion < PackConfigVersion(24, 0, 0)) {
		if (cfg::get_bool(userConfig, user_ini::General::DisableHotkeysInFocus))
			cfg::set_string(userConfig, user_ini::General::HotkeyFocusType, "DisableHotkeysInFocus");
		config_save_safe(userConfig, "tmp", nullptr);
	} else if (changed) {
		config_save_safe(userConfig, "tmp", nullptr);
	}
}

void ZOZApp::InitUserConfigDefaults()
{
	user_ini::RegisterDefaults(userConfig, user_ini::Group::General);
}

bool ZOZApp::InitLocale()
{
	ProfileScope scope(initLocaleScope);

	const char *configured = cfg::get_string(userConfig, user_ini::General::Language);
	bool userLocale = cfg::has_user_value(userConfig, user_ini::General::Language) && configured && *configured;
	std::string lang = userLocale ? configured : "en-US";

	locale = lang;
	if (!locale.empty())
		QLocale::setDefault(QLocale(QString::fromStdString(locale).replace('-', '_')));

	std::string englishPath;
	if (!GetDataFilePath("locale/en-US.ini", englishPath)) {
		ShowErrorMessage(nullptr, "Failed to find locale/en-US.ini");
		return false;
	}

	text_lookup_destroy(textLookup);
	textLookup = text_lookup_create(englishPath.c_str());
	if (!textLookup) {
		ShowErrorMessage(nullptr, "Failed to create locale from file '%s'", englishPath.c_str());
		return false;
	}

	if (!userLocale && strcasecmp(lang.c_str(), "en-US") == 0) {
		for (const std::string &id : GetPreferredLocales()) {
			if (id == lang)
				break;

			std::string path;
			std::string file = "locale/" + id + ".ini";
			if (!GetDataFilePath(file.c_str(), path) || !text_lookup_add(textLookup, path.c_str()))
				continue;

			blog(LOG_INFO, "Using preferred locale '%s'", id.c_str());
			locale = id;
			QLocale::setDefault(QLocale(QString::fromStdString(locale).replace('-', '_')));
			break;
		}
		return true;
	}

	if (lang == "en-US")
		return true;

	std::string file = "locale/" + lang + ".ini";
	std::string path;
	if (GetDataFilePath(file.c_str(), path)) {
		if (!text_lookup_add(textLookup, path.c_str()))
			blog(LOG_ERROR, "Failed to add locale file '%s'", path.c_str());
	} else {
		blog(LOG_ERROR, "Could not find locale file '%s'", file.c_str());
	}
	return true;
}

bool ZOZApp::InitTheme()
{
	ThemeEnvironment env;

	std::string programDir;
	if (GetDataFilePath("themes", programDir)) {
		char absPath[4096];
		if (os_get_abs_path(programDir.c_str(), absPath, sizeof(absPath)))
			programDir = absPath;
		env.programThemeDir = QString::fromStdString(programDir);
	}

	char userDir[512];
	int len = launchOptions.portableMode
			  ? snprintf(userDir, sizeof(userDir), "../../config/%s", "rev-edeziv/themes")
			  : os_get_config_path(userDir, sizeof(userDir), "rev-edeziv/themes");
	if (len > 0 && (size_t)len < sizeof(userDir)) {
		char absPath[4096];
		env.userThemeDir =
			QString::fromUtf8(os_get_abs_path(userDir, absPath, sizeof(absPath)) ? absPath : userDir);
	}

	env.userConfig = userConfig;
	themeManager->SetEnvironment(env);
	return themeManager->InitTheme();
}

void ZOZApp::themeFileChanged(const QString &path)
{
	themeManager->themeFileChanged(path);
}

static bool ConfigBool(config_t *config, cfg::BoolKey key)
{
	return config && cfg::get_bool(config, key);
}

bool ZOZApp::ZOZInit()
{
	ProfileScope scope(zozInitScope);

	qRegisterMetaType<VoidFunc>("VoidFunc");

	char path[512];
	if (GetAppConfigPath(path, sizeof(path), "tavixlive/plugin_config") <= 0)
		return false;
	if (!zoz_startup(locale.c_str(), path, profilerNameStore))
		return false;

	vevadoStarted = true;
	zoz_set_ui_task_handler(UITaskHandler);

	bool browserHWAccel = globalConfig ? cfg::get_bool(globalConfig, global_ini::General::BrowserHWAccel) : true;
	zoz_data_t *privateData = zoz_data_create();
	zoz_data_set_bool(privateData, "BrowserHWAccel", browserHWAccel);
	/* The browser module trusts the service's CA for the service's own pages only. */
	if (productConfig) {
		const char *caFile = cfg::get_string(productConfig, tavix_ini::Service::CaFile);
		zoz_data_set_string(privateData, "ServiceCaFile", caFile ? caFile : "");
		std::string urls;
		for (const char *key : {"ApiUrl", "WebUrl", "StaticUrl"}) {
			const char *url = config_get_string(productConfig, "Service", key);
			urls += std::string(url ? url : "") + "\n";
		}
		zoz_data_set_string(privateData, "ServiceUrls", urls.c_str());
	}
	zoz_apply_private_data(privateData);
	zoz_data_release(privateData);

	blog(LOG_INFO, "Current Date/Time: %s", CurrentDateTimeString().c_str());
	blog(LOG_INFO, "Browser Hardware Acceleration: %s", browserHWAccel ? "true" : "false");
	blog(LOG_INFO, "Hide ZOZ windows from screen capture: %s",
	     ConfigBool(userConfig, user_ini::BasicWindow::HideZOZWindowsFromCapture) ? "true" : "false");
	blog(LOG_INFO, "Qt Version: %s (runtime), %s (compiled)", qVersion(), QT_VERSION_STR);
	blog(LOG_INFO, "Portable mode: %s", launchOptions.portableMode ? "true" : "false");
	if (launchOptions.safeMode)
		blog(LOG_WARNING, "Safe Mode enabled.");
	else if (launchOptions.onlyBundledPlugins)
		blog(LOG_WARNING, "Third-party plugins disabled.");

	setQuitOnLastWindowClosed(false);

	/* The service frame and the studio main window; their start-up throws texts that run_program handles. */
	if (windowFactory && !windowFactory(this))
		return false;
	windowsReady = true;

	connect(this, &QGuiApplication::applicationStateChanged, this,
		[this](Qt::ApplicationState state) { ResetHotkeyState(state == Qt::ApplicationActive); });
	ResetHotkeyState(applicationState() == Qt::ApplicationActive);
	return true;
}

void ZOZApp::SetWindows(QWidget *frame, QWidget *main)
{
	frameWindow = frame;
	mainWindow = main;
	if (frame) {
		frame->setAttribute(Qt::WA_DeleteOnClose, true);
		connect(frame, &QObject::destroyed, this, &QCoreApplication::quit);
	}
}

/* ---------------------------------------------------------------------- */
/* Services                                                               */

const char *ZOZApp::GetString(const char *key) const
{
	const char *out = nullptr;
	if (!key)
		return "";
	return TranslateString(key, &out) && out ? out : key;
}

void ZOZApp::IncrementSleepInhibition()
{
	if (!sleepInhibitor)
		return;
	if (sleepInhibitRefs++ == 0)
		os_inhibit_sleep_set_active(sleepInhibitor, true);
}

void ZOZApp::DecrementSleepInhibition()
{
	if (!sleepInhibitor || sleepInhibitRefs == 0)
		return;
	if (--sleepInhibitRefs == 0)
		os_inhibit_sleep_set_active(sleepInhibitor, false);
}

void ZOZApp::PushUITranslation(TranslateFunc func)
{
	translationStack.push_front(func);
}

void ZOZApp::PopUITranslation()
{
	if (!translationStack.empty())
		translationStack.pop_front();
}

bool ZOZApp::TranslateString(const char *lookupVal, const char **out) const
{
	for (TranslateFunc func : translationStack) {
		if (func && func(lookupVal, out))
			return true;
	}
	return textLookup && text_lookup_getstr(textLookup, lookupVal, out);
}

void ZOZApp::UpdateHotkeyFocusSetting(bool reset)
{
	hotkeysInFocus = true;
	hotkeysOutOfFocus = true;

	const char *type = userConfig ? cfg::get_string(userConfig, user_ini::General::HotkeyFocusType) : nullptr;
	if (type && strcasecmp(type, "DisableHotkeysInFocus") == 0)
		hotkeysInFocus = false;
	else if (type && strcasecmp(type, "DisableHotkeysOutOfFocus") == 0)
		hotkeysOutOfFocus = false;

	if (reset)
		ResetHotkeyState(applicationState() == Qt::ApplicationActive);
}

void ZOZApp::SuspendFocusedHotkeys()
{
	hotkeysInFocus = false;
	hotkeysOutOfFocus = false;
	ResetHotkeyState(applicationState() == Qt::ApplicationActive);
}

void ZOZApp::ResetHotkeyState(bool inFocus)
{
	zoz_hotkey_enable_background_press(inFocus ? hotkeysInFocus : hotkeysOutOfFocus);
}

/* Whether `widget` is a window that asks the user something and so comes in front with the focus when it shows:
 * a dialog or box, or any modal dialog (the single-instance box is a tool window). Effect and gift windows (tool
 * dialogs that are not modal) and windows shown without activation stay where they are. */
static bool AsksTheUser(QWidget *widget)
{
	auto *dialog = qobject_cast<QDialog *>(widget);
	if (!dialog || !dialog->isWindow() || dialog->testAttribute(Qt::WA_ShowWithoutActivating) ||
	    (dialog->windowFlags() & Qt::WindowDoesNotAcceptFocus))
		return false;
	return dialog->windowType() == Qt::Dialog || dialog->isModal();
}

void ZOZApp::BringForward(QWidget *dialog)
{
	if (!dialog || !dialog->isVisible())
		return;
	/* It belongs to its parent's window; one made before the frame was on screen (its parent then a window of
	 * its own that the frame has since taken in, or none) belongs to the frame. */
	QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
	if (!owner || !owner->isVisible())
		owner = frameWindow && frameWindow->isVisible() ? frameWindow.data() : nullptr;
	if (owner && owner != dialog && owner->windowHandle() && dialog->windowHandle() &&
	    dialog->windowHandle()->transientParent() != owner->windowHandle())
		dialog->windowHandle()->setTransientParent(owner->windowHandle());
	dialog->raise();
	dialog->activateWindow();
}

void ZOZApp::BringForwardWhenShown(QWidget *window)
{
	auto *app = qobject_cast<ZOZApp *>(QCoreApplication::instance());
	if (!app || !window)
		return;
	QTimer::singleShot(0, window, [app, window = QPointer<QWidget>(window)]() { app->BringForward(window); });
}

void ZOZApp::BringShownDialogsForward()
{
	for (const QPointer<QWidget> &dialog : shownDialogs)
		QTimer::singleShot(0, dialog, [this, dialog]() { BringForward(dialog); });
}

bool ZOZApp::notify(QObject *receiver, QEvent *event)
{
	const QEvent::Type type = event->type();
	if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowActivate) &&
	    receiver->isWidgetType()) {
		QWidget *widget = static_cast<QWidget *>(receiver);
		if (type == QEvent::Show && mainWindow && mainWindowHooks.applyCaptureExclusion) {
			Qt::WindowType windowType = widget->windowType();
			if (widget->isWindow() && widget->windowHandle() &&
			    (windowType == Qt::Window || windowType == Qt::Dialog || windowType == Qt::Tool))
				mainWindowHooks.applyCaptureExclusion(widget->windowHandle());
		}
		if (type != QEvent::WindowActivate && widget->isWindow())
			shownDialogs.removeIf([widget](const QPointer<QWidget> &d) { return !d || d == widget; });
		if (type == QEvent::Show && AsksTheUser(widget)) {
			/* Once the window system has it. */
			shownDialogs.append(widget);
			QTimer::singleShot(0, widget,
					   [this, dialog = QPointer<QWidget>(widget)]() { BringForward(dialog); });
		} else if (type == QEvent::Hide && AsksTheUser(widget) && !shownDialogs.isEmpty()) {
			/* The window manager would hand the focus to the frame: the dialog open before it gets it. */
			QTimer::singleShot(0, this, [this, dialog = shownDialogs.last()]() { BringForward(dialog); });
		} else if (type == QEvent::Show && widget == frameWindow) {
			frameAwaitsActivation = true;
		} else if (type == QEvent::WindowActivate && widget == frameWindow && frameAwaitsActivation) {
			/* A frame that comes on screen takes the focus from the dialogs shown before it: they get it
			 * back, in front of it, the newest last. */
			frameAwaitsActivation = false;
			BringShownDialogsForward();
		}
	}
	return QApplication::notify(receiver, event);
}

void ZOZApp::Exec(VoidFunc func)
{
	func();
}

/* Filled by the signal handler (a single write is async-signal-safe), read on the UI thread. Both ends live until
 * the process ends: a handler may still run while the application object goes away. */
static int terminationPipe[2] = {-1, -1};

/* How long a termination request waits for the windows it ended to unwind before it looks again. */
static constexpr int terminationRetryMs = 100;
/* How many times windows that keep coming back are ended before the studio closes around them. */
static constexpr int terminationModalAttempts = 20;

static void OnTerminationSignal(int signo)
{
	int savedErrno = errno;
	unsigned char byte = (unsigned char)signo;
	/* A full pipe already holds a request that has not been read. */
	ssize_t written = write(terminationPipe[1], &byte, 1);
	(void)written;
	errno = savedErrno;
}

void ZOZApp::InstallTerminationHandlers()
{
	if (terminationNotifier)
		return;
	if (terminationPipe[0] < 0 && pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
		blog(LOG_WARNING, "Termination signals keep their default action: %s", strerror(errno));
		return;
	}
	terminationNotifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
	connect(terminationNotifier, &QSocketNotifier::activated, this, &ZOZApp::TerminationSignalReceived);

	struct sigaction action = {};
	action.sa_handler = OnTerminationSignal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
		struct sigaction previous = {};
		if (sigaction(signo, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
			continue;
		sigaction(signo, &action, nullptr);
	}
}

void ZOZApp::TerminationSignalReceived()
{
	unsigned char bytes[64];
	int signo = 0;
	ssize_t count;
	while ((count = read(terminationPipe[0], bytes, sizeof(bytes))) > 0) {
		if (!signo)
			signo = bytes[0];
	}
	if (!signo)
		return;

	if (closingOnSignal) {
		blog(LOG_INFO, "Received signal %d (%s) while closing", signo, strsignal(signo));
		return;
	}
	blog(LOG_INFO, "Received signal %d (%s): closing", signo, strsignal(signo));
	ProcessSigInt();
}

/* Ends every open menu and every modal window (boxes, questions, dialogs, wizards) as a refusal. All of them are
 * told at once: nested loops unwind from the innermost only, so a loop whose window is gone returns once the ones
 * above it have. True when there was one. */
static bool EndModalWindows()
{
	bool found = false;
	for (int i = 0; i < 16; i++) {
		QWidget *popup = QApplication::activePopupWidget();
		if (!popup)
			break;
		popup->close();
		found = true;
	}

	QList<QPointer<QWidget>> modals;
	for (QWidget *widget : QApplication::topLevelWidgets()) {
		if (widget->isVisible() && widget->isModal())
			modals.append(widget);
	}
	for (const QPointer<QWidget> &widget : modals) {
		if (!widget)
			continue;
		found = true;
		if (auto *dialog = qobject_cast<QDialog *>(widget.data()))
			dialog->done(QDialog::Rejected);
		else
			widget->hide();
	}
	return found;
}

void ZOZApp::ProcessSigInt()
{
	static int modalAttempts = 0;
	closingOnSignal = true;

	/* A modal window runs its own loop inside some caller that expects the studio to still be there when it
	 * returns; it is ended first (its caller sees ClosingOnSignal), and the studio once that loop has unwound. The
	 * windows may still be being built, with a box over them: they are closed once they exist. */
	if (modalAttempts < terminationModalAttempts && EndModalWindows()) {
		modalAttempts++;
		QTimer::singleShot(terminationRetryMs, this, &ZOZApp::ProcessSigInt);
		return;
	}
	if (!windowsReady) {
		QTimer::singleShot(terminationRetryMs, this, &ZOZApp::ProcessSigInt);
		return;
	}

	if (QWidget *window = frameWindow ? frameWindow.data() : mainWindow.data())
		window->close();
	else
		quit();
}

void ZOZApp::commitData(QSessionManager &manager)
{
	if (!mainWindow)
		return;
	if (frameWindow)
		QMetaObject::invokeMethod(frameWindow, "close", Qt::QueuedConnection);
	manager.cancel();
}

void UITaskHandler(void (*task)(void *), void *param, bool wait)
{
	ZOZApp *app = App();
	VoidFunc doTask = [task, param]() { task(param); };

	Qt::ConnectionType type = Qt::AutoConnection;
	if (wait)
		type = QThread::currentThread() == app->thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
	QMetaObject::invokeMethod(app, "Exec", type, Q_ARG(VoidFunc, doTask));
}
