// The built-in transitions module as the engine loads it from the build's module folder: its types and their
// flags, the swipe's properties, and the pictures cut, fade and swipe draw on a tiny canvas.

#include <gtest/gtest.h>

#include "zoz.h"
#include "zoz-transition.h"
#include "core/transition-internal.h"
#include "source-render-util.hpp"
#include "build-modules.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Climbs three levels from the test module folder to the build root, under which SetUp finds the
// lib and share trees.
const std::string kBuildDir = std::string(TEST_MODULE_DIR) + "/../../..";

/* ---- "trmod_color": an opaque box of "color" (0xRRGGBB), "width" x "height" ---- */

struct Box {
	uint32_t rgb, cx, cy;
};

const char *box_name(void *)
{
	return "Transition module test colour";
}

// Also called by box_create, so creation and later settings changes read the same three keys. The
// integers are narrowed to 32 bits.
void box_update(void *data, zoz_data_t *settings)
{
	auto *box = static_cast<Box *>(data);
	box->rgb = (uint32_t)zoz_data_get_int(settings, "color");
	box->cx = (uint32_t)zoz_data_get_int(settings, "width");
	box->cy = (uint32_t)zoz_data_get_int(settings, "height");
}

void *box_create(zoz_data_t *settings, zoz_source_t *)
{
	auto *box = new Box{};
	box_update(box, settings);
	return box;
}

void box_destroy(void *data)
{
	delete static_cast<Box *>(data);
}

uint32_t box_width(void *data)
{
	return static_cast<Box *>(data)->cx;
}

uint32_t box_height(void *data)
{
	return static_cast<Box *>(data)->cy;
}

// The effect passed in is ignored: the box draws with the solid base effect, which is why it is
// registered with ZOZ_SOURCE_CUSTOM_DRAW.
void box_render(void *data, gs_effect_t *)
{
	auto *box = static_cast<Box *>(data);
	gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
	struct vec4 color;
	// Each 8-bit channel is shifted down and scaled to 0..1: 0xFF0000 becomes (1, 0, 0) with alpha
	// fixed at 1.
	vec4_set(&color, (float)((box->rgb >> 16) & 0xFF) / 255.0f, (float)((box->rgb >> 8) & 0xFF) / 255.0f,
		 (float)(box->rgb & 0xFF) / 255.0f, 1.0f);
	gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);
	// There is no texture to take a size from, so the sprite gets the box's own width and height.
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(nullptr, 0, box->cx, box->cy);
}

// At a quarter of a swipe the edge has moved 2 of 8 columns or 1 of 4 rows, so it falls on whole
// pixels and no pixel mixes both colours.
constexpr uint32_t kCx = 8, kCy = 4;

struct TransitionModuleTest : ::testing::Test {
	// These start as null because googletest still runs TearDown after a fatal failure in SetUp,
	// possibly before any of them has been assigned.
	graphics_t *graphics = nullptr;
	zoz_source_t *red = nullptr;
	zoz_source_t *blue = nullptr;

	void SetUp() override
	{
		// The order matters: the core must be running before modules load, and "trmod_color" must
		// be registered before make_box creates sources of that type.
		ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-transition-module-test", nullptr));
		std::string bin = kBuildDir + "/lib/vevado-plugins";
		EXPECT_EQ(LoadModules(bin, kBuildDir + "/share/vevado-plugins/%module%", {"zoz-transitions"}), 0u);
		ASSERT_NE(zoz_get_module("zoz-transitions"), nullptr) << "module folder: " << bin;

		zoz_source_info box = {};
		box.id = "trmod_color";
		box.type = ZOZ_SOURCE_TYPE_INPUT;
		box.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CUSTOM_DRAW;
		box.get_name = box_name;
		box.create = box_create;
		box.destroy = box_destroy;
		box.update = box_update;
		box.get_width = box_width;
		box.get_height = box_height;
		box.video_render = box_render;
		zoz_register_source(&box);

		red = make_box("Red", 0xFF0000);
		blue = make_box("Blue", 0x0000FF);
		ASSERT_EQ(gs_create(&graphics, "vevado-opengl", 0), GS_SUCCESS);
	}

	void TearDown() override
	{
		// The fixture gives up its source references while the core is still running; the graphics
		// device goes last.
		zoz_source_release(red);
		zoz_source_release(blue);
		zoz_shutdown();
		gs_destroy(graphics);
	}

	static zoz_source_t *make_box(const char *name, uint32_t rgb)
	{
		zoz_data_t *settings = zoz_data_create();
		zoz_data_set_int(settings, "color", rgb);
		zoz_data_set_int(settings, "width", kCx);
		zoz_data_set_int(settings, "height", kCy);
		zoz_source_t *source = zoz_source_create_private("trmod_color", name, settings);
		// Drops only this function's reference to the settings. The returned source belongs to the
		// caller, and TearDown releases it.
		zoz_data_release(settings);
		return source;
	}

	// The type id doubles as the source name. The size is set to the canvas size, so a rendered
	// picture fills the target exactly. The caller has to release the result.
	static zoz_source_t *make_transition(const char *id, zoz_data_t *settings = nullptr)
	{
		zoz_source_t *tr = zoz_source_create_private(id, id, settings);
		zoz_transition_set_size(tr, kCx, kCy);
		return tr;
	}

	/* Renders `source` onto a transparent kCx x kCy target and reads it back. */
	gtest_graphics::Image render(zoz_source_t *source)
	{
		return gtest_graphics::render_source(graphics, source, kCx, kCy);
	}
};

/* Whether every pixel of the image is within `tol` of rgba. */
::testing::AssertionResult all_pixels(const gtest_graphics::Image &img, std::vector<int> rgba, int tol = 2)
{
	// The size is checked first, so an empty image fails here instead of passing because the loops
	// below find no pixel to compare. `rgba` must hold four values; the default tolerance of 2
	// absorbs rounding, so 127 and 128 both count as half of 255.
	if (img.width != kCx || img.height != kCy)
		return ::testing::AssertionFailure() << "image is " << img.width << "x" << img.height;
	for (uint32_t y = 0; y < img.height; y++)
		for (uint32_t x = 0; x < img.width; x++)
			for (int ch = 0; ch < 4; ch++)
				if (std::abs(int(img.at(x, y)[ch]) - rgba[ch]) > tol)
					return ::testing::AssertionFailure()
					       << "pixel (" << x << "," << y << ") channel " << ch << " is "
					       << int(img.at(x, y)[ch]) << ", expected " << rgba[ch];
	return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(TransitionModuleTest, RegistersCutFadeAndSwipeWithTheirFlags)
{
	struct Expect {
		const char *id;
		const char *display_name;
		bool configurable;
		bool fixed;
	};
	// The rows are compared by index with the enumerated ids, so they must stay in the order in
	// which the types are enumerated.
	const Expect expected[] = {
		{"cut_transition", "Cut", false, true},
		{"fade_transition", "Fade", false, false},
		{"swipe_transition", "Swipe", true, false},
	};

	std::vector<std::string> ids;
	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_transition_types(i, &id); i++)
		ids.push_back(id);
	// Fatal, because the loop below indexes `ids` up to 2.
	ASSERT_EQ(ids.size(), 3u);

	for (size_t i = 0; i < 3; i++) {
		const Expect &e = expected[i];
		SCOPED_TRACE(e.id);
		// Configurability is checked twice, by type id here and on a live instance below; the two
		// answers must agree.
		EXPECT_EQ(ids[i], e.id);
		EXPECT_STREQ(zoz_source_get_display_name(e.id), e.display_name);
		EXPECT_EQ(zoz_is_source_configurable(e.id), e.configurable);
		zoz_source_t *tr = make_transition(e.id);
		EXPECT_EQ(zoz_source_get_type(tr), ZOZ_SOURCE_TYPE_TRANSITION);
		EXPECT_FALSE(zoz_obj_invalid(tr));
		EXPECT_EQ(zoz_transition_fixed(tr), e.fixed);
		EXPECT_EQ(zoz_source_configurable(tr), e.configurable);
		zoz_source_release(tr);
	}
}

TEST_F(TransitionModuleTest, SwipePropertiesListTheDirections)
{
	zoz_properties_t *props = zoz_get_source_properties("swipe_transition");
	ASSERT_NE(props, nullptr);
	zoz_property_t *direction = zoz_properties_get(props, "direction");
	ASSERT_NE(direction, nullptr);
	EXPECT_EQ(zoz_property_list_format(direction), ZOZ_COMBO_FORMAT_STRING);
	std::vector<std::string> values;
	for (size_t i = 0; i < zoz_property_list_item_count(direction); i++)
		values.push_back(zoz_property_list_item_string(direction, i));
	// Compares the order as well as the contents, and guarantees that item 0 exists for the name
	// check below. The stored value is "left" while the name shown is "Left".
	EXPECT_EQ(values, (std::vector<std::string>{"left", "right", "up", "down"}));
	EXPECT_STREQ(zoz_property_list_item_name(direction, 0), "Left");
	zoz_property_t *swipe_in = zoz_properties_get(props, "swipe_in");
	ASSERT_NE(swipe_in, nullptr);
	EXPECT_EQ(zoz_property_get_type(swipe_in), ZOZ_PROPERTY_BOOL);
	zoz_properties_destroy(props);

	// Defaults are read from the type itself, without creating a transition.
	zoz_data_t *defaults = zoz_get_source_defaults("swipe_transition");
	EXPECT_STREQ(zoz_data_get_string(defaults, "direction"), "left");
	EXPECT_FALSE(zoz_data_get_bool(defaults, "swipe_in"));
	zoz_data_release(defaults);
}

TEST_F(TransitionModuleTest, FadeCrossesOverByProgress)
{
	zoz_source_t *fade = make_transition("fade_transition");
	// Puts red on screen with no transition running, so the first render must show it unmixed.
	zoz_transition_set(fade, red);
	EXPECT_TRUE(all_pixels(render(fade), {255, 0, 0, 255}));

	// The duration is in milliseconds but ticks are in seconds, so a tick of 0.5 advances a 1000
	// ms fade by half.
	ASSERT_TRUE(zoz_transition_start(fade, ZOZ_TRANSITION_MODE_AUTO, 1000, blue));
	EXPECT_TRUE(all_pixels(render(fade), {255, 0, 0, 255})) << "t = 0";
	zoz_transition_tick(fade, 0.5f);
	EXPECT_TRUE(all_pixels(render(fade), {128, 0, 128, 255})) << "t = 0.5";
	// Progress adds up over ticks: 0.5 + 0.25 = 0.75. Red is then 255 * 0.25, about 64, and blue
	// 255 * 0.75, about 191.
	zoz_transition_tick(fade, 0.25f);
	EXPECT_TRUE(all_pixels(render(fade), {64, 0, 191, 255})) << "t = 0.75";
	zoz_transition_tick(fade, 0.25f);
	EXPECT_TRUE(all_pixels(render(fade), {0, 0, 255, 255})) << "t = 1";

	// To black: half way the picture is half covered (premultiplied), then nothing is drawn.
	ASSERT_TRUE(zoz_transition_start(fade, ZOZ_TRANSITION_MODE_AUTO, 1000, nullptr));
	// The finished fade left blue as the current picture. Half of it remains: alpha and the
	// premultiplied blue are both 255 * 0.5, about 128.
	zoz_transition_tick(fade, 0.5f);
	EXPECT_TRUE(all_pixels(render(fade), {0, 0, 128, 128})) << "to black, t = 0.5";
	zoz_transition_tick(fade, 0.5f);
	EXPECT_TRUE(all_pixels(render(fade), {0, 0, 0, 0})) << "black";
	zoz_source_release(fade);
}

TEST_F(TransitionModuleTest, CutShowsTheDestinationAtOnce)
{
	zoz_source_t *cut = make_transition("cut_transition");
	zoz_transition_set(cut, red);
	// The 300 ms passed here must have no effect: blue is expected before any time has gone by.
	ASSERT_TRUE(zoz_transition_start(cut, ZOZ_TRANSITION_MODE_AUTO, 300, blue));
	EXPECT_TRUE(all_pixels(render(cut), {0, 0, 255, 255})) << "before the tick";
	// A tick of zero seconds runs the update without advancing time, so the picture must not
	// change.
	zoz_transition_tick(cut, 0.0f);
	EXPECT_TRUE(all_pixels(render(cut), {0, 0, 255, 255})) << "after the tick";
	zoz_source_release(cut);
}

TEST_F(TransitionModuleTest, SwipeMovesInTheChosenDirection)
{
	// At t = 0.25 a quarter of the picture is B: which quarter follows the direction.
	struct Case {
		const char *direction;
		bool swipe_in;
		uint32_t x0, y0, x1, y1; // the region showing blue (B)
	};
	// The upper bounds are exclusive. For "left" the edge stands at 8 * 0.75 = 6, so blue fills
	// columns 6 and 7; for "up" it stands at 4 * 0.75 = 3, so blue fills row 3. Both boxes are a
	// single colour, so the region is the same whether swipe_in is set or not.
	const Case cases[] = {
		{"left", false, 6, 0, 8, 4}, {"right", false, 0, 0, 2, 4}, {"up", false, 0, 3, 8, 4},
		{"down", false, 0, 0, 8, 1}, {"left", true, 6, 0, 8, 4},   {"down", true, 0, 0, 8, 1},
	};

	for (const auto &tc : cases) {
		SCOPED_TRACE(std::string(tc.direction) + (tc.swipe_in ? " in" : " out"));
		zoz_data_t *settings = zoz_data_create();
		// The direction and mode are put into the settings before creation, so the transition has
		// them from the start.
		zoz_data_set_string(settings, "direction", tc.direction);
		zoz_data_set_bool(settings, "swipe_in", tc.swipe_in);
		zoz_source_t *swipe = make_transition("swipe_transition", settings);
		zoz_data_release(settings);

		zoz_transition_set(swipe, red);
		ASSERT_TRUE(zoz_transition_start(swipe, ZOZ_TRANSITION_MODE_AUTO, 1000, blue));
		zoz_transition_tick(swipe, 0.25f);
		gtest_graphics::Image img = render(swipe);
		ASSERT_EQ(img.width, kCx);
		for (uint32_t y = 0; y < kCy; y++) {
			for (uint32_t x = 0; x < kCx; x++) {
				bool in_b = x >= tc.x0 && x < tc.x1 && y >= tc.y0 && y < tc.y1;
				const uint8_t *p = img.at(x, y);
				// Compared without tolerance: a swipe moves pictures and does not blend them, so a
				// pixel is either pure red or pure blue, and opaque in both cases.
				EXPECT_EQ(p[0], in_b ? 0 : 255) << "(" << x << "," << y << ")";
				EXPECT_EQ(p[2], in_b ? 255 : 0) << "(" << x << "," << y << ")";
				EXPECT_EQ(p[3], 255) << "(" << x << "," << y << ")";
			}
		}
		zoz_source_release(swipe);
	}
}
