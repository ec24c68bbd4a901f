/* The collection catalogue and menu: file names of new collections, the two orders, switching from the menu, and
 * new, duplicate, rename, remove and export with their failure paths. */

#include "collections-fixture.hpp"

#include "util/file-names.hpp"
#include "util/message-boxes.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTimer>

using namespace collectionstest;

namespace {

// Runs the main window's collection operations against real files and checks four places that must
// agree: the catalogue in `sceneCollections`, the menu, the user config and the folder on disk.
// The tests write small JSON files, refresh or activate, call an operation or trigger its menu
// entry, and read the results back. The order matters, because a file has to exist before the
// refresh that lists it, and a collection has to be active before it can be duplicated, renamed,
// removed or exported. Menu actions are looked up again after a switch, since switching rebuilds
// them.
QByteArray CollectionWithAudio(const QByteArray &name)
{
	return "{\"name\": \"" + name +
	       "\", \"current_scene\": \"A\","
	       "\"DesktopAudioDevice1\": {\"name\": \"Desk\", \"uuid\": \"aaaa-desk\", \"id\": "
	       "\"wasapi_input_capture\"},"
	       "\"sources\": ["
	       "{\"name\": \"A\", \"uuid\": \"aaaa-1\", \"id\": \"scene\", \"settings\": {\"items\": ["
	       "{\"name\": \"G\", \"id\": 1}, {\"name\": \"b source\", \"id\": 2}, {\"name\": \"C source\", \"id\": "
	       "3}]}},"
	       "{\"name\": \"b source\", \"uuid\": \"aaaa-2\", \"id\": \"color_source\"},"
	       "{\"name\": \"C source\", \"uuid\": \"aaaa-3\", \"id\": \"color_source\"}],"
	       "\"groups\": [{\"name\": \"G\", \"uuid\": \"aaaa-g\", \"id\": \"group\", \"settings\": {\"items\": "
	       "[]}}]}";
}

QStringList MenuEntries(QMenu *menu)
{
	QStringList names;
	for (QAction *action : menu->actions()) {
		// The `file_name` property marks an action as a collection. Other actions are passed over,
		// so the result can be compared as an exact list.
		if (action->property("file_name").isValid())
			names << action->text();
	}
	return names;
}

// Returns nullptr when no collection entry has that text. The action belongs to the menu and dies
// when the menu is rebuilt, so don't keep the pointer across a switch.
QAction *MenuEntry(QMenu *menu, const QString &name)
{
	for (QAction *action : menu->actions()) {
		if (action->property("file_name").isValid() && action->text() == name)
			return action;
	}
	return nullptr;
}

// Keyed by name so that two files can be compared whatever order their arrays have. A repeated
// name keeps the last uuid, and a missing uuid becomes an empty string.
std::map<std::string, std::string> UuidsByName(const QJsonArray &array)
{
	std::map<std::string, std::string> uuids;
	for (const QJsonValue &value : array)
		uuids[value.toObject()["name"].toString().toStdString()] =
			value.toObject()["uuid"].toString().toStdString();
	return uuids;
}

} // namespace

TEST_F(CollectionsTest, NewCollectionFilesGetSafeUniqueNames)
{
	WriteTextFile(Path("My_Scenes.json"), "{}");
	WriteTextFile(Path("Taken.json"), "{\"name\": \"T1\"}");
	WriteTextFile(Path("Taken2.json"), "{\"name\": \"T2\"}");
	main->RefreshSceneCollections(true);

	struct Case {
		std::string name;
		QString fileName;
	};
	// "My Scenes!" turns into My_Scenes (space to underscore, "!" dropped), which is on disk, so
	// it gets a 2. "Taken" finds both Taken and Taken2 in use and ends at 3. "!!!" leaves no
	// usable character and takes the fallback name, while letters such as "ö" and "ß" stay.
	const Case cases[] = {
		{"My Scenes!", "My_Scenes2.json"},        {"!!!", "characters_only.json"}, {"Taken", "Taken3.json"},
		{"tab\tand space", "tab_and_space.json"}, {"Größe 2", "Größe_2.json"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const ZOZSceneCollection &record = main->SetupNewSceneCollection(c.name);
		EXPECT_EQ(QString::fromStdString(record.fileName), c.fileName);
		EXPECT_EQ(QString::fromStdString(record.collectionFile), Path(c.fileName));
		EXPECT_EQ(record.name, c.name);
	}

	// The loop above has already entered "My Scenes!" in the catalogue, so this depends on running
	// after it. A clash of file names is solved with a number, but a clash of display names is
	// refused.
	EXPECT_THROW(main->SetupNewSceneCollection("My Scenes!"), std::invalid_argument);
	EXPECT_THROW(main->CreateSceneCollection(""), std::logic_error);
}

TEST_F(CollectionsTest, CatalogueAndMenuOrders)
{
	WriteTextFile(Path("one.json"), "{\"name\": \"gamma\"}");
	WriteTextFile(Path("two.json"), "{\"name\": \"Beta\"}");
	WriteTextFile(Path("three.json"), "{\"name\": \"alpha\"}");
	// Without a "name" key the file name minus its extension serves as the display name.
	WriteTextFile(Path("Unnamed File.json"), "{\"sources\": []}");
	// The extension is matched with its case, so this file is not listed, and neither is the
	// folder below despite its ending.
	WriteTextFile(Path("UPPER.JSON"), "{\"name\": \"ignored\"}");
	QDir().mkpath(Path("folder.json"));

	main->RefreshSceneCollections(true);

	std::vector<std::string> catalogue;
	for (const auto &entry : main->sceneCollections)
		catalogue.push_back(entry.first);
	// The map compares bytes, so capitals come before small letters: "B" and "U" sort ahead of "a"
	// and "g".
	EXPECT_EQ(catalogue, (std::vector<std::string>{"Beta", "Unnamed File", "alpha", "gamma"}));
	// The menu ignores case, which puts "alpha" before "Beta" and moves "Unnamed File" to the end.
	EXPECT_EQ(MenuEntries(main->Ui()->sceneCollectionMenu),
		  (QStringList{"alpha", "Beta", "gamma", "Unnamed File"}));
	EXPECT_EQ(main->sceneCollections.at("Beta").fileName, "two.json");
	EXPECT_TRUE(main->Ui()->actionRemoveSceneCollection->isEnabled());

	/* Two files with one name: one entry. */
	WriteTextFile(Path("four.json"), "{\"name\": \"gamma\"}");
	main->RefreshSceneCollections(true);
	// Still four entries although there are now five listed files. Which of the two "gamma" files
	// wins is left open here.
	EXPECT_EQ(main->sceneCollections.size(), 4u);
	EXPECT_EQ(MenuEntries(main->Ui()->sceneCollectionMenu).count("gamma"), 1);
}

TEST_F(CollectionsTest, SwitchingFromTheMenu)
{
	WriteTextFile(Path("a.json"), "{\"name\": \"A\", \"current_scene\": \"SA\", \"sources\": [{\"name\": \"SA\", "
				      "\"id\": \"scene\", \"settings\": {\"items\": []}}]}");
	WriteTextFile(Path("b.json"), "{\"name\": \"B\", \"current_scene\": \"SB\", \"sources\": [{\"name\": \"SB\", "
				      "\"id\": \"scene\", \"settings\": {\"items\": []}}]}");
	Activate("A");
	ASSERT_EQ(SceneNames(), QStringList{"SA"});
	EXPECT_TRUE(MenuEntry(main->Ui()->sceneCollectionMenu, "A")->isChecked());

	/* Choosing the current collection does not reload it. */
	QFile::remove(Path("a.json"));
	MenuEntry(main->Ui()->sceneCollectionMenu, "A")->trigger();
	// With the file deleted, a switch that saved the current collection first would bring it back,
	// so its absence shows that nothing ran.
	EXPECT_FALSE(QFileInfo::exists(Path("a.json")));
	// A checkable action outside an exclusive group toggles when triggered, so choosing the
	// current entry must not cost it its tick.
	EXPECT_TRUE(MenuEntry(main->Ui()->sceneCollectionMenu, "A")->isChecked());

	/* Another entry saves the current collection, loads the other and rebuilds the menu around the sender. */
	QPointer<QAction> sender = MenuEntry(main->Ui()->sceneCollectionMenu, "B");
	sender->trigger();
	EXPECT_EQ(SceneNames(), QStringList{"SB"});
	EXPECT_TRUE(QFileInfo::exists(Path("a.json")));
	EXPECT_STREQ(config_get_string(App()->GetUserConfig(), "Basic", "SceneCollection"), "B");
	// The config keeps the file name without its extension, "b", whereas the catalogue record
	// holds the full name.
	EXPECT_STREQ(config_get_string(App()->GetUserConfig(), "Basic", "SceneCollectionFile"), "b");
	EXPECT_TRUE(MenuEntry(main->Ui()->sceneCollectionMenu, "B")->isChecked());
	EXPECT_FALSE(MenuEntry(main->Ui()->sceneCollectionMenu, "A")->isChecked());
	EXPECT_NE(MenuEntry(main->Ui()->sceneCollectionMenu, "B"), sender.data());
	// The old action is still emitting its signal while the menu is rebuilt, so it may only be
	// deleted later. No event loop runs here, so the deferred deletion has to be delivered by hand
	// before the QPointer can turn null.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(sender.isNull());
}

TEST_F(CollectionsTest, DuplicateGivesFreshSourceIdsOnly)
{
	WriteAndActivate("orig.json", CollectionWithAudio("Orig"), "Orig");
	// Saving first gives `before` the form the studio itself writes, so the later differences come
	// from duplicating and not from the hand-made input.
	main->SaveProjectNow();
	QJsonObject before = ReadJson(Path("orig.json"));

	main->DuplicateCurrentSceneCollection("Copy");
	ASSERT_TRUE(main->sceneCollections.count("Copy"));
	EXPECT_STREQ(config_get_string(App()->GetUserConfig(), "Basic", "SceneCollection"), "Copy");
	EXPECT_FALSE(QFileInfo::exists(Path("Copy.json.bak")));

	QJsonObject copy = ReadJson(Path("Copy.json"));
	EXPECT_EQ(copy["name"].toString(), "Copy");
	auto oldUuids = UuidsByName(before["sources"].toArray());
	auto newUuids = UuidsByName(copy["sources"].toArray());
	// The loop below walks the new names, so it would not notice a source that vanished; the equal
	// count covers that.
	ASSERT_EQ(newUuids.size(), oldUuids.size());
	for (const auto &[name, uuid] : newUuids) {
		SCOPED_TRACE(name);
		EXPECT_FALSE(uuid.empty());
		EXPECT_NE(uuid, oldUuids[name]);
	}
	// Groups and global audio devices keep their uuids; fresh ones are given to the entries of
	// "sources" alone.
	EXPECT_EQ(UuidsByName(copy["groups"].toArray()), UuidsByName(before["groups"].toArray()));
	// The input uses the plain key, but a save writes the device under the translated text, so
	// both files are read with that key.
	QString deskKey = QString::fromUtf8(Str("DesktopAudioDevice1"));
	EXPECT_EQ(copy[deskKey].toObject()["uuid"], before[deskKey].toObject()["uuid"]);
	EXPECT_EQ(ReadJson(Path("orig.json"))["sources"], before["sources"]);
}

TEST_F(CollectionsTest, RenameMovesTheFileAndRemoveDeletesIt)
{
	WriteTextFile(Path("other.json"), CollectionWithAudio("Other"));
	WriteAndActivate("old.json", CollectionWithAudio("Old"), "Old");
	// A backup is loaded when its collection file is corrupt. Left in place, this one would later
	// stand in for a collection it never belonged to.
	WriteTextFile(Path("New_Name.json.bak"), "stale backup");

	main->RenameCurrentSceneCollection("New Name");
	EXPECT_FALSE(main->sceneCollections.count("Old"));
	EXPECT_FALSE(QFileInfo::exists(Path("old.json")));
	EXPECT_FALSE(QFileInfo::exists(Path("New_Name.json.bak")));
	EXPECT_EQ(ReadJson(Path("New_Name.json"))["name"].toString(), "New Name");
	EXPECT_EQ(main->GetCurrentSceneCollection().name, "New Name");
	EXPECT_EQ(MenuEntries(main->Ui()->sceneCollectionMenu), (QStringList{"New Name", "Other"}));

	/* Removing switches to the first other collection first, then deletes the file. */
	QMetaObject::invokeMethod(main.get(), "on_actionRemoveSceneCollection_triggered", Q_ARG(bool, true));
	EXPECT_FALSE(QFileInfo::exists(Path("New_Name.json")));
	EXPECT_EQ(main->GetCurrentSceneCollection().name, "Other");
	EXPECT_EQ(main->sceneCollections.size(), 1u);
	EXPECT_FALSE(main->Ui()->actionRemoveSceneCollection->isEnabled());

	/* The last collection cannot be removed. */
	QMetaObject::invokeMethod(main.get(), "on_actionRemoveSceneCollection_triggered", Q_ARG(bool, true));
	EXPECT_TRUE(QFileInfo::exists(Path("other.json")));
}

TEST_F(CollectionsTest, FailedOperationsLeaveNoCatalogueEntry)
{
	WriteAndActivate("a.json", CollectionWithAudio("A"), "A");
	/* The current file turns into a folder: saving and copying it both fail. */
	QFile::remove(Path("a.json"));
	// The inner folder keeps a.json from being removed like an empty folder.
	QDir().mkpath(Path("a.json/inside"));

	LogCapture log;
	EXPECT_THROW(main->DuplicateCurrentSceneCollection("Dup"), std::logic_error);
	EXPECT_THROW(main->RenameCurrentSceneCollection("Ren"), std::logic_error);
	// An entry left behind would offer a collection whose file does not exist. The current
	// collection must stay listed, because it is still loaded.
	EXPECT_FALSE(main->sceneCollections.count("Dup"));
	EXPECT_FALSE(main->sceneCollections.count("Ren"));
	EXPECT_TRUE(main->sceneCollections.count("A"));
	EXPECT_FALSE(QFileInfo::exists(Path("Dup.json")));
	EXPECT_FALSE(QFileInfo::exists(Path("Ren.json")));

	/* The slot form logs the error instead of letting it out. */
	EXPECT_FALSE(main->CreateNewSceneCollection(""));
	EXPECT_TRUE(log.Contains("Cannot create new scene collection with empty collection name"));
}

TEST_F(CollectionsTest, NewCollectionThroughTheSlot)
{
	WriteAndActivate("a.json", CollectionWithAudio("A"), "A");
	EXPECT_TRUE(main->CreateNewSceneCollection("Fresh One"));
	// Lets queued work run, including a save that waits for the event loop, before the file is
	// read.
	Drain();
	EXPECT_EQ(main->GetCurrentSceneCollection().name, "Fresh One");
	EXPECT_EQ(SceneNames(), QStringList{QString::fromUtf8(Str("Basic.Scene"))});
	EXPECT_EQ(ReadJson(Path("Fresh_One.json"))["name"].toString(), "Fresh One");
	// The name is now taken. This form reports that by returning false, where
	// SetupNewSceneCollection throws.
	EXPECT_FALSE(main->CreateNewSceneCollection("Fresh One"));
}

TEST_F(CollectionsTest, ExportSortsSourcesCaseInsensitively)
{
	WriteAndActivate("exp.json", CollectionWithAudio("Exp"), "Exp");
	QString target = config.path() + "/exported.json";

	/* Answers the save dialog with `target`. */
	QTimer answer;
	// The export call blocks inside the modal dialog, so the answer must come from a timer. An
	// interval of 0 fires on each pass of the event loop, the dialog's nested loop included, until
	// the dialog is found.
	answer.setInterval(0);
	QPointer<QFileDialog> answered;
	QObject::connect(&answer, &QTimer::timeout, [&target, &answered]() {
		auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
		// The timer keeps firing while the dialog closes; this stops a second answer to the same
		// one. As a QPointer, `answered` becomes null when the dialog is destroyed, so a later
		// dialog at the same address is not mistaken for it.
		if (!dialog || dialog == answered)
			return;
		answered = dialog;
		dialog->selectFile(target);
		// Queued, so the dialog closes after this callback has returned. The call goes by name
		// because accept() is protected in QFileDialog.
		QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
	});
	answer.start();
	QMetaObject::invokeMethod(main.get(), "on_actionExportSceneCollection_triggered");
	answer.stop();

	QJsonArray sources = ReadJson(target)["sources"].toArray();
	QStringList names;
	for (const QJsonValue &source : sources)
		names << source.toObject()["name"].toString();
	// A comparison with case would put "C source" before "b source".
	EXPECT_EQ(names, (QStringList{"A", "b source", "C source"}));

	QStringList ownOrder;
	for (const QJsonValue &source : ReadJson(Path("exp.json"))["sources"].toArray())
		ownOrder << source.toObject()["name"].toString();
	// Checks just the number of sources, because the order in the collection's own file is not
	// promised.
	EXPECT_EQ(ownOrder.size(), 3);
}
