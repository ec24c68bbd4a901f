/*
 * Checks where the application keeps its settings, what a first start creates, and how settings of
 * older versions are carried over. A test sets up a scratch configuration root, writes any ini
 * files that an earlier run would have left, and only then runs a start-up step such as AppInit or
 * InitGlobalConfig, because that step reads them. Results are read back from disk through DiskIni
 * or from the configs the application holds open, and LogCapture collects the error messages. The
 * launch options and the application object are shared by the whole process.
 */
#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"

#include <util/bmem.h>
#include <util/config-file.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

/* Reads a saved file back from disk, so a test sees what was written, not what is held in memory. */
class DiskIni {
public:
	// Opens without creating: when the file is missing, ini stays null and the object can still be
	// used and destroyed.
	explicit DiskIni(const std::string &path) { config_open(&ini, path.c_str(), CONFIG_OPEN_EXISTING); }
	~DiskIni() { config_close(ini); }
	bool ok() const { return ini != nullptr; }
	std::string Get(const char *section, const char *key) const
	{
		const char *value = ini ? config_get_string(ini, section, key) : nullptr;
		return value ? value : "<none>";
	}

private:
	config_t *ini = nullptr;
};

void WriteGlobal(const ScratchConfig &config, const QByteArray &text)
{
	WriteTextFile(config.path() + "/tavixlive/global.ini", text);
}

void WriteUser(const ScratchConfig &config, const QByteArray &text)
{
	WriteTextFile(config.path() + "/tavixlive/user.ini", text);
}

} // namespace

TEST(AppConfig, ConfigRootFollowsPortableMode)
{
	ScratchConfig config;
	char path[512];
	ASSERT_GT(GetAppConfigPath(path, sizeof(path), "tavixlive/global.ini"), 0);
	EXPECT_EQ(std::string(path), config.file("tavixlive/global.ini"));
	EXPECT_EQ(GetAppConfigPathString(nullptr), config.path().toStdString());

	launchOptions.portableMode = true;
	// The result is the length of the path without its terminator; a buffer too small for it gives
	// a negative value, as with the 8 bytes below.
	EXPECT_EQ(GetAppConfigPath(path, sizeof(path), "tavixlive/logs"), (int)strlen("../../config/tavixlive/logs"));
	EXPECT_STREQ(path, "../../config/tavixlive/logs");
	EXPECT_EQ(GetAppConfigPathString(nullptr), "../../config");
	char small[8];
	EXPECT_LT(GetAppConfigPath(small, sizeof(small), "tavixlive/logs"), 0);
}

TEST(AppConfig, FreshInstallCreatesFoldersFilesAndDefaults)
{
	ScratchConfig config;
	LogCapture capture;

	App()->AppInit();

	EXPECT_TRUE(capture.errors.isEmpty()) << capture.errors.join("\n").toStdString();
	for (const char *dir : {"basic", "logs", "profiler_data", "crashes", "updates", "plugin_config",
				"basic/profiles", "basic/scenes"})
		EXPECT_TRUE(QDir(config.path() + "/tavixlive/" + dir).exists()) << dir;

	DiskIni global(config.file("tavixlive/global.ini"));
	// A fresh install has nothing to migrate and is marked as done at once.
	EXPECT_EQ(global.Get("General", "Pre31Migrated"), "true");
	DiskIni user(config.file("tavixlive/user.ini"));
	// These flags are written out even when false, so that later starts don't work them out again
	// from the last version.
	for (const char *flag : {"Pre19Defaults", "Pre21Defaults", "Pre23Defaults", "Pre24.1Defaults"})
		EXPECT_EQ(user.Get("General", flag), "false") << flag;

	/* tavix.ini holds sign-in data: owner-only from its creation. */
	struct stat st;
	ASSERT_EQ(stat(config.file("tavixlive/tavix.ini").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	/* A fresh installation has no old collection to move, and says nothing about it. */
	EXPECT_FALSE(capture.Contains("Failed to rename basic scene collection file"));

	config_t *g = App()->GetGlobalConfig();
	EXPECT_EQ(config_get_uint(g, "General", "MaxLogs"), 10u);
	EXPECT_EQ(config_get_int(g, "General", "InfoIncrement"), -1);
	EXPECT_STREQ(config_get_string(g, "General", "ProcessPriority"), "Normal");
	EXPECT_TRUE(config_get_bool(g, "General", "EnableAutoUpdates"));
	EXPECT_STREQ(config_get_string(g, "Video", "Renderer"), "OpenGL");
	EXPECT_TRUE(config_get_bool(g, "Audio", "DisableAudioDucking"));
	EXPECT_TRUE(config_get_bool(g, "General", "BrowserHWAccel"));
	for (const char *key : {"Configuration", "SceneCollections", "Profiles"})
		EXPECT_EQ(std::string(config_get_string(g, "Locations", key)), config.path().toStdString()) << key;

	config_t *u = App()->GetUserConfig();
	EXPECT_TRUE(config_get_bool(u, "General", "ConfirmOnExit"));
	EXPECT_STREQ(config_get_string(u, "General", "HotkeyFocusType"), "NeverDisableHotkeys");
	EXPECT_DOUBLE_EQ(config_get_double(u, "BasicWindow", "SnapDistance"), 10.0);
	const char *trueFlags[] = {"PreviewEnabled",        "SceneDuplicationMode", "SwapScenesMode",
				   "SnappingEnabled",       "ScreenSnapping",       "SourceSnapping",
				   "SpacingHelpersEnabled", "SysTrayEnabled",       "ShowTransitions",
				   "ShowListboxToolbars",   "ShowStatusBar",        "ShowSourceIcons",
				   "ShowContextToolbars",   "StudioModeLabels",     "MultiviewMouseSwitch",
				   "MultiviewDrawNames",    "MultiviewDrawAreas",   "MediaControlsCountdownTimer"};
	const char *falseFlags[] = {
		"PreviewProgramMode", "CenterSnapping", "RecordWhenStreaming", "KeepRecordingWhenStreamStops",
		"SysTrayWhenStarted", "SaveProjectors", "VerticalVolControl"};
	for (const char *key : trueFlags) {
		EXPECT_TRUE(config_has_default_value(u, "BasicWindow", key)) << key;
		EXPECT_TRUE(config_get_bool(u, "BasicWindow", key)) << key;
	}
	for (const char *key : falseFlags) {
		// A key that doesn't exist would also read as false, so the presence of a default is
		// checked as well.
		EXPECT_TRUE(config_has_default_value(u, "BasicWindow", key)) << key;
		EXPECT_FALSE(config_get_bool(u, "BasicWindow", key)) << key;
	}
	EXPECT_STREQ(config_get_string(u, "Basic", "Profile"), "Untitled");
	// The collection chosen at the first start is stored as a user value, not as a default, so it
	// gets saved.
	EXPECT_TRUE(config_has_user_value(u, "Basic", "SceneCollectionFile"));
	EXPECT_TRUE(config_get_bool(u, "Basic", "ConfigOnNewProfile"));
}

TEST(AppConfig, LegacyMigrationsByLastVersion)
{
	// Each flag is true when the last version is older than the one in its name: 23.1 sets just
	// Pre24.1, 18 sets all four. A flag already in the file wins, so version 20 keeps
	// Pre19Defaults=true. The old focus key is converted for 23.1 but no longer for 24.0. Old
	// layout names become numbers in any letter case, "verticalRight" giving 3, and other values
	// stay.
	struct Case {
		const char *name;
		uint32_t lastVersion;
		QByteArray user;
		const char *pre19, *pre21, *pre23, *pre241;
		const char *focusType;
		const char *multiview;
	} cases[] = {
		{"installed by 23.1", PackConfigVersion(23, 1, 0), "[General]\nDisableHotkeysInFocus=true\n", "false",
		 "false", "false", "true", "DisableHotkeysInFocus", "<none>"},
		{"installed by 18", PackConfigVersion(18, 0, 0), "", "true", "true", "true", "true", "<none>",
		 "<none>"},
		{"24.0 keeps the focus key", PackConfigVersion(24, 0, 0), "[General]\nDisableHotkeysInFocus=true\n",
		 "false", "false", "false", "true", "<none>", "<none>"},
		{"flags already set stay", PackConfigVersion(20, 0, 0), "[General]\nPre19Defaults=true\n", "true",
		 "true", "true", "true", "<none>", "<none>"},
		{"old layout name in capitals", PackConfigVersion(30, 0, 0),
		 "[BasicWindow]\nMultiviewLayout=HORIZONTALBOTTOM\n", "false", "false", "false", "false", "<none>",
		 "1"},
		{"last old layout name", PackConfigVersion(30, 0, 0), "[BasicWindow]\nMultiviewLayout=verticalRight\n",
		 "false", "false", "false", "false", "<none>", "3"},
		{"other layout value stays", PackConfigVersion(30, 0, 0), "[BasicWindow]\nMultiviewLayout=grid\n",
		 "false", "false", "false", "false", "<none>", "grid"},
	};

	for (const Case &c : cases) {
		ScratchConfig config;
		// Marked as migrated, so the copy from global.ini to user.ini is skipped and the case's
		// own user.ini is what gets upgraded.
		WriteGlobal(config, QByteArray("[General]\nLastVersion=") + QByteArray::number(c.lastVersion) +
					    "\nPre31Migrated=true\n");
		WriteUser(config, c.user);
		LogCapture capture;
		ASSERT_TRUE(App()->InitGlobalConfig()) << c.name;

		DiskIni user(config.file("tavixlive/user.ini"));
		ASSERT_TRUE(user.ok()) << c.name;
		EXPECT_EQ(user.Get("General", "Pre19Defaults"), c.pre19) << c.name;
		EXPECT_EQ(user.Get("General", "Pre21Defaults"), c.pre21) << c.name;
		EXPECT_EQ(user.Get("General", "Pre23Defaults"), c.pre23) << c.name;
		EXPECT_EQ(user.Get("General", "Pre24.1Defaults"), c.pre241) << c.name;
		EXPECT_EQ(user.Get("General", "HotkeyFocusType"), c.focusType) << c.name;
		EXPECT_EQ(user.Get("BasicWindow", "MultiviewLayout"), c.multiview) << c.name;
		EXPECT_TRUE(capture.errors.isEmpty()) << c.name;
	}
}

TEST(AppConfig, Pre31MigrationCopiesGlobalOnce)
{
	{
		ScratchConfig config;
		// Without the mark and without a user.ini, the global settings are copied across and the
		// mark is set.
		WriteGlobal(config, "[General]\nLastVersion=503316480\n[BasicWindow]\nSnapDistance=4\n");
		LogCapture capture;
		ASSERT_TRUE(App()->InitGlobalConfig());
		EXPECT_TRUE(capture.errors.isEmpty());
		EXPECT_EQ(DiskIni(config.file("tavixlive/user.ini")).Get("BasicWindow", "SnapDistance"), "4");
		EXPECT_EQ(DiskIni(config.file("tavixlive/global.ini")).Get("General", "Pre31Migrated"), "true");
	}
	{
		ScratchConfig config;
		// With both files present nothing is overwritten: the user's file wins, the conflict is
		// reported, and the start still succeeds.
		WriteGlobal(config, "[General]\nLastVersion=503316480\n");
		WriteUser(config, "[General]\nLanguage=ko-KR\n");
		LogCapture capture;
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_EQ(capture.errors.size(), 1);
		EXPECT_EQ(capture.errors[0],
			  "Unable to migrate global configuration - user configuration file already exists.");
		/* Not migrated: tried again next time. */
		EXPECT_EQ(DiskIni(config.file("tavixlive/global.ini")).Get("General", "Pre31Migrated"), "false");
		EXPECT_EQ(DiskIni(config.file("tavixlive/user.ini")).Get("General", "Language"), "ko-KR");
	}
	{
		/* user.ini without any global.ini (the global file was deleted): the new global.ini has nothing of an
		 * old version to move, so the start goes on without an error box and the user's file stays as it is. */
		ScratchConfig config;
		WriteUser(config, "[General]\nFirstRun=true\n");
		LogCapture capture;
		ASSERT_TRUE(App()->InitGlobalConfig());
		EXPECT_TRUE(capture.errors.isEmpty()) << capture.errors.join("\n").toStdString();
		EXPECT_EQ(DiskIni(config.file("tavixlive/global.ini")).Get("General", "Pre31Migrated"), "true");
		EXPECT_EQ(DiskIni(config.file("tavixlive/user.ini")).Get("General", "FirstRun"), "true");
	}
}

TEST(AppConfig, LocationsRedirectAndPortableMode)
{
	// Used by both blocks; the user.ini from the first one stays there, so the second checks the
	// install folder instead.
	QTemporaryDir elsewhere;
	{
		ScratchConfig config;
		WriteGlobal(config, QByteArray("[General]\nPre31Migrated=true\n[Locations]\nConfiguration=") +
					    elsewhere.path().toUtf8() + "\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		EXPECT_TRUE(QFile::exists(elsewhere.path() + "/tavixlive/user.ini"));
		EXPECT_FALSE(QFile::exists(config.path() + "/tavixlive/user.ini"));
		// The redirect moves user.ini but not tavix.ini, which stays in the original root.
		EXPECT_TRUE(QFile::exists(config.path() + "/tavixlive/tavix.ini"));
		EXPECT_EQ(App()->userConfigLocation().string(), elsewhere.path().toStdString());
		// Profiles isn't set in the file and falls back to the default root.
		EXPECT_EQ(App()->userProfilesLocation().string(), config.path().toStdString());
	}
	{
		ScratchConfig config;
		QTemporaryDir install;
		// Two levels below the install folder, so that "../../config" leads to its config folder.
		QString bin = install.path() + "/bin/64bit";
		QDir().mkpath(bin);
		QDir().mkpath(install.path() + "/config/tavixlive");
		// Locations are given here to show that portable mode ignores them.
		WriteTextFile(install.path() + "/config/tavixlive/global.ini",
			      QByteArray("[General]\nPre31Migrated=true\n[Locations]\nConfiguration=") +
				      elsewhere.path().toUtf8() + "\nProfiles=" + elsewhere.path().toUtf8() + "\n");

		// The portable path is relative, so the working directory has to be changed before
		// InitGlobalConfig runs.
		WorkingDirectory cwd(bin);
		launchOptions.portableMode = true;
		ASSERT_TRUE(App()->InitGlobalConfig());
		EXPECT_TRUE(QFile::exists(install.path() + "/config/tavixlive/user.ini"));
		EXPECT_EQ(App()->userConfigLocation().string(), "../../config");
		EXPECT_EQ(App()->userProfilesLocation().string(), "../../config");
		EXPECT_FALSE(QFile::exists(config.path() + "/tavixlive/global.ini"));
	}
}

TEST(AppConfig, BasicLayoutMovesIntoProfilesAndCollections)
{
	ScratchConfig config;
	WriteGlobal(config, "[General]\nPre31Migrated=true\n");
	WriteTextFile(config.path() + "/tavixlive/basic/basic.ini", "[Video]\nBaseCX=1280\n");
	WriteTextFile(config.path() + "/tavixlive/basic/scenes.json", "{\"name\":\"old\"}");
	ASSERT_TRUE(App()->InitGlobalConfig());
	ASSERT_TRUE(App()->InitLocale());

	// scenes.json must not travel along into the profile folder; it becomes the scene collection
	// in the second step.
	MoveBasicToProfiles();
	MoveBasicToSceneCollections();
	EXPECT_TRUE(MakeUserProfileDirs());

	QString basic = config.path() + "/tavixlive/basic";
	EXPECT_EQ(ReadTextFile(basic + "/profiles/Untitled/basic.ini"), "[Video]\nBaseCX=1280\n");
	EXPECT_FALSE(QFile::exists(basic + "/profiles/Untitled/scenes.json"));
	EXPECT_EQ(ReadTextFile(basic + "/scenes/Untitled.json"), "{\"name\":\"old\"}");
	EXPECT_FALSE(QFile::exists(basic + "/scenes.json"));

	/* Once the targets exist, nothing moves again. */
	WriteTextFile(basic + "/basic.ini", "[Video]\nBaseCX=640\n");
	// The profile from the first move, with 1280, must survive a newer basic.ini in the old place.
	MoveBasicToProfiles();
	EXPECT_EQ(ReadTextFile(basic + "/profiles/Untitled/basic.ini"), "[Video]\nBaseCX=1280\n");
}

TEST(AppConfig, UnwritableRootShowsTheFailingFolder)
{
	ScratchConfig config;
	// A plain file in the folder's place makes creation fail even for root, which file permissions
	// would not.
	WriteTextFile(config.path() + "/tavixlive", "a file where the folder should be");
	LogCapture capture;
	EXPECT_FALSE(MakeUserDirs());
	// The other folders would fail as well, but the work stops at the first, so the user sees one
	// message.
	ASSERT_EQ(capture.errors.size(), 1);
	EXPECT_EQ(capture.errors[0], "Failed to create directory " + config.path() + "/tavixlive/basic");
}
