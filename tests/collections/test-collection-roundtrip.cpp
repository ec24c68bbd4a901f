/* Values that a collection must give back when it is loaded and saved: scene-switch and item hotkeys, audio members
 * of sources without audio, the preview's scroll offsets, numbers of every size, and hostile numbers clamped into the
 * range of their field instead of wrapped or lost. */

#include "collections-fixture.hpp"

#include <zoz-hotkey.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSpinBox>

#include <cfloat>
#include <map>
#include <vector>

using namespace collectionstest;

namespace {

const char *FadeName(void *)
{
	return "Fade";
}

/* The collections suite with a fade transition type, so quick transitions have something to name. */
class RoundTripTest : public CollectionsTest {
protected:
	void RegisterTypes() override
	{
		CollectionsTest::RegisterTypes();
		zoz_source_info info =
			dockstest::StandInType("fade_transition", ZOZ_SOURCE_TYPE_TRANSITION, ZOZ_SOURCE_VIDEO);
		info.get_name = FadeName;
		zoz_register_source(&info);
	}

	/* Scene "Main" (item 1 the colour source "Logo", item 2 the group "Group" holding the audio source "Mic") and
	 * scene "Host" (item 1 is "Main"). Each "@KEY" is replaced by parts[KEY] (members to add, starting with a
	 * comma), or by nothing. */
	static QByteArray Collection(const std::map<QByteArray, QByteArray> &parts)
	{
		QByteArray text = R"({"name": "Round Trip", "current_scene": "Main", "version": 2 @TOP,
			"scene_order": [{"name": "Main"}, {"name": "Host"}],
			"sources": [
				{"name": "Main", "id": "scene", "settings": {"id_counter": 2, "items": [
					{"name": "Logo", "id": 1, "visible": true @ITEM},
					{"name": "Group", "id": 2, "visible": true}]} @MAIN},
				{"name": "Host", "id": "scene", "settings": {"id_counter": 1, "items": [
					{"name": "Main", "id": 1}]} @HOST},
				{"name": "Logo", "id": "color_source", "settings": {"width": 64 @LOGOSET} @LOGO},
				{"name": "Mic", "id": "wasapi_input_capture", "settings": {} @MIC}],
			"groups": [
				{"name": "Group", "id": "group", "settings": {"id_counter": 1, "items": [
					{"name": "Mic", "id": 1}]} @GROUP}]})";
		for (const char *key : {"@TOP", "@ITEM", "@MAIN", "@HOST", "@LOGOSET", "@LOGO", "@MIC", "@GROUP"}) {
			auto part = parts.find(QByteArray(key + 1));
			text.replace(key, part == parts.end() ? QByteArray() : part->second);
		}
		return text;
	}

	/* Loads `json` as the current collection, saves it and returns the saved file. */
	QJsonObject LoadAndSave(const QByteArray &json)
	{
		WriteAndActivate("roundtrip.json", json, "Round Trip");
		Drain();
		main->SaveProjectNow();
		return QJsonDocument::fromJson(ReadTextFile(Path("roundtrip.json"))).object();
	}

	/* Whether the file saved last keeps everything of `original` (compare-collections.py); prints what it lost. */
	::testing::AssertionResult KeepsEverything(const QByteArray &original)
	{
		WriteTextFile(Path("original.json.txt"), original);
		QString output;
		QStringList files = {Path("original.json.txt"), Path("roundtrip.json")};
		if (RunPython("compare-collections.py", files, &output) == 0)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << output.toStdString();
	}
};

/* The value at `path` ("sources/<name>/..." looks the source or group up by name; numbers index arrays). */
QJsonValue At(const QJsonObject &root, const QString &path)
{
	QStringList parts = path.split('/');
	QJsonValue value = root;
	if (parts.size() >= 2 && parts[0] == "sources") {
		value = QJsonValue(QJsonValue::Undefined);
		for (const char *list : {"sources", "groups"}) {
			for (const QJsonValue &source : root[list].toArray()) {
				if (source.toObject()["name"].toString() == parts[1])
					value = source;
			}
		}
		parts.erase(parts.begin(), parts.begin() + 2);
	}
	for (const QString &part : parts) {
		bool isIndex = false;
		int index = part.toInt(&isIndex);
		value = isIndex && value.isArray() ? value.toArray().at(index) : value.toObject().value(part);
	}
	return value;
}

/* Numbers compare by value, whether the file held them as integers or not. */
bool SameValue(const QJsonValue &a, const QJsonValue &b)
{
	return a.isDouble() && b.isDouble() ? a.toDouble() == b.toDouble() : a == b;
}

QJsonValue Json(const char *text)
{
	return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

struct Check {
	QString path;
	QJsonValue expected; /* Undefined: the member must be absent */
};

struct Case {
	const char *what;
	std::map<QByteArray, QByteArray> parts;
	std::vector<Check> checks;
	bool unchanged; /* everything of the file comes back, also after a second load and save */
};

} // namespace

TEST_F(RoundTripTest, CollectionValuesComeBackAsTheyWereRead)
{
	const double big = FLT_MAX;
	const Case cases[] = {
		{"scene-switch hotkeys, registered after the scenes were loaded",
		 {{"MAIN", R"(, "hotkeys": {"ZOZBasic.SelectScene": [{"key": "ZOZ_KEY_1", "control": true}]})"},
		  {"HOST",
		   R"(, "hotkeys": {"ZOZBasic.SelectScene": [{"key": "ZOZ_KEY_2"}, {"key": "ZOZ_KEY_MOUSE3", "shift": true}]})"}},
		 {{"sources/Main/hotkeys/ZOZBasic.SelectScene", Json(R"([{"key": "ZOZ_KEY_1", "control": true}])")},
		  {"sources/Host/hotkeys/ZOZBasic.SelectScene/1/key", "ZOZ_KEY_MOUSE3"}},
		 true},
		{"item show and hide hotkeys of a scene and of a group",
		 {{"MAIN", R"(, "hotkeys": {"vevado.show_scene_item.1": [{"key": "ZOZ_KEY_S", "alt": true}],
				"vevado.hide_scene_item.1": [{"key": "ZOZ_KEY_H"}], "vevado.show_scene_item.2": []})"},
		  {"GROUP", R"(, "hotkeys": {"vevado.hide_scene_item.1": [{"key": "ZOZ_KEY_G", "command": true}]})"}},
		 {{"sources/Main/hotkeys/vevado.show_scene_item.1", Json(R"([{"key": "ZOZ_KEY_S", "alt": true}])")},
		  {"sources/Group/hotkeys/vevado.hide_scene_item.1/0/key", "ZOZ_KEY_G"}},
		 true},
		{"audio members of a source without audio and of one with audio",
		 {{"LOGO", R"(, "mixers": 63, "volume": 0.5, "balance": 0.25, "sync": 1500, "muted": true)"},
		  {"MIC", R"(, "mixers": 5, "volume": 0.25)"}},
		 /* "Host" has none: it is mixed into every track and must stay so */
		 {{"sources/Logo/mixers", 63},
		  {"sources/Logo/sync", 1500},
		  {"sources/Mic/mixers", 5},
		  {"sources/Host/mixers", 63}},
		 true},
		{"numbers of every size in settings",
		 {{"LOGOSET", R"(, "huge": 1e308, "tiny": 5e-324, "third": 0.3333333333333333,
				"most": 9223372036854775807, "least": -9223372036854775808)"}},
		 {{"sources/Logo/settings/huge", 1e308}, {"sources/Logo/settings/tiny", 5e-324}},
		 true},
		{"preview scroll offsets with fractions",
		 {{"TOP", R"(, "scaling_enabled": true, "scaling_level": 4, "scaling_off_x": 12.5,
				"scaling_off_y": -7.25)"}},
		 {{"scaling_level", 4}, {"scaling_off_x", 12.5}, {"scaling_off_y", -7.25}},
		 true},
		{"hostile preview numbers",
		 {{"TOP", R"(, "scaling_enabled": true, "scaling_level": 1e12, "scaling_off_x": 1e308,
				"scaling_off_y": -1e308)"}},
		 {{"scaling_level", 32}, {"scaling_off_x", big}, {"scaling_off_y", -big}},
		 false},
		{"hostile quick transitions",
		 {{"TOP", R"(, "quick_transitions": [
				{"name": "Fade", "duration": 1e12, "hotkeys": [{"key": "ZOZ_KEY_Q"}], "id": 3,
				 "fade_to_black": false},
				{"name": "Fade", "duration": -1000000000000, "hotkeys": [], "id": 1e12,
				 "fade_to_black": true}])"}},
		 {{"quick_transitions/0/duration", 2147483647},
		  {"quick_transitions/0/hotkeys", Json(R"([{"key": "ZOZ_KEY_Q"}])")},
		  {"quick_transitions/0/id", 3},
		  {"quick_transitions/1/duration", -2147483648.0},
		  {"quick_transitions/1/id", 2147483647}},
		 false},
		{"hostile item numbers",
		 {{"ITEM", R"(, "rot": 1e308, "pos": {"x": 1e308, "y": -1e308}, "crop_left": 1e12, "crop_top": -4)"}},
		 {{"sources/Main/settings/items/0/rot", big},
		  {"sources/Main/settings/items/0/pos/x", big},
		  {"sources/Main/settings/items/0/pos/y", -big},
		  {"sources/Main/settings/items/0/crop_left", 2147483647},
		  {"sources/Main/settings/items/0/crop_top", 0}},
		 false},
		{"negative canvas size",
		 {{"TOP", R"(, "resolution": {"x": -1920, "y": 1080})"}},
		 {{"resolution", QJsonValue(QJsonValue::Undefined)}},
		 false},
		{"canvas size beyond 32 bits",
		 {{"TOP", R"(, "resolution": {"x": 1280, "y": 4294968016})"}},
		 {{"resolution", QJsonValue(QJsonValue::Undefined)}},
		 false},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		QByteArray original = Collection(c.parts);
		ASSERT_FALSE(QJsonDocument::fromJson(original).isNull()) << original.toStdString();

		QJsonObject saved = LoadAndSave(original);
		ASSERT_FALSE(saved.isEmpty());
		EXPECT_FALSE(QJsonDocument(saved).toJson().contains("null"));
		for (const Check &check : c.checks)
			EXPECT_TRUE(SameValue(At(saved, check.path), check.expected))
				<< check.path.toStdString() << ": "
				<< QJsonDocument(QJsonArray{At(saved, check.path)})
					   .toJson(QJsonDocument::Compact)
					   .toStdString();

		if (c.unchanged) {
			EXPECT_TRUE(KeepsEverything(original));
			/* What the saved file holds survives loading it and saving again. */
			Activate("Round Trip");
			main->SaveProjectNow();
			EXPECT_TRUE(KeepsEverything(original));
		}
	}
}

TEST_F(RoundTripTest, TransitionDurationIsClampedIntoTheBox)
{
	const char *durations[] = {"1e12", "-1000000000000", "4294967596"};
	for (const char *duration : durations) {
		SCOPED_TRACE(duration);
		QJsonObject saved =
			LoadAndSave(Collection({{"TOP", QByteArray(", \"transition_duration\": ") + duration}}));
		QSpinBox *box = main->Ui()->transitionDuration;
		int expected = duration[0] == '-' ? box->minimum() : box->maximum();
		EXPECT_EQ(box->value(), expected);
		EXPECT_EQ(saved["transition_duration"].toInt(), expected);
	}
}

TEST_F(RoundTripTest, LoadedSceneSwitchBindingsWork)
{
	LoadAndSave(Collection(
		{{"HOST", R"(, "hotkeys": {"ZOZBasic.SelectScene": [{"key": "ZOZ_KEY_F7", "alt": true}]})"}}));
	ASSERT_STREQ(zoz_source_get_name(main->GetCurrentSceneSource()), "Main");

	/* The scene hotkey acts on the application's main window. */
	App()->SetWindows(nullptr, main.get());
	zoz_key_combination_t combination = {INTERACT_ALT_KEY, ZOZ_KEY_F7};
	zoz_hotkey_inject_event(combination, true);
	zoz_hotkey_inject_event(combination, false);
	Drain();
	App()->SetWindows(nullptr, nullptr);
	EXPECT_STREQ(zoz_source_get_name(main->GetCurrentSceneSource()), "Host");
}
