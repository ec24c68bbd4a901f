#pragma once

/* Pure rules that turn profile settings into engine video and audio settings. */

#include <zoz.h>
#include <zoz-video.h>
#include <media/audio-io.h>

#include <cstdint>
#include <string>
#include <utility>

/* The canvas size for a primary screen of `cx` x `cy` pixels: capped to 1920 x 1080 above 2,073,600 pixels
 * unless `pre19Defaults`. */
std::pair<uint32_t, uint32_t> DefaultBaseSize(uint32_t cx, uint32_t cy, bool pre19Defaults);

/* The default output size for a canvas: scaled down by the first factor of 1, 1.25, 4/3, 1.5, 5/3, 1.75, 2, 2.25,
 * 2.5, 2.75, 3 that keeps it at or below 921,600 pixels (the last factor when none does). */
std::pair<uint32_t, uint32_t> DefaultOutputSize(uint32_t baseCX, uint32_t baseCY);

/* Frame rate of the profile's Video section (FPSType 1 integer, 2 fraction, otherwise the common list). */
void ConfigFPS(config_t *profile, uint32_t &num, uint32_t &den);
/* Frame rate of a common-list text ("29.97" is 30000/1001); 30/1 for an unknown text. */
void CommonFPS(const char *text, uint32_t &num, uint32_t &den);

enum video_format VideoFormatFromName(const char *name);
enum video_colorspace ColorSpaceFromName(const char *name);
enum video_range_type ColorRangeFromName(const char *name);
enum zoz_scale_type ScaleTypeFromName(const char *name);
enum speaker_layout SpeakerLayoutFromName(const char *name);
/* The graphics module for a Video/Renderer value. */
const char *GraphicsModuleForRenderer(const char *renderer);

/* The current name of a stored recording format ("ts" -> "mpegts", "m3u8" -> "hls", "fmp4" -> "fragmented_mp4",
 * "fmov" -> "fragmented_mov"); other names unchanged. */
std::string MigratedRecordingFormat(const std::string &format);

/* The start-up message for a failed video reset code (never null for a non-zero code). */
const char *VideoResetErrorText(int code);
