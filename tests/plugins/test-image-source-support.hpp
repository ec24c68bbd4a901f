#pragma once

// Shared by the image, text and filter module tests: an engine with the built modules loaded from the build's
// module folder and video running on a small canvas, rendering a source into a picture the test can read, and
// fixture files made with the ffmpeg command-line tool.

#include <gtest/gtest.h>

#include "test-plugin-engine.hpp"

#include "zoz.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "zoz-audio.h"
#include "graphics/graphics.h"
#include "util/platform.h"

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plugtest {

using plugengine::kCanvasCx;
using plugengine::kCanvasCy;
using plugengine::media_dir;

struct Image {
	uint32_t width = 0, height = 0;
	std::vector<uint8_t> rgba;

	const uint8_t *at(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
	bool empty() const { return width == 0 || height == 0; }

	// Number of pixels whose alpha is above `threshold`.
	size_t opaque_count(uint8_t threshold = 0) const
	{
		size_t n = 0;
		for (size_t i = 3; i < rgba.size(); i += 4)
			n += rgba[i] > threshold;
		return n;
	}
};

// Runs the ffmpeg tool with `args` (already quoted), writing `path`; true when the file exists afterwards.
inline bool ffmpeg_make(const std::string &args, const std::string &path)
{
	std::string cmd = "ffmpeg -nostdin -y -loglevel error " + args + " '" + path + "'";
	return std::system(cmd.c_str()) == 0 && std::filesystem::exists(path);
}

// A width x height picture of one ffmpeg colour (e.g. "red", "0x00FF00") at media_dir()/name.
inline std::string make_picture(const std::string &name, const std::string &color, int width, int height)
{
	std::string path = media_dir() + "/" + name;
	std::string args = "-f lavfi -i color=" + color + ":s=" + std::to_string(width) + "x" + std::to_string(height) +
			   " -frames:v 1";
	EXPECT_TRUE(ffmpeg_make(args, path)) << "ffmpeg could not make " << path;
	return path;
}

// Polls `done` until it holds or `timeout` passed; the result of the last poll.
inline bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
	auto deadline = std::chrono::steady_clock::now() + timeout;
	while (!done()) {
		if (std::chrono::steady_clock::now() > deadline)
			return done();
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

// The engine with the modules under test loaded from the build's module folder, video on a small canvas and audio
// at 48 kHz stereo without a sound server.
class PluginEngine : public ::testing::Test {
protected:
	void SetUp() override
	{
		plugengine::start_engine("unix:/nonexistent/tavix-plugin-test-no-sound-server",
					 "/tmp/tavix-plugin-tests", {"image-source", "text-freetype2", "zoz-filters"},
					 48000);
	}

	void TearDown() override { plugengine::stop_engine(); }

	// A private source of type `id` with settings given as JSON (empty: none); new reference.
	static zoz_source_t *create(const char *id, const std::string &json = "", const char *name = "test")
	{
		return plugengine::create_source(id, json, name);
	}

	// Applies settings given as JSON to `source`.
	static void update(zoz_source_t *source, const std::string &json)
	{
		zoz_data_t *settings = zoz_data_create_from_json(json.c_str());
		ASSERT_NE(settings, nullptr) << json;
		zoz_source_update(source, settings);
		zoz_data_release(settings);
	}

	// Renders `source` (through its filters) onto a transparent target of its own size and reads it back.
	static Image render(zoz_source_t *source)
	{
		Image img;
		uint32_t cx = zoz_source_get_width(source), cy = zoz_source_get_height(source);
		if (!cx || !cy)
			return img;

		zoz_enter_graphics();
		gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
		if (gs_texrender_begin(target, cx, cy)) {
			struct vec4 clear;
			vec4_zero(&clear);
			gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
			gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
			zoz_source_video_render(source);
			gs_texrender_end(target);

			gs_stagesurf_t *stage = gs_stagesurface_create(cx, cy, GS_RGBA);
			gs_stage_texture(stage, gs_texrender_get_texture(target));
			uint8_t *data = nullptr;
			uint32_t linesize = 0;
			if (gs_stagesurface_map(stage, &data, &linesize)) {
				img.width = cx;
				img.height = cy;
				img.rgba.resize(static_cast<size_t>(cx) * cy * 4);
				for (uint32_t y = 0; y < cy; y++)
					memcpy(&img.rgba[static_cast<size_t>(y) * cx * 4],
					       data + static_cast<size_t>(y) * linesize, static_cast<size_t>(cx) * 4);
				gs_stagesurface_unmap(stage);
			}
			gs_stagesurface_destroy(stage);
		}
		gs_texrender_destroy(target);
		zoz_leave_graphics();
		return img;
	}
};

// Whether every pixel of `img` is within `tol` of `rgba`.
inline ::testing::AssertionResult all_pixels(const Image &img, std::vector<int> rgba, int tol = 2)
{
	if (img.empty())
		return ::testing::AssertionFailure() << "the picture is empty";
	for (uint32_t y = 0; y < img.height; y++)
		for (uint32_t x = 0; x < img.width; x++)
			for (int ch = 0; ch < 4; ch++)
				if (std::abs(int(img.at(x, y)[ch]) - rgba[ch]) > tol)
					return ::testing::AssertionFailure()
					       << "pixel (" << x << "," << y << ") channel " << ch << " is "
					       << int(img.at(x, y)[ch]) << ", expected " << rgba[ch];
	return ::testing::AssertionSuccess();
}

} // namespace plugtest
