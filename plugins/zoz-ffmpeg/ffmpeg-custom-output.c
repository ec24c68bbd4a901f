/*
 * Encodes raw video and audio with libavcodec and muxes the result with libavformat on one
 * background thread. Start opens the encoders and the container, resets the shared state, begins
 * the capture and then creates the thread. The raw callbacks copy frames into two queues under the
 * mutex; the thread takes both queues at once, merges them by capture time, encodes them and
 * writes the packets. Stop only sets flags and wakes the thread, which finishes the file and
 * reports the end itself. The media objects may be freed only while no thread runs, so start and
 * destroy join it first.
 */
#include "zoz-module.h"
#include "zoz-output.h"

#include "util/base.h"
#include "util/bmem.h"
#include "util/darray.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

/* "ffmpeg_output": encodes the raw video and the selected audio mixes itself with any libavcodec encoder and muxes
 * them with libavformat into a file or a URL ("url", "format_name", "video_encoder", "audio_encoder", ...). The
 * URL goes to libavformat's own I/O only; nothing is ever run through a shell. Raw frames are copied on the engine
 * threads and encoded on a thread of the output. */

#define MAX_MIXES MAX_OUTPUT_AUDIO_ENCODERS
/* Frames waiting for the encoder thread before new ones are dropped (counted as dropped frames). */
#define MAX_QUEUED_VIDEO 60
/* Ten seconds in nanoseconds, applied only while a network URL is being opened. */
#define CONNECT_TIMEOUT_NS 10000000000ULL

/* One block of audio on its way to the encoder thread. `track` indexes `tracks` and is not the mix
   number; the frame belongs to the queue entry and is freed by the thread or by clear_queues. */
struct queued_audio {
	size_t track;
	uint64_t timestamp;
	AVFrame *frame;
};

/* The encoding chain of one selected mix: swr converts the sample format, the fifo collects
   samples until a full codec frame is there, and enc encodes it for the stream st. */
struct audio_track {
	size_t mix;
	AVCodecContext *enc;
	AVStream *st;
	SwrContext *swr;
	AVAudioFifo *fifo;
	/* Samples sent to the encoder so far, which is also the pts of the next frame because the time
	   base is one sample. */
	int64_t next_pts;
	char *name;
};

struct custom_output {
	zoz_output_t *output;

	pthread_mutex_t mutex;
	/* Signalled when a frame is queued or a stop is requested; the encoder thread is the one that
	   waits. */
	pthread_cond_t cond;
	pthread_t thread;
	/* True while there is a thread left to join, even if its function has already returned. */
	bool thread_running;

	/* Shared with the engine threads (mutex). */
	DARRAY(AVFrame *) video_queue;
	DARRAY(struct queued_audio) audio_queue;
	/* Raw callbacks take frames only while this is set. The thread clears it when its loop ends,
	   so nothing piles up during the final flush. */
	bool capturing;
	bool stop_requested;
	/* Leaves the queued frames unencoded, while stop_requested alone still lets them through. */
	bool stop_now;
	/* Last capture time in nanoseconds that is still encoded; 0 means no limit. */
	uint64_t stop_ts;
	bool have_start;
	/* Capture time that becomes time zero of the recording, valid once have_start is set. The
	   first accepted picture sets it, or the first audio when there is no video encoder. */
	uint64_t start_ts;

	/* Settings (mutex). */
	zoz_data_t *settings;

	/* Encoder thread (set up by start before the thread runs). */
	AVFormatContext *ctx;
	/* NULL for an audio-only output, which the raw callbacks test to decide what sets the start
	   time. */
	AVCodecContext *venc;
	AVStream *vst;
	/* Stays NULL when the encoder takes YUV420P, and then frames go to it without conversion. */
	struct SwsContext *sws;
	AVFrame *converted;
	AVPacket *pkt;
	struct audio_track tracks[MAX_MIXES];
	size_t track_count;
	/* Index into `tracks` for each mix, or -1 for a mix that is not recorded. */
	int track_of_mix[MAX_MIXES];
	uint32_t width;
	uint32_t height;
	uint32_t fps_num;
	uint32_t fps_den;
	uint32_t sample_rate;
	uint32_t channels;
	int64_t last_video_pts;
	/* Decides whether opening gets a deadline and whether failures are reported as connection
	   errors or as file errors. */
	bool network;
	/* The file did not exist before this start, so a failed start may delete it. A file that was
	   already there is kept. */
	bool created_file;
	char *url;

	volatile bool abort_io;
	/* Time at which interrupt_cb gives up blocking I/O, or 0 for no limit. */
	uint64_t io_deadline;
	uint64_t total_bytes;
	long dropped;
};

/* ---- settings ---- */

static void set_conversion(struct custom_output *co)
{
	/* open_media fixes the encoder size when the output starts, so the conversion must not change
	   while frames are flowing. */
	if (zoz_output_active(co->output))
		return;
	video_t *video = zoz_output_video(co->output);
	const struct video_output_info *voi = video ? video_output_get_info(video) : NULL;
	if (!voi)
		return;
	pthread_mutex_lock(&co->mutex);
	long long sw = zoz_data_get_int(co->settings, "scale_width");
	long long sh = zoz_data_get_int(co->settings, "scale_height");
	pthread_mutex_unlock(&co->mutex);
	/* Both scale values must be positive or both are ignored: 1280 by 0 keeps the source size.
	   open_media applies the same rule, and the two must agree because custom_raw_video copies
	   width by height pixels from the converted frame. */
	struct video_scale_info conv = {
		.format = VIDEO_FORMAT_I420,
		.width = sw > 0 && sh > 0 ? (uint32_t)sw : voi->width,
		.height = sw > 0 && sh > 0 ? (uint32_t)sh : voi->height,
		.range = voi->range,
		.colorspace = voi->colorspace,
	};
	zoz_output_set_video_conversion(co->output, &conv);

	audio_t *audio = zoz_output_audio(co->output);
	const struct audio_output_info *aoi = audio ? audio_output_get_info(audio) : NULL;
	if (aoi) {
		/* Planar float is the layout custom_raw_audio2 copies and the input format the resampler
		   is set up for. */
		struct audio_convert_info aconv = {
			.samples_per_sec = aoi->samples_per_sec,
			.format = AUDIO_FORMAT_FLOAT_PLANAR,
			.speakers = aoi->speakers,
		};
		zoz_output_set_audio_conversion(co->output, &aconv);
	}
}

static void custom_update(void *data, zoz_data_t *settings)
{
	struct custom_output *co = data;
	pthread_mutex_lock(&co->mutex);
	zoz_data_release(co->settings);
	zoz_data_addref(settings);
	co->settings = settings;
	pthread_mutex_unlock(&co->mutex);
	/* Called after unlocking because set_conversion takes the same mutex, which is not recursive. */
	set_conversion(co);
}

static void custom_defaults(zoz_data_t *settings)
{
	/* Bitrates are in kb/s and multiplied by 1000 when the encoders are set up, so 2500 becomes
	   2,500,000 bit/s. */
	zoz_data_set_default_int(settings, "video_bitrate", 2500);
	zoz_data_set_default_int(settings, "audio_bitrate", 160);
	zoz_data_set_default_int(settings, "gop_size", 250);
}

/* Parses space-separated "key=value" pairs into `dict`; nothing else in the text is interpreted. */
static void parse_options(AVDictionary **dict, const char *text)
{
	if (!text || !*text)
		return;
	char **pairs = strlist_split(text, ' ', false);
	for (char **p = pairs; p && *p; p++) {
		/* Splits at the first '=', so "params=keyint=60" gives the key "params" and the value
		   "keyint=60". An entry with no '=' or an empty key is skipped with a warning, and a value
		   cannot contain a space. */
		char *eq = strchr(*p, '=');
		if (!eq || eq == *p) {
			blog(LOG_WARNING, "ffmpeg output: ignoring option without a value: '%s'", *p);
			continue;
		}
		*eq = 0;
		/* av_dict_set copies both strings, so the list can be freed afterwards. A repeated key
		   keeps its last value. */
		av_dict_set(dict, *p, eq + 1, 0);
	}
	strlist_free(pairs);
}

/* ---- lifetime ---- */

static void *custom_create(zoz_data_t *settings, zoz_output_t *output)
{
	struct custom_output *co = bzalloc(sizeof(*co));
	co->output = output;
	pthread_mutex_init(&co->mutex, NULL);
	pthread_cond_init(&co->cond, NULL);
	/* Needs the mutex, so it comes after the initialisation above. */
	custom_update(co, settings);
	return co;
}

/* Frees the waiting frames but keeps the arrays for reuse. Callers hold the mutex, except
   custom_destroy, which has joined the thread by then. */
static void clear_queues(struct custom_output *co)
{
	for (size_t i = 0; i < co->video_queue.num; i++)
		av_frame_free(&co->video_queue.array[i]);
	co->video_queue.num = 0;
	for (size_t i = 0; i < co->audio_queue.num; i++)
		av_frame_free(&co->audio_queue.array[i].frame);
	co->audio_queue.num = 0;
}

/* Returns the media state to empty, so it can follow a failed start as well as a finished run. It
   takes no lock, and the encoder thread must not be using these objects. */
static void close_media(struct custom_output *co)
{
	if (co->ctx) {
		/* Formats with AVFMT_NOFILE do their own I/O and own no pb that was opened here. After a
		   normal run the thread has already closed pb and left it NULL. */
		if (co->ctx->pb && !(co->ctx->oformat->flags & AVFMT_NOFILE))
			avio_closep(&co->ctx->pb);
		avformat_free_context(co->ctx);
		co->ctx = NULL;
	}
	avcodec_free_context(&co->venc);
	co->vst = NULL;
	sws_freeContext(co->sws);
	co->sws = NULL;
	av_frame_free(&co->converted);
	av_packet_free(&co->pkt);
	for (size_t i = 0; i < co->track_count; i++) {
		struct audio_track *t = &co->tracks[i];
		avcodec_free_context(&t->enc);
		swr_free(&t->swr);
		if (t->fifo)
			av_audio_fifo_free(t->fifo);
		bfree(t->name);
		/* Also sets next_pts back to 0, so the next run counts its samples from the start again. */
		memset(t, 0, sizeof(*t));
	}
	co->track_count = 0;
}

static void join_thread(struct custom_output *co)
{
	if (!co->thread_running)
		return;
	/* A thread cannot join itself. If this is reached from the encoder thread, the thread is
	   detached and cleans up after itself. */
	if (pthread_equal(pthread_self(), co->thread))
		pthread_detach(co->thread);
	else
		pthread_join(co->thread, NULL);
	co->thread_running = false;
}

static void custom_destroy(void *data)
{
	struct custom_output *co = data;
	/* Set before the join because the thread may be blocked in network I/O, which no condition
	   signal can wake; interrupt_cb then makes that I/O return. */
	os_atomic_store_bool(&co->abort_io, true);
	pthread_mutex_lock(&co->mutex);
	co->stop_requested = true;
	co->stop_now = true;
	pthread_cond_broadcast(&co->cond);
	pthread_mutex_unlock(&co->mutex);
	/* Everything below frees what the thread uses, so it has to be gone first. */
	join_thread(co);
	close_media(co);
	clear_queues(co);
	da_free(co->video_queue);
	da_free(co->audio_queue);
	zoz_data_release(co->settings);
	bfree(co->url);
	pthread_cond_destroy(&co->cond);
	pthread_mutex_destroy(&co->mutex);
	bfree(co);
}

/* ---- opening ---- */

static int interrupt_cb(void *opaque)
{
	/* libavformat calls this during blocking I/O and gives up when it returns nonzero. It may run
	   on the thread in custom_start or on the encoder thread, so it reads its two fields
	   atomically and takes no lock. */
	struct custom_output *co = opaque;
	if (os_atomic_load_bool(&co->abort_io))
		return 1;
	uint64_t deadline = __atomic_load_n(&co->io_deadline, __ATOMIC_SEQ_CST);
	return deadline && os_gettime_ns() > deadline;
}

/* Looks the encoder up by name first and by numeric codec id only if the name is empty or unknown.
   An encoder of the wrong media type gives NULL, for example an audio encoder's name under the
   video key, and the id is not tried then. */
static const AVCodec *find_encoder(zoz_data_t *settings, const char *name_key, const char *id_key,
				   enum AVMediaType type)
{
	const char *name = zoz_data_get_string(settings, name_key);
	const AVCodec *codec = NULL;
	if (name && *name)
		codec = avcodec_find_encoder_by_name(name);
	if (!codec) {
		long long id = zoz_data_get_int(settings, id_key);
		if (id > 0)
			codec = avcodec_find_encoder((enum AVCodecID)id);
	}
	return codec && codec->type == type ? codec : NULL;
}

/* Prefers YUV420P because the raw frames already have that layout and need no swscale step. A
   codec without a list states no restriction; otherwise its first format is used and open_video
   creates the converter. */
static enum AVPixelFormat pick_pix_fmt(const AVCodec *codec)
{
	if (!codec->pix_fmts)
		return AV_PIX_FMT_YUV420P;
	for (const enum AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; p++)
		if (*p == AV_PIX_FMT_YUV420P)
			return *p;
	return codec->pix_fmts[0];
}

/* Prefers planar float, the format the raw audio arrives in; other formats are produced by the
   track's resampler. */
static enum AVSampleFormat pick_sample_fmt(const AVCodec *codec)
{
	if (!codec->sample_fmts)
		return AV_SAMPLE_FMT_FLTP;
	for (const enum AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; p++)
		if (*p == AV_SAMPLE_FMT_FLTP)
			return *p;
	return codec->sample_fmts[0];
}

/* Opens `c` with the user's "k=v" encoder options; on failure `*error` gets a message (bfree). */
static bool open_encoder(struct custom_output *co, AVCodecContext *c, const AVCodec *codec, const char *options,
			 const char *kind, char **error)
{
	/* Containers with this flag want the codec headers once in extradata and not in the packets.
	   The flag must be set before the codec opens, and co->ctx must already exist. */
	if (co->ctx->oformat->flags & AVFMT_GLOBALHEADER)
		c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

	AVDictionary *opts = NULL;
	parse_options(&opts, options);
	/* Options the codec does not know remain in `opts` and are dropped without an error; a known
	   option with a bad value makes the open fail. */
	int ret = avcodec_open2(c, codec, &opts);
	av_dict_free(&opts);
	if (ret < 0) {
		struct dstr msg = {0};
		dstr_printf(&msg, "Could not open the %s encoder '%s': %s", kind, codec->name, av_err2str(ret));
		*error = msg.array;
		return false;
	}
	return true;
}

static bool open_video(struct custom_output *co, const AVCodec *codec, zoz_data_t *settings, char **error)
{
	AVCodecContext *c = avcodec_alloc_context3(codec);
	if (!c)
		return false;
	/* Stored at once so that close_media frees it whichever later step fails. */
	co->venc = c;
	c->width = (int)co->width;
	c->height = (int)co->height;
	/* One tick is one frame, so pts are plain frame numbers: 30000/1001 fps gives a time base of
	   1001/30000. */
	c->time_base = (AVRational){(int)co->fps_den, (int)co->fps_num};
	c->framerate = (AVRational){(int)co->fps_num, (int)co->fps_den};
	c->pix_fmt = pick_pix_fmt(codec);
	long long bitrate = zoz_data_get_int(settings, "video_bitrate");
	if (bitrate > 0)
		c->bit_rate = bitrate * 1000;
	long long gop = zoz_data_get_int(settings, "gop_size");
	if (gop > 0)
		c->gop_size = (int)gop;
	video_t *video = zoz_output_video(co->output);
	const struct video_output_info *voi = video ? video_output_get_info(video) : NULL;
	c->color_range = voi && voi->range == VIDEO_RANGE_FULL ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
	if (!open_encoder(co, c, codec, zoz_data_get_string(settings, "video_settings"), "video", error))
		return false;

	/* The stream is created after the encoder is open, because its parameters include the
	   extradata that opening produces. */
	co->vst = avformat_new_stream(co->ctx, NULL);
	if (!co->vst || avcodec_parameters_from_context(co->vst->codecpar, c) < 0)
		return false;
	/* Only a hint: avformat_write_header may choose another time base, which is why write_packets
	   rescales each packet. */
	co->vst->time_base = c->time_base;
	co->vst->avg_frame_rate = c->framerate;

	co->converted = av_frame_alloc();
	if (!co->converted)
		return false;
	co->converted->format = c->pix_fmt;
	co->converted->width = c->width;
	co->converted->height = c->height;
	if (av_frame_get_buffer(co->converted, 0) < 0)
		return false;
	if (c->pix_fmt != AV_PIX_FMT_YUV420P) {
		co->sws = sws_getContext(c->width, c->height, AV_PIX_FMT_YUV420P, c->width, c->height, c->pix_fmt,
					 SWS_BICUBIC, NULL, NULL, NULL);
		if (!co->sws)
			return false;
	}
	return true;
}

static const char *track_name(zoz_data_t *settings, size_t idx)
{
	zoz_data_array_t *names = zoz_data_get_array(settings, "audio_names");
	const char *result = NULL;
	if (names && idx < zoz_data_array_count(names)) {
		zoz_data_t *item = zoz_data_array_item(names, idx);
		/* The name outlives the item: settings keep the array alive while this runs. */
		result = zoz_data_get_string(item, "name");
		zoz_data_release(item);
	}
	zoz_data_array_release(names);
	return result;
}

static bool open_audio(struct custom_output *co, const AVCodec *codec, zoz_data_t *settings, size_t mix, char **error)
{
	struct audio_track *t = &co->tracks[co->track_count];
	AVCodecContext *c = avcodec_alloc_context3(codec);
	if (!c)
		return false;
	t->enc = c;
	t->mix = mix;
	c->sample_rate = (int)co->sample_rate;
	av_channel_layout_default(&c->ch_layout, (int)co->channels);
	c->sample_fmt = pick_sample_fmt(codec);
	c->time_base = (AVRational){1, (int)co->sample_rate};
	long long bitrate = zoz_data_get_int(settings, "audio_bitrate");
	if (bitrate > 0)
		c->bit_rate = bitrate * 1000;
	if (!open_encoder(co, c, codec, zoz_data_get_string(settings, "audio_settings"), "audio", error))
		return false;

	t->st = avformat_new_stream(co->ctx, NULL);
	if (!t->st || avcodec_parameters_from_context(t->st->codecpar, c) < 0)
		return false;
	t->st->time_base = c->time_base;
	/* Names are looked up by track number, not by mix: with mixes 0 and 3 selected, mix 3 takes
	   the second name. */
	const char *name = track_name(settings, co->track_count);
	if (name && *name) {
		t->name = bstrdup(name);
		av_dict_set(&t->st->metadata, "title", name, 0);
	}

	AVChannelLayout in_layout;
	av_channel_layout_default(&in_layout, (int)co->channels);
	/* Rate and channel count are the same on both sides, so this changes only the sample format. */
	if (swr_alloc_set_opts2(&t->swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &in_layout, AV_SAMPLE_FMT_FLTP,
				(int)co->sample_rate, 0, NULL) < 0 ||
	    swr_init(t->swr) < 0)
		return false;
	/* 4096 samples is just the starting size; the fifo grows when more is written. */
	t->fifo = av_audio_fifo_alloc(c->sample_fmt, (int)co->channels, 4096);
	if (!t->fifo)
		return false;
	/* With mixes 0 and 3 selected, track_of_mix[0] becomes 0, track_of_mix[3] becomes 1 and the
	   rest stay at -1. */
	co->track_of_mix[mix] = (int)co->track_count;
	co->track_count++;
	return true;
}

/* Opens the encoders and the container; on failure returns a stop code and a message (caller frees). */
static int open_media(struct custom_output *co, zoz_data_t *settings, char **error)
{
	const char *url = zoz_data_get_string(settings, "url");
	if (!url || !*url) {
		*error = bstrdup("No file or URL was given for the FFmpeg output");
		return ZOZ_OUTPUT_BAD_PATH;
	}
	/* Kept because custom_start needs the path after a failure to remove the file it created. */
	bfree(co->url);
	co->url = bstrdup(url);
	co->network = strstr(url, "://") && strncmp(url, "file://", 7) != 0;

	const char *format_name = zoz_data_get_string(settings, "format_name");
	const char *mime = zoz_data_get_string(settings, "format_mime_type");
	/* Empty strings are passed as NULL so that the format can be guessed from the file extension
	   when no name or MIME type is given. */
	const AVOutputFormat *fmt =
		av_guess_format(format_name && *format_name ? format_name : NULL, url, mime && *mime ? mime : NULL);
	if (!fmt) {
		*error = bstrdup("The FFmpeg output's container format is unknown");
		return ZOZ_OUTPUT_UNSUPPORTED;
	}
	if (avformat_alloc_output_context2(&co->ctx, fmt, NULL, url) < 0 || !co->ctx)
		return ZOZ_OUTPUT_ERROR;
	/* Must be set before avio_open2 and the header, so that both can be interrupted. */
	co->ctx->interrupt_callback = (AVIOInterruptCB){interrupt_cb, co};

	video_t *video = zoz_output_video(co->output);
	const struct video_output_info *voi = video ? video_output_get_info(video) : NULL;
	long long sw = zoz_data_get_int(settings, "scale_width");
	long long sh = zoz_data_get_int(settings, "scale_height");
	co->width = sw > 0 && sh > 0 ? (uint32_t)sw : (voi ? voi->width : 0);
	co->height = sw > 0 && sh > 0 ? (uint32_t)sh : (voi ? voi->height : 0);
	co->fps_num = voi ? voi->fps_num : 30;
	co->fps_den = voi ? voi->fps_den : 1;
	audio_t *audio = zoz_output_audio(co->output);
	co->sample_rate = audio ? audio_output_get_sample_rate(audio) : 48000;
	co->channels = audio ? (uint32_t)audio_output_get_channels(audio) : 2;

	const AVCodec *vcodec = find_encoder(settings, "video_encoder", "video_encoder_id", AVMEDIA_TYPE_VIDEO);
	const AVCodec *acodec = find_encoder(settings, "audio_encoder", "audio_encoder_id", AVMEDIA_TYPE_AUDIO);
	if (!vcodec && !acodec) {
		*error = bstrdup("The FFmpeg output has no usable video or audio encoder");
		return ZOZ_OUTPUT_UNSUPPORTED;
	}
	/* Without a video source the video encoder is skipped and the output continues with audio
	   alone. An error message means the codec refused its settings; no message means an internal
	   step failed. */
	if (vcodec && voi && !open_video(co, vcodec, settings, error))
		return *error ? ZOZ_OUTPUT_UNSUPPORTED : ZOZ_OUTPUT_ERROR;

	/* Runs before the tracks are opened, since open_audio fills in the entries of the selected
	   mixes. */
	for (size_t i = 0; i < MAX_MIXES; i++)
		co->track_of_mix[i] = -1;
	size_t mixers = zoz_output_get_mixers(co->output);
	if (acodec) {
		for (size_t mix = 0; mix < MAX_MIXES; mix++) {
			/* `mixers` has one bit per mix, so the value 5 selects mixes 0 and 2, and each of them
			   gets its own track. */
			if (!(mixers & ((size_t)1 << mix)))
				continue;
			if (!open_audio(co, acodec, settings, mix, error))
				return *error ? ZOZ_OUTPUT_UNSUPPORTED : ZOZ_OUTPUT_ERROR;
		}
	}

	if (!(fmt->flags & AVFMT_NOFILE)) {
		/* Has to be checked before avio_open2, which creates the file. */
		co->created_file = !co->network && !os_file_exists(url);
		if (co->network)
			__atomic_store_n(&co->io_deadline, os_gettime_ns() + CONNECT_TIMEOUT_NS, __ATOMIC_SEQ_CST);
		int ret = avio_open2(&co->ctx->pb, url, AVIO_FLAG_WRITE, &co->ctx->interrupt_callback, NULL);
		/* The deadline covers the opening only; left in place it would abort normal writes once
		   ten seconds had passed. */
		__atomic_store_n(&co->io_deadline, 0, __ATOMIC_SEQ_CST);
		if (ret < 0) {
			/* The message is logged and kept as the output's last error, so the URL goes through
			   the masking function before it is put in. */
			char *masked = zoz_output_mask_secrets(url);
			struct dstr msg = {0};
			dstr_printf(&msg, "Could not open '%s': %s", masked, av_err2str(ret));
			bfree(masked);
			*error = msg.array;
			if (co->network)
				return ZOZ_OUTPUT_CONNECT_FAILED;
			return ret == AVERROR(ENOSPC) ? ZOZ_OUTPUT_NO_SPACE : ZOZ_OUTPUT_BAD_PATH;
		}
	}

	AVDictionary *opts = NULL;
	parse_options(&opts, zoz_data_get_string(settings, "muxer_settings"));
	int ret = avformat_write_header(co->ctx, &opts);
	av_dict_free(&opts);
	if (ret < 0) {
		struct dstr msg = {0};
		dstr_printf(&msg, "Could not start the container: %s", av_err2str(ret));
		*error = msg.array;
		return ret == AVERROR(ENOSPC) ? ZOZ_OUTPUT_NO_SPACE
					      : (co->network ? ZOZ_OUTPUT_CONNECT_FAILED : ZOZ_OUTPUT_ERROR);
	}
	co->pkt = av_packet_alloc();
	/* Below the first frame number, so that frame 0 passes the check in encode_video. */
	co->last_video_pts = -1;
	return co->pkt ? ZOZ_OUTPUT_SUCCESS : ZOZ_OUTPUT_ERROR;
}

/* ---- encoding ---- */

static int write_packets(struct custom_output *co, AVCodecContext *enc, AVStream *st)
{
	for (;;) {
		/* One input frame may yield no packet or several, so this loops until the codec wants more
		   input (EAGAIN) or is drained (EOF). */
		int ret = avcodec_receive_packet(enc, co->pkt);
		if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
			return ZOZ_OUTPUT_SUCCESS;
		if (ret < 0)
			return ZOZ_OUTPUT_ENCODE_ERROR;
		/* Converts from the encoder's ticks to the container's: pts 3 at 1/30 s becomes 100 in a
		   stream counting milliseconds. */
		av_packet_rescale_ts(co->pkt, enc->time_base, st->time_base);
		co->pkt->stream_index = st->index;
		/* libavformat takes over the packet's reference and may hold it back to order the streams
		   by dts, so bytes can reach the file later than this call. */
		ret = av_interleaved_write_frame(co->ctx, co->pkt);
		av_packet_unref(co->pkt);
		if (ret < 0) {
			blog(LOG_WARNING, "ffmpeg output: writing failed: %s", av_err2str(ret));
			if (ret == AVERROR(ENOSPC))
				return ZOZ_OUTPUT_NO_SPACE;
			return co->network ? ZOZ_OUTPUT_DISCONNECTED : ZOZ_OUTPUT_ERROR;
		}
		/* Formats that do their own I/O have no pb, and the byte count then stays at 0. */
		if (co->ctx->pb) {
			int64_t pos = avio_tell(co->ctx->pb);
			__atomic_store_n(&co->total_bytes, pos > 0 ? (uint64_t)pos : 0, __ATOMIC_SEQ_CST);
		}
	}
}

/* Turns a capture time into a frame number. At 30 fps a frame taken 100,000,000 ns after the start
   gets 100,000,000 * 30 / 1,000,000,000 = 3, and rounding to the nearest number absorbs small
   timing jitter. */
static int encode_video(struct custom_output *co, AVFrame *frame, uint64_t start_ts)
{
	/* Frame numbers from the capture time, so skipped frames leave gaps instead of shifting the rest. */
	int64_t pts = (int64_t)av_rescale((int64_t)(frame->pts - (int64_t)start_ts), co->fps_num,
					  (int64_t)co->fps_den * 1000000000LL);
	/* Encoders need rising pts. A frame that rounds to the number already used, or lies before the
	   start, is left out and is not an error. */
	if (pts <= co->last_video_pts)
		return ZOZ_OUTPUT_SUCCESS;
	co->last_video_pts = pts;

	AVFrame *out = frame;
	if (co->sws) {
		/* The encoder may still hold a reference to the previous picture; without this call the
		   conversion would overwrite it. */
		if (av_frame_make_writable(co->converted) < 0)
			return ZOZ_OUTPUT_ERROR;
		sws_scale(co->sws, (const uint8_t *const *)frame->data, frame->linesize, 0, frame->height,
			  co->converted->data, co->converted->linesize);
		out = co->converted;
	}
	/* Until here a queued frame's pts held its capture time in nanoseconds. */
	out->pts = pts;
	int ret = avcodec_send_frame(co->venc, out);
	if (ret < 0)
		return ZOZ_OUTPUT_ENCODE_ERROR;
	return write_packets(co, co->venc, co->vst);
}

/* Sends whole codec frames and leaves the rest waiting unless `flush` is set. With 2500 samples
   and a frame size of 1024 it sends 1024 and 1024 and keeps 452; a flush sends those 452 as well,
   at pts 2048 if counting began at 0. */
static int drain_fifo(struct custom_output *co, struct audio_track *t, bool flush)
{
	/* PCM-like codecs report a frame size of 0 and take any length, so they get blocks of 1024
	   samples. */
	int frame_size = t->enc->frame_size > 0 ? t->enc->frame_size : 1024;
	while (av_audio_fifo_size(t->fifo) >= frame_size || (flush && av_audio_fifo_size(t->fifo) > 0)) {
		int n = av_audio_fifo_size(t->fifo) < frame_size ? av_audio_fifo_size(t->fifo) : frame_size;
		AVFrame *f = av_frame_alloc();
		if (!f)
			return ZOZ_OUTPUT_ERROR;
		f->nb_samples = n;
		f->format = t->enc->sample_fmt;
		f->sample_rate = t->enc->sample_rate;
		av_channel_layout_copy(&f->ch_layout, &t->enc->ch_layout);
		if (av_frame_get_buffer(f, 0) < 0 || av_audio_fifo_read(t->fifo, (void **)f->data, n) < n) {
			av_frame_free(&f);
			return ZOZ_OUTPUT_ERROR;
		}
		f->pts = t->next_pts;
		t->next_pts += n;
		int ret = avcodec_send_frame(t->enc, f);
		/* The encoder keeps its own reference to the data, so the frame can be released right
		   away. */
		av_frame_free(&f);
		if (ret < 0)
			return ZOZ_OUTPUT_ENCODE_ERROR;
		int code = write_packets(co, t->enc, t->st);
		if (code != ZOZ_OUTPUT_SUCCESS)
			return code;
		/* Encoders with a fixed frame size take no partial frame but the last. */
		if (n < frame_size)
			break;
	}
	return ZOZ_OUTPUT_SUCCESS;
}

static int encode_audio(struct custom_output *co, struct queued_audio *qa, uint64_t start_ts)
{
	struct audio_track *t = &co->tracks[qa->track];
	AVFrame *in = qa->frame;
	int skip = 0;
	/* Audio from before the first picture is cut off, so both start together. */
	if (qa->timestamp < start_ts) {
		uint64_t early = start_ts - qa->timestamp;
		/* At 48000 Hz, audio stamped 10 ms before the start loses 480 samples, so a block of 1024
		   keeps its last 544. A block that lies wholly before the start is skipped without an
		   error. */
		skip = (int)av_rescale((int64_t)early, co->sample_rate, 1000000000LL);
		if (skip >= in->nb_samples)
			return ZOZ_OUTPUT_SUCCESS;
	}
	const uint8_t *planes[MAX_AV_PLANES] = {0};
	for (uint32_t ch = 0; ch < co->channels && ch < MAX_AV_PLANES; ch++)
		planes[ch] = in->data[ch] + (size_t)skip * sizeof(float);
	int count = in->nb_samples - skip;
	/* An upper bound that includes samples the resampler still holds, so the buffer below is large
	   enough for the conversion. */
	int out_count = swr_get_out_samples(t->swr, count);
	uint8_t **converted = NULL;
	int linesize = 0;
	if (av_samples_alloc_array_and_samples(&converted, &linesize, (int)co->channels, out_count, t->enc->sample_fmt,
					       0) < 0)
		return ZOZ_OUTPUT_ERROR;
	int got = swr_convert(t->swr, converted, out_count, planes, count);
	int code = ZOZ_OUTPUT_SUCCESS;
	if (got > 0 && av_audio_fifo_write(t->fifo, (void **)converted, got) < got)
		code = ZOZ_OUTPUT_ERROR;
	/* The helper makes two allocations, one block for the samples and the array of plane pointers,
	   and both must be freed in this order. */
	av_freep(&converted[0]);
	av_freep(&converted);
	if (code != ZOZ_OUTPUT_SUCCESS)
		return code;
	return drain_fifo(co, t, false);
}

/* Gets the delayed packets out of the encoders before the trailer is written, first video and then
   each track. It stops at the first failure. */
static int flush_encoders(struct custom_output *co)
{
	int code = ZOZ_OUTPUT_SUCCESS;
	if (co->venc) {
		avcodec_send_frame(co->venc, NULL);
		code = write_packets(co, co->venc, co->vst);
	}
	for (size_t i = 0; i < co->track_count && code == ZOZ_OUTPUT_SUCCESS; i++) {
		/* The fifo must be emptied before the NULL frame, because an encoder accepts no more input
		   once it is draining. */
		code = drain_fifo(co, &co->tracks[i], true);
		if (code == ZOZ_OUTPUT_SUCCESS) {
			avcodec_send_frame(co->tracks[i].enc, NULL);
			code = write_packets(co, co->tracks[i].enc, co->tracks[i].st);
		}
	}
	return code;
}

/* Runs until a stop is requested or an encode or write step fails, handling the queues in batches.
   Only the swap of the queues happens under the mutex, so slow encoding or I/O does not hold up
   the engine threads. */
static void *encode_thread(void *data)
{
	struct custom_output *co = data;
	os_set_thread_name("ffmpeg-output");
	int code = ZOZ_OUTPUT_SUCCESS;
	bool done = false;

	while (!done && code == ZOZ_OUTPUT_SUCCESS) {
		pthread_mutex_lock(&co->mutex);
		/* A loop and not a single test, since a condition wait may return without a signal. */
		while (!co->video_queue.num && !co->audio_queue.num && !co->stop_requested)
			pthread_cond_wait(&co->cond, &co->mutex);
		DARRAY(AVFrame *) video;
		DARRAY(struct queued_audio) audio;
		da_init(video);
		da_init(audio);
		da_move(video, co->video_queue);
		da_move(audio, co->audio_queue);
		bool stop_now = co->stop_now;
		uint64_t stop_ts = co->stop_requested ? co->stop_ts : 0;
		/* Read under the same lock as the queues, so the batch taken with the stop request is the
		   last and holds what had been queued by then. Entries pushed later are freed by
		   clear_queues below. */
		done = co->stop_requested;
		uint64_t start_ts = co->start_ts;
		pthread_mutex_unlock(&co->mutex);

		size_t vi = 0, ai = 0;
		/* Frames go to the encoders in capture order across video and audio. */
		while (code == ZOZ_OUTPUT_SUCCESS && !stop_now && (vi < video.num || ai < audio.num)) {
			/* Picks the older of the two front entries, and video on a tie. Video at 100 and 133
			   with audio at 90 and 111 is encoded as audio 90, video 100, audio 111, video 133. */
			bool take_video = vi < video.num && (ai >= audio.num || (uint64_t)video.array[vi]->pts <=
											audio.array[ai].timestamp);
			if (take_video) {
				AVFrame *f = video.array[vi++];
				/* A frame captured exactly at the stop time is still encoded; later ones are
				   skipped here and freed with the batch. */
				if (!stop_ts || (uint64_t)f->pts <= stop_ts)
					code = encode_video(co, f, start_ts);
			} else {
				struct queued_audio *qa = &audio.array[ai++];
				if (!stop_ts || qa->timestamp <= stop_ts)
					code = encode_audio(co, qa, start_ts);
			}
		}
		/* The encode functions do not take ownership, so the whole batch is freed here, including
		   entries passed over by an immediate stop or an error. */
		for (size_t i = 0; i < video.num; i++)
			av_frame_free(&video.array[i]);
		for (size_t i = 0; i < audio.num; i++)
			av_frame_free(&audio.array[i].frame);
		da_free(video);
		da_free(audio);
	}

	pthread_mutex_lock(&co->mutex);
	co->capturing = false;
	clear_queues(co);
	pthread_mutex_unlock(&co->mutex);

	if (code == ZOZ_OUTPUT_SUCCESS)
		code = flush_encoders(co);
	/* Written after a failure too, so the container is closed as far as possible. The header is
	   known to exist, because the thread starts only after open_media succeeds. */
	int ret = av_write_trailer(co->ctx);
	/* An earlier encode or write error is kept, since it is the cause that should be reported. */
	if (ret < 0 && code == ZOZ_OUTPUT_SUCCESS)
		code = ret == AVERROR(ENOSPC) ? ZOZ_OUTPUT_NO_SPACE : ZOZ_OUTPUT_ERROR;
	/* Closes the file before the end is reported, so it is complete when others hear of the stop. */
	if (co->ctx->pb && !(co->ctx->oformat->flags & AVFMT_NOFILE))
		avio_closep(&co->ctx->pb);

	if (code != ZOZ_OUTPUT_SUCCESS) {
		const char *msg = code == ZOZ_OUTPUT_NO_SPACE       ? "The disk is full"
				  : code == ZOZ_OUTPUT_ENCODE_ERROR ? "Encoding failed"
								    : "Writing failed";
		blog(LOG_WARNING, "ffmpeg output '%s': %s", zoz_output_get_name(co->output), msg);
		zoz_output_set_last_error(co->output, msg);
		zoz_output_signal_stop(co->output, code);
	} else {
		zoz_output_end_data_capture(co->output);
	}
	return NULL;
}

/* ---- raw input ---- */

static void custom_raw_video(void *data, struct video_data *frame)
{
	struct custom_output *co = data;
	pthread_mutex_lock(&co->mutex);
	/* Checked under the mutex, but the picture is allocated and copied after unlocking, so the
	   copy does not block the encoder thread or the audio callbacks. */
	bool take = co->capturing && !co->stop_requested && co->venc;
	/* The limit bounds memory when encoding falls behind: 60 frames are two seconds at 30 fps. The
	   newest frame is dropped, and the later ones keep their correct frame numbers. */
	if (take && co->video_queue.num >= MAX_QUEUED_VIDEO) {
		os_atomic_inc_long(&co->dropped);
		take = false;
	}
	if (take && !co->have_start) {
		co->have_start = true;
		co->start_ts = frame->timestamp;
	}
	pthread_mutex_unlock(&co->mutex);
	if (!take)
		return;

	AVFrame *f = av_frame_alloc();
	if (!f)
		return;
	f->format = AV_PIX_FMT_YUV420P;
	f->width = (int)co->width;
	f->height = (int)co->height;
	if (av_frame_get_buffer(f, 0) < 0) {
		av_frame_free(&f);
		return;
	}
	const uint8_t *src[4] = {frame->data[0], frame->data[1], frame->data[2], NULL};
	/* Copied with both line sizes because the source rows and the new buffer may be padded
	   differently. */
	const int src_linesize[4] = {(int)frame->linesize[0], (int)frame->linesize[1], (int)frame->linesize[2], 0};
	av_image_copy(f->data, f->linesize, src, src_linesize, AV_PIX_FMT_YUV420P, f->width, f->height);
	/* Carries the capture time through the queue; encode_video replaces it with the frame number. */
	f->pts = (int64_t)frame->timestamp;

	pthread_mutex_lock(&co->mutex);
	da_push_back(co->video_queue, &f);
	pthread_cond_signal(&co->cond);
	pthread_mutex_unlock(&co->mutex);
}

static void custom_raw_audio2(void *data, size_t mix_idx, struct audio_data *frames)
{
	struct custom_output *co = data;
	if (mix_idx >= MAX_MIXES || co->track_of_mix[mix_idx] < 0 || !frames->frames)
		return;
	pthread_mutex_lock(&co->mutex);
	bool take = co->capturing && !co->stop_requested;
	/* Without video the first audio sets the start. */
	if (take && !co->venc && !co->have_start) {
		co->have_start = true;
		co->start_ts = frames->timestamp;
	}
	/* With a video encoder, audio that arrives before the first picture is discarded, since there
	   is no start time to place it against. */
	take = take && co->have_start;
	pthread_mutex_unlock(&co->mutex);
	if (!take)
		return;

	AVFrame *f = av_frame_alloc();
	if (!f)
		return;
	f->format = AV_SAMPLE_FMT_FLTP;
	f->nb_samples = (int)frames->frames;
	av_channel_layout_default(&f->ch_layout, (int)co->channels);
	if (av_frame_get_buffer(f, 0) < 0) {
		av_frame_free(&f);
		return;
	}
	for (uint32_t ch = 0; ch < co->channels && ch < MAX_AV_PLANES; ch++)
		if (frames->data[ch])
			memcpy(f->data[ch], frames->data[ch], (size_t)frames->frames * sizeof(float));

	/* Stores the track index, so the encoder thread has no need of the mix number. */
	struct queued_audio qa = {(size_t)co->track_of_mix[mix_idx], frames->timestamp, f};
	pthread_mutex_lock(&co->mutex);
	da_push_back(co->audio_queue, &qa);
	pthread_cond_signal(&co->cond);
	pthread_mutex_unlock(&co->mutex);
}

/* ---- start and stop ---- */

static bool custom_start(void *data)
{
	struct custom_output *co = data;
	/* The last run's thread may have finished without being joined, and close_media must not free
	   objects it could still use. */
	join_thread(co);
	close_media(co);

	pthread_mutex_lock(&co->mutex);
	zoz_data_t *settings = co->settings;
	/* Holds its own reference so that custom_update can replace the settings while open_media
	   reads these without the mutex. */
	zoz_data_addref(settings);
	pthread_mutex_unlock(&co->mutex);

	/* A forced stop leaves this set, and every I/O call of the new run would then be interrupted. */
	os_atomic_store_bool(&co->abort_io, false);
	co->created_file = false;
	__atomic_store_n(&co->total_bytes, 0, __ATOMIC_SEQ_CST);
	os_atomic_store_long(&co->dropped, 0);
	char *error = NULL;
	int code = open_media(co, settings, &error);
	zoz_data_release(settings);
	if (code != ZOZ_OUTPUT_SUCCESS) {
		blog(LOG_WARNING, "ffmpeg output '%s': %s", zoz_output_get_name(co->output),
		     error ? error : "could not start");
		zoz_output_set_last_error(co->output, error);
		bfree(error);
		/* A file this start created but never got its header is not kept. */
		bool remove_file = co->url && co->created_file && co->ctx && co->ctx->pb;
		/* remove_file is worked out first because this clears ctx; it also closes the file before
		   it is unlinked. */
		close_media(co);
		if (remove_file)
			os_unlink(co->url);
		zoz_output_signal_stop(co->output, code);
		return false;
	}

	pthread_mutex_lock(&co->mutex);
	clear_queues(co);
	/* Set before the capture begins, otherwise the first frames would be refused. */
	co->capturing = true;
	co->stop_requested = false;
	co->stop_now = false;
	co->stop_ts = 0;
	co->have_start = false;
	pthread_mutex_unlock(&co->mutex);

	if (!zoz_output_begin_data_capture(co->output)) {
		pthread_mutex_lock(&co->mutex);
		co->capturing = false;
		clear_queues(co);
		pthread_mutex_unlock(&co->mutex);
		close_media(co);
		return false;
	}
	/* The thread is created after the capture has begun; frames that arrive in between wait in the
	   queues. */
	if (pthread_create(&co->thread, NULL, encode_thread, co) != 0) {
		pthread_mutex_lock(&co->mutex);
		co->capturing = false;
		pthread_mutex_unlock(&co->mutex);
		zoz_output_set_last_error(co->output, "Could not start the encoder thread");
		zoz_output_signal_stop(co->output, ZOZ_OUTPUT_ERROR);
		return true;
	}
	co->thread_running = true;
	return true;
}

/* Returns without waiting for the thread, which encodes the remaining frames up to `ts` and then
   reports the end of the output. */
static void custom_stop(void *data, uint64_t ts)
{
	struct custom_output *co = data;
	pthread_mutex_lock(&co->mutex);
	/* The first request fixes the cut-off time, and a repeated stop does not move it. */
	if (!co->stop_requested) {
		co->stop_requested = true;
		co->stop_ts = ts;
	}
	/* A time of 0 means stop at once: queued frames are discarded and blocking I/O is interrupted.
	   It also works as a second call, to cut short a stop that is taking too long. */
	if (ts == 0) {
		co->stop_now = true;
		os_atomic_store_bool(&co->abort_io, true);
	}
	pthread_cond_broadcast(&co->cond);
	pthread_mutex_unlock(&co->mutex);
}

/* Reads the last file position the encoder thread stored. The access is atomic, so no lock is
   needed while that thread writes. */
static uint64_t custom_total_bytes(void *data)
{
	struct custom_output *co = data;
	return __atomic_load_n(&co->total_bytes, __ATOMIC_SEQ_CST);
}

static int custom_dropped_frames(void *data)
{
	struct custom_output *co = data;
	/* Counts only frames refused because the video queue was full, starting from 0 at each start. */
	return (int)os_atomic_load_long(&co->dropped);
}

static const char *custom_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("FFmpegOutput");
}

const struct zoz_output_info ffmpeg_output_info = {
	.id = "ffmpeg_output",
	.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_MULTI_TRACK,
	.get_name = custom_name,
	.create = custom_create,
	.destroy = custom_destroy,
	.start = custom_start,
	.stop = custom_stop,
	.raw_video = custom_raw_video,
	.raw_audio2 = custom_raw_audio2,
	.update = custom_update,
	.get_defaults = custom_defaults,
	.get_total_bytes = custom_total_bytes,
	.get_dropped_frames = custom_dropped_frames,
};
