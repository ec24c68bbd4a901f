/*
 * Pins down the defaults and conversions that turn a screen size, a stored profile or a setting's
 * name into values for the engine. The inputs cover fallbacks as well as matches, so a changed
 * default fails here too. Sizes are chained, the base size feeding the output size, while frame
 * rates are checked first by name and then through a profile whose FPSType picks the source. The
 * tests share no state and can run in any order.
 */
#include "window/video-settings.hpp"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The screen size and flag go in; the base and output sizes must come out.
struct SizeCase {
	uint32_t screenCX, screenCY;
	bool pre19;
	uint32_t baseCX, baseCY, outputCX, outputCY;
};

TEST(WindowVideoSettings, DefaultSizesFollowTheScreen)
{
	const SizeCase cases[] = {
		{2560, 1440, false, 1920, 1080, 1280, 720}, /* capped; first scale at or under 921,600 is 1.5 */
		{1920, 1080, false, 1920, 1080, 1280, 720}, /* exactly 1080p is not capped */
		{1280, 720, false, 1280, 720, 1280, 720},   /* 921,600 pixels exactly: no scaling */
		{1366, 768, false, 1366, 768, 1092, 614},   /* 1.25, truncated */
		{3840, 2160, true, 3840, 2160, 1280, 720},  /* old defaults keep the screen size; scale 3.0 */
		{3840, 2160, false, 1920, 1080, 1280, 720},
		{7680, 4320, true, 7680, 4320, 2560, 1440}, /* no scale is small enough: the last one stays */
		{640, 480, false, 640, 480, 640, 480},
	};
	for (const SizeCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.screenCX << "x" << c.screenCY << " pre19=" << c.pre19);
		auto [baseCX, baseCY] = DefaultBaseSize(c.screenCX, c.screenCY, c.pre19);
		EXPECT_EQ(baseCX, c.baseCX);
		EXPECT_EQ(baseCY, c.baseCY);
		// Works from the base just returned, not from the table, so a wrong base can fail both
		// pairs. For 1366x768, 1,049,088 pixels exceed 921,600, and dividing by 1.25 gives 1092.8
		// by 614.4, cut to 1092x614.
		auto [outputCX, outputCY] = DefaultOutputSize(baseCX, baseCY);
		EXPECT_EQ(outputCX, c.outputCX);
		EXPECT_EQ(outputCY, c.outputCY);
	}
}

TEST(WindowVideoSettings, FrameRatesFromTheProfile)
{
	// NTSC rates stay exact fractions: 30000/1001 is about 29.97. Names must match whole, so "60 "
	// with its trailing space falls back to 30/1, as do the empty string and "23.976".
	struct {
		const char *common;
		uint32_t num, den;
	} common[] = {
		{"10", 10, 1}, {"20", 20, 1},     {"24 NTSC", 24000, 1001}, {"25 PAL", 25, 1}, {"29.97", 30000, 1001},
		{"48", 48, 1}, {"50 PAL", 50, 1}, {"59.94", 60000, 1001},   {"60", 60, 1},     {"23.976", 30, 1},
		{"", 30, 1},   {"60 ", 30, 1},
	};
	for (const auto &c : common) {
		// No expected value is zero, so an output left unset shows up as a failure.
		uint32_t num = 0, den = 0;
		CommonFPS(c.common, num, den);
		EXPECT_EQ(num, c.num) << c.common;
		EXPECT_EQ(den, c.den) << c.common;
	}

	config_t *profile = config_create("/nonexistent/window-fps.ini");
	ASSERT_NE(profile, nullptr);
	// Each source holds a different rate, so the result tells which one was read.
	config_set_uint(profile, "Video", "FPSInt", 24);
	config_set_uint(profile, "Video", "FPSNum", 50);
	config_set_uint(profile, "Video", "FPSDen", 3);
	config_set_string(profile, "Video", "FPSCommon", "59.94");

	// Type 1 takes FPSInt over 1, type 2 takes FPSNum over FPSDen, and both 0 and the unknown 7
	// use FPSCommon.
	struct {
		uint64_t type;
		uint32_t num, den;
	} types[] = {{0, 60000, 1001}, {1, 24, 1}, {2, 50, 3}, {7, 60000, 1001}};
	for (const auto &t : types) {
		config_set_uint(profile, "Video", "FPSType", t.type);
		uint32_t num = 0, den = 0;
		ConfigFPS(profile, num, den);
		EXPECT_EQ(num, t.num) << "FPSType " << t.type;
		EXPECT_EQ(den, t.den) << "FPSType " << t.type;
	}
	// Failed EXPECT checks do not leave the test, so the profile is still closed after a mismatch.
	config_close(profile);
}

TEST(WindowVideoSettings, NamesMapToEngineValues)
{
	// Format names match in either case; an unknown or null name gives BGRA.
	EXPECT_EQ(VideoFormatFromName("nv12"), VIDEO_FORMAT_NV12);
	EXPECT_EQ(VideoFormatFromName("I420"), VIDEO_FORMAT_I420);
	EXPECT_EQ(VideoFormatFromName("i444"), VIDEO_FORMAT_I444);
	EXPECT_EQ(VideoFormatFromName("P010"), VIDEO_FORMAT_P010);
	EXPECT_EQ(VideoFormatFromName("p416"), VIDEO_FORMAT_P416);
	EXPECT_EQ(VideoFormatFromName("rgb"), VIDEO_FORMAT_BGRA);
	EXPECT_EQ(VideoFormatFromName(nullptr), VIDEO_FORMAT_BGRA);

	/* Colour spaces match exactly. */
	EXPECT_EQ(ColorSpaceFromName("601"), VIDEO_CS_601);
	EXPECT_EQ(ColorSpaceFromName("709"), VIDEO_CS_709);
	EXPECT_EQ(ColorSpaceFromName("2100PQ"), VIDEO_CS_2100_PQ);
	EXPECT_EQ(ColorSpaceFromName("2100HLG"), VIDEO_CS_2100_HLG);
	// Lower case misses the exact match and falls back to sRGB.
	EXPECT_EQ(ColorSpaceFromName("2100pq"), VIDEO_CS_SRGB);
	EXPECT_EQ(ColorSpaceFromName("sRGB"), VIDEO_CS_SRGB);

	EXPECT_EQ(ColorRangeFromName("FULL"), VIDEO_RANGE_FULL);
	EXPECT_EQ(ColorRangeFromName("Partial"), VIDEO_RANGE_PARTIAL);
	EXPECT_EQ(ColorRangeFromName(nullptr), VIDEO_RANGE_PARTIAL);

	EXPECT_EQ(ScaleTypeFromName("Bilinear"), ZOZ_SCALE_BILINEAR);
	EXPECT_EQ(ScaleTypeFromName("lanczos"), ZOZ_SCALE_LANCZOS);
	EXPECT_EQ(ScaleTypeFromName("AREA"), ZOZ_SCALE_AREA);
	EXPECT_EQ(ScaleTypeFromName("bicubic"), ZOZ_SCALE_BICUBIC);
	// An unlisted scaler name falls back to bicubic.
	EXPECT_EQ(ScaleTypeFromName("point"), ZOZ_SCALE_BICUBIC);

	/* Channel set-ups match exactly; anything else is stereo. */
	EXPECT_EQ(SpeakerLayoutFromName("Mono"), SPEAKERS_MONO);
	EXPECT_EQ(SpeakerLayoutFromName("2.1"), SPEAKERS_2POINT1);
	EXPECT_EQ(SpeakerLayoutFromName("4.0"), SPEAKERS_4POINT0);
	EXPECT_EQ(SpeakerLayoutFromName("4.1"), SPEAKERS_4POINT1);
	EXPECT_EQ(SpeakerLayoutFromName("5.1"), SPEAKERS_5POINT1);
	EXPECT_EQ(SpeakerLayoutFromName("7.1"), SPEAKERS_7POINT1);
	EXPECT_EQ(SpeakerLayoutFromName("mono"), SPEAKERS_STEREO);
	EXPECT_EQ(SpeakerLayoutFromName("Stereo"), SPEAKERS_STEREO);

	EXPECT_STREQ(GraphicsModuleForRenderer("direct3d 11"), "vevado-d3d11.dll");
	EXPECT_STREQ(GraphicsModuleForRenderer("OpenGL"), "vevado-opengl.dll");
	EXPECT_STREQ(GraphicsModuleForRenderer(nullptr), "vevado-opengl.dll");
}

TEST(WindowVideoSettings, RecordingFormatsAndResetMessages)
{
	EXPECT_EQ(MigratedRecordingFormat("ts"), "mpegts");
	EXPECT_EQ(MigratedRecordingFormat("m3u8"), "hls");
	EXPECT_EQ(MigratedRecordingFormat("fmp4"), "fragmented_mp4");
	EXPECT_EQ(MigratedRecordingFormat("fmov"), "fragmented_mov");
	// Matching is exact here, and a name without a mapping comes back unchanged.
	EXPECT_EQ(MigratedRecordingFormat("TS"), "TS");
	EXPECT_EQ(MigratedRecordingFormat("mkv"), "mkv");

	// Zero means success, so there is no text to show.
	EXPECT_EQ(VideoResetErrorText(0), nullptr);
	EXPECT_STREQ(VideoResetErrorText(-5), "Failed to initialize video:  Graphics module not found");
	EXPECT_STREQ(VideoResetErrorText(-3), "Failed to initialize video:  Invalid parameters");
	EXPECT_STREQ(VideoResetErrorText(-2), "Failed to initialize video:\n\nRequired graphics API functionality not "
					      "found.  Your GPU may not be supported.");
	// Codes without a message of their own share the general one.
	for (int code : {-1, -4, -6}) {
		EXPECT_STREQ(VideoResetErrorText(code),
			     "Failed to initialize video.  Your GPU may not be supported, or "
			     "your graphics drivers may need to be updated.");
	}
}

} // namespace
