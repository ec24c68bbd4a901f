// The "zoz-filters" module: the colour-correction kernel's pixels for known inputs, the gain filter's factor on
// the mixes, and the async delay filter holding frames back by their timestamps.

#include "test-image-source-support.hpp"
#include "../vevado/audio-test-util.h"
#include "graphics/graphics-internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace plugtest;

namespace {

class FiltersModule : public PluginEngine {
protected:
	// A colour box of `abgr`, `width` x 3, with a "color_filter" of `filter_json` on it; new reference to the box.
	static zoz_source_t *filtered_box(uint32_t abgr, const std::string &filter_json, bool enabled = true,
					  int width = 4)
	{
		zoz_source_t *box = create("color_source",
					   "{\"color\": " + std::to_string(abgr) +
						   ", \"width\": " + std::to_string(width) + ", \"height\": 3}",
					   "box");
		zoz_source_t *filter = create("color_filter", filter_json, "correction");
		zoz_source_set_enabled(filter, enabled);
		zoz_source_filter_add(box, filter);
		zoz_source_release(filter);
		return box;
	}
};

/* ---- "filtest_async": frames the test pushes itself ---- */

const char *async_name(void *)
{
	return "Filter test async";
}

void *async_create(zoz_data_t *, zoz_source_t *source)
{
	return source;
}

void async_destroy(void *) {}

void register_async_type()
{
	static zoz_source_info info = [] {
		zoz_source_info i = {};
		i.id = "filtest_async";
		i.type = ZOZ_SOURCE_TYPE_INPUT;
		i.output_flags = ZOZ_SOURCE_ASYNC_VIDEO;
		i.get_name = async_name;
		i.create = async_create;
		i.destroy = async_destroy;
		return i;
	}();
	zoz_register_source(&info);
}

// Pushes a 2x2 BGRA frame of one colour (0xRRGGBB) stamped `ms` milliseconds.
void push_frame(zoz_source_t *source, uint32_t rgb, uint64_t ms)
{
	uint8_t pixels[2 * 2 * 4];
	for (int i = 0; i < 4; i++) {
		pixels[i * 4 + 0] = rgb & 0xFF;
		pixels[i * 4 + 1] = (rgb >> 8) & 0xFF;
		pixels[i * 4 + 2] = (rgb >> 16) & 0xFF;
		pixels[i * 4 + 3] = 255;
	}
	zoz_source_frame2 frame = {};
	frame.data[0] = pixels;
	frame.linesize[0] = 2 * 4;
	frame.width = 2;
	frame.height = 2;
	frame.timestamp = ms * 1000000ULL;
	frame.format = VIDEO_FORMAT_BGRA;
	frame.range = VIDEO_RANGE_FULL;
	zoz_source_output_video2(source, &frame);
}

} // namespace

TEST_F(FiltersModule, RegistersThreeFilterTypesWithTheirFlags)
{
	struct Row {
		const char *id;
		const char *name;
		uint32_t flags;
	} rows[] = {
		{"color_filter", "Color Correction", ZOZ_SOURCE_VIDEO},
		{"gain_filter", "Gain", ZOZ_SOURCE_AUDIO},
		{"async_delay_filter", "Video Delay (Async)", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_ASYNC},
	};
	std::vector<std::string> listed;
	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_filter_types(i, &id); i++)
		listed.push_back(id);

	for (const Row &row : rows) {
		SCOPED_TRACE(row.id);
		EXPECT_NE(std::find(listed.begin(), listed.end(), row.id), listed.end());
		EXPECT_STREQ(zoz_source_get_display_name(row.id), row.name);
		// the filters dialog hides deprecated and disabled types (mask 0x500) and sorts by audio/async bits
		uint32_t flags = zoz_get_source_output_flags(row.id);
		EXPECT_EQ(flags & (ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_AUDIO | ZOZ_SOURCE_ASYNC), row.flags);
		EXPECT_EQ(flags & 0x500u, 0u);
		EXPECT_TRUE(zoz_is_source_configurable(row.id));
	}
}

TEST_F(FiltersModule, ColorCorrectionGivesKnownPixels)
{
	struct Row {
		const char *what;
		uint32_t input; // 0xAABBGGRR
		const char *filter;
		std::vector<int> rgba;
		bool enabled;
	} rows[] = {
		{"defaults change nothing", 0xFF808080, "{}", {128, 128, 128, 255}, true},
		{"brightness +0.25", 0xFF808080, R"({"brightness": 0.25})", {192, 192, 192, 255}, true},
		{"brightness -1 is black", 0xFF808080, R"({"brightness": -1.0})", {0, 0, 0, 255}, true},
		{"contrast +0.5 about mid grey", 0xFFC0C0C0, R"({"contrast": 0.5})", {224, 224, 224, 255}, true},
		{"contrast -1 is mid grey", 0xFF0000FF, R"({"contrast": -1.0})", {128, 128, 128, 255}, true},
		{"gamma +1 is a square root", 0xFF404040, R"({"gamma": 1.0})", {128, 128, 128, 255}, true},
		{"gamma -1 is a square", 0xFFC0C0C0, R"({"gamma": -1.0})", {145, 145, 145, 255}, true},
		{"saturation -1 is the luma", 0xFF0000FF, R"({"saturation": -1.0})", {54, 54, 54, 255}, true},
		{"hue shift 180 turns red cyan", 0xFF0000FF, R"({"hue_shift": 180.0})", {0, 170, 170, 255}, true},
		{"multiply keeps red and green",
		 0xFF808080,
		 R"({"color_multiply": 4278255615})",
		 {128, 128, 0, 255},
		 true},
		{"half opacity over nothing", 0xFF808080, R"({"opacity": 50})", {64, 64, 64, 128}, true},
		{"a disabled filter is skipped", 0xFF808080, R"({"brightness": 0.25})", {128, 128, 128, 255}, false},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		zoz_source_t *box = filtered_box(row.input, row.filter, row.enabled);
		EXPECT_TRUE(all_pixels(render(box), row.rgba));
		zoz_source_release(box);
	}
}

// On an async source the filter works on its newest frame, whichever way the frame is held (drawn from its own
// memory, or converted into the source's texture, which the filter takes as it is): upright, and the new frame once
// another came.
TEST_F(FiltersModule, ColorCorrectionOnAnAsyncSourceCorrectsItsNewestFrame)
{
	register_async_type();
	const uint32_t cx = 4, cy = 4;
	// Grey `top` over the upper half and `bottom` under it, in the case's layout.
	auto push = [&](zoz_source_t *source, enum video_format format, bool flip, int top, int bottom) {
		std::vector<uint8_t> bgra(cx * cy * 4), y(cx * cy), uv(cx * cy / 4, 128);
		for (uint32_t row = 0; row < cy; row++) {
			int grey = (row < cy / 2) == !flip ? top : bottom;
			for (uint32_t col = 0; col < cx; col++) {
				uint8_t *p = &bgra[(row * cx + col) * 4];
				p[0] = p[1] = p[2] = (uint8_t)grey;
				p[3] = 255;
				y[row * cx + col] = (uint8_t)std::lround(16.0 + grey * 219.0 / 255.0);
			}
		}
		zoz_source_frame2 frame = {};
		frame.width = cx;
		frame.height = cy;
		frame.format = format;
		frame.flip = flip;
		if (format == VIDEO_FORMAT_I420) {
			frame.data[0] = y.data();
			frame.data[1] = frame.data[2] = uv.data();
			frame.linesize[0] = cx;
			frame.linesize[1] = frame.linesize[2] = cx / 2;
			frame.range = VIDEO_RANGE_PARTIAL;
			video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, frame.color_matrix,
						    frame.color_range_min, frame.color_range_max);
		} else {
			frame.data[0] = bgra.data();
			frame.linesize[0] = cx * 4;
			frame.range = VIDEO_RANGE_FULL;
		}
		zoz_source_output_video2(source, &frame);
	};
	struct Case {
		const char *what;
		enum video_format format;
		bool flip;
	} cases[] = {{"BGRA from its own memory", VIDEO_FORMAT_BGRA, false},
		     {"BGRA stored bottom up", VIDEO_FORMAT_BGRA, true},
		     {"I420", VIDEO_FORMAT_I420, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		zoz_source_t *source = zoz_source_create_private("filtest_async", "camera", nullptr);
		zoz_source_t *filter = create("color_filter", R"({"brightness": 0.25})", "correction");
		zoz_source_filter_add(source, filter);
		zoz_source_release(filter);
		for (auto greys : {std::pair<int, int>{64, 32}, std::pair<int, int>{16, 100}}) {
			push(source, c.format, c.flip, greys.first, greys.second);
			Image img = render(source);
			ASSERT_FALSE(img.empty());
			for (uint32_t row = 0; row < cy; row++) {
				int want = (row < cy / 2 ? greys.first : greys.second) + 64;
				for (int ch = 0; ch < 3; ch++)
					EXPECT_NEAR(img.at(1, row)[ch], want, 2) << "row " << row;
				EXPECT_EQ(img.at(1, row)[3], 255);
			}
		}
		zoz_source_release(source);
	}
}

// The kernel's 8-bit rows (used when the picture and the target hold 8-bit colour) give the bytes of its float rows,
// which the reference switch keeps, for seeded colours of every alpha and seeded settings of every control, on rows
// as wide as the vector loops take at once and wider.
TEST_F(FiltersModule, ColorCorrectionBytesMatchTheFloatRows)
{
	std::mt19937 rng(0xc0c0);
	auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (double)(rng() % 100001) / 100000.0; };
	for (int n = 0; n < 120; n++) {
		uint32_t abgr = rng();
		char json[320];
		snprintf(
			json, sizeof(json),
			R"({"gamma": %.4f, "contrast": %.4f, "brightness": %.4f, "saturation": %.4f, "hue_shift": %.3f, )"
			R"("opacity": %d, "color_multiply": %u})",
			n % 3 ? uniform(-3.0, 3.0) : 0.0, uniform(-1.0, 4.0), uniform(-1.0, 1.0), uniform(-1.0, 5.0),
			uniform(-180.0, 180.0), (int)(rng() % 101), n % 2 ? (uint32_t)rng() : 0xFFFFFFFFu);
		SCOPED_TRACE(std::string(json) + " on " + std::to_string(abgr));
		zoz_source_t *box = filtered_box(abgr, json, true, n % 2 ? 4 : 21);
		Image fast = render(box);
		gs_cpu_set_reference(true);
		Image reference = render(box);
		gs_cpu_set_reference(false);
		ASSERT_FALSE(fast.empty());
		EXPECT_EQ(fast.rgba, reference.rgba);
		zoz_source_release(box);
	}
}

// The same on a picture of a different colour at every pixel (as a video's), so that each pixel of a vector step is
// held to its own: seeded premultiplied pixels of every alpha, with and without gamma and opacity.
TEST_F(FiltersModule, ColorCorrectionBytesMatchTheFloatRowsPixelByPixel)
{
	register_async_type();
	const uint32_t cx = 261, cy = 3; /* the first case holds every byte value in each channel */
	std::mt19937 rng(0xb17e);
	auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (double)(rng() % 100001) / 100000.0; };
	for (int n = 0; n < 24; n++) {
		std::vector<uint8_t> bgra(cx * cy * 4);
		for (uint32_t i = 0; i < cx * cy; i++) {
			uint8_t a = n % 4 == 2 ? (uint8_t)rng() : 255;
			for (int c = 0; c < 3; c++)
				bgra[i * 4 + c] = n ? (uint8_t)(rng() % (a + 1u)) : (uint8_t)(i * (c * 6 + 1) + c * 85);
			bgra[i * 4 + 3] = a;
		}
		char json[320];
		snprintf(json, sizeof(json),
			 R"({"gamma": %.4f, "contrast": %.4f, "brightness": %.4f, "saturation": %.4f, )"
			 R"("hue_shift": %.3f, "opacity": %d})",
			 n % 2 ? uniform(-3.0, 3.0) : 0.0, uniform(-1.0, 4.0), uniform(-1.0, 1.0), uniform(-1.0, 5.0),
			 uniform(-180.0, 180.0), n % 3 ? 100 : (int)(rng() % 101));
		SCOPED_TRACE(json);
		zoz_source_t *source = zoz_source_create_private("filtest_async", "camera", nullptr);
		zoz_source_t *filter = create("color_filter", json, "correction");
		zoz_source_filter_add(source, filter);
		zoz_source_release(filter);
		zoz_source_frame2 frame = {};
		frame.width = cx;
		frame.height = cy;
		frame.format = VIDEO_FORMAT_BGRA;
		frame.data[0] = bgra.data();
		frame.linesize[0] = cx * 4;
		frame.range = VIDEO_RANGE_FULL;
		zoz_source_output_video2(source, &frame);
		Image fast = render(source);
		gs_cpu_set_reference(true);
		Image reference = render(source);
		gs_cpu_set_reference(false);
		ASSERT_FALSE(fast.empty());
		EXPECT_EQ(fast.rgba, reference.rgba);
		zoz_source_release(source);
	}
}

TEST_F(FiltersModule, GainScalesTheAudioByItsDecibels)
{
	using namespace audio_test;
	register_tone_type();

	struct Row {
		const char *what;
		double db;
		double amplitude;
		double expected_amplitude;
		bool enabled;
	} rows[MAX_AUDIO_MIXES] = {
		{"0 dB", 0.0, 0.5, 0.5, true},
		{"-6.02 dB halves", -6.0206, 0.5, 0.25, true},
		{"+6.02 dB doubles", 6.0206, 0.25, 0.5, true},
		{"-20 dB is a tenth", -20.0, 0.5, 0.05, true},
		{"beyond +30 dB is +30 dB", 60.0, 0.01, 0.01 * std::pow(10.0, 30.0 / 20.0), true},
		{"disabled", -20.0, 0.5, 0.5, false},
	};

	MixCapture cap;
	cap.connect();
	std::vector<zoz_source_t *> sources;
	const uint64_t t0 = os_gettime_ns() + kLeadNs;
	for (size_t mix = 0; mix < MAX_AUDIO_MIXES; mix++) {
		const Row &row = rows[mix];
		zoz_source_t *tone = zoz_source_create_private("audio_test_tone", row.what, nullptr);
		zoz_source_set_audio_mixers(tone, 1u << mix);
		zoz_source_set_audio_active(tone, true);
		zoz_set_output_source((uint32_t)mix + 1, tone); // only sources in the program reach the mixes
		zoz_source_t *gain = create("gain_filter", "{\"db\": " + std::to_string(row.db) + "}", "gain");
		zoz_source_set_enabled(gain, row.enabled);
		zoz_source_filter_add(tone, gain);
		zoz_source_release(gain);
		Tone::sine(2, 440.0, row.amplitude, 0.3).push(tone, t0);
		sources.push_back(tone);
	}

	ASSERT_TRUE(cap.wait_until_covered(t0 + 300 * kMs));
	cap.disconnect();
	const double sine_rms = 1.0 / std::sqrt(2.0);
	for (size_t mix = 0; mix < MAX_AUDIO_MIXES; mix++) {
		for (size_t ch = 0; ch < 2; ch++) {
			double level = rms(cap.samples(mix, ch, t0 + 50 * kMs, t0 + 250 * kMs));
			EXPECT_NEAR(level, rows[mix].expected_amplitude * sine_rms,
				    0.01 * rows[mix].expected_amplitude + 0.002)
				<< rows[mix].what << ", channel " << ch;
		}
	}
	for (zoz_source_t *s : sources)
		zoz_source_release(s);
}

TEST_F(FiltersModule, AsyncDelayHoldsFramesBackByTheirTimestamps)
{
	register_async_type();
	zoz_source_t *camera = create("filtest_async", "", "camera");
	zoz_source_t *delay = create("async_delay_filter", R"({"delay_ms": 100})", "delay");
	zoz_source_filter_add(camera, delay);

	auto shown = [&]() -> std::vector<int> {
		Image img = render(camera);
		if (img.empty())
			return {};
		return {img.at(0, 0)[0], img.at(0, 0)[1], img.at(0, 0)[2]};
	};

	struct Step {
		const char *what;
		uint32_t rgb;
		uint64_t ms;
		std::vector<int> expected; // empty: nothing shown yet
	} steps[] = {
		{"first frame is held", 0xFF0000, 0, {}},
		{"50 ms later still held", 0x00FF00, 50, {}},
		{"100 ms later the first goes on", 0x0000FF, 100, {255, 0, 0}},
		{"newest ready frame wins, older ready ones drop", 0xFFFFFF, 250, {0, 0, 255}},
		{"timestamps going back start again", 0x808080, 10, {0, 0, 255}},
		{"and wait a full delay", 0x404040, 110, {128, 128, 128}},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.what);
		push_frame(camera, step.rgb, step.ms);
		EXPECT_EQ(shown(), step.expected);
	}

	// without delay, frames pass at once
	update(delay, R"({"delay_ms": 0})");
	push_frame(camera, 0x00FF00, 120);
	EXPECT_EQ(shown(), (std::vector<int>{0, 255, 0}));

	zoz_source_release(delay);
	zoz_source_release(camera);
}
