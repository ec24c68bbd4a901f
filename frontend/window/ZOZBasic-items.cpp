/* Scene items in the main window: the selected item, one-click transforms and screenshots. */

#include "ZOZBasic.hpp"
#include "ScreenshotObj.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>

#include <graphics/matrix4.h>
#include <graphics/vec3.h>

#include <algorithm>
#include <cfloat>

// Finds the selected scene item and applies one-click rotate, flip, fit, stretch and center
// operations to the scene, then handles screenshot requests. The transform slots pass their work
// to TransformWithUndo, which takes a JSON snapshot before and after it and records both as one
// undo step. Inside that step, rotation and flipping note where an item's visible top-left corner
// is, change the item and move the corner back. Undo and redo both end in RestoreTransformStates,
// which returns to the scene named in the snapshot. Screenshot requests share screenshotData, so a
// new one is refused while it is set.
ZOZSceneItem ZOZBasic::GetCurrentSceneItem()
{
	return ui->sources->SceneItemAt(GetTopSelectedSourceItem());
}

// Gives the row of the first index in the selection model's list, or -1 when there is no model or
// no selection. Callers pass the -1 on unchecked, so SceneItemAt and Edit receive it as a row.
int ZOZBasic::GetTopSelectedSourceItem()
{
	QItemSelectionModel *selection = ui->sources->selectionModel();
	QModelIndexList selected = selection ? selection->selectedIndexes() : QModelIndexList();
	return selected.isEmpty() ? -1 : selected.first().row();
}

void ZOZBasic::EditSceneItemName()
{
	ui->sources->Edit(GetTopSelectedSourceItem());
}

void ZOZBasic::on_toggleSourceIcons_toggled(bool visible)
{
	ui->sources->showIcons = visible;
	ui->sources->RefreshItems();
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::ShowSourceIcons, visible);
}

/* ---- transform-state snapshots ---- */

std::string ZOZBasic::SaveTransformStates()
{
	zoz_scene_t *scene = GetCurrentScene();
	// Without a current scene the snapshot is an empty string.
	if (!scene)
		return std::string();
	ZOZData states = ZOZData::Adopt(zoz_scene_save_transform_states(scene, false));
	const char *json = states ? zoz_data_get_json(states) : nullptr;
	// The JSON text belongs to `states`, which is released on return, so it is copied into the
	// returned string first.
	return json ? json : "";
}

void ZOZBasic::RestoreTransformStates(const std::string &data)
{
	ZOZData states = ZOZData::Adopt(zoz_data_create_from_json(data.c_str()));
	// Text that does not parse as JSON leaves the scene and the selection as they are.
	if (!states)
		return;
	const char *uuid = zoz_data_get_string(states, "scene_uuid");
	ZOZSource sceneSource = ZOZSourceAdopt(zoz_get_source_by_uuid(uuid ? uuid : ""));
	if (!sceneSource) {
		blog(LOG_WARNING, "Transform undo skipped: its scene no longer exists");
		return;
	}
	// The scene is made current before its transforms are loaded, so the user sees what an undo
	// changes even after moving to another scene.
	SetCurrentScene(sceneSource, true);
	zoz_scene_load_transform_states(data.c_str());
}

/* Records one transform step of the current scene: `change` runs between the two snapshots. */
template <typename Change> static void TransformWithUndo(ZOZBasic *main, const char *undoKey, Change change)
{
	// `change` has to finish its work before it returns; anything it left for later would be
	// missing from the second snapshot.
	const std::string before = main->SaveTransformStates();
	change();
	const std::string after = main->SaveTransformStates();

	zoz_scene_t *scene = main->GetCurrentScene();
	const char *sceneName = scene ? zoz_source_get_name(zoz_scene_get_source(scene)) : "";
	// One function serves as both undo and redo, because the direction lies only in the string it
	// is given: `before` to undo, `after` to redo.
	auto restore = [main](const std::string &data) { main->RestoreTransformStates(data); };
	main->undo_s.add_action(QTStr(undoKey).arg(QString::fromUtf8(sceneName)), restore, restore, before, after,
				false);
}

/* Calls `change` for every selected, unlocked item of `scene`, group members included, in scene order. */
template <typename Change> static void ForSelectedUnlocked(zoz_scene_t *scene, Change &change)
{
	if (!scene)
		return;
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *itemScene, zoz_sceneitem_t *item, void *param) {
			// The enumeration takes a plain callback, so the lambda captures nothing and gets
			// `change` back through the void pointer.
			auto &fn = *static_cast<Change *>(param);
			// Members are handled before their group and whatever the group's own state, so a
			// selected, unlocked member of a locked group still changes.
			if (zoz_sceneitem_is_group(item))
				ForSelectedUnlocked(zoz_sceneitem_group_get_scene(item), fn);
			if (zoz_sceneitem_selected(item) && !zoz_sceneitem_locked(item))
				fn(item);
			(void)itemScene;
			// Returning true keeps the enumeration going to the next item.
			return true;
		},
		&change);
}

/* The four transformed corners of the unit square under the item's box transform. */
static void BoxCorners(zoz_sceneitem_t *item, vec3 corners[4])
{
	matrix4 box;
	zoz_sceneitem_get_box_transform(item, &box);
	// The corners start as top-left, top-right, bottom-left and bottom-right, but a rotation or a
	// negative scale mixes those roles. Callers therefore take minimums and maximums and do not
	// rely on an index.
	const float unit[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
	for (int i = 0; i < 4; i++) {
		vec3 point;
		vec3_set(&point, unit[i][0], unit[i][1], 0.0f);
		vec3_transform(&corners[i], &point, &box);
	}
}

// Gives the smallest x and y over the transformed corners, which is the top-left of the upright
// box around the item. A 200 by 100 item turned 90 degrees clockwise about its top-left at (0, 0)
// covers x from -100 to 0, so the result is (-100, 0).
static vec2 GetItemTopLeft(zoz_sceneitem_t *item)
{
	vec3 corners[4];
	BoxCorners(item, corners);
	vec2 topLeft;
	vec2_set(&topLeft, FLT_MAX, FLT_MAX);
	for (const vec3 &corner : corners) {
		topLeft.x = std::min(topLeft.x, corner.x);
		topLeft.y = std::min(topLeft.y, corner.y);
	}
	return topLeft;
}

// Shifts the position by the distance between the present and the wanted corner, since the stored
// position is the alignment point and need not be that corner. With the corner at (-100, 0), a
// target of (0, 0) and a position of (0, 0), the new position is (100, 0).
void ZOZBasic::SetItemTopLeft(zoz_sceneitem_t *item, const struct vec2 &target)
{
	vec2 now = GetItemTopLeft(item);
	vec2 pos;
	zoz_sceneitem_get_pos(item, &pos);
	pos.x += target.x - now.x;
	pos.y += target.y - now.y;
	zoz_sceneitem_set_pos(item, &pos);
}

static void RotateSelected(ZOZBasic *main, float degrees)
{
	TransformWithUndo(main, "Undo.Transform.Rotate", [&]() {
		auto rotate = [degrees](zoz_sceneitem_t *item) {
			vec2 topLeft = GetItemTopLeft(item);
			float rot = zoz_sceneitem_get_rot(item) + degrees;
			// Keeps the stored angle strictly between -360 and 360: 270 + 90 gives 360 and becomes
			// 0. One correction is enough for an angle already in that range, as a step is at most
			// 180.
			if (rot >= 360.0f)
				rot -= 360.0f;
			else if (rot <= -360.0f)
				rot += 360.0f;
			zoz_sceneitem_set_rot(item, rot);
			ZOZBasic::SetItemTopLeft(item, topLeft);
		};
		ForSelectedUnlocked(main->GetCurrentScene(), rotate);
	});
}

// Multiplies the scale by `fx` and `fy`, where -1 mirrors an axis and 1 leaves it alone, so
// flipping twice restores the first scale. Mirroring happens around the item's position, hence the
// corner is put back afterwards.
static void FlipSelected(ZOZBasic *main, float fx, float fy, const char *undoKey)
{
	TransformWithUndo(main, undoKey, [&]() {
		auto flip = [fx, fy](zoz_sceneitem_t *item) {
			vec2 topLeft = GetItemTopLeft(item);
			vec2 scale;
			zoz_sceneitem_get_scale(item, &scale);
			scale.x *= fx;
			scale.y *= fy;
			zoz_sceneitem_set_scale(item, &scale);
			ZOZBasic::SetItemTopLeft(item, topLeft);
		};
		ForSelectedUnlocked(main->GetCurrentScene(), flip);
	});
}

static void BoundsSelected(ZOZBasic *main, enum zoz_bounds_type type, const char *undoKey)
{
	TransformWithUndo(main, undoKey, [&]() {
		zoz_video_info ovi = {};
		zoz_get_video_info(&ovi);
		auto fit = [&ovi, type](zoz_sceneitem_t *item) {
			zoz_transform_info info = {};
			zoz_sceneitem_get_info2(item, &info);
			const bool cropToBounds = info.crop_to_bounds;
			// The structure is cleared after reading, so crop_to_bounds is the only old value that
			// survives; position, rotation, scale and alignment all start afresh.
			info = {};
			vec2_set(&info.pos, 0.0f, 0.0f);
			info.rot = 0.0f;
			vec2_set(&info.scale, 1.0f, 1.0f);
			info.alignment = ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP;
			info.bounds_type = type;
			info.bounds_alignment = ZOZ_ALIGN_CENTER;
			// The bounds are the whole base canvas, and with the position at (0, 0) and top-left
			// alignment they cover it exactly.
			vec2_set(&info.bounds, (float)ovi.base_width, (float)ovi.base_height);
			info.crop_to_bounds = cropToBounds;
			zoz_sceneitem_set_info2(item, &info);
		};
		ForSelectedUnlocked(main->GetCurrentScene(), fit);
	});
}

void ZOZBasic::CenterSelectedSceneItems(CenterType type)
{
	std::vector<zoz_sceneitem_t *> kept;
	QModelIndexList selected =
		ui->sources->selectionModel() ? ui->sources->selectionModel()->selectedIndexes() : QModelIndexList();
	for (const QModelIndex &index : selected) {
		zoz_sceneitem_t *item = ui->sources->Get(index.row());
		if (!item)
			continue;
		zoz_source_t *source = zoz_sceneitem_get_source(item);
		vec2 scale;
		zoz_sceneitem_get_scale(item, &scale);
		// An item with no width or height, for example a source that has no picture yet, is left
		// out so that it cannot pull the common box towards its position.
		if ((float)zoz_source_get_width(source) * scale.x != 0.0f &&
		    (float)zoz_source_get_height(source) * scale.y != 0.0f)
			kept.push_back(item);
	}
	if (kept.empty())
		return;

	vec2 tl, br;
	vec2_set(&tl, FLT_MAX, FLT_MAX);
	vec2_set(&br, -FLT_MAX, -FLT_MAX);
	for (zoz_sceneitem_t *item : kept) {
		vec3 corners[4];
		BoxCorners(item, corners);
		for (const vec3 &corner : corners) {
			tl.x = std::min(tl.x, corner.x);
			tl.y = std::min(tl.y, corner.y);
			br.x = std::max(br.x, corner.x);
			br.y = std::max(br.y, corner.y);
		}
	}

	zoz_video_info ovi = {};
	zoz_get_video_info(&ovi);
	vec2 offset;
	// One offset moves the center of the common box to the center of the canvas, so the items keep
	// their places relative to each other. On a 1920 by 1080 canvas a box from (100, 100) to (500,
	// 300) has its center at (300, 200), giving an offset of (660, 340).
	vec2_set(&offset, (float)ovi.base_width / 2.0f - (tl.x + br.x) / 2.0f,
		 (float)ovi.base_height / 2.0f - (tl.y + br.y) / 2.0f);

	for (zoz_sceneitem_t *item : kept) {
		vec2 topLeft = GetItemTopLeft(item);
		vec2 target;
		vec2_set(&target, topLeft.x + offset.x, topLeft.y + offset.y);
		// Vertical centering keeps x and moves only y; horizontal centering does the reverse.
		if (type == CenterType::Vertical)
			target.x = topLeft.x;
		else if (type == CenterType::Horizontal)
			target.y = topLeft.y;
		SetItemTopLeft(item, target);
	}
}

void ZOZBasic::on_actionRotate90CW_triggered()
{
	RotateSelected(this, 90.0f);
}

void ZOZBasic::on_actionRotate90CCW_triggered()
{
	RotateSelected(this, -90.0f);
}

void ZOZBasic::on_actionRotate180_triggered()
{
	RotateSelected(this, 180.0f);
}

void ZOZBasic::on_actionFlipHorizontal_triggered()
{
	FlipSelected(this, -1.0f, 1.0f, "Undo.Transform.HFlip");
}

void ZOZBasic::on_actionFlipVertical_triggered()
{
	FlipSelected(this, 1.0f, -1.0f, "Undo.Transform.VFlip");
}

void ZOZBasic::on_actionFitToScreen_triggered()
{
	BoundsSelected(this, ZOZ_BOUNDS_SCALE_INNER, "Undo.Transform.FitToScreen");
}

void ZOZBasic::on_actionStretchToScreen_triggered()
{
	BoundsSelected(this, ZOZ_BOUNDS_STRETCH, "Undo.Transform.StretchToScreen");
}

void ZOZBasic::on_actionCenterToScreen_triggered()
{
	// CenterSelectedSceneItems records no undo step itself, so it is called from inside
	// TransformWithUndo.
	TransformWithUndo(this, "Undo.Transform.Center", [this]() { CenterSelectedSceneItems(CenterType::Scene); });
}

void ZOZBasic::on_actionVerticalCenter_triggered()
{
	TransformWithUndo(this, "Undo.Transform.VCenter", [this]() { CenterSelectedSceneItems(CenterType::Vertical); });
}

void ZOZBasic::on_actionHorizontalCenter_triggered()
{
	TransformWithUndo(this, "Undo.Transform.HCenter",
			  [this]() { CenterSelectedSceneItems(CenterType::Horizontal); });
}

/* ---- screenshots ---- */

void ZOZBasic::Screenshot(ZOZSource source)
{
	if (screenshotData) {
		blog(LOG_WARNING, "Cannot take new screenshot, screenshot currently in progress");
		return;
	}
	screenshotData = new ScreenshotObj(source);
}

void ZOZBasic::ScreenshotSelectedSource()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item) {
		blog(LOG_INFO, "Could not take a source screenshot: no source selected");
		return;
	}
	Screenshot(ZOZSource(zoz_sceneitem_get_source(item)));
}

void ZOZBasic::ScreenshotProgram()
{
	/* Outside studio mode the program scene is empty: the whole program output is captured. */
	Screenshot(ZOZGetStrongRef(programScene));
}

void ZOZBasic::ScreenshotScene()
{
	zoz_source_t *source = GetCurrentSceneSource();
	Screenshot(ZOZSource(source));
}
