#include "media-decoder.h"

#include "zoz.h"

#include "util/base.h"
#include "util/bmem.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>

#include <pthread.h>
#include <string.h>
#include <time.h>

/* Decoded frames waiting for their time. */
#define VIDEO_QUEUE_SIZE 16
/* Audio leaves this far ahead of its time, so the mixer has it before it needs it. */
#define AUDIO_LEAD_NS 150000000LL
/* The first frame after an open or a seek is due this late, which gives the first audio the same lead. */
#define PREROLL_NS 100000000LL
#define NS_PER_SEC 1000000000LL

enum {
	REQ_OPEN = 1 << 0,
	REQ_STOP = 1 << 1,
	REQ_RESTART = 1 << 2,
	REQ_SEEK = 1 << 3,
};

struct queued_frame {
	AVFrame *frame;
	int64_t pts; /* ns from the start of the media */
};

struct media_decoder {
	struct media_decoder_callbacks cb;

	pthread_mutex_t mutex;
	pthread_cond_t cond;
	pthread_t worker;
	pthread_t timer;
	bool worker_started;
	bool timer_started;
	bool quit;
	/* Read by the demuxer's interrupt callback: a new request or quitting aborts a blocking open or read. */
	volatile long abort_io;

	/* Requests and the options of the next open (mutex). */
	uint32_t requests;
	int64_t seek_ns;
	char *next_path;
	char *next_format;
	char *next_name;
	bool next_is_local_file;
	bool looping;
	int speed;

	/* Playback state (mutex). */
	enum zoz_media_state state;
	bool paused;
	bool opened;
	int64_t duration_ns;
	bool clock_set;
	uint64_t base_sys; /* os_gettime_ns time at which base_pts plays, while not paused */
	int64_t base_pts;  /* media time of base_sys; while paused the frozen position */
	int64_t position;  /* shown position while the clock is not running yet */
	int64_t target;    /* where playback (re)started: frames before it are dropped */
	int64_t end_pts;   /* end of the latest decoded frame */
	int64_t audio_next_pts;
	bool has_audio;
	bool has_video;
	bool eof;
	bool show_next; /* show the first frame after a seek even while paused */
	struct queued_frame queue[VIDEO_QUEUE_SIZE];
	size_t q_head;
	size_t q_count;

	/* Worker thread only. */
	char *path;
	char *format;
	char *name;
	bool is_local_file;
	AVFormatContext *fmt;
	AVCodecContext *vdec;
	AVCodecContext *adec;
	int vidx;
	int aidx;
	int64_t start_ns;
	AVPacket *packet;
	AVFrame *frame;
	SwrContext *swr;
	AVChannelLayout swr_in_layout;
	int swr_in_format;
	int swr_in_rate;
	uint32_t out_rate;
	enum speaker_layout out_speakers;
	AVChannelLayout out_layout;
	uint8_t *audio_planes[MAX_AV_PLANES];
	int audio_capacity;

	/* Timing thread only. */
	struct SwsContext *sws;
	uint8_t *bgra;
	size_t bgra_size;
};

/* ---- clock (mutex held) ---- */

static int64_t scale_by_speed(int64_t ns, int speed, bool to_media)
{
	return to_media ? ns * speed / 100 : ns * 100 / speed;
}

/* Media time playing at system time `now`. */
static int64_t clock_pts(const struct media_decoder *md, uint64_t now)
{
	if (!md->clock_set)
		return md->position;
	if (md->paused)
		return md->base_pts;
	return md->base_pts + scale_by_speed((int64_t)now - (int64_t)md->base_sys, md->speed, true);
}

/* System time at which media time `pts` plays; UINT64_MAX while the clock stands. */
static uint64_t clock_sys(const struct media_decoder *md, int64_t pts)
{
	if (!md->clock_set || md->paused)
		return UINT64_MAX;
	int64_t sys = (int64_t)md->base_sys + scale_by_speed(pts - md->base_pts, md->speed, false);
	return sys > 0 ? (uint64_t)sys : 0;
}

static void clock_start(struct media_decoder *md)
{
	md->base_pts = md->target;
	md->base_sys = os_gettime_ns() + PREROLL_NS;
	md->clock_set = true;
}

static void timed_wait(struct media_decoder *md, uint64_t ns)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	uint64_t at = (uint64_t)ts.tv_sec * NS_PER_SEC + (uint64_t)ts.tv_nsec + ns;
	ts.tv_sec = (time_t)(at / NS_PER_SEC);
	ts.tv_nsec = (long)(at % NS_PER_SEC);
	pthread_cond_timedwait(&md->cond, &md->mutex, &ts);
}

static void clear_queue(struct media_decoder *md)
{
	while (md->q_count) {
		av_frame_free(&md->queue[md->q_head].frame);
		md->q_head = (md->q_head + 1) % VIDEO_QUEUE_SIZE;
		md->q_count--;
	}
	md->q_head = 0;
}

/* Forgets everything decoded so far; playback continues from `target`. */
static void reset_playback(struct media_decoder *md, int64_t target)
{
	clear_queue(md);
	md->clock_set = false;
	md->eof = false;
	md->target = target;
	md->position = target;
	md->end_pts = target;
	md->audio_next_pts = target;
	md->show_next = md->paused;
}

/* ---- log lines ---- */

/* A network address without its user part and query, which may carry credentials. */
static void safe_location(struct dstr *out, const char *path, bool is_local_file)
{
	dstr_copy(out, path ? path : "");
	if (is_local_file || !out->array)
		return;
	char *scheme_end = strstr(out->array, "://");
	char *host = scheme_end ? scheme_end + 3 : out->array;
	char *path_start = strchr(host, '/');
	char *at = strchr(host, '@');
	if (at && (!path_start || at < path_start))
		memmove(host, at + 1, strlen(at + 1) + 1);
	char *query = strchr(out->array, '?');
	if (query)
		dstr_resize(out, (size_t)(query - out->array));
}

static void log_error(struct media_decoder *md, const char *what, int err)
{
	char text[AV_ERROR_MAX_STRING_SIZE] = {0};
	struct dstr location = {0};
	av_strerror(err, text, sizeof(text));
	safe_location(&location, md->path, md->is_local_file);
	blog(LOG_WARNING, "Media source '%s': %s '%s': %s", md->name ? md->name : "", what,
	     location.array ? location.array : "", text);
	dstr_free(&location);
}

/* ---- input (worker) ---- */

static int interrupt_cb(void *param)
{
	struct media_decoder *md = param;
	return os_atomic_load_long(&md->abort_io) != 0;
}

/* Video up to this many pixels a second (1080p30) decodes on one thread. A core keeps up with it: a 25 Mb/s 1080p30
 * H.264 clip takes 14 ms a frame on one core here, 2.4 times faster than it plays. Frame threads would cost as much
 * CPU or more, keep a picture set per thread (17 MB more for that clip on two cores, more on bigger machines), and
 * decode in bursts on every thread at once, which on two cores held the encoder off long enough to drop frames.
 * Larger or faster video, and audio, take the decoder's own choice. */
#define ONE_THREAD_PIXEL_RATE (1920.0 * 1080.0 * 30.0)

static int decoder_threads(const AVStream *stream)
{
	const AVCodecParameters *par = stream->codecpar;
	double fps = av_q2d(stream->avg_frame_rate);
	if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->width <= 0 || par->height <= 0 || !(fps > 0.0))
		return 0;
	return (double)par->width * par->height * fps <= ONE_THREAD_PIXEL_RATE ? 1 : 0;
}

static AVCodecContext *open_decoder(struct media_decoder *md, int index)
{
	AVStream *stream = md->fmt->streams[index];
	const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
	if (!codec)
		return NULL;
	AVCodecContext *ctx = avcodec_alloc_context3(codec);
	if (!ctx)
		return NULL;
	int ret = avcodec_parameters_to_context(ctx, stream->codecpar);
	if (ret >= 0) {
		ctx->pkt_timebase = stream->time_base;
		ctx->thread_count = decoder_threads(stream);
		ret = avcodec_open2(ctx, codec, NULL);
	}
	if (ret < 0) {
		log_error(md, "cannot open a decoder of", ret);
		avcodec_free_context(&ctx);
	}
	return ctx;
}

static void close_input(struct media_decoder *md)
{
	avcodec_free_context(&md->vdec);
	avcodec_free_context(&md->adec);
	avformat_close_input(&md->fmt);
	swr_free(&md->swr);
	av_channel_layout_uninit(&md->swr_in_layout);
	md->vidx = md->aidx = -1;
}

static bool open_input(struct media_decoder *md)
{
	close_input(md);
	if (!md->path || !*md->path)
		return false;

	md->fmt = avformat_alloc_context();
	if (!md->fmt)
		return false;
	md->fmt->interrupt_callback.callback = interrupt_cb;
	md->fmt->interrupt_callback.opaque = md;

	const AVInputFormat *input_format = NULL;
	if (md->format && *md->format) {
		input_format = av_find_input_format(md->format);
		if (!input_format)
			blog(LOG_WARNING, "Media source '%s': unknown input format '%s', probing instead",
			     md->name ? md->name : "", md->format);
	}

	/* A local path goes through the file protocol explicitly, so a name such as "concat:a|b" or
	 * "http://x" stored as a file never selects another protocol. */
	struct dstr url = {0};
	if (md->is_local_file && strncmp(md->path, "file:", 5) != 0)
		dstr_copy(&url, "file:");
	dstr_cat(&url, md->path);
	int ret = avformat_open_input(&md->fmt, url.array, input_format, NULL);
	dstr_free(&url);
	if (ret < 0) {
		log_error(md, "cannot open", ret);
		return false;
	}
	ret = avformat_find_stream_info(md->fmt, NULL);
	if (ret < 0) {
		log_error(md, "cannot read the streams of", ret);
		close_input(md);
		return false;
	}

	md->vidx = av_find_best_stream(md->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0);
	if (md->vidx >= 0 && (md->fmt->streams[md->vidx]->disposition & AV_DISPOSITION_ATTACHED_PIC))
		md->vidx = -1;
	md->aidx = av_find_best_stream(md->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, NULL, 0);
	if (md->vidx >= 0 && !(md->vdec = open_decoder(md, md->vidx)))
		md->vidx = -1;
	if (md->aidx >= 0 && !(md->adec = open_decoder(md, md->aidx)))
		md->aidx = -1;
	if (md->vidx < 0 && md->aidx < 0) {
		log_error(md, "found nothing to play in", AVERROR_STREAM_NOT_FOUND);
		close_input(md);
		return false;
	}

	md->start_ns = md->fmt->start_time != AV_NOPTS_VALUE
			       ? av_rescale_q(md->fmt->start_time, AV_TIME_BASE_Q, (AVRational){1, NS_PER_SEC})
			       : 0;

	struct zoz_audio_info info;
	if (zoz_get_audio_info(&info)) {
		md->out_rate = info.samples_per_sec;
	} else {
		md->out_rate = 48000;
	}
	return true;
}

/* Moves the demuxer to `target` ns from the start; false when the input cannot seek. */
static bool seek_input(struct media_decoder *md, int64_t target)
{
	int64_t ts = av_rescale_q(target + md->start_ns, (AVRational){1, NS_PER_SEC}, AV_TIME_BASE_Q);
	int ret = avformat_seek_file(md->fmt, -1, INT64_MIN, ts, ts, 0);
	if (ret < 0)
		return false;
	if (md->vdec)
		avcodec_flush_buffers(md->vdec);
	if (md->adec)
		avcodec_flush_buffers(md->adec);
	swr_free(&md->swr);
	return true;
}

static int64_t frame_pts(struct media_decoder *md, const AVFrame *frame, int index)
{
	int64_t pts = frame->best_effort_timestamp;
	if (pts == AV_NOPTS_VALUE)
		return AV_NOPTS_VALUE;
	return av_rescale_q(pts, md->fmt->streams[index]->time_base, (AVRational){1, NS_PER_SEC}) - md->start_ns;
}

/* ---- audio (worker) ---- */

static enum speaker_layout layout_for_channels(int channels, AVChannelLayout *layout)
{
	switch (channels) {
	case 1:
		*layout = (AVChannelLayout)AV_CHANNEL_LAYOUT_MONO;
		return SPEAKERS_MONO;
	case 3:
		*layout = (AVChannelLayout)AV_CHANNEL_LAYOUT_2POINT1;
		return SPEAKERS_2POINT1;
	case 4:
		*layout = (AVChannelLayout)AV_CHANNEL_LAYOUT_4POINT0;
		return SPEAKERS_4POINT0;
	case 5:
		*layout = (AVChannelLayout)AV_CHANNEL_LAYOUT_4POINT1;
		return SPEAKERS_4POINT1;
	case 6:
		*layout = (AVChannelLayout)AV_CHANNEL_LAYOUT_5POINT1_BACK;
		return SPEAKERS_5POINT1;
	case 8:
		*layout = (AVChannelLayout)AV_CHANNEL_LAYOUT_7POINT1;
		return SPEAKERS_7POINT1;
	default:
		/* Layouts the mixer has no name for are folded down to stereo. */
		*layout = (AVChannelLayout)AV_CHANNEL_LAYOUT_STEREO;
		return SPEAKERS_STEREO;
	}
}

static bool prepare_resampler(struct media_decoder *md, const AVFrame *frame)
{
	if (md->swr && md->swr_in_format == frame->format && md->swr_in_rate == frame->sample_rate &&
	    av_channel_layout_compare(&md->swr_in_layout, &frame->ch_layout) == 0)
		return true;

	swr_free(&md->swr);
	av_channel_layout_uninit(&md->swr_in_layout);

	AVChannelLayout in_layout;
	if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
		av_channel_layout_default(&in_layout, frame->ch_layout.nb_channels);
	else if (av_channel_layout_copy(&in_layout, &frame->ch_layout) < 0)
		return false;

	md->out_speakers = layout_for_channels(in_layout.nb_channels, &md->out_layout);
	int ret = swr_alloc_set_opts2(&md->swr, &md->out_layout, AV_SAMPLE_FMT_FLTP, (int)md->out_rate, &in_layout,
				      frame->format, frame->sample_rate, 0, NULL);
	if (ret >= 0)
		ret = swr_init(md->swr);
	av_channel_layout_uninit(&in_layout);
	if (ret < 0) {
		log_error(md, "cannot convert the audio of", ret);
		swr_free(&md->swr);
		return false;
	}
	av_channel_layout_copy(&md->swr_in_layout, &frame->ch_layout);
	md->swr_in_format = frame->format;
	md->swr_in_rate = frame->sample_rate;
	return true;
}

static void handle_audio(struct media_decoder *md, AVFrame *frame)
{
	int64_t pts = frame_pts(md, frame, md->aidx);
	int64_t length = (int64_t)frame->nb_samples * NS_PER_SEC / (frame->sample_rate ? frame->sample_rate : 1);

	pthread_mutex_lock(&md->mutex);
	if (pts == AV_NOPTS_VALUE)
		pts = md->audio_next_pts;
	bool before_target = pts + length <= md->target;
	if (!before_target && !md->clock_set)
		clock_start(md);
	md->audio_next_pts = pts + length;
	if (md->end_pts < pts + length)
		md->end_pts = pts + length;
	uint64_t timestamp = clock_sys(md, pts);
	int speed = md->speed;
	pthread_mutex_unlock(&md->mutex);

	/* Audio decoded while paused (to show a frame after a seek) is not heard. */
	if (before_target || timestamp == UINT64_MAX || !prepare_resampler(md, frame))
		return;

	int out_frames = swr_get_out_samples(md->swr, frame->nb_samples);
	if (out_frames <= 0)
		return;
	if (out_frames > md->audio_capacity) {
		av_freep(&md->audio_planes[0]);
		memset(md->audio_planes, 0, sizeof(md->audio_planes));
		if (av_samples_alloc(md->audio_planes, NULL, md->out_layout.nb_channels, out_frames, AV_SAMPLE_FMT_FLTP,
				     0) < 0) {
			md->audio_capacity = 0;
			return;
		}
		md->audio_capacity = out_frames;
	}
	int got = swr_convert(md->swr, md->audio_planes, out_frames, (const uint8_t **)frame->extended_data,
			      frame->nb_samples);
	if (got <= 0 || !md->cb.audio)
		return;

	struct zoz_source_audio audio = {
		.frames = (uint32_t)got,
		.speakers = md->out_speakers,
		.format = AUDIO_FORMAT_FLOAT_PLANAR,
		/* Claiming a different rate is how speed reaches the sound: the mixer resamples it to real time. */
		.samples_per_sec = (uint32_t)((int64_t)md->out_rate * speed / 100),
		.timestamp = timestamp,
	};
	for (int ch = 0; ch < md->out_layout.nb_channels && ch < MAX_AV_PLANES; ch++)
		audio.data[ch] = md->audio_planes[ch];
	md->cb.audio(md->cb.opaque, &audio);
}

/* ---- video (worker) ---- */

static void handle_video(struct media_decoder *md, AVFrame *frame)
{
	int64_t pts = frame_pts(md, frame, md->vidx);
	AVRational rate = av_guess_frame_rate(md->fmt, md->fmt->streams[md->vidx], frame);
	int64_t length = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), (AVRational){1, NS_PER_SEC}) : 0;

	pthread_mutex_lock(&md->mutex);
	if (pts == AV_NOPTS_VALUE)
		pts = md->end_pts;
	if (pts + length <= md->target && md->target > 0) {
		pthread_mutex_unlock(&md->mutex);
		return;
	}
	if (!md->clock_set)
		clock_start(md);
	if (md->end_pts < pts + length)
		md->end_pts = pts + length;

	/* Draining a threaded decoder hands over several frames at once: wait for the timing thread. */
	while (md->q_count >= VIDEO_QUEUE_SIZE && !md->quit && !md->requests)
		pthread_cond_wait(&md->cond, &md->mutex);

	AVFrame *copy = av_frame_alloc();
	if (copy && md->q_count < VIDEO_QUEUE_SIZE) {
		av_frame_move_ref(copy, frame);
		size_t slot = (md->q_head + md->q_count) % VIDEO_QUEUE_SIZE;
		md->queue[slot].frame = copy;
		md->queue[slot].pts = pts;
		md->q_count++;
		pthread_cond_broadcast(&md->cond);
	} else {
		av_frame_free(&copy);
	}
	pthread_mutex_unlock(&md->mutex);
}

static void receive_frames(struct media_decoder *md, AVCodecContext *ctx, bool video)
{
	while (avcodec_receive_frame(ctx, md->frame) >= 0) {
		if (video)
			handle_video(md, md->frame);
		else
			handle_audio(md, md->frame);
		av_frame_unref(md->frame);
	}
}

static void drain_decoders(struct media_decoder *md)
{
	if (md->vdec && avcodec_send_packet(md->vdec, NULL) >= 0)
		receive_frames(md, md->vdec, true);
	if (md->adec && avcodec_send_packet(md->adec, NULL) >= 0)
		receive_frames(md, md->adec, false);
}

/* Reads and decodes one packet: 0 to go on, AVERROR_EOF at the end, another error when reading failed. */
static int decode_step(struct media_decoder *md)
{
	int ret = av_read_frame(md->fmt, md->packet);
	if (ret == AVERROR(EAGAIN))
		return 0;
	if (ret < 0) {
		bool at_end = ret == AVERROR_EOF || (md->fmt->pb && avio_feof(md->fmt->pb));
		drain_decoders(md);
		return at_end ? AVERROR_EOF : ret;
	}

	AVCodecContext *ctx = NULL;
	bool video = false;
	if (md->packet->stream_index == md->vidx) {
		ctx = md->vdec;
		video = true;
	} else if (md->packet->stream_index == md->aidx) {
		ctx = md->adec;
	}
	/* A damaged packet costs its frames, not the playback. */
	if (ctx && avcodec_send_packet(ctx, md->packet) >= 0)
		receive_frames(md, ctx, video);
	av_packet_unref(md->packet);
	return 0;
}

/* ---- worker thread ---- */

static void call_started(struct media_decoder *md)
{
	pthread_mutex_unlock(&md->mutex);
	if (md->cb.started)
		md->cb.started(md->cb.opaque);
	pthread_mutex_lock(&md->mutex);
}

static void take_options(struct media_decoder *md)
{
	bfree(md->path);
	bfree(md->format);
	bfree(md->name);
	md->path = bstrdup(md->next_path);
	md->format = bstrdup(md->next_format);
	md->name = bstrdup(md->next_name);
	md->is_local_file = md->next_is_local_file;
}

/* Opens the current options' input (mutex held, released while opening). */
static void do_open(struct media_decoder *md)
{
	take_options(md);
	md->opened = false;
	md->duration_ns = 0;
	md->state = ZOZ_MEDIA_STATE_OPENING;
	pthread_mutex_unlock(&md->mutex);

	bool ok = open_input(md);
	int64_t duration = ok && md->fmt->duration != AV_NOPTS_VALUE && md->fmt->duration > 0
				   ? av_rescale_q(md->fmt->duration, AV_TIME_BASE_Q, (AVRational){1, NS_PER_SEC})
				   : 0;

	pthread_mutex_lock(&md->mutex);
	/* A newer request replaces this one; it is handled next. */
	if (md->requests & (REQ_OPEN | REQ_STOP))
		return;
	if (!ok) {
		md->state = ZOZ_MEDIA_STATE_ERROR;
		return;
	}
	md->opened = true;
	md->duration_ns = duration;
	md->has_audio = md->aidx >= 0;
	md->has_video = md->vidx >= 0;
	reset_playback(md, 0);
	md->state = md->paused ? ZOZ_MEDIA_STATE_PAUSED : ZOZ_MEDIA_STATE_PLAYING;
	call_started(md);
}

/* Moves playback to `target` (mutex held, released while seeking); reopens an input that cannot seek. */
static void do_seek(struct media_decoder *md, int64_t target, bool restart)
{
	pthread_mutex_unlock(&md->mutex);
	bool ok = seek_input(md, target);
	pthread_mutex_lock(&md->mutex);
	if (md->requests & (REQ_OPEN | REQ_STOP))
		return;
	if (!ok) {
		if (!restart)
			return;
		do_open(md);
		return;
	}
	reset_playback(md, target);
	if (restart) {
		md->state = md->paused ? ZOZ_MEDIA_STATE_PAUSED : ZOZ_MEDIA_STATE_PLAYING;
		call_started(md);
	} else if (md->state == ZOZ_MEDIA_STATE_ENDED) {
		md->state = md->paused ? ZOZ_MEDIA_STATE_PAUSED : ZOZ_MEDIA_STATE_PLAYING;
	}
}

static void handle_requests(struct media_decoder *md)
{
	uint32_t req = md->requests;
	md->requests = 0;
	os_atomic_set_long(&md->abort_io, 0);

	if (req & REQ_STOP) {
		reset_playback(md, 0);
		md->opened = false;
		md->duration_ns = 0;
		pthread_mutex_unlock(&md->mutex);
		close_input(md);
		pthread_mutex_lock(&md->mutex);
	}
	if (req & REQ_OPEN) {
		reset_playback(md, 0);
		do_open(md);
	} else if (req & REQ_RESTART) {
		if (md->opened)
			do_seek(md, 0, true);
		else
			do_open(md);
	}
	if ((req & REQ_SEEK) && md->opened && !(md->requests & (REQ_OPEN | REQ_STOP))) {
		int64_t target = md->seek_ns;
		if (md->duration_ns > 0 && target > md->duration_ns)
			target = md->duration_ns;
		do_seek(md, target < 0 ? 0 : target, false);
	}
}

/* At the end of the input: loop or report the end once the last frame has played (mutex held). */
static void handle_eof(struct media_decoder *md)
{
	uint64_t now = os_gettime_ns();
	uint64_t end_sys = clock_sys(md, md->end_pts);
	bool played = !md->clock_set || (md->q_count == 0 && now >= end_sys);
	if (!played) {
		uint64_t wait = end_sys > now ? end_sys - now : 1000000;
		timed_wait(md, wait < 50000000 ? wait : 50000000);
		return;
	}

	/* Loop only media that played something, or an empty file would spin. */
	if (md->looping && md->clock_set && md->end_pts > 0) {
		int64_t end = md->end_pts;
		pthread_mutex_unlock(&md->mutex);
		bool ok = seek_input(md, 0);
		pthread_mutex_lock(&md->mutex);
		if (md->requests)
			return;
		if (ok) {
			/* The clock runs on: the start plays right after the end. */
			uint64_t end_at = clock_sys(md, end);
			reset_playback(md, 0);
			md->base_pts = 0;
			md->base_sys = end_at;
			md->clock_set = true;
			return;
		}
	}

	md->eof = false;
	md->position = md->duration_ns > 0 ? md->duration_ns : md->end_pts;
	md->clock_set = false;
	md->state = ZOZ_MEDIA_STATE_ENDED;
	pthread_mutex_unlock(&md->mutex);
	if (md->cb.ended)
		md->cb.ended(md->cb.opaque);
	pthread_mutex_lock(&md->mutex);
}

static bool room_to_decode(struct media_decoder *md, uint64_t now)
{
	if (md->q_count >= VIDEO_QUEUE_SIZE)
		return false;
	if (md->paused)
		return md->show_next && md->has_video && md->q_count == 0;
	if (md->clock_set && md->has_audio) {
		uint64_t due = clock_sys(md, md->audio_next_pts);
		if (due > now + AUDIO_LEAD_NS)
			return false;
	}
	return true;
}

static void *worker_thread(void *param)
{
	struct media_decoder *md = param;
	os_set_thread_name("media-decode");
	/* Decoding (and the decoder's own threads, started from here) gives way to the render loop when it wakes; the
	 * queue of decoded frames covers the wait. */
	os_set_thread_batch(true);

	pthread_mutex_lock(&md->mutex);
	while (!md->quit) {
		if (md->requests) {
			handle_requests(md);
			continue;
		}
		if (!md->opened || md->state == ZOZ_MEDIA_STATE_ENDED || md->state == ZOZ_MEDIA_STATE_ERROR) {
			pthread_cond_wait(&md->cond, &md->mutex);
			continue;
		}
		if (md->eof) {
			handle_eof(md);
			continue;
		}
		if (!room_to_decode(md, os_gettime_ns())) {
			timed_wait(md, 5000000);
			continue;
		}

		pthread_mutex_unlock(&md->mutex);
		int ret = decode_step(md);
		pthread_mutex_lock(&md->mutex);

		if (ret == AVERROR_EOF) {
			md->eof = true;
		} else if (ret < 0 && !md->requests && !md->quit) {
			log_error(md, "stopped reading", ret);
			md->eof = true;
		}
	}
	pthread_mutex_unlock(&md->mutex);
	close_input(md);
	return NULL;
}

/* ---- timing thread ---- */

static bool map_pixel_format(int format, enum video_format *out, bool *full_range)
{
	*full_range = false;
	switch (format) {
	case AV_PIX_FMT_YUVJ420P:
		*full_range = true;
		/* fall through */
	case AV_PIX_FMT_YUV420P:
		*out = VIDEO_FORMAT_I420;
		return true;
	case AV_PIX_FMT_YUVJ422P:
		*full_range = true;
		/* fall through */
	case AV_PIX_FMT_YUV422P:
		*out = VIDEO_FORMAT_I422;
		return true;
	case AV_PIX_FMT_YUVJ444P:
		*full_range = true;
		/* fall through */
	case AV_PIX_FMT_YUV444P:
		*out = VIDEO_FORMAT_I444;
		return true;
	case AV_PIX_FMT_NV12:
		*out = VIDEO_FORMAT_NV12;
		return true;
	case AV_PIX_FMT_YUYV422:
		*out = VIDEO_FORMAT_YUY2;
		return true;
	case AV_PIX_FMT_UYVY422:
		*out = VIDEO_FORMAT_UYVY;
		return true;
	case AV_PIX_FMT_YVYU422:
		*out = VIDEO_FORMAT_YVYU;
		return true;
	case AV_PIX_FMT_RGBA:
		*out = VIDEO_FORMAT_RGBA;
		return true;
	case AV_PIX_FMT_BGRA:
		*out = VIDEO_FORMAT_BGRA;
		return true;
	case AV_PIX_FMT_BGR0:
		*out = VIDEO_FORMAT_BGRX;
		return true;
	case AV_PIX_FMT_GRAY8:
		*out = VIDEO_FORMAT_Y800;
		return true;
	case AV_PIX_FMT_YUVA420P:
		*out = VIDEO_FORMAT_I40A;
		return true;
	case AV_PIX_FMT_YUV420P10LE:
		*out = VIDEO_FORMAT_I010;
		return true;
	case AV_PIX_FMT_P010LE:
		*out = VIDEO_FORMAT_P010;
		return true;
	default:
		return false;
	}
}

static enum video_colorspace frame_colorspace(const AVFrame *frame)
{
	switch (frame->colorspace) {
	case AVCOL_SPC_BT709:
		return VIDEO_CS_709;
	case AVCOL_SPC_BT470BG:
	case AVCOL_SPC_SMPTE170M:
		return VIDEO_CS_601;
	case AVCOL_SPC_BT2020_NCL:
		return frame->color_trc == AVCOL_TRC_ARIB_STD_B67 ? VIDEO_CS_2100_HLG : VIDEO_CS_2100_PQ;
	default:
		/* Untagged video: HD sizes are 709 by convention, smaller ones 601. */
		return frame->height >= 720 ? VIDEO_CS_709 : VIDEO_CS_601;
	}
}

static void free_frame(void *opaque)
{
	AVFrame *frame = opaque;
	av_frame_free(&frame);
}

/* Hands the frame over and takes it: a frame in a layout the engine takes goes by reference (the decoder does not
 * reuse a buffer while a reference to it is held), others are converted into a buffer kept here. */
static void output_frame(struct media_decoder *md, AVFrame *frame, uint64_t timestamp)
{
	if (!md->cb.video || frame->width <= 0 || frame->height <= 0) {
		av_frame_free(&frame);
		return;
	}

	struct zoz_source_frame2 out = {
		.width = (uint32_t)frame->width,
		.height = (uint32_t)frame->height,
		.timestamp = timestamp,
	};
	bool full_range;
	if (map_pixel_format(frame->format, &out.format, &full_range)) {
		for (size_t i = 0; i < MAX_AV_PLANES && i < AV_NUM_DATA_POINTERS; i++) {
			out.data[i] = frame->data[i];
			out.linesize[i] = (uint32_t)frame->linesize[i];
		}
		out.range =
			(full_range || frame->color_range == AVCOL_RANGE_JPEG) ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
		video_format_get_parameters(frame_colorspace(frame), out.range, out.color_matrix, out.color_range_min,
					    out.color_range_max);
		md->cb.video(md->cb.opaque, &out, free_frame, frame);
		return;
	} else {
		/* Layouts the engine does not take are converted here. */
		md->sws = sws_getCachedContext(md->sws, frame->width, frame->height, frame->format, frame->width,
					       frame->height, AV_PIX_FMT_BGRA, SWS_POINT, NULL, NULL, NULL);
		size_t size = (size_t)frame->width * 4 * (size_t)frame->height;
		if (!md->sws) {
			av_frame_free(&frame);
			return;
		}
		if (md->bgra_size < size) {
			bfree(md->bgra);
			md->bgra = bmalloc(size);
			md->bgra_size = size;
		}
		uint8_t *dst[4] = {md->bgra};
		int dst_linesize[4] = {frame->width * 4};
		sws_scale(md->sws, (const uint8_t *const *)frame->data, frame->linesize, 0, frame->height, dst,
			  dst_linesize);
		out.format = VIDEO_FORMAT_BGRA;
		out.data[0] = md->bgra;
		out.linesize[0] = (uint32_t)frame->width * 4;
		out.range = VIDEO_RANGE_FULL;
	}
	av_frame_free(&frame);
	md->cb.video(md->cb.opaque, &out, NULL, NULL);
}

static void *timer_thread(void *param)
{
	struct media_decoder *md = param;
	os_set_thread_name("media-timing");

	pthread_mutex_lock(&md->mutex);
	while (!md->quit) {
		if (!md->q_count) {
			pthread_cond_wait(&md->cond, &md->mutex);
			continue;
		}

		uint64_t now = os_gettime_ns();
		struct queued_frame *front = &md->queue[md->q_head];
		uint64_t due = now;
		if (!md->show_next) {
			if (md->paused || !md->clock_set) {
				pthread_cond_wait(&md->cond, &md->mutex);
				continue;
			}
			due = clock_sys(md, front->pts);
			if (due > now) {
				uint64_t wait = due - now;
				timed_wait(md, wait < 100000000 ? wait : 100000000);
				continue;
			}
			/* Behind: skip to the newest frame that is due. */
			if (md->q_count > 1) {
				struct queued_frame *next = &md->queue[(md->q_head + 1) % VIDEO_QUEUE_SIZE];
				if (clock_sys(md, next->pts) <= now) {
					av_frame_free(&front->frame);
					md->q_head = (md->q_head + 1) % VIDEO_QUEUE_SIZE;
					md->q_count--;
					pthread_cond_broadcast(&md->cond);
					continue;
				}
			}
		}

		md->show_next = false;
		AVFrame *frame = front->frame;
		front->frame = NULL;
		if (!md->paused)
			md->position = front->pts;
		md->q_head = (md->q_head + 1) % VIDEO_QUEUE_SIZE;
		md->q_count--;
		pthread_cond_broadcast(&md->cond);
		pthread_mutex_unlock(&md->mutex);

		output_frame(md, frame, due);

		pthread_mutex_lock(&md->mutex);
	}
	pthread_mutex_unlock(&md->mutex);
	return NULL;
}

/* ---- public ---- */

media_decoder_t *media_decoder_create(const struct media_decoder_callbacks *callbacks)
{
	struct media_decoder *md = bzalloc(sizeof(*md));
	md->cb = *callbacks;
	md->speed = 100;
	md->vidx = md->aidx = -1;
	md->state = ZOZ_MEDIA_STATE_NONE;
	md->packet = av_packet_alloc();
	md->frame = av_frame_alloc();

	pthread_condattr_t attr;
	pthread_condattr_init(&attr);
	pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
	pthread_cond_init(&md->cond, &attr);
	pthread_condattr_destroy(&attr);
	pthread_mutex_init_value(&md->mutex);

	md->worker_started = pthread_create(&md->worker, NULL, worker_thread, md) == 0;
	md->timer_started = md->worker_started && pthread_create(&md->timer, NULL, timer_thread, md) == 0;
	if (!md->packet || !md->frame || !md->timer_started) {
		media_decoder_destroy(md);
		return NULL;
	}
	return md;
}

void media_decoder_destroy(media_decoder_t *md)
{
	if (!md)
		return;
	pthread_mutex_lock(&md->mutex);
	md->quit = true;
	os_atomic_set_long(&md->abort_io, 1);
	pthread_cond_broadcast(&md->cond);
	pthread_mutex_unlock(&md->mutex);
	if (md->worker_started)
		pthread_join(md->worker, NULL);
	if (md->timer_started)
		pthread_join(md->timer, NULL);

	clear_queue(md);
	close_input(md);
	av_packet_free(&md->packet);
	av_frame_free(&md->frame);
	av_freep(&md->audio_planes[0]);
	sws_freeContext(md->sws);
	bfree(md->bgra);
	bfree(md->path);
	bfree(md->format);
	bfree(md->name);
	bfree(md->next_path);
	bfree(md->next_format);
	bfree(md->next_name);
	pthread_cond_destroy(&md->cond);
	pthread_mutex_destroy(&md->mutex);
	bfree(md);
}

static void request(struct media_decoder *md, uint32_t req, bool abort_io)
{
	md->requests |= req;
	if (abort_io)
		os_atomic_set_long(&md->abort_io, 1);
	pthread_cond_broadcast(&md->cond);
}

void media_decoder_open(media_decoder_t *md, const struct media_decoder_options *options)
{
	pthread_mutex_lock(&md->mutex);
	bfree(md->next_path);
	bfree(md->next_format);
	bfree(md->next_name);
	md->next_path = bstrdup(options->path);
	md->next_format = bstrdup(options->format);
	md->next_name = bstrdup(options->name);
	md->next_is_local_file = options->is_local_file;
	md->looping = options->looping;
	int speed = options->speed_percent;
	md->speed = speed < 1 ? 1 : speed > 200 ? 200 : speed;
	md->paused = false;
	md->state = ZOZ_MEDIA_STATE_OPENING;
	md->requests = 0;
	request(md, REQ_OPEN, true);
	pthread_mutex_unlock(&md->mutex);
}

void media_decoder_stop(media_decoder_t *md)
{
	pthread_mutex_lock(&md->mutex);
	md->paused = false;
	md->state = ZOZ_MEDIA_STATE_STOPPED;
	md->requests = 0;
	request(md, REQ_STOP, true);
	pthread_mutex_unlock(&md->mutex);
}

void media_decoder_restart(media_decoder_t *md)
{
	pthread_mutex_lock(&md->mutex);
	if (md->next_path && *md->next_path) {
		md->paused = false;
		md->requests &= ~REQ_SEEK;
		request(md, REQ_RESTART, false);
	}
	pthread_mutex_unlock(&md->mutex);
}

void media_decoder_play_pause(media_decoder_t *md, bool pause)
{
	pthread_mutex_lock(&md->mutex);
	uint64_t now = os_gettime_ns();
	if (pause) {
		if (!md->paused && md->state != ZOZ_MEDIA_STATE_STOPPED && md->state != ZOZ_MEDIA_STATE_ENDED &&
		    md->state != ZOZ_MEDIA_STATE_NONE && md->state != ZOZ_MEDIA_STATE_ERROR) {
			md->base_pts = clock_pts(md, now);
			md->paused = true;
			md->state = ZOZ_MEDIA_STATE_PAUSED;
		}
	} else if (md->paused) {
		md->paused = false;
		md->show_next = false;
		md->base_sys = now;
		md->state = md->opened ? ZOZ_MEDIA_STATE_PLAYING : ZOZ_MEDIA_STATE_OPENING;
	} else if (md->state == ZOZ_MEDIA_STATE_ENDED || md->state == ZOZ_MEDIA_STATE_STOPPED ||
		   md->state == ZOZ_MEDIA_STATE_ERROR) {
		pthread_mutex_unlock(&md->mutex);
		media_decoder_restart(md);
		return;
	}
	pthread_cond_broadcast(&md->cond);
	pthread_mutex_unlock(&md->mutex);
}

void media_decoder_seek(media_decoder_t *md, int64_t ms)
{
	pthread_mutex_lock(&md->mutex);
	if (md->opened || (md->requests & (REQ_OPEN | REQ_RESTART))) {
		md->seek_ns = ms * 1000000;
		request(md, REQ_SEEK, false);
	}
	pthread_mutex_unlock(&md->mutex);
}

void media_decoder_set_looping(media_decoder_t *md, bool looping)
{
	pthread_mutex_lock(&md->mutex);
	md->looping = looping;
	pthread_mutex_unlock(&md->mutex);
}

void media_decoder_set_speed(media_decoder_t *md, int speed_percent)
{
	int speed = speed_percent < 1 ? 1 : speed_percent > 200 ? 200 : speed_percent;
	pthread_mutex_lock(&md->mutex);
	if (speed != md->speed) {
		/* Rebase so the position does not jump. */
		uint64_t now = os_gettime_ns();
		if (md->clock_set && !md->paused) {
			md->base_pts = clock_pts(md, now);
			md->base_sys = now;
		}
		md->speed = speed;
		pthread_cond_broadcast(&md->cond);
	}
	pthread_mutex_unlock(&md->mutex);
}

int64_t media_decoder_get_time(media_decoder_t *md)
{
	pthread_mutex_lock(&md->mutex);
	int64_t pts = 0;
	switch (md->state) {
	case ZOZ_MEDIA_STATE_PLAYING:
	case ZOZ_MEDIA_STATE_PAUSED:
	case ZOZ_MEDIA_STATE_BUFFERING:
		pts = clock_pts(md, os_gettime_ns());
		break;
	case ZOZ_MEDIA_STATE_ENDED:
		pts = md->position;
		break;
	default:
		break;
	}
	if (pts < 0)
		pts = 0;
	if (md->duration_ns > 0 && pts > md->duration_ns)
		pts = md->duration_ns;
	pthread_mutex_unlock(&md->mutex);
	return pts / 1000000;
}

int64_t media_decoder_get_duration(media_decoder_t *md)
{
	pthread_mutex_lock(&md->mutex);
	int64_t duration = md->duration_ns;
	pthread_mutex_unlock(&md->mutex);
	return duration / 1000000;
}

enum zoz_media_state media_decoder_get_state(media_decoder_t *md)
{
	pthread_mutex_lock(&md->mutex);
	enum zoz_media_state state = md->state;
	pthread_mutex_unlock(&md->mutex);
	return state;
}
