/* Damaged and hostile collection files: text that is not UTF-8, two sources of one name, a group that holds itself,
 * and a corrupt file found at start-up. */

#include "collections-fixture.hpp"
#include "strict-utf8.hpp"

#include "app/logging.hpp"
#include "app/program-entry.hpp"
#include "util/message-boxes.hpp"
#include "tavix/TavixBasic.hpp"

#include <util/config-file.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <unistd.h>

using namespace collectionstest;

namespace {

/* A saved item of `name` at the canvas origin. */
QByteArray Item(const QByteArray &name, int id)
{
	return "{\"name\": \"" + name + "\", \"id\": " + QByteArray::number(id) + ", \"visible\": true}";
}

QByteArray Scene(const QByteArray &name, const QList<QByteArray> &items, const QByteArray &type = "scene")
{
	QByteArray list;
	for (int i = 0; i < items.size(); i++)
		list += (i ? ", " : "") + Item(items[i], i + 1);
	return "{\"name\": \"" + name + "\", \"id\": \"" + type +
	       "\", \"settings\": {\"id_counter\": " + QByteArray::number(items.size()) + ", \"items\": [" + list +
	       "]}}";
}

QByteArray Input(const QByteArray &name, const QByteArray &type, const QByteArray &settings = "{}",
		 const QByteArray &filters = QByteArray())
{
	QByteArray text = "{\"name\": \"" + name + "\", \"id\": \"" + type + "\", \"settings\": " + settings;
	if (!filters.isEmpty())
		text += ", \"filters\": [" + filters + "]";
	return text + "}";
}

QByteArray Collection(const QByteArray &name, const QByteArray &current, const QList<QByteArray> &sources,
		      const QList<QByteArray> &groups = {})
{
	return "{\"name\": \"" + name + "\", \"version\": 2, \"current_scene\": \"" + current + "\", \"sources\": [" +
	       QList<QByteArray>(sources).join(", ") + "], \"groups\": [" + QList<QByteArray>(groups).join(", ") + "]}";
}

std::vector<std::string> ItemNames(zoz_scene_t *scene)
{
	std::vector<std::string> names;
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			static_cast<std::vector<std::string> *>(param)->push_back(
				zoz_source_get_name(zoz_sceneitem_get_source(item)));
			return true;
		},
		&names);
	return names;
}

std::vector<std::string> ItemNames(const char *sceneName)
{
	ZOZSource source = ZOZSourceAdopt(zoz_get_source_by_name(sceneName));
	zoz_scene_t *scene = source ? zoz_scene_from_source(source) : nullptr;
	if (!scene)
		scene = source ? zoz_group_from_source(source) : nullptr;
	return scene ? ItemNames(scene) : std::vector<std::string>{"<no scene '" + std::string(sceneName) + "'>"};
}

std::string SourceId(const char *name)
{
	ZOZSource source = ZOZSourceAdopt(zoz_get_source_by_name(name));
	return source ? zoz_source_get_id(source) : "<none>";
}

std::vector<std::string> FilterNames(const char *name)
{
	std::vector<std::string> names;
	ZOZSource source = ZOZSourceAdopt(zoz_get_source_by_name(name));
	if (source)
		zoz_source_enum_filters(
			source,
			[](zoz_source_t *, zoz_source_t *filter, void *param) {
				static_cast<std::vector<std::string> *>(param)->push_back(zoz_source_get_name(filter));
			},
			&names);
	return names;
}

/* Runs the program's start-up with the studio windows, lets the events it queued run, then ends the process as a
 * crash or a kill would: only what start-up itself saved is on disk. */
int StartStudioAndDie()
{
	/* A start-up error box would wait for a click forever: print it and go on. */
	SetErrorMessageHandler([](const QString &text) { fprintf(stderr, "BOX: %s\n", text.toUtf8().constData()); });
	ZOZApp::SetWindowFactory([](ZOZApp *app) {
		auto *frame = new TavixBasic();
		app->SetWindows(frame, nullptr);
		auto *main = new ZOZBasic(frame);
		app->SetWindows(frame, main);
		main->ZOZInit();
		QTimer::singleShot(0, app, [main]() {
			for (int i = 0; i < 5; i++)
				QCoreApplication::processEvents();
			_exit(main->Loaded() ? 0 : 3);
		});
		return true;
	});

	static char arg0[] = "tavixlive";
	static char argMulti[] = "--multi";
	char *argv[] = {arg0, argMulti, nullptr};
	LogFile log;
	return run_program(log, 2, argv);
}

QStringList SavedNames(const QJsonObject &file, const char *array)
{
	QStringList names;
	for (const QJsonValue &source : file[array].toArray())
		names << source.toObject()["name"].toString();
	names.sort();
	return names;
}

} // namespace

TEST_F(CollectionsTest, IllFormedUtf8IsReplacedSoEverySavedFileIsUtf8)
{
	const QByteArray fffd = "\xEF\xBF\xBD";
	struct Case {
		const char *what;
		QByteArray raw;      /* the bytes in the file */
		QByteArray expected; /* what the studio reads and writes */
	};
	const Case cases[] = {
		{"lone continuation byte", "Cam\x80", "Cam" + fffd},
		{"Latin-1 text", "Caf\xE9 cam", "Caf" + fffd + " cam"},
		{"overlong slash", "a\xC0\xAF", "a" + fffd + fffd},
		{"encoded surrogate", "s\xED\xA0\x80", "s" + fffd + fffd + fffd},
		{"cut-off sequence", "\xEC\x95 cam", fffd + " cam"},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		/* The bytes in a scene name, a source name (and the item naming it), a setting and a key. */
		QByteArray scene = "Scene " + c.raw;
		QByteArray file = Collection(
			"Utf8", scene,
			{Scene(scene, {c.raw}),
			 Input(c.raw, "text_ft2_source", "{\"text\": \"" + c.raw + "\", \"" + c.raw + "\": 1}")});
		WriteAndActivate("utf8.json", file, "Utf8");

		QByteArray sceneExpected = "Scene " + c.expected;
		EXPECT_EQ(SceneNames(), QStringList{QString::fromUtf8(sceneExpected)});
		EXPECT_EQ(ItemNames(sceneExpected.constData()), std::vector<std::string>{c.expected.toStdString()});
		ZOZSource source = ZOZSourceAdopt(zoz_get_source_by_name(c.expected.constData()));
		ASSERT_TRUE(source);
		zoz_data_t *settings = zoz_source_get_settings(source);
		EXPECT_EQ(QByteArray(zoz_data_get_string(settings, "text")), c.expected);
		EXPECT_EQ(zoz_data_get_int(settings, c.expected.constData()), 1);
		zoz_data_release(settings);
		source.reset();

		main->SaveProjectNow();
		QByteArray saved = ReadTextFile(Path("utf8.json"));
		EXPECT_TRUE(IsStrictUtf8(saved.constData(), (size_t)saved.size()));
		EXPECT_FALSE(saved.contains(c.raw));
		QJsonObject json = QJsonDocument::fromJson(saved).object();
		EXPECT_EQ(json["current_scene"].toString(), QString::fromUtf8(sceneExpected));
		QStringList names{QString::fromUtf8(c.expected), QString::fromUtf8(sceneExpected)};
		names.sort();
		EXPECT_EQ(SavedNames(json, "sources"), names);
	}
}

TEST_F(CollectionsTest, SourcesSharingANameAreAllKeptUnderUniqueNames)
{
	/* Two inputs and two scenes of one name: the later of each is renamed, keeps its type, settings, filters and
	 * items, and the rename is logged. */
	QByteArray filter = "{\"name\": \"Tint\", \"id\": \"coll_test_filter\", \"settings\": {\"strength\": 0.5}}";
	QByteArray file =
		Collection("Twins", "Scene",
			   {Scene("Scene", {"Cam"}), Scene("Scene", {"Cam", "Logo"}),
			    Input("Cam", "color_source", "{\"color\": 1}"),
			    Input("Cam", "image_source", "{\"file\": \"/nonexistent/cam.png\"}", filter),
			    Input("Cam 2", "text_ft2_source", "{\"text\": \"third\"}"), Input("Logo", "image_source")});

	LogCapture log;
	WriteAndActivate("twins.json", file, "Twins");

	QStringList scenes = SceneNames();
	scenes.sort();
	EXPECT_EQ(scenes, (QStringList{"Scene", "Scene 2"}));
	EXPECT_EQ(ItemNames("Scene"), std::vector<std::string>{"Cam"});
	EXPECT_EQ(ItemNames("Scene 2"), (std::vector<std::string>{"Cam", "Logo"}));

	/* The names that the file had first stay with the first source; "Cam 2" was taken by a source of its own. */
	EXPECT_EQ(SourceId("Cam"), "color_source");
	EXPECT_EQ(SourceId("Cam 2"), "text_ft2_source");
	EXPECT_EQ(SourceId("Cam 3"), "image_source");
	EXPECT_EQ(FilterNames("Cam 3"), std::vector<std::string>{"Tint"});
	ZOZSource renamed = ZOZSourceAdopt(zoz_get_source_by_name("Cam 3"));
	ASSERT_TRUE(renamed);
	zoz_data_t *settings = zoz_source_get_settings(renamed);
	EXPECT_STREQ(zoz_data_get_string(settings, "file"), "/nonexistent/cam.png");
	zoz_data_release(settings);
	renamed.reset();
	EXPECT_TRUE(log.Contains("'Cam 3'")) << "the rename is logged";
	EXPECT_TRUE(log.Contains("'Scene 2'")) << "the rename is logged";

	/* Saved and loaded again, nothing is renamed any more and nothing is lost. */
	main->SaveProjectNow();
	QJsonObject saved = ReadJson(Path("twins.json"));
	EXPECT_EQ(SavedNames(saved, "sources"), (QStringList{"Cam", "Cam 2", "Cam 3", "Logo", "Scene", "Scene 2"}));
	Activate("Twins");
	EXPECT_EQ(SourceId("Cam 3"), "image_source");
	EXPECT_EQ(FilterNames("Cam 3"), std::vector<std::string>{"Tint"});
	EXPECT_EQ(ItemNames("Scene 2"), (std::vector<std::string>{"Cam", "Logo"}));
	EXPECT_EQ(SourceId("Cam 4"), "<none>");

	/* Kept sources go with their collection. */
	main->ClearSceneData();
	EXPECT_FALSE(main->clearingFailed);
	EXPECT_EQ(SourceId("Cam 3"), "<none>");
}

TEST_F(CollectionsTest, GroupsSharingANameStayInTheirOwnScenes)
{
	/* A group is shown by one item only, so the second item of the name is the renamed group. */
	QByteArray file = Collection("Groups", "A",
				     {Scene("A", {"G", "Bg"}), Scene("B", {"G"}), Input("Bg", "color_source"),
				      Input("P", "color_source"), Input("Q", "image_source")},
				     {Scene("G", {"P"}, "group"), Scene("G", {"Q"}, "group")});
	WriteAndActivate("groups.json", file, "Groups");

	EXPECT_EQ(ItemNames("A"), (std::vector<std::string>{"G", "Bg"}));
	EXPECT_EQ(ItemNames("B"), std::vector<std::string>{"G 2"});
	EXPECT_EQ(ItemNames("G"), std::vector<std::string>{"P"});
	EXPECT_EQ(ItemNames("G 2"), std::vector<std::string>{"Q"});

	main->SaveProjectNow();
	Activate("Groups");
	EXPECT_EQ(ItemNames("B"), std::vector<std::string>{"G 2"});
	EXPECT_EQ(ItemNames("G 2"), std::vector<std::string>{"Q"});
}

TEST_F(CollectionsTest, GroupHoldingItselfLosesOnlyThatItem)
{
	/* The group keeps its place and its other members; only the item that would make it contain itself goes. */
	struct Case {
		const char *what;
		QList<QByteArray> mainItems;
		QList<QByteArray> groupItems;
		std::vector<std::string> kept;
	};
	const Case cases[] = {
		{"itself", {"Group", "Bg"}, {"Group", "Cam", "Logo"}, {"Cam", "Logo"}},
		{"itself twice, between members", {"Group", "Bg"}, {"Cam", "Group", "Logo", "Group"}, {"Cam", "Logo"}},
		{"the scene that shows it", {"Group", "Bg"}, {"Cam", "Main", "Logo"}, {"Cam", "Logo"}},
		{"itself, shown in no scene", {"Bg"}, {"Group", "Cam", "Logo"}, {"Cam", "Logo"}},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		QByteArray file = Collection("Selfish", "Main",
					     {Scene("Main", c.mainItems), Input("Cam", "color_source"),
					      Input("Logo", "image_source"), Input("Bg", "color_source")},
					     {Scene("Group", c.groupItems, "group")});
		WriteAndActivate("selfish.json", file, "Selfish");

		std::vector<std::string> mainItems;
		for (const QByteArray &name : c.mainItems)
			mainItems.push_back(name.toStdString());
		EXPECT_EQ(ItemNames("Main"), mainItems);
		EXPECT_EQ(ItemNames("Group"), c.kept);
		EXPECT_EQ(SourceId("Group"), "group");

		main->SaveProjectNow();
		QJsonObject saved = ReadJson(Path("selfish.json"));
		EXPECT_EQ(SavedNames(saved, "groups"), QStringList{"Group"});
		Activate("Selfish");
		EXPECT_EQ(ItemNames("Main"), mainItems);
		EXPECT_EQ(ItemNames("Group"), c.kept);
	}
}

TEST(CollectionStartup, DefaultCollectionReplacingACorruptFileIsSavedOnceStartupEnds)
{
	/* The death-test child runs this body again: both use the folder the parent chose. */
	QTemporaryDir temp;
	QByteArray shared = qgetenv("COLLECTION_STARTUP_CONFIG");
	QString root = shared.isEmpty() ? temp.path() : QString::fromUtf8(shared);
	QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
	LaunchOptions savedOptions = launchOptions;
	launchOptions = LaunchOptions();
	qputenv("COLLECTION_STARTUP_CONFIG", root.toUtf8());
	qputenv("XDG_CONFIG_HOME", root.toUtf8());

	QString scenes = root + "/tavixlive/basic/scenes/";
	QByteArray corrupt = "{\"name\": \"Broken\", \"sources\": [{\"name\": \"Sce";
	if (shared.isEmpty()) {
		WriteTextFile(root + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\nLastVersion=520093699\n");
		WriteTextFile(
			root + "/tavixlive/user.ini",
			"[General]\nFirstRun=true\n[Basic]\nSceneCollection=broken\nSceneCollectionFile=broken\n");
		WriteTextFile(scenes + "broken.json", corrupt);
	}

	qputenv("FRONTEND_TESTS_NO_APP", "1");
	EXPECT_EXIT(_exit(StartStudioAndDie() == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
	qunsetenv("FRONTEND_TESTS_NO_APP");

	qunsetenv("COLLECTION_STARTUP_CONFIG");
	qputenv("XDG_CONFIG_HOME", savedHome);
	launchOptions = savedOptions;

	/* The corrupt file is set aside and the default collection took its place on disk, so the next start finds a
	 * collection. */
	EXPECT_EQ(ReadTextFile(scenes + "broken.json.invalid"), corrupt);
	QJsonObject saved = ReadJson(scenes + "broken.json");
	EXPECT_EQ(saved["name"].toString(), "broken");
	EXPECT_EQ(saved["sources"].toArray().size(), 1);
	EXPECT_EQ(saved["current_scene"].toString(), saved["sources"].toArray()[0].toObject()["name"].toString());
}
