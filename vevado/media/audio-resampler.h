#pragma once

/* Sample-rate, sample-format and channel-layout conversion of audio blocks. */

#include "media/audio-io.h"

VEVADO_EXTERN_C_BEGIN

struct resample_info {
	uint32_t samples_per_sec;
	enum audio_format format;
	enum speaker_layout speakers;
};

struct audio_resampler;
typedef struct audio_resampler audio_resampler_t;

/* New converter from `src` to `dst` (both copied), or NULL for an unknown format or layout; caller
 * destroys it. */
EXPORT audio_resampler_t *audio_resampler_create(const struct resample_info *dst, const struct resample_info *src);
/* Frees a converter; NULL is allowed. */
EXPORT void audio_resampler_destroy(audio_resampler_t *rs);

/* Converts `in_frames` frames of `input` (planes as the source format has them). `output` receives
 * planes owned by the converter, valid until its next call; *out_frames their length; *ts_offset the
 * converter's delay in ns, to subtract from the input's timestamp. False on a conversion error. */
EXPORT bool audio_resampler_resample(audio_resampler_t *rs, uint8_t *output[MAX_AV_PLANES], uint32_t *out_frames,
				     uint64_t *ts_offset, const uint8_t *const input[MAX_AV_PLANES],
				     uint32_t in_frames);

VEVADO_EXTERN_C_END
