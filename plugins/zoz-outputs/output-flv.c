/*
 * Encoded packets become FLV tags in a memory buffer, which goes to the file in one write per
 * packet and is then emptied, all under one mutex. Start opens the file and clears the state of
 * the previous run before it begins data capture. The first packet then brings out the file
 * header, metadata and codec configuration and sets the zero point for timestamps. Stop, destroy
 * and a new start all close the file through the same helper, which appends the end-of-sequence
 * tags. After a failed write, packets are ignored until the next start.
 */
#include "zoz-module.h"
#include "zoz-output.h"
#include "zoz-encoder.h"
#include "util/array-serializer.h"
#include "util/base.h"
#include "util/dstr.h"
#include "util/platform.h"

#include "flv-mux.h"
#include "output-util.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* FLV file output, the dump of a multitrack stream: the same tags the stream output sends, every video and audio
 * track included, written as packets arrive. */

#define FLV_MAX_TRACKS 10

struct flv_output {
	zoz_output_t *output;
	pthread_mutex_t mutex;
	char *path;
	FILE *file;           /* guarded by mutex */
	bool headers_written; /* guarded */
	bool failed;          /* guarded: a write failed, packets are ignored */
	/* Per video track: its AVC configuration is in the file. Only these tracks get an end tag on
	   closing. */
	bool config_written[FLV_MAX_TRACKS];
	bool base_set;
	/* dts of the first packet of the run; packet timestamps count from it. */
	int64_t base_usec;
	int32_t last_ts_ms;
	uint64_t total_bytes; /* atomic */
	struct array_output_data buf;
	struct serializer s;
};

static const char *flv_output_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("FLVOutput");
}

static void flv_output_update(void *data, zoz_data_t *settings)
{
	struct flv_output *f = data;
	/* Start reads the path under the same lock. A file already open is not affected; the new path
	   counts from the next start. */
	pthread_mutex_lock(&f->mutex);
	bfree(f->path);
	f->path = bstrdup(zoz_data_get_string(settings, "path"));
	pthread_mutex_unlock(&f->mutex);
}

static void *flv_output_create(zoz_data_t *settings, zoz_output_t *output)
{
	struct flv_output *f = bzalloc(sizeof(*f));
	f->output = output;
	pthread_mutex_init(&f->mutex, NULL);
	array_output_serializer_init(&f->s, &f->buf);
	/* Needs the mutex initialized and the struct zeroed, since it locks and frees the previous
	   path. */
	flv_output_update(f, settings);
	return f;
}

/* Call with the mutex held. Without an open file it does nothing, so it may run again after a
   stop. */
static void close_file(struct flv_output *f)
{
	if (!f->file)
		return;
	if (!f->failed) {
		/* End tags carry the time of the last packet, and are left out once a write has failed. */
		for (size_t i = 0; i < FLV_MAX_TRACKS; i++)
			if (f->config_written[i])
				flv_write_video_end(&f->s, i, f->last_ts_ms);
		fwrite(f->buf.bytes.array, 1, f->buf.bytes.num, f->file);
		array_output_serializer_reset(&f->buf);
	}
	fclose(f->file);
	f->file = NULL;
}

static void flv_output_destroy(void *data)
{
	struct flv_output *f = data;
	pthread_mutex_lock(&f->mutex);
	close_file(f);
	pthread_mutex_unlock(&f->mutex);
	array_output_serializer_free(&f->buf);
	pthread_mutex_destroy(&f->mutex);
	bfree(f->path);
	bfree(f);
}

static bool flv_output_start(void *data)
{
	struct flv_output *f = data;
	pthread_mutex_lock(&f->mutex);
	/* Must come before the resets below: the end tags of a file still open depend on the old
	   config_written and last_ts_ms. */
	close_file(f);
	if (!f->path || !*f->path) {
		pthread_mutex_unlock(&f->mutex);
		zoz_output_set_last_error(f->output, "No file path is set");
		zoz_output_signal_stop(f->output, ZOZ_OUTPUT_BAD_PATH);
		return false;
	}
	f->file = os_fopen(f->path, "wb");
	if (!f->file) {
		struct dstr text = {0};
		/* Built while the lock still protects path; after the unlock only this copy is used. */
		dstr_printf(&text, "Could not open '%s' for writing: %s", f->path, strerror(errno));
		pthread_mutex_unlock(&f->mutex);
		blog(LOG_WARNING, "[flv output: '%s'] %s", zoz_output_get_name(f->output), text.array);
		zoz_output_set_last_error(f->output, text.array);
		dstr_free(&text);
		zoz_output_signal_stop(f->output, ZOZ_OUTPUT_BAD_PATH);
		return false;
	}
	f->headers_written = false;
	f->failed = false;
	f->base_set = false;
	f->last_ts_ms = 0;
	memset(f->config_written, 0, sizeof(f->config_written));
	array_output_serializer_reset(&f->buf);
	__atomic_store_n(&f->total_bytes, 0, __ATOMIC_SEQ_CST);
	pthread_mutex_unlock(&f->mutex);

	/* Called with the mutex released, because flv_output_packet takes it. */
	return zoz_output_begin_data_capture(f->output);
}

static void flv_output_stop(void *data, uint64_t ts)
{
	UNUSED_PARAMETER(ts);
	struct flv_output *f = data;
	/* A packet that still arrives after the close finds no file and is dropped. */
	zoz_output_end_data_capture(f->output);
	pthread_mutex_lock(&f->mutex);
	close_file(f);
	pthread_mutex_unlock(&f->mutex);
}

/* Runs once per file, with the mutex held, ahead of the first media tag. The metadata describes
   track 0 only, while each encoder with extra data gets a configuration tag at time 0. */
static void write_headers(struct flv_output *f)
{
	struct flv_meta meta = {0};
	zoz_encoder_t *venc = zoz_output_get_video_encoder2(f->output, 0);
	zoz_encoder_t *aenc = zoz_output_get_audio_encoder(f->output, 0);
	meta.has_video = venc != NULL;
	meta.has_audio = aenc != NULL;
	if (venc)
		output_util_video_meta(venc, &meta);
	if (aenc)
		output_util_audio_meta(aenc, &meta);
	flv_write_file_header(&f->s, meta.has_audio, meta.has_video);
	flv_write_metadata(&f->s, &meta);
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		zoz_encoder_t *enc = zoz_output_get_audio_encoder(f->output, i);
		uint8_t *extra = NULL;
		size_t size = 0;
		if (enc && zoz_encoder_get_extra_data(enc, &extra, &size) && size)
			flv_write_audio_config(&f->s, i, extra, size, 0);
	}
	for (size_t i = 0; i < FLV_MAX_TRACKS; i++) {
		zoz_encoder_t *enc = zoz_output_get_video_encoder2(f->output, i);
		uint8_t *extra = NULL;
		size_t size = 0;
		/* Stays false when the extra data holds no SPS/PPS; flv_output_packet then tries the
		   track's keyframes. */
		if (enc && zoz_encoder_get_extra_data(enc, &extra, &size) && size)
			f->config_written[i] = flv_write_video_config(&f->s, i, extra, size, 0);
	}
}

static void flv_output_packet(void *data, struct encoder_packet *p)
{
	struct flv_output *f = data;
	pthread_mutex_lock(&f->mutex);
	if (!f->file || f->failed) {
		pthread_mutex_unlock(&f->mutex);
		return;
	}
	if (!f->headers_written) {
		write_headers(f);
		f->headers_written = true;
	}
	if (!f->base_set) {
		f->base_usec = p->dts_usec;
		f->base_set = true;
	}
	/* Microseconds to whole milliseconds: base 5000000 and dts 5033366 give 33. */
	int32_t dts_ms = (int32_t)((p->dts_usec - f->base_usec) / 1000);
	f->last_ts_ms = dts_ms;
	/* Higher indexes share the last slot, which keeps config_written within bounds. */
	size_t track = p->track_idx < FLV_MAX_TRACKS ? p->track_idx : FLV_MAX_TRACKS - 1;
	if (p->type == ZOZ_ENCODER_VIDEO) {
		if (!f->config_written[track] && p->keyframe)
			f->config_written[track] = flv_write_video_config(&f->s, track, p->data, p->size, dts_ms);
		int32_t cts_ms = 0;
		/* pts - dts is in timebase units: a difference of 2 at 1/30 gives 2 * 1000 * 1 / 30 = 66
		   ms. A zero denominator leaves the offset at 0. */
		if (p->timebase_den)
			cts_ms = (int32_t)((p->pts - p->dts) * 1000 * p->timebase_num / p->timebase_den);
		flv_write_video(&f->s, track, p->data, p->size, p->keyframe, dts_ms, cts_ms);
	} else {
		flv_write_audio(&f->s, track, p->data, p->size, dts_ms);
	}

	size_t n = f->buf.bytes.num;
	bool ok = fwrite(f->buf.bytes.array, 1, n, f->file) == n;
	/* Saved at once, as later calls may change errno before the message is built. */
	int err = errno;
	array_output_serializer_reset(&f->buf);
	if (ok) {
		/* Includes the headers written with the first packet, but not the end tags. */
		__atomic_add_fetch(&f->total_bytes, (uint64_t)n, __ATOMIC_SEQ_CST);
		pthread_mutex_unlock(&f->mutex);
		return;
	}
	/* Set before unlocking, so the failure is reported once; the file stays open until close_file. */
	f->failed = true;
	pthread_mutex_unlock(&f->mutex);

	int code = err == ENOSPC ? ZOZ_OUTPUT_NO_SPACE : ZOZ_OUTPUT_ERROR;
	struct dstr text = {0};
	dstr_printf(&text, "Writing the file failed: %s", strerror(err));
	blog(LOG_WARNING, "[flv output: '%s'] %s", zoz_output_get_name(f->output), text.array);
	zoz_output_set_last_error(f->output, text.array);
	dstr_free(&text);
	zoz_output_signal_stop(f->output, code);
}

static uint64_t flv_output_total_bytes(void *data)
{
	struct flv_output *f = data;
	/* Atomic instead of locked, so a slow disk write does not hold up the caller. */
	return __atomic_load_n(&f->total_bytes, __ATOMIC_SEQ_CST);
}

static void flv_output_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, "path", "");
}

const struct zoz_output_info flv_output_info = {
	.id = "flv_output",
	.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_MULTI_TRACK_AV,
	.encoded_video_codecs = "h264",
	.encoded_audio_codecs = "aac",
	.get_name = flv_output_get_name,
	.create = flv_output_create,
	.destroy = flv_output_destroy,
	.start = flv_output_start,
	.stop = flv_output_stop,
	.encoded_packet = flv_output_packet,
	.update = flv_output_update,
	.get_defaults = flv_output_defaults,
	.get_total_bytes = flv_output_total_bytes,
};
