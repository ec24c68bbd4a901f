/*
 * Renders real sources through the OpenGL module and counts red pixels to check that sizes and
 * drawing agree along a filter chain. RenderTest adds a solid input and a doubling filter to the
 * types of SourceTest and opens a graphics device. The filter asks its target for its size and
 * draws that target enlarged, so stacked filters multiply. Pixel counts are then compared with
 * areas worked out from kCx and kCy.
 */
#include "test-source-types.h"
#include "source-render-util.hpp"

#include "graphics/vec4.h"

using namespace srctest;

namespace {

/* An 8x4 solid red input and a filter that draws the picture below it at twice the size. */
constexpr uint32_t kCx = 8, kCy = 4;

// Instance data shared by the input and the filter. The pointer is borrowed from the engine; the
// filter callbacks need it to find their target.
struct Solid {
	zoz_source_t *source;
};

void *solid_create(zoz_data_t *, zoz_source_t *source)
{
	return new Solid{source};
}

void solid_destroy(void *data)
{
	delete static_cast<Solid *>(data);
}

uint32_t solid_width(void *)
{
	return kCx;
}

uint32_t solid_height(void *)
{
	return kCy;
}

void solid_render(void *, gs_effect_t *effect)
{
	// The type is registered with ZOZ_SOURCE_CUSTOM_DRAW, so it is handed no effect and has to set
	// up its own below.
	EXPECT_EQ(effect, nullptr); // custom draw
	gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
	struct vec4 red;
	vec4_set(&red, 1.0f, 0.0f, 0.0f, 1.0f);
	gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &red);
	// Draws once per pass of the technique. There is no texture to take a size from, so it is
	// given explicitly.
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(nullptr, 0, kCx, kCy);
}

// Asks the target and not the root source, which is what makes filters stack: over the input this
// gives 2 * 8 = 16, and over another such filter 2 * 16 = 32.
uint32_t double_width(void *data)
{
	return 2 * zoz_source_get_base_width(zoz_filter_get_target(static_cast<Solid *>(data)->source));
}

uint32_t double_height(void *data)
{
	return 2 * zoz_source_get_base_height(zoz_filter_get_target(static_cast<Solid *>(data)->source));
}

void double_render(void *data, gs_effect_t *effect)
{
	zoz_source_t *filter = static_cast<Solid *>(data)->source;
	// When begin fails nothing has been prepared, so end must not be called.
	if (!zoz_source_process_filter_begin(filter, GS_RGBA, true))
		return;
	zoz_source_process_filter_end(filter, effect, double_width(data), double_height(data));
}

const char *render_name(void *)
{
	return "Render test";
}

struct RenderTest : SourceTest {
	graphics_t *graphics = nullptr;

	void SetUp() override
	{
		// The engine has to be running before types can be registered.
		SourceTest::SetUp();
		static zoz_source_info solid = {};
		solid.id = "srctest_solid";
		solid.type = ZOZ_SOURCE_TYPE_INPUT;
		solid.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CUSTOM_DRAW;
		solid.get_name = render_name;
		solid.create = solid_create;
		solid.destroy = solid_destroy;
		solid.get_width = solid_width;
		solid.get_height = solid_height;
		solid.video_render = solid_render;
		zoz_register_source(&solid);

		static zoz_source_info twice = {};
		twice.id = "srctest_double";
		twice.type = ZOZ_SOURCE_TYPE_FILTER;
		twice.output_flags = ZOZ_SOURCE_VIDEO;
		twice.get_name = render_name;
		twice.create = solid_create;
		twice.destroy = solid_destroy;
		twice.get_width = double_width;
		twice.get_height = double_height;
		twice.video_render = double_render;
		zoz_register_source(&twice);

		ASSERT_EQ(gs_create(&graphics, "vevado-opengl", 0), GS_SUCCESS);
	}

	void TearDown() override
	{
		// Undoes SetUp in reverse: the device goes first and the engine after it.
		gs_destroy(graphics);
		SourceTest::TearDown();
	}

	/* Renders `src` onto a transparent cx x cy target and counts the red pixels. */
	int red_pixels(zoz_source_t *src, uint32_t cx, uint32_t cy)
	{
		gtest_graphics::Image img = gtest_graphics::render_source(graphics, src, cx, cy);
		int red = 0;
		for (uint32_t y = 0; y < img.height; y++)
			for (uint32_t x = 0; x < img.width; x++) {
				const uint8_t *p = img.at(x, y);
				// Bytes 0, 1 and 3 are red, green and alpha, with a few steps of slack for
				// rounding. The alpha test keeps the transparent background out: (255, 0, 0, 255)
				// adds 1 and (0, 0, 0, 0) adds nothing.
				red += p[0] > 250 && p[1] < 5 && p[3] > 250;
			}
		return red;
	}
};

} // namespace

TEST_F(RenderTest, FilterChainDrawsThroughProcessFilter)
{
	zoz_source_t *src = zoz_source_create("srctest_solid", "Red", nullptr, nullptr);
	// The target is 16x8, or 128 pixels, but the unfiltered source covers just 8x4, so 32 are red.
	EXPECT_EQ(red_pixels(src, 2 * kCx, 2 * kCy), (int)(kCx * kCy));

	zoz_source_t *filter = zoz_source_create("srctest_double", "Twice", nullptr, nullptr);
	zoz_source_filter_add(src, filter);
	EXPECT_EQ(zoz_source_get_width(src), 2 * kCx);
	EXPECT_EQ(zoz_source_get_height(src), 2 * kCy);
	// The base size leaves the filters out and stays at 8 while the full width above becomes 16.
	EXPECT_EQ(zoz_source_get_base_width(src), kCx);
	EXPECT_EQ(zoz_source_get_width(filter), 2 * kCx);
	EXPECT_EQ(red_pixels(src, 2 * kCx, 2 * kCy), (int)(4 * kCx * kCy));

	// Two of them stack; a disabled one passes the picture and its size through.
	zoz_source_t *second = zoz_source_create("srctest_double", "Twice again", nullptr, nullptr);
	zoz_source_filter_add(src, second);
	EXPECT_EQ(zoz_source_get_width(src), 4 * kCx);
	// Two doublings turn 8x4 into 32x16, which fills the target with 512 red pixels.
	EXPECT_EQ(red_pixels(src, 4 * kCx, 4 * kCy), (int)(16 * kCx * kCy));
	zoz_source_set_enabled(filter, false);
	EXPECT_EQ(zoz_source_get_width(src), 2 * kCx);
	// With one doubling left the picture is 16x8, so 128 of the 512 pixels are red.
	EXPECT_EQ(red_pixels(src, 4 * kCx, 4 * kCy), (int)(4 * kCx * kCy));

	zoz_source_release(second);
	zoz_source_release(filter);
	zoz_source_release(src);
}
