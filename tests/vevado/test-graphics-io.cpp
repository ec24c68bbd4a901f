// Getting pixels in and out of the CPU renderer: upload formats, mapping, texture renders, read-back in 8-bit and
// half-float formats, PNG files, and the fast paths against the reference.

#include "test-graphics-util.hpp"

#include "graphics/cpu-ops-internal.h"
#include "graphics/half-internal.h"
#include "graphics/math-defs.h"

#include <cmath>
#include <random>

using namespace gtest_graphics;

namespace {

// Pushes known pixels into the CPU renderer through uploads, wrapped memory, PNG files and draws,
// then reads them back and compares them with literal bytes or with a second render of the same
// draws. Tests with fixed inputs spell out the expected bytes, while the randomised ones draw a
// scene several ways and compare the results. The fixture tests work on shared renderer state: the
// current render target, the blend state, the reference switch and the AVX2 switch. A test that
// changes the target or the switches has to put them back before it reads results or moves on, or
// later draws run in the wrong mode.
struct FormatCase {
	enum gs_color_format format;
	std::vector<uint8_t> pixel; // one pixel as uploaded
	uint8_t drawn[4];           // R, G, B, A seen when drawn with blending off
};

// Splits by shifting, so the low byte comes first whatever the host's byte order: 32768 (0x8000)
// becomes 0x00, 0x80.
static std::vector<uint8_t> u16le(std::initializer_list<uint16_t> v)
{
	std::vector<uint8_t> out;
	for (uint16_t x : v) {
		out.push_back(uint8_t(x & 0xff));
		out.push_back(uint8_t(x >> 8));
	}
	return out;
}

// Copies each float's bytes as the host stores them, so the result is little-endian only on a
// little-endian host.
static std::vector<uint8_t> f32le(std::initializer_list<float> v)
{
	std::vector<uint8_t> out;
	for (float x : v) {
		uint8_t b[4];
		std::memcpy(b, &x, 4);
		out.insert(out.end(), b, b + 4);
	}
	return out;
}

TEST_F(GraphicsFixture, UploadFormatsRoundTripAndSampleLikeAGpu)
{
	// The half-float uploads below depend on this converter, whose bit patterns are checked
	// against literals in ConversionTable.
	const uint16_t h25 = gs_float_to_half(0.25f), h1 = gs_float_to_half(1.0f), h5 = gs_float_to_half(0.5f);
	// Red sits in the low ten bits and alpha in the top two. 1023 is full red, 512 of 1023 comes
	// to 127.6 and so 128 in 8 bits, blue is 0, and 3 of 3 is full alpha.
	uint32_t r10 = 1023u | (512u << 10) | (0u << 20) | (3u << 30);
	std::vector<uint8_t> r10b(4);
	std::memcpy(r10b.data(), &r10, 4);

	// A channel the format lacks is expected to read as 0 for colour and 255 for alpha; GS_A8 has
	// only alpha, so its colour is black. Float values scale by 255: 0.25 gives 63.75, listed as
	// 64, and 0.5 gives 127.5, listed as 128.
	const std::vector<FormatCase> cases = {
		{GS_A8, {77}, {0, 0, 0, 77}},
		{GS_R8, {200}, {200, 0, 0, 255}},
		{GS_R8G8, {10, 20}, {10, 20, 0, 255}},
		{GS_RGBA, {1, 2, 3, 255}, {1, 2, 3, 255}},
		{GS_RGBA_UNORM, {9, 8, 7, 255}, {9, 8, 7, 255}},
		{GS_BGRA, {30, 20, 10, 255}, {10, 20, 30, 255}},
		{GS_BGRA_UNORM, {30, 20, 10, 40}, {10, 20, 30, 40}},
		{GS_BGRX, {30, 20, 10, 0}, {10, 20, 30, 255}},
		{GS_R10G10B10A2, r10b, {255, 128, 0, 255}},
		{GS_RGBA16, u16le({65535, 32768, 0, 65535}), {255, 128, 0, 255}},
		{GS_R16, u16le({65535}), {255, 0, 0, 255}},
		{GS_RG16, u16le({0, 65535}), {0, 255, 0, 255}},
		{GS_RGBA16F, u16le({h25, h5, h1, h1}), {64, 128, 255, 255}},
		{GS_RG16F, u16le({h1, h25}), {255, 64, 0, 255}},
		{GS_R16F, u16le({h5}), {128, 0, 0, 255}},
		{GS_RGBA32F, f32le({0.5f, 0.25f, 1.0f, 1.0f}), {128, 64, 255, 255}},
		{GS_RG32F, f32le({0.25f, 0.5f}), {64, 128, 0, 255}},
		{GS_R32F, f32le({1.0f}), {255, 0, 0, 255}},
	};

	// With blending on, pixels of partial alpha, such as the 77 of GS_A8, would mix with the
	// canvas and no longer match the table.
	gs_enable_blending(false);
	for (const FormatCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "format " << c.format);
		// The value compared here counts bytes, not bits: 4 for GS_RGBA, 16 for GS_RGBA32F.
		// Stopping on a mismatch matters because the buffer below is built from this pixel, and
		// too short a one would be read past its end.
		ASSERT_EQ(c.pixel.size(), gs_get_format_bpp(c.format));
		// 3x2 texture of the same pixel.
		std::vector<uint8_t> data;
		for (int i = 0; i < 6; i++)
			data.insert(data.end(), c.pixel.begin(), c.pixel.end());
		const uint8_t *planes[] = {data.data()};
		gs_texture_t *tex = gs_texture_create(3, 2, c.format, 1, planes, GS_DYNAMIC);
		ASSERT_NE(tex, nullptr);
		EXPECT_EQ(gs_texture_get_color_format(tex), c.format);

		// Read back in its own format: the bytes come back unchanged (BGRX reports its unused byte as 255).
		gs_stagesurf_t *stage = gs_stagesurface_create(3, 2, c.format);
		gs_stage_texture(stage, tex);
		uint8_t *mapped = nullptr;
		uint32_t linesize = 0;
		ASSERT_TRUE(gs_stagesurface_map(stage, &mapped, &linesize));
		std::vector<uint8_t> expect = c.pixel;
		if (c.format == GS_BGRX)
			expect[3] = 255;
		// Looks at the first pixel of the second row, found through the returned line size, so a
		// wrong row step shows up and row padding does no harm.
		EXPECT_EQ(std::vector<uint8_t>(mapped + linesize, mapped + linesize + expect.size()), expect);
		gs_stagesurface_unmap(stage);
		gs_stagesurface_destroy(stage);

		// Stretches the 3x2 picture to 4x4. All its texels are equal, so neither scaling nor
		// filtering can change the colour at (1,1).
		gs_draw_sprite(tex, 0, 4, 4);
		Image img = canvas_image();
		for (int k = 0; k < 4; k++)
			EXPECT_NEAR(img.at(1, 1)[k], c.drawn[k], 1) << "channel " << k;
		gs_texture_destroy(tex);
	}

	// Compressed and unknown formats are refused rather than misread.
	for (enum gs_color_format f : {GS_DXT1, GS_DXT3, GS_DXT5, GS_UNKNOWN})
		EXPECT_EQ(gs_texture_create(4, 4, f, 1, nullptr, 0), nullptr);
	// A zero width is refused as well, even with a supported format.
	EXPECT_EQ(gs_texture_create(0, 4, GS_BGRA, 1, nullptr, 0), nullptr);
}

TEST_F(GraphicsFixture, DynamicTexturesSetImageAndMap)
{
	std::vector<uint8_t> rows = {1, 2,  3,  4,  5,  6,  7,  8, // row 0: two RGBA pixels
				     9, 10, 11, 12, 13, 14, 15, 16};
	// Created without data and without GS_DYNAMIC. The sixteen zero bytes expected below show both
	// that a new texture starts out zeroed and that the refused upload wrote nothing.
	gs_texture_t *fixed = gs_texture_create(2, 2, GS_RGBA, 1, nullptr, 0);
	gs_texture_set_image(fixed, rows.data(), 8, false); // refused: not dynamic
	uint8_t *ptr = nullptr;
	uint32_t ls = 0;
	EXPECT_FALSE(gs_texture_map(fixed, &ptr, &ls));
	EXPECT_EQ(read_back(fixed).rgba, std::vector<uint8_t>(16, 0));
	gs_texture_destroy(fixed);

	gs_texture_t *tex = gs_texture_create(2, 2, GS_RGBA, 1, nullptr, GS_DYNAMIC);
	// The flip puts the second input row on top, so the first eight bytes read back are 9 to 16.
	gs_texture_set_image(tex, rows.data(), 8, true); // bottom-up
	Image img = read_back(tex);
	EXPECT_EQ(std::vector<uint8_t>(img.rgba.begin(), img.rgba.begin() + 8),
		  std::vector<uint8_t>(rows.begin() + 8, rows.end()));
	// A row of two RGBA pixels needs 8 bytes and only 4 are offered. The earlier flipped picture
	// has to survive the refusal.
	gs_texture_set_image(tex, rows.data(), 4, false); // a line size shorter than a row is refused
	EXPECT_EQ(read_back(tex).rgba, img.rgba);

	// Mapping shows the texture in its own format and writes land on unmap.
	ASSERT_TRUE(gs_texture_map(tex, &ptr, &ls));
	EXPECT_EQ(ptr[0], 9);
	EXPECT_EQ(ptr[3], 12);
	ptr[0] = 99;
	gs_texture_unmap(tex);
	EXPECT_EQ(read_back(tex).rgba[0], 99);
	gs_texture_destroy(tex);

	// The engine's BGRA upload and raw access reach the internal pixels directly.
	gs_texture_t *bgra = gs_texture_create(2, 1, GS_BGRA, 1, nullptr, 0);
	uint8_t frame[8] = {10, 20, 30, 255, 40, 50, 60, 255};
	// This upload is expected to work on a texture made without GS_DYNAMIC, unlike
	// gs_texture_set_image above.
	gs_texture_upload_bgra(bgra, frame, 8, false);
	uint32_t linesize = 0;
	auto *pixels = static_cast<uint32_t *>(gs_texture_get_pixels(bgra, &linesize));
	ASSERT_NE(pixels, nullptr);
	EXPECT_GE(linesize, 8u);
	// The second pixel's bytes 40, 50, 60, 255 are 0x28, 0x32, 0x3c, 0xff; read as one
	// little-endian word they give 0xff3c3228.
	EXPECT_EQ(pixels[1], 0xff3c3228u);
	EXPECT_EQ(gs_texture_get_layout(bgra), GS_LAYOUT_BGRA8);
	gs_texture_destroy(bgra);

	// Each word reads as alpha, red, green, blue from the top byte down, so the first is opaque
	// blue and the last is black at alpha 0x80. The array has to outlive the texture that wraps
	// it.
	uint32_t wrapped[4] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0x80000000u};
	gs_texture_t *wrap = gs_texture_wrap_pixels(2, 2, GS_BGRA, wrapped, 8);
	ASSERT_NE(wrap, nullptr);
	img = read_back(wrap);
	EXPECT_EQ(img.at(0, 0)[2], 255); // blue
	EXPECT_EQ(img.at(1, 1)[3], 0x80);
	wrapped[0] = 0xffffffffu; // no copy was taken
	// Red of this pixel was 0 while it was blue, so 255 can only come from the write made after
	// wrapping.
	EXPECT_EQ(read_back(wrap).at(0, 0)[0], 255);
	gs_texture_destroy(wrap);
}

TEST_F(GraphicsFixture, TexrenderAndStageReadBack)
{
	const uint32_t cx = 8, cy = 6;
	struct Case {
		enum gs_color_format format;
		enum gs_color_space space;
		uint32_t bytes;
	};
	// Runs the same draw through a 4-byte and an 8-byte pixel format, each with its own colour
	// space, so target setup and row sizes are checked for both.
	for (Case c : {Case{GS_RGBA, GS_CS_SRGB, 4}, Case{GS_RGBA16F, GS_CS_709_SCRGB, 8}}) {
		SCOPED_TRACE(testing::Message() << "format " << c.format);
		gs_texrender_t *tr = gs_texrender_create(c.format, GS_ZS_NONE);
		gs_stagesurf_t *stage = gs_stagesurface_create(cx, cy, c.format);
		ASSERT_TRUE(gs_texrender_begin_with_color_space(tr, cx, cy, c.space));
		EXPECT_EQ(gs_get_render_target(), gs_texrender_get_texture(tr));
		EXPECT_EQ(gs_get_color_space(), c.space);
		EXPECT_EQ(gs_get_width(), cx);
		struct vec4 clear_color;
		// Clears to zero in all four channels, which is what the untouched right half is compared
		// with later.
		vec4_zero(&clear_color);
		gs_clear(GS_CLEAR_COLOR, &clear_color, 0.0f, 0);
		gs_blend_state_push();
		// One times the source plus zero times the target stores the colour as given, with no
		// trace of the clear.
		gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
		gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
		struct vec4 col;
		vec4_set(&col, 1.0f, 0.5f, 0.25f, 1.0f);
		gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &col);
		// The effect loop yields once per pass and has to run until it returns false, which closes
		// the technique. With no texture, the sprite takes its size from the arguments, here 4x6.
		while (gs_effect_loop(solid, "Solid"))
			gs_draw_sprite(nullptr, 0, cx / 2, cy); // left half
		gs_blend_state_pop();
		gs_texrender_end(tr);

		// The previous target is back, and a second render waits for a reset.
		EXPECT_EQ(gs_get_render_target(), canvas);
		EXPECT_FALSE(gs_texrender_begin(tr, cx, cy));
		gs_texrender_reset(tr);

		uint8_t *data = nullptr;
		uint32_t linesize = 0;
		EXPECT_FALSE(gs_stagesurface_map(stage, &data, &linesize)); // nothing staged yet
		gs_stage_texture(stage, gs_texrender_get_texture(tr));
		ASSERT_TRUE(gs_stagesurface_map(stage, &data, &linesize));
		EXPECT_GE(linesize, cx * c.bytes);
		// The last row is used because reaching it takes five steps of the line size, so a wrong
		// step would show.
		const uint8_t *row = data + linesize * (cy - 1);
		if (c.format == GS_RGBA) {
			// 0.5 times 255 is 127.5 and has to round up to 128; 0.25 times 255 is 63.75 and
			// rounds to 64. The comparison is exact, with no tolerance.
			const uint8_t left[4] = {255, 128, 64, 255}, right[4] = {0, 0, 0, 0};
			EXPECT_EQ(std::memcmp(row, left, 4), 0);
			EXPECT_EQ(std::memcmp(row + (cx - 1) * 4, right, 4), 0);
		} else {
			uint16_t h[4];
			// Copied out because a byte pointer carries no promise of the alignment a uint16_t
			// needs.
			std::memcpy(h, row, 8);
			// 1, 0.5 and 0.25 are powers of two and exact in half-float, so nothing is lost on the
			// way through the render.
			EXPECT_FLOAT_EQ(gs_half_to_float(h[0]), 1.0f);
			EXPECT_FLOAT_EQ(gs_half_to_float(h[1]), 0.5f);
			EXPECT_FLOAT_EQ(gs_half_to_float(h[2]), 0.25f);
			EXPECT_FLOAT_EQ(gs_half_to_float(h[3]), 1.0f);
			std::memcpy(h, row + (cx - 1) * 8, 8);
			EXPECT_EQ(h[3], 0);
		}
		gs_stagesurface_unmap(stage);
		gs_stagesurface_destroy(stage);
		gs_texrender_destroy(tr);
	}
}

TEST(GraphicsHalf, ConversionTable)
{
	struct Case {
		float f;
		uint16_t h;
	};
	// Covers the ends of the half range: 65504 is the largest finite value, 1e6 overflows to
	// infinity (0x7c00), 6.1035156e-5 is the smallest normal number and 5.9604645e-8 the smallest
	// subnormal one. 0x3555 is the half nearest to one third.
	const Case cases[] = {
		{0.0f, 0x0000},          {-0.0f, 0x8000},       {1.0f, 0x3c00}, {-2.0f, 0xc000},
		{0.5f, 0x3800},          {65504.0f, 0x7bff},    {1e6f, 0x7c00}, {5.9604645e-8f, 0x0001},
		{6.1035156e-5f, 0x0400}, {0.33325195f, 0x3555},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(gs_float_to_half(c.f), c.h) << c.f;
		// Infinity does not convert back to 1e6, so that entry is checked in one direction only.
		// The sign of -0.0 is checked only by the bit comparison above, since float equality
		// treats both zeros alike.
		if (c.h != 0x7c00) {
			EXPECT_FLOAT_EQ(gs_half_to_float(c.h), c.f);
		}
	}
	// Halves just above 1.0 are 1/1024 apart, so 1/4096 is a quarter of a step and rounds down to
	// 1.0.
	EXPECT_EQ(gs_float_to_half(1.0f + 1.0f / 4096.0f), 0x3c00); // ties round to even
}

TEST(GraphicsPng, RoundTripFixturesAndBadFiles)
{
	std::string dir = actual_dir();
	std::filesystem::create_directories(dir);
	std::string path = dir + "/roundtrip.png";
	// An odd size, 17 by 9, with tightly packed rows of 68 bytes.
	std::vector<uint8_t> px = pattern_rgba(17, 9);
	ASSERT_TRUE(gs_png_save(path.c_str(), px.data(), 17, 9, 17 * 4));
	uint32_t w = 0, h = 0;
	uint8_t *back = gs_png_load(path.c_str(), &w, &h);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(w, 17u);
	EXPECT_EQ(h, 9u);
	EXPECT_EQ(std::vector<uint8_t>(back, back + px.size()), px);
	// The loader hands its buffer to the caller, who releases it with bfree.
	bfree(back);

	// Interlaced RGBA, 2-bit palette with transparency and 16-bit grey-alpha files decode to known pixels.
	back = gs_png_load((ref_dir() + "/input-interlaced-rgba.png").c_str(), &w, &h);
	ASSERT_NE(back, nullptr);
	ASSERT_EQ(w, 13u);
	ASSERT_EQ(h, 11u);
	for (uint32_t y = 0; y < h; y++) {
		for (uint32_t x = 0; x < w; x++) {
			const uint8_t *p = back + (y * w + x) * 4;
			// The expected pixel is worked out from its position: (12,10) gives 192, 200, 176,
			// with alpha 255 as 22 does not divide by three. Alpha is 100 where x + y is a
			// multiple of three.
			const uint8_t e[4] = {uint8_t(x * 16), uint8_t(y * 20), uint8_t((x + y) * 8),
					      uint8_t((x + y) % 3 ? 255 : 100)};
			ASSERT_EQ(std::memcmp(p, e, 4), 0) << x << "," << y;
		}
	}
	bfree(back);

	back = gs_png_load((ref_dir() + "/input-palette-2bit.png").c_str(), &w, &h);
	ASSERT_NE(back, nullptr);
	// The third entry is fully transparent and still has to come back with blue 255, so the loader
	// may not multiply colour by alpha.
	const uint8_t pal[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {255, 255, 255, 255}};
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++)
			ASSERT_EQ(std::memcmp(back + (y * w + x) * 4, pal[(x + y) % 4], 4), 0) << x << "," << y;
	bfree(back);

	back = gs_png_load((ref_dir() + "/input-grey-alpha-16.png").c_str(), &w, &h);
	ASSERT_NE(back, nullptr);
	const uint8_t *p = back + (3 * w + 5) * 4; // x 5, y 3
	// Sixteen-bit samples are cut down to their high byte. At (5,3) grey is 25900, which gives
	// 101, and alpha is 62535, which gives 244. Grey is repeated in the colour channels, hence the
	// comparison of red with blue below.
	EXPECT_EQ(p[0], uint8_t(((5 * 5000 + 3 * 300) % 65536) >> 8));
	EXPECT_EQ(p[0], p[2]);
	EXPECT_EQ(p[3], uint8_t((65535 - 3000) >> 8));
	bfree(back);

	// Missing, empty, truncated and non-PNG files give NULL instead of garbage.
	std::string bad = dir + "/bad.png";
	std::vector<uint8_t> file;
	{
		FILE *f = std::fopen(path.c_str(), "rb");
		ASSERT_NE(f, nullptr);
		// Held as an int so that a data byte of 0xff stays distinct from EOF.
		int ch;
		while ((ch = std::fgetc(f)) != EOF)
			file.push_back(uint8_t(ch));
		std::fclose(f);
	}
	// The cuts fall at different depths: an empty file, the 8-byte signature alone, 30 bytes,
	// which end inside the 33 that signature and header chunk take, 20 bytes off the end, which
	// reach past the 12-byte end chunk into the one before, and a single byte missing from the
	// final checksum.
	for (size_t len : {size_t(0), size_t(8), size_t(30), file.size() - 20, file.size() - 1}) {
		FILE *f = std::fopen(bad.c_str(), "wb");
		std::fwrite(file.data(), 1, len, f);
		std::fclose(f);
		EXPECT_EQ(gs_png_load(bad.c_str(), &w, &h), nullptr) << "length " << len;
	}
	EXPECT_EQ(gs_png_load((dir + "/does-not-exist.png").c_str(), &w, &h), nullptr);
}

TEST_F(GraphicsFixture, TextureFromFileAndSharedTextures)
{
	gs_texture_t *tex = gs_texture_create_from_file((ref_dir() + "/input-palette-2bit.png").c_str());
	ASSERT_NE(tex, nullptr);
	EXPECT_EQ(gs_texture_get_width(tex), 13u);
	EXPECT_EQ(gs_texture_get_color_format(tex), GS_RGBA);
	// Pixel (1,0) uses palette entry 1, green at alpha 128, so transparency survives the path from
	// file to texture.
	EXPECT_EQ(read_back(tex).at(1, 0)[3], 128);
	gs_texture_destroy(tex);
	EXPECT_EQ(gs_texture_create_from_file((actual_dir() + "/nothing.png").c_str()), nullptr);
	EXPECT_EQ(gs_texture_create_from_file(nullptr), nullptr);

	// This renderer reports no shared textures, and opening a handle has to give null rather than
	// a texture.
	EXPECT_FALSE(gs_shared_texture_available());
	EXPECT_EQ(gs_texture_open_nt_shared(1234), nullptr);
}

// Random draws rendered with the fast paths (with and without the AVX2 loops) and with the reference: they agree
// within one step per channel.
TEST_F(GraphicsFixture, FastPathsMatchReference)
{
	// A fixed seed lets a failing iteration be run again with the same standard library. Each pick
	// moves the sequence on, so adding or dropping one changes everything drawn after it.
	std::mt19937 rng(20240611);
	auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
	auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

	const enum gs_sample_filter filters[] = {GS_FILTER_POINT, GS_FILTER_LINEAR, GS_FILTER_BICUBIC,
						 GS_FILTER_LANCZOS, GS_FILTER_AREA};
	const enum gs_address_mode addresses[] = {GS_ADDRESS_CLAMP, GS_ADDRESS_WRAP, GS_ADDRESS_MIRROR};
	// This target takes the reference render, the next one the fast render without AVX2, and the
	// canvas the fast render with it.
	gs_texture_t *other = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_RENDER_TARGET);
	gs_texture_t *narrow = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_RENDER_TARGET);
	size_t worst = 0;

	for (int iter = 0; iter < 200; iter++) {
		SCOPED_TRACE(testing::Message() << "iteration " << iter);
		uint32_t tw = 2 + pick(30), th = 2 + pick(30);
		std::vector<uint8_t> px(tw * th * 4);
		for (auto &b : px)
			b = uint8_t(pick(256));
		if (pick(2))
			px = premultiplied(px);
		// a picture whose every alpha is full: drawn as one without alpha is
		if (pick(4) == 0)
			for (size_t i = 3; i < px.size(); i += 4)
				px[i] = 255;
		gs_texture_t *tex = texture_from(px, tw, th);
		std::vector<uint8_t> bg(width * height * 4);
		for (auto &b : bg)
			b = uint8_t(pick(256));
		bg = premultiplied(bg);

		// Values 0 to 5 have their own case below; 6 to 13 select a blend mode.
		int blend = pick(14);
		int effect_kind = pick(6); // 0-2 default, 3 opaque, 4 solid, 5 repeat
		enum gs_sample_filter filter = filters[pick(5)];
		enum gs_address_mode address = addresses[pick(3)];
		// Two draws in three keep the picture's proportions; the rest scale each axis on its own.
		float sx = uni(0.3f, 3.0f), sy = pick(3) ? sx : uni(0.3f, 3.0f);
		float rot = pick(2) ? 0.0f : uni(0.0f, 6.28f);
		float tx = uni(-10.0f, 50.0f), ty = uni(-10.0f, 40.0f);
		bool crop = pick(3) == 0;
		// The crop starts no further in than the middle, so at least half of each side is left to
		// draw and the region is never empty.
		uint32_t cx0 = pick(tw / 2 + 1), cy0 = pick(th / 2 + 1);
		struct vec4 color;
		vec4_set(&color, uni(0, 1), uni(0, 1), uni(0, 1), uni(0, 1));

		// Paints the whole scene from the values chosen above, so repeated calls differ only in
		// the target and in the code path selected.
		auto render = [&](gs_texture_t *target, bool reference) {
			gs_cpu_set_reference(reference);
			gs_set_render_target(target, nullptr);
			gs_texture_t *bgtex = texture_from(bg, width, height);
			gs_blend_state_push();
			// The background replaces whatever an earlier iteration left in the target, giving the
			// three renders the same starting pixels.
			gs_enable_blending(false);
			gs_draw_sprite(bgtex, 0, 0, 0);
			gs_blend_state_pop();

			gs_blend_state_push();
			switch (blend) {
			case 0:
				gs_enable_blending(false);
				break;
			case 1:
				gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
				break;
			case 2:
				// Leaves the state as pushed, so this case tests the blending in force by default.
				break; // straight alpha
			case 3:
				gs_blend_function(GS_BLEND_ONE, GS_BLEND_ONE);
				break;
			case 4:
				gs_blend_function(GS_BLEND_SRCALPHA, GS_BLEND_INVSRCALPHA); // a generic function
				break;
			case 5:
				gs_blend_function_separate(GS_BLEND_ONE, GS_BLEND_ZERO, GS_BLEND_ZERO, GS_BLEND_ONE);
				break;
			default:
				// Blend 6 gives mode 1 and blend 11 gives mode 6; 12 and 13 are held at 6 too, so
				// the cast stays within the modes meant here and the last one comes up more often.
				gs_set_blend_mode(static_cast<enum gs_blend_mode>(blend - 5 > 6 ? 6 : blend - 5));
				break;
			}
			gs_matrix_push();
			gs_matrix_translate3f(tx, ty, 0.0f);
			gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, rot);
			gs_matrix_scale3f(sx, sy, 1.0f);

			struct gs_sampler_info si = {filter, address, address, address, 1, 0};
			gs_samplerstate_t *sampler = gs_samplerstate_create(&si);
			gs_effect_t *effect = gs_get_base_effect(effect_kind == 3   ? GS_EFFECT_OPAQUE
								 : effect_kind == 4 ? GS_EFFECT_SOLID
								 : effect_kind == 5 ? GS_EFFECT_REPEAT
										    : GS_EFFECT_DEFAULT);
			const char *tech = effect_kind == 4 ? "Solid" : "Draw";
			if (effect_kind == 4) {
				gs_effect_set_vec4(gs_effect_get_param_by_name(effect, "color"), &color);
			} else {
				gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
				gs_effect_set_texture(image, tex);
				gs_effect_set_next_sampler(image, sampler);
				if (effect_kind == 5) {
					struct vec2 scale;
					vec2_set(&scale, 1.5f, 2.0f);
					gs_effect_set_vec2(gs_effect_get_param_by_name(effect, "scale"), &scale);
				}
			}
			while (gs_effect_loop(effect, tech)) {
				if (crop)
					gs_draw_sprite_subregion(tex, 0, cx0, cy0, tw - cx0, th - cy0);
				else
					gs_draw_sprite(tex, 0, 0, 0);
			}
			// Destroyed only after the effect loop is done, because the draws inside it use this
			// sampler.
			gs_samplerstate_destroy(sampler);
			gs_matrix_pop();
			gs_blend_state_pop();
			gs_texture_destroy(bgtex);
		};
		render(canvas, false);
		// AVX2 is off for this one render. It has to be back on afterwards, as the setting
		// outlives the call and would otherwise hold for the next iteration.
		cpu_sse2_allow_avx2(false);
		render(narrow, false);
		cpu_sse2_allow_avx2(true);
		render(other, true);
		// Canvas and fast path are put back before anything is read, so neither the read-backs nor
		// the next iteration run on the reference setting.
		gs_set_render_target(canvas, nullptr);
		gs_cpu_set_reference(false);

		Image ref = read_back(other);
		for (gs_texture_t *target : {canvas, narrow}) {
			Image fast = read_back(target);
			size_t off = 0;
			for (size_t i = 0; i < fast.rgba.size(); i++) {
				int d = std::abs(int(fast.rgba[i]) - int(ref.rgba[i]));
				if (d > 1)
					off++;
				// Tracks the largest difference even when it is within tolerance, so the recorded
				// property shows how close the paths come to the limit.
				worst = std::max(worst, size_t(d));
			}
			EXPECT_EQ(off, 0u) << (target == narrow ? "without AVX2: " : "") << "blend " << blend
					   << " effect " << effect_kind << " filter " << filter << " address "
					   << address << " rot " << rot << " crop " << crop;
		}
		gs_texture_destroy(tex);
	}
	gs_texture_destroy(narrow);
	gs_texture_destroy(other);
	RecordProperty("worst_difference", int(worst));
}

// The sprite draws a scene is made of (bilinear or nearest, scaled, rotated, translated, blended over, screened or
// added, partly transparent pictures with opaque runs), with and without the AVX2 loops, against the reference.
// The picture as GS_BGRX, its alpha bytes set to a value the format must ignore.
static gs_texture_t *bgrx_texture(const std::vector<uint8_t> &rgba, uint32_t w, uint32_t h)
{
	std::vector<uint8_t> bgrx(rgba.size());
	for (size_t i = 0; i < rgba.size(); i += 4) {
		// Red and blue change places between RGBA input and BGRX memory; green stays where it is.
		bgrx[i] = rgba[i + 2];
		bgrx[i + 1] = rgba[i + 1];
		bgrx[i + 2] = rgba[i];
		bgrx[i + 3] = 0x11;
	}
	const uint8_t *planes[] = {bgrx.data()};
	// The pixel buffer is a local that is freed on return, so this relies on creation taking its
	// own copy.
	return gs_texture_create(w, h, GS_BGRX, 1, planes, 0);
}

TEST_F(GraphicsFixture, SpriteFastPathsMatchReference)
{
	std::mt19937 rng(20261217);
	auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
	auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
	enum Shape { Upscale, Downscale, Rotated, Shifted };
	enum Blend { Over, Straight, Screen, Add, Replace };
	// The index decides the code path in the loop below: 0 is fast with AVX2, 1 is fast without
	// it, 2 is the reference.
	gs_texture_t *targets[3] = {canvas, gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_RENDER_TARGET),
				    gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_RENDER_TARGET)};

	for (int iter = 0; iter < 300; iter++) {
		// Shape follows the iteration and opacity changes every four, so eight rounds cover each
		// pairing: iteration 6 is a rotated opaque picture.
		Shape shape = Shape(iter % 4);
		Blend blend = Blend(pick(5));
		bool linear = pick(4) != 0;
		enum gs_address_mode address = pick(3) ? GS_ADDRESS_CLAMP : GS_ADDRESS_BORDER;
		SCOPED_TRACE(testing::Message()
			     << "iteration " << iter << " shape " << shape << " blend " << blend << " opaque "
			     << ((iter / 4) % 2) << " linear " << linear << " address " << address);
		uint32_t tw = 6 + pick(60), th = 4 + pick(40);
		// Runs of opaque, transparent and in-between pixels, as pictures with cut-outs have.
		std::vector<uint8_t> px(tw * th * 4);
		for (size_t i = 0; i < px.size(); i += 4) {
			// Pixels go in groups of five, and the random 0 or 1 frays the edges of the runs.
			// Pixel 12 is in group 2, so it becomes an in-between pixel with 0 and an opaque one
			// with 1, since 3 % 3 is 0.
			int kind = (int(i / 4) / 5 + pick(2)) % 3;
			for (int k = 0; k < 3; k++)
				px[i + k] = uint8_t(pick(256));
			px[i + 3] = kind == 0 ? 255 : kind == 1 ? 0 : uint8_t(pick(256));
		}
		// Straight blending multiplies by alpha itself, so its picture keeps unscaled colours; the
		// other modes get premultiplied ones.
		if (blend != Straight)
			px = premultiplied(px);
		// Every other round of shapes draws a picture without alpha (a decoded video frame).
		bool opaque = (iter / 4) % 2 == 1;
		gs_texture_t *tex = opaque ? bgrx_texture(px, tw, th) : texture_from(px, tw, th);
		std::vector<uint8_t> bg(width * height * 4);
		for (auto &b : bg)
			b = uint8_t(pick(256));
		bg = premultiplied(bg);
		gs_texture_t *bgtex = texture_from(bg, width, height);

		float sx = shape == Upscale ? uni(1.0f, 4.0f) : shape == Downscale ? uni(0.3f, 1.0f) : uni(0.5f, 2.0f);
		// Half the draws stretch the two axes differently, so an Upscale can still shrink
		// vertically: 1.2 times 0.7 is 0.84.
		float sy = pick(2) ? sx : sx * uni(0.7f, 1.4f);
		if (shape == Shifted)
			sx = sy = 1.0f;
		float rot = shape == Rotated ? uni(-1.2f, 1.2f) : 0.0f;
		float tx = uni(-20.0f, 40.0f), ty = uni(-15.0f, 30.0f);
		// Whole offsets at scale one line texels up with canvas pixels, the case in which a sprite
		// can be taken over pixel for pixel.
		if (shape == Shifted) {
			tx = std::round(tx);
			ty = std::round(ty);
		}

		for (int t = 0; t < 3; t++) {
			gs_cpu_set_reference(t == 2);
			cpu_sse2_allow_avx2(t == 0);
			gs_set_render_target(targets[t], nullptr);
			gs_blend_state_push();
			gs_enable_blending(false);
			gs_draw_sprite(bgtex, 0, 0, 0);
			gs_blend_state_pop();

			gs_blend_state_push();
			// Straight has no branch here and so keeps the blending that was in force when the
			// state was pushed.
			if (blend == Over)
				gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
			else if (blend == Screen)
				gs_set_blend_mode(GS_BLEND_MODE_SCREEN);
			else if (blend == Add)
				gs_blend_function(GS_BLEND_ONE, GS_BLEND_ONE);
			else if (blend == Replace)
				gs_enable_blending(false);
			gs_matrix_push();
			gs_matrix_translate3f(tx, ty, 0.0f);
			gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, rot);
			gs_matrix_scale3f(sx, sy, 1.0f);
			struct gs_sampler_info si = {
				linear ? GS_FILTER_LINEAR : GS_FILTER_POINT, address, address, address, 1, 0};
			gs_samplerstate_t *sampler = gs_samplerstate_create(&si);
			gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
			gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
			gs_effect_set_texture(image, tex);
			gs_effect_set_next_sampler(image, sampler);
			while (gs_effect_loop(effect, "Draw"))
				gs_draw_sprite(tex, 0, 0, 0);
			gs_samplerstate_destroy(sampler);
			gs_matrix_pop();
			gs_blend_state_pop();
		}
		gs_cpu_set_reference(false);
		cpu_sse2_allow_avx2(true);
		gs_set_render_target(canvas, nullptr);

		Image ref = read_back(targets[2]);
		for (int t = 0; t < 2; t++) {
			Image fast = read_back(targets[t]);
			size_t off = 0;
			// Adds one for each channel that is more than one step from the reference.
			for (size_t i = 0; i < fast.rgba.size(); i++)
				off += std::abs(int(fast.rgba[i]) - int(ref.rgba[i])) > 1;
			EXPECT_EQ(off, 0u) << (t == 0 ? "with" : "without") << " AVX2";
		}
		gs_texture_destroy(bgtex);
		gs_texture_destroy(tex);
	}
	// Entry 0 is the fixture's canvas and is not this test's to destroy.
	gs_texture_destroy(targets[1]);
	gs_texture_destroy(targets[2]);
}

// A whole-canvas clear is only written when something needs it; whatever comes next (a draw that covers the canvas
// or not, a read of the pixels) must see the same canvas as with the clear written at once (read out right after
// the clear, which writes it).
TEST_F(GraphicsFixture, DeferredClearMatchesImmediateClear)
{
	// The order has to match the names below and the switch picks by it. A new entry also needs
	// the modulus 11 in the loop raised, or it is never reached.
	enum Next {
		CoverOpaque,
		CoverOpaqueScaled,
		CoverWithAlpha,
		Partial,
		Replace,
		Solid,
		Nothing,
		Pixels,
		Copy,
		Map,
		TwoFrames
	};
	const char *names[] = {"cover opaque 1:1",
			       "cover opaque scaled",
			       "cover with alpha",
			       "partial",
			       "replace partial",
			       "solid fill",
			       "nothing",
			       "get pixels",
			       "copy",
			       "map",
			       "two frames"};
	std::mt19937 rng(1217);
	auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
	auto random_picture = [&](uint32_t w, uint32_t h, bool alpha) {
		std::vector<uint8_t> px(size_t(w) * h * 4);
		for (size_t i = 0; i < px.size(); i++)
			px[i] = (i % 4 == 3 && !alpha) ? 255 : uint8_t(pick(256));
		return premultiplied(px);
	};
	// A size of zero draws the picture at its own size. Blend and matrix state are pushed and
	// popped, so one draw cannot affect the next.
	auto draw = [](gs_texture_t *tex, float x, float y, float cx, float cy, bool blend) {
		gs_blend_state_push();
		gs_enable_blending(blend);
		if (blend)
			gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
		gs_matrix_push();
		gs_matrix_translate3f(x, y, 0.0f);
		gs_draw_sprite(tex, 0, uint32_t(cx), uint32_t(cy));
		gs_matrix_pop();
		gs_blend_state_pop();
	};

	// 44 iterations run each of the eleven follow-ups four times with different pictures and
	// colours.
	for (int iter = 0; iter < 44; iter++) {
		Next next = Next(iter % 11);
		SCOPED_TRACE(testing::Message() << "iteration " << iter << ": " << names[next]);
		std::vector<uint8_t> before = random_picture(width, height, false);
		gs_texture_t *before_tex = texture_from(before, width, height);
		// Eight pixels larger than the canvas each way, so it covers the canvas when drawn
		// unscaled at the origin.
		gs_texture_t *opaque =
			bgrx_texture(random_picture(width + 8, height + 8, false), width + 8, height + 8);
		gs_texture_t *with_alpha = texture_from(random_picture(width, height, true), width, height);
		float r = float(pick(256)) / 255.0f, g = float(pick(256)) / 255.0f, b = float(pick(256)) / 255.0f;
		float a = pick(2) ? 1.0f : float(pick(256)) / 255.0f;
		float dx = float(pick(20)), dy = float(pick(20));

		Image seen[2];
		// The first pass leaves the clear pending and the second forces it out. Each has new
		// textures, so nothing carries over from one to the other.
		for (int at_once = 0; at_once < 2; at_once++) {
			gs_texture_t *target =
				gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_RENDER_TARGET | GS_DYNAMIC);
			gs_texture_t *other = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_RENDER_TARGET);
			gs_set_render_target(target, nullptr);
			// Puts known pixels under the clear, so a clear that got lost would let them show
			// through.
			draw(before_tex, 0, 0, 0, 0, false); // the previous frame
			clear(r, g, b, a);
			// Called only for its effect of writing the clear out; the pointer is not used.
			if (at_once)
				gs_texture_get_pixels(target, nullptr);
			switch (next) {
			case CoverOpaque:
				draw(opaque, 0, 0, float(width + 8), float(height + 8), true);
				break;
			case CoverOpaqueScaled:
				// Three pixels narrower than the canvas, so the clear still has to show in the
				// last three columns.
				draw(opaque, 0, 0, float(width - 3), float(height + 5), true);
				break;
			case CoverWithAlpha:
				draw(with_alpha, 0, 0, 0, 0, true);
				break;
			case Partial:
				// With offsets 5 and 3, five columns on the left and three rows on top keep the
				// clear colour. Offsets of 0 cover the whole canvas.
				draw(opaque, dx, dy, 0, 0, true);
				break;
			case Replace:
				// The extra 1 keeps at least one column uncovered, so the clear is still needed
				// even though the draw replaces what it touches.
				draw(with_alpha, 1 + dx, dy, 0, 0, false);
				break;
			case Solid: {
				struct vec4 c;
				vec4_set(&c, 0.2f, 0.4f, 0.6f, a);
				gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
				gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &c);
				gs_blend_state_push();
				gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
				while (gs_effect_loop(solid, "Solid"))
					gs_draw_sprite(nullptr, 0, width, height);
				gs_blend_state_pop();
				break;
			}
			case Nothing:
				break;
			case Pixels: {
				uint32_t linesize = 0;
				const uint8_t *px =
					static_cast<const uint8_t *>(gs_texture_get_pixels(target, &linesize));
				ASSERT_NE(px, nullptr);
				// Written back as RGBA into `other`, so both ways read the same bytes the caller saw.
				std::vector<uint8_t> rgba(size_t(width) * height * 4);
				// Rows are found through the line size, and channels 0 and 2 trade places: red, k
				// 0, is read from byte 2 of the BGRA pixel.
				for (uint32_t y = 0; y < height; y++)
					for (uint32_t x = 0; x < width; x++)
						for (int k = 0; k < 4; k++)
							rgba[(size_t(y) * width + x) * 4 + k] =
								px[size_t(y) * linesize + x * 4 + (k < 3 ? 2 - k : 3)];
				gs_texture_t *copy = texture_from(rgba, width, height);
				gs_set_render_target(other, nullptr);
				draw(copy, 0, 0, 0, 0, false);
				gs_texture_destroy(copy);
				break;
			}
			case Copy:
				gs_copy_texture(other, target);
				break;
			case Map: {
				uint8_t *px = nullptr;
				uint32_t linesize = 0;
				ASSERT_TRUE(gs_texture_map(target, &px, &linesize));
				// Flips the top bit of the first blue byte, so 0x40 becomes 0xc0. The result
				// depends on the old value, so the clear has to be in memory before the map is
				// handed out.
				px[0] ^= 0x80; // a write through the map lands on the cleared pixels
				gs_texture_unmap(target);
				break;
			}
			case TwoFrames:
				draw(opaque, 0, 0, float(width + 8), float(height + 8), true);
				// Red and blue are swapped in the second clear, so a leftover of the first frame
				// would show as a wrong colour.
				clear(b, g, r, a);
				draw(with_alpha, dx, dy, 0, 0, true);
				break;
			}
			// Those two cases put what they saw into the second texture; the others leave their
			// result in the target.
			seen[at_once] = read_back(next == Pixels || next == Copy ? other : target);
			// The target is still current here and has to be replaced before it is destroyed.
			gs_set_render_target(canvas, nullptr);
			gs_texture_destroy(other);
			gs_texture_destroy(target);
		}
		EXPECT_EQ(seen[0].rgba, seen[1].rgba);
		gs_texture_destroy(with_alpha);
		gs_texture_destroy(opaque);
		gs_texture_destroy(before_tex);
	}
}

} // namespace

// A texture render that skips repeats draws nothing when a render repeats the last one, and otherwise ends with the
// pixels a plain render of the same draws gives: changed pictures, moved draws, one draw more or less, and draws it
// cannot compare (wrapped memory, written behind its back).
TEST_F(GraphicsFixture, RepeatedTextureRendersDrawOnlyWhatChanged)
{
	const uint32_t cx = 8, cy = 6;
	std::vector<uint8_t> pattern(cx * cy * 4);
	// The byte cast wraps the pattern: index 37 gives 262, stored as 6.
	for (size_t i = 0; i < pattern.size(); i++)
		pattern[i] = uint8_t(i * 7 + 3);
	const uint8_t *planes[] = {pattern.data()};
	gs_texture_t *pic = gs_texture_create(cx, cy, GS_RGBA, 1, planes, GS_DYNAMIC);
	// The same bytes reversed, so swapping in the wrapped picture changes the result. This memory
	// has to stay alive as long as the texture wrapping it.
	std::vector<uint8_t> outside(pattern.rbegin(), pattern.rend());
	gs_texture_t *wrapped = gs_texture_wrap_pixels(cx, cy, GS_RGBA, outside.data(), cx * 4);
	ASSERT_NE(pic, nullptr);
	ASSERT_NE(wrapped, nullptr);

	gs_texrender_t *skip = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	gs_texrender_t *plain = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	// Only this one may skip; the other draws every time and serves as the yardstick.
	gs_texrender_set_repeat_skip(skip, true);

	struct Step {
		const char *what;
		float dx;         // the picture's offset
		bool rect;        // a solid rectangle over it
		bool use_wrapped; // the picture is the wrapped memory
		void (*before)(gs_texture_t *pic, gs_texture_t *target);
		bool drawn; // whether the render changes the texture
	};
	// These lambdas capture nothing, so they convert to the plain function pointer in Step. Using
	// cx and cy is still allowed because both are constants known at compile time.
	auto repaint = [](gs_texture_t *t, gs_texture_t *) {
		std::vector<uint8_t> other(cx * cy * 4, 90);
		gs_texture_set_image(t, other.data(), cx * 4, false);
	};
	auto write_target = [](gs_texture_t *, gs_texture_t *target) {
		uint32_t linesize = 0;
		static_cast<uint8_t *>(gs_texture_get_pixels(target, &linesize))[0] = 1;
	};
	// Each entry is judged against the render before it, so the order is part of the test: "the
	// same again" means something only after the step above it.
	const std::vector<Step> steps = {
		{"first render", 0, false, false, nullptr, true},
		{"the same again", 0, false, false, nullptr, false},
		{"the picture changed", 0, false, false, repaint, true},
		{"the same again", 0, false, false, nullptr, false},
		{"the draw moved", 1, false, false, nullptr, true},
		{"one draw more", 1, true, false, nullptr, true},
		{"the same again", 1, true, false, nullptr, false},
		{"one draw less", 1, false, false, nullptr, true},
		{"the texture written behind its back", 1, false, false, write_target, true},
		{"wrapped memory", 1, false, true, nullptr, true},
		{"wrapped memory again", 1, false, true, nullptr, true},
		{"back to the picture", 1, false, false, nullptr, true},
		{"the same again", 1, false, false, nullptr, false},
	};

	auto render = [&](gs_texrender_t *tr, const Step &s) {
		// Without the reset, begin would refuse a second render. A failed assert below leaves only
		// this lambda, not the test.
		gs_texrender_reset(tr);
		ASSERT_TRUE(gs_texrender_begin(tr, cx, cy));
		struct vec4 clear;
		vec4_set(&clear, 0.0f, 0.0f, 0.25f, 1.0f);
		gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
		gs_texture_t *tex = s.use_wrapped ? wrapped : pic;
		gs_effect_t *def = gs_get_base_effect(GS_EFFECT_DEFAULT);
		gs_effect_set_texture(gs_effect_get_param_by_name(def, "image"), tex);
		gs_matrix_push();
		// An offset of 1 leaves the first column showing the clear colour, which sets the moved
		// draw apart from the unmoved one.
		gs_matrix_translate3f(s.dx, 0.0f, 0.0f);
		while (gs_effect_loop(def, "Draw"))
			gs_draw_sprite(tex, 0, 0, 0);
		gs_matrix_pop();
		if (s.rect) {
			gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
			struct vec4 col;
			vec4_set(&col, 1.0f, 0.0f, 0.0f, 0.5f);
			gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &col);
			while (gs_effect_loop(solid, "Solid"))
				gs_draw_sprite(nullptr, 0, 3, 2);
		}
		gs_texrender_end(tr);
	};

	for (const Step &s : steps) {
		SCOPED_TRACE(s.what);
		if (s.before)
			s.before(pic, gs_texrender_get_texture(skip));
		// Taken after the step's own change, so a write made straight into the target is not
		// mistaken for the render's drawing.
		uint64_t before = gs_texture_get_generation(gs_texrender_get_texture(skip));
		render(skip, s);
		render(plain, s);
		gs_texture_t *tex = gs_texrender_get_texture(skip);
		// The generation has to move exactly when the step says the render draws; a needless
		// redraw fails as much as a missed one.
		EXPECT_EQ(gs_texture_get_generation(tex) != before, s.drawn);
		// Compared on skipped steps too, where the texture still has to hold the pixels of the
		// last real render.
		Image a = read_back(tex), b = read_back(gs_texrender_get_texture(plain));
		EXPECT_EQ(a.rgba, b.rgba);
	}

	gs_texrender_destroy(skip);
	gs_texrender_destroy(plain);
	gs_texture_destroy(wrapped);
	gs_texture_destroy(pic);
}
