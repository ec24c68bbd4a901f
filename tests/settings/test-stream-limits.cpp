/* The stream page's standalone rules: custom-address protocol detection, the recommended-limits text, the nearest
 * allowed resolution and frame rate, and the fallback encoders offered when a service refuses a codec. */

#include "settings/stream-page-helpers.hpp"
#include "util/message-boxes.hpp"

#include <gtest/gtest.h>

// Each test feeds a table of inputs to free functions and compares the results, with no dialog and
// no shared state, so the tests can run in any order. The tables concentrate on the edges: ties,
// unset limits, values just above a maximum and text that does not parse. Where two candidates are
// equally near, the first listed wins, so the order of the lists is part of what is tested.
TEST(StreamLimits, CustomAddressProtocolFollowsItsCaseSensitivePrefix)
{
	// The flag matters only for rtmps, which becomes RTMP when that protocol is not registered;
	// rist is detected even with the flag false. Addresses are not trimmed, so a leading space
	// defeats the srt prefix.
	struct Case {
		const char *address;
		bool rtmpsRegistered;
		const char *protocol;
	} cases[] = {
		{"", true, "RTMP"},
		{"rtmp://h/app", true, "RTMP"},
		{"rtmps://h/app", true, "RTMPS"},
		{"rtmps://h/app", false, "RTMP"},
		{"srt://h:9000", true, "SRT"},
		{"rist://h:9000", false, "RIST"},
		{"SRT://h:9000", true, "RTMP"},
		{" srt://h:9000", true, "RTMP"},
		{"https://h/whip", true, "RTMP"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(DetectCustomServerProtocol(c.address, c.rtmpsRegistered), c.protocol) << c.address;
}

TEST(StreamLimits, RecommendedTextListsOnlyTheLimitsThatAreSet)
{
	// The expected texts use the same translation lookups as the code, so the test does not depend
	// on the wording.
	QString video = QTStr("Basic.Settings.Stream.Recommended.MaxVideoBitrate");
	QString audio = QTStr("Basic.Settings.Stream.Recommended.MaxAudioBitrate");
	QString resolution = QTStr("Basic.Settings.Stream.Recommended.MaxResolution");
	QString fps = QTStr("Basic.Settings.Stream.Recommended.MaxFPS");

	// Zero or an empty list means no limit, and such a limit leaves neither a line nor a stray
	// separator.
	EXPECT_EQ(RecommendedLimitsText(0, 0, {}, 0), "");
	EXPECT_EQ(RecommendedLimitsText(0, 0, {}, 30), fps.arg(30));
	EXPECT_EQ(RecommendedLimitsText(6000, 160, {}, 0), video.arg(6000) + "<br>" + audio.arg(160));
	/* The largest by width + height, the first on ties. */
	std::vector<zoz_service_resolution> list = {{1280, 720}, {1920, 1080}, {1080, 1920}, {852, 480}};
	// 1920x1080 and 1080x1920 both sum to 3000, so the earlier one is named.
	EXPECT_EQ(RecommendedLimitsText(0, 128, list, 60),
		  audio.arg(128) + "<br>" + resolution.arg("1920x1080") + "<br>" + fps.arg(60));
}

TEST(StreamLimits, NearestResolutionByManhattanDistance)
{
	std::vector<zoz_service_resolution> list = {{1920, 1080}, {1280, 720}, {852, 480}};
	struct Case {
		int cx, cy, bestCx, bestCy;
	} cases[] = {
		{1366, 768, 1280, 720},                            /* 134 against 866 */
		{1920, 1080, 1920, 1080}, {1600, 900, 1920, 1080}, /* 500 against 500: the first listed */
		{0, 0, 852, 480},         {4000, 3000, 1920, 1080},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(NearestResolution(list, c.cx, c.cy), std::make_pair(c.bestCx, c.bestCy))
			<< c.cx << "x" << c.cy;
	}
	// With nothing to choose from, the requested size comes back unchanged.
	EXPECT_EQ(NearestResolution({}, 1366, 768), std::make_pair(1366, 768));
}

TEST(StreamLimits, ResolutionTextsReadOnlyAsTwoNumbers)
{
	EXPECT_EQ(ReadResolution("1280x720"), std::make_pair(1280, 720));
	EXPECT_EQ(ReadResolution(" 852x480 "), std::make_pair(852, 480));
	// Both numbers must be present with nothing after them. Outer spaces are accepted, as the case
	// above shows.
	for (const char *bad : {"", "1280", "1280x", "x720", "1280x720x1", "abcxdef", "1280*720"})
		EXPECT_FALSE(ReadResolution(bad).has_value()) << bad;
}

TEST(StreamLimits, NearestAllowedRateStaysAtOrBelowTheMaximum)
{
	// The expected values below are indexes into this list, so inserting or reordering a rate
	// shifts them.
	QStringList rates = {"10", "20", "24 NTSC", "25 PAL", "29.97", "30", "48", "50 PAL", "59.94", "60"};
	struct Case {
		double current;
		int maxFps;
		int expected;
	} cases[] = {
		{60, 30, 5},                                           /* 30 */
		{30, 30, 5}, {29.97, 30, 4}, {25, 30, 3}, {48, 50, 6}, /* 48 below 50 */
		{60, 60, 9}, {60, 5, -1},                              /* nothing allowed */
		{22, 60, 1},                                           /* 20 and 24 are both 2 away: the first */
	};
	for (const Case &c : cases)
		EXPECT_EQ(NearestAllowedRate(rates, c.current, c.maxFps), c.expected)
			<< c.current << " max " << c.maxFps;
	// The leading number counts and the suffix is ignored; text without a number reads as 0.
	EXPECT_DOUBLE_EQ(RateOfText("24 NTSC"), 24.0);
	EXPECT_DOUBLE_EQ(RateOfText("59.94"), 59.94);
	EXPECT_DOUBLE_EQ(RateOfText("PAL"), 0.0);
}

TEST(StreamLimits, FallbackEncodersKeepTheHardwareFamily)
{
	// Full encoder ids and simple-mode names go through separate functions. In the simple table
	// plain "nvenc" falls to "x264", although the family's HEVC and AV1 names fall to "nvenc".
	struct Case {
		const char *from, *to;
	} video[] =
		{
			{"zoz_nvenc_hevc_tex", "zoz_nvenc_h264_tex"},
			{"zoz_legacy_av1_nvenc", "zoz_nvenc_h264_tex"},
			{"h265_texture_amf", "h264_texture_amf"},
			{"av1_texture_amf", "h264_texture_amf"},
			{"zoz_qsv11_av1", "zoz_qsv11"},
			{"zoz_x264", "zoz_x264"},
			{"ffmpeg_svt_av1", "zoz_x264"},
			{"ZOZ_QSV11_AV1", "zoz_x264"},
			{"com.apple.videotoolbox.videoencoder.ave.hevc", "com.apple.videotoolbox.videoencoder.ave.avc"},
		},
	  simple[] = {
		  {"nvenc_hevc", "nvenc"},      {"nvenc_av1", "nvenc"}, {"amd_hevc", "amd"}, {"amd_av1", "amd"},
		  {"apple_hevc", "apple_h264"}, {"qsv_av1", "qsv"},     {"x264", "x264"},    {"nvenc", "x264"},
	  };
	for (const Case &c : video)
		EXPECT_EQ(FallbackVideoEncoder(c.from), c.to) << c.from;
	for (const Case &c : simple)
		EXPECT_EQ(FallbackSimpleEncoder(c.from), c.to) << c.from;
}
