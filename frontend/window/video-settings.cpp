/*
 * Turns stored profile texts and numbers into engine values: picture sizes, frame rates, formats,
 * sound layouts, a graphics module name and messages. The functions share no changing state and
 * may be called in any order, as their tables are constant. The name lookups give a fallback for
 * null or unknown text instead of reporting an error. ConfigFPS reads the profile itself and
 * leaves the common-list case to CommonFPS.
 */
#include "video-settings.hpp"
#include "util/basic-ini-keys.hpp"

#include <util/config-file.h>

#include <cstring>
#include <strings.h>

std::pair<uint32_t, uint32_t> DefaultBaseSize(uint32_t cx, uint32_t cy, bool pre19Defaults)
{
	// Exactly 1920 x 1080 is not above the limit and is kept. The cap is a fixed size and does not
	// follow the screen's aspect ratio.
	if (!pre19Defaults && cx * cy > 1920u * 1080u)
		return {1920, 1080};
	return {cx, cy};
}

std::pair<uint32_t, uint32_t> DefaultOutputSize(uint32_t baseCX, uint32_t baseCY)
{
	static const double scales[] = {1.0, 1.25, (1.0 / 0.75), 1.5,  (1.0 / 0.6), 1.75,
					2.0, 2.25, 2.5,          2.75, 3.0,         0.0};

	uint32_t cx = baseCX;
	uint32_t cy = baseCY;
	// The product is taken in 64 bits so that a large canvas cannot wrap around. The 0.0 entry
	// ends the list. For 1920 x 1080 the factors 1, 1.25 and 4/3 leave too many pixels, and 1.5
	// gives 1280 x 720, exactly 921,600, which stops the loop.
	for (size_t i = 0; (uint64_t)cx * cy > 921600 && scales[i] > 0.0; i++) {
		// Each try divides the canvas size, not the previous result, so rounding down does not add
		// up.
		cx = (uint32_t)((double)baseCX / scales[i]);
		cy = (uint32_t)((double)baseCY / scales[i]);
	}
	return {cx, cy};
}

void CommonFPS(const char *text, uint32_t &num, uint32_t &den)
{
	static const struct {
		const char *name;
		uint32_t num, den;
	} common[] = {
		{"10", 10, 1}, {"20", 20, 1},     {"24 NTSC", 24000, 1001}, {"25 PAL", 25, 1}, {"29.97", 30000, 1001},
		{"48", 48, 1}, {"50 PAL", 50, 1}, {"59.94", 60000, 1001},   {"60", 60, 1},
	};
	// Set before the search, so null and unknown texts end with 30/1. A plain "30" has no row and
	// gets its rate here too.
	num = 30;
	den = 1;
	if (!text)
		return;
	for (const auto &entry : common) {
		if (strcmp(text, entry.name) == 0) {
			num = entry.num;
			den = entry.den;
			return;
		}
	}
}

void ConfigFPS(config_t *profile, uint32_t &num, uint32_t &den)
{
	// Types 1 and 2 take the numbers as stored; the 30/1 fallback exists only in the list case.
	uint64_t type = cfg::get_uint(profile, basic_ini::Video::FPSType);
	if (type == 1) {
		num = (uint32_t)cfg::get_uint(profile, basic_ini::Video::FPSInt);
		den = 1;
	} else if (type == 2) {
		num = (uint32_t)cfg::get_uint(profile, basic_ini::Video::FPSNum);
		den = (uint32_t)cfg::get_uint(profile, basic_ini::Video::FPSDen);
	} else {
		CommonFPS(cfg::get_string(profile, basic_ini::Video::FPSCommon), num, den);
	}
}

enum video_format VideoFormatFromName(const char *name)
{
	static const struct {
		const char *name;
		enum video_format format;
	} formats[] = {
		{"I420", VIDEO_FORMAT_I420}, {"NV12", VIDEO_FORMAT_NV12}, {"I444", VIDEO_FORMAT_I444},
		{"I010", VIDEO_FORMAT_I010}, {"P010", VIDEO_FORMAT_P010}, {"P216", VIDEO_FORMAT_P216},
		{"P416", VIDEO_FORMAT_P416},
	};
	for (const auto &entry : formats) {
		// Case is ignored here; null matches no row and ends at BGRA.
		if (name && strcasecmp(name, entry.name) == 0)
			return entry.format;
	}
	return VIDEO_FORMAT_BGRA;
}

enum video_colorspace ColorSpaceFromName(const char *name)
{
	if (!name)
		return VIDEO_CS_SRGB;
	if (strcmp(name, "601") == 0)
		return VIDEO_CS_601;
	if (strcmp(name, "709") == 0)
		return VIDEO_CS_709;
	if (strcmp(name, "2100PQ") == 0)
		return VIDEO_CS_2100_PQ;
	if (strcmp(name, "2100HLG") == 0)
		return VIDEO_CS_2100_HLG;
	return VIDEO_CS_SRGB;
}

enum video_range_type ColorRangeFromName(const char *name)
{
	return name && strcasecmp(name, "Full") == 0 ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
}

enum zoz_scale_type ScaleTypeFromName(const char *name)
{
	if (name && strcasecmp(name, "bilinear") == 0)
		return ZOZ_SCALE_BILINEAR;
	if (name && strcasecmp(name, "lanczos") == 0)
		return ZOZ_SCALE_LANCZOS;
	if (name && strcasecmp(name, "area") == 0)
		return ZOZ_SCALE_AREA;
	return ZOZ_SCALE_BICUBIC;
}

enum speaker_layout SpeakerLayoutFromName(const char *name)
{
	// Stereo has no row: it is the answer for whatever the table does not name.
	static const struct {
		const char *name;
		enum speaker_layout layout;
	} layouts[] = {
		{"Mono", SPEAKERS_MONO},   {"2.1", SPEAKERS_2POINT1}, {"4.0", SPEAKERS_4POINT0},
		{"4.1", SPEAKERS_4POINT1}, {"5.1", SPEAKERS_5POINT1}, {"7.1", SPEAKERS_7POINT1},
	};
	for (const auto &entry : layouts) {
		if (name && strcmp(name, entry.name) == 0)
			return entry.layout;
	}
	return SPEAKERS_STEREO;
}

const char *GraphicsModuleForRenderer(const char *renderer)
{
	return renderer && strcasecmp(renderer, "Direct3D 11") == 0 ? "vevado-d3d11.dll" : "vevado-opengl.dll";
}

std::string MigratedRecordingFormat(const std::string &format)
{
	// None of the new names is itself an old one, so migrating a value twice changes nothing more.
	if (format == "ts")
		return "mpegts";
	if (format == "m3u8")
		return "hls";
	if (format == "fmp4")
		return "fragmented_mp4";
	if (format == "fmov")
		return "fragmented_mov";
	return format;
}

const char *VideoResetErrorText(int code)
{
	switch (code) {
	// Success gives null, so a caller can test the pointer to see whether there is a message.
	case ZOZ_VIDEO_SUCCESS:
		return nullptr;
	case ZOZ_VIDEO_MODULE_NOT_FOUND:
		return "Failed to initialize video:  Graphics module not found";
	case ZOZ_VIDEO_INVALID_PARAM:
		return "Failed to initialize video:  Invalid parameters";
	case ZOZ_VIDEO_NOT_SUPPORTED:
		return "Failed to initialize video:\n\nRequired graphics API functionality not found.  Your GPU may "
		       "not be supported.";
	default:
		return "Failed to initialize video.  Your GPU may not be supported, or your graphics drivers may need "
		       "to be updated.";
	}
}
