#pragma once

/* Which encoders an FFmpeg output format accepts, and which codecs each recording container can hold. */

#include <string>
#include <vector>

struct FFmpegFormat;

enum class FFmpegCodecType { AUDIO = 0, VIDEO = 1, UNKNOWN = 2 };

/* One FFmpeg encoder as listed for a format; the texts point into FFmpeg's own data. */
struct FFmpegCodec {
	const char *name = nullptr;
	const char *long_name = nullptr;
	int id = 0;
	FFmpegCodecType type = FFmpegCodecType::UNKNOWN;
};

/* The FFmpeg encoders that `format` can carry (every encoder when `ignoreCompatibility`), in FFmpeg's order. */
std::vector<FFmpegCodec> GetFormatCodecs(const FFmpegFormat &format, bool ignoreCompatibility);

/* Whether `codec` is one of the codec names the container table judges. */
bool IsKnownCompatibilityCodec(const char *codec);

/* Whether recording container `container` can hold `codec` (false for containers the table lacks). */
bool ContainerSupportsCodec(const std::string &container, const std::string &codec);
