/*
 * Wraps libswresample to convert audio blocks between sample rates, formats and speaker layouts.
 * Creation maps both descriptions to FFmpeg's enums and layouts and starts a SwrContext. Each
 * resample call then sizes the converter's own planes, converts into them and lends them to the
 * caller. The context keeps filter history between calls, so the blocks of one stream must go
 * through one converter in order. Nothing here locks, so calls on one converter must not overlap.
 */
#include "media/audio-resampler.h"
#include "util/bmem.h"
#include "util/base.h"

#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>

struct audio_resampler {
	struct SwrContext *swr;
	struct resample_info src;
	struct resample_info dst;
	size_t dst_planes;
	size_t dst_frame_bytes; /* bytes of one frame in one output plane */
	/* The first dst_planes entries share one capacity; the rest stay NULL. */
	uint8_t *output[MAX_AV_PLANES];
	uint32_t output_capacity; /* frames */
};

static enum AVSampleFormat convert_format(enum audio_format format)
{
	switch (format) {
	case AUDIO_FORMAT_U8BIT:
		return AV_SAMPLE_FMT_U8;
	case AUDIO_FORMAT_16BIT:
		return AV_SAMPLE_FMT_S16;
	case AUDIO_FORMAT_32BIT:
		return AV_SAMPLE_FMT_S32;
	case AUDIO_FORMAT_FLOAT:
		return AV_SAMPLE_FMT_FLT;
	case AUDIO_FORMAT_U8BIT_PLANAR:
		return AV_SAMPLE_FMT_U8P;
	case AUDIO_FORMAT_16BIT_PLANAR:
		return AV_SAMPLE_FMT_S16P;
	case AUDIO_FORMAT_32BIT_PLANAR:
		return AV_SAMPLE_FMT_S32P;
	case AUDIO_FORMAT_FLOAT_PLANAR:
		return AV_SAMPLE_FMT_FLTP;
	case AUDIO_FORMAT_UNKNOWN:
		break;
	}
	return AV_SAMPLE_FMT_NONE;
}

/* Returns false with *layout untouched for an unknown value, so the result must be checked before
   the layout is used. */
static bool convert_layout(enum speaker_layout speakers, AVChannelLayout *layout)
{
	static const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
	static const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
	static const AVChannelLayout l2point1 = AV_CHANNEL_LAYOUT_2POINT1;
	static const AVChannelLayout l4point0 = AV_CHANNEL_LAYOUT_4POINT0;
	static const AVChannelLayout l4point1 = AV_CHANNEL_LAYOUT_4POINT1;
	static const AVChannelLayout l5point1 = AV_CHANNEL_LAYOUT_5POINT1;
	static const AVChannelLayout l7point1 = AV_CHANNEL_LAYOUT_7POINT1;

	switch (speakers) {
	case SPEAKERS_MONO:
		*layout = mono;
		return true;
	case SPEAKERS_STEREO:
		*layout = stereo;
		return true;
	case SPEAKERS_2POINT1:
		*layout = l2point1;
		return true;
	case SPEAKERS_4POINT0:
		*layout = l4point0;
		return true;
	case SPEAKERS_4POINT1:
		*layout = l4point1;
		return true;
	case SPEAKERS_5POINT1:
		*layout = l5point1;
		return true;
	case SPEAKERS_7POINT1:
		*layout = l7point1;
		return true;
	case SPEAKERS_UNKNOWN:
		break;
	}
	return false;
}

audio_resampler_t *audio_resampler_create(const struct resample_info *dst, const struct resample_info *src)
{
	if (!dst || !src || !dst->samples_per_sec || !src->samples_per_sec)
		return NULL;

	enum AVSampleFormat src_fmt = convert_format(src->format);
	enum AVSampleFormat dst_fmt = convert_format(dst->format);
	AVChannelLayout src_layout, dst_layout;
	if (src_fmt == AV_SAMPLE_FMT_NONE || dst_fmt == AV_SAMPLE_FMT_NONE ||
	    !convert_layout(src->speakers, &src_layout) || !convert_layout(dst->speakers, &dst_layout))
		return NULL;

	struct SwrContext *swr = NULL;
	/* On failure the library frees the context itself, so the error path below has nothing to
	   release. */
	int err = swr_alloc_set_opts2(&swr, &dst_layout, dst_fmt, (int)dst->samples_per_sec, &src_layout, src_fmt,
				      (int)src->samples_per_sec, 0, NULL);
	if (err < 0 || !swr) {
		blog(LOG_ERROR, "audio_resampler_create: swr_alloc_set_opts2 failed (%d)", err);
		return NULL;
	}

	/* A mono source plays at its own level on the front left and right channels rather than split
	 * -3 dB, so a microphone sounds as loud in stereo as it does alone. */
	if (src->speakers == SPEAKERS_MONO && dst->speakers != SPEAKERS_MONO) {
		/* With one input channel, entry i is the gain into output channel i. In 5.1 the first two
		   get 1.0 and the other four get 0, so they stay silent. The matrix has to be set before
		   swr_init. */
		double matrix[MAX_AUDIO_CHANNELS] = {1.0, 1.0};
		err = swr_set_matrix(swr, matrix, 1);
		if (err < 0)
			blog(LOG_WARNING, "audio_resampler_create: swr_set_matrix failed (%d)", err);
	}

	err = swr_init(swr);
	if (err < 0) {
		blog(LOG_ERROR, "audio_resampler_create: swr_init failed (%d)", err);
		swr_free(&swr);
		return NULL;
	}

	audio_resampler_t *rs = bzalloc(sizeof(*rs));
	rs->swr = swr;
	rs->src = *src;
	rs->dst = *dst;
	rs->dst_planes = get_audio_planes(dst->format, dst->speakers);
	/* Stereo float gives 8 bytes interleaved, but 4 per plane when planar. */
	rs->dst_frame_bytes = get_audio_size(dst->format, dst->speakers, 1);
	return rs;
}

void audio_resampler_destroy(audio_resampler_t *rs)
{
	if (!rs)
		return;
	swr_free(&rs->swr);
	for (size_t i = 0; i < MAX_AV_PLANES; i++)
		bfree(rs->output[i]);
	bfree(rs);
}

/* Only grows the planes. Old contents are dropped, not copied, and pointers lent out by an earlier
   call become invalid. */
static void ensure_output(audio_resampler_t *rs, uint32_t frames)
{
	if (frames <= rs->output_capacity)
		return;
	for (size_t i = 0; i < rs->dst_planes; i++) {
		bfree(rs->output[i]);
		rs->output[i] = bmalloc(rs->dst_frame_bytes * frames);
	}
	rs->output_capacity = frames;
}

bool audio_resampler_resample(audio_resampler_t *rs, uint8_t *output[MAX_AV_PLANES], uint32_t *out_frames,
			      uint64_t *ts_offset, const uint8_t *const input[MAX_AV_PLANES], uint32_t in_frames)
{
	/* A NULL input would tell swr_convert to flush its buffered samples, so it is refused here. */
	if (!rs || !output || !out_frames || !input)
		return false;

	/* Read before converting: this is the audio still held from earlier blocks, which comes out
	   ahead of this input. At 48000 Hz, 48 held frames give 1000000 ns. */
	int64_t delay = swr_get_delay(rs->swr, 1000000000LL);
	/* An upper bound that includes held samples: 1024 frames from 44100 to 48000 Hz need about
	   1115, plus whatever is waiting. */
	int estimate = swr_get_out_samples(rs->swr, (int)in_frames);
	if (estimate < 0)
		return false;
	ensure_output(rs, (uint32_t)estimate + 1);

	/* May return fewer frames than the capacity, even 0 while the filter fills; that still counts
	   as success. */
	int frames =
		swr_convert(rs->swr, rs->output, (int)rs->output_capacity, (const uint8_t **)input, (int)in_frames);
	if (frames < 0) {
		blog(LOG_ERROR, "audio_resampler_resample: swr_convert failed (%d)", frames);
		return false;
	}

	for (size_t i = 0; i < MAX_AV_PLANES; i++)
		output[i] = i < rs->dst_planes ? rs->output[i] : NULL;
	*out_frames = (uint32_t)frames;
	if (ts_offset)
		*ts_offset = delay > 0 ? (uint64_t)delay : 0;
	return true;
}
