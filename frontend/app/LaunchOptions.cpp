/*
 * Works out how this run starts: arguments and marker files become one set of options, and a
 * separate probe tells whether a window could be shown. ParseCommandLine matches each argument
 * against two tables of member pointers, so a plain new option needs a field and a table row.
 * ApplyMarkerFiles only ever switches options on, so it can follow the parser without undoing a
 * switch. CanShowWindows chooses which display to try and leaves the connection attempt to its
 * callback. BuildRelaunchArguments produces arguments that the same parser can read in the next
 * run.
 */
#include "LaunchOptions.hpp"

#include "util/file-names.hpp"

#include <util/platform.h>

#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

LaunchOptions launchOptions;
bool restartRequested = false;
bool restartSafeRequested = false;
QStringList relaunchArguments;

// A switch can only turn its field on, so repeating one changes nothing. shortName and alsoFlag
// are null when the switch has no short form or second field.
struct FlagOption {
	const char *name;
	const char *shortName;
	bool LaunchOptions::*flag;
	bool LaunchOptions::*alsoFlag;
};

// The first matching row wins. "-m" matches the first row and sets both multiInstance and
// shutdownCheckDisabled.
static const FlagOption flagOptions[] = {
	{"--multi", "-m", &LaunchOptions::multiInstance, &LaunchOptions::shutdownCheckDisabled},
	{"--portable", "-p", &LaunchOptions::portableMode, nullptr},
	{"--verbose", nullptr, &LaunchOptions::verboseLog, nullptr},
	{"--safe-mode", nullptr, &LaunchOptions::safeMode, nullptr},
	{"--only-bundled-plugins", nullptr, &LaunchOptions::onlyBundledPlugins, nullptr},
	{"--disable-shutdown-check", nullptr, &LaunchOptions::shutdownCheckDisabled, nullptr},
	{"--always-on-top", nullptr, &LaunchOptions::alwaysOnTop, nullptr},
	{"--unfiltered_log", nullptr, &LaunchOptions::unfilteredLog, nullptr},
	{"--startstreaming", nullptr, &LaunchOptions::startStreaming, nullptr},
	{"--startrecording", nullptr, &LaunchOptions::startRecording, nullptr},
	{"--startreplaybuffer", nullptr, &LaunchOptions::startReplayBuffer, nullptr},
	{"--startvirtualcam", nullptr, &LaunchOptions::startVirtualCam, nullptr},
	{"--minimize-to-tray", nullptr, &LaunchOptions::minimizeToTray, nullptr},
	{"--studio-mode", nullptr, &LaunchOptions::studioMode, nullptr},
	{"--allow-opengl", nullptr, &LaunchOptions::allowOpenGL, nullptr},
	{"--disable-updater", nullptr, &LaunchOptions::updaterDisabled, nullptr},
	{"--disable-missing-files-check", nullptr, &LaunchOptions::missingFilesCheckDisabled, nullptr},
	{"--steam", nullptr, &LaunchOptions::steamBuild, nullptr},
};

struct ValueOption {
	const char *name;
	std::string LaunchOptions::*value;
};

static const ValueOption valueOptions[] = {
	{"--collection", &LaunchOptions::startingCollection},
	{"--profile", &LaunchOptions::startingProfile},
	{"--scene", &LaunchOptions::startingScene},
};

// The null test must come first, because strcmp needs two real strings and most rows have no short
// name.
static bool Matches(const char *arg, const char *name, const char *shortName)
{
	return strcmp(arg, name) == 0 || (shortName && strcmp(arg, shortName) == 0);
}

// Options read before "--help" or "--version" stay written: "--verbose --help" sets verboseLog,
// "--help --verbose" does not. Arguments that match neither table are passed over silently.
CommandLineAction ParseCommandLine(int argc, const char *const *argv, LaunchOptions &options)
{
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		if (!arg)
			continue;

		if (Matches(arg, "--help", "-h"))
			return CommandLineAction::ShowHelp;
		if (Matches(arg, "--version", "-V"))
			return CommandLineAction::ShowVersion;

		bool matched = false;
		for (const FlagOption &opt : flagOptions) {
			if (Matches(arg, opt.name, opt.shortName)) {
				options.*opt.flag = true;
				if (opt.alsoFlag)
					options.*opt.alsoFlag = true;
				matched = true;
				break;
			}
		}
		if (matched)
			continue;

		for (const ValueOption &opt : valueOptions) {
			if (strcmp(arg, opt.name) == 0) {
				// The increment consumes the value, so it is never read as an option itself:
				// "--scene --verbose" stores "--verbose" as the scene and leaves verboseLog alone.
				if (i + 1 < argc && argv[i + 1])
					options.*opt.value = argv[++i];
				break;
			}
		}
	}
	return CommandLineAction::Run;
}

static bool AnyExists(const std::string &baseDir, std::initializer_list<const char *> names)
{
	for (const char *name : names) {
		// An empty base must not get the slash, or "../../portable_mode" would be looked up from
		// the file system root instead of the working directory.
		std::string path = baseDir.empty() ? std::string(name) : baseDir + "/" + name;
		if (os_file_exists(path.c_str()))
			return true;
	}
	return false;
}

// With baseDir "/opt/app/bin/64bit" the first name resolves to "/opt/app/portable_mode". One
// existing name of a group is enough, and its content is not read.
void ApplyMarkerFiles(LaunchOptions &options, const std::string &baseDir)
{
	if (!options.portableMode)
		options.portableMode = AnyExists(baseDir, {"../../portable_mode", "../../zoz_portable_mode",
							   "../../portable_mode.txt", "../../zoz_portable_mode.txt"});
	if (!options.updaterDisabled)
		options.updaterDisabled = AnyExists(baseDir, {"../../disable_updater", "../../disable_updater.txt"});
	if (!options.missingFilesCheckDisabled)
		options.missingFilesCheckDisabled = AnyExists(
			baseDir, {"../../disable_missing_files_check", "../../disable_missing_files_check.txt"});
}

const char *CommandLineHelpText()
{
	return "--help, -h: Get list of available commands.\n\n"
	       "--startstreaming: Automatically start streaming.\n"
	       "--startrecording: Automatically start recording.\n"
	       "--startreplaybuffer: Start replay buffer.\n"
	       "--startvirtualcam: Start virtual camera (if available).\n\n"
	       "--collection <string>: Use specific scene collection.\n"
	       "--profile <string>: Use specific profile.\n"
	       "--scene <string>: Start with specific scene.\n\n"
	       "--studio-mode: Enable studio mode.\n"
	       "--minimize-to-tray: Minimize to system tray.\n"
	       "--portable, -p: Use portable mode.\n"
	       "--multi, -m: Don't warn when launching multiple instances.\n\n"
	       "--safe-mode: Run in Safe Mode (disables third-party plugins, scripting, and WebSockets).\n"
	       "--only-bundled-plugins: Only load included (first-party) plugins\n"
	       "--disable-shutdown-check: Disable unclean shutdown detection.\n"
	       "--verbose: Make log more verbose.\n"
	       "--always-on-top: Start in 'always on top' mode.\n\n"
	       "--unfiltered_log: Make log unfiltered.\n\n"
	       "--disable-updater: Disable built-in updater (Windows/Mac only)\n\n"
	       "--disable-missing-files-check: Disable the missing files dialog which can appear on startup.\n\n\n";
}

bool DisplayReachable(bool wayland, const char *name)
{
	if (!name || !*name)
		return false;
	if (!wayland) {
		xcb_connection_t *conn = xcb_connect(name, nullptr);
		bool ok = conn && !xcb_connection_has_error(conn);
		// xcb_connect returns an object even when the connection fails, and that object must be
		// released too, so this runs whatever the result.
		xcb_disconnect(conn);
		return ok;
	}

	std::string path = name;
	// An absolute name is used as it stands; otherwise "wayland-0" with XDG_RUNTIME_DIR
	// "/run/user/1000" becomes "/run/user/1000/wayland-0".
	if (name[0] != '/') {
		const char *runtime = getenv("XDG_RUNTIME_DIR");
		if (!runtime || !*runtime)
			return false;
		path = std::string(runtime) + "/" + name;
	}
	struct sockaddr_un addr = {};
	// The terminating zero must fit as well: with a sun_path of 108 bytes, 107 characters pass and
	// 108 are refused. The memcpy below relies on this.
	if (path.size() >= sizeof(addr.sun_path))
		return false;
	addr.sun_family = AF_UNIX;
	memcpy(addr.sun_path, path.c_str(), path.size() + 1);
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	// Only the connection is tested; no Wayland message is exchanged before the socket is closed.
	bool ok = connect(fd, (const struct sockaddr *)&addr, sizeof(addr)) == 0;
	close(fd);
	return ok;
}

bool CanShowWindows(const char *platform, const char *display, const char *waylandDisplay,
		    const std::function<bool(bool wayland, const char *name)> &reachable)
{
	// These are lambdas so that a display is contacted only when an entry calls for it, and never
	// with a null or empty name.
	auto hasX = [&]() { return display && *display && reachable(false, display); };
	auto hasWayland = [&]() { return waylandDisplay && *waylandDisplay && reachable(true, waylandDisplay); };
	if (!platform || !*platform)
		return hasX() || hasWayland();

	/* "name:options;fallback:options": Qt tries each entry in turn. */
	QStringList entries = QString::fromUtf8(platform).split(';', Qt::SkipEmptyParts);
	// The first entry that can show a window decides. For "wayland-egl;xcb:opts" the compositor is
	// tried first, then the X server; "offscreen" alone runs through the loop to false.
	for (const QString &entry : entries) {
		QString name = entry.section(':', 0, 0).trimmed();
		if (name == "xcb") {
			if (hasX())
				return true;
		} else if (name.startsWith("wayland")) {
			if (hasWayland())
				return true;
		} else if (name != "offscreen" && name != "minimal" && name != "minimalegl") {
			/* Frame-buffer, EGL and VNC platforms need no display server. */
			return true;
		}
	}
	return false;
}

std::string CommandLineVersionLine()
{
	return "ZOZ Studio - " + GetAppVersionString(false) + "\n";
}

QStringList BuildRelaunchArguments(const QStringList &arguments, bool safeMode)
{
	QStringList args = arguments;
	if (safeMode)
		args.append(QStringLiteral("--safe-mode"));
	else
		args.removeAll(QStringLiteral("--safe-mode"));
	return args;
}
