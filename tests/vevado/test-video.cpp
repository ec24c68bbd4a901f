/*
 * Exercises the video pipeline from reset to delivered frame. Most tests start or reset video, put
 * a source on output channel 0, connect a FrameProbe as consumer and compare the pixels it sees
 * with values computed here or with the reference scaler's picture. Frames come from a render
 * thread, so a test waits for frames or ticks before it checks, and what callbacks share with it
 * goes through atomics, a mutex or a disconnected probe. Teardown runs in a fixed order:
 * disconnect the consumer, clear the channel, release the source. The last test starts and shuts
 * down the engine itself and counts allocations.
 */
#include "video-test-util.h"
#include "core/video-internal.h"
#include "media/video-io-internal.h"
#include "media/video-scaler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace vidtest;

namespace {

// One row of the reset table: the settings that vary, and the code the reset must answer with. The
// other settings come from default_info().
struct ResetCase {
	const char *label;
	const char *module;
	uint32_t base_cx, base_cy, out_cx, out_cy;
	uint32_t fps_num, fps_den;
	enum video_format format;
	int expected;
};

// The rows run one after another on the same engine, so accepted and refused resets alternate and
// a valid row must still succeed right after an invalid one.
TEST_F(VideoFixture, ResetAnswersWithItsCodes)
{
	zoz_video_info info;
	EXPECT_FALSE(zoz_get_video_info(&info)) << "no info before the first reset";

	// The odd sizes come as a pair: 63x47 is refused for NV12, whose chroma planes halve both
	// dimensions, and accepted for I444, which has a chroma sample for each pixel.
	const ResetCase cases[] = {
		{"unknown module", "vevado-d3d11", 64, 48, 64, 48, 30, 1, VIDEO_FORMAT_NV12,
		 ZOZ_VIDEO_MODULE_NOT_FOUND},
		{"windows module name", "vevado-d3d11.dll", 64, 48, 64, 48, 30, 1, VIDEO_FORMAT_NV12,
		 ZOZ_VIDEO_MODULE_NOT_FOUND},
		{"cpu renderer", "vevado-opengl", 64, 48, 64, 48, 30, 1, VIDEO_FORMAT_NV12, ZOZ_VIDEO_SUCCESS},
		{"cpu renderer .dll", "vevado-opengl.dll", 64, 48, 32, 24, 60000, 1001, VIDEO_FORMAT_I420,
		 ZOZ_VIDEO_SUCCESS},
		{"cpu renderer .so", "vevado-opengl.so", 64, 48, 64, 48, 60, 1, VIDEO_FORMAT_BGRA, ZOZ_VIDEO_SUCCESS},
		{"zero base", "vevado-opengl", 0, 48, 64, 48, 30, 1, VIDEO_FORMAT_NV12, ZOZ_VIDEO_INVALID_PARAM},
		{"zero output", "vevado-opengl", 64, 48, 0, 0, 30, 1, VIDEO_FORMAT_NV12, ZOZ_VIDEO_INVALID_PARAM},
		{"zero rate", "vevado-opengl", 64, 48, 64, 48, 0, 0, VIDEO_FORMAT_NV12, ZOZ_VIDEO_INVALID_PARAM},
		{"odd 4:2:0 output", "vevado-opengl", 64, 48, 63, 47, 30, 1, VIDEO_FORMAT_NV12,
		 ZOZ_VIDEO_INVALID_PARAM},
		{"odd 4:4:4 output", "vevado-opengl", 64, 48, 63, 47, 30, 1, VIDEO_FORMAT_I444, ZOZ_VIDEO_SUCCESS},
	};

	for (const ResetCase &c : cases) {
		SCOPED_TRACE(c.label);
		zoz_video_info ovi = default_info();
		ovi.graphics_module = c.module;
		ovi.base_width = c.base_cx;
		ovi.base_height = c.base_cy;
		ovi.output_width = c.out_cx;
		ovi.output_height = c.out_cy;
		ovi.fps_num = c.fps_num;
		ovi.fps_den = c.fps_den;
		ovi.output_format = c.format;
		EXPECT_EQ(zoz_reset_video(&ovi), c.expected);

		// The info is read back after accepted resets alone. A refused one leaves the previous
		// settings in place, so comparing them with this row would fail.
		if (c.expected == ZOZ_VIDEO_SUCCESS) {
			ASSERT_TRUE(zoz_get_video_info(&info));
			EXPECT_STREQ(info.graphics_module, c.module);
			EXPECT_EQ(info.output_width, c.out_cx);
			EXPECT_EQ(info.fps_num, c.fps_num);
			EXPECT_EQ(video_output_get_format(zoz_get_video()), c.format);
		}
	}
}

// Covers both sides of the active check: with a consumer connected the reset is refused and the
// old size stays; once it has gone, the same settings are accepted.
TEST_F(VideoFixture, ResetRefusedWhileConsumerConnectedAndKeepsChannels)
{
	start_video();
	zoz_source_t *box = create_color("box", 0x102030, 8, 8);
	zoz_set_output_source(0, box);

	FrameProbe probe;
	// A null conversion asks for frames in the main output's own format and size.
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &probe));
	EXPECT_TRUE(zoz_video_active());

	zoz_video_info ovi = default_info();
	ovi.output_width = 32;
	ovi.output_height = 24;
	EXPECT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_CURRENTLY_ACTIVE);
	zoz_video_info info;
	ASSERT_TRUE(zoz_get_video_info(&info));
	EXPECT_EQ(info.output_width, kCanvasCx) << "a refused reset changes nothing";

	// The consumer is identified by callback and parameter together, so the same pair that was
	// connected has to be passed here.
	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &probe);
	EXPECT_FALSE(zoz_video_active());
	EXPECT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
	EXPECT_EQ(video_output_get_width(zoz_get_video()), 32u);

	// The lookup hands back a reference of its own, which is why program is released separately
	// from box although both point to the same source.
	zoz_source_t *program = zoz_get_output_source(0);
	EXPECT_EQ(program, box) << "output channels survive a reset";
	zoz_source_release(program);

	zoz_set_output_source(0, nullptr);
	zoz_source_release(box);
}

/* Expected 8-bit Y, U, V of an RGB colour in a colour space and range. */
static void expected_yuv(uint32_t rgb, enum video_colorspace cs, enum video_range_type range, double out[3])
{
	// Any colour space other than 601 gets the 709 weights. For 0xC86432 the luma y is about 0.487
	// with 601 and 0.461 with 709, which in partial range is about 122.7 against 117.0, well
	// beyond the tolerance of 2 used by the callers.
	double kr = cs == VIDEO_CS_601 ? 0.299 : 0.2126;
	double kb = cs == VIDEO_CS_601 ? 0.114 : 0.0722;
	double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
	double y = kr * r + (1.0 - kr - kb) * g + kb * b;
	// The divisors bring both differences into -0.5..0.5. Pure blue has y = kb, so cb = (1 - kb) /
	// (2 * (1 - kb)) = 0.5.
	double cb = (b - y) / (2.0 * (1.0 - kb));
	double cr = (r - y) / (2.0 * (1.0 - kr));
	bool full = range == VIDEO_RANGE_FULL;
	// Partial range puts luma in 16..235 and chroma in 16..240, full range stretches both over the
	// whole byte. The results stay unrounded, and the callers' tolerance absorbs the rounding.
	out[0] = full ? y * 255.0 : 16.0 + 219.0 * y;
	out[1] = 128.0 + (full ? 255.0 : 224.0) * cb;
	out[2] = 128.0 + (full ? 255.0 : 224.0) * cr;
}

// One output setup to check against expected_yuv: the pixel format decides where the chroma is
// read, the other two fields decide the expected numbers.
struct ConversionCase {
	enum video_format format;
	enum video_colorspace cs;
	enum video_range_type range;
};

// The same solid colour stays on channel 0 while the output is reset to one format after another,
// so a difference between rows can come from the conversion alone.
TEST_F(VideoFixture, CanvasReachesConsumersInTheirFormats)
{
	const uint32_t rgb = 0xC86432; /* 200, 100, 50 */
	start_video();
	zoz_source_t *box = create_color("fill", rgb, kCanvasCx, kCanvasCy);
	zoz_set_output_source(0, box);

	const ConversionCase cases[] = {
		{VIDEO_FORMAT_I420, VIDEO_CS_709, VIDEO_RANGE_PARTIAL},
		{VIDEO_FORMAT_NV12, VIDEO_CS_601, VIDEO_RANGE_PARTIAL},
		{VIDEO_FORMAT_NV12, VIDEO_CS_709, VIDEO_RANGE_FULL},
		{VIDEO_FORMAT_I444, VIDEO_CS_709, VIDEO_RANGE_PARTIAL},
	};

	for (const ConversionCase &c : cases) {
		SCOPED_TRACE(std::string(get_video_format_name(c.format)) + " cs " + std::to_string(c.cs) + " range " +
			     std::to_string(c.range));

		zoz_video_info ovi = default_info();
		ovi.output_format = c.format;
		ovi.colorspace = c.cs;
		ovi.range = c.range;
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);

		// -1 is no possible sample, so a plane that the probe never filled cannot pass for a
		// converted value.
		int yuv[3] = {-1, -1, -1};
		FrameProbe probe;
		// The lambda writes to yuv and reads c by reference. Both live in this loop pass, and the
		// probe is disconnected before the pass ends and before yuv is compared.
		probe.inspect = [&](video_data *frame) {
			const uint32_t x = kCanvasCx / 2, y = kCanvasCy / 2;
			yuv[0] = frame->data[0][y * frame->linesize[0] + x];
			if (c.format == VIDEO_FORMAT_NV12) {
				// NV12 keeps U and V as byte pairs in one plane with half the rows. Halving x and
				// doubling it again lands on the U byte of the pair: x = 33 gives offset 32, and V
				// follows at 33.
				const uint8_t *uv = frame->data[1] + (y / 2) * frame->linesize[1] + (x / 2) * 2;
				yuv[1] = uv[0];
				yuv[2] = uv[1];
			} else {
				// I420 halves the chroma planes both ways, while I444 keeps them at full size, so
				// the luma position serves unchanged.
				uint32_t cx = c.format == VIDEO_FORMAT_I420 ? x / 2 : x;
				uint32_t cy = c.format == VIDEO_FORMAT_I420 ? y / 2 : y;
				yuv[1] = frame->data[1][cy * frame->linesize[1] + cx];
				yuv[2] = frame->data[2][cy * frame->linesize[2] + cx];
			}
		};
		ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &probe));
		/* the first frames may predate the source reaching the new canvas */
		ASSERT_TRUE(probe.wait(3));
		video_output_disconnect(zoz_get_video(), FrameProbe::callback, &probe);

		double want[3];
		expected_yuv(rgb, c.cs, c.range, want);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(yuv[i], want[i], 2.0) << "plane " << i;
	}

	zoz_set_output_source(0, nullptr);
	zoz_source_release(box);
}

// Checks that a consumer can ask for a format, size and range different from the main output's,
// and that the same callback and parameter cannot be connected a second time.
TEST_F(VideoFixture, ConsumersGetTheirOwnConversion)
{
	const uint32_t rgb = 0x20C040;
	start_video();
	zoz_source_t *box = create_color("fill", rgb, kCanvasCx, kCanvasCy);
	zoz_set_output_source(0, box);

	/* Main output BGRA at the canvas size; this consumer wants NV12 at half size, full range 709. */
	video_scale_info want = {VIDEO_FORMAT_NV12, kCanvasCx / 2, kCanvasCy / 2, VIDEO_RANGE_FULL, VIDEO_CS_709};
	int luma = -1;
	uint32_t width = 0;
	FrameProbe probe;
	probe.inspect = [&](video_data *frame) {
		// A quarter of the canvas size is the middle of the half-size frame. Reading at half the
		// canvas size would fall outside this picture.
		luma = frame->data[0][(kCanvasCy / 4) * frame->linesize[0] + kCanvasCx / 4];
		width = frame->linesize[0];
	};
	ASSERT_TRUE(video_output_connect(zoz_get_video(), &want, FrameProbe::callback, &probe));
	EXPECT_FALSE(video_output_connect(zoz_get_video(), &want, FrameProbe::callback, &probe))
		<< "a pair connects once";
	ASSERT_TRUE(probe.wait(3));
	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &probe);

	double expect[3];
	expected_yuv(rgb, VIDEO_CS_709, VIDEO_RANGE_FULL, expect);
	EXPECT_NEAR(luma, expect[0], 2.0);
	// The line size counts bytes and may include padding, so it has the row width as its lower
	// bound and is not compared for equality.
	EXPECT_GE(width, kCanvasCx / 2);

	zoz_set_output_source(0, nullptr);
	zoz_source_release(box);
}

// Collects what the tick callback sees. The vector is guarded by the mutex because the test polls
// its size while ticks append to it; the flag is atomic and needs no lock.
struct TickLog {
	std::mutex mutex;
	std::vector<float> seconds;
	std::atomic<bool> outside_graphics{false};
};

// A missing graphics context is recorded in a flag and asserted later by the test, so the callback
// itself never fails.
static void log_tick(void *param, float seconds)
{
	auto *log = static_cast<TickLog *>(param);
	if (!gs_get_context())
		log->outside_graphics = true;
	std::lock_guard<std::mutex> lock(log->mutex);
	log->seconds.push_back(seconds);
}

TEST_F(VideoFixture, TickCallbacksGetTheFrameIntervalInsideGraphics)
{
	start_video();
	TickLog log;
	zoz_add_tick_callback(log_tick, &log);
	ASSERT_TRUE(wait_until([&] {
		std::lock_guard<std::mutex> lock(log.mutex);
		return log.seconds.size() >= 6;
	}));
	// Removed before the mutex is taken below, since log_tick needs the same mutex to finish.
	// After this the log can be read and go out of scope.
	zoz_remove_tick_callback(log_tick, &log);

	std::lock_guard<std::mutex> lock(log.mutex);
	// Rests on the 60 frames per second that start_video() is expected to set up. A tick of 0.0333
	// s gives k = 2 and is then held to 2/60 within a microsecond.
	const double interval = 1.0 / 60.0;
	for (float s : log.seconds) {
		/* Each frame covers one interval, or a whole number of them after a late start. */
		double k = std::round(s / interval);
		// Rounding turns a zero or tiny interval into k = 0, which the comparison below would
		// accept, so it is ruled out here.
		EXPECT_GE(k, 1.0);
		EXPECT_NEAR(s, k * interval, 1e-6);
	}
	EXPECT_FALSE(log.outside_graphics);
	EXPECT_GT(zoz_get_average_frame_time_ns(), 0u);
}

struct SelfRemover {
	std::atomic<int> calls{0};
};

// Unregisters with the same function and parameter it was added with, while the engine is still in
// the middle of calling it.
static void remove_self(void *param, float)
{
	auto *self = static_cast<SelfRemover *>(param);
	self->calls++;
	zoz_remove_tick_callback(remove_self, param);
}

TEST_F(VideoFixture, TickCallbackRemovesItselfFromInside)
{
	start_video();
	SelfRemover self;
	zoz_add_tick_callback(remove_self, &self);
	ASSERT_TRUE(wait_until([&] { return self.calls.load() > 0; }));
	// Three more frames give a callback that was still registered the chance to run again and push
	// the count past 1.
	ASSERT_TRUE(wait_frames(3));
	EXPECT_EQ(self.calls.load(), 1);
}

/* ---- screenshot over three ticks ---- */

struct Screenshot {
	// The step the next tick performs: 0 draws the canvas into a texture, 1 copies that to the
	// staging surface, 2 reads it back, 3 means finished. It also indexes stage_frames, so it must
	// not be used there once it is 3.
	int stage = 0;
	uint32_t cx = 0, cy = 0;
	gs_texrender_t *texrender = nullptr;
	gs_stagesurf_t *stagesurf = nullptr;
	// The video frame time seen at each step. The test needs them strictly rising, which shows
	// that no two steps shared a tick.
	uint64_t stage_frames[3] = {};
	// Rows packed without padding, cx * 4 bytes each. It stays empty if the surface could not be
	// mapped, and the test's size check catches that.
	std::vector<uint8_t> rgba;
	// Raised after rgba is filled and the graphics objects are destroyed; the test thread waits
	// for it before it reads the pixels.
	std::atomic<bool> done{false};
};

// Advances the screenshot by one step per tick. The objects created in the first step are kept in
// the struct for the later ones and destroyed in the last, where the callback also unregisters
// itself.
static void screenshot_tick(void *param, float)
{
	auto *shot = static_cast<Screenshot *>(param);
	if (shot->stage == 3)
		return;

	// Ticks already run inside the graphics context; the lock is recursive, so this entry merely
	// has to be matched by the leave at the end.
	zoz_enter_graphics();
	shot->stage_frames[shot->stage] = zoz_get_video_frame_time();
	if (shot->stage == 0) {
		zoz_video_info ovi;
		zoz_get_video_info(&ovi);
		shot->cx = ovi.base_width;
		shot->cy = ovi.base_height;
		shot->texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
		shot->stagesurf = gs_stagesurface_create(shot->cx, shot->cy, GS_RGBA);
		if (gs_texrender_begin_with_color_space(shot->texrender, shot->cx, shot->cy, GS_CS_SRGB)) {
			struct vec4 zero;
			vec4_zero(&zero);
			gs_clear(GS_CLEAR_COLOR, &zero, 0.0f, 0);
			// One unit equals one pixel, with the origin at the top left, so the canvas is copied
			// without scaling.
			gs_ortho(0.0f, (float)shot->cx, 0.0f, (float)shot->cy, -100.0f, 100.0f);
			gs_blend_state_push();
			// ONE and ZERO replace the target with the source, alpha included. With ordinary alpha
			// blending the copy would depend on what the target held before.
			gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
			zoz_render_main_texture();
			gs_blend_state_pop();
			gs_texrender_end(shot->texrender);
		}
	} else if (shot->stage == 1) {
		// The texture is only queued for copying here. Mapping waits for the next tick, which
		// gives the copy time to complete.
		gs_stage_texture(shot->stagesurf, gs_texrender_get_texture(shot->texrender));
	} else {
		uint8_t *data;
		uint32_t linesize;
		if (gs_stagesurface_map(shot->stagesurf, &data, &linesize)) {
			shot->rgba.resize((size_t)shot->cx * shot->cy * 4);
			// Copied row by row because the mapped surface's line size may be larger than cx * 4,
			// and one large copy would then carry the padding into rgba.
			for (uint32_t y = 0; y < shot->cy; y++)
				memcpy(&shot->rgba[(size_t)y * shot->cx * 4], data + (size_t)y * linesize,
				       shot->cx * 4);
			gs_stagesurface_unmap(shot->stagesurf);
		}
		// Destroyed while graphics is still held, and whether or not the mapping succeeded.
		gs_stagesurface_destroy(shot->stagesurf);
		gs_texrender_destroy(shot->texrender);
		zoz_remove_tick_callback(screenshot_tick, param);
		shot->done = true;
	}
	shot->stage++;
	zoz_leave_graphics();
}

// Moves the origin to 8 pixels before the bottom right corner: on a 64x48 canvas the square covers
// x 56..63 and y 40..47. Both sizes must be at least 8, since the unsigned subtraction would wrap
// below that. The push and pop keep the shift from reaching later drawing.
static void draw_corner_mark(void *, uint32_t cx, uint32_t cy)
{
	gs_matrix_push();
	gs_matrix_translate3f((float)(cx - 8), (float)(cy - 8), 0.0f);
	fill_rect(0x00FF00, 8, 8);
	gs_matrix_pop();
}

// The source fills one quadrant and the callback marks the opposite corner, so program, empty
// canvas and callback drawing can each be told apart in one picture.
TEST_F(VideoFixture, ScreenshotOverThreeTicksMatchesTheCanvas)
{
	start_video();
	zoz_source_t *box = create_color("quadrant", 0x3366CC, kCanvasCx / 2, kCanvasCy / 2);
	zoz_set_output_source(0, box);
	zoz_add_main_render_callback(draw_corner_mark, nullptr);
	ASSERT_TRUE(wait_frames(2)) << "the canvas holds the program before the shot starts";

	Screenshot shot;
	zoz_add_tick_callback(screenshot_tick, &shot);
	ASSERT_TRUE(wait_until([&] { return shot.done.load(); }));
	zoz_remove_main_render_callback(draw_corner_mark, nullptr);

	EXPECT_LT(shot.stage_frames[0], shot.stage_frames[1]);
	EXPECT_LT(shot.stage_frames[1], shot.stage_frames[2]) << "one stage per tick";
	ASSERT_EQ(shot.rgba.size(), (size_t)kCanvasCx * kCanvasCy * 4);

	// Indexes the packed copy, so the row step is the canvas width and not a surface line size.
	auto pixel = [&](uint32_t x, uint32_t y) {
		const uint8_t *p = &shot.rgba[((size_t)y * kCanvasCx + x) * 4];
		return std::vector<int>{p[0], p[1], p[2], p[3]};
	};
	EXPECT_EQ(pixel(1, 1), (std::vector<int>{0x33, 0x66, 0xCC, 255})) << "program, top-left";
	// The last pixel inside the quadrant. Together with the empty one just right of the middle it
	// pins the source's edge to within two pixels.
	EXPECT_EQ(pixel(kCanvasCx / 2 - 1, kCanvasCy / 2 - 1), (std::vector<int>{0x33, 0x66, 0xCC, 255}));
	EXPECT_EQ(pixel(kCanvasCx / 2 + 1, 1), (std::vector<int>{0, 0, 0, 0})) << "empty canvas";
	EXPECT_EQ(pixel(kCanvasCx - 2, kCanvasCy - 2), (std::vector<int>{0, 255, 0, 255}))
		<< "main-render callback drawn after the program";

	zoz_set_output_source(0, nullptr);
	zoz_source_release(box);
}

/* ---- async frames ---- */

struct Pixel {
	// The fields follow the byte order of a BGRA pixel, so the first three bytes initialise them
	// directly. -1 marks a spot no frame has filled yet.
	int b = -1, g = -1, r = -1;
};

/* Reads BGRA pixels of the main output at the given spots for every frame. */
struct BgraSpots {
	// Positions as x, then y. values holds the colours at the same indexes.
	std::vector<std::pair<uint32_t, uint32_t>> spots;
	std::vector<Pixel> values;
	FrameProbe probe;

	explicit BgraSpots(std::vector<std::pair<uint32_t, uint32_t>> where) : spots(std::move(where))
	{
		// Sized once before the probe can be connected, so the callback overwrites elements and
		// never reallocates the vector.
		values.resize(spots.size());
		// The lambda keeps a pointer to this object, so a BgraSpots must stay where it was
		// constructed for as long as its probe is connected.
		probe.inspect = [this](video_data *frame) {
			for (size_t i = 0; i < spots.size(); i++) {
				const uint8_t *p =
					frame->data[0] + spots[i].second * frame->linesize[0] + spots[i].first * 4;
				values[i] = Pixel{p[0], p[1], p[2]};
			}
		};
	}

	/* Values of a frame rendered after this call. */
	std::vector<Pixel> next()
	{
		probe.wait_fresh();
		// The values are copied under the probe's mutex, so the caller compares a snapshot that
		// later frames do not touch.
		std::lock_guard<std::mutex> lock(probe.mutex);
		return values;
	}
};

// Feeds one source four frames in turn: upright, flipped, empty and one of another size and
// format. After each the source's reported size or the shown pixels are checked.
TEST_F(VideoFixture, AsyncFramesShowConvertedFlippedAndSized)
{
	start_video();
	zoz_source_t *cam = zoz_source_create_private("vidtest_async", "cam", nullptr);
	ASSERT_NE(cam, nullptr);
	zoz_set_output_source(0, cam);
	EXPECT_EQ(zoz_source_get_width(cam), 0u) << "no size before the first frame";

	/* I420 32x16: white (Y 235) top half, black (Y 16) bottom half, neutral chroma, partial 709. */
	const uint32_t cx = 32, cy = 16;
	// The chroma planes have a quarter of the luma samples, 128 of 512 here, and the value 128 in
	// them means no colour.
	std::vector<uint8_t> y(cx * cy), u(cx * cy / 4, 128), v(cx * cy / 4, 128);
	for (uint32_t row = 0; row < cy; row++)
		memset(&y[row * cx], row < cy / 2 ? 235 : 16, cx);

	zoz_source_frame2 frame = i420_frame(y.data(), u.data(), v.data(), cx, cy, cx, cx / 2);

	// The first two spots lie in the white and the black half of the 32x16 picture, the third
	// beyond its right and bottom edges.
	BgraSpots spots({{4, 2}, {4, 13}, {40, 30}});
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &spots.probe));

	zoz_source_output_video2(cam, &frame);
	// The size is checked straight after the call, without waiting for a rendered frame.
	EXPECT_EQ(zoz_source_get_width(cam), cx);
	EXPECT_EQ(zoz_source_get_height(cam), cy);
	std::vector<Pixel> upright = spots.next();
	EXPECT_GE(upright[0].r, 250) << "top is white";
	EXPECT_LE(upright[1].r, 5) << "bottom is black";
	EXPECT_EQ(upright[2].r, 0) << "outside the source the canvas is empty";

	frame.flip = true;
	zoz_source_output_video2(cam, &frame);
	std::vector<Pixel> flipped = spots.next();
	EXPECT_LE(flipped[0].r, 5) << "flipped: black on top";
	EXPECT_GE(flipped[1].r, 250);

	zoz_source_frame2 empty = {};
	zoz_source_output_video2(cam, &empty);
	EXPECT_EQ(zoz_source_get_width(cam), cx) << "a 0x0 frame without data is ignored";

	/* A BGRA frame of another size: the source follows it. */
	std::vector<uint8_t> bgra(16 * 8 * 4);
	// Three different values in B, G, R order, so swapped channels would show up in the checks
	// below.
	for (size_t i = 0; i < bgra.size(); i += 4) {
		bgra[i] = 0x10;
		bgra[i + 1] = 0x80;
		bgra[i + 2] = 0xF0;
		bgra[i + 3] = 0xFF;
	}
	zoz_source_frame2 small = {};
	small.data[0] = bgra.data();
	small.linesize[0] = 16 * 4;
	small.width = 16;
	small.height = 8;
	small.format = VIDEO_FORMAT_BGRA;
	zoz_source_output_video2(cam, &small);
	EXPECT_EQ(zoz_source_get_width(cam), 16u);
	EXPECT_EQ(zoz_source_get_height(cam), 8u);
	std::vector<Pixel> small_px = spots.next();
	EXPECT_EQ(small_px[0].r, 0xF0);
	EXPECT_EQ(small_px[0].g, 0x80);
	EXPECT_EQ(small_px[0].b, 0x10);
	// This spot is in row 13, inside the earlier 16-row picture but below the new one of 8 rows,
	// so it also shows that nothing of the old frame lingers.
	EXPECT_EQ(small_px[1].r, 0) << "below the smaller frame the canvas is empty";

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &spots.probe);
	zoz_set_output_source(0, nullptr);
	zoz_source_release(cam);
}

// Compares pixel for pixel, since noise shows errors in line sizes, chroma placement or flipping
// that a flat colour would hide.
TEST_F(VideoFixture, AsyncFramesDrawnStraightIntoTheTextureMatchTheReferenceConversion)
{
	start_video();
	zoz_source_t *cam = zoz_source_create_private("vidtest_async", "cam", nullptr);
	ASSERT_NE(cam, nullptr);
	zoz_set_output_source(0, cam);

	/* Seeded noise in every plane of a 48x18 I420 frame whose rows are padded, as decoders hand them over. */
	const uint32_t cx = 48, cy = 18, pad = 14;
	// A fixed seed gives the same planes on each run. The generator's top byte is used because the
	// low bits of such a sequence repeat after short periods.
	uint32_t seed = 0x2545F491u;
	auto noise = [&] {
		seed = seed * 1664525u + 1013904223u;
		return (uint8_t)(seed >> 24);
	};
	// Padding counts in the line size of each plane: luma rows take 62 bytes, chroma rows 38, so a
	// chroma plane holds 38 * 18 / 2 = 342 bytes.
	std::vector<uint8_t> y((cx + pad) * cy), u((cx / 2 + pad) * cy / 2), v((cx / 2 + pad) * cy / 2);
	for (auto *plane : {&y, &u, &v})
		for (uint8_t &b : *plane)
			b = noise();
	zoz_source_frame2 frame = i420_frame(y.data(), u.data(), v.data(), cx, cy, cx + pad, cx / 2 + pad);

	// Spots are listed row by row, which makes row * cx + col the index of a pixel in the values
	// that worst() compares.
	std::vector<std::pair<uint32_t, uint32_t>> all;
	for (uint32_t row = 0; row < cy; row++)
		for (uint32_t col = 0; col < cx; col++)
			all.emplace_back(col, row);
	BgraSpots spots(all);
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &spots.probe));

	/* Upright and flipped, the fast path (straight into the texture, or through a buffer when flipped) against the
	 * plain one the reference switch forces; shown[flip][reference]. */
	std::vector<Pixel> shown[2][2];
	for (int flip = 0; flip < 2; flip++) {
		frame.flip = flip == 1;
		for (int reference = 0; reference < 2; reference++) {
			// The switch is not tied to this source or output, so it stays on until the frame has
			// been rendered and read, and is turned off again before the next pass.
			video_scaler_set_reference(reference == 1);
			zoz_source_output_video2(cam, &frame);
			shown[flip][reference] = spots.next();
			video_scaler_set_reference(false);
		}
	}
	// Returns the largest difference in a single colour channel over the whole picture. With
	// mirrored set, row 0 of the first picture is held against row 17 of the second.
	auto worst = [&](const std::vector<Pixel> &a, const std::vector<Pixel> &b, bool mirrored) {
		int d = 0;
		for (uint32_t row = 0; row < cy; row++)
			for (uint32_t col = 0; col < cx; col++) {
				const Pixel &p = a[row * cx + col], &q = b[(mirrored ? cy - 1 - row : row) * cx + col];
				d = std::max({d, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
			}
		return d;
	};
	EXPECT_LE(worst(shown[0][0], shown[0][1], false), 3) << "upright, fast against reference";
	EXPECT_LE(worst(shown[1][0], shown[1][1], false), 3) << "flipped, fast against reference";
	EXPECT_LE(worst(shown[1][0], shown[0][1], true), 3) << "flipped is upright upside down";
	// The counter-check: without it, the small differences above would also pass if the picture
	// were flat or its rows alike.
	EXPECT_GT(worst(shown[0][0], shown[0][1], true), 20) << "the noise tells the rows apart";

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &spots.probe);
	zoz_set_output_source(0, nullptr);
	zoz_source_release(cam);
}

/* An upright BGRA or BGRX frame (a screen capture's) is drawn from its own memory, not copied into a texture: every
 * new frame shows, whichever of the source's two buffers it arrived in, and so does a frame lent by reference. A BGRX
 * frame's fourth bytes are not alpha: the frame shows opaque whatever they hold. */
TEST_F(VideoFixture, AsyncBgraFramesAreDrawnFromTheirOwnMemory)
{
	start_video();
	const struct {
		const char *label;
		enum video_format format;
		uint8_t fourth;
	} cases[] = {{"BGRA", VIDEO_FORMAT_BGRA, 0xFF}, {"BGRX", VIDEO_FORMAT_BGRX, 0x00}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		zoz_source_t *screen = zoz_source_create_private("vidtest_async", "screen", nullptr);
		ASSERT_NE(screen, nullptr);
		zoz_set_output_source(0, screen);
		BgraSpots spots({{3, 2}});
		ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &spots.probe));

		const uint32_t cx = 24, cy = 10;
		std::vector<uint8_t> bgra(cx * cy * 4);
		auto paint = [&](uint8_t red) {
			for (size_t i = 0; i < bgra.size(); i += 4) {
				bgra[i] = 0x20;
				bgra[i + 1] = 0x40;
				bgra[i + 2] = red;
				bgra[i + 3] = c.fourth;
			}
		};
		// The frame points into bgra, so repainting that buffer changes what the next output call
		// delivers without setting up the frame again.
		zoz_source_frame2 frame = {};
		frame.data[0] = bgra.data();
		frame.linesize[0] = cx * 4;
		frame.width = cx;
		frame.height = cy;
		frame.format = c.format;
		// Each shade differs from the one before, so a stale picture fails at once, and three
		// frames across two buffers make at least one buffer serve twice.
		for (uint8_t red : {0x60, 0x90, 0xC0}) {
			paint(red);
			zoz_source_output_video2(screen, &frame);
			EXPECT_EQ(spots.next()[0].r, red);
			struct zoz_source_video *sv = __atomic_load_n(&screen->video, __ATOMIC_ACQUIRE);
			// Holding graphics keeps the render thread from drawing, so the texture and the frame
			// it wraps are compared in one settled state.
			zoz_enter_graphics();
			EXPECT_TRUE(sv->texture && sv->wrapped == sv->frame.data[0])
				<< "the texture shows the frame's memory";
			zoz_leave_graphics();
		}

		// Owner of the lent pixels. The release callback counts its calls here, so the object must
		// outlive the loan, which the count of 1 below confirms has ended.
		struct Lender {
			std::vector<uint8_t> px;
			std::atomic<int> released{0};
		} lender;
		lender.px.assign(cx * cy * 4, 0xFF);
		for (size_t i = 3; i < lender.px.size(); i += 4)
			lender.px[i] = c.fourth;
		// Copies size, line size and format from the ordinary frame and exchanges the pixel
		// pointer alone.
		zoz_source_frame2 lent = frame;
		lent.data[0] = lender.px.data();
		// The lambda captures nothing, so it converts to a plain function pointer and reaches the
		// lender through its parameter.
		zoz_source_output_video_ref(
			screen, &lent, [](void *l) { static_cast<Lender *>(l)->released++; }, &lender);
		EXPECT_EQ(spots.next()[0].g, 0xFF) << "a lent frame";
		// This next frame takes the place of the lent one. Once it has been shown the lender must
		// have been called back, and exactly once.
		paint(0x33);
		zoz_source_output_video2(screen, &frame);
		EXPECT_EQ(spots.next()[0].r, 0x33);
		EXPECT_EQ(lender.released, 1);

		video_output_disconnect(zoz_get_video(), FrameProbe::callback, &spots.probe);
		zoz_set_output_source(0, nullptr);
		zoz_source_release(screen);
	}
}

namespace {

/* The luma plane of the newest NV12 frame of the main output, w x h. */
std::vector<uint8_t> output_luma(uint32_t w, uint32_t h)
{
	FrameProbe probe;
	std::vector<uint8_t> luma((size_t)w * h);
	probe.inspect = [&](video_data *frame) {
		// Strips the line padding so that callers can index the result with row * w + col.
		for (uint32_t row = 0; row < h; row++)
			memcpy(&luma[(size_t)row * w], frame->data[0] + (size_t)row * frame->linesize[0], w);
	};
	// A fatal ASSERT cannot be used in a function that returns a value, so a failed connection is
	// recorded and the function carries on.
	EXPECT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &probe));
	probe.wait_fresh();
	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &probe);
	return luma;
}

} // namespace

/* A canvas of another size than the output is made at the output's size on the render thread (the scene drawn
 * straight at that size for the smoothing filters, the canvas scaled for point) and converted from there: the output
 * gets the picture the output's own scaler (the reference) gives. Something drawing onto the canvas turns the smoothing
 * filters back to drawing the canvas and scaling it, and what it draws reaches the output. */
TEST_F(VideoFixture, AScaledOutputGetsThePictureTheReferenceScalerGives)
{
	const uint32_t ow = 40, oh = 30;
	zoz_source_t *cam = zoz_source_create_private("vidtest_async", "cam", nullptr);
	// The luma rises by 2 per pixel both ways. On a 64x48 canvas it ends at 30 + 126 + 94 = 250,
	// so the ramp never wraps in a byte.
	std::vector<uint8_t> y((size_t)kCanvasCx * kCanvasCy), u(y.size() / 4), v(y.size() / 4);
	for (uint32_t row = 0; row < kCanvasCy; row++)
		for (uint32_t col = 0; col < kCanvasCx; col++)
			y[(size_t)row * kCanvasCx + col] = (uint8_t)(30 + col * 2 + row * 2);
	for (size_t i = 0; i < u.size(); i++) {
		u[i] = (uint8_t)(100 + i % 32);
		v[i] = (uint8_t)(150 - i % 24);
	}
	zoz_source_frame2 frame =
		i420_frame(y.data(), u.data(), v.data(), kCanvasCx, kCanvasCy, kCanvasCx, kCanvasCx / 2);
	/* the corner mark's middle, where the ramp is far brighter than green's luma */
	const size_t mark = (size_t)(oh - 2) * ow + (ow - 2);
	// Partial range luma of pure green with the 709 weight: 16 + 157 = 173.
	const int green_luma = 16 + (int)std::lround(219.0 * 0.7152);

	/* Point scalers may round a sample's place to the neighbouring pixel, one step of the ramp (2 across, 2 down)
	 * away. */
	const struct {
		const char *label;
		enum zoz_scale_type type;
		int tolerance;
	} cases[] = {{"point", ZOZ_SCALE_POINT, 5},
		     {"bilinear", ZOZ_SCALE_BILINEAR, 3},
		     {"bicubic", ZOZ_SCALE_BICUBIC, 3},
		     {"lanczos", ZOZ_SCALE_LANCZOS, 3},
		     {"area", ZOZ_SCALE_AREA, 3}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		// Index 0 is the picture made on the render thread, index 1 the reference scaler's.
		std::vector<uint8_t> got[2];
		for (int reference = 0; reference < 2; reference++) {
			SCOPED_TRACE(reference ? "reference" : "render thread");
			// Set before the reset, because the reset output is asked right afterwards whether it
			// takes native frames and the answer must match the switch.
			video_scaler_set_reference(reference == 1);
			zoz_video_info ovi = default_info();
			ovi.output_format = VIDEO_FORMAT_NV12;
			ovi.output_width = ow;
			ovi.output_height = oh;
			ovi.scale_type = c.type;
			ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
			/* fed at its own size, the output converts straight from what the render thread made */
			EXPECT_EQ(video_output_takes_native_frames(zoz_get_video()), reference == 0);
			zoz_set_output_source(0, cam);
			zoz_source_output_video2(cam, &frame);
			got[reference] = output_luma(ow, oh);
			if (reference == 0) {
				zoz_add_main_render_callback(draw_corner_mark, nullptr);
				EXPECT_NEAR(output_luma(ow, oh)[mark], green_luma, 3) << "the callback's mark";
				zoz_remove_main_render_callback(draw_corner_mark, nullptr);
				// The lower bound of 213 lies between the mark's 173 and the bright end of the
				// ramp, so a mark left behind would fail.
				EXPECT_GT(output_luma(ow, oh)[mark], green_luma + 40)
					<< "the mark gone with its callback";
			}
			zoz_set_output_source(0, nullptr);
			video_scaler_set_reference(false);
		}
		// The two pictures are compared by their largest difference, not an average, so one
		// misplaced edge pixel is enough to fail.
		int worst = 0;
		for (size_t i = 0; i < got[0].size(); i++)
			worst = std::max(worst, std::abs(got[0][i] - got[1][i]));
		EXPECT_LE(worst, c.tolerance);
		/* and it is the ramp scaled: the middle of the output where the middle of the canvas was */
		EXPECT_NEAR(got[0][(size_t)(oh / 2) * ow + ow / 2],
			    y[(size_t)(kCanvasCy / 2) * kCanvasCx + kCanvasCx / 2], 6);
	}
	zoz_source_release(cam);
}

/* The scene is drawn straight at the output's size only down to half the canvas each way; below that a smoothing
 * filter other than bilinear leaves the scaling to the output's own scaler, whose kernel widens with the ratio. */
TEST_F(VideoFixture, OnlyOutputsDownToHalfTheCanvasAreMadeOnTheRenderThread)
{
	// Read against a 64x48 canvas: 32x24 is exactly half and still counts, 24x18 is below it. In
	// 30x30 the height passes but the width is under 32, which is enough to rule it out. Bilinear
	// and point have no such limit, and 128x96 covers enlarging.
	const struct {
		enum zoz_scale_type type;
		uint32_t cx, cy;
		bool render_thread;
	} cases[] = {{ZOZ_SCALE_BICUBIC, 40, 30, true},  {ZOZ_SCALE_BICUBIC, 24, 18, false},
		     {ZOZ_SCALE_LANCZOS, 32, 24, true},  {ZOZ_SCALE_AREA, 30, 30, false},
		     {ZOZ_SCALE_BILINEAR, 24, 18, true}, {ZOZ_SCALE_POINT, 16, 12, true},
		     {ZOZ_SCALE_BICUBIC, 128, 96, true}};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.cx << "x" << c.cy);
		zoz_video_info ovi = default_info();
		ovi.output_format = VIDEO_FORMAT_NV12;
		ovi.output_width = c.cx;
		ovi.output_height = c.cy;
		ovi.scale_type = c.type;
		// The choice is visible as soon as the reset returns, so this test needs neither a source
		// nor a rendered frame.
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
		EXPECT_EQ(video_output_takes_native_frames(zoz_get_video()), c.render_thread);
	}
}

/* ---- views and the graphics lock ---- */

TEST_F(VideoFixture, ViewRendersItsOwnSource)
{
	start_video();
	zoz_source_t *program = create_color("program", 0xFF0000, kCanvasCx, kCanvasCy);
	zoz_source_t *other = create_color("other", 0x0000FF, kCanvasCx, kCanvasCy);
	zoz_set_output_source(0, program);

	zoz_view_t *view = zoz_view_create();
	zoz_view_set_source(view, 0, other);
	video_t *video = zoz_view_add(view);
	ASSERT_NE(video, nullptr);
	ASSERT_NE(video, zoz_get_video());
	EXPECT_TRUE(zoz_source_showing(other)) << "a view's source is shown while the view renders";
	EXPECT_FALSE(zoz_video_active()) << "a view's consumers are not the main video's";

	BgraSpots spots({{10, 10}});
	ASSERT_TRUE(video_output_connect(video, nullptr, FrameProbe::callback, &spots.probe));
	std::vector<Pixel> px = spots.next();
	EXPECT_EQ(px[0].b, 0xFF);
	EXPECT_EQ(px[0].r, 0);
	video_output_disconnect(video, FrameProbe::callback, &spots.probe);

	// The view's getter hands out a reference too, so it is released here in addition to the one
	// from create_color.
	zoz_source_t *held = zoz_view_get_source(view, 0);
	EXPECT_EQ(held, other);
	zoz_source_release(held);

	// Removing the view ends the showing state although the source is still set in its slot. The
	// view is destroyed after that.
	zoz_view_remove(view);
	EXPECT_FALSE(zoz_source_showing(other));
	zoz_view_destroy(view);

	zoz_set_output_source(0, nullptr);
	zoz_source_release(program);
	zoz_source_release(other);
}

TEST_F(VideoFixture, GraphicsLockIsRecursiveAndSharedWithTheRenderThread)
{
	start_video();
	zoz_enter_graphics();
	zoz_enter_graphics();
	EXPECT_NE(gs_get_context(), nullptr);
	EXPECT_NE(zoz_get_main_texture(), nullptr);
	// At 60 frames per second the 50 ms sleep would span about three frames. One is tolerated, as
	// a frame may be just finishing when the count is read.
	uint32_t frozen = zoz_get_total_frames();
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_LE(zoz_get_total_frames(), frozen + 1) << "the render thread waits while another thread holds graphics";
	// Two entries need two leaves. The render thread can go on after the second, which the wait
	// for two frames below confirms.
	zoz_leave_graphics();
	zoz_leave_graphics();
	EXPECT_TRUE(wait_frames(2));
}

} // namespace

/* ---- PQ and HLG output ---- */

static double pq_signal(double nits)
{
	// Light level in nits to a PQ signal of 0..1, with 10000 nits as 1. 100 nits gives about 0.508
	// and 300 nits about 0.622.
	const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
	double p = std::pow(nits / 10000.0, m1);
	return std::pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
}

static double hlg_signal(double sdr_white, double peak)
{
	// The exponent undoes the 1.2 system gamma to get from display light back to scene light. 300
	// of 1000 nits gives e of about 0.367 and a signal of about 0.813. The logarithm below holds
	// for e above 1/12; darker values would need the curve's square root part.
	double e = std::pow(sdr_white / peak, 1.0 / 1.2);
	return 0.17883277 * std::log(12.0 * e - 0.28466892) + 0.55991073;
}

// One HDR setup with the fill colour and the luma it must produce. The signal is computed per row
// by the curve matching cs, and black is given directly as 0.
struct HdrCase {
	const char *label;
	enum video_colorspace cs;
	float sdr_white, peak;
	uint32_t rgb;
	double signal; /* expected luma signal 0..1 */
};

TEST_F(VideoFixture, HdrOutputsPlaceSdrWhiteAtTheSetLevel)
{
	const HdrCase cases[] = {
		{"PQ white at 300 nits", VIDEO_CS_2100_PQ, 300.0f, 1000.0f, 0xFFFFFF, pq_signal(300.0)},
		{"PQ white at 100 nits", VIDEO_CS_2100_PQ, 100.0f, 1000.0f, 0xFFFFFF, pq_signal(100.0)},
		{"PQ black", VIDEO_CS_2100_PQ, 300.0f, 1000.0f, 0x000000, 0.0},
		{"HLG white at 300 of 1000 nits", VIDEO_CS_2100_HLG, 300.0f, 1000.0f, 0xFFFFFF,
		 hlg_signal(300.0, 1000.0)},
	};

	for (const HdrCase &c : cases) {
		SCOPED_TRACE(c.label);
		zoz_video_info ovi = default_info();
		ovi.output_format = VIDEO_FORMAT_P010;
		ovi.colorspace = c.cs;
		ovi.range = VIDEO_RANGE_PARTIAL;
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
		// The levels are set after the reset and before the source is shown, so the frames the
		// probe waits for are rendered with them.
		zoz_set_video_levels(c.sdr_white, c.peak);

		zoz_source_t *fill = create_color("fill", c.rgb, kCanvasCx, kCanvasCy);
		zoz_set_output_source(0, fill);

		int luma = -1;
		FrameProbe probe;
		probe.inspect = [&](video_data *frame) {
			// The line size is in bytes, so the row offset is added before the cast to 16-bit
			// samples; afterwards the index counts pixels.
			const uint16_t *row = (const uint16_t *)(frame->data[0] + (kCanvasCy / 2) * frame->linesize[0]);
			luma = row[kCanvasCx / 2] >> 6; /* P010 keeps 10 bits in the high end */
		};
		ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &probe));
		ASSERT_TRUE(probe.wait(3));
		video_output_disconnect(zoz_get_video(), FrameProbe::callback, &probe);

		// Ten-bit partial range runs from 64 to 940. PQ white at 300 nits is expected near 64 +
		// 876 * 0.622 = 609, at 100 nits near 509.
		EXPECT_NEAR(luma, 64.0 + 876.0 * c.signal, 3.0);

		zoz_set_output_source(0, nullptr);
		zoz_source_release(fill);
	}
}

/* A run of the engine with video, a scene holding a source on the output, and a few rendered frames frees at
 * shutdown everything it allocated, the render thread's wake-up event and the list of scenes among it. */
TEST(VideoLifetime, ARunWithVideoAndASceneFreesEverythingAtShutdown)
{
	// Taken before startup, so what the engine allocates for itself counts as well.
	const long before = bnum_allocs();
	// The second run checks that the engine can be started again after a shutdown and ends at the
	// same count, which a leftover from the first run would upset.
	for (int run = 0; run < 2; run++) {
		ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
		// This test does not use the fixture, so it registers the source types itself before
		// creating a source.
		register_types();
		zoz_video_info ovi = default_info();
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);

		zoz_scene_t *scene = zoz_scene_create("lifetime scene");
		zoz_source_t *fill = create_color("lifetime fill", 0x336699, 64, 48);
		ASSERT_NE(zoz_scene_add(scene, fill), nullptr);
		// The scene's source is passed on without a release of its own; the scene is given up
		// through zoz_scene_release below.
		zoz_set_output_source(0, zoz_scene_get_source(scene));
		EXPECT_TRUE(wait_frames(3));
		// The channel, the fill and the scene are all let go before shutdown, so the count
		// afterwards measures the engine and not references kept by the test.
		zoz_set_output_source(0, nullptr);
		zoz_source_release(fill);
		zoz_scene_release(scene);

		zoz_shutdown();
		EXPECT_EQ(bnum_allocs(), before) << "run " << run;
	}
}
