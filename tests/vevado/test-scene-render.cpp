/* A scene drawn by the CPU compositor on a small canvas, compared pixel by pixel with the picture its items
 * describe: placement, scale, crop, bounds, rotation, groups, hidden items, a blend mode and a scale filter. */

#include "video-test-util.h"

#include "zoz-scene.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vidtest;

namespace {

struct Rect {
	int x0, y0, x1, y1; /* half-open */
	uint32_t rgb;
	bool additive;
};

/* The canvas as the items describe it: opaque rectangles painted bottom first on transparent black. */
std::vector<uint8_t> expected_canvas(const std::vector<Rect> &rects)
{
	std::vector<uint8_t> img((size_t)kCanvasCx * kCanvasCy * 4, 0);
	for (const Rect &r : rects) {
		for (int y = r.y0; y < r.y1; y++) {
			for (int x = r.x0; x < r.x1; x++) {
				uint8_t *p = &img[((size_t)y * kCanvasCx + x) * 4];
				uint8_t c[3] = {(uint8_t)(r.rgb >> 16), (uint8_t)(r.rgb >> 8), (uint8_t)r.rgb};
				for (int i = 0; i < 3; i++)
					p[i] = r.additive ? (uint8_t)std::min(255, p[i] + c[i]) : c[i];
				p[3] = 255;
			}
		}
	}
	return img;
}

std::vector<uint8_t> render_scene(zoz_scene_t *scene)
{
	std::vector<uint8_t> rgba;
	zoz_enter_graphics();
	gs_texrender_t *tr = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	gs_stagesurf_t *stage = gs_stagesurface_create(kCanvasCx, kCanvasCy, GS_RGBA);
	if (gs_texrender_begin(tr, kCanvasCx, kCanvasCy)) {
		vec4 zero;
		vec4_zero(&zero);
		gs_clear(GS_CLEAR_COLOR, &zero, 0.0f, 0);
		gs_ortho(0.0f, (float)kCanvasCx, 0.0f, (float)kCanvasCy, -100.0f, 100.0f);
		zoz_source_video_render(zoz_scene_get_source(scene));
		gs_texrender_end(tr);
		gs_stage_texture(stage, gs_texrender_get_texture(tr));
		uint8_t *data = nullptr;
		uint32_t linesize = 0;
		if (gs_stagesurface_map(stage, &data, &linesize)) {
			rgba.resize((size_t)kCanvasCx * kCanvasCy * 4);
			for (uint32_t y = 0; y < kCanvasCy; y++)
				memcpy(&rgba[(size_t)y * kCanvasCx * 4], data + (size_t)y * linesize, kCanvasCx * 4);
			gs_stagesurface_unmap(stage);
		}
	}
	gs_stagesurface_destroy(stage);
	gs_texrender_destroy(tr);
	zoz_leave_graphics();
	return rgba;
}

class SceneRender : public VideoFixture {
protected:
	void TearDown() override
	{
		for (auto *s : owned)
			zoz_source_release(s);
		VideoFixture::TearDown();
	}

	zoz_sceneitem_t *add(zoz_scene_t *scene, uint32_t rgb, uint32_t cx, uint32_t cy, float x, float y)
	{
		zoz_source_t *src = create_color(("c" + std::to_string(owned.size())).c_str(), rgb, cx, cy);
		owned.push_back(src);
		zoz_sceneitem_t *item = zoz_scene_add(scene, src);
		vec2 pos;
		vec2_set(&pos, x, y);
		zoz_sceneitem_set_pos(item, &pos);
		return item;
	}

	std::vector<zoz_source_t *> owned;
};

TEST_F(SceneRender, CompositesItemsAsTheirTransformsSay)
{
	start_video();
	zoz_scene_t *scene = zoz_scene_create_private("render");
	ASSERT_NE(scene, nullptr);
	ASSERT_EQ(zoz_source_get_width(zoz_scene_get_source(scene)), kCanvasCx);

	std::vector<Rect> expect;
	vec2 v;

	/* Scaled by 2. */
	zoz_sceneitem_t *a = add(scene, 0xFF0000, 8, 6, 4, 4);
	vec2_set(&v, 2, 2);
	zoz_sceneitem_set_scale(a, &v);
	expect.push_back({4, 4, 20, 16, 0xFF0000, false});

	/* Cropped 5 px on every side: 10 x 10 left, drawn from its own top-left. */
	zoz_sceneitem_t *b = add(scene, 0x00FF00, 20, 20, 30, 2);
	zoz_sceneitem_crop crop = {5, 5, 5, 5};
	zoz_sceneitem_set_crop(b, &crop);
	expect.push_back({30, 2, 40, 12, 0x00FF00, false});

	/* Fitted into 20 x 10 bounds, centred. */
	zoz_sceneitem_t *c = add(scene, 0x0000FF, 10, 10, 40, 30);
	zoz_sceneitem_set_bounds_type(c, ZOZ_BOUNDS_SCALE_INNER);
	vec2_set(&v, 20, 10);
	zoz_sceneitem_set_bounds(c, &v);
	expect.push_back({45, 30, 55, 40, 0x0000FF, false});

	/* Turned 90 degrees clockwise about its top-left corner. */
	zoz_sceneitem_t *d = add(scene, 0xFFFF00, 10, 4, 20, 30);
	zoz_sceneitem_set_rot(d, 90.0f);
	expect.push_back({16, 30, 20, 40, 0xFFFF00, false});

	/* Inside a group that was moved afterwards. */
	zoz_sceneitem_t *e = add(scene, 0xFFFFFF, 6, 6, 2, 30);
	zoz_sceneitem_t *grouped[] = {e};
	zoz_sceneitem_t *g = zoz_scene_insert_group(scene, "g", grouped, 1);
	ASSERT_NE(g, nullptr);
	vec2_set(&v, 2, 38);
	zoz_sceneitem_set_pos(g, &v);
	expect.push_back({2, 38, 8, 44, 0xFFFFFF, false});

	/* Hidden: covers everything, drawn nowhere. */
	zoz_sceneitem_t *hidden = add(scene, 0xFF00FF, kCanvasCx, kCanvasCy, 0, 0);
	zoz_sceneitem_set_visible(hidden, false);

	/* On top of the scaled one. */
	add(scene, 0x00FFFF, 10, 10, 10, 10);
	expect.push_back({10, 10, 20, 20, 0x00FFFF, false});

	/* Additive over green gives yellow. */
	add(scene, 0x00FF00, 6, 6, 56, 2);
	zoz_sceneitem_t *add_item = add(scene, 0xFF0000, 6, 6, 56, 2);
	zoz_sceneitem_set_blending_mode(add_item, ZOZ_BLEND_ADDITIVE);
	expect.push_back({56, 2, 62, 8, 0x00FF00, false});
	expect.push_back({56, 2, 62, 8, 0xFF0000, true});

	/* Nearest-neighbour scale filter, through the item's own texture. */
	zoz_sceneitem_t *k = add(scene, 0x0000FF, 4, 4, 56, 20);
	zoz_sceneitem_set_scale_filter(k, ZOZ_SCALE_POINT);
	vec2_set(&v, 2, 2);
	zoz_sceneitem_set_scale(k, &v);
	expect.push_back({56, 20, 64, 28, 0x0000FF, false});

	std::vector<uint8_t> got = render_scene(scene);
	std::vector<uint8_t> want = expected_canvas(expect);
	ASSERT_EQ(got.size(), want.size());

	int bad = 0;
	for (uint32_t y = 0; y < kCanvasCy; y++) {
		for (uint32_t x = 0; x < kCanvasCx; x++) {
			const uint8_t *p = &got[((size_t)y * kCanvasCx + x) * 4];
			const uint8_t *q = &want[((size_t)y * kCanvasCx + x) * 4];
			bool same = true;
			for (int i = 0; i < 4; i++)
				same = same && std::abs((int)p[i] - (int)q[i]) <= 2;
			if (!same && bad++ < 10)
				ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << (int)p[0] << "," << (int)p[1]
					      << "," << (int)p[2] << "," << (int)p[3] << " instead of " << (int)q[0]
					      << "," << (int)q[1] << "," << (int)q[2] << "," << (int)q[3];
		}
	}
	EXPECT_EQ(bad, 0) << "pixels differing from the expected canvas";

	zoz_scene_release(scene);
}

} // namespace
