/*
 * Exercises start-up decisions: parsing the command line, marker files next to the program, the
 * arguments for a relaunch and the sentinel file that reveals an unclean exit. The parsing cases
 * are tables in which each row gets fresh options, so rows do not affect one another. The sentinel
 * test is the opposite: its blocks run in order on one file, and the last one depends on what the
 * block before it leaves behind.
 */
#include "app-test-util.hpp"

#include "app/LaunchOptions.hpp"
#include "app/safe-mode-sentinel.hpp"

#include <util/platform.h>

#include <gtest/gtest.h>

#include <zoz.h>

#include <functional>
#include <vector>

namespace {

struct ParseCase {
	const char *name;
	std::vector<const char *> args;
	CommandLineAction action;
	// Looks at the options after parsing; the returned action is compared separately.
	std::function<bool(const LaunchOptions &)> check;
};

CommandLineAction Parse(const std::vector<const char *> &args, LaunchOptions &options)
{
	// The first element stands for the program name, so the arguments of a case start at index 1
	// as in main.
	std::vector<const char *> argv = {"tavixlive"};
	argv.insert(argv.end(), args.begin(), args.end());
	return ParseCommandLine((int)argv.size(), argv.data(), options);
}

} // namespace

TEST(CommandLine, ParsesOptionsExactly)
{
	// Rows for help and version also pin where parsing ends: in "--portable --help --safe-mode"
	// the first option is applied and the third is never reached.
	const ParseCase cases[] = {
		{"multi sets both flags",
		 {"--multi"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) { return o.multiInstance && o.shutdownCheckDisabled; }},
		{"short forms",
		 {"-m", "-p"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) { return o.multiInstance && o.portableMode; }},
		{"values",
		 {"--collection", "Live Show", "--profile", "P", "--scene", "S1"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) {
			 return o.startingCollection == "Live Show" && o.startingProfile == "P" &&
				o.startingScene == "S1";
		 }},
		{"value option given last is ignored",
		 {"--verbose", "--collection"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) { return o.verboseLog && o.startingCollection.empty(); }},
		{"a value is never read as an option",
		 {"--profile", "--safe-mode"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) { return o.startingProfile == "--safe-mode" && !o.safeMode; }},
		{"letter case matters",
		 {"--Multi", "--SAFE-MODE", "-M"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) { return !o.multiInstance && !o.safeMode; }},
		{"dash and two letters match nothing",
		 {"-mp", "--p"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) { return !o.multiInstance && !o.portableMode; }},
		{"help after other options",
		 {"--portable", "--help", "--safe-mode"},
		 CommandLineAction::ShowHelp,
		 [](const LaunchOptions &o) { return o.portableMode && !o.safeMode; }},
		{"version stops parsing",
		 {"-V", "--multi"},
		 CommandLineAction::ShowVersion,
		 [](const LaunchOptions &o) { return !o.multiInstance; }},
		{"short help", {"-h"}, CommandLineAction::ShowHelp, [](const LaunchOptions &) { return true; }},
		{"unlisted options are accepted",
		 {"--steam", "--allow-opengl"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) { return o.steamBuild && o.allowOpenGL; }},
		{"automatic starts",
		 {"--startstreaming", "--startrecording", "--startreplaybuffer", "--startvirtualcam"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) {
			 return o.startStreaming && o.startRecording && o.startReplayBuffer && o.startVirtualCam;
		 }},
		{"the remaining flags",
		 {"--only-bundled-plugins", "--disable-shutdown-check", "--always-on-top", "--unfiltered_log",
		  "--minimize-to-tray", "--studio-mode", "--disable-updater", "--disable-missing-files-check"},
		 CommandLineAction::Run,
		 [](const LaunchOptions &o) {
			 // The last condition shows that the implication runs one way: "--multi" also disables
			 // the shutdown check, but "--disable-shutdown-check" does not allow several
			 // instances.
			 return o.onlyBundledPlugins && o.shutdownCheckDisabled && o.alwaysOnTop && o.unfilteredLog &&
				o.minimizeToTray && o.studioMode && o.updaterDisabled && o.missingFilesCheckDisabled &&
				!o.multiInstance;
		 }},
	};

	for (const ParseCase &c : cases) {
		LaunchOptions options;
		// Has to run before the check below, because it fills the options that the check reads.
		EXPECT_EQ(Parse(c.args, options), c.action) << c.name;
		EXPECT_TRUE(c.check(options)) << c.name;
	}
}

TEST(CommandLine, HelpAndVersionTexts)
{
	std::string help = CommandLineHelpText();
	// Searching backwards from position 0 can match only at the very start, so this tests a
	// prefix.
	EXPECT_EQ(help.rfind("--help, -h: Get list of available commands.\n\n--startstreaming:", 0), 0u);
	EXPECT_NE(help.find("--unfiltered_log: Make log unfiltered.\n\n--disable-updater:"), std::string::npos);
	// The size test comes first because size() - 4 would wrap around on a shorter text.
	EXPECT_TRUE(help.size() > 4 && help.compare(help.size() - 4, 4, ".\n\n\n") == 0);
	// Both options are accepted by the parser, as the table above shows, yet are left out of the
	// help.
	EXPECT_EQ(help.find("--steam"), std::string::npos);
	EXPECT_EQ(help.find("--allow-opengl"), std::string::npos);

	EXPECT_EQ(CommandLineVersionLine(), std::string("ZOZ Studio - ") + zoz_get_version_string() + "\n");
}

TEST(CommandLine, MarkerFiles)
{
	QTemporaryDir root;
	// Two levels below the root, where the markers are put, so a marker is found only if the
	// search goes up from "bin/64bit" by two folders.
	QString base = root.path() + "/bin/64bit";
	QDir().mkpath(base);

	struct MarkerCase {
		const char *file;
		// A pointer to member lets one loop check a different flag per row.
		bool LaunchOptions::*flag;
	} cases[] = {
		{"portable_mode.txt", &LaunchOptions::portableMode},
		{"zoz_portable_mode", &LaunchOptions::portableMode},
		{"disable_updater", &LaunchOptions::updaterDisabled},
		{"disable_missing_files_check.txt", &LaunchOptions::missingFilesCheckDisabled},
	};
	for (const MarkerCase &c : cases) {
		QString marker = root.path() + "/" + c.file;
		// An empty file is enough: its presence counts, not its content.
		WriteTextFile(marker, "");
		LaunchOptions options;
		ApplyMarkerFiles(options, base.toStdString());
		EXPECT_TRUE(options.*c.flag) << c.file;
		// Without this, a leftover "portable_mode.txt" would make the "zoz_portable_mode" row pass
		// by itself.
		QFile::remove(marker);
	}

	/* Relative to the working directory when no folder is given. */
	WriteTextFile(root.path() + "/portable_mode", "");
	{
		// Restored at the end of the block, before the temporary root is deleted, so the process
		// is not left in a folder that is gone.
		WorkingDirectory cwd(base);
		LaunchOptions options;
		ApplyMarkerFiles(options);
		EXPECT_TRUE(options.portableMode);
		EXPECT_FALSE(options.updaterDisabled);
	}
}

TEST(CommandLine, RelaunchArguments)
{
	QStringList args = {"/opt/tavixlive", "--safe-mode", "--collection", "x --safe-mode", "--safe-mode"};
	// Matches whole arguments: both separate "--safe-mode" entries go, while "x --safe-mode" stays
	// because it is a single value. With true, the option is appended at the end.
	EXPECT_EQ(BuildRelaunchArguments(args, false),
		  QStringList({"/opt/tavixlive", "--collection", "x --safe-mode"}));
	EXPECT_EQ(BuildRelaunchArguments({"/opt/tavixlive", "-m"}, true),
		  QStringList({"/opt/tavixlive", "-m", "--safe-mode"}));
}

TEST(SafeModeSentinel, LifecycleRules)
{
	// Must come before SentinelFilePath(), which then resolves inside the scratch folder; the next
	// assertion stops the test before any other path is touched.
	ScratchConfig config;
	QDir().mkpath(config.path() + "/tavixlive");
	std::string sentinel = SentinelFilePath();
	ASSERT_EQ(sentinel, config.file("tavixlive/safe_mode"));

	/* Normal run: created at start, removed at exit. */
	{
		LaunchOptions options;
		CheckSafeModeSentinel(options);
		EXPECT_FALSE(options.uncleanShutdown);
		EXPECT_TRUE(os_file_exists(sentinel.c_str()));
		RemoveSafeModeSentinel();
		EXPECT_FALSE(os_file_exists(sentinel.c_str()));
	}

	/* Left behind by a killed run: reported, and a clean exit clears it. */
	{
		// Zero bytes are written, since the file's presence alone marks the earlier run as
		// unfinished.
		os_quick_write_utf8_file(sentinel.c_str(), nullptr, 0, false);
		LaunchOptions options;
		CheckSafeModeSentinel(options);
		EXPECT_TRUE(options.uncleanShutdown);
		RemoveSafeModeSentinel();
		EXPECT_FALSE(os_file_exists(sentinel.c_str()));
	}

	/* --multi neither tests nor removes the running instance's sentinel. */
	{
		os_quick_write_utf8_file(sentinel.c_str(), nullptr, 0, false);
		LaunchOptions options;
		const char *argv[] = {"tavixlive", "--multi"};
		// Uses the real parser, so the block also depends on "--multi" setting the options that
		// the sentinel check reads.
		ParseCommandLine(2, argv, options);
		CheckSafeModeSentinel(options);
		EXPECT_FALSE(options.uncleanShutdown);
		// Takes no options, so whether it deletes the file depends on what the preceding check or
		// release call left in place.
		RemoveSafeModeSentinel();
		// The file stays on disk on purpose for the next block, which starts by finding it.
		EXPECT_TRUE(os_file_exists(sentinel.c_str()));
	}

	/* A second instance without --multi gives the sentinel back to the first one. */
	{
		LaunchOptions options;
		CheckSafeModeSentinel(options);
		// True because of the file left by the block above; to this instance a running first one
		// looks the same as a killed one.
		EXPECT_TRUE(options.uncleanShutdown);
		// Has to come before the removal: after the release, RemoveSafeModeSentinel leaves the
		// file alone.
		ReleaseSafeModeSentinel();
		RemoveSafeModeSentinel();
		EXPECT_TRUE(os_file_exists(sentinel.c_str()));
	}
	os_unlink(sentinel.c_str());
}
