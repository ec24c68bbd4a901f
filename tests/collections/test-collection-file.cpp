/* Loading and saving collection files: round trip of a hand-made file, corrupt and backup files, the coalesced
 * save, the coordinate migration, the scene order, the global audio devices and the default collection. */

#include "collections-fixture.hpp"

#include "util/message-boxes.hpp"

#include <zoz-audio.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSpinBox>

#include <chrono>
#include <thread>

using namespace collectionstest;

namespace {

// Checks what loading and saving do to a collection file, in good cases and bad. The usual path is
// WriteAndActivate to write and load a file, then SaveProjectNow to write at once, or SaveProject
// to queue a write that Drain lets happen, and finally a look at the JSON on disk.
// `saveSuppressionCount` decides whether a save request counts at all, and `clearingFailed`
// records a teardown that left sources behind. Both live in the shared window, so tests that
// change them by hand put them back. References taken to sources must be dropped before the next
// load or teardown, which would otherwise find them alive.
QByteArray MinimalCollection(const QByteArray &name, const QByteArray &extra = QByteArray())
{
	// `extra` lands directly after the sources array, so it has to start with a comma, as in ",
	// \"version\": 1".
	return "{\"name\": \"" + name +
	       "\", \"current_scene\": \"A\", \"sources\": ["
	       "{\"name\": \"A\", \"id\": \"scene\", \"settings\": {\"items\": []}}]" +
	       extra + "}";
}

} // namespace

TEST_F(CollectionsTest, HandMadeCollectionLoadsAndSavesBackWithNothingLost)
{
	QString original = QString(SUITE_SOURCE_DIR) + "/data/rich.json";
	WriteAndActivate("rich.json", ReadTextFile(original), "Rich");

	EXPECT_EQ(SceneNames(), (QStringList{"Main", "Overlay", "Nested Host"}));
	EXPECT_EQ(QString::fromUtf8(zoz_source_get_name(main->GetCurrentSceneSource())), "Main");
	QStringList rows = SourceRows();
	rows.removeAll("In Group"); /* shown too while the group row is expanded */
	EXPECT_EQ(rows, (QStringList{"Overlay", "Group 1", "Hidden Logo", "Background"}));
	EXPECT_EQ(main->Ui()->transitionDuration->value(), 450);
	EXPECT_TRUE(main->Ui()->preview->Locked());

	// A source whose type is not installed is still created and keeps its id, so a save can write
	// it back instead of dropping it.
	ZOZSource mystery = ZOZSourceAdopt(zoz_get_source_by_name("Mystery"));
	ASSERT_TRUE(mystery);
	EXPECT_STREQ(zoz_source_get_id(mystery), "plugin_not_installed");
	// Dropped before the reload further down; a reference still held would keep the source alive
	// through the teardown.
	mystery.reset();

	main->SaveProjectNow();
	QString output;
	// The script compares the untouched original with the studio's file. Exit code 0 means they
	// match, and its output is shown on a mismatch.
	EXPECT_EQ(RunPython("compare-collections.py", {original, Path("rich.json")}, &output), 0)
		<< output.toStdString();

	QJsonObject saved = ReadJson(Path("rich.json"));
	EXPECT_EQ(saved["version"].toInt(), 2);
	EXPECT_TRUE(saved["sources"].isArray());
	EXPECT_TRUE(saved["groups"].isArray());
	EXPECT_EQ(saved["groups"].toArray().size(), 1);

	/* Loading the saved file and saving again still loses nothing. */
	Activate("Rich");
	// The second round starts from a file the studio wrote, so it catches losses that the
	// hand-made form would hide.
	main->SaveProjectNow();
	QString again;
	EXPECT_EQ(RunPython("compare-collections.py", {original, Path("rich.json")}, &again), 0) << again.toStdString();
}

TEST_F(CollectionsTest, UnreadableFileFallsBackOrIsSetAside)
{
	struct Case {
		const char *what;
		QByteArray file;
		QByteArray backup; /* empty: no ".bak" */
		QStringList scenes;
		bool setAside;
	};
	// A good backup is loaded and nothing is set aside. Without one, the bad file moves to
	// ".invalid" and the default scene takes over. An empty file counts as unreadable too.
	const Case cases[] = {
		{"corrupt, no backup",
		 "{\"name\": \"Broken\", \"sources\": [",
		 QByteArray(),
		 {Str("Basic.Scene")},
		 true},
		{"corrupt, good backup", "{ not json", MinimalCollection("Broken"), {"A"}, false},
		{"empty file", "", QByteArray(), {Str("Basic.Scene")}, true},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Both leftovers would spoil the next case: the first case leaves an ".invalid" file that
		// the second expects to be absent, and the second leaves a backup that the third must not
		// find.
		QFile::remove(Path("broken.json.invalid"));
		QFile::remove(Path("broken.json.bak"));
		if (!c.backup.isEmpty())
			WriteTextFile(Path("broken.json.bak"), c.backup);
		WriteTextFile(Path("broken.json"), c.file);

		// Corrupt text cannot supply a display name, so the catalogue entry is made by hand
		// instead of by a refresh.
		main->sceneCollections.clear();
		main->sceneCollections.emplace("Broken",
					       ZOZSceneCollection{"Broken", "broken.json", PathUtf8("broken.json")});
		main->ActivateSceneCollection(main->sceneCollections.at("Broken"));
		Drain();

		EXPECT_EQ(SceneNames(), c.scenes);
		EXPECT_EQ(QFileInfo::exists(Path("broken.json.invalid")), c.setAside);
		if (c.setAside) {
			// The set-aside file has to hold the same bytes, since it is the last copy of what the
			// user had.
			EXPECT_EQ(ReadTextFile(Path("broken.json.invalid")), c.file);
			/* The default collection: one scene, 300 ms, written to the file once saving resumed. */
			EXPECT_EQ(main->Ui()->transitionDuration->value(), 300);
			QJsonObject saved = ReadJson(Path("broken.json"));
			EXPECT_EQ(saved["name"].toString(), "Broken");
			EXPECT_EQ(saved["current_scene"].toString(), QString::fromUtf8(Str("Basic.Scene")));
			EXPECT_EQ(saved["version"].toInt(), 2);
		}
	}
}

TEST_F(CollectionsTest, CorruptFileThatCannotBeSetAsideIsNeverSavedOver)
{
	/* A folder in the way makes both the rename and the copy fail. */
	QByteArray corrupt = "{\"name\": \"Stuck\", \"sour";
	WriteTextFile(Path("stuck.json"), corrupt);
	// The backup is broken as well, so there is nothing to fall back on and the default collection
	// gets loaded.
	WriteTextFile(Path("stuck.json.bak"), "also broken");
	WriteTextFile(Path("stuck.json.invalid/keep"), "x");

	main->sceneCollections.emplace("Stuck", ZOZSceneCollection{"Stuck", "stuck.json", PathUtf8("stuck.json")});
	main->ActivateSceneCollection(main->sceneCollections.at("Stuck"));
	Drain();
	// Tries both ways of saving, queued and immediate. Either one would replace the corrupt but
	// perhaps recoverable file with the default collection.
	main->SaveProject();
	main->SaveProjectNow();
	Drain();

	EXPECT_EQ(SceneNames(), QStringList{QString::fromUtf8(Str("Basic.Scene"))});
	EXPECT_EQ(ReadTextFile(Path("stuck.json")), corrupt);
	// A save over an existing file leaves a backup of it, so a changed ".bak" would also give away
	// a write.
	EXPECT_EQ(ReadTextFile(Path("stuck.json.bak")), "also broken");
}

TEST_F(CollectionsTest, SavesAreCoalescedAndSuppressed)
{
	WriteAndActivate("a.json", MinimalCollection("Coalesce"), "Coalesce");
	// Lets saves left over from the activation finish, so they are not counted below.
	Drain();

	// With both files gone, the collection file shows that at least one write happened, and the
	// ".bak" shows that a second one followed.
	auto reset = [this]() {
		QFile::remove(Path("a.json"));
		QFile::remove(Path("a.json.bak"));
	};

	/* Ten requests in one turn: one write, so no backup of a previous write exists. */
	reset();
	for (int i = 0; i < 10; i++)
		main->SaveProject();
	// SaveProject only queues; the write needs a turn of the event loop.
	EXPECT_FALSE(QFileInfo::exists(Path("a.json")));
	Drain();
	EXPECT_TRUE(QFileInfo::exists(Path("a.json")));
	EXPECT_FALSE(QFileInfo::exists(Path("a.json.bak")));

	/* Nested brackets: nothing until the outermost end, then one write. */
	reset();
	main->DeferSaveBegin();
	main->DeferSaveBegin();
	main->SaveProject();
	// Inside the brackets the request is dropped without a trace. The write seen later comes from
	// the outermost DeferSaveEnd, which asks for a save itself: the counter goes 2, 1, 0, and just
	// the step to 0 does so.
	EXPECT_FALSE(main->projectChanged);
	main->DeferSaveEnd();
	Drain();
	EXPECT_FALSE(QFileInfo::exists(Path("a.json")));
	main->DeferSaveEnd();
	Drain();
	EXPECT_TRUE(QFileInfo::exists(Path("a.json")));
	EXPECT_FALSE(QFileInfo::exists(Path("a.json.bak")));

	/* An unbalanced end neither writes nor pushes the counter below zero. */
	reset();
	main->DeferSaveEnd();
	// At -1 the next DeferSaveBegin would reach 0 and hold nothing back.
	EXPECT_EQ(main->saveSuppressionCount.load(), 0);
	Drain();
	EXPECT_FALSE(QFileInfo::exists(Path("a.json")));

	/* A save requested while a load runs is dropped, not remembered. */
	main->saveSuppressionCount = 1;
	main->SaveProject();
	EXPECT_FALSE(main->projectChanged);
	// Set directly, because DeferSaveEnd would request a save of its own and hide whether the
	// dropped one came back.
	main->saveSuppressionCount = 0;
	Drain();
	EXPECT_FALSE(QFileInfo::exists(Path("a.json")));
}

TEST_F(CollectionsTest, UnknownCurrentCollectionWritesNothingAndDoesNotThrow)
{
	WriteAndActivate("a.json", MinimalCollection("Known"), "Known");
	QFile::remove(Path("a.json"));

	const char *names[] = {"", "Not In The Catalogue"};
	for (const char *name : names) {
		SCOPED_TRACE(name);
		// The collection stays loaded while the config names one that the catalogue does not have,
		// so there is no file to save it to.
		config_set_string(App()->GetUserConfig(), "Basic", "SceneCollection", name);
		LogCapture log;
		EXPECT_NO_THROW(main->SaveProjectNow());
		// The queued save runs from the event loop, and Qt does not support exceptions passing
		// through its event delivery, so this path must hold the error in too.
		EXPECT_NO_THROW({
			main->SaveProject();
			Drain();
		});
		EXPECT_TRUE(log.Contains("collection"));
		// The data must not go to the previously active file as a guess.
		EXPECT_FALSE(QFileInfo::exists(Path("a.json")));
	}
}

TEST_F(CollectionsTest, CoordinateMigrationKeepsTheOriginalOnce)
{
	struct Case {
		const char *what;
		QByteArray extra;
		QByteArray existingV1; /* empty: none */
		bool absolute;
		bool v1Written;
	};
	// Without a resolution, version 1 cannot be converted: it stays absolute and needs no copy.
	// With one, it is converted and the original is kept as ".v1", unless such a copy exists,
	// which is then left alone. Version 2 is already converted.
	const Case cases[] = {
		{"version 1 without resolution", ", \"version\": 1", QByteArray(), true, false},
		{"no version, canvas-sized resolution", ", \"resolution\": {\"x\": 1280, \"y\": 720}", QByteArray(),
		 false, true},
		{"existing copy kept", ", \"version\": 1, \"resolution\": {\"x\": 1280, \"y\": 720}", "old copy", false,
		 false},
		{"version 2", ", \"version\": 2, \"migration_resolution\": {\"x\": 1920, \"y\": 1080}", QByteArray(),
		 false, false},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		QFile::remove(Path("m.json.v1"));
		if (!c.existingV1.isEmpty())
			WriteTextFile(Path("m.json.v1"), c.existingV1);
		QByteArray file = MinimalCollection("Migrate", c.extra);
		WriteAndActivate("m.json", file, "Migrate");

		EXPECT_EQ(main->absoluteCoordinates, c.absolute);
		QAction *action = main->Ui()->actionRemigrateSceneCollection;
		EXPECT_EQ(action->isEnabled(), c.absolute);
		EXPECT_EQ(action->text(), QTStr(c.absolute ? "Basic.MainMenu.SceneCollection.Migrate"
							   : "Basic.MainMenu.SceneCollection.Remigrate"));

		// The new copy is compared as parsed JSON, so layout and key order may differ. The older
		// copy is compared byte for byte, because it must not be touched.
		if (c.v1Written)
			EXPECT_EQ(QJsonDocument::fromJson(ReadTextFile(Path("m.json.v1"))),
				  QJsonDocument::fromJson(file));
		else if (!c.existingV1.isEmpty())
			EXPECT_EQ(ReadTextFile(Path("m.json.v1")), c.existingV1);
		else
			EXPECT_FALSE(QFileInfo::exists(Path("m.json.v1")));

		main->SaveProjectNow();
		QJsonObject saved = ReadJson(Path("m.json"));
		// Absolute coordinates are saved as version 1 again; marked as 2, they would be read as
		// converted on the next load.
		EXPECT_EQ(saved["version"].toInt(), c.absolute ? 1 : 2);
		if (!c.absolute) {
			QJsonObject migration = saved["migration_resolution"].toObject();
			EXPECT_GT(migration["x"].toInt(), 0);
		} else {
			EXPECT_FALSE(saved.contains("migration_resolution"));
		}
	}
}

TEST_F(CollectionsTest, SceneOrderSkipsUnknownNamesWithoutReusingTheirPlace)
{
	QByteArray file = "{\"name\": \"Order\", \"current_scene\": \"B\","
			  "\"scene_order\": [{\"name\": \"C\"}, {\"name\": \"X\"}, {\"name\": \"A\"}],"
			  "\"transition_duration\": 0, \"current_transition\": \"No Such Transition\","
			  "\"sources\": ["
			  "{\"name\": \"A\", \"id\": \"scene\", \"settings\": {\"items\": []}},"
			  "{\"name\": \"B\", \"id\": \"scene\", \"settings\": {\"items\": []}},"
			  "{\"name\": \"C\", \"id\": \"scene\", \"settings\": {\"items\": []}}]}";
	WriteAndActivate("order.json", file, "Order");

	// C goes to place 0. X is unknown but still uses up place 1, so A goes to 2 and the unlisted B
	// ends up between them. Giving A the place of X would result in C, A, B.
	EXPECT_EQ(SceneNames(), (QStringList{"C", "B", "A"}));
	EXPECT_EQ(QString::fromUtf8(zoz_source_get_name(main->GetCurrentSceneSource())), "B");
	// The stored 0 is not accepted as a duration, so the default of 300 applies, and the unknown
	// transition does not stop the load.
	EXPECT_EQ(main->Ui()->transitionDuration->value(), 300);

	main->SaveProjectNow();
	QJsonArray order = ReadJson(Path("order.json"))["scene_order"].toArray();
	// The saved order lists the scenes that exist: X is gone and B now has its own entry.
	ASSERT_EQ(order.size(), 3);
	EXPECT_EQ(order[0].toObject()["name"].toString(), "C");
	EXPECT_EQ(order[2].toObject()["name"].toString(), "A");
}

TEST_F(CollectionsTest, GlobalAudioDevicesLoadUnderTranslatedOrPlainKeys)
{
	const char *keys[] = {"DesktopAudioDevice1", Str("DesktopAudioDevice1")};
	for (const char *key : keys) {
		SCOPED_TRACE(key);
		QByteArray device = QByteArray(",\"") + key +
				    "\": {\"name\": \"Desk\", \"id\": \"wasapi_input_capture\", \"settings\": "
				    "{\"device_id\": \"default\"}}";
		WriteAndActivate("audio.json", MinimalCollection("Audio", device), "Audio");

		ZOZSource channel = ZOZSource::Adopt(zoz_get_output_source(1));
		ASSERT_TRUE(channel);
		EXPECT_STREQ(zoz_source_get_name(channel), "Desk");
		// Released before the next activation clears the old collection; otherwise the device
		// would outlive it.
		channel.reset();

		/* Saved under the current language's text, and not in "sources". */
		main->SaveProjectNow();
		QJsonObject saved = ReadJson(Path("audio.json"));
		EXPECT_EQ(saved[QString::fromUtf8(Str("DesktopAudioDevice1"))].toObject()["name"].toString(), "Desk");
		// A device listed in both places would be created twice on the next load.
		for (const QJsonValue &source : saved["sources"].toArray())
			EXPECT_NE(source.toObject()["name"].toString(), "Desk");
	}

	/* A collection without devices leaves the channels empty and writes none of the keys. */
	WriteAndActivate("audio.json", MinimalCollection("Audio"), "Audio");
	// A null result carries no reference, so nothing needs releasing here.
	EXPECT_EQ(zoz_get_output_source(1), nullptr);
	main->SaveProjectNow();
	EXPECT_FALSE(ReadJson(Path("audio.json")).contains(QString::fromUtf8(Str("DesktopAudioDevice1"))));
}

TEST_F(CollectionsTest, VirtualCameraSelectionReadsOlderForms)
{
	struct Case {
		QByteArray object;
		VCamOutputType type;
	};
	// "type2", "type" and "internal" are three ways of storing the choice. An empty object gives
	// the program view, and an "internal" value outside the known ones, such as 5, gives Invalid
	// instead of a nearby choice.
	const Case cases[] = {
		{"{\"type2\": 1, \"scene\": \"A\"}", VCamOutputType::SceneOutput},
		{"{\"type\": 2, \"source\": \"S\"}", VCamOutputType::SourceOutput},
		{"{\"internal\": 1}", VCamOutputType::PreviewOutput},
		{"{}", VCamOutputType::ProgramView},
		{"{\"internal\": 5}", VCamOutputType::Invalid},
	};
	main->vcamAvailable = true;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.object.constData());
		WriteAndActivate("vcam.json", MinimalCollection("VCam", ", \"virtual-camera\": " + c.object), "VCam");
		EXPECT_EQ(main->vcamConfig.type, c.type);
	}
	main->vcamAvailable = false;
}

TEST_F(CollectionsTest, TeardownLeavesNoSources)
{
	QString original = QString(SUITE_SOURCE_DIR) + "/data/rich.json";
	WriteAndActivate("rich.json", ReadTextFile(original), "Rich");

	LogCapture log;
	// Starts from a known count, so the 0 expected after the teardown shows that it undid its own
	// suppression.
	main->saveSuppressionCount = 0;
	main->ClearSceneData();

	int count = 0;
	zoz_enum_sources(
		[](void *param, zoz_source_t *) {
			(*static_cast<int *>(param))++;
			// Returning true keeps the enumeration going; false would end it after the first
			// source.
			return true;
		},
		&count);
	EXPECT_EQ(count, 0);
	EXPECT_FALSE(main->clearingFailed);
	EXPECT_EQ(main->saveSuppressionCount.load(), 0);
	EXPECT_EQ(main->Ui()->scenes->count(), 0);
	EXPECT_TRUE(log.Contains("All scene data cleared"));

	/* A source someone still holds survives: the teardown says so and keeps saving off. */
	ZOZSource held = ZOZSource::Adopt(zoz_source_create("color_source", "Held", nullptr, nullptr));
	main->ClearSceneData();
	EXPECT_TRUE(main->clearingFailed);
	// The teardown keeps its suppression in place, so leftovers of one collection cannot be saved
	// into another.
	EXPECT_EQ(main->saveSuppressionCount.load(), 1);
	EXPECT_TRUE(log.Contains("Not all sources were cleared"));
	held.reset();
	// Cleared by hand once the reference is gone, so the last part starts without the earlier
	// failure and its final check means something.
	main->clearingFailed = false;

	/* A source another thread holds only for a moment, as the render and audio threads hold the sources of the
	 * frame they work on, is not a leak: the teardown waits for it. */
	WriteAndActivate("rich.json", ReadTextFile(original), "Rich");
	ZOZSource brief = ZOZSource::Adopt(zoz_source_create("color_source", "Brief", nullptr, nullptr));
	// The thread uses `brief` by reference, so it has to be joined before that variable goes out
	// of scope; destroying a joinable std::thread would also end the process.
	std::thread holder([&brief]() {
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		brief.reset();
	});
	// Called while the other thread still has up to 300 ms to go, so it passes only if the
	// teardown waits at least that long before it reports a failure.
	main->ClearSceneData();
	holder.join();
	EXPECT_FALSE(main->clearingFailed);
}
