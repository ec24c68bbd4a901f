#pragma once

// Shared helpers of the graphics tests: a context with a small canvas, deterministic textures, read-back and
// golden-image comparison. Goldens live in tests/ref/graphics as PNG; VEVADO_UPDATE_REFS=1 rewrites them, and a
// mismatch leaves the actual image in the build tree (graphics-actual/) for inspection.

#include <gtest/gtest.h>

#include "graphics/graphics-internal.h"
#include "util/bmem.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace gtest_graphics {

inline std::string ref_dir()
{
	return std::string(TEST_DATA_DIR) + "/../../ref/graphics";
}

inline std::string actual_dir()
{
	return std::string(TEST_MODULE_DIR) + "/../graphics-actual";
}

inline bool updating_refs()
{
	const char *e = std::getenv("VEVADO_UPDATE_REFS");
	return e && std::strcmp(e, "1") == 0;
}

struct Image {
	uint32_t width = 0, height = 0;
	std::vector<uint8_t> rgba; // straight R, G, B, A rows

	const uint8_t *at(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Reads a texture back through a stage surface in GS_RGBA.
inline Image read_back(gs_texture_t *tex)
{
	Image img;
	img.width = gs_texture_get_width(tex);
	img.height = gs_texture_get_height(tex);
	gs_stagesurf_t *stage = gs_stagesurface_create(img.width, img.height, GS_RGBA);
	EXPECT_NE(stage, nullptr);
	if (!stage)
		return img;
	gs_stage_texture(stage, tex);
	uint8_t *data = nullptr;
	uint32_t linesize = 0;
	EXPECT_TRUE(gs_stagesurface_map(stage, &data, &linesize));
	if (data) {
		img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
		for (uint32_t y = 0; y < img.height; y++)
			std::memcpy(&img.rgba[static_cast<size_t>(y) * img.width * 4],
				    data + static_cast<size_t>(y) * linesize, static_cast<size_t>(img.width) * 4);
		gs_stagesurface_unmap(stage);
	}
	gs_stagesurface_destroy(stage);
	return img;
}

// Compares `img` with the golden `name` channel by channel; returns a description of the first failure or "".
inline std::string compare_golden(const std::string &name, const Image &img, int tolerance)
{
	std::string path = ref_dir() + "/" + name + ".png";
	if (updating_refs()) {
		std::filesystem::create_directories(ref_dir());
		if (!gs_png_save(path.c_str(), img.rgba.data(), img.width, img.height, img.width * 4))
			return "could not write " + path;
		return "";
	}
	uint32_t w = 0, h = 0;
	uint8_t *ref = gs_png_load(path.c_str(), &w, &h);
	if (!ref)
		return "missing golden " + path + " (run with VEVADO_UPDATE_REFS=1 to create it)";
	std::string failure;
	if (w != img.width || h != img.height) {
		failure = "size differs from " + path;
	} else {
		size_t bad = 0;
		std::string first;
		for (uint32_t y = 0; y < h; y++) {
			for (uint32_t x = 0; x < w; x++) {
				const uint8_t *a = img.at(x, y), *b = ref + (static_cast<size_t>(y) * w + x) * 4;
				for (int c = 0; c < 4; c++) {
					if (std::abs(int(a[c]) - int(b[c])) > tolerance) {
						if (!bad++)
							first = "(" + std::to_string(x) + "," + std::to_string(y) +
								") channel " + std::to_string(c) + ": " +
								std::to_string(a[c]) + " vs " + std::to_string(b[c]);
						break;
					}
				}
			}
		}
		if (bad)
			failure = std::to_string(bad) + " pixels differ from " + path + ", first at " + first;
	}
	bfree(ref);
	if (!failure.empty()) {
		std::filesystem::create_directories(actual_dir());
		std::string out = actual_dir() + "/" + name + ".png";
		gs_png_save(out.c_str(), img.rgba.data(), img.width, img.height, img.width * 4);
		failure += "; actual image written to " + out;
	}
	return failure;
}

// Deterministic test picture: four coloured quadrants, a diagonal gradient and a half-transparent border, as
// straight-alpha RGBA bytes.
inline std::vector<uint8_t> pattern_rgba(uint32_t w, uint32_t h)
{
	std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
	for (uint32_t y = 0; y < h; y++) {
		for (uint32_t x = 0; x < w; x++) {
			uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 4];
			bool right = x >= w / 2, bottom = y >= h / 2;
			p[0] = right ? 230 : 30;
			p[1] = bottom ? 200 : 60;
			p[2] = static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
			p[3] = (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 128 : 255;
		}
	}
	return px;
}

// The same picture premultiplied, for draws blended as premultiplied alpha.
inline std::vector<uint8_t> premultiplied(std::vector<uint8_t> px)
{
	for (size_t i = 0; i < px.size(); i += 4)
		for (int c = 0; c < 3; c++)
			px[i + c] = static_cast<uint8_t>((px[i + c] * px[i + 3] + 127) / 255);
	return px;
}

inline gs_texture_t *texture_from(const std::vector<uint8_t> &rgba, uint32_t w, uint32_t h, uint32_t flags = 0)
{
	const uint8_t *planes[] = {rgba.data()};
	return gs_texture_create(w, h, GS_RGBA, 1, planes, flags);
}

// A context with a `width` × `height` BGRA canvas as render target, viewport and projection set.
class GraphicsFixture : public ::testing::Test {
protected:
	graphics_t *graphics = nullptr;
	gs_texture_t *canvas = nullptr;
	uint32_t width = 64, height = 48;

	void SetUp() override
	{
		ASSERT_EQ(gs_create(&graphics, "vevado-opengl", 0), GS_SUCCESS);
		gs_enter_context(graphics);
		canvas = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_RENDER_TARGET);
		ASSERT_NE(canvas, nullptr);
		gs_set_render_target(canvas, nullptr);
		gs_set_viewport(0, 0, int(width), int(height));
		gs_ortho(0.0f, float(width), 0.0f, float(height), -100.0f, 100.0f);
		clear(0.1f, 0.1f, 0.15f, 1.0f);
	}

	void TearDown() override
	{
		gs_cpu_set_reference(false);
		gs_set_render_target(nullptr, nullptr);
		gs_texture_destroy(canvas);
		gs_leave_context();
		gs_destroy(graphics);
	}

	void clear(float r, float g, float b, float a)
	{
		struct vec4 c;
		vec4_set(&c, r, g, b, a);
		gs_clear(GS_CLEAR_COLOR, &c, 0.0f, 0);
	}

	Image canvas_image() { return read_back(canvas); }

	// One step of tolerance: the reference paths (VEVADO_CPU_REFERENCE=1) may round blend modes differently.
	void expect_golden(const std::string &name, int tolerance = 1)
	{
		std::string failure = compare_golden(name, canvas_image(), tolerance);
		EXPECT_TRUE(failure.empty()) << failure;
	}
};

} // namespace gtest_graphics
