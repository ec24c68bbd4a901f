#pragma once

/* Process-wide start-up options filled from the command line and the marker files before the event loop starts,
 * plus the relaunch request that other parts set during the run and main honours at exit. */

#include <QStringList>

#include <functional>
#include <string>

/* Process exit codes. */
enum ProgramExitCode : int {
	ExitRuntimeCheckFailed = 1,
	ExitNormal = 0,
	ExitStartupFailure = -1,
};

struct LaunchOptions {
	bool multiInstance = false;
	bool portableMode = false;
	bool verboseLog = false;
	bool safeMode = false;
	bool onlyBundledPlugins = false;
	bool shutdownCheckDisabled = false;
	bool alwaysOnTop = false;
	bool unfilteredLog = false;
	bool startStreaming = false;
	bool startRecording = false;
	bool startReplayBuffer = false;
	bool startVirtualCam = false;
	std::string startingCollection;
	std::string startingProfile;
	std::string startingScene;
	bool minimizeToTray = false;
	bool studioMode = false;
	bool allowOpenGL = false;
	bool updaterDisabled = false;
	bool missingFilesCheckDisabled = false;
	bool steamBuild = false;
	bool uncleanShutdown = false;
};

/* The options of this process (written by main before the event loop, read afterwards). */
extern LaunchOptions launchOptions;

/* Relaunch request: set on the UI thread during the run, read by main after the event loop. */
extern bool restartRequested;
extern bool restartSafeRequested;
extern QStringList relaunchArguments;

/* What the command line asks main to do. */
enum class CommandLineAction {
	Run,
	ShowHelp,
	ShowVersion,
};

/* Parses argv[1..argc-1] into `options` (exact, case-sensitive options; a value option given last is ignored);
 * stops at "--help"/"-h" or "--version"/"-V" and returns what main should do. */
CommandLineAction ParseCommandLine(int argc, const char *const *argv, LaunchOptions &options);

/* Sets portable mode, the disabled updater and the disabled missing-files check from the marker files "../../..."
 * relative to `baseDir` (empty: the working directory), each group only when its option is still off. */
void ApplyMarkerFiles(LaunchOptions &options, const std::string &baseDir = std::string());

/* The help text shown for "--help" (static text). */
const char *CommandLineHelpText();

/* Whether the X server `name` (or, with `wayland`, the compositor socket `name`) accepts a connection. */
bool DisplayReachable(bool wayland, const char *name);

/* Whether a window can be shown to the user before any Qt object exists: the Qt platform list `platform`
 * (QT_QPA_PLATFORM; null or empty for the default) names one whose display answers `reachable`: `display` (DISPLAY)
 * for xcb, `waylandDisplay` (WAYLAND_DISPLAY) for wayland. Offscreen and minimal platforms show nothing. */
bool CanShowWindows(const char *platform, const char *display, const char *waylandDisplay,
		    const std::function<bool(bool wayland, const char *name)> &reachable = DisplayReachable);

/* The line printed for "--version": "ZOZ Studio - <version>\n". */
std::string CommandLineVersionLine();

/* Arguments for a relaunch built from this run's arguments (program path first): "--safe-mode" appended when
 * `safeMode`, every exact "--safe-mode" removed otherwise. */
QStringList BuildRelaunchArguments(const QStringList &arguments, bool safeMode);
