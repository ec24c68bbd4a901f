// The CPU renderer against golden images: transforms, crops, blend modes, scale filters, geometry and effects.

#include "test-graphics-util.hpp"

#include "graphics/graphics-internal.h"
#include "graphics/math-defs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace gtest_graphics;

namespace {

// Draws through the graphics API into a 64x48 canvas, reads it back and compares it with golden
// images or with channel values worked out by hand. The fixture tests start inside an entered
// context with a cleared canvas, and effects, matrix, blend state and render target belong to that
// context, so a test that loops over cases clears and restores what it changed. The picture
// texture lives between the base set-up and the base tear-down, because both its creation and its
// destruction need the entered context. The remaining tests create contexts themselves and check
// name lookup, nested entry and the hand-over between threads.
class GraphicsGolden : public GraphicsFixture {
protected:
	gs_texture_t *pattern = nullptr;
	const uint32_t pw = 24, ph = 16;

	void SetUp() override
	{
		GraphicsFixture::SetUp();
		pattern = texture_from(pattern_rgba(pw, ph), pw, ph);
		ASSERT_NE(pattern, nullptr);
	}

	void TearDown() override
	{
		gs_texture_destroy(pattern);
		GraphicsFixture::TearDown();
	}

	// Draws `tex` with the default effect under whatever matrix and blend state the caller has
	// set. A `cx` and `cy` of 0 keep the texture's own size, so the 24x16 picture under a 2x scale
	// covers 48x32 pixels.
	void draw_default(gs_texture_t *tex, uint32_t flip = 0, uint32_t cx = 0, uint32_t cy = 0)
	{
		gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
		gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), tex);
		while (gs_effect_loop(effect, "Draw"))
			gs_draw_sprite(tex, flip, cx, cy);
	}
};

struct DrawCase {
	const char *name;
	std::function<void(gs_texture_t *tex)> draw;
};

TEST_F(GraphicsGolden, TransformsAndCrops)
{
	const float rot = RAD(30.0f);
	// Each callback runs inside the effect loop and starts from an identity matrix. Matrix calls
	// apply to the sprite in reverse order: translate (4,4) followed by scale (2,1.5) scales
	// first, so the picture spans x 4 to 52 and y 4 to 28.
	const std::vector<DrawCase> cases = {
		{"translate",
		 [](gs_texture_t *t) {
			 gs_matrix_translate3f(10.0f, 6.0f, 0.0f);
			 gs_draw_sprite(t, 0, 0, 0);
		 }},
		{"translate-subpixel",
		 [](gs_texture_t *t) {
			 // At x 10.5 the left edge runs exactly through pixel centres, so this golden also
			 // pins down which side of the edge is filled.
			 gs_matrix_translate3f(10.5f, 6.25f, 0.0f);
			 gs_draw_sprite(t, 0, 0, 0);
		 }},
		{"scale",
		 [](gs_texture_t *t) {
			 gs_matrix_translate3f(4.0f, 4.0f, 0.0f);
			 gs_matrix_scale3f(2.0f, 1.5f, 1.0f);
			 gs_draw_sprite(t, 0, 0, 0);
		 }},
		{"size-stretch",
		 [](gs_texture_t *t) {
			 gs_matrix_translate3f(2.0f, 3.0f, 0.0f);
			 // The explicit size replaces the texture's 24x16, a stretch of 2.5 across and 1.25
			 // down without touching the matrix scale.
			 gs_draw_sprite(t, 0, 60, 20);
		 }},
		{"rotate",
		 [rot](gs_texture_t *t) {
			 // Turns the picture about its own centre: the last translate moves that centre (12,8)
			 // to the origin, the rotation follows, and this one puts it on the canvas centre
			 // (32,24).
			 gs_matrix_translate3f(32.0f, 24.0f, 0.0f);
			 gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, rot);
			 gs_matrix_translate3f(-12.0f, -8.0f, 0.0f);
			 gs_draw_sprite(t, 0, 0, 0);
		 }},
		{"rotate90-scale",
		 [](gs_texture_t *t) {
			 gs_matrix_translate3f(40.0f, 2.0f, 0.0f);
			 // The 24x16 picture becomes 36x24 and then turns about its corner at (40,2), leaving
			 // a footprint 24 wide and 36 high.
			 gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, RAD(90.0f));
			 gs_matrix_scale3f(1.5f, 1.5f, 1.0f);
			 gs_draw_sprite(t, 0, 0, 0);
		 }},
		{"flip",
		 [](gs_texture_t *t) {
			 gs_matrix_translate3f(20.0f, 16.0f, 0.0f);
			 gs_draw_sprite(t, GS_FLIP_U | GS_FLIP_V, 0, 0);
		 }},
		{"viewport",
		 [](gs_texture_t *t) {
			 // The projection still spans 64x48 units, now squeezed into 32x24 pixels. Scaling the
			 // picture to 64x48 units therefore fills this viewport exactly and leaves the canvas
			 // around it untouched.
			 gs_set_viewport(16, 8, 32, 24);
			 gs_matrix_scale3f(64.0f / 24.0f, 48.0f / 16.0f, 1.0f);
			 gs_draw_sprite(t, 0, 0, 0);
		 }},
		{"crop",
		 [](gs_texture_t *t) {
			 gs_matrix_translate3f(20.0f, 10.0f, 0.0f);
			 gs_matrix_scale3f(2.0f, 2.0f, 1.0f);
			 // Takes 12x10 texels from (4,2), which skips the half-transparent border; doubled,
			 // they cover x 20 to 44 and y 10 to 30.
			 gs_draw_sprite_subregion(t, 0, 4, 2, 12, 10);
		 }},
		{"crop-rotate",
		 [rot](gs_texture_t *t) {
			 gs_matrix_translate3f(32.0f, 12.0f, 0.0f);
			 gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, rot);
			 gs_matrix_scale3f(2.0f, 2.0f, 1.0f);
			 gs_draw_sprite_subregion(t, 0, 10, 6, 8, 8);
		 }},
		{"scissor",
		 [](gs_texture_t *t) {
			 // The doubled picture would cover 48x32 pixels from the origin; the scissor leaves
			 // only columns 8..27 and rows 8..19.
			 struct gs_rect r = {8, 8, 20, 12};
			 gs_set_scissor_rect(&r);
			 gs_matrix_scale3f(2.0f, 2.0f, 1.0f);
			 gs_draw_sprite(t, 0, 0, 0);
			 // The loop below saves only viewport and matrix, so this case has to lift the scissor
			 // itself or later clears and draws could be cut.
			 gs_set_scissor_rect(nullptr);
		 }},
	};

	for (const DrawCase &c : cases) {
		SCOPED_TRACE(c.name);
		// Every golden starts from the same background, so a case can be added, removed or
		// reordered without changing the other images.
		clear(0.1f, 0.1f, 0.15f, 1.0f);
		gs_viewport_push();
		gs_matrix_push();
		gs_matrix_identity();
		gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
		gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), pattern);
		while (gs_effect_loop(effect, "Draw"))
			c.draw(pattern);
		gs_matrix_pop();
		gs_viewport_pop();
		expect_golden(std::string("transform-") + c.name);
	}
}

TEST_F(GraphicsGolden, TransformedSpriteCoversExpectedPixels)
{
	// A 2x scale of the 24x16 picture from (4,4) covers exactly x 4..51, y 4..35; nothing outside changes.
	clear(0.0f, 0.0f, 0.0f, 1.0f);
	gs_matrix_push();
	gs_matrix_translate3f(4.0f, 4.0f, 0.0f);
	gs_matrix_scale3f(2.0f, 2.0f, 1.0f);
	gs_blend_state_push();
	// Without blending the texels replace the canvas, so the checks below see the picture's own
	// colours.
	gs_enable_blending(false);
	draw_default(pattern);
	gs_blend_state_pop();
	gs_matrix_pop();

	Image img = canvas_image();
	for (uint32_t y = 0; y < height; y++) {
		for (uint32_t x = 0; x < width; x++) {
			bool inside = x >= 4 && x < 52 && y >= 4 && y < 36;
			const uint8_t *p = img.at(x, y);
			if (!inside) {
				// The bytes are summed as int, so the sum is 0 only when all three are. ASSERT
				// ends the test at the first wrong pixel instead of reporting thousands.
				ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
				ASSERT_EQ(p[3], 255);
			}
		}
	}
	// Interior texels of the left-top quadrant keep their colour (2x nearest-equivalent centres).
	EXPECT_EQ(img.at(10, 10)[0], 30);
	EXPECT_EQ(img.at(10, 10)[1], 60);
	// The centre of pixel (45,30) maps back to texel ((45.5-4)/2, (30.5-4)/2) = (20.75,13.25), in
	// the right-bottom quadrant. Blue is left out because it is a gradient that changes from texel
	// to texel.
	EXPECT_EQ(img.at(45, 30)[0], 230);
	EXPECT_EQ(img.at(45, 30)[1], 200);
}

TEST_F(GraphicsGolden, BlendModesAndFunctions)
{
	// The overlay is premultiplied so every mode sees consistent values: half-transparent reds and blues.
	const uint32_t ow = 40, oh = 30;
	std::vector<uint8_t> overlay(ow * oh * 4);
	for (uint32_t y = 0; y < oh; y++) {
		for (uint32_t x = 0; x < ow; x++) {
			uint8_t *p = &overlay[(y * ow + x) * 4];
			// The left half is opaque and the right half has alpha 140, so one image shows each
			// mode with and without transparency.
			uint8_t a = x < ow / 2 ? 255 : 140;
			// Premultiplies with truncation: 220 stays 220 in the opaque half and becomes 220 *
			// 140 / 255 = 120 in the other. Changing the rounding here would change the goldens.
			p[0] = uint8_t((y < oh / 2 ? 220 : 40) * a / 255);
			p[1] = uint8_t(90 * a / 255);
			p[2] = uint8_t((y < oh / 2 ? 30 : 240) * a / 255);
			p[3] = a;
		}
	}
	gs_texture_t *over = texture_from(overlay, ow, oh);
	ASSERT_NE(over, nullptr);

	struct BlendCase {
		const char *name;
		std::function<void()> set;
	};
	// Each setter runs on a freshly pushed blend state and only needs to change what its case is
	// about.
	const std::vector<BlendCase> cases = {
		{"mode-normal", [] { gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA); }},
		{"mode-additive", [] { gs_set_blend_mode(GS_BLEND_MODE_ADDITIVE); }},
		{"mode-subtract", [] { gs_set_blend_mode(GS_BLEND_MODE_SUBTRACT); }},
		{"mode-screen", [] { gs_set_blend_mode(GS_BLEND_MODE_SCREEN); }},
		{"mode-multiply", [] { gs_set_blend_mode(GS_BLEND_MODE_MULTIPLY); }},
		{"mode-lighten", [] { gs_set_blend_mode(GS_BLEND_MODE_LIGHTEN); }},
		{"mode-darken", [] { gs_set_blend_mode(GS_BLEND_MODE_DARKEN); }},
		{"func-disabled", [] { gs_enable_blending(false); }},
		{"func-straight", [] { gs_reset_blend_state(); }},
		{"func-add", [] { gs_blend_function(GS_BLEND_ONE, GS_BLEND_ONE); }},
		{"func-dstcolor",
		 [] { gs_blend_function_separate(GS_BLEND_DSTCOLOR, GS_BLEND_ZERO, GS_BLEND_ONE, GS_BLEND_ZERO); }},
		{"func-color-only",
		 [] { gs_blend_function_separate(GS_BLEND_ONE, GS_BLEND_ZERO, GS_BLEND_ZERO, GS_BLEND_ONE); }},
		{"func-revsub",
		 [] {
			 // Reverse subtraction takes the source from the destination; with both factors at one
			 // that is plain destination minus source.
			 gs_blend_function(GS_BLEND_ONE, GS_BLEND_ONE);
			 gs_blend_op(GS_BLEND_OP_REVERSE_SUBTRACT);
		 }},
	};

	for (const BlendCase &c : cases) {
		SCOPED_TRACE(c.name);
		clear(0.0f, 0.0f, 0.0f, 1.0f);
		gs_matrix_push();
		// Stretches the 24x16 picture over the whole 64x48 canvas, so the overlay meets all four
		// quadrants.
		gs_matrix_scale3f(float(width) / pw, float(height) / ph, 1.0f);
		draw_default(pattern);
		gs_matrix_pop();

		// Pushed only after the backdrop is drawn, so the backdrop is the same in every case and
		// only the overlay uses the tested blending.
		gs_blend_state_push();
		c.set();
		gs_matrix_push();
		gs_matrix_translate3f(12.0f, 9.0f, 0.0f);
		draw_default(over);
		gs_matrix_pop();
		gs_blend_state_pop();
		expect_golden(std::string("blend-") + c.name);
	}
	gs_texture_destroy(over);
}

TEST_F(GraphicsGolden, SubtractAndAdditiveSaturate)
{
	// Exact values: the subtract mode clamps at zero and keeps the destination alpha, additive saturates.
	struct Case {
		enum gs_blend_mode mode;
		uint8_t expect[4];
	};
	// With source (60,250,200) and destination (100,30,200), subtracting gives 40, -220 and 0,
	// clamped to 40, 0, 0. Adding gives 160, 280 and 400, clamped to 160, 255, 255.
	const Case cases[] = {
		{GS_BLEND_MODE_SUBTRACT, {100 - 60, 0, 0, 255}},
		{GS_BLEND_MODE_ADDITIVE, {160, 255, 255, 255}},
	};
	std::vector<uint8_t> src = {60, 250, 200, 255};
	gs_texture_t *tex = texture_from(src, 1, 1);
	for (const Case &c : cases) {
		// Multiples of 1/255 land on whole byte values, which is what allows exact comparison
		// instead of a tolerance.
		clear(100.0f / 255.0f, 30.0f / 255.0f, 200.0f / 255.0f, 1.0f);
		gs_blend_state_push();
		gs_set_blend_mode(c.mode);
		// One texel stretched over 4x4 pixels gives a flat colour, so neither filtering nor
		// picture borders can affect pixel (1,1).
		draw_default(tex, 0, 4, 4);
		gs_blend_state_pop();
		Image img = canvas_image();
		for (int k = 0; k < 4; k++)
			EXPECT_EQ(img.at(1, 1)[k], c.expect[k]) << "mode " << c.mode << " channel " << k;
		EXPECT_EQ(img.at(10, 10)[0], 100); // outside the quad
	}
	gs_texture_destroy(tex);
}

TEST_F(GraphicsGolden, ScaleFilters)
{
	gs_texture_t *big = texture_from(pattern_rgba(64, 48), 64, 48);
	struct FilterCase {
		const char *name;
		enum gs_sample_filter filter;
	};
	const FilterCase filters[] = {
		{"point", GS_FILTER_POINT},     {"bilinear", GS_FILTER_LINEAR}, {"bicubic", GS_FILTER_BICUBIC},
		{"lanczos", GS_FILTER_LANCZOS}, {"area", GS_FILTER_AREA},
	};
	gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
	gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");

	for (const FilterCase &f : filters) {
		// Clamping matters for the wide filters: at the picture's edge they reach past the last
		// texel and must repeat it rather than wrap to the other side.
		struct gs_sampler_info info = {f.filter, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, 1, 0};
		gs_samplerstate_t *sampler = gs_samplerstate_create(&info);
		for (bool up : {true, false}) {
			SCOPED_TRACE(std::string(f.name) + (up ? " up" : " down"));
			clear(0.1f, 0.1f, 0.15f, 1.0f);
			gs_matrix_push();
			gs_matrix_translate3f(3.0f, 5.0f, 0.0f);
			// Enlarging starts from the small picture and shrinking from the big one, so both
			// results fit: the enlarged one ends at (63,45).
			gs_texture_t *src = up ? pattern : big;
			if (up)
				gs_matrix_scale3f(2.5f, 2.5f, 1.0f); // 24x16 -> 60x40
			else
				gs_matrix_scale3f(0.4f, 0.4f, 1.0f); // 64x48 -> 25.6x19.2
			gs_effect_set_texture(image, src);
			// The sampler is chosen anew before each draw loop, so both the up and the down image
			// use the filter under test.
			gs_effect_set_next_sampler(image, sampler);
			while (gs_effect_loop(effect, "Draw"))
				gs_draw_sprite(src, 0, 0, 0);
			gs_matrix_pop();
			expect_golden(std::string("filter-") + f.name + (up ? "-up" : "-down"));
		}
		gs_samplerstate_destroy(sampler);
	}
	gs_texture_destroy(big);
}

TEST_F(GraphicsGolden, SolidFillLinesAndTriangles)
{
	gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
	gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");

	// A unit square as a line strip; the fifth vertex repeats the first to close the outline.
	gs_render_start(true);
	gs_vertex2f(0.0f, 0.0f);
	gs_vertex2f(1.0f, 0.0f);
	gs_vertex2f(1.0f, 1.0f);
	gs_vertex2f(0.0f, 1.0f);
	gs_vertex2f(0.0f, 0.0f);
	gs_vertbuffer_t *box = gs_render_save();
	ASSERT_NE(box, nullptr);

	// The same square in strip order: vertices 0, 1, 2 form one triangle and 1, 2, 3 the other, so
	// the last two corners are swapped compared with the outline.
	gs_render_start(true);
	gs_vertex2f(0.0f, 0.0f);
	gs_vertex2f(1.0f, 0.0f);
	gs_vertex2f(0.0f, 1.0f);
	gs_vertex2f(1.0f, 1.0f);
	gs_vertbuffer_t *quad = gs_render_save();

	// A translucent backdrop fill, an outline strip, a rotated triangle strip and a triangle list.
	gs_effect_set_color(color, 0x80ff8000);
	while (gs_effect_loop(solid, "Solid")) {
		gs_matrix_push();
		gs_matrix_translate3f(4.0f, 4.0f, 0.0f);
		// A solid fill has no texture to take a size from, so the size must be given.
		gs_draw_sprite(nullptr, 0, 30, 20);
		gs_matrix_pop();
	}
	gs_effect_set_color(color, 0xff00ff00);
	while (gs_effect_loop(solid, "Solid")) {
		gs_matrix_push();
		gs_matrix_translate3f(2.0f, 2.0f, 0.0f);
		// Scales the unit outline to 40x30, so its corners lie at (2,2) and (42,32).
		gs_matrix_scale3f(40.0f, 30.0f, 1.0f);
		gs_load_vertexbuffer(box);
		// A count of 0 draws all vertices of the loaded buffer.
		gs_draw(GS_LINESTRIP, 0, 0);
		gs_matrix_pop();
	}
	gs_effect_set_color(color, 0xff3060ff);
	while (gs_effect_loop(solid, "Solid")) {
		gs_matrix_push();
		gs_matrix_translate3f(48.0f, 20.0f, 0.0f);
		gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, RAD(45.0f));
		gs_matrix_scale3f(10.0f, 10.0f, 1.0f);
		gs_load_vertexbuffer(quad);
		gs_draw(GS_TRISTRIP, 0, 0);
		gs_matrix_pop();

		// Vertices given between start and stop are drawn at once, without a saved buffer. The
		// matrix was popped before, so they are plain canvas coordinates.
		gs_render_start(true);
		gs_vertex2f(10.0f, 40.0f);
		gs_vertex2f(30.0f, 46.0f);
		gs_vertex2f(14.0f, 30.0f);
		gs_render_stop(GS_TRIS);
	}
	// Unloads the last buffer first, so the context does not keep referring to one that is
	// destroyed next.
	gs_load_vertexbuffer(nullptr);
	gs_vertexbuffer_destroy(box);
	gs_vertexbuffer_destroy(quad);
	expect_golden("geometry-solid-lines-tris");

	// The outline: the top edge is on row 2, columns 2..41 and nothing left of it.
	Image img = canvas_image();
	EXPECT_EQ(img.at(2, 2)[1], 255);
	EXPECT_EQ(img.at(41, 2)[1], 255);
	EXPECT_NE(img.at(1, 2)[1], 255);
}

TEST_F(GraphicsGolden, RepeatAndOpaqueEffects)
{
	gs_effect_t *repeat = gs_get_base_effect(GS_EFFECT_REPEAT);
	struct vec2 scale;
	// Matches the 60x32 quad below: 60 / 24 = 2.5 and 32 / 16 = 2, so the tiles keep the picture's
	// native size and the last column is cut in half.
	vec2_set(&scale, 2.5f, 2.0f);
	gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), pattern);
	gs_effect_set_vec2(gs_effect_get_param_by_name(repeat, "scale"), &scale);
	while (gs_effect_loop(repeat, "Draw"))
		gs_draw_sprite(pattern, 0, 60, 32);

	gs_effect_t *opaque = gs_get_base_effect(GS_EFFECT_OPAQUE);
	gs_effect_set_texture(gs_effect_get_param_by_name(opaque, "image"), pattern);
	gs_matrix_push();
	// Rows 30 and 31 overlap the repeated tiles, the rest lies on the plain background.
	gs_matrix_translate3f(30.0f, 30.0f, 0.0f);
	while (gs_effect_loop(opaque, "Draw"))
		gs_draw_sprite(pattern, 0, 0, 0);
	gs_matrix_pop();
	expect_golden("effect-repeat-opaque");

	// The opaque draw ignores the half-transparent border of the picture: its corner texel is fully shown.
	Image img = canvas_image();
	EXPECT_EQ(img.at(30, 30)[0], 30);
	EXPECT_EQ(img.at(30, 30)[3], 255);
}

TEST_F(GraphicsFixture, RandomNoiseIsOpaqueAndSeeded)
{
	gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
	// The quad covers the whole canvas, so each call replaces the previous image and no clear is
	// needed between renders.
	auto render = [&](float seed) {
		struct vec4 v;
		for (const char *name : {"randomvals1", "randomvals2", "randomvals3"}) {
			vec4_set(&v, seed, seed * 2.0f, seed * 500.0f + 10000.0f, 0.0f);
			gs_effect_set_vec4(gs_effect_get_param_by_name(solid, name), &v);
		}
		while (gs_effect_loop(solid, "Random"))
			gs_draw_sprite(nullptr, 0, width, height);
		return canvas_image();
	};
	Image a = render(3.0f), b = render(3.0f), c = render(4.0f);
	// The same seed must give identical bytes, and a different seed another image.
	EXPECT_EQ(a.rgba, b.rgba);
	EXPECT_NE(a.rgba, c.rgba);
	size_t distinct = 0;
	for (size_t i = 0; i < a.rgba.size(); i += 4) {
		EXPECT_EQ(a.rgba[i + 3], 255);
		// Counts pixels whose red differs from the first pixel's. The canvas has 3072 pixels or
		// 12288 bytes, so the limit of size / 8 = 1536 asks for more than half of them.
		distinct += a.rgba[i] != a.rgba[0];
	}
	EXPECT_GT(distinct, a.rgba.size() / 8); // noise, not a flat colour
}

// A colour-inverting kernel with one texture and one float parameter, the way a filter module registers one.
static void invert_render(void *data, const struct gs_kernel_row *row)
{
	// This is the pointer registered with the kernel, here the test's call counter, so the counter
	// has to outlive the draws.
	int *calls = static_cast<int *>(data);
	(*calls)++;
	// Inputs hold four floats per pixel. Parameters are indexed in registration order, so 1 is
	// "amount".
	const float *in = row->inputs[0];
	float amount = row->params[1].f;
	for (uint32_t i = 0; i < row->width; i++) {
		const float *p = in + i * 4;
		float *o = row->out + i * 4;
		// An amount of 0 keeps the colour, 1 gives alpha minus colour: an opaque 200/255 becomes
		// 55/255. Subtracting from alpha rather than from one keeps the result a valid
		// premultiplied colour.
		for (int c = 0; c < 3; c++)
			o[c] = p[c] + ((p[3] - p[c]) - p[c]) * amount; // premultiplied invert
		o[3] = p[3];
	}
}

TEST_F(GraphicsFixture, KernelEffectAndFade)
{
	std::vector<uint8_t> px = {200, 100, 50, 255, 0, 0, 0, 255, 10, 20, 30, 255, 255, 255, 255, 255};
	gs_texture_t *tex = texture_from(px, 2, 2);

	// The technique list ends with a null entry, while the parameter count is passed as a number.
	static const char *const techs[] = {"Invert", nullptr};
	static const struct gs_kernel_param_info params[] = {{"image", GS_SHADER_PARAM_TEXTURE},
							     {"amount", GS_SHADER_PARAM_FLOAT}};
	int calls = 0;
	struct gs_kernel_info info = {"invert", techs, params, 2, &calls, invert_render};
	gs_effect_t *kernel = gs_effect_create_kernel(&info);
	ASSERT_NE(kernel, nullptr);
	// A kernel offers only the techniques it registers; asking for another name yields null.
	EXPECT_EQ(gs_effect_get_technique(kernel, "Draw"), nullptr);
	EXPECT_EQ(gs_effect_get_param_type(gs_effect_get_param_by_name(kernel, "amount")), GS_SHADER_PARAM_FLOAT);

	gs_enable_blending(false);
	gs_effect_set_texture(gs_effect_get_param_by_name(kernel, "image"), tex);
	gs_effect_set_float(gs_effect_get_param_by_name(kernel, "amount"), 1.0f);
	// Point sampling maps each 2x2 block of the quad to exactly one texel, so the results can be
	// compared exactly.
	struct gs_sampler_info point = {GS_FILTER_POINT, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, 1, 0};
	gs_samplerstate_t *sampler = gs_samplerstate_create(&point);
	gs_effect_set_next_sampler(gs_effect_get_param_by_name(kernel, "image"), sampler);
	while (gs_effect_loop(kernel, "Invert"))
		gs_draw_sprite(tex, 0, 4, 4); // 2x2 texels, 2x magnified
	Image img = canvas_image();
	EXPECT_EQ(calls, 4); // one call per row of the 4x4 quad
	// The first texel (200,100,50) inverts to (55,155,205). Pixel (3,3) shows the white texel
	// turned black and pixel (2,0) the black one turned white.
	EXPECT_EQ(img.at(0, 0)[0], 55);
	EXPECT_EQ(img.at(0, 0)[1], 155);
	EXPECT_EQ(img.at(0, 0)[2], 205);
	EXPECT_EQ(img.at(3, 3)[0], 0);
	EXPECT_EQ(img.at(2, 0)[0], 255);
	gs_effect_destroy(kernel);

	// Fade halfway between a white and a black picture gives mid grey.
	std::vector<uint8_t> white(4 * 4 * 4, 255), black(4 * 4 * 4, 0);
	// Black must be opaque too, or the fade would halve the alpha as well.
	for (size_t i = 3; i < black.size(); i += 4)
		black[i] = 255;
	gs_texture_t *a = texture_from(white, 4, 4), *b = texture_from(black, 4, 4);
	gs_effect_t *fade = gs_get_base_effect(GS_EFFECT_FADE);
	gs_effect_set_texture(gs_effect_get_param_by_name(fade, "tex_a"), a);
	gs_effect_set_texture(gs_effect_get_param_by_name(fade, "tex_b"), b);
	gs_effect_set_float(gs_effect_get_param_by_name(fade, "fade_val"), 0.5f);
	while (gs_effect_loop(fade, "Fade"))
		gs_draw_sprite(a, 0, 8, 8);
	img = canvas_image();
	// Half of 255 is 127.5, so the tolerance accepts either rounding.
	EXPECT_NEAR(img.at(5, 5)[0], 128, 1);
	EXPECT_EQ(img.at(5, 5)[3], 255);

	gs_samplerstate_destroy(sampler);
	gs_texture_destroy(a);
	gs_texture_destroy(b);
	gs_texture_destroy(tex);
}

namespace {

/* Pages of [p, p + size) that are in memory; p is page-aligned. */
size_t resident_pages(const void *p, size_t size)
{
	size_t page = (size_t)sysconf(_SC_PAGESIZE);
	// Rounds up, since mincore reports one byte for a partly covered last page too.
	std::vector<unsigned char> vec((size + page - 1) / page);
	// On failure the result is SIZE_MAX, which cannot be mistaken for "no pages resident".
	if (mincore(const_cast<void *>(p), size, vec.data()) != 0)
		return SIZE_MAX;
	size_t n = 0;
	// Only the lowest bit of each byte tells whether the page is resident.
	for (unsigned char v : vec)
		n += v & 1;
	return n;
}

} // namespace

/* A discarded texture reads as cleared to transparent black and takes drawing again; a large one gives its pages
 * back at once, a small one (from the heap) just drops its contents. */
TEST_F(GraphicsFixture, DiscardedTexturesReadAsClearedAndLargeOnesGiveTheirPagesBack)
{
	struct Case {
		const char *label;
		uint32_t cx, cy;
		bool pages_back;
	};
	static const Case cases[] = {
		{"small", 40, 30, false},
		{"large", 1024, 600, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		gs_texture_t *tex = gs_texture_create(c.cx, c.cy, GS_BGRA, 1, nullptr, GS_RENDER_TARGET);
		ASSERT_NE(tex, nullptr);
		gs_set_render_target(tex, nullptr);
		clear(0.2f, 0.4f, 0.6f, 1.0f);
		uint32_t linesize = 0;
		const uint8_t *px = (const uint8_t *)gs_texture_get_pixels(tex, &linesize);
		ASSERT_NE(px, nullptr);
		const size_t bytes = (size_t)linesize * c.cy;
		EXPECT_EQ(px[3], 255);
		if (c.pages_back) {
			// Without this the zero count after the discard would prove nothing.
			EXPECT_GT(resident_pages(px, bytes), 0u);
		}

		gs_texture_discard(tex);
		if (c.pages_back) {
			// Must come before the pixels are read again, because reading them brings pages back
			// into memory.
			EXPECT_EQ(resident_pages(px, bytes), 0u) << "the discarded pixels stay in memory";
		}
		px = (const uint8_t *)gs_texture_get_pixels(tex, &linesize);
		size_t nonzero = 0;
		// Every seventh row is enough to find leftovers, and each is checked over its full width
		// of four bytes per pixel.
		for (uint32_t y = 0; y < c.cy; y += 7)
			for (uint32_t x = 0; x < c.cx * 4; x++)
				nonzero += px[(size_t)y * linesize + x] != 0;
		EXPECT_EQ(nonzero, 0u);

		clear(1.0f, 0.0f, 0.0f, 1.0f);
		px = (const uint8_t *)gs_texture_get_pixels(tex, &linesize);
		// The very last pixel shows that the clear reached the whole texture. In BGRA order byte 2
		// is red and byte 3 alpha.
		const uint8_t *last = px + (size_t)(c.cy - 1) * linesize + (size_t)(c.cx - 1) * 4;
		EXPECT_EQ(last[2], 255);
		EXPECT_EQ(last[3], 255);
		// The canvas becomes the target again before the texture is destroyed, so the context is
		// not left drawing into a freed one.
		gs_set_render_target(canvas, nullptr);
		gs_texture_destroy(tex);
	}
}

TEST(GraphicsContext, ModuleNames)
{
	struct Case {
		const char *name;
		int expect;
	};
	// The bare name is accepted, also with ".so" or ".dll"; a different name, another suffix, an
	// empty name and null are refused.
	const Case cases[] = {
		{"vevado-opengl", GS_SUCCESS},
		{"vevado-opengl.so", GS_SUCCESS},
		{"vevado-opengl.dll", GS_SUCCESS},
		{"vevado-d3d11", GS_ERROR_MODULE_NOT_FOUND},
		{"vevado-d3d11.dll", GS_ERROR_MODULE_NOT_FOUND},
		{"vevado-opengl.dylib", GS_ERROR_MODULE_NOT_FOUND},
		{"vevado-opengl2", GS_ERROR_MODULE_NOT_FOUND},
		{"", GS_ERROR_MODULE_NOT_FOUND},
		{nullptr, GS_ERROR_MODULE_NOT_FOUND},
	};
	for (const Case &c : cases) {
		graphics_t *g = nullptr;
		int ret = gs_create(&g, c.name, 0);
		// Streaming a null char pointer is undefined, so null gets a printable label.
		EXPECT_EQ(ret, c.expect) << (c.name ? c.name : "(null)");
		EXPECT_EQ(gs_module_name_valid(c.name), c.expect == GS_SUCCESS);
		EXPECT_EQ(g != nullptr, c.expect == GS_SUCCESS);
		// For refused names `g` is still null here, so gs_destroy has to accept null.
		gs_destroy(g);
	}
}

TEST(GraphicsContext, RecursiveEnterAndOtherThreads)
{
	graphics_t *g = nullptr;
	ASSERT_EQ(gs_create(&g, "vevado-opengl", 0), GS_SUCCESS);
	// Creating a context does not enter it.
	EXPECT_EQ(gs_get_context(), nullptr);
	gs_enter_context(g);
	gs_enter_context(g);
	EXPECT_EQ(gs_get_context(), g);
	gs_leave_context();
	EXPECT_EQ(gs_get_context(), g); // still entered once
	EXPECT_NE(gs_get_base_effect(GS_EFFECT_SOLID), nullptr);
	gs_leave_context();
	EXPECT_EQ(gs_get_context(), nullptr);
	// Base effects are looked up in the current context, so there are none once the last entry is
	// left.
	EXPECT_EQ(gs_get_base_effect(GS_EFFECT_SOLID), nullptr);

	// Another thread can take the context once this one left it, and work in it.
	bool created = false;
	std::thread t([&] {
		gs_enter_context(g);
		gs_texture_t *tex = gs_texture_create(4, 4, GS_BGRA, 1, nullptr, 0);
		created = tex != nullptr;
		gs_texture_destroy(tex);
		gs_leave_context();
	});
	// The join makes the plain bool readable here and ensures the thread is done before the
	// context is destroyed.
	t.join();
	EXPECT_TRUE(created);
	gs_destroy(g);
}

TEST(GraphicsContext, ReenteringThroughAnotherContextKeepsTheFirstHeld)
{
	graphics_t *a = nullptr, *b = nullptr;
	ASSERT_EQ(gs_create(&a, "vevado-opengl", 0), GS_SUCCESS);
	ASSERT_EQ(gs_create(&b, "vevado-opengl", 0), GS_SUCCESS);

	// Stacks the entries a, b, a, so the thread holds `a` twice with `b` in between.
	gs_enter_context(a);
	gs_enter_context(b);
	gs_enter_context(a);
	EXPECT_EQ(gs_get_context(), a);

	// Atomic because it is read below while the other thread may still be running.
	std::atomic<bool> other_inside{false};
	std::thread other([&] {
		gs_enter_context(a);
		other_inside = true;
		gs_leave_context();
	});

	// Ends only the inner entry of `a`; the other thread must keep waiting, since the first entry
	// is still open.
	gs_leave_context();
	EXPECT_EQ(gs_get_context(), b);
	gs_leave_context();
	EXPECT_EQ(gs_get_context(), a);
	// Gives the other thread time to get in, in case one of the two leaves released `a` too early.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(other_inside.load()) << "the outer entry still holds the context";
	gs_leave_context();
	EXPECT_EQ(gs_get_context(), nullptr);
	other.join();
	EXPECT_TRUE(other_inside.load());

	gs_destroy(b);
	gs_destroy(a);
}

TEST(GraphicsContext, NestingTooDeepIsRefusedAndLeavesStayBalanced)
{
	// Twelve must stay above the nesting limit, or the last entry would be accepted and the check
	// below would fail.
	std::vector<graphics_t *> contexts(12, nullptr);
	for (graphics_t *&g : contexts)
		ASSERT_EQ(gs_create(&g, "vevado-opengl", 0), GS_SUCCESS);

	/* Each leave restores the context that was current before its enter, refused entries included. */
	std::vector<graphics_t *> before;
	for (graphics_t *g : contexts) {
		// Recorded before entering, so before[i] is what has to be current again after entry i is
		// left.
		before.push_back(gs_get_context());
		gs_enter_context(g);
	}
	EXPECT_NE(gs_get_context(), contexts.back()) << "entries past the nesting limit are refused";
	// Leaves in reverse order, once per enter even where the enter was refused: the first pass, i
	// = 12, expects before[11].
	for (size_t i = contexts.size(); i > 0; i--) {
		gs_leave_context();
		EXPECT_EQ(gs_get_context(), before[i - 1]) << "after leaving entry " << i - 1;
	}

	/* Every context is free again: another thread enters each one. */
	int entered = 0;
	std::thread other([&] {
		for (graphics_t *g : contexts) {
			// A context still held by the main thread would block this call.
			gs_enter_context(g);
			entered += gs_get_context() == g;
			gs_leave_context();
		}
	});
	other.join();
	EXPECT_EQ(entered, (int)contexts.size());

	for (graphics_t *g : contexts)
		gs_destroy(g);
}

TEST(GraphicsContext, WaitingThreadIsServedBeforeTheHolderReenters)
{
	graphics_t *g = nullptr;
	ASSERT_EQ(gs_create(&g, "vevado-opengl", 0), GS_SUCCESS);

	/* Like a render loop running late: the holder leaves and enters again at once while another thread waits. */
	for (int round = 0; round < 5; round++) {
		SCOPED_TRACE(round);
		std::mutex order_mutex;
		std::string order;
		auto record = [&](char who) {
			std::lock_guard<std::mutex> lock(order_mutex);
			order += who;
		};

		gs_enter_context(g);
		// Entered twice, so the first leave below must not hand the context over yet.
		gs_enter_context(g);
		std::thread waiter([&] {
			gs_enter_context(g);
			record('W');
			gs_leave_context();
		});
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		// The holder may leave only once the other thread is queued; otherwise it could re-enter
		// first and the order would prove nothing. The deadline keeps a wrong count from hanging
		// the test.
		while (gs_context_waiting(g) < 1 && std::chrono::steady_clock::now() < deadline)
			std::this_thread::yield();
		EXPECT_EQ(gs_context_waiting(g), 1);

		gs_leave_context();
		gs_leave_context();
		// The context was released one line earlier with a thread waiting, so this call has to
		// queue behind it.
		gs_enter_context(g);
		// Both threads record while holding the context, so the letters follow the order of
		// ownership.
		record('H');
		gs_leave_context();
		waiter.join();
		EXPECT_EQ(order, "WH") << "the waiting thread gets the context before the holder has it back";
	}
	EXPECT_EQ(gs_context_waiting(g), 0);
	gs_destroy(g);
}

} // namespace
