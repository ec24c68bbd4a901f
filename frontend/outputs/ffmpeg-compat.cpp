/* FFmpeg encoder listing per output format and the recording-container codec table. */

#include "outputs/ffmpeg-compat.hpp"

#include "outputs/FFmpegFormat.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unordered_map>
#include <unordered_set>

namespace {

using CodecSet = std::unordered_set<std::string>;

// A codec missing here can still pass ContainerSupportsCodec for mkv, whose empty set skips the
// name check.
const CodecSet knownCodecs = {"h264", "hevc", "av1",       "prores",    "aac",      "opus",
			      "alac", "flac", "pcm_s16le", "pcm_s24le", "pcm_f32le"};

// The known codecs without prores; the three MP4 variants below share this set.
const CodecSet mp4Codecs = {"h264", "hevc", "av1",       "aac",       "opus",
			    "alac", "flac", "pcm_s16le", "pcm_s24le", "pcm_f32le"};

// Unlike the MP4 set, this takes prores but leaves out av1, opus and flac.
const CodecSet movCodecs = {"h264", "hevc", "prores", "aac", "alac", "pcm_s16le", "pcm_s24le", "pcm_f32le"};

/* An empty set means the container takes every codec. */
const std::unordered_map<std::string, CodecSet> containerCodecs = {
	{"flv", {"h264", "aac"}},
	{"mpegts", {"h264", "hevc", "aac", "opus"}},
	{"hls", {"h264", "hevc", "aac"}},
	{"mp4", mp4Codecs},
	{"fragmented_mp4", mp4Codecs},
	{"hybrid_mp4", mp4Codecs},
	{"mov", movCodecs},
	{"fragmented_mov", movCodecs},
	{"mkv", {}},
};

// Subtitle and other encoders come out as UNKNOWN and stay in the list.
FFmpegCodecType CodecType(enum AVMediaType type)
{
	switch (type) {
	case AVMEDIA_TYPE_VIDEO:
		return FFmpegCodecType::VIDEO;
	case AVMEDIA_TYPE_AUDIO:
		return FFmpegCodecType::AUDIO;
	default:
		return FFmpegCodecType::UNKNOWN;
	}
}

} // namespace

std::vector<FFmpegCodec> GetFormatCodecs(const FFmpegFormat &format, bool ignoreCompatibility)
{
	std::vector<FFmpegCodec> codecs;
	void *state = nullptr;
	// FFmpeg keeps its place in state, which must start as null; a null codec ends the walk.
	while (const AVCodec *codec = av_codec_iterate(&state)) {
		if (!av_codec_is_encoder(codec))
			continue;
		// A tag of 0 means the format's table has no entry for this codec id. A format without a
		// table therefore yields an empty list unless compatibility is ignored.
		if (!ignoreCompatibility && (!format.codecTags || av_codec_get_tag(format.codecTags, codec->id) == 0))
			continue;
		codecs.push_back({codec->name, codec->long_name, (int)codec->id, CodecType(codec->type)});
	}
	return codecs;
}

bool IsKnownCompatibilityCodec(const char *codec)
{
	return codec && knownCodecs.count(codec) != 0;
}

bool ContainerSupportsCodec(const std::string &container, const std::string &codec)
{
	auto entry = containerCodecs.find(container);
	if (entry == containerCodecs.end())
		return false;
	// For example, flv with opus gives false, while mkv gives true even for a name that
	// knownCodecs lacks.
	return entry->second.empty() || entry->second.count(codec) != 0;
}
