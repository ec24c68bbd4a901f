#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <util/config-file.h>
#include <util/profiler.h>
#include <util/text-lookup.h>
#include <util/platform.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

class QSessionManager;
class QSocketNotifier;
class QWindow;
class ThemeManager;
class ZOZEventFilter;
struct zoz_key_combination;

/* A callable without arguments or result, run on the UI thread through ZOZApp::Exec. */
using VoidFunc = std::function<void()>;
Q_DECLARE_METATYPE(VoidFunc)

/* A translation function of a plug-in: fills `out` and returns true when it knows `lookupVal`. */
using TranslateFunc = bool (*)(const char *lookupVal, const char **out);

/* Owns a configuration file handle and closes it without saving. */
class ConfigFile {
public:
	ConfigFile() = default;
	~ConfigFile() { Close(); }
	ConfigFile(const ConfigFile &) = delete;
	ConfigFile &operator=(const ConfigFile &) = delete;

	/* Closes any open file and opens `path` (config_open); returns the engine's code. */
	int Open(const char *path, config_open_type type);
	void Close();
	operator config_t *() const { return config; }

private:
	config_t *config = nullptr;
};

/* The program's application object: configuration files, translations, hotkey focus policy, sleep inhibition and
 * the top-level windows. */
class ZOZApp : public QApplication {
	Q_OBJECT

public:
	/* Creates the application; `store` is borrowed and handed to the engine at start-up. */
	ZOZApp(int &argc, char **argv, profiler_name_store_t *store);
	~ZOZApp() override;

	/* Folders, configuration files, locale, theme and user defaults; throws a text on failure. */
	void AppInit();

	/* Starts the engine and creates the windows; false when the engine did not start. */
	bool ZOZInit();

	bool InitGlobalConfig();
	bool InitUserConfig(const std::filesystem::path &configLocation, uint32_t lastVersion);
	void MigrateLegacySettings(uint32_t lastVersion);
	bool MigrateGlobalSettings();
	void InitUserConfigDefaults();
	bool InitLocale();
	bool InitTheme();

	/* Borrowed configuration handles: global.ini, user.ini and tavix.ini. */
	config_t *GetGlobalConfig() const { return globalConfig; }
	config_t *GetUserConfig() const { return userConfig; }
	config_t *GetAppConfig() const { return productConfig; }

	/* Borrowed text lookup (English with the chosen locale on top). */
	lookup_t *GetTextLookup() const { return textLookup; }
	/* The locale text of `key`, the key itself when there is none (borrowed). */
	const char *GetString(const char *key) const;
	/* The active locale id ("en-US"). */
	const char *GetLocale() const { return locale.c_str(); }
	profiler_name_store_t *GetProfilerNameStore() const { return profilerNameStore; }

	/* The studio main window and the service frame, null before ZOZInit and after they are gone. */
	QWidget *GetMainWindow() const { return mainWindow.data(); }
	QWidget *GetFrameWindow() const { return frameWindow.data(); }

	const std::filesystem::path &userConfigLocation() const { return userConfigLocation_; }
	const std::filesystem::path &userScenesLocation() const { return userScenesLocation_; }
	const std::filesystem::path &userProfilesLocation() const { return userProfilesLocation_; }

	/* Holder count of the sleep inhibitor: the first holder activates it, the last one releases it. */
	void IncrementSleepInhibition();
	void DecrementSleepInhibition();
	uint32_t SleepInhibitRefs() const { return sleepInhibitRefs; }

	/* Plug-in translation functions, newest first. */
	void PushUITranslation(TranslateFunc func);
	void PopUITranslation();
	/* Asks the translation functions from the newest, then the text lookup; `out` is borrowed. */
	bool TranslateString(const char *lookupVal, const char **out) const;

	/* Reads General/HotkeyFocusType into the focus flags; with `reset` applies them to the engine. */
	void UpdateHotkeyFocusSetting(bool reset = true);
	/* Turns hotkeys off while the settings dialog records them. */
	void SuspendFocusedHotkeys();
	/* Enables background presses according to the application state. */
	void ResetHotkeyState(bool inFocus);
	bool HotkeysEnabledInFocus() const { return hotkeysInFocus; }
	bool HotkeysEnabledOutOfFocus() const { return hotkeysOutOfFocus; }

	bool notify(QObject *receiver, QEvent *event) override;

	/* Creates the frame and main window during ZOZInit; returns false to abort start-up. Installed by the code that
	 * owns those windows; without it ZOZInit creates no window. */
	using WindowFactory = std::function<bool(ZOZApp *app)>;
	static void SetWindowFactory(WindowFactory factory);
	/* Records the windows made by the window factory. */
	void SetWindows(QWidget *frame, QWidget *main);

	/* Adds a function called with tavix.ini (borrowed) each time it has been opened, before anything else reads it;
	 * the service's code adds its readers as the program loads. */
	using AppConfigHandler = void (*)(config_t *config);
	static void AddAppConfigHandler(AppConfigHandler handler);

	/* The theme registry and the applied theme (owned by the application). */
	ThemeManager *GetThemeManager() const { return themeManager; }

	/* Makes SIGTERM, SIGINT and SIGHUP close the studio as its Exit does, without the exit question, whatever box,
	 * dialog or menu is open (each is ended as a refusal first); a signal the process was started ignoring stays
	 * ignored. */
	void InstallTerminationHandlers();
	/* True once a termination signal asked the studio to close: the close sequence then asks nothing, and code
	 * after a box's loop knows the box was ended by the signal rather than answered. */
	bool ClosingOnSignal() const { return closingOnSignal; }
	/* Puts `window`, one the user has just asked for, in front of the window it belongs to with the focus, once
	 * the window system has it: what a dialog that asks the user gets when it shows, for a tool window that is
	 * opened by a click (tool windows that come by themselves, the gift windows, stay where they are). Nothing
	 * without the studio's application object. */
	static void BringForwardWhenShown(QWidget *window);

signals:
	void StyleChanged();

public slots:
	void themeFileChanged(const QString &path);
	void Exec(VoidFunc func);
	void ProcessSigInt();

private slots:
	void commitData(QSessionManager &manager);
	/* Puts a dialog that asks the user in front of the window it belongs to, with the focus. */
	void BringForward(QWidget *dialog);
	void BringShownDialogsForward();
	void TerminationSignalReceived();

private:
	std::string locale;
	ConfigFile globalConfig;
	ConfigFile userConfig;
	ConfigFile productConfig;
	lookup_t *textLookup = nullptr;
	QPointer<QWidget> mainWindow;
	QPointer<QWidget> frameWindow;
	/* The window factory has returned: the windows may be closed. */
	bool windowsReady = false;
	bool closingOnSignal = false;
	/* The frame has been shown and not yet activated: the dialogs shown before it come back in front then. */
	bool frameAwaitsActivation = false;
	/* The dialogs that ask the user, in the order they were shown, while they are shown. */
	QList<QPointer<QWidget>> shownDialogs;
	QSocketNotifier *terminationNotifier = nullptr;
	profiler_name_store_t *profilerNameStore = nullptr;
	bool vevadoStarted = false;
	os_inhibit_t *sleepInhibitor = nullptr;
	uint32_t sleepInhibitRefs = 0;
	bool hotkeysInFocus = true;
	bool hotkeysOutOfFocus = true;
	std::deque<TranslateFunc> translationStack;
	ThemeManager *themeManager = nullptr;
	std::filesystem::path userConfigLocation_;
	std::filesystem::path userScenesLocation_;
	std::filesystem::path userProfilesLocation_;
};

/* What the application object asks of the studio main window; set by the code that creates it. */
struct MainWindowHooks {
	/* Offers a web address pasted with Ctrl+V as a new source. */
	std::function<void(const QString &url)> addUrlSource;
	/* Applies the capture-exclusion setting to a top-level window being shown. */
	std::function<void(QWindow *window)> applyCaptureExclusion;
};

/* Replaces the main-window hooks. */
void SetMainWindowHooks(MainWindowHooks hooks);
/* The current main-window hooks (borrowed). */
const MainWindowHooks &GetMainWindowHooks();

/* The application object (valid between its construction and destruction). */
inline ZOZApp *App()
{
	return static_cast<ZOZApp *>(QCoreApplication::instance());
}

/* The user configuration of the running program (null while there is no application object). */
inline config_t *UserConfig()
{
	return App() ? App()->GetUserConfig() : nullptr;
}

/* The engine's UI task handler: runs `task(param)` on the UI thread, blocking the caller when `wait`. */
void UITaskHandler(void (*task)(void *), void *param, bool wait);

/* A new shortcut filter that feeds key and mouse events of a window into the engine's hotkeys; the caller owns it. */
ZOZEventFilter *CreateShortcutFilter();

/* The hotkey key of a mouse button (middle 435, extra N 435 + N), 0 for others. */
int MouseButtonHotkeyKey(Qt::MouseButton button);

/* Replaces the function the shortcut filter feeds events into (NULL: the engine's zoz_hotkey_inject_event). */
void SetHotkeyInjectFunc(void (*inject)(struct zoz_key_combination combination, bool pressed));

/* Engine modifier bits (Shift 2, Control 4, Alt 8, Meta 128) of Qt modifiers. */
uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers mods);
