/* The transform window: fields from the item, every edit written at once, following the scene, one undo entry. */

#include "../sources/sources-fixture.hpp"
#include "test-freed-memory.hpp"

#include "dialogs/ZOZBasicTransform.hpp"
#include "undo/undo_stack.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>

using namespace sourcestest;

namespace {

// Together with SizedHeight this gives the test type a fixed size of 320 x 240, so scales and
// bounds can be worked out by hand.
uint32_t SizedWidth(void *)
{
	return 320;
}

uint32_t SizedHeight(void *)
{
	return 240;
}

// Returns a snapshot. Changing it does not touch the item until it is passed to
// zoz_sceneitem_set_info2, and it has to be read again after each edit in the window.
zoz_transform_info Info(zoz_sceneitem_t *item)
{
	zoz_transform_info info;
	zoz_sceneitem_get_info2(item, &info);
	return info;
}

} // namespace

// Puts two items of equal size into the scene and opens the transform window on one of them. Open
// and Close are used in pairs, and Field needs an open window because it searches the widgets of
// `window`.
class TransformDialogTest : public SourcesTest {
protected:
	void SetUp() override
	{
		SourcesTest::SetUp();
		zoz_source_info info =
			dockstest::StandInType("transform_sized", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
		info.get_width = SizedWidth;
		info.get_height = SizedHeight;
		// The type has to be registered before the items below are made from it.
		zoz_register_source(&info);
		item = AddItem("transform_sized", "Sized");
		other = AddItem("transform_sized", "Other");
	}

	void Open(zoz_sceneitem_t *target)
	{
		window = new ZOZBasicTransform(*main, ZOZSceneItem(target), main.get());
		// The window is created with plain `new` and deletes itself on close, so the tests do not
		// delete it.
		window->setAttribute(Qt::WA_DeleteOnClose);
		window->show();
	}

	void Close()
	{
		window->close();
		// Qt defers the deletion requested by WA_DeleteOnClose to the event loop, so events have
		// to run before the window is really gone and its closing work can be checked.
		dockstest::Settle();
	}

	// Finds a control by its object name. A wrong name or type gives null, which the callers
	// dereference without a check; QWidget as the type matches any control.
	template <typename T> T *Field(const char *name) { return window->findChild<T *>(QString::fromLatin1(name)); }

	zoz_sceneitem_t *item = nullptr;
	zoz_sceneitem_t *other = nullptr;
	// Becomes null by itself when the window is deleted, which lets a test see that the close has
	// finished.
	QPointer<ZOZBasicTransform> window;
};

TEST_F(TransformDialogTest, BoundsControlsFollowTheBoundsType)
{
	Open(item);
	for (const char *name : {"boundsAlign", "boundsWidth", "boundsHeight", "cropToBounds"})
		EXPECT_FALSE(Field<QWidget>(name)->isEnabled()) << name;
	EXPECT_TRUE(Field<QWidget>("sizeX")->isEnabled());

	// Index 1 is the stretch type, as the check on the item below confirms. Choosing it fills the
	// bounds with the item's own size, 320 x 240, and writes them to the item.
	Field<QComboBox>("boundsType")->setCurrentIndex(1);
	for (const char *name : {"boundsAlign", "boundsWidth", "boundsHeight", "cropToBounds"})
		EXPECT_TRUE(Field<QWidget>(name)->isEnabled()) << name;
	EXPECT_EQ(Field<QDoubleSpinBox>("boundsWidth")->value(), 320.0);
	EXPECT_EQ(Field<QDoubleSpinBox>("boundsHeight")->value(), 240.0);
	EXPECT_EQ(Info(item).bounds_type, ZOZ_BOUNDS_STRETCH);
	EXPECT_EQ(Info(item).bounds.x, 320.0f);

	// Going back to no bounds disables the fields but leaves their last values in them.
	Field<QComboBox>("boundsType")->setCurrentIndex(0);
	EXPECT_FALSE(Field<QWidget>("boundsWidth")->isEnabled());
	EXPECT_EQ(Field<QDoubleSpinBox>("boundsWidth")->value(), 320.0);
	Close();
}

TEST_F(TransformDialogTest, EditsWriteEveryFieldFromTheControls)
{
	zoz_transform_info info = Info(item);
	// Sets up values the controls cannot show: the unknown alignment falls back to entry 0, and
	// bounds of 0 appear as 1.
	info.alignment = 3; /* no table entry */
	info.bounds.x = info.bounds.y = 0.0f;
	zoz_sceneitem_set_info2(item, &info);
	Open(item);
	EXPECT_EQ(Field<QComboBox>("align")->currentIndex(), 0);
	EXPECT_EQ(Field<QDoubleSpinBox>("boundsWidth")->value(), 1.0);

	// One edit writes all controls back, not just its own. Changing the rotation therefore also
	// turns alignment 3 into top left and the bounds from 0 into 1.
	Field<QDoubleSpinBox>("rotation")->setValue(45.0);
	info = Info(item);
	EXPECT_EQ(info.rot, 45.0f);
	EXPECT_EQ(info.alignment, uint32_t(ZOZ_ALIGN_TOP | ZOZ_ALIGN_LEFT));
	EXPECT_EQ(info.bounds.x, 1.0f);
	EXPECT_EQ(info.bounds.y, 1.0f);

	// Size is stored as a scale: 640 over the source's width of 320 gives 2.
	Field<QDoubleSpinBox>("sizeX")->setValue(640.0);
	EXPECT_FLOAT_EQ(Info(item).scale.x, 2.0f);

	Field<QSpinBox>("cropLeft")->setValue(7);
	// The crop is not part of the transform info and is read through its own call.
	zoz_sceneitem_crop crop;
	zoz_sceneitem_get_crop(item, &crop);
	EXPECT_EQ(crop.left, 7);
	EXPECT_EQ(crop.right, 0);
	Close();
}

TEST_F(TransformDialogTest, FollowsTheItemAndTheScene)
{
	Open(item);
	/* a move made elsewhere shows in the fields */
	zoz_transform_info info = Info(item);
	info.pos.x = 123.0f;
	zoz_sceneitem_set_info2(item, &info);
	dockstest::Settle();
	EXPECT_EQ(Field<QDoubleSpinBox>("positionX")->value(), 123.0);

	/* locking disables the fields and Reset; locking another item changes nothing */
	QPushButton *reset = window->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Reset);
	zoz_sceneitem_set_locked(other, true);
	dockstest::Settle();
	EXPECT_TRUE(Field<QWidget>("container")->isEnabled());
	zoz_sceneitem_set_locked(item, true);
	dockstest::Settle();
	EXPECT_FALSE(Field<QWidget>("container")->isEnabled());
	EXPECT_FALSE(reset->isEnabled());
	zoz_sceneitem_set_locked(item, false);
	dockstest::Settle();
	EXPECT_TRUE(Field<QWidget>("container")->isEnabled());

	/* selecting another item switches to it; deselecting it with nothing else selected disables the window */
	zoz_sceneitem_select(other, true);
	dockstest::Settle();
	EXPECT_EQ(window->Item(), other);
	// `item` was not selected in this test, so nothing is left for the window to switch to.
	zoz_sceneitem_select(other, false);
	dockstest::Settle();
	EXPECT_EQ(window->Item(), nullptr);
	EXPECT_FALSE(Field<QWidget>("container")->isEnabled());
	EXPECT_EQ(window->windowTitle(), QTStr("Basic.TransformWindow.NoSelectedSource"));
	Close();
}

TEST_F(TransformDialogTest, OneUndoEntryPerOpeningWithEdits)
{
	zoz_sceneitem_select(item, true);
	Open(item);
	// Opening and closing without an edit must leave the undo stack empty.
	Close();
	EXPECT_EQ(main->undo_s.undo_count(), 0u) << "no edit, no entry";

	Open(item);
	Field<QDoubleSpinBox>("positionX")->setValue(10.0);
	Field<QDoubleSpinBox>("positionY")->setValue(20.0);
	/* the user moves to another scene before closing: the entry still covers the scene of the opening */
	ZOZScene second = ZOZScene::Adopt(zoz_scene_create("Second"));
	dockstest::Settle();
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(second)), true);
	Close();
	ASSERT_EQ(main->undo_s.undo_count(), 1u);

	// A single undo takes back both edits and returns to the scene that was current at the
	// opening.
	main->undo_s.undo();
	EXPECT_EQ(Info(item).pos.x, 0.0f);
	EXPECT_EQ(main->GetCurrentScene(), scene.Get());
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(second)), true);
	main->undo_s.redo();
	EXPECT_EQ(Info(item).pos.x, 10.0f);
	EXPECT_EQ(Info(item).pos.y, 20.0f);
	EXPECT_EQ(main->GetCurrentScene(), scene.Get());
}

TEST_F(TransformDialogTest, OnlyTheMainChannelRetargetsTheWindow)
{
	zoz_sceneitem_select(item, true);
	Open(item);
	ZOZScene second = ZOZScene::Adopt(zoz_scene_create("Second"));
	// Channel 1 gets the new scene first, and the window must keep its item. The same scene on
	// channel 0 then makes it look for a selection there.
	zoz_set_output_source(1, zoz_scene_get_source(second));
	dockstest::Settle();
	EXPECT_EQ(window->Item(), item);
	zoz_set_output_source(0, zoz_scene_get_source(second));
	dockstest::Settle();
	EXPECT_EQ(window->Item(), nullptr) << "the new scene has no selected item";
	Close();
}

TEST_F(TransformDialogTest, ASceneRemovedWhileTheWindowIsOpenLeavesItToClose)
{
	/* The window holds its item, not the item's scene: the scene can be removed and destroyed first. */
	ZOZScene second = ZOZScene::Adopt(zoz_scene_create("Second"));
	zoz_sceneitem_t *far = AddItem("transform_sized", "Far", second);
	Open(far);
	dockstest::Settle();
	// Takes a reference of its own before `second` is reset, so that the scene's source is still
	// there to be removed and then waited for.
	ZOZSource removed = zoz_scene_get_source(second);
	second.reset();
	zoz_source_remove(removed);
	ASSERT_TRUE(dockstest::ReleaseAndWaitDestroyed(removed));

	// Set up after the scene is destroyed and kept alive across Close, so that it covers what the
	// window does while closing.
	dockstest::FreedMemoryScribbler scribbler;
	Close();
	EXPECT_TRUE(window.isNull());
}
