/* The preview's editing overlay: item frames and handles, rubber band, overflow hatching and spacing guides. All of
 * it runs on the engine's graphics thread inside the main preview's draw callback. */

#include "preview-geometry.hpp"
#include "ZOZBasicPreview.hpp"
#include "ZOZBasic.hpp"

#include "app/ZOZApp.hpp"
#include "app/locale.hpp"
#include "util/user-ini-keys.hpp"

#include <graphics/vec4.h>
#include <util/base.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

/* Half the side of a handle square, in logical pixels. */
constexpr float HANDLE_HALF = 4.0f;
/* Rotation past which the spacing guides move to the next side of the item. */
constexpr float HELPER_ROT = 45.0f;

using preview_geometry::HasBounds;
using preview_geometry::ItemHasVideo;
using preview_geometry::Point;
using preview_geometry::Transformed;

/* A packed 0xAABBGGRR colour as an opaque vec4. */
vec4 OpaqueColor(uint32_t packed)
{
	// The low byte is red and the top byte is ignored. 0xFFFF7F00 gives red 0, green 127/255
	// (about 0.5) and blue 1, with alpha fixed at 1.
	vec4 color;
	vec4_set(&color, (float)(packed & 0xFF) / 255.0f, (float)((packed >> 8) & 0xFF) / 255.0f,
		 (float)((packed >> 16) & 0xFF) / 255.0f, 1.0f);
	return color;
}

/* The accessibility colour `key` when colours are overridden, else `fallback` (both 0xAABBGGRR). */
vec4 OverlayColor(const char *key, uint32_t fallback)
{
	// The setting is read on every call, so a changed colour shows with the next draw. A null
	// config falls back to the built-in colour.
	config_t *config = UserConfig();
	if (config && cfg::get_bool(config, user_ini::Accessibility::OverrideColors))
		return OpaqueColor((uint32_t)config_get_int(config, "Accessibility", key));
	return OpaqueColor(fallback);
}

vec4 SelectionColor()
{
	return OverlayColor("SelectRed", 0xFF0000FF);
}

vec4 CropColor()
{
	return OverlayColor("SelectGreen", 0xFF00FF00);
}

vec4 HoverColor()
{
	return OverlayColor("SelectBlue", 0xFFFF7F00);
}

void SetSolidColor(const vec4 &color)
{
	// The colour is stored in the shared solid effect and holds for later draws until it is set
	// again, which is why callers put the selection colour back.
	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);
}

void DrawStrip(std::initializer_list<vec2> points)
{
	gs_render_start(true);
	for (const vec2 &p : points)
		gs_vertex2f(p.x, p.y);
	// The saved buffer belongs to this call. It is unloaded before it is destroyed so that the
	// device isn't left pointing at a freed buffer.
	gs_vertbuffer_t *line = gs_render_save();
	gs_load_vertexbuffer(line);
	gs_draw(GS_TRISTRIP, 0, 0);
	gs_load_vertexbuffer(nullptr);
	gs_vertexbuffer_destroy(line);
}

vec2 V2(float x, float y)
{
	vec2 v;
	vec2_set(&v, x, y);
	return v;
}

/* A band of thickness t pixels along a horizontal or vertical segment of the unit square. */
void DrawBand(float x1, float y1, float x2, float y2, float thickness, const vec2 &scale)
{
	const float ex = (x1 == x2) ? (x1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
	const float ey = (y1 == y2) ? (y1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
	// Pixels are divided by the side's pixel size to get unit-square offsets, half to each side of
	// the segment. Thickness 2 on a box 200 pixels wide gives 2 / 200 * 0.5 = 0.005, or one pixel
	// either way.
	const float dx = thickness / scale.x * ex * 0.5f;
	const float dy = thickness / scale.y * ey * 0.5f;
	// For a vertical segment the points run round the quad, so the repeated first point supplies
	// the triangle that completes it. For a horizontal one the first four points already cover the
	// band.
	DrawStrip({V2(x1 - dx, y1 + dy), V2(x1 + dx, y1 - dy), V2(x2 + dx, y2 + dy), V2(x2 - dx, y2 - dy),
		   V2(x1 - dx, y1 + dy)});
}

/* Dashes 7.5 pixels long every 15 pixels along a side, on its inner edge. */
void DrawDashedBand(float x1, float y1, float x2, float y2, float thickness, const vec2 &scale)
{
	const double length =
		std::sqrt(std::pow((double)(y1 - y2) * scale.y, 2.0) + std::pow((double)(x1 - x2) * scale.x, 2.0));
	// A side of 200 pixels gives ceil(13.33) = 14 dashes, the last one starting at pixel 195.
	const int count = (int)std::ceil(length / 15.0);
	if (count < 1 || length <= 0.0)
		return;
	// The distance in unit-square terms that corresponds to one pixel along the side, for example
	// 1 / 200 = 0.005.
	const float ux = (float)((x2 - x1) / length);
	const float uy = (float)((y2 - y1) / length);
	const float ex = (x1 == x2) ? (x1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
	const float ey = (y1 == y2) ? (y1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
	// The full thickness goes to the inner side: positive from the left or top edge, negative from
	// the right or bottom one.
	const float ox = thickness / scale.x * ex;
	const float oy = thickness / scale.y * ey;

	gs_render_start(true);
	for (int k = 0; k < count; k++) {
		const float px = x1 + 15.0f * (float)k * ux;
		const float py = y1 + 15.0f * (float)k * uy;
		float qx = px + 7.5f * ux;
		float qy = py + 7.5f * uy;
		// Cuts the last dash at the end of the side: in the 200-pixel case it would run from 195
		// to 202.5 and stops at 200. The comparison covers sides drawn in either direction.
		qx = x2 >= x1 ? std::min(qx, x2) : std::max(qx, x2);
		qy = y2 >= y1 ? std::min(qy, y2) : std::max(qy, y2);
		gs_vertex2f(px, py);
		gs_vertex2f(px + ox, py + oy);
		gs_vertex2f(qx, qy);
		gs_vertex2f(qx + ox, qy + oy);
	}
	gs_vertbuffer_t *dashes = gs_render_save();
	gs_load_vertexbuffer(dashes);
	/* Each dash is its own four-vertex strip. */
	for (int k = 0; k < count; k++)
		gs_draw(GS_TRISTRIP, (uint32_t)(k * 4), 4);
	gs_load_vertexbuffer(nullptr);
	gs_vertexbuffer_destroy(dashes);
}

/* A border of t pixels inside the unit square. */
void DrawFrameRect(float thickness, const vec2 &scale)
{
	// Each axis has its own fraction so that the border looks equally thick all round. On a 200 by
	// 100 box, 2 pixels are 0.01 across and 0.02 down.
	const float a = thickness / scale.x;
	const float b = thickness / scale.y;
	// One strip walks the left, bottom, right and top sides. The triangles joining two sides stay
	// within the border, so the middle is left open.
	DrawStrip({V2(0.0f, 0.0f), V2(a, 0.0f), V2(0.0f, 1.0f), V2(a, 1.0f), V2(0.0f, 1.0f - b), V2(1.0f, 1.0f),
		   V2(1.0f, 1.0f - b), V2(1.0f - a, 1.0f), V2(1.0f, 0.0f), V2(1.0f - a, 0.0f), V2(1.0f, b),
		   V2(0.0f, 0.0f), V2(0.0f, b)});
}

/* An 8p-pixel square of the bound unit box centred on (x, y) of the current space. */
void DrawHandleSquare(gs_vertbuffer_t *unitBox, float x, float y, float pixelRatio)
{
	matrix4 current;
	gs_matrix_get(&current);
	// Only the centre goes through the item's transform. The square is then drawn from an identity
	// matrix, so it keeps its size and stays upright however the item is scaled or rotated.
	vec3 pos = Transformed(Point(x, y), current);
	gs_matrix_push();
	gs_matrix_identity();
	gs_matrix_translate(&pos);
	gs_matrix_translate3f(-HANDLE_HALF * pixelRatio, -HANDLE_HALF * pixelRatio, 0.0f);
	gs_matrix_scale3f(HANDLE_HALF * 2.0f * pixelRatio, HANDLE_HALF * 2.0f * pixelRatio, 1.0f);
	gs_load_vertexbuffer(unitBox);
	gs_draw(GS_TRISTRIP, 0, 0);
	gs_matrix_pop();
}

// Tells whether a box transform can be drawn with. A matrix that can't be inverted, such as that
// of an item with zero width, fails at once. Otherwise the four corners must survive the trip
// there and back to within 0.01 of the unit box.
bool BoxIsSound(const matrix4 &box)
{
	matrix4 inv;
	if (!matrix4_inv(&inv, &box))
		return false;
	const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
	for (const auto &corner : corners) {
		vec3 p = Point(corner[0], corner[1]);
		vec3 back = Transformed(Transformed(p, box), inv);
		if (std::fabs(back.x - p.x) > 0.01f || std::fabs(back.y - p.y) > 0.01f)
			return false;
	}
	return true;
}

/* The text source type the labels use: the Windows one when registered, else the FreeType one. */
const char *LabelSourceType()
{
	static const char *const candidates[] = {"text_gdiplus", "text_ft2_source"};
	// The candidates form the outer loop, so the preferred type wins whatever order the types are
	// registered in.
	for (const char *id : candidates) {
		const char *type = nullptr;
		for (size_t i = 0; zoz_enum_input_types(i, &type); i++) {
			if (strcmp(type, id) == 0)
				return id;
		}
	}
	return candidates[1];
}

} // namespace

void ZOZBasicPreview::DrawOverflowHatching()
{
	if (locked || overflowHidden)
		return;

	// The texture is loaded on first use and kept. If the file can't be found or loaded nothing is
	// drawn, and the next call tries again.
	if (!overflow) {
		std::string path;
		if (!GetDataFilePath("images/overflow.png", path))
			return;
		overflow = gs_texture_create_from_file(path.c_str());
		if (!overflow)
			return;
	}

	ZOZBasic *main = ZOZBasic::Get();
	// The reference keeps the scene alive for the whole draw, even if the UI thread switches to
	// another scene meanwhile.
	ZOZScene scene = main ? ZOZScene::Adopt(zoz_scene_get_ref(main->currentScene.load())) : ZOZScene();
	if (!scene)
		return;

	// The enumeration takes a plain function and a void pointer, so this struct carries what Visit
	// needs. Visit returns true on every path, because false would end the enumeration and skip
	// the remaining items.
	struct Hatch {
		ZOZBasicPreview *preview;
		gs_texture_t *texture;
		static bool Visit(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
		{
			auto *h = static_cast<Hatch *>(param);
			// A locked group returns here before its children are visited, so they get no hatching
			// either.
			if (zoz_sceneitem_locked(item) || !ItemHasVideo(item))
				return true;
			if (!zoz_sceneitem_visible(item) && !h->preview->overflowSelectionHidden)
				return true;
			// Children are placed relative to their group, so its transform is applied around the
			// recursion. This comes before the selection test below, so a selected child is
			// hatched even when its group isn't selected.
			if (zoz_sceneitem_is_group(item)) {
				matrix4 mat;
				zoz_sceneitem_get_draw_transform(item, &mat);
				gs_matrix_push();
				gs_matrix_mul(&mat);
				zoz_sceneitem_group_enum_items(item, Visit, param);
				gs_matrix_pop();
			}
			if (!zoz_sceneitem_selected(item) && !h->preview->overflowAlwaysVisible)
				return true;
			matrix4 box;
			zoz_sceneitem_get_box_transform(item, &box);
			if (!BoxIsSound(box))
				return true;

			gs_effect_t *repeat = zoz_get_base_effect(ZOZ_EFFECT_REPEAT);
			gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), h->texture);
			vec2 tiles;
			// One tile of the pattern covers 96 canvas units. An unrotated box 480 wide and 192
			// high gets 5 by 2 tiles, so the pattern isn't stretched with the item.
			vec2_set(&tiles, box.x.x / 96.0f, box.y.y / 96.0f);
			gs_effect_set_vec2(gs_effect_get_param_by_name(repeat, "scale"), &tiles);
			gs_matrix_push();
			gs_matrix_mul(&box);
			while (gs_effect_loop(repeat, "Draw")) {
				gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), h->texture);
				gs_effect_set_vec2(gs_effect_get_param_by_name(repeat, "scale"), &tiles);
				// The sprite is one unit square, and the box matrix stretches it over the item.
				gs_draw_sprite(h->texture, 0, 1, 1);
			}
			gs_matrix_pop();
			return true;
		}
	} hatch{this, overflow};

	// `main` can't be null here: without a main window the scene above is empty and the function
	// has already returned.
	const float scale = main->previewScale.load();
	gs_matrix_push();
	gs_matrix_scale3f(scale, scale, 1.0f);
	zoz_scene_enum_items(scene, Hatch::Visit, &hatch);
	gs_matrix_pop();
	gs_load_vertexbuffer(nullptr);
}

namespace {

bool DrawItemFrame(zoz_scene_t *, zoz_sceneitem_t *item, void *param);

// State passed down the item enumeration. `hovered` is borrowed and must outlive the enumeration,
// and `groupRot` is the rotation in degrees of the group being visited, 0 at the top level.
struct FrameContext {
	ZOZBasicPreview *preview;
	ZOZBasic *main;
	float pixelRatio;
	const std::vector<zoz_sceneitem_t *> *hovered;
	float groupRot = 0.0f;
};

// Draws one item's frame and, if it is selected, its eight handles and the rotation handle. It
// expects the solid technique to be active and the matrix to map the item's parent space to
// preview pixels. It returns true so that the enumeration goes on.
bool DrawItemFrame(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	auto *ctx = static_cast<FrameContext *>(param);
	if (zoz_sceneitem_locked(item) || !ItemHasVideo(item))
		return true;

	if (zoz_sceneitem_is_group(item)) {
		matrix4 mat;
		zoz_transform_info groupInfo;
		zoz_sceneitem_get_draw_transform(item, &mat);
		zoz_sceneitem_get_info2(item, &groupInfo);
		gs_matrix_push();
		gs_matrix_mul(&mat);
		// The previous rotation is put back after the children, so items that follow the group
		// aren't turned by it.
		const float saved = ctx->groupRot;
		ctx->groupRot = groupInfo.rot;
		zoz_sceneitem_group_enum_items(item, DrawItemFrame, param);
		ctx->groupRot = saved;
		gs_matrix_pop();
	}

	const bool hovered = std::find(ctx->hovered->begin(), ctx->hovered->end(), item) != ctx->hovered->end();
	const bool selected = zoz_sceneitem_selected(item);
	if (!hovered && !selected)
		return true;

	matrix4 box;
	zoz_sceneitem_get_box_transform(item, &box);
	if (!BoxIsSound(box))
		return true;

	const vec4 selectionColor = SelectionColor();
	const vec4 cropColor = CropColor();
	const vec4 hoverColor = HoverColor();

	matrix4 current;
	gs_matrix_get(&current);
	vec2 boxScale;
	zoz_sceneitem_get_box_scale(item, &boxScale);
	// Converts the box size to preview pixels, which the thickness is measured in. A box 400 wide
	// at a preview scale of 0.5 becomes 200. The matrix must be read before the box transform is
	// multiplied in.
	boxScale.x *= current.x.x;
	boxScale.y *= current.y.y;

	gs_matrix_push();
	gs_matrix_mul(&box);
	SetSolidColor(selectionColor);

	const float p = ctx->pixelRatio;
	const float thickness = 4.0f * p * 0.5f;
	zoz_sceneitem_crop crop;
	zoz_sceneitem_get_crop(item, &crop);
	const bool cropped = crop.left > 0 || crop.top > 0 || crop.right > 0 || crop.bottom > 0;
	// Cropped sides are marked only on items without bounds. All other items get the plain frame.
	if (!HasBounds(item) && cropped) {
		struct Side {
			float x1, y1, x2, y2;
			int crop;
		} sides[4] = {{0.0f, 0.0f, 0.0f, 1.0f, crop.left},
			      {0.0f, 0.0f, 1.0f, 0.0f, crop.top},
			      {1.0f, 0.0f, 1.0f, 1.0f, crop.right},
			      {0.0f, 1.0f, 1.0f, 1.0f, crop.bottom}};
		for (const Side &side : sides) {
			// An item that is only hovered shows all four sides in the hover colour, so its
			// cropped sides aren't dashed until it is selected.
			if (hovered && !selected) {
				SetSolidColor(hoverColor);
				DrawBand(side.x1, side.y1, side.x2, side.y2, thickness, boxScale);
			} else if (side.crop > 0) {
				SetSolidColor(cropColor);
				DrawDashedBand(side.x1, side.y1, side.x2, side.y2, thickness, boxScale);
			} else {
				DrawBand(side.x1, side.y1, side.x2, side.y2, thickness, boxScale);
			}
			// Puts the selection colour back, since an uncropped side draws with whatever colour
			// is current.
			SetSolidColor(selectionColor);
		}
	} else {
		SetSolidColor(selected ? selectionColor : hoverColor);
		DrawFrameRect(thickness, boxScale);
	}

	gs_load_vertexbuffer(ctx->main->box);
	SetSolidColor(selectionColor);
	// An item that is only hovered gets the frame without handles, and the matrix pushed above
	// must be popped on this path too.
	if (!selected) {
		gs_matrix_pop();
		return true;
	}

	const float handles[8][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f},
				     {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 0.5f}};
	for (const auto &handle : handles)
		DrawHandleSquare(ctx->main->box, handle[0], handle[1], p);

	// Fetched before the stick's vertices are recorded: on first use HandleDisc makes its own
	// recording, which must not start inside another one.
	gs_vertbuffer_t *disc = ctx->preview->HandleDisc();
	vec2 scale;
	zoz_sceneitem_get_scale(item, &scale);
	// A negative vertical scale turns the box over, so its upper edge is at y = 1 and the rotation
	// handle is anchored there.
	const bool flipped = scale.y < 0.0f && !HasBounds(item);
	gs_matrix_get(&current);
	vec3 anchor = Transformed(Point(0.5f, flipped ? 1.0f : 0.0f), current);

	gs_render_start(true);
	// In units of 12 pixels at ratio 1, the stick is 0.17 wide, about 2 pixels, and 2.5 long, or
	// 30 pixels.
	gs_vertex2f(0.415f, 0.5f);
	gs_vertex2f(0.415f, -2.0f);
	gs_vertex2f(0.585f, -2.0f);
	gs_vertex2f(0.585f, 0.5f);
	gs_vertex2f(0.415f, 0.5f);
	gs_vertbuffer_t *stick = gs_render_save();

	gs_matrix_push();
	gs_matrix_identity();
	gs_matrix_translate(&anchor);
	// The matrix was reset, so the item's rotation and that of its group are added by hand to make
	// the stick lean with the item.
	gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, RAD(zoz_sceneitem_get_rot(item) + ctx->groupRot));
	gs_matrix_translate3f(-HANDLE_HALF * 1.5f * p, -HANDLE_HALF * 1.5f * p, 0.0f);
	gs_matrix_scale3f(HANDLE_HALF * 3.0f * p, HANDLE_HALF * 3.0f * p, 1.0f);
	gs_load_vertexbuffer(stick);
	gs_draw(GS_TRISTRIP, 0, 0);
	// Moves the disc 2.667 units, or 32 pixels at ratio 1, away from the anchor. With its radius
	// of 6 pixels it overlaps the end of the stick at 30.
	gs_matrix_translate3f(0.0f, -2.6666667f, 0.0f);
	gs_load_vertexbuffer(disc);
	gs_draw(GS_TRIS, 0, 0);
	gs_matrix_pop();
	gs_load_vertexbuffer(nullptr);
	gs_vertexbuffer_destroy(stick);

	gs_matrix_pop();
	return true;
}

} // namespace

// Returns a filled unit circle, built on first use and kept by the preview, so callers must not
// destroy it. The 40 triangles step 9 degrees each, 360 in all, and share the rim point (0.5, 1).
// As a circle is convex, they fill it just as a fan from the centre would.
gs_vertbuffer_t *ZOZBasicPreview::HandleDisc()
{
	if (!circleFill) {
		gs_render_start(true);
		const float step = RAD(9.0f);
		float angle = RAD(180.0f);
		for (int i = 0; i < 40; i++) {
			gs_vertex2f(std::sin(angle) / 2.0f + 0.5f, std::cos(angle) / 2.0f + 0.5f);
			angle += step;
			gs_vertex2f(std::sin(angle) / 2.0f + 0.5f, std::cos(angle) / 2.0f + 0.5f);
			gs_vertex2f(0.5f, 1.0f);
		}
		circleFill = gs_render_save();
	}
	return circleFill;
}

void ZOZBasicPreview::DrawEditingOverlay()
{
	if (locked)
		return;
	ZOZBasic *main = ZOZBasic::Get();
	if (!main)
		return;

	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
	// Frames and rubber band share this one pass and change only the colour. The early returns
	// come before it, so begin and end always pair up.
	gs_technique_begin(tech);
	gs_technique_begin_pass(tech, 0);

	const float scale = main->previewScale.load();
	const float p = main->previewPixelRatio;
	ZOZScene scene = ZOZScene::Adopt(zoz_scene_get_ref(main->currentScene.load()));
	if (scene) {
		/* Compared by address only; the references stay with the UI thread, which releases them. */
		std::vector<zoz_sceneitem_t *> hovered;
		{
			// The lock covers only the copying of addresses, so the UI thread isn't held up while
			// the frames are drawn.
			std::lock_guard<std::mutex> lock(selectMutex);
			for (const ZOZSceneItem &item : hoveredItems)
				hovered.push_back(item.Get());
		}
		FrameContext ctx{this, main, p, &hovered};
		gs_matrix_push();
		gs_matrix_scale3f(scale, scale, 1.0f);
		zoz_scene_enum_items(scene, DrawItemFrame, &ctx);
		gs_matrix_pop();
	}

	if (selectionBox) {
		if (!rectFill) {
			gs_render_start(true);
			gs_vertex2f(0.0f, 0.0f);
			gs_vertex2f(1.0f, 0.0f);
			gs_vertex2f(0.0f, 1.0f);
			gs_vertex2f(1.0f, 1.0f);
			rectFill = gs_render_save();
		}
		// Canvas positions become whole preview pixels, which keeps the thin border sharp: 100.3
		// at scale 0.5 is 50.15 and lands on 50.
		const float x1 = std::round(scale * startPos.x);
		const float y1 = std::round(scale * startPos.y);
		const float x2 = std::round(scale * mousePos.x);
		const float y2 = std::round(scale * mousePos.y);

		gs_matrix_push();
		gs_matrix_identity();
		gs_matrix_translate3f(x1, y1, 0.0f);
		// Dragging left or up makes these sizes negative and mirrors the unit square. The border
		// below therefore takes absolute sizes, or its thickness would point outward.
		gs_matrix_scale3f(x2 - x1, y2 - y1, 1.0f);
		vec4 fill;
		vec4_set(&fill, 0.7f, 0.7f, 0.7f, 0.5f);
		SetSolidColor(fill);
		gs_load_vertexbuffer(rectFill);
		gs_draw(GS_TRISTRIP, 0, 0);
		vec4 white;
		vec4_set(&white, 1.0f, 1.0f, 1.0f, 1.0f);
		SetSolidColor(white);
		DrawFrameRect(2.0f * p, V2(std::fabs(x2 - x1), std::fabs(y2 - y1)));
		gs_matrix_pop();
	}

	gs_load_vertexbuffer(nullptr);
	gs_technique_end_pass(tech);
	gs_technique_end(tech);
}

void ZOZBasicPreview::DrawSpacingGuides()
{
	if (locked)
		return;
	ZOZBasic *main = ZOZBasic::Get();
	if (!main)
		return;
	ZOZScene scene = ZOZScene::Adopt(zoz_scene_get_ref(main->currentScene.load()));
	if (!scene)
		return;

	std::vector<zoz_sceneitem_t *> selected;
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			if (zoz_sceneitem_selected(item))
				static_cast<std::vector<zoz_sceneitem_t *> *>(param)->push_back(item);
			return true;
		},
		&selected);
	// Guides are drawn for exactly one selected item. With none or several there is no single box
	// to measure from.
	if (selected.size() != 1)
		return;
	zoz_sceneitem_t *item = selected[0];
	if (zoz_sceneitem_locked(item))
		return;
	const vec2 size = ItemDisplaySize(item);
	// An item without width or height has no edges to measure from, so it gets no guides.
	if (size.x == 0.0f || size.y == 0.0f)
		return;
	zoz_sceneitem_t *group = zoz_sceneitem_get_group(scene, item);
	if (group && zoz_sceneitem_locked(group))
		return;

	zoz_video_info ovi;
	if (!zoz_get_video_info(&ovi))
		return;

	matrix4 boxTransform;
	zoz_sceneitem_get_box_transform(item, &boxTransform);
	zoz_transform_info info;
	zoz_sceneitem_get_info2(item, &info);

	// Midpoints of the item's four sides in its unit box. The steps below rename them so that each
	// ends up as the side facing that canvas edge.
	vec3 left = Point(0.0f, 0.5f), right = Point(1.0f, 0.5f), top = Point(0.5f, 0.0f), bottom = Point(0.5f, 1.0f);
	float rot = info.rot;

	if (group) {
		zoz_transform_info groupInfo;
		zoz_sceneitem_get_info2(group, &groupInfo);
		rot += groupInfo.rot;
		// Scale, rotation and position of the group are applied in that order to bring the item's
		// box from group space into canvas space.
		matrix4_scale3f(&boxTransform, &boxTransform, groupInfo.scale.x, groupInfo.scale.y, 1.0f);
		matrix4_rotate_aa4f(&boxTransform, &boxTransform, 0.0f, 0.0f, 1.0f, RAD(groupInfo.rot));
		matrix4_translate3f(&boxTransform, &boxTransform, groupInfo.pos.x, groupInfo.pos.y, 0.0f);
	}

	const bool bounds = HasBounds(item);
	// A mirrored item has its unit-box left side on the right of the canvas, so the names are
	// exchanged before rotation is looked at.
	if (info.scale.x < 0.0f && !bounds)
		std::swap(left, right);
	if (info.scale.y < 0.0f && !bounds)
		std::swap(top, bottom);

	if (rot >= HELPER_ROT) {
		// One quarter turn for each threshold passed: 45, 135, 225 and 315. At 100 degrees only 45
		// is passed, so the former left side becomes the top. At 200 there are two turns, and top
		// and bottom change places.
		for (float i = HELPER_ROT; rot >= i && i < 360.0f; i += 90.0f) {
			const vec3 oldTop = top, oldRight = right, oldBottom = bottom, oldLeft = left;
			top = oldLeft;
			right = oldTop;
			bottom = oldRight;
			left = oldBottom;
		}
	} else if (rot <= -HELPER_ROT) {
		// The same steps for negative angles, turning the other way: at -100 degrees the former
		// right side becomes the top.
		for (float i = -HELPER_ROT; rot <= i && i > -360.0f; i -= 90.0f) {
			const vec3 oldTop = top, oldRight = right, oldBottom = bottom, oldLeft = left;
			top = oldRight;
			right = oldBottom;
			bottom = oldLeft;
			left = oldTop;
		}
	}

	left = Transformed(left, boxTransform);
	right = Transformed(right, boxTransform);
	top = Transformed(top, boxTransform);
	bottom = Transformed(bottom, boxTransform);

	// From here on bottom.y and right.x are gaps to the far canvas edges. On a canvas 1920 wide, a
	// right side at 1800 leaves 120.
	bottom.y = (float)ovi.base_height - bottom.y;
	right.x = (float)ovi.base_width - right.x;

	const float scale = main->previewScale.load();
	vec3 viewport = Point((float)main->previewCX.load(), (float)main->previewCY.load());
	viewport.z = 1.0f;
	if (viewport.x <= 0.0f || viewport.y <= 0.0f)
		return;
	for (vec3 *v : {&left, &right, &top, &bottom}) {
		// Canvas units become fractions of the preview. With a 1920 canvas at scale 0.5 the
		// preview is 960 wide, so 300 becomes 300 / 960 * 0.5 = 0.15625, which DrawSpacingGuide
		// multiplies by 1920 to get 300 back.
		v->x = v->x / viewport.x * scale;
		v->y = v->y / viewport.y * scale;
	}

	const float p = main->previewPixelRatio;
	// The label sources are created on the first draw that needs them and then reused. The pixel
	// ratio of that moment fixes their font size.
	for (int i = 0; i < 4; i++) {
		if (spacerLabel[i])
			continue;
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		ZOZData font = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_string(font, "face", "Arial");
		zoz_data_set_int(font, "flags", 1);
		zoz_data_set_int(font, "size", (int)(16.0f * p));
		zoz_data_set_obj(settings, "font", font);
		zoz_data_set_bool(settings, "outline", true);
		zoz_data_set_int(settings, "outline_color", 0);
		zoz_data_set_int(settings, "outline_size", 3);
		const std::string name = "Preview spacing label " + std::to_string(i);
		spacerLabel[i] = ZOZSource::Adopt(zoz_source_create_private(LabelSourceType(), name.c_str(), settings));
		spacerPx[i] = 0;
	}

	// Each guide runs between a canvas edge and the item's facing side. Indexes 0 and 1 are
	// vertical, 2 and 3 horizontal, and DrawSpacingGuide relies on that numbering.
	DrawSpacingGuide(0, Point(top.x, 0.0f), Point(top.x, top.y), viewport, p, ovi.base_width, ovi.base_height);
	DrawSpacingGuide(1, Point(bottom.x, 1.0f - bottom.y), Point(bottom.x, 1.0f), viewport, p, ovi.base_width,
			 ovi.base_height);
	DrawSpacingGuide(2, Point(0.0f, left.y), Point(left.x, left.y), viewport, p, ovi.base_width, ovi.base_height);
	DrawSpacingGuide(3, Point(1.0f - right.x, right.y), Point(1.0f, right.y), viewport, p, ovi.base_width,
			 ovi.base_height);
}

void ZOZBasicPreview::DrawSpacingGuide(int index, vec3 start, vec3 end, const vec3 &viewport, float pixelRatio,
				       uint32_t cx, uint32_t cy)
{
	const bool horizontal = index == 2 || index == 3;
	// The end lies before the start when the item reaches past that canvas edge, so there is no
	// gap to show.
	if (horizontal ? end.x < start.x : end.y < start.y)
		return;

	const float length = horizontal ? std::fabs(end.x - start.x) : std::fabs(end.y - start.y);
	const float value = length * (horizontal ? (float)cx : (float)cy);
	if (value <= 0.0f)
		return;

	zoz_source_t *label = spacerLabel[index];
	vec3 labelSize = Point(0.0f, 0.0f);
	// The label's pixel size is turned into preview fractions to match the guide's coordinates.
	// Without a label the line is still drawn.
	if (label)
		labelSize = Point((float)zoz_source_get_width(label) / viewport.x,
				  (float)zoz_source_get_height(label) / viewport.y);
	const vec3 gap = Point(6.0f * pixelRatio / viewport.x, 6.0f * pixelRatio / viewport.y);
	vec3 labelPos;
	if (horizontal) {
		// Centres the label on the guide's midpoint and lifts it above the line. A vertical guide
		// has it to the right, centred on its height.
		labelPos = Point(end.x - (end.x - start.x) * 0.5f - labelSize.x / 2.0f,
				 end.y - (4.0f / viewport.y + labelSize.y / 2.0f + gap.y));
	} else {
		labelPos = Point(end.x + gap.x, end.y - (end.y - start.y) * 0.5f - labelSize.y / 2.0f);
	}

	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
	SetSolidColor(SelectionColor());
	gs_technique_begin(tech);
	gs_technique_begin_pass(tech, 0);
	gs_matrix_push();
	// The matrix turns fractions into pixels. DrawBand gets the same viewport size, so the line
	// stays 2 pixels thick at ratio 1.
	gs_matrix_scale3f(viewport.x, viewport.y, 1.0f);
	DrawBand(start.x, start.y, end.x, end.y, 2.0f * pixelRatio, V2(viewport.x, viewport.y));
	gs_matrix_pop();
	gs_technique_end_pass(tech);
	gs_technique_end(tech);

	if (!label)
		return;
	/* Rounded: the guide's length goes through canvas fractions and lands just below whole pixels. */
	const int shown = (int)std::lround(value);
	// The text source is updated only when the displayed number changes, not on every frame.
	if (shown != spacerPx[index]) {
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_string(settings, "text", (std::to_string(shown) + " px").c_str());
		zoz_source_update(label, settings);
		spacerPx[index] = shown;
	}

	gs_matrix_push();
	gs_matrix_identity();
	// Fractions go back to pixels on an identity matrix, so the label is drawn at its own size,
	// after the solid pass has ended.
	gs_matrix_translate3f(labelPos.x * viewport.x, labelPos.y * viewport.y, 0.0f);
	zoz_source_video_render(label);
	gs_matrix_pop();
}
