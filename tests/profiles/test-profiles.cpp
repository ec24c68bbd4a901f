/* Profiles of the main window: folder naming, the catalogue and its menu, creating, duplicating, renaming,
 * removing and switching, with the events each raises and what each leaves on disk. */

#include "profiles-fixture.hpp"

#include <util/config-file.h>

#include <QCoreApplication>
#include <QPointer>

#include <stdexcept>
#include <sys/stat.h>

using namespace profilestest;

namespace {

// Follows profiles through their life in the main window: creating, duplicating, renaming,
// removing, switching and rescanning. The tests act through the window's own methods and menu
// entries, then compare the catalogue, the menu, the user settings, the recorded events and the
// folders on disk. ReadName opens a basic.ini afresh instead of asking the running window, and
// returns a marker text on failure so that the comparison shows what went wrong. The events list
// builds up across calls, so tests clear it before a step whose events they compare.
std::string ReadName(const std::string &ini)
{
	config_t *config = nullptr;
	if (config_open(&config, ini.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
		return "<unreadable>";
	const char *name = config_get_string(config, "General", "Name");
	std::string result = name ? name : "<none>";
	config_close(config);
	return result;
}

} // namespace

TEST_F(ProfilesTest, StartUpCreatesTheConfiguredProfile)
{
	EXPECT_EQ(CurrentSetting("Profile"), "Untitled");
	EXPECT_EQ(CurrentSetting("ProfileDir"), "Untitled");
	EXPECT_EQ(ReadName(ProfileFolder("Untitled") + "/basic.ini"), "Untitled");
	EXPECT_EQ(main->GetCurrentProfile().directoryName, "Untitled");
	EXPECT_EQ(MenuEntries(), QStringList{"Untitled"});
	// The only profile can't be removed, so the action is disabled.
	EXPECT_FALSE(main->ui->actionRemoveProfile->isEnabled());
}

TEST_F(ProfilesTest, NewProfileFoldersAreSafeUniqueAndPrivate)
{
	struct Case {
		const char *name;
		const char *folder;
	};
	const Case cases[] = {
		{"My Profile", "My_Profile"}, {"My_Profile", "My_Profile2"},      {"!!! ???", "_"},
		{"***", "characters_only"},   {"Untitled copy", "Untitled_copy"}, {"../escape", "escape"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		events.clear();
		const ZOZProfile &profile = main->SetupNewProfile(c.name);
		EXPECT_EQ(profile.directoryName, c.folder);
		EXPECT_EQ(profile.path, ProfileFolder(c.folder));
		EXPECT_TRUE(fs::is_directory(profile.path));
		EXPECT_EQ(Permissions(profile.path), 0700u);
		EXPECT_EQ(events, std::vector<int>{ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED});
	}

	// The name is compared as given, not as a folder: "My_Profile" was accepted beside "My
	// Profile", but repeating "My Profile" throws.
	EXPECT_THROW(main->SetupNewProfile("My Profile"), std::invalid_argument);
	EXPECT_THROW(main->SetupNewProfile(""), std::invalid_argument);
	// SetupNewProfile only creates; none of the calls above has switched the profile.
	EXPECT_EQ(CurrentSetting("Profile"), "Untitled");
}

TEST_F(ProfilesTest, CreateDuplicateRenameRemoveAndDelete)
{
	// From here to the end each step works on what the one before left behind, so steps can't be
	// reordered or removed on their own.
	ASSERT_TRUE(main->CreateNewProfile("Beta"));
	EXPECT_EQ(events,
		  (std::vector<int>{ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED, ZOZ_FRONTEND_EVENT_PROFILE_CHANGED}));
	EXPECT_EQ(CurrentSetting("Profile"), "Beta");
	EXPECT_EQ(ReadName(ProfileFolder("Beta") + "/basic.ini"), "Beta");
	EXPECT_EQ(Permissions(ProfileFolder("Beta") + "/basic.ini"), 0600u);
	// A taken name makes this return false, whereas SetupNewProfile throws for it.
	EXPECT_FALSE(main->CreateNewProfile("Beta"));

	/* A duplicate carries every file of the folder, not only the profile's own. */
	WriteTextFile(QString::fromStdString(ProfileFolder("Beta") + "/notes.txt"), "kept");
	WriteTextFile(QString::fromStdString(ProfileFolder("Beta") + "/service.json"), "{}");
	events.clear();
	// Copies the active profile, Beta, and makes the copy active.
	ASSERT_TRUE(main->CreateDuplicateProfile("alpha"));
	EXPECT_EQ(events,
		  (std::vector<int>{ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED, ZOZ_FRONTEND_EVENT_PROFILE_CHANGED}));
	EXPECT_EQ(FilesIn(ProfileFolder("alpha")),
		  (std::vector<std::string>{"basic.ini", "notes.txt", "service.json"}));
	// The copied basic.ini must get the new name while the source keeps its own.
	EXPECT_EQ(ReadName(ProfileFolder("alpha") + "/basic.ini"), "alpha");
	EXPECT_EQ(ReadName(ProfileFolder("Beta") + "/basic.ini"), "Beta");
	// The permissions are tightened for the additional file too, not only for the profile's own.
	EXPECT_EQ(Permissions(ProfileFolder("alpha") + "/notes.txt"), 0600u);

	/* Menu: case-insensitive; catalogue: byte order. */
	EXPECT_EQ(MenuEntries(), (QStringList{"alpha", "Beta", "Untitled"}));
	EXPECT_EQ(main->profiles.begin()->first, "Beta");
	EXPECT_TRUE(main->ui->actionRemoveProfile->isEnabled());
	EXPECT_TRUE(MenuEntry("alpha")->isChecked());
	EXPECT_FALSE(MenuEntry("Beta")->isChecked());

	events.clear();
	// A rename gives the profile a new folder with all its files and removes the old one. It
	// raises the same two events as creating a profile and then the one for the rename.
	main->RenameCurrentProfile("gamma");
	EXPECT_EQ(events, (std::vector<int>{ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED, ZOZ_FRONTEND_EVENT_PROFILE_CHANGED,
					    ZOZ_FRONTEND_EVENT_PROFILE_RENAMED}));
	EXPECT_FALSE(fs::exists(ProfileFolder("alpha")));
	EXPECT_EQ(FilesIn(ProfileFolder("gamma")),
		  (std::vector<std::string>{"basic.ini", "notes.txt", "service.json"}));
	EXPECT_EQ(ReadName(ProfileFolder("gamma") + "/basic.ini"), "gamma");
	EXPECT_EQ(main->profiles.count("alpha"), 0u);
	EXPECT_EQ(CurrentSetting("Profile"), "gamma");
	EXPECT_EQ(CurrentSetting("ProfileDir"), "gamma");

	/* Removing the active profile switches to the catalogue's first one (Beta), not the first menu entry. */
	events.clear();
	RemoveActiveProfile();
	EXPECT_EQ(events, (std::vector<int>{ZOZ_FRONTEND_EVENT_PROFILE_CHANGING, ZOZ_FRONTEND_EVENT_PROFILE_CHANGED}));
	EXPECT_FALSE(fs::exists(ProfileFolder("gamma")));
	EXPECT_EQ(CurrentSetting("Profile"), "Beta");
	EXPECT_EQ(MenuEntries(), (QStringList{"Beta", "Untitled"}));

	/* Deleting another profile asks nothing. */
	dockstest::BoxAnswerer answerer(QTStr("No"));
	events.clear();
	main->DeleteProfile("Untitled");
	// The answerer would have said No, so a question asked here would also have kept the profile.
	EXPECT_EQ(answerer.asked, 0);
	EXPECT_EQ(events, std::vector<int>{ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED});
	EXPECT_FALSE(fs::exists(ProfileFolder("Untitled")));
	EXPECT_EQ(MenuEntries(), QStringList{"Beta"});
	EXPECT_FALSE(main->ui->actionRemoveProfile->isEnabled());

	/* With one profile left nothing is removed. */
	RemoveActiveProfile();
	EXPECT_TRUE(fs::exists(ProfileFolder("Beta")));
	EXPECT_EQ(CurrentSetting("Profile"), "Beta");
}

TEST_F(ProfilesTest, RenamingToTheSameSafeNameUsesANumberedFolder)
{
	ASSERT_TRUE(main->CreateNewProfile("Show"));
	// "Show!" and "Show" give the same folder name, and the old folder is still there when the new
	// one is chosen. The profile therefore moves to "Show2" before "Show" is removed.
	main->RenameCurrentProfile("Show!");
	EXPECT_EQ(main->GetCurrentProfile().directoryName, "Show2");
	EXPECT_FALSE(fs::exists(ProfileFolder("Show")));
	EXPECT_EQ(ReadName(ProfileFolder("Show2") + "/basic.ini"), "Show!");
}

TEST_F(ProfilesTest, DeletingTheActiveProfileAsksFirst)
{
	ASSERT_TRUE(main->CreateNewProfile("Second"));
	{
		// The inner block ends this answerer before the one saying Yes is made, so only one is at
		// work at a time.
		dockstest::BoxAnswerer answerer(QTStr("No"));
		main->DeleteProfile("Second");
		EXPECT_EQ(answerer.asked, 1);
	}
	EXPECT_TRUE(fs::exists(ProfileFolder("Second")));
	EXPECT_EQ(CurrentSetting("Profile"), "Second");

	dockstest::BoxAnswerer answerer(QTStr("Yes"));
	main->DeleteProfile("Second");
	// Counted by the new answerer alone, so this is again one question and not a total of two.
	EXPECT_EQ(answerer.asked, 1);
	EXPECT_FALSE(fs::exists(ProfileFolder("Second")));
	EXPECT_EQ(CurrentSetting("Profile"), "Untitled");

	// An unknown name is only logged; the call neither throws nor switches.
	LogCapture log;
	main->DeleteProfile("Nobody");
	EXPECT_TRUE(log.Contains("Invalid profile name: Nobody"));
}

TEST_F(ProfilesTest, MenuEntriesSwitchProfiles)
{
	ASSERT_TRUE(main->CreateNewProfile("Other"));
	ASSERT_EQ(CurrentSetting("Profile"), "Other");

	/* The checked entry stays checked and nothing happens. */
	events.clear();
	MenuEntry("Other")->trigger();
	EXPECT_TRUE(MenuEntry("Other")->isChecked());
	EXPECT_TRUE(events.empty());

	// A QPointer turns null when its object is destroyed, which lets the end of the test see when
	// the entry really goes.
	QPointer<QAction> entry = MenuEntry("Untitled");
	// Switching rebuilds the menu while the triggered signal of this very entry is still being
	// delivered. Deleting the entry at once would destroy the sender in the middle of its own
	// signal.
	entry->trigger();
	EXPECT_EQ(events, (std::vector<int>{ZOZ_FRONTEND_EVENT_PROFILE_CHANGING, ZOZ_FRONTEND_EVENT_PROFILE_CHANGED}));
	EXPECT_EQ(CurrentSetting("Profile"), "Untitled");
	EXPECT_EQ(ReadName(ProfileFolder("Untitled") + "/basic.ini"), "Untitled");
	EXPECT_TRUE(MenuEntry("Untitled")->isChecked());
	EXPECT_FALSE(MenuEntry("Other")->isChecked());

	/* The sender left the menu but lives until the event loop runs again. */
	ASSERT_FALSE(entry.isNull());
	EXPECT_FALSE(main->ui->profileMenu->actions().contains(entry.data()));
	// Deferred deletions wait for an event loop, which the test doesn't run, so they are delivered
	// here by hand.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(entry.isNull());
}

TEST_F(ProfilesTest, RescanReadsNamesFromDisk)
{
	WriteTextFile(ProfilesFolder() + "/NoIni/readme.txt", "not a profile");
	// Without a Name the folder's own name is used, while the folder without a basic.ini above is
	// skipped altogether.
	WriteTextFile(ProfilesFolder() + "/Nameless/basic.ini", "[Video]\nBaseCX=640\n");
	WriteTextFile(ProfilesFolder() + "/Named/basic.ini", "[General]\nName=Shown Name\n");
	WriteTextFile(ProfilesFolder() + "/Named2/basic.ini", "[General]\nName=Shown Name\n");

	main->RefreshProfiles(true);
	EXPECT_EQ(MenuEntries(), (QStringList{"Nameless", "Shown Name", "Untitled"}));
	ASSERT_EQ(main->profiles.count("Nameless"), 1u);
	EXPECT_EQ(main->profiles.at("Nameless").directoryName, "Nameless");
	// Both folders claim the same name and only one can be in the catalogue. Which one is left
	// open, so either is accepted.
	std::string shownFolder = main->profiles.at("Shown Name").directoryName;
	EXPECT_TRUE(shownFolder == "Named" || shownFolder == "Named2") << shownFolder;
}

TEST_F(ProfilesTest, FailedDuplicateLeavesNoPhantomProfile)
{
	/* A special file cannot be copied, so the copy of the folder fails part way. */
	ASSERT_EQ(mkfifo((ProfileFolder("Untitled") + "/pipe").c_str(), 0600), 0);

	// Cleared after the start-up, so the last event checked below comes from the failed duplicate.
	events.clear();
	LogCapture log;
	EXPECT_FALSE(main->CreateDuplicateProfile("Copy"));
	EXPECT_TRUE(log.Contains("Failed to copy files for cloned profile: Copy"));
	// The half-made profile has to be taken back everywhere: catalogue, folder, menu and current
	// setting.
	EXPECT_EQ(main->profiles.count("Copy"), 0u);
	EXPECT_FALSE(fs::exists(ProfileFolder("Copy")));
	EXPECT_EQ(MenuEntries(), QStringList{"Untitled"});
	EXPECT_EQ(CurrentSetting("Profile"), "Untitled");
	// Only the last event is fixed: the list must be announced once more after the profile was
	// withdrawn, so that listeners don't keep the name.
	EXPECT_EQ(events.back(), ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED);

	// The pipe is still there, so the copy behind a rename fails too. Here the failure is thrown,
	// and the original must survive with its files.
	EXPECT_THROW(main->RenameCurrentProfile("Moved"), std::logic_error);
	EXPECT_EQ(main->profiles.count("Moved"), 0u);
	EXPECT_EQ(main->profiles.count("Untitled"), 1u);
	EXPECT_FALSE(fs::exists(ProfileFolder("Moved")));
	EXPECT_TRUE(fs::exists(ProfileFolder("Untitled") + "/basic.ini"));
}

TEST_F(ProfilesTest, RestartRequirementsCompareAudioSettings)
{
	// Fixes the side compared against, 48000 and Stereo, in memory, so the rows don't depend on
	// the fixture's audio settings.
	config_t *active = main->Config();
	config_set_uint(active, "Audio", "SampleRate", 48000);
	config_set_string(active, "Audio", "ChannelSetup", "Stereo");

	struct Case {
		const char *ini;
		std::vector<std::string> expected;
	};
	const std::string channels = Str("Basic.Settings.Audio.Channels");
	const std::string rate = Str("Basic.Settings.Audio.SampleRate");
	// The result lists the translated names of the settings that differ, channels before rate. A
	// key that is absent, or a rate of 0, counts as no difference: "SampleRate=44100" alone
	// reports only the rate and says nothing about the channels.
	const Case cases[] = {
		{"", {}},
		{"[Audio]\nSampleRate=48000\nChannelSetup=Stereo\n", {}},
		{"[Audio]\nSampleRate=44100\n", {rate}},
		{"[Audio]\nChannelSetup=5.1\n", {channels}},
		{"[Audio]\nChannelSetup=5.1\nSampleRate=44100\n", {channels, rate}},
		{"[Audio]\nSampleRate=0\n", {}},
	};
	int index = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.ini);
		// The running number gives every row its own file.
		QString path = config.path() + QString("/restart%1.ini").arg(index++);
		WriteTextFile(path, c.ini);
		config_t *other = nullptr;
		ASSERT_EQ(config_open(&other, path.toUtf8().constData(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
		EXPECT_EQ(main->GetRestartRequirements(other), c.expected);
		config_close(other);
	}
}

TEST_F(ProfilesTest, SwitchingToDifferentAudioAsksForRestart)
{
	WriteTextFile(ProfilesFolder() + "/Studio/basic.ini", "[General]\nName=Studio\n[Audio]\nSampleRate=44100\n");
	// The folder was written directly to disk, so the menu has no entry for it until this rescan.
	main->RefreshProfiles(true);

	// Saying No declines only the restart: the switch to Studio must still have happened.
	dockstest::BoxAnswerer answerer(QTStr("No"));
	MenuEntry("Studio")->trigger();
	EXPECT_EQ(answerer.asked, 1);
	EXPECT_FALSE(restartRequested);
	EXPECT_EQ(CurrentSetting("Profile"), "Studio");

	/* Back to a profile with the same rate: nothing to ask. */
	config_set_uint(main->Config(), "Audio", "SampleRate", 48000);
	MenuEntry("Untitled")->trigger();
	// The count runs over both switches, so it stays at 1 when the second one asks nothing.
	EXPECT_EQ(answerer.asked, 1);
}
