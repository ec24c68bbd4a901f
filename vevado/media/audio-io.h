#pragma once

/* The engine's audio output: a real-time thread that asks its input for one block of mixed audio
 * per AUDIO_OUTPUT_FRAMES and hands every mix to the callbacks connected to it, converted to the
 * format each of them asked for. */

#include "util/c99defs.h"

VEVADO_EXTERN_C_BEGIN

#define MAX_AV_PLANES 8
#define MAX_AUDIO_MIXES 6
#define MAX_AUDIO_CHANNELS 8
#define AUDIO_OUTPUT_FRAMES 1024

#define AUDIO_OUTPUT_SUCCESS 0
#define AUDIO_OUTPUT_INVALIDPARAM -1
#define AUDIO_OUTPUT_FAIL -2

enum audio_format {
	AUDIO_FORMAT_UNKNOWN,
	AUDIO_FORMAT_U8BIT,
	AUDIO_FORMAT_16BIT,
	AUDIO_FORMAT_32BIT,
	AUDIO_FORMAT_FLOAT,
	AUDIO_FORMAT_U8BIT_PLANAR,
	AUDIO_FORMAT_16BIT_PLANAR,
	AUDIO_FORMAT_32BIT_PLANAR,
	AUDIO_FORMAT_FLOAT_PLANAR,
};

enum speaker_layout {
	SPEAKERS_UNKNOWN = 0,
	SPEAKERS_MONO = 1,
	SPEAKERS_STEREO = 2,
	SPEAKERS_2POINT1 = 3,
	SPEAKERS_4POINT0 = 4,
	SPEAKERS_4POINT1 = 5,
	SPEAKERS_5POINT1 = 6,
	SPEAKERS_7POINT1 = 8,
};

struct audio_output;
typedef struct audio_output audio_t;

/* Audio handed to a connected callback: one plane per channel for planar formats, else one
 * interleaved plane; `timestamp` (ns, os_gettime_ns clock) is the time of the first frame. */
struct audio_data {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t frames;
	uint64_t timestamp;
};

/* One block of every mix, float planar at the output's rate and channel count, AUDIO_OUTPUT_FRAMES
 * frames per channel, zeroed before the input callback fills it. */
struct audio_output_data {
	float *data[MAX_AUDIO_CHANNELS];
};

/* Fills `mixes` (MAX_AUDIO_MIXES entries) for the clock block that ends at `clock_ts`; sets *out_ts to
 * the timestamp of the audio it mixed. Returns false when it produced no block this time. Runs on the
 * audio thread. */
typedef bool (*audio_input_callback_t)(void *param, uint64_t clock_ts, uint64_t *out_ts,
				       struct audio_output_data *mixes);

struct audio_output_info {
	const char *name;
	uint32_t samples_per_sec;
	enum audio_format format; /* format handed to callbacks connected without a conversion */
	enum speaker_layout speakers;
	audio_input_callback_t input_callback;
	void *input_param;
};

/* What a connected callback wants; zero members take the output's value. */
struct audio_convert_info {
	uint32_t samples_per_sec;
	enum audio_format format;
	enum speaker_layout speakers;
	bool allow_clipping;
};

typedef void (*audio_output_callback_t)(void *param, size_t mix_idx, struct audio_data *data);

/* Opens an output and starts its thread; *audio receives the handle (caller closes it). Returns an
 * AUDIO_OUTPUT_* code. */
EXPORT int audio_output_open(audio_t **audio, const struct audio_output_info *info);
/* Stops the thread and frees the output; NULL is allowed. */
EXPORT void audio_output_close(audio_t *audio);

/* Connects `callback(param, mix_idx, data)` to one mix; `conversion` (copied, may be NULL) selects the
 * format it receives. False for a bad mix index, an unsupported conversion or a pair already there. */
EXPORT bool audio_output_connect(audio_t *audio, size_t mix_idx, const struct audio_convert_info *conversion,
				 audio_output_callback_t callback, void *param);
/* Disconnects a callback; waits for a running call on another thread, not for one on this thread. */
EXPORT void audio_output_disconnect(audio_t *audio, size_t mix_idx, audio_output_callback_t callback, void *param);
/* Whether any callback is connected. */
EXPORT bool audio_output_active(const audio_t *audio);

/* Frames per block. */
EXPORT size_t audio_output_get_block_size(const audio_t *audio);
/* Planes of the output format (channels when planar, else 1). */
EXPORT size_t audio_output_get_planes(const audio_t *audio);
/* Channels of the output's speaker layout. */
EXPORT size_t audio_output_get_channels(const audio_t *audio);
/* Sample rate of the output. */
EXPORT uint32_t audio_output_get_sample_rate(const audio_t *audio);
/* The output's settings (borrowed; `name` may be NULL). */
EXPORT const struct audio_output_info *audio_output_get_info(const audio_t *audio);

/* Channels of a speaker layout (0 for SPEAKERS_UNKNOWN and unknown values). */
static inline uint32_t get_audio_channels(enum speaker_layout speakers)
{
	switch (speakers) {
	case SPEAKERS_MONO:
		return 1;
	case SPEAKERS_STEREO:
		return 2;
	case SPEAKERS_2POINT1:
		return 3;
	case SPEAKERS_4POINT0:
		return 4;
	case SPEAKERS_4POINT1:
		return 5;
	case SPEAKERS_5POINT1:
		return 6;
	case SPEAKERS_7POINT1:
		return 8;
	case SPEAKERS_UNKNOWN:
		break;
	}
	return 0;
}

/* Bytes of one sample of one channel (0 for AUDIO_FORMAT_UNKNOWN). */
static inline size_t get_audio_bytes_per_channel(enum audio_format format)
{
	switch (format) {
	case AUDIO_FORMAT_U8BIT:
	case AUDIO_FORMAT_U8BIT_PLANAR:
		return 1;
	case AUDIO_FORMAT_16BIT:
	case AUDIO_FORMAT_16BIT_PLANAR:
		return 2;
	case AUDIO_FORMAT_32BIT:
	case AUDIO_FORMAT_32BIT_PLANAR:
	case AUDIO_FORMAT_FLOAT:
	case AUDIO_FORMAT_FLOAT_PLANAR:
		return 4;
	case AUDIO_FORMAT_UNKNOWN:
		break;
	}
	return 0;
}

/* Whether the format keeps one plane per channel. */
static inline bool is_audio_planar(enum audio_format format)
{
	switch (format) {
	case AUDIO_FORMAT_U8BIT_PLANAR:
	case AUDIO_FORMAT_16BIT_PLANAR:
	case AUDIO_FORMAT_32BIT_PLANAR:
	case AUDIO_FORMAT_FLOAT_PLANAR:
		return true;
	default:
		return false;
	}
}

/* Planes a buffer of this format and layout has. */
static inline size_t get_audio_planes(enum audio_format format, enum speaker_layout speakers)
{
	return is_audio_planar(format) ? get_audio_channels(speakers) : 1;
}

/* Bytes of one frame in one plane. */
static inline size_t get_audio_size(enum audio_format format, enum speaker_layout speakers, uint32_t frames)
{
	size_t bytes = get_audio_bytes_per_channel(format);
	if (!is_audio_planar(format))
		bytes *= get_audio_channels(speakers);
	return bytes * frames;
}

/* Nanoseconds spanned by `frames` at `rate` (rate > 0). */
static inline uint64_t audio_frames_to_ns(uint32_t rate, uint64_t frames)
{
	return (frames / rate) * 1000000000ULL + ((frames % rate) * 1000000000ULL) / rate;
}

/* Frames spanned by `ns` at `rate`, rounded down. */
static inline uint64_t ns_to_audio_frames(uint32_t rate, uint64_t ns)
{
	return (ns / 1000000000ULL) * rate + ((ns % 1000000000ULL) * rate) / 1000000000ULL;
}

VEVADO_EXTERN_C_END
