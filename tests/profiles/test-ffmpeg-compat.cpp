/* FFmpeg encoders per output format (against the installed FFmpeg) and the recording-container codec table. */

#include "outputs/ffmpeg-compat.hpp"
#include "outputs/FFmpegFormat.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks which encoders are offered for an output format and which codecs a recording container
// accepts. FormatNamed asks the installed FFmpeg for a muxer and copies its names and tag table
// into an FFmpegFormat, leaving the struct at its defaults when the muxer is unknown. The format
// tests pass such a struct to GetFormatCodecs and compare the result with FFmpeg's own answers,
// while the container tests use fixed tables and need no FFmpeg lookup.
FFmpegFormat FormatNamed(const char *name)
{
	const AVOutputFormat *output = av_guess_format(name, nullptr, nullptr);
	FFmpegFormat format;
	if (output) {
		format.name = output->name;
		format.long_name = output->long_name;
		format.codecTags = output->codec_tag;
	}
	return format;
}

// Drops order and duplicates, so it serves only for membership checks; the order test below builds
// a vector instead.
std::set<std::string> Names(const std::vector<FFmpegCodec> &codecs)
{
	std::set<std::string> names;
	for (const FFmpegCodec &codec : codecs)
		names.insert(codec.name);
	return names;
}

} // namespace

TEST(ContainerCodecs, Table)
{
	struct Case {
		const char *container;
		const char *codec;
		bool supported;
	};
	// Names match by exact case: "MP4" and "H264" are refused although their lower-case forms are
	// accepted. An unknown or empty container accepts nothing, whereas mkv accepts even an empty
	// codec name.
	const Case cases[] = {
		{"mkv", "h264", true},        {"mkv", "vp9", true},       {"mkv", "", true},
		{"webm", "h264", false},      {"flv", "h264", true},      {"flv", "aac", true},
		{"flv", "hevc", false},       {"flv", "opus", false},     {"mpegts", "opus", true},
		{"mpegts", "av1", false},     {"hls", "hevc", true},      {"hls", "opus", false},
		{"mov", "prores", true},      {"mov", "opus", false},     {"fragmented_mov", "alac", true},
		{"mp4", "prores", false},     {"mp4", "pcm_f32le", true}, {"fragmented_mp4", "av1", true},
		{"hybrid_mp4", "flac", true}, {"MP4", "h264", false},     {"mp4", "H264", false},
		{"mp4", "vp9", false},        {"", "h264", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ContainerSupportsCodec(c.container, c.codec), c.supported) << c.container << " " << c.codec;
}

TEST(ContainerCodecs, KnownCodecs)
{
	for (const char *codec :
	     {"h264", "hevc", "av1", "prores", "aac", "opus", "alac", "flac", "pcm_s16le", "pcm_s24le", "pcm_f32le"})
		EXPECT_TRUE(IsKnownCompatibilityCodec(codec)) << codec;
	// vp9 is not a known codec here although mkv accepts it in the table above, so the two
	// functions answer different questions.
	for (const char *codec : {"vp9", "mp3", "", "AAC"})
		EXPECT_FALSE(IsKnownCompatibilityCodec(codec)) << codec;
	EXPECT_FALSE(IsKnownCompatibilityCodec(nullptr));
}

TEST(FormatCodecs, ListsOnlyEncodersWithATagInTheFormat)
{
	FFmpegFormat flv = FormatNamed("flv");
	FFmpegFormat mp4 = FormatNamed("mp4");
	// Fatal because an absent tag table gives an empty list, with which the negative checks below
	// would pass without testing anything.
	ASSERT_NE(flv.codecTags, nullptr);
	ASSERT_NE(mp4.codecTags, nullptr);

	std::vector<FFmpegCodec> flvCodecs = GetFormatCodecs(flv, false);
	std::set<std::string> flvNames = Names(flvCodecs);
	EXPECT_TRUE(flvNames.count("aac"));
	// Needs an installed FFmpeg that was built with libx264.
	EXPECT_TRUE(flvNames.count("libx264"));
	EXPECT_FALSE(flvNames.count("prores_ks"));
	EXPECT_FALSE(flvNames.count("flac"));
	for (const FFmpegCodec &codec : flvCodecs) {
		EXPECT_NE(codec.type, FFmpegCodecType::UNKNOWN) << codec.name;
		// av_codec_get_tag returns 0 when the table has no tag for the codec, so each listed
		// encoder must have a real one.
		EXPECT_NE(av_codec_get_tag(flv.codecTags, (enum AVCodecID)codec.id), 0u) << codec.name;
	}

	std::set<std::string> mp4Names = Names(GetFormatCodecs(mp4, false));
	for (const char *name : {"aac", "libx264", "flac", "alac"})
		EXPECT_TRUE(mp4Names.count(name)) << name;
	EXPECT_FALSE(mp4Names.count("prores_ks"));

	/* Without a tag table nothing qualifies. */
	EXPECT_TRUE(GetFormatCodecs(FFmpegFormat{}, false).empty());
}

TEST(FormatCodecs, IgnoringCompatibilityListsEveryEncoderInOrder)
{
	std::vector<std::string> expected;
	// The iterator keeps its position in this pointer, which must start as null to begin at the
	// first codec.
	void *state = nullptr;
	while (const AVCodec *codec = av_codec_iterate(&state)) {
		// FFmpeg's list mixes encoders and decoders, and only the encoders belong in the expected
		// names.
		if (av_codec_is_encoder(codec))
			expected.push_back(codec->name);
	}

	std::vector<FFmpegCodec> all = GetFormatCodecs(FFmpegFormat{}, true);
	std::vector<std::string> names;
	bool sawVideo = false, sawAudio = false, sawOther = false;
	for (const FFmpegCodec &codec : all) {
		names.push_back(codec.name);
		// Looked up by name, since several encoders can share one codec id.
		const AVCodec *info = avcodec_find_encoder_by_name(codec.name);
		ASSERT_NE(info, nullptr) << codec.name;
		// Types other than video and audio, such as subtitles, are expected as UNKNOWN.
		FFmpegCodecType type = info->type == AVMEDIA_TYPE_VIDEO   ? FFmpegCodecType::VIDEO
				       : info->type == AVMEDIA_TYPE_AUDIO ? FFmpegCodecType::AUDIO
									  : FFmpegCodecType::UNKNOWN;
		EXPECT_EQ(codec.type, type) << codec.name;
		sawVideo |= type == FFmpegCodecType::VIDEO;
		sawAudio |= type == FFmpegCodecType::AUDIO;
		sawOther |= type == FFmpegCodecType::UNKNOWN;
	}
	EXPECT_EQ(names, expected);
	// Guards the type checks: each of the three branches must have been met at least once.
	EXPECT_TRUE(sawVideo && sawAudio && sawOther);
	// With compatibility ignored the format has no effect, so flv lists as many encoders as an
	// empty format.
	EXPECT_EQ(names.size(), GetFormatCodecs(FormatNamed("flv"), true).size());
}
