// Prop selection, light-makeup presets and the sticker holder over the SDK stand-in.

#include "engine-fixture.hpp"
#include "log-capture.hpp"

using vedetest::EngineTest;

namespace {

void Select(Nama &nama, int category, const std::string &name)
{
	// The global gets the same category as the call, so the two cannot disagree during the
	// selection.
	currentCategory = category;
	SelectItem(&nama, category, name);
}

} // namespace

TEST_F(EngineTest, SelectingAnEntryTwiceTogglesItAndReusesTheLoadedItem)
{
	Nama &nama = StartEngine();
	Select(nama, 2, "sticker.bundle");
	const int item = currentPropItem;
	ASSERT_GT(item, 0);
	EXPECT_EQ(selectedItemName, "sticker.bundle");
	EXPECT_EQ(fu_standin::Param(item, "is3DFlipH"), 1.0);
	EXPECT_EQ(fu_standin::Param(item, "rotationMode"), 2.0);
	// The parameter name is itself a JSON text and ends in a space; the lookup has to use that
	// exact string.
	EXPECT_EQ(fu_standin::Param(item, "{\"thing\":\"<global>\",\"param\":\"follow\"} "), 0.0);
	EXPECT_EQ(fu_standin::ParamText(nama.beautyItem, "filter_name"), "origin");
	EXPECT_EQ(CountCalls("fuCreateItemFromPackage"), 1);

	Select(nama, 2, "sticker.bundle");
	EXPECT_EQ(currentPropItem, -1);
	EXPECT_EQ(selectedItemName, "NONE");

	Select(nama, 2, "sticker.bundle");
	EXPECT_EQ(currentPropItem, item);
	// Still one load after select, deselect and select: deselecting set the current prop to -1 but
	// kept the item for reuse.
	EXPECT_EQ(CountCalls("fuCreateItemFromPackage"), 1);

	// Another prop replaces it; a name not in the list changes nothing.
	Select(nama, 2, "plain.bundle");
	EXPECT_NE(currentPropItem, item);
	// Replacing a prop destroys its item, unlike deselecting it, so the old handle must not be
	// used after this.
	EXPECT_FALSE(fu_standin::ItemAlive(item));
	const std::string selected = selectedItemName;
	Select(nama, 2, "missing.bundle");
	EXPECT_EQ(selectedItemName, selected);
}

TEST_F(EngineTest, MakeupPositionsOneToFourStandAlone)
{
	Nama &nama = StartEngine();
	// The lists are indexed by category minus one: category 10 reads categoryBundles[9], category
	// 2 reads categoryBundles[1].
	const std::vector<std::string> list = categoryBundles[9];
	// The picks below are 0, 2 and 5, which fall before, inside and after the positions 1 to 4, so
	// the list must have all six entries.
	ASSERT_EQ(list.size(), 6u);
	Select(nama, 10, list[0]);
	EXPECT_FALSE(makeupExcluded);
	EXPECT_EQ(fu_standin::BoundItems(nama.makeupItem), std::vector<int>{currentPropItem});
	EXPECT_EQ(makeupBoundItem, currentPropItem);

	Select(nama, 10, list[2]);
	EXPECT_TRUE(makeupExcluded);
	// A stand-alone entry takes the makeup item away, where entry 0 was bound to it.
	EXPECT_EQ(nama.makeupItem, -1);

	Select(nama, 10, list[5]);
	EXPECT_FALSE(makeupExcluded);
	// The makeup item was -1 after the previous pick, so this one had to create it again before
	// binding the new prop to it.
	ASSERT_GT(nama.makeupItem, 0);
	EXPECT_EQ(fu_standin::BoundItems(nama.makeupItem), std::vector<int>{currentPropItem});
}

TEST_F(EngineTest, LeavingMakeupReloadsTheDefaultItemsWithTheKeyColour)
{
	Nama &nama = StartEngine();
	Select(nama, 10, categoryBundles[9][0]);
	const int oldBeauty = nama.beautyItem;
	// Cleared after the makeup selection, so the count below covers just the change to category 2.
	fu_standin::ClearCalls();
	Select(nama, 2, "sticker.bundle");
	EXPECT_EQ(CountCalls("fuDestroyAllItems"), 1);
	// All items were destroyed, so handles taken before the change are stale; the green-screen
	// item is new too and needs its key colour set again.
	EXPECT_NE(nama.beautyItem, oldBeauty);
	EXPECT_TRUE(fu_standin::ItemAlive(nama.beautyItem));
	EXPECT_EQ(fu_standin::ParamVector(nama.greenScreenItem, "key_color"), (std::vector<double>{0, 255, 0}));
	EXPECT_GT(currentPropItem, 0);
}

TEST_F(EngineTest, CategoryRulesForFacesIndexAndRotation)
{
	Nama &nama = StartEngine();
	Select(nama, 7, "boyfriend2_a.bundle");
	EXPECT_EQ(fu_standin::MaxFaces(), 1);
	Select(nama, 7, "scene.bundle");
	// Both props are of category 7, so the limit depends on the bundle as well: it goes from 1
	// back up to 4 faces.
	EXPECT_EQ(fu_standin::MaxFaces(), 4);
	// nullopt means the parameter was not set on this item at all, which is different from a value
	// of 0.
	EXPECT_EQ(fu_standin::Param(currentPropItem, "rotMode"), std::nullopt);
	Select(nama, 12, "hair_5.bundle");
	// Index is one less than the number in the name: hair_5 gives 5 in ItemIndexFromName and 4
	// here.
	EXPECT_EQ(fu_standin::Param(currentPropItem, "Index"), 4.0);

	// The number follows the last underscore and ends at the first character that is no digit, so
	// a_b_12.x.bundle gives 12. An extension is not needed, and a name without a number, or an
	// empty one, gives 0.
	const std::pair<const char *, int> indexes[] = {
		{"BeautyHair/hair_5.bundle", 5}, {"a_b_12.x.bundle", 12}, {"nonumber.bundle", 0}, {"x_7", 7}, {"", 0}};
	for (const auto &c : indexes)
		EXPECT_EQ(ItemIndexFromName(c.first), c.second) << c.first;
}

TEST_F(EngineTest, AnUnreadablePropLeavesNoCurrentProp)
{
	Nama &nama = StartEngine();
	// The name is added to the list but has no file behind it. It thus gets past the list check
	// that stops missing.bundle in the toggle test, and fails on loading.
	categoryBundles[1].push_back("vanished.bundle");
	vedetest::LogCapture log;
	Select(nama, 2, "vanished.bundle");
	EXPECT_TRUE(log.Contains("load prop data failed."));
	EXPECT_EQ(currentPropItem, -1);
	// The failed load stays in the map as 0, so an entry being present does not mean that its item
	// is usable.
	EXPECT_EQ(nama.propItems.at(CategoryFolder(2) + "/vanished.bundle"), 0);
	EXPECT_FALSE(nama.SelectBundle("/x", 4) && !engineEnabled);
	// With the engine disabled, even a bundle that exists is refused.
	engineEnabled = false;
	EXPECT_FALSE(nama.SelectBundle(CategoryFolder(2) + "/sticker.bundle", 4));
}

TEST_F(EngineTest, LightMakeupPresetAppliesTexturesLipAndFilter)
{
	Nama &nama = StartEngine();
	Select(nama, 11, "light_makeup_clear.bundle");
	const int prop = currentPropItem;
	ASSERT_GT(prop, 0);
	EXPECT_TRUE(lightMakeupActive);
	EXPECT_EQ(fu_standin::Param(prop, "is_makeup_on"), 1.0);
	EXPECT_EQ(fu_standin::TextureSize(prop, "tex_blusher"), cv::Size(32, 16));
	EXPECT_EQ(fu_standin::TextureSize(prop, "tex_brow"), cv::Size(32, 8)); // three channels become RGBA
	EXPECT_EQ(fu_standin::ParamVector(prop, "makeup_lip_color"), (std::vector<double>{0.9, 0.05, 0.1, 1.0}));
	// The cast from 0.8f matters: the comparison is exact, and a float 0.8 widened to double is
	// not equal to the double 0.8.
	EXPECT_EQ(*fu_standin::Param(prop, "makeup_intensity"), (double)0.8f);
	EXPECT_EQ(*fu_standin::Param(prop, "makeup_intensity_eyeBrow"), (double)0.45f);
	EXPECT_EQ(fu_standin::ParamText(nama.beautyItem, "filter_name"), "xiaoqingxin1");
	EXPECT_EQ(*fu_standin::Param(nama.beautyItem, "filter_level"), (double)0.8f);

	// A beauty update while the preset is active must leave the preset's filter level in place.
	nama.UpdateBeauty();
	EXPECT_EQ(*fu_standin::Param(nama.beautyItem, "filter_level"), (double)0.8f);
	// Category 11 keeps its prop when selected again; the preset is then left.
	Select(nama, 11, "light_makeup_clear.bundle");
	EXPECT_EQ(currentPropItem, prop);
	EXPECT_FALSE(lightMakeupActive);
	EXPECT_EQ(fu_standin::ParamText(nama.beautyItem, "filter_name"), "origin");
}

TEST_F(EngineTest, LightMakeupSurvivesMissingTexturesAndLipFiles)
{
	namespace fs = std::filesystem;
	const fs::path light = resources.assets() / "items/LightMakeup";
	fs::remove(light / "eyeshadow/mu_eyeshadow_20.png");
	// The file is there and is valid JSON, but its rgba is a text instead of numbers: the lip
	// colour is left out while the intensity is still applied. Without the file, further down, the
	// intensity goes too.
	vedetest::WriteFile(light / "lipstick/mu_lip_20.json", "{\"rgba\":\"red\"}");
	Nama &nama = StartEngine();
	Select(nama, 11, "light_makeup_clear.bundle");
	const int prop = currentPropItem;
	EXPECT_EQ(fu_standin::TextureSize(prop, "tex_eye"), cv::Size());
	EXPECT_EQ(fu_standin::TextureSize(prop, "tex_blusher"), cv::Size(32, 16));
	EXPECT_TRUE(fu_standin::ParamVector(prop, "makeup_lip_color").empty());
	EXPECT_EQ(*fu_standin::Param(prop, "makeup_intensity"), (double)0.8f);

	// Without the lip file the intensity and filter are skipped too.
	fs::remove(light / "lipstick/mu_lip_20.json");
	// Selecting the preset again leaves it but keeps its prop, so a sticker goes in between to
	// make the last selection load a new item. On the old one the intensity of 0.8 would still be
	// found.
	Select(nama, 11, "light_makeup_clear.bundle");
	Select(nama, 2, "sticker.bundle");
	Select(nama, 11, "light_makeup_clear.bundle");
	EXPECT_EQ(fu_standin::Param(currentPropItem, "makeup_intensity"), std::nullopt);
	EXPECT_EQ(fu_standin::ParamText(nama.beautyItem, "filter_name"), "origin");
}

TEST_F(EngineTest, StickerHolderSelections)
{
	Nama &nama = StartEngine();
	selectedItemName = "before";
	currentCategory = 3;
	// No holder item has this name yet, so the call leaves a holder behind but selects nothing and
	// makes no engine call.
	SelectHolderSticker(&nama, "anything", 1);
	ASSERT_TRUE(stickerHolder);
	EXPECT_EQ(selectedItemName, "before");
	EXPECT_TRUE(fu_standin::Calls().empty());

	// A filled holder: a one-bundle sticker activates on select, with one face when flagged.
	auto item = std::make_shared<tagHolderItem>();
	item->name = "star";
	item->bundles = {CategoryFolder(2) + "/sticker.bundle"};
	item->activateOnSelect = true;
	item->flags = 1;
	stickerHolder->items.resize(2);
	// The holder's lists are indexed directly by the number passed to SelectHolderSticker, so item
	// list 1 needs a size of at least 2.
	stickerHolder->items[1].push_back(item);
	selectedItemName = "NONE";
	SelectHolderSticker(&nama, "star", 1);
	EXPECT_TRUE(item->activated);
	EXPECT_EQ(selectedItemName, "star");
	EXPECT_GT(currentPropItem, 0);
	EXPECT_EQ(fu_standin::MaxFaces(), 1);
	SelectHolderSticker(&nama, "star", 1);
	EXPECT_EQ(selectedItemName, "NONE");
	// An index of -1 has no list to look in; the call must return with the selection unchanged.
	SelectHolderSticker(&nama, "star", -1);
	EXPECT_EQ(selectedItemName, "NONE");

	// An avatar without a controller only drops the current prop.
	auto avatar = std::make_shared<tagHolderItem>();
	// Two bundles make this an avatar, where the single bundle above made a sticker.
	avatar->bundles = {"a.bundle", "b.bundle"};
	nama.controller.reset();
	ActivateHolderItem(&nama, avatar);
	EXPECT_EQ(currentPropItem, -1);
	EXPECT_EQ(makeupBoundItem, -1);
	EXPECT_FALSE(avatarRenderFlags.bundlesOnly);
}

TEST_F(EngineTest, AvatarPartsLoadIntoTheControllerInstance)
{
	Nama &nama = StartEngine();
	auto avatar = std::make_shared<tagHolderItem>();
	avatar->bundles = {(resources.assets() / "graphics/fxaa.bundle").string(),
			   (resources.assets() / "graphics/tongue.bundle").string()};
	ActivateHolderItem(&nama, avatar);
	EXPECT_TRUE(avatarRenderFlags.bundlesOnly);
	EXPECT_TRUE(avatarRenderFlags.itemsThenBundles);
	EXPECT_EQ(nama.avatarPartNames, avatar->bundles);
	EXPECT_EQ(fu_standin::InstanceItems(nama.controller->instance).size(), 2u);
	// The position is set once for the instance, not once for each of the two parts.
	EXPECT_EQ(CountCalls("fuSetInstanceTargetPosition"), 1);

	nama.ClearAvatarParts();
	EXPECT_TRUE(fu_standin::InstanceItems(nama.controller->instance).empty());
	EXPECT_FALSE(avatarRenderFlags.bundlesOnly);
}
