/* Each importer against its fixtures and hand-checked expected documents, damaged files, the registry's lookups, and
 * the rules of the formats that the fixtures do not pin down. */

#include "importers-test-util.hpp"

#include "importers/ClassicImporter.hpp"
#include "importers/SLImporter.hpp"
#include "importers/StudioImporter.hpp"
#include "importers/XSplitImporter.hpp"

#include <zoz-source.h>

#include <QDir>
#include <QDomDocument>
#include <QTemporaryDir>

#include <climits>

using namespace importertest;

namespace {

// Drives the importers from two ends. Tests on this fixture send files through recognition and
// import, or call one importer directly, while the ImporterRules tests feed short literals to the
// parsing, naming and translation functions. The fixture sets up the importer registry before each
// of its tests and gives that test its own temporary folder. Tables hold inputs beside exact
// expected results, and a failing row is named in the message, so a changed rule can be traced to
// one input.
class Importers : public testing::Test {
protected:
	void SetUp() override { InitImporterRegistry(); }

	// Opening for writing truncates, so a second call with the same name replaces the file. The
	// local QFile closes on return, which puts the text on disk before the caller uses the path.
	std::string Write(const char *name, const QByteArray &text)
	{
		QString path = dir.path() + "/" + name;
		QFile file(path);
		EXPECT_TRUE(file.open(QIODevice::WriteOnly));
		file.write(text);
		return path.toStdString();
	}

	// Each test gets a new fixture object and so a new folder, removed with the object; tests can
	// reuse file names without seeing each other's files.
	QTemporaryDir dir;
};

} // namespace

TEST_F(Importers, FixturesConvertToTheExpectedCollections)
{
	const struct {
		const char *fixture;
		const char *program;
		const char *expected;
	} cases[] = {
		{"classic/small.xconfig", "ZOZClassic", "classic/small.expected.json"},
		{"classic/rich.xconfig", "ZOZClassic", "classic/rich.expected.json"},
		{"streamlabs/small.json", "Streamlabs", "streamlabs/small.expected.json"},
		{"streamlabs/show.json", "Streamlabs", "streamlabs/show.expected.json"},
		{"xsplit/small.bpres", "XSplitBroadcaster", "xsplit/small.expected.json"},
		{"xsplit/Placements.bpres", "XSplitBroadcaster", "xsplit/Placements.expected.json"},
		{"studio/small.json", "ZOZStudio", "studio/small.expected.json"},
		{"studio/export.json", "ZOZStudio", "studio/export.expected.json"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fixture);
		ImportJson result;
		std::string program;
		// A soft expectation, so that one failing fixture still lets the remaining rows run.
		EXPECT_EQ(ImportFixture(c.fixture, result, &program), ImportResult::Success);
		EXPECT_EQ(program, c.program);
		ImportJson expected = Expected(c.expected);
		EXPECT_EQ(result, expected) << "got:\n" << result.dump(1) << "\nexpected:\n" << expected.dump(1);
	}
}

TEST_F(Importers, DamagedFilesFailWithoutAResult)
{
	// Two kinds of failure: the first two files are recognised by their program and then fail in
	// conversion, while no importer claims the JSON files, which therefore end as "Null" and
	// NoImporter.
	const struct {
		const char *fixture;
		const char *program;
		int code;
	} cases[] = {
		{"damaged/deep.xconfig", "ZOZClassic", ImportResult::ConversionFailed},
		{"damaged/broken.bpres", "XSplitBroadcaster", ImportResult::ConversionFailed},
		{"damaged/broken.json", "Null", ImportResult::NoImporter},
		{"damaged/not-root.json", "Null", ImportResult::NoImporter},
		{"damaged/deep.json", "Null", ImportResult::NoImporter},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fixture);
		ImportJson result;
		std::string program;
		EXPECT_EQ(ImportFixture(c.fixture, result, &program), c.code);
		EXPECT_EQ(program, c.program);
		// A failed import must leave no half-built document behind; the caller's null value has to
		// survive.
		EXPECT_TRUE(result.is_null());
	}

	/* Asked directly, the Streamlabs and studio importers refuse the broken files too. */
	std::string name;
	ImportJson result;
	// Calling an importer directly skips the registry's recognition, so the importer's own code
	// comes back instead of NoImporter. The three calls pin three different codes.
	EXPECT_EQ(SLImporter().ImportCollection(Fixture("damaged/broken.json"), name, result),
		  ImportResult::ConversionFailed);
	EXPECT_TRUE(result.is_null());
	EXPECT_EQ(StudioImporter().ImportCollection(Fixture("damaged/deep.json"), name, result),
		  ImportResult::NotRecognised);
	EXPECT_EQ(StudioImporter().ImportCollection(Fixture("damaged/missing.json"), name, result),
		  ImportResult::FileNotFound);
	EXPECT_TRUE(result.is_null());
}

TEST_F(Importers, RegistryLookups)
{
	// SetUp has already run this once. The exact list of four below shows that a repeated call
	// neither doubles the entries nor changes their order.
	InitImporterRegistry();
	std::vector<std::string> programs;
	for (const auto &importer : ImporterRegistry())
		programs.push_back(importer->GetProgramName());
	// The order is part of the contract, because the first importer that accepts a file wins.
	EXPECT_EQ(programs, (std::vector<std::string>{"ZOZStudio", "ZOZClassic", "Streamlabs", "XSplitBroadcaster"}));

	/* A file both the studio and the Streamlabs importer accept goes to the earlier one. */
	std::string both = Write("both.json", R"({"nodeType":"RootNode","sources":[],"name":"B","current_scene":""})");
	EXPECT_EQ(FindProgramForFile(both), "ZOZStudio");

	std::string foreign = Write("notes.txt", "just some notes\n");
	EXPECT_EQ(FindProgramForFile(foreign), "Null");
	EXPECT_EQ(CollectionNameForProgram(foreign, "Null"), "Null");
	std::string name;
	ImportJson result;
	EXPECT_EQ(RunImporter(foreign, name, "Null", result), ImportResult::NoImporter);
	// Program names are matched with case: "zozstudio" finds no importer, although "ZOZStudio" is
	// the program recognised for this very file.
	EXPECT_EQ(RunImporter(both, name, "zozstudio", result), ImportResult::NoImporter);
	// The XSplit name is fixed and does not depend on the file; here the file is not even an
	// XSplit one.
	EXPECT_EQ(CollectionNameForProgram(foreign, "XSplitBroadcaster"), "XSplit Import");

	/* A file that vanishes between recognition and import leaves the result untouched. */
	std::string vanishing = Write("gone.json", R"({"sources":[],"name":"G","current_scene":"S"})");
	EXPECT_EQ(FindProgramForFile(vanishing), "ZOZStudio");
	QFile::remove(QString::fromStdString(vanishing));
	EXPECT_EQ(RunImporter(vanishing, name, "ZOZStudio", result), ImportResult::FileNotFound);
	EXPECT_TRUE(result.is_null());
	EXPECT_EQ(FindProgramForFile(vanishing), "Null");
}

TEST_F(Importers, RecognitionByFirstLines)
{
	// The Classic opening must match to the space before the colon, with either line ending.
	// XSplit needs the XML declaration on a line of its own and the configuration element after
	// it; a further <?xml line between them is tolerated. For JSON, a null name or an array at the
	// top is enough to be refused.
	const struct {
		QByteArray text;
		const char *program;
	} cases[] = {
		{"scenes : {\r\n}\r\n", "ZOZClassic"},
		{"scenes : {\n}\n", "ZOZClassic"},
		{"scenes: {\r\n}\r\n", "Null"},
		{"<?xml version=\"1.0\"?>\n<configuration>\n</configuration>\n", "XSplitBroadcaster"},
		{"<?xml version=\"1.0\"?>\r\n<?xml again?>\r\n<configuration/>\r\n", "XSplitBroadcaster"},
		{"<?xml version=\"1.0\"?><configuration></configuration>\n", "Null"},
		{"\n<configuration>\n", "Null"},
		{"<?xml version=\"1.0\"?>\n<presentation>\n", "Null"},
		{R"({"sources":[],"name":null,"current_scene":"S"})", "Null"},
		{R"([{"sources":[],"name":"N","current_scene":"S"}])", "Null"},
	};
	int i = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text.toStdString());
		// The files are named case0, case1 and so on, without an extension, so the content alone
		// decides. The counter also gives each row a file of its own.
		std::string path = Write(("case" + std::to_string(i++)).c_str(), c.text);
		EXPECT_EQ(FindProgramForFile(path), c.program);
	}
}

TEST(ImporterRules, TakeFirstLine)
{
	// Without a line end nothing is taken: "abc" gives an empty line and stays whole in the
	// buffer. All carriage returns directly before the line end are dropped, one inside the line
	// is kept, and a 0xFF byte ends a line as a newline does.
	const struct {
		std::string buffer;
		std::string line;
		std::string rest;
	} cases[] = {
		{"a\r\r\nb\n", "a", "b\n"}, {"abc", "", "abc"},   {"", "", ""},
		{"x\xffy", "x", "y"},       {"\nq\n", "", "q\n"}, {"a\rb\r\n", "a\rb", ""},
	};
	for (const auto &c : cases) {
		// TakeFirstLine cuts the line off its argument, so it works on a copy and both the line
		// and the remainder can be compared.
		std::string buffer = c.buffer;
		EXPECT_EQ(TakeFirstLine(buffer), c.line) << c.buffer;
		EXPECT_EQ(buffer, c.rest) << c.buffer;
	}
	// Both kinds of slash separate folders, only the last extension is removed, and a dot in a
	// folder name does not count as one.
	EXPECT_EQ(FileStem("/old/My Scenes.xconfig"), "My Scenes");
	EXPECT_EQ(FileStem("C:\\data\\Show.old.xconfig"), "Show.old");
	EXPECT_EQ(FileStem("/my.folder/Show"), "Show");
}

TEST(ImporterRules, ClassicValueLines)
{
	// Values are typed by their text: a leading number is enough (12abc gives 12), an empty value
	// becomes the number 0 rather than an empty text, and whole numbers beyond int are clamped to
	// its limits. Surrounding quotes are removed, and the doubled backslashes of a path become
	// single forward slashes.
	const struct {
		std::string line;
		const char *key;
		ImportJson value;
	} cases[] = {
		{"cx : 1280", "cx", 1280},
		{"x : -5", "x", -5},
		{"opacity : 50.5", "opacity", 50.5},
		{"x : 12abc", "x", 12},
		{"title : Hello World", "title", "Hello World"},
		{"text : \"Hi\"", "text", "Hi"},
		{"text : ", "text", 0},
		{"text :", "text", 0},
		{"abc", "abc", "bc"},
		{"  abc", "abc", 0},
		{"label: x", "label", "x"},
		{"big : 99999999999", "big", INT_MAX},
		{"small : -99999999999", "small", INT_MIN},
		{"path : \"C:\\\\shows\\\\a.png\"", "path", "C:/shows/a.png"},
		{"quote : \"", "quote", ""},
	};
	for (const auto &c : cases) {
		// The line is placed inside a scene, so its value is found as a member of the first entry
		// of "scenes".
		std::string text = "scenes : {\r\n  S : {\r\n" + c.line + "\r\n  }\r\n}\r\n";
		ImportJson tree;
		ASSERT_TRUE(ParseClassicText(text, "n", tree)) << c.line;
		EXPECT_EQ(Member(tree["scenes"][0], c.key), c.value) << c.line;
	}

	ImportJson tree;
	ParseClassicText(
		"scenes : {\r\n  S : {\r\n    b : a.png\r\n    b : b.png\r\n    n : 1\r\n    n : 2\r\n  }\r\n}\r\n",
		"n", tree);
	// A repeated key acts differently by type: texts are gathered into a list of "value" objects,
	// while for numbers the last one wins.
	EXPECT_EQ(tree["scenes"][0]["b"], ImportJson::parse(R"([{"value":"a.png"},{"value":"b.png"}])"));
	EXPECT_EQ(tree["scenes"][0]["n"], 2);

	/* A line without ":" among the scenes is skipped, not the scenes read before it. */
	ParseClassicText("scenes : {\r\n  A : {\r\n  }\r\n  junk\r\n  B : {\r\n  }\r\n}\r\n", "n", tree);
	// The tree still held scene S from the parse before; a count of exactly 2 also shows that a
	// parse replaces the old content instead of adding to it.
	EXPECT_EQ(tree["scenes"].size(), 2u);
}

TEST(ImporterRules, ClassicColours)
{
	// In the rows with a top byte of 0xFF, the lowest and third bytes trade places: -15654349 is
	// 0xFF112233 and becomes 0xFF332211, which is -13426159. The inputs 0 and 16777215 have a zero
	// top byte and do not follow that plain swap; their results are pinned as they are.
	const int cases[][2] = {
		{-15654349, -13426159}, {-1, -1}, {0, -16776960}, {16777215, 255}, {-65536, -16776961},
		{-16777216, -16777216},
	};
	for (const auto &c : cases)
		EXPECT_EQ(ConvertClassicColour(c[0]), c[1]) << c[0];
	// The results are not compared; the two calls only have to get through the limits of int.
	ConvertClassicColour(INT_MAX);
	ConvertClassicColour(INT_MIN);
}

TEST(ImporterRules, ClassicNamesAndGlobals)
{
	// Going from the last entry up, A keeps its name, G is the global, the lower Cam keeps "Cam",
	// the upper one becomes "Cam1", and the entry really called Cam1 finds that taken and becomes
	// "Cam11". The scene keeps the name A although an item has it too.
	std::string text = "scenes : {\r\n"
			   "  A : {\r\n"
			   "    sources : {\r\n"
			   "      Cam1 : {\r\n        class : X\r\n      }\r\n"
			   "      Cam : {\r\n        class : X\r\n      }\r\n"
			   "      Cam : {\r\n        class : X\r\n      }\r\n"
			   "      G : {\r\n        class : GlobalSource\r\n      }\r\n"
			   "      A : {\r\n        class : X\r\n      }\r\n"
			   "    }\r\n"
			   "  }\r\n"
			   "}\r\n"
			   "global sources : {\r\n  G : {\r\n    class : MonitorCaptureSource\r\n  }\r\n}\r\n";
	ImportJson tree, document;
	ASSERT_TRUE(ParseClassicText(text, "n", tree));
	BuildClassicCollection(tree, document);
	std::vector<std::string> names;
	for (const ImportJson &source : document["sources"])
		names.push_back(source["name"]);
	/* Items are converted last entry first; the global is reused, not added again. */
	EXPECT_EQ(names, (std::vector<std::string>{"G", "A", "Cam", "Cam1", "Cam11", "A"}));
	const ImportJson &items = document["sources"][5]["settings"]["items"];
	// A hard check, because indexing a constant JSON array past its end is undefined.
	ASSERT_EQ(items.size(), 5u);
	EXPECT_EQ(items[1]["name"], "G");
	// G is fourth in the text, index 3, but second among the items, since these are listed in
	// reverse. Its id here matches the place in the text.
	EXPECT_EQ(items[1]["id"], 3);
}

TEST(ImporterRules, StreamlabsKeysAndActions)
{
	// An empty key name gives "IGNORE" and an unknown one an empty text; ConvertSLHotkeys below
	// drops bindings of both kinds. A lone F is the letter, F11 a function key, and F123 is
	// unknown.
	const char *keys[][2] = {
		{"", "IGNORE"},
		{"Numpad5", "ZOZ_KEY_NUM5"},
		{"NumpadAdd", "ZOZ_KEY_NUMPLUS"},
		{"KeyQ", "ZOZ_KEY_Q"},
		{"Digit0", "ZOZ_KEY_0"},
		{"F11", "ZOZ_KEY_F11"},
		{"F", "ZOZ_KEY_F"},
		{"F123", ""},
		{"Backquote", "ZOZ_KEY_ASCIITILDE"},
		{"Quote", "ZOZ_KEY_APOSTROPHE"},
		{"BracketRight", "ZOZ_KEY_BRACKETRIGHT"},
		{"MediaPlayPause", ""},
	};
	for (const auto &k : keys)
		EXPECT_EQ(TranslateSLKey(k[0]), k[1]) << k[0];

	// Columns are the action, the scene item's name and the expected hotkey. The name is appended
	// for the visibility actions alone, where an empty one leaves the trailing dot, and action
	// names are matched with case.
	const char *actions[][3] = {
		{"TOGGLE_SOURCE_VISIBILITY_SHOW", "Cam", "vevado.show_scene_item.Cam"},
		{"TOGGLE_SOURCE_VISIBILITY_HIDE", "", "vevado.hide_scene_item."},
		{"SWITCH_TO_SCENE", "Cam", "ZOZBasic.SelectScene"},
		{"PUSH_TO_MUTE", "", "vevado.push-to-mute"},
		{"GAME_CAPTURE_HOTKEY_STOP", "", "hotkey_stop"},
		{"toggle_mute", "", ""},
	};
	for (const auto &a : actions)
		EXPECT_EQ(TranslateSLAction({{"actionName", a[0]}}, a[1]), a[2]) << a[0];

	/* Later lists replace earlier entries; unknown actions and keys are dropped, all-dropped bindings stay. */
	ImportJson hotkeys = ImportJson::object();
	ConvertSLHotkeys(hotkeys, ImportJson::parse(R"([{"actionName":"TOGGLE_MUTE","bindings":[{"key":"KeyA"}]}])"),
			 "");
	ConvertSLHotkeys(hotkeys, ImportJson::parse(R"([
		{"actionName":"TOGGLE_MUTE","bindings":[{"key":"KeyB","modifiers":{"ctrl":true,"meta":false}}]},
		{"actionName":"NOPE","bindings":[{"key":"KeyC"}]},
		{"actionName":"PUSH_TO_TALK","bindings":[{"key":""},{"key":"Weird"}]}])"),
			 "");
	// A modifier that the binding does not mention becomes null, not false, while an explicit
	// false is kept; "meta" turns into "command".
	EXPECT_EQ(hotkeys, ImportJson::parse(R"({
		"vevado.mute":[{"control":true,"command":false,"shift":null,"alt":null,"key":"ZOZ_KEY_B"}],
		"vevado.push-to-talk":[]})"));
}

TEST(ImporterRules, XSplitItemTypes)
{
	EXPECT_EQ(HexTextToInt("#FF8000"), 16744448);
	EXPECT_EQ(HexTextToInt("#FFFFFF"), 16777215);
	EXPECT_EQ(HexTextToInt("#ffffff"), 16777215);
	EXPECT_EQ(HexTextToInt(""), 0);
	// Sixteen digits do not fit an int; the call must merely return, so its value is left
	// unchecked.
	HexTextToInt("#FFFFFFFFFFFFFFFF");

	// Both objects start empty, so whatever the conversion leaves alone shows in the result: a
	// missing "id" means the type was not recognised, and "settings":{} that nothing was set.
	auto convert = [](const QString &element) {
		QDomDocument document;
		document.setContent(element);
		ImportJson source = ImportJson::object(), settings = ImportJson::object();
		QDomElement item = document.documentElement();
		ConvertXSplitItemType(item.attribute("type").toInt(), item.attributes(), source, settings);
		source["settings"] = settings;
		return source;
	};
	// The text after "wave:" is lowercased and put behind a fixed prefix; without that marker the
	// prefix stands alone. A type 5 item holds escaped XML, and anything without a desktop, even
	// text that is not XML, becomes a window capture. A plugin whose JSON is cut short or broken
	// keeps its id but gets no settings, whereas a readable slideshow without a time gets 700.
	const struct {
		QString element;
		const char *expected;
	} cases[] = {
		{R"(<i type="2" itemaudio="abc"/>)",
		 R"({"id":"wasapi_input_capture","settings":{"device_id":"{0.0.1.00000000}."}})"},
		{R"(<i type="2" itemaudio="@DEV\wave:{ABC}"/>)",
		 R"({"id":"wasapi_input_capture","settings":{"device_id":"{0.0.1.00000000}.{abc}"}})"},
		{R"(<i type="5" item="&lt;s desktop=&quot;1&quot;/&gt;"/>)",
		 R"({"id":"monitor_capture","settings":{"capture_cursor":false}})"},
		{R"(<i type="5" item="&lt;w window=&quot;Main&quot;/&gt;"/>)",
		 R"({"id":"window_capture","settings":{"window":"Main:class:","priority":2}})"},
		{R"(<i type="5" item="not xml"/>)",
		 R"({"id":"window_capture","settings":{"window":":class:","priority":2}})"},
		{R"(<i type="8" item="html:plugin:imageslideshowplg*{&quot;images&quot;:[&quot;a.png&quot;]"/>)",
		 R"({"id":"slideshow","settings":{}})"},
		{R"(<i type="8" item="html:plugin:imageslideshowplg*{&quot;images&quot;:[&quot;a.png&quot;],&quot;random&quot;:false}"/>)",
		 R"({"id":"slideshow","settings":{"files":[{"value":"a.png"}],"randomize":false,"slide_time":700.0}})"},
		{R"(<i type="8" item="html:plugin:titleplg*{broken"/>)", R"({"id":"text_gdiplus","settings":{}})"},
		{R"(<i type="8" item="ftp://x"/>)", R"({"settings":{}})"},
		{R"(<i type="6"/>)", R"({"settings":{}})"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(convert(c.element), ImportJson::parse(c.expected)) << c.element.toStdString();
}

TEST(ImporterRules, RelativePathsStayInsideTheFilesFolder)
{
	// Steps up are allowed as long as the cleaned path stays in the folder; otherwise the text
	// comes back unchanged. "./a/../../shows2/x.png" leads to /shows2/x.png, which starts with the
	// letters of /shows but lies outside it, so comparing bare prefixes would not do.
	const char *cases[][2] = {
		{"./img/logo.png", "/shows/img/logo.png"},
		{"./", "/shows/"},
		{"./img/", "/shows/img/"},
		{"./../logo.png", "./../logo.png"},
		{"./a/../../shows2/x.png", "./a/../../shows2/x.png"},
		{"./a/../b.png", "/shows/b.png"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(ResolveRelativePath(c[0], "/shows"), c[1]) << c[0];

	// The walk goes through nested objects and lists and changes texts that begin with "./";
	// "../logo.png" and "img/logo.png" stay as written.
	ImportJson document =
		ImportJson::parse(R"({"a":"../logo.png","b":"img/logo.png","c":{"list":[{"value":"./x.mp4"}]},
		"d":["./y.png",["./z.png"]]})");
	ResolveRelativePaths(document, "/shows");
	EXPECT_EQ(document, ImportJson::parse(R"({"a":"../logo.png","b":"img/logo.png",
		"c":{"list":[{"value":"/shows/x.mp4"}]},"d":["/shows/y.png",["/shows/z.png"]]})"));
	// A bare text at the top is left alone: replacement happens to the members of objects and
	// lists.
	ImportJson text = "./x.png";
	ResolveRelativePaths(text, "/shows");
	EXPECT_EQ(text, "./x.png");
}

TEST(ImporterRules, PlatformSourceTypes)
{
	// Even a null document comes out with a "sources" list.
	ImportJson nothing;
	TranslatePlatformSources(nothing);
	EXPECT_EQ(nothing, ImportJson::parse(R"({"sources":[]})"));

	// The "default" device is dropped on translation. A show_cursor setting is kept and adds
	// capture_cursor, also on a source that is already a monitor_capture; the value 3 is no
	// boolean and counts as false. Ids are matched with case, so "Text_ft2_source" is not
	// translated but still gains empty settings.
	ImportJson document = ImportJson::parse(R"({"name":"N","sources":[
		{"id":"pulse_input_capture","versioned_id":"pulse_input_capture","settings":{"device_id":"default"}},
		{"id":"xshm_input","settings":{"show_cursor":false,"screen":0}},
		{"id":"monitor_capture","settings":{"monitor":1}},
		{"id":"monitor_capture","settings":{"show_cursor":3}},
		{"id":"text_ft2_source","settings":{"text":"Hi"}},
		{"id":"Text_ft2_source"},
		{"id":"image_source","versioned_id":"image_source","settings":{"file":"a.png"}}]})");
	TranslatePlatformSources(document);
	/* No engine types are registered here, so translated sources keep no versioned id of the old platform. */
	EXPECT_EQ(document, ImportJson::parse(R"({"name":"N","sources":[
		{"id":"wasapi_input_capture","settings":{}},
		{"id":"monitor_capture","settings":{"show_cursor":false,"screen":0,"capture_cursor":false}},
		{"id":"monitor_capture","settings":{"monitor":1}},
		{"id":"monitor_capture","settings":{"show_cursor":3,"capture_cursor":false}},
		{"id":"text_gdiplus","settings":{"text":"Hi"}},
		{"id":"Text_ft2_source","settings":{}},
		{"id":"image_source","versioned_id":"image_source","settings":{"file":"a.png"}}]})"));
}

TEST_F(Importers, StudioCollectionsNestAsDeepAsTheFormatsReaderAllows)
{
	/* The collection object, "sources", one source and its settings are four levels; the rest is a nested list. */
	auto nested = [](int levels) {
		// The argument must be at least 4, since a negative count would turn into a huge string
		// length. For 200 levels this gives 196 brackets.
		std::string lists(levels - 4, '[');
		return QByteArray::fromStdString(
			R"({"name":"Deep","current_scene":"S","sources":[{"id":"x","settings":{"l":)" + lists + "1" +
			std::string(levels - 4, ']') + "}}]}");
	};
	// The limit lies between the last two rows: 200 levels pass, 201 are refused.
	const struct {
		int levels;
		int code;
	} cases[] = {{150, ImportResult::Success}, {200, ImportResult::Success}, {201, ImportResult::NotRecognised}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.levels);
		std::string path = Write("deep.json", nested(c.levels));
		ImportJson result;
		// The name passed in is not empty, so it is expected to replace the file's own "Deep" in
		// the result.
		std::string name = "Imported";
		EXPECT_EQ(StudioImporter().ImportCollection(path, name, result), c.code);
		if (c.code != ImportResult::Success)
			continue;
		/* Passed through whole, down to the innermost value. */
		const ImportJson *inner = &result["sources"][0]["settings"]["l"];
		// Starts at the four fixed levels and adds one per list, so a file of 200 levels has to
		// show 196 lists before the number 1.
		int depth = 4;
		while (inner->is_array()) {
			inner = &(*inner)[0];
			depth++;
		}
		EXPECT_EQ(depth, c.levels);
		EXPECT_EQ(*inner, 1);
		EXPECT_EQ(result["name"], "Imported");
	}
}

TEST(ImporterRules, LinuxScreenCaptureGetsNoVersionedIdItDidNotHave)
{
	/* A registered screen-capture type, so that there is a newest version to give. */
	zoz_source_info capture = {};
	capture.id = "monitor_capture";
	// The version becomes a suffix of the id, giving "monitor_capture_v2"; it is what tells the
	// newest versioned id from the plain one in the result.
	capture.version = 2;
	capture.type = ZOZ_SOURCE_TYPE_INPUT;
	capture.output_flags = ZOZ_SOURCE_VIDEO;
	capture.get_name = [](void *) { return "Screen"; };
	capture.create = [](zoz_data_t *, zoz_source_t *) -> void * { return nullptr; };
	capture.destroy = [](void *) {};
	// Nothing here takes the registration back, so the type can still be present for tests that
	// run later in the same process.
	zoz_register_source(&capture);
	// Checks the premise first: without a newest version to hand out, the comparison below would
	// prove nothing about the source that has no versioned id.
	ASSERT_STREQ(zoz_get_latest_input_type_id("monitor_capture"), "monitor_capture_v2");

	ImportJson document = ImportJson::parse(R"({"sources":[
		{"id":"xshm_input","settings":{"screen":0}},
		{"id":"xshm_input","versioned_id":"xshm_input","settings":{"screen":1}},
		{"id":"monitor_capture","settings":{"monitor":1}}]})");
	TranslatePlatformSources(document);
	/* Absent stays absent; the other platform's own versioned id is replaced by this one's. */
	EXPECT_EQ(document, ImportJson::parse(R"({"sources":[
		{"id":"monitor_capture","settings":{"screen":0}},
		{"id":"monitor_capture","versioned_id":"monitor_capture_v2","settings":{"screen":1}},
		{"id":"monitor_capture","settings":{"monitor":1}}]})"));
}
