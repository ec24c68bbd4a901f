/*
 * Stateless arithmetic and name lookups; a null encoder or protocol name gets the default answer.
 */
#include "settings/output-page-math.hpp"

#include <cstring>
#include <strings.h>

int64_t ReplayBufferEstimateMB(int64_t seconds, int64_t videoKbps, int64_t audioKbps)
{
	// Kilobits times 125 are bytes: 20 seconds at 6000 + 160 kbps are 15400000 bytes, which gives
	// 14.
	int64_t estimate = seconds * (videoKbps + audioKbps) * 125 / 1048576;
	return estimate < 1 ? 1 : estimate;
}

int64_t ReplayBufferLimitMB(uint64_t totalMemoryBytes)
{
	if (totalMemoryBytes == 0)
		return 8192;
	// The shift divides by 4 and by 1 MiB at once: 16 GiB gives 12288.
	return (int64_t)((totalMemoryBytes * 3) >> 22);
}

const char *SimplePresetKey(const char *encoder)
{
	auto is = [encoder](const char *name) { return encoder && strcmp(encoder, name) == 0; };
	if (is("qsv") || is("qsv_av1"))
		return "QSVPreset";
	if (is("nvenc") || is("nvenc_hevc") || is("nvenc_av1"))
		return "NVENCPreset2";
	if (is("amd") || is("amd_hevc"))
		return "AMDPreset";
	if (is("amd_av1"))
		return "AMDAV1Preset";
	if (is("apple_h264") || is("apple_hevc"))
		return "ApplePreset";
	return "Preset";
}

bool ProtocolTakesMultipleTracks(const char *protocol)
{
	// Only the leading letters are compared.
	return protocol && (strncasecmp(protocol, "srt", 3) == 0 || strncasecmp(protocol, "rist", 4) == 0);
}
