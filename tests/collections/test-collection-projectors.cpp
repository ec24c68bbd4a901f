/* The saved projectors and the preview's fixed scaling survive a load and a save, and the preview's scaling level. */

#include "collections-fixture.hpp"

#include "window/ZOZBasicPreview.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace collectionstest;

namespace {

const char *const keptKeys[] = {"scaling_enabled", "scaling_level", "scaling_off_x", "scaling_off_y"};

/* The reopened projectors are saved back from their windows: the same kinds, monitors and names, in order (the
 * geometry is the window's own and a full-screen projector does not take over a saved always-on-top choice). */
void ExpectSameProjectors(const QJsonObject &saved, const QJsonObject &original)
{
	QJsonArray got = saved["saved_projectors"].toArray();
	QJsonArray want = original["saved_projectors"].toArray();
	ASSERT_EQ(got.size(), want.size());
	for (int i = 0; i < got.size(); i++) {
		for (const char *key : {"type", "monitor", "name"})
			EXPECT_EQ(got[i].toObject()[key], want[i].toObject()[key]) << i << " " << key;
	}
}

} // namespace

TEST_F(CollectionsTest, SavedProjectorsAndScalingLoadAndSaveBackUnchanged)
{
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "SaveProjectors", true);

	QByteArray withProjectors = R"({"name": "Projected", "current_scene": "A",
		"sources": [{"name": "A", "id": "scene", "settings": {"items": []}}],
		"saved_projectors": [
			{"type": 1, "monitor": -1, "name": "A", "geometry": "AdnQywADAAA=", "alwaysOnTopOverridden": false},
			{"type": 2, "monitor": 0, "geometry": "", "alwaysOnTop": true, "alwaysOnTopOverridden": true}],
		"scaling_enabled": true, "scaling_level": -12, "scaling_off_x": 40.0, "scaling_off_y": -25.0})";
	QByteArray without = R"({"name": "Plain", "current_scene": "B",
		"sources": [{"name": "B", "id": "scene", "settings": {"items": []}}]})";
	WriteTextFile(Path("plain.json"), without);
	WriteAndActivate("projected.json", withProjectors, "Projected");
	Drain();

	EXPECT_EQ(main->Ui()->preview->GetScalingLevel(), -12);
	main->SaveProjectNow();
	QJsonObject original = QJsonDocument::fromJson(withProjectors).object();
	QJsonObject saved = ReadJson(Path("projected.json"));
	for (const char *key : keptKeys)
		EXPECT_EQ(saved[key], original[key]) << key;
	ExpectSameProjectors(saved, original);

	/* Another collection does not inherit them, and the switch saved the first one with them intact. */
	Activate("Plain");
	Drain();
	main->SaveProjectNow();
	EXPECT_EQ(ReadJson(Path("plain.json"))["saved_projectors"].toArray(), QJsonArray());
	saved = ReadJson(Path("projected.json"));
	for (const char *key : keptKeys)
		EXPECT_EQ(saved[key], original[key]) << key;
	ExpectSameProjectors(saved, original);

	/* And back again: loaded from the saved file, still the same. */
	Activate("Projected");
	Drain();
	main->SaveProjectNow();
	saved = ReadJson(Path("projected.json"));
	for (const char *key : keptKeys)
		EXPECT_EQ(saved[key], original[key]) << key;
	ExpectSameProjectors(saved, original);
}

TEST(PreviewScaling, LevelIsClampedAndSetsEightToTheLevelOver32)
{
	struct Case {
		int level;
		int stored;
		float amount;
	};
	const Case cases[] = {
		{0, 0, 1.0f},   {32, 32, 8.0f},       {-32, -32, 0.125f}, {16, 16, std::sqrt(8.0f)},
		{33, 32, 8.0f}, {-1000, -32, 0.125f},
	};

	std::unique_ptr<ZOZBasicPreview> preview(new ZOZBasicPreview());
	for (const Case &c : cases) {
		SCOPED_TRACE(c.level);
		preview->SetScalingLevel(c.level);
		EXPECT_EQ(preview->GetScalingLevel(), c.stored);
		EXPECT_FLOAT_EQ(preview->GetScalingAmount(), c.amount);
	}
}
