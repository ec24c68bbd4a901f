/* Fitting the canvas and the output to the size of the selected source. */

#include "outputs-handler-fixture.hpp"

#include "ui_ZOZBasic.h"
#include "window/SourceTree.hpp"

#include <zoz-scene.h>

using namespace outhandlertest;

namespace {

// Checks the window's action that sizes the canvas and the output after the selected source. A
// small test source reports whatever size its settings ask for, with both numbers packed into its
// data pointer. AddSelectedBox() puts one into the current scene and selects it, then Resize()
// triggers the action and answers its question.
uint32_t BoxWidth(void *data)
{
	return (uint32_t)(uintptr_t)data >> 16;
}

uint32_t BoxHeight(void *data)
{
	return (uint32_t)(uintptr_t)data & 0xffff;
}

void *BoxCreate(zoz_data_t *settings, zoz_source_t *)
{
	// Width goes into the upper 16 bits and height into the lower 16, so neither may exceed 65535.
	// For 641 x 359 the value is 42008935: shifted right by 16 it gives 641, masked with 0xffff it
	// gives 359.
	return (void *)(uintptr_t)((zoz_data_get_int(settings, "cx") << 16) | zoz_data_get_int(settings, "cy"));
}

class ResizeToSourceTest : public OutputsHandlerTest {
protected:
	void RegisterTypes() override
	{
		OutputsHandlerTest::RegisterTypes();
		zoz_source_info info = {};
		info.id = "sized_box";
		info.type = ZOZ_SOURCE_TYPE_INPUT;
		info.output_flags = ZOZ_SOURCE_VIDEO;
		info.get_name = [](void *) { return "Sized box"; };
		info.create = BoxCreate;
		// The data pointer holds a number and owns no memory, so there is nothing to free.
		info.destroy = [](void *) {};
		info.get_width = BoxWidth;
		info.get_height = BoxHeight;
		zoz_register_source(&info);
	}

	/* A selected item of a `cx` x `cy` source in the current scene. */
	zoz_sceneitem_t *AddSelectedBox(int cx, int cy)
	{
		/* The handler fixture's window has no scene of its own. */
		scene = ZOZScene::Adopt(zoz_scene_create("Scene"));
		ShowScene();
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_int(settings, "cx", cx);
		zoz_data_set_int(settings, "cy", cy);
		ZOZSource box = MakeSource("sized_box", "box", settings);
		zoz_sceneitem_t *item = zoz_scene_add(scene, box);
		EXPECT_NE(item, nullptr);
		dockstest::Settle();
		SourceTree *tree = main->Ui()->sources;
		// The selection is made in the tree and on the scene item, so that both agree on the box,
		// the scene's only item at row 0.
		tree->selectionModel()->clearSelection();
		tree->selectionModel()->select(tree->model()->index(0, 0), QItemSelectionModel::Select);
		zoz_sceneitem_select(item, true);
		dockstest::Settle();
		EXPECT_EQ(main->GetCurrentSceneItem().Get(), item);
		return item;
	}

	void Resize(const char *answer)
	{
		const int asked = boxes.asked;
		// Set before the call, because the box is asked while the action runs.
		boxes.AnswerWith(QTStr(answer));
		QMetaObject::invokeMethod(main.get(), "ResizeOutputSizeOfSource");
		EXPECT_EQ(boxes.asked, asked + 1);
		EXPECT_EQ(boxes.titles.last(), QTStr("ResizeOutputSizeOfSource"));
	}

	uint64_t Video(const char *key) { return config_get_uint(profile, "Video", key); }
};

} // namespace

TEST_F(ResizeToSourceTest, CanvasAndOutputTakeTheSourceSizeRoundedUpAndTheItemFits)
{
	config_set_uint(profile, "Video", "BaseCX", 1280);
	config_set_uint(profile, "Video", "BaseCY", 720);
	config_set_uint(profile, "Video", "OutputCX", 1280);
	config_set_uint(profile, "Video", "OutputCY", 720);
	ASSERT_EQ(main->ResetVideo(), ZOZ_VIDEO_SUCCESS);
	zoz_sceneitem_t *item = AddSelectedBox(641, 359);

	Resize("No");
	EXPECT_EQ(Video("BaseCX"), 1280u);
	EXPECT_EQ(Video("OutputCY"), 720u);

	Resize("Yes");
	// Sizes round up to a multiple of four: 641 becomes 644 and 359 becomes 360.
	EXPECT_EQ(Video("BaseCX"), 644u);
	EXPECT_EQ(Video("BaseCY"), 360u);
	EXPECT_EQ(Video("OutputCX"), 644u);
	EXPECT_EQ(Video("OutputCY"), 360u);
	zoz_video_info ovi = {};
	ASSERT_TRUE(zoz_get_video_info(&ovi));
	EXPECT_EQ(ovi.base_width, 644u);
	EXPECT_EQ(ovi.base_height, 360u);
	EXPECT_TRUE(main->outputHandler);

	/* Saved with the profile, and the item fitted to the new canvas. */
	config_t *saved = nullptr;
	// Opens the file afresh, so a value changed only in memory would not pass.
	ASSERT_EQ(config_open(&saved, (main->GetCurrentProfile().path + "/basic.ini").c_str(), CONFIG_OPEN_EXISTING),
		  CONFIG_SUCCESS);
	EXPECT_EQ(config_get_uint(saved, "Video", "BaseCX"), 644u);
	config_close(saved);
	zoz_transform_info info = {};
	zoz_sceneitem_get_info2(item, &info);
	EXPECT_EQ(info.bounds_type, ZOZ_BOUNDS_SCALE_INNER);
	EXPECT_FLOAT_EQ(info.bounds.x, 644.0f);
	EXPECT_FLOAT_EQ(info.bounds.y, 360.0f);
}
