#pragma once

/* Helpers of the video and display tests: an engine fixture with video running on a small canvas, a solid-colour
 * source type, an async source type and bounded waits. */

#include <gtest/gtest.h>

#include "zoz.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "graphics/graphics.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vidtest {

constexpr uint32_t kCanvasCx = 64;
constexpr uint32_t kCanvasCy = 48;

/* ---- "vidtest_color": a box of "width" x "height" in "color" (0xRRGGBB) at the origin ---- */

struct ColorBox {
	uint32_t cx = 0, cy = 0;
	uint32_t rgb = 0;
};

inline const char *color_name(void *)
{
	return "Video test colour";
}

inline void color_update(void *data, zoz_data_t *settings)
{
	auto *box = static_cast<ColorBox *>(data);
	box->cx = (uint32_t)zoz_data_get_int(settings, "width");
	box->cy = (uint32_t)zoz_data_get_int(settings, "height");
	box->rgb = (uint32_t)zoz_data_get_int(settings, "color");
}

inline void *color_create(zoz_data_t *settings, zoz_source_t *)
{
	auto *box = new ColorBox;
	color_update(box, settings);
	return box;
}

inline void color_destroy(void *data)
{
	delete static_cast<ColorBox *>(data);
}

inline uint32_t color_width(void *data)
{
	return static_cast<ColorBox *>(data)->cx;
}

inline uint32_t color_height(void *data)
{
	return static_cast<ColorBox *>(data)->cy;
}

/* Fills cx x cy at the origin of the current target with an opaque colour through the SOLID effect. */
inline void fill_rect(uint32_t rgb, uint32_t cx, uint32_t cy)
{
	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
	struct vec4 c;
	vec4_set(&c, (float)((rgb >> 16) & 0xFF) / 255.0f, (float)((rgb >> 8) & 0xFF) / 255.0f,
		 (float)(rgb & 0xFF) / 255.0f, 1.0f);
	gs_effect_set_vec4(color, &c);
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(nullptr, 0, cx, cy);
}

inline void color_render(void *data, gs_effect_t *)
{
	auto *box = static_cast<ColorBox *>(data);
	fill_rect(box->rgb, box->cx, box->cy);
}

/* ---- "vidtest_async": frames come from zoz_source_output_video2 ---- */

inline const char *async_name(void *)
{
	return "Video test async";
}

inline void *async_create(zoz_data_t *, zoz_source_t *source)
{
	return source;
}

inline void async_destroy(void *) {}

inline void register_types()
{
	zoz_source_info color = {};
	color.id = "vidtest_color";
	color.type = ZOZ_SOURCE_TYPE_INPUT;
	color.output_flags = ZOZ_SOURCE_VIDEO;
	color.get_name = color_name;
	color.create = color_create;
	color.destroy = color_destroy;
	color.update = color_update;
	color.get_width = color_width;
	color.get_height = color_height;
	color.video_render = color_render;
	zoz_register_source(&color);

	zoz_source_info async = {};
	async.id = "vidtest_async";
	async.type = ZOZ_SOURCE_TYPE_INPUT;
	async.output_flags = ZOZ_SOURCE_ASYNC_VIDEO;
	async.get_name = async_name;
	async.create = async_create;
	async.destroy = async_destroy;
	zoz_register_source(&async);
}

inline zoz_source_t *create_color(const char *name, uint32_t rgb, uint32_t cx, uint32_t cy)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_int(settings, "color", rgb);
	zoz_data_set_int(settings, "width", cx);
	zoz_data_set_int(settings, "height", cy);
	zoz_source_t *source = zoz_source_create_private("vidtest_color", name, settings);
	zoz_data_release(settings);
	return source;
}

/* An I420 frame of partial-range BT.709 over the given planes (chroma rows `chroma_ls` bytes apart). */
inline zoz_source_frame2 i420_frame(uint8_t *y, uint8_t *u, uint8_t *v, uint32_t cx, uint32_t cy, uint32_t luma_ls,
				    uint32_t chroma_ls)
{
	zoz_source_frame2 frame = {};
	frame.data[0] = y;
	frame.data[1] = u;
	frame.data[2] = v;
	frame.linesize[0] = luma_ls;
	frame.linesize[1] = frame.linesize[2] = chroma_ls;
	frame.width = cx;
	frame.height = cy;
	frame.format = VIDEO_FORMAT_I420;
	frame.range = VIDEO_RANGE_PARTIAL;
	video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, frame.color_matrix, frame.color_range_min,
				    frame.color_range_max);
	return frame;
}

/* ---- waiting ---- */

/* Polls `done` until it holds or `timeout` passed; the result of the last poll. */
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

/* Waits until the render thread finished `frames` more frames. */
inline bool wait_frames(uint32_t frames)
{
	uint32_t target = zoz_get_total_frames() + frames;
	return wait_until([&] { return zoz_get_total_frames() >= target; });
}

inline zoz_video_info default_info()
{
	zoz_video_info ovi = {};
	ovi.graphics_module = "vevado-opengl";
	ovi.fps_num = 60;
	ovi.fps_den = 1;
	ovi.base_width = kCanvasCx;
	ovi.base_height = kCanvasCy;
	ovi.output_width = kCanvasCx;
	ovi.output_height = kCanvasCy;
	ovi.output_format = VIDEO_FORMAT_BGRA;
	ovi.gpu_conversion = true;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZOZ_SCALE_BICUBIC;
	return ovi;
}

/* Starts the engine with the test types; video is reset with default_info() unless a test does it itself. */
class VideoFixture : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
		register_types();
	}

	void TearDown() override { zoz_shutdown(); }

	void start_video()
	{
		zoz_video_info ovi = default_info();
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
	}
};

/* One pixel of a received frame, captured by a consumer of a video output. */
struct FrameProbe {
	std::mutex mutex;
	std::condition_variable cond;
	int frames = 0;
	std::function<void(video_data *)> inspect;

	static void callback(void *param, video_data *frame)
	{
		auto *probe = static_cast<FrameProbe *>(param);
		std::lock_guard<std::mutex> lock(probe->mutex);
		if (probe->inspect)
			probe->inspect(frame);
		probe->frames++;
		probe->cond.notify_all();
	}

	/* Waits until a frame rendered after this call has arrived. */
	void wait_fresh()
	{
		int from;
		{
			std::lock_guard<std::mutex> lock(mutex);
			from = frames;
		}
		EXPECT_TRUE(wait_frames(2));
		EXPECT_TRUE(wait(from + 3));
	}

	/* Waits until `count` frames arrived since the probe was made. */
	bool wait(int count)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return cond.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= count; });
	}
};

} // namespace vidtest
