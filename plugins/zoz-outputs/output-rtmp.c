#include "zoz-module.h"
#include "zoz-output.h"
#include "zoz-encoder.h"
#include "zoz-service.h"
#include "util/array-serializer.h"
#include "util/base.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include "flv-mux.h"
#include "send-queue.h"
#include "output-util.h"

#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>

#include <netdb.h>
#include <pthread.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

/* Stream output: FLV tags over FFmpeg's RTMP/RTMPS protocol, written by our own send thread from a bounded
 * queue. The URL (server + key) is secret: it is never logged nor put into the last error; messages name the
 * host only. */

#define CONNECT_TIMEOUT_NS (10 * 1000000000ULL)
#define IO_TIMEOUT_USEC 10000000
#define DROP_LOW_USEC 700000
#define DROP_HIGH_USEC 900000
/* A stop sends what is queued up to its time, for at most this long on a slow link. */
#define DRAIN_TIMEOUT_NS (3 * 1000000000ULL)
#define DYN_RAISE_AFTER_NS (10 * 1000000000ULL)
#define DYN_LOWER_AFTER_NS (1000000000ULL)
#define RATE_WINDOW_NS (250000000ULL)
/* The socket's send buffer holds about this much of the stream (the kernel doubles the size asked for), so what
 * the link cannot carry piles up in the send queue, where the congestion figure and the frame drops see it. */
#define SEND_BUFFER_MSEC 125
#define SEND_BUFFER_MIN 16384
#define SEND_BUFFER_MAX 524288
#define SEND_BUFFER_UNKNOWN_RATE 131072

struct rtmp_output {
	zoz_output_t *output;

	pthread_mutex_t mutex;
	pthread_cond_t cond;
	struct send_queue queue; /* guarded by mutex */
	bool connected;          /* guarded: packets are queued only while true */
	bool wait_keyframe[SEND_QUEUE_MAX_TRACKS];
	bool stop_now; /* guarded: abort connect and sending */
	bool draining; /* guarded: send up to stop_ts, then end */
	uint64_t stop_ts;
	uint64_t drain_deadline;

	pthread_t thread;
	bool thread_active;     /* a thread to join exists */
	bool thread_running;    /* guarded: the thread has not decided how it ends yet */
	volatile long abort_io; /* read by FFmpeg's interrupt callback */
	uint64_t connect_deadline;

	char *url;    /* full push URL: never logged */
	char *tc_url; /* server part when the host was replaced by a resolved address */
	char *host;   /* host[:port] for messages */

	/* settings */
	char *bind_ip;
	char *ip_family;
	bool dyn_bitrate;

	/* statistics */
	uint64_t total_bytes; /* atomic */
	volatile long dropped_frames;
	volatile long connect_time_ms;

	/* per connection, send thread only */
	bool headers_sent;
	bool video_config_sent[SEND_QUEUE_MAX_TRACKS];
	bool base_set;
	int64_t base_usec;
	int32_t last_ts_ms;

	/* dynamic bitrate, send thread only */
	int dyn_orig_kbps;
	int dyn_cur_kbps;
	int dyn_last_dropped;
	uint64_t dyn_last_change;
};

static const char *rtmp_output_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("RTMPStream");
}

static void rtmp_output_update(void *data, zoz_data_t *settings)
{
	struct rtmp_output *r = data;
	pthread_mutex_lock(&r->mutex);
	bfree(r->bind_ip);
	bfree(r->ip_family);
	r->bind_ip = bstrdup(zoz_data_get_string(settings, "bind_ip"));
	r->ip_family = bstrdup(zoz_data_get_string(settings, "ip_family"));
	r->dyn_bitrate = zoz_data_get_bool(settings, "dyn_bitrate");
	pthread_mutex_unlock(&r->mutex);
}

static void *rtmp_output_create(zoz_data_t *settings, zoz_output_t *output)
{
	struct rtmp_output *r = bzalloc(sizeof(*r));
	r->output = output;
	pthread_mutex_init(&r->mutex, NULL);
	pthread_cond_init(&r->cond, NULL);
	send_queue_init(&r->queue, DROP_LOW_USEC, DROP_HIGH_USEC);
	r->connect_time_ms = -1;
	rtmp_output_update(r, settings);
	return r;
}

static void join_thread(struct rtmp_output *r)
{
	if (!r->thread_active)
		return;
	if (pthread_equal(r->thread, pthread_self()))
		pthread_detach(r->thread);
	else
		pthread_join(r->thread, NULL);
	r->thread_active = false;
}

static void rtmp_output_destroy(void *data)
{
	struct rtmp_output *r = data;
	pthread_mutex_lock(&r->mutex);
	r->stop_now = true;
	pthread_cond_broadcast(&r->cond);
	pthread_mutex_unlock(&r->mutex);
	os_atomic_set_long(&r->abort_io, 1);
	join_thread(r);
	send_queue_free(&r->queue);
	pthread_cond_destroy(&r->cond);
	pthread_mutex_destroy(&r->mutex);
	bfree(r->url);
	bfree(r->tc_url);
	bfree(r->host);
	bfree(r->bind_ip);
	bfree(r->ip_family);
	bfree(r);
}

static void rtmp_output_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, "bind_ip", "default");
	zoz_data_set_default_string(settings, "ip_family", "IPv4+IPv6");
	zoz_data_set_default_bool(settings, "new_socket_loop_enabled", false);
	zoz_data_set_default_bool(settings, "low_latency_mode_enabled", false);
	zoz_data_set_default_bool(settings, "dyn_bitrate", false);
}

static zoz_properties_t *rtmp_output_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *p = zoz_properties_add_list(props, "bind_ip", zoz_module_text("RTMPStream.BindIP"),
						    ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(p, zoz_module_text("RTMPStream.BindIP.Default"), "default");
	output_util_add_local_addresses(p);

	p = zoz_properties_add_list(props, "ip_family", zoz_module_text("RTMPStream.IPFamily"), ZOZ_COMBO_TYPE_LIST,
				    ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(p, zoz_module_text("RTMPStream.IPFamily.Both"), "IPv4+IPv6");
	zoz_property_list_add_string(p, zoz_module_text("RTMPStream.IPFamily.V4Only"), "IPv4");
	zoz_property_list_add_string(p, zoz_module_text("RTMPStream.IPFamily.V6Only"), "IPv6");

	/* Both switches are stored and handed to the output, but its connection code reads neither: they are shown
	 * greyed out with the reason, and a saved value stays as it is. */
	static const char *const unused[][2] = {{"new_socket_loop_enabled", "RTMPStream.NewSocketLoop"},
						{"low_latency_mode_enabled", "RTMPStream.LowLatencyMode"}};
	for (size_t i = 0; i < sizeof(unused) / sizeof(unused[0]); i++) {
		p = zoz_properties_add_bool(props, unused[i][0], zoz_module_text(unused[i][1]));
		zoz_property_set_enabled(p, false);
		zoz_property_set_long_description(p, zoz_module_text("RTMPStream.NotUsedByThisOutput"));
	}
	zoz_properties_add_bool(props, "dyn_bitrate", zoz_module_text("RTMPStream.DynamicBitrate"));
	return props;
}

/* ---- connecting ---- */

static int interrupt_cb(void *opaque)
{
	struct rtmp_output *r = opaque;
	if (os_atomic_load_long(&r->abort_io))
		return 1;
	return r->connect_deadline && os_gettime_ns() > r->connect_deadline;
}

/* Replaces the host of the push URL by an address of the wanted family; false when it does not resolve. */
static bool apply_ip_family(struct rtmp_output *r, const char *family, const char *server)
{
	int af = AF_UNSPEC;
	if (family && strcmp(family, "IPv4") == 0)
		af = AF_INET;
	else if (family && strcmp(family, "IPv6") == 0)
		af = AF_INET6;
	if (af == AF_UNSPEC)
		return true;

	struct url_parts parts;
	if (!output_util_split_url(r->url, &parts))
		return false;
	struct addrinfo hints = {0}, *res = NULL;
	hints.ai_family = af;
	hints.ai_socktype = SOCK_STREAM;
	bool ok = false;
	if (getaddrinfo(parts.host, NULL, &hints, &res) == 0 && res) {
		char addr[INET6_ADDRSTRLEN] = "";
		if (getnameinfo(res->ai_addr, res->ai_addrlen, addr, sizeof(addr), NULL, 0, NI_NUMERICHOST) == 0) {
			struct dstr url = {0};
			dstr_ncopy(&url, r->url, parts.host_begin);
			if (af == AF_INET6)
				dstr_catf(&url, "[%s]", addr);
			else
				dstr_cat(&url, addr);
			dstr_cat(&url, r->url + parts.host_end);
			bfree(r->tc_url);
			r->tc_url = bstrdup(server);
			bfree(r->url);
			r->url = url.array;
			ok = true;
		}
		freeaddrinfo(res);
	}
	output_util_free_url(&parts);
	return ok;
}

static int64_t kbps_setting(zoz_encoder_t *enc);

/* Socket send buffer in bytes for the configured bitrates of every track. */
static int send_buffer_size(struct rtmp_output *r)
{
	int64_t kbps = 0;
	for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS; i++) {
		zoz_encoder_t *enc = zoz_output_get_video_encoder2(r->output, i);
		if (!enc)
			continue;
		int64_t v = kbps_setting(enc);
		if (v <= 0)
			return SEND_BUFFER_UNKNOWN_RATE;
		kbps += v;
	}
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		zoz_encoder_t *enc = zoz_output_get_audio_encoder(r->output, i);
		int64_t a = enc ? kbps_setting(enc) : 0;
		kbps += a > 0 ? a : 0;
	}
	if (kbps <= 0)
		return SEND_BUFFER_UNKNOWN_RATE;
	int64_t bytes = kbps * 125 * SEND_BUFFER_MSEC / 1000;
	if (bytes < SEND_BUFFER_MIN)
		bytes = SEND_BUFFER_MIN;
	if (bytes > SEND_BUFFER_MAX)
		bytes = SEND_BUFFER_MAX;
	return (int)bytes;
}

static AVIOContext *connect_stream(struct rtmp_output *r, int *err)
{
	AVDictionary *opts = NULL;
	char timeout[32];
	snprintf(timeout, sizeof(timeout), "%d", IO_TIMEOUT_USEC);
	av_dict_set(&opts, "rw_timeout", timeout, 0);
	av_dict_set(&opts, "tcp_nodelay", "1", 0);
	av_dict_set_int(&opts, "send_buffer_size", send_buffer_size(r), 0);
	av_dict_set(&opts, "rtmp_live", "live", 0);
	if (r->tc_url)
		av_dict_set(&opts, "rtmp_tcurl", r->tc_url, 0);
	/* FFmpeg's TLS accepts any certificate unless asked to verify; an RTMPS ingest must prove who it is. */
	if (strncasecmp(r->url, "rtmps://", 8) == 0)
		av_dict_set(&opts, "tls_verify", "1", 0);

	AVIOInterruptCB cb = {interrupt_cb, r};
	AVIOContext *io = NULL;
	r->connect_deadline = os_gettime_ns() + CONNECT_TIMEOUT_NS;
	*err = avio_open2(&io, r->url, AVIO_FLAG_WRITE, &cb, &opts);
	r->connect_deadline = 0;
	av_dict_free(&opts);
	return *err < 0 ? NULL : io;
}

/* ---- writing ---- */

static int64_t kbps_setting(zoz_encoder_t *enc)
{
	zoz_data_t *s = zoz_encoder_get_settings(enc);
	int64_t kbps = s ? zoz_data_get_int(s, "bitrate") : 0;
	zoz_data_release(s);
	return kbps;
}

static void write_headers(struct rtmp_output *r, struct serializer *s)
{
	struct flv_meta meta = {0};
	zoz_encoder_t *venc = zoz_output_get_video_encoder2(r->output, 0);
	zoz_encoder_t *aenc = zoz_output_get_audio_encoder(r->output, 0);
	for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS; i++)
		meta.video_tracks += zoz_output_get_video_encoder2(r->output, i) != NULL;
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++)
		meta.audio_tracks += zoz_output_get_audio_encoder(r->output, i) != NULL;
	meta.has_video = venc != NULL;
	meta.has_audio = aenc != NULL;
	if (venc)
		output_util_video_meta(venc, &meta);
	if (aenc)
		output_util_audio_meta(aenc, &meta);

	flv_write_file_header(s, meta.has_audio, meta.has_video);
	flv_write_metadata(s, &meta);
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS && i < SEND_QUEUE_MAX_TRACKS; i++) {
		zoz_encoder_t *enc = zoz_output_get_audio_encoder(r->output, i);
		uint8_t *extra = NULL;
		size_t size = 0;
		if (enc && zoz_encoder_get_extra_data(enc, &extra, &size) && size)
			flv_write_audio_config(s, i, extra, size, 0);
	}
	for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS && i < SEND_QUEUE_MAX_TRACKS; i++) {
		zoz_encoder_t *enc = zoz_output_get_video_encoder2(r->output, i);
		uint8_t *extra = NULL;
		size_t size = 0;
		if (enc && zoz_encoder_get_extra_data(enc, &extra, &size) && size)
			r->video_config_sent[i] = flv_write_video_config(s, i, extra, size, 0);
	}
}

static void write_packet(struct rtmp_output *r, struct serializer *s, struct encoder_packet *p)
{
	if (!r->base_set) {
		r->base_usec = p->dts_usec;
		r->base_set = true;
	}
	int32_t dts_ms = (int32_t)((p->dts_usec - r->base_usec) / 1000);
	r->last_ts_ms = dts_ms;
	size_t track = p->track_idx < SEND_QUEUE_MAX_TRACKS ? p->track_idx : SEND_QUEUE_MAX_TRACKS - 1;
	if (p->type == ZOZ_ENCODER_VIDEO) {
		if (!r->video_config_sent[track] && p->keyframe)
			r->video_config_sent[track] = flv_write_video_config(s, track, p->data, p->size, dts_ms);
		int32_t cts_ms = 0;
		if (p->timebase_den)
			cts_ms = (int32_t)((p->pts - p->dts) * 1000 * p->timebase_num / p->timebase_den);
		flv_write_video(s, track, p->data, p->size, p->keyframe, dts_ms, cts_ms);
	} else {
		flv_write_audio(s, track, p->data, p->size, dts_ms);
	}
}

static bool send_bytes(struct rtmp_output *r, AVIOContext *io, struct array_output_data *buf)
{
	if (!buf->bytes.num)
		return true;
	avio_write(io, buf->bytes.array, (int)buf->bytes.num);
	avio_flush(io);
	if (io->error < 0)
		return false;
	__atomic_add_fetch(&r->total_bytes, (uint64_t)buf->bytes.num, __ATOMIC_SEQ_CST);
	array_output_serializer_reset(buf);
	return true;
}

/* Lowers the video bitrate while frames are being dropped and brings it back once the link keeps up. */
static void dynamic_bitrate(struct rtmp_output *r, int dropped, float congestion)
{
	zoz_encoder_t *venc = zoz_output_get_video_encoder2(r->output, 0);
	if (!venc || !(zoz_encoder_get_caps(venc) & ZOZ_ENCODER_CAP_DYN_BITRATE))
		return;
	if (!r->dyn_orig_kbps) {
		r->dyn_orig_kbps = r->dyn_cur_kbps = (int)kbps_setting(venc);
		r->dyn_last_dropped = dropped;
		r->dyn_last_change = os_gettime_ns();
		if (r->dyn_orig_kbps <= 0)
			return;
	}
	uint64_t now = os_gettime_ns();
	int target = r->dyn_cur_kbps;
	if (dropped > r->dyn_last_dropped) {
		/* One step a second: a lower rate takes a moment to show in the queue. */
		if (now - r->dyn_last_change < DYN_LOWER_AFTER_NS)
			return;
		target = r->dyn_cur_kbps * 8 / 10;
		if (target < r->dyn_orig_kbps / 2)
			target = r->dyn_orig_kbps / 2;
		r->dyn_last_dropped = dropped;
	} else if (r->dyn_cur_kbps < r->dyn_orig_kbps && congestion < 0.25f &&
		   now - r->dyn_last_change > DYN_RAISE_AFTER_NS) {
		target = r->dyn_cur_kbps * 11 / 10;
		if (target > r->dyn_orig_kbps)
			target = r->dyn_orig_kbps;
	}
	if (target == r->dyn_cur_kbps)
		return;
	r->dyn_cur_kbps = target;
	r->dyn_last_change = now;
	zoz_data_t *s = zoz_data_create();
	zoz_data_set_int(s, "bitrate", target);
	zoz_encoder_update(venc, s);
	zoz_data_release(s);
	blog(LOG_INFO, "[rtmp output: '%s'] dynamic bitrate: video now %d kb/s", zoz_output_get_name(r->output),
	     target);
}

/* Tells a video encoder that is about to start whether its bitrate will change while it runs, so it starts in a
 * mode that accepts the change (constant-bitrate signalling in the stream cannot change). */
static void prepare_dynamic_bitrate(struct rtmp_output *r)
{
	pthread_mutex_lock(&r->mutex);
	bool dyn = r->dyn_bitrate;
	pthread_mutex_unlock(&r->mutex);
	zoz_encoder_t *venc = zoz_output_get_video_encoder2(r->output, 0);
	if (!venc || !(zoz_encoder_get_caps(venc) & ZOZ_ENCODER_CAP_DYN_BITRATE))
		return;
	if (zoz_encoder_active(venc)) {
		if (dyn)
			blog(LOG_INFO,
			     "[rtmp output: '%s'] dynamic bitrate: the video encoder is already running; it may "
			     "refuse bitrate changes",
			     zoz_output_get_name(r->output));
		return;
	}
	zoz_data_t *s = zoz_data_create();
	zoz_data_set_bool(s, "dyn_bitrate", dyn);
	zoz_encoder_update(venc, s);
	zoz_data_release(s);
}

static void restore_bitrate(struct rtmp_output *r)
{
	zoz_encoder_t *venc = zoz_output_get_video_encoder2(r->output, 0);
	if (venc && r->dyn_orig_kbps > 0 && r->dyn_cur_kbps != r->dyn_orig_kbps) {
		zoz_data_t *s = zoz_data_create();
		zoz_data_set_int(s, "bitrate", r->dyn_orig_kbps);
		zoz_encoder_update(venc, s);
		zoz_data_release(s);
	}
	r->dyn_orig_kbps = r->dyn_cur_kbps = 0;
}

enum send_result { SEND_STOPPED, SEND_DRAINED, SEND_FAILED };

static enum send_result send_loop(struct rtmp_output *r, AVIOContext *io)
{
	struct array_output_data buf;
	struct serializer s;
	array_output_serializer_init(&s, &buf);
	enum send_result result = SEND_STOPPED;
	/* The link's rate, measured over windows in which packets kept waiting (sending was the bottleneck). */
	uint64_t window_start = 0, window_bytes = 0;
	int64_t measured_rate = -1; /* handed to the queue at the next lock; -1: nothing new */

	for (;;) {
		struct encoder_packet packet = {0};
		bool have = false, drained = false, behind = false, dyn;
		int dropped;
		float congestion;

		pthread_mutex_lock(&r->mutex);
		if (measured_rate >= 0)
			r->queue.drain_rate = measured_rate;
		measured_rate = -1;
		while (!r->stop_now && !r->queue.packets.num) {
			/* The engine hands over every packet of the run before it asks to stop: an empty queue then
			 * means everything was sent. */
			if (r->draining) {
				drained = true;
				break;
			}
			struct timespec ts;
			clock_gettime(CLOCK_REALTIME, &ts);
			ts.tv_nsec += 100000000;
			if (ts.tv_nsec >= 1000000000) {
				ts.tv_sec++;
				ts.tv_nsec -= 1000000000;
			}
			pthread_cond_timedwait(&r->cond, &r->mutex, &ts);
		}
		if (!r->stop_now && !drained)
			have = send_queue_pop(&r->queue, &packet);
		behind = r->queue.packets.num > 0;
		/* Caught up: the link keeps up for now, the backlog is what is queued. */
		if (have && !behind)
			r->queue.drain_rate = 0;
		/* A stop keeps what was captured up to its time; the interleaved packets after it are left out. */
		if (r->draining &&
		    ((have && packet.sys_dts_usec * 1000 > (int64_t)r->stop_ts) || os_gettime_ns() > r->drain_deadline))
			drained = true;
		bool stop_now = r->stop_now;
		dropped = r->queue.dropped_frames;
		congestion = send_queue_congestion(&r->queue);
		dyn = r->dyn_bitrate;
		pthread_mutex_unlock(&r->mutex);

		os_atomic_set_long(&r->dropped_frames, dropped);

		if (stop_now) {
			zoz_encoder_packet_release(&packet);
			result = SEND_STOPPED;
			break;
		}
		if (drained) {
			zoz_encoder_packet_release(&packet);
			result = SEND_DRAINED;
			break;
		}
		if (!have)
			continue;

		if (!r->headers_sent) {
			write_headers(r, &s);
			r->headers_sent = true;
		}
		write_packet(r, &s, &packet);
		zoz_encoder_packet_release(&packet);
		uint64_t before = os_gettime_ns();
		size_t bytes = buf.bytes.num;
		if (!send_bytes(r, io, &buf)) {
			result = SEND_FAILED;
			break;
		}
		if (!behind) {
			window_start = 0;
		} else {
			if (!window_start) {
				window_start = before;
				window_bytes = 0;
			}
			window_bytes += bytes;
			uint64_t now = os_gettime_ns();
			if (now - window_start >= RATE_WINDOW_NS) {
				measured_rate = (int64_t)((double)window_bytes * 1e9 / (double)(now - window_start));
				window_start = now;
				window_bytes = 0;
			}
		}
		if (dyn)
			dynamic_bitrate(r, dropped, congestion);
	}

	if (result == SEND_DRAINED) {
		for (size_t i = 0; i < SEND_QUEUE_MAX_TRACKS; i++)
			if (r->video_config_sent[i])
				flv_write_video_end(&s, i, r->last_ts_ms);
		send_bytes(r, io, &buf);
	}
	array_output_serializer_free(&buf);
	return result;
}

static void set_connected(struct rtmp_output *r, bool connected)
{
	pthread_mutex_lock(&r->mutex);
	r->connected = connected;
	for (size_t i = 0; i < SEND_QUEUE_MAX_TRACKS; i++)
		r->wait_keyframe[i] = true;
	if (!connected)
		send_queue_clear(&r->queue);
	pthread_mutex_unlock(&r->mutex);
}

/* Decides under the lock how the thread ends: a stop asked for meanwhile wins over a failure code. */
static bool finish_with_failure(struct rtmp_output *r)
{
	pthread_mutex_lock(&r->mutex);
	bool stopping = r->stop_now || r->draining;
	r->thread_running = false;
	pthread_mutex_unlock(&r->mutex);
	return !stopping;
}

static void end_capture(struct rtmp_output *r)
{
	restore_bitrate(r);
	zoz_output_end_data_capture(r->output);
}

static void report_failure(struct rtmp_output *r, const char *text, int code)
{
	blog(LOG_WARNING, "[rtmp output: '%s'] %s", zoz_output_get_name(r->output), text);
	zoz_output_set_last_error(r->output, text);
	zoz_output_signal_stop(r->output, code);
}

static void *send_thread(void *data)
{
	struct rtmp_output *r = data;
	os_set_thread_name("rtmp-output");

	uint64_t t0 = os_gettime_ns();
	int err = 0;
	AVIOContext *io = connect_stream(r, &err);
	if (!io) {
		if (!finish_with_failure(r)) {
			end_capture(r);
			return NULL;
		}
		char msg[AV_ERROR_MAX_STRING_SIZE] = "";
		av_strerror(err, msg, sizeof(msg));
		struct dstr text = {0};
		dstr_printf(&text, "Could not connect to %s: %s", r->host, msg);
		report_failure(r, text.array, ZOZ_OUTPUT_CONNECT_FAILED);
		dstr_free(&text);
		return NULL;
	}
	os_atomic_set_long(&r->connect_time_ms, (long)((os_gettime_ns() - t0) / 1000000));
	blog(LOG_INFO, "[rtmp output: '%s'] connected to %s in %ld ms", zoz_output_get_name(r->output), r->host,
	     os_atomic_load_long(&r->connect_time_ms));

	prepare_dynamic_bitrate(r);
	r->headers_sent = false;
	r->base_set = false;
	r->last_ts_ms = 0;
	memset(r->video_config_sent, 0, sizeof(r->video_config_sent));
	set_connected(r, true);

	/* On a reconnect this resumes the flow (and the engine reports the reconnect as successful). */
	if (!zoz_output_begin_data_capture(r->output)) {
		set_connected(r, false);
		avio_closep(&io);
		if (finish_with_failure(r))
			report_failure(r, "Could not start the encoders", ZOZ_OUTPUT_ENCODE_ERROR);
		else
			end_capture(r);
		return NULL;
	}

	enum send_result result = send_loop(r, io);
	set_connected(r, false);
	avio_closep(&io);

	if (result == SEND_FAILED && finish_with_failure(r)) {
		struct dstr text = {0};
		dstr_printf(&text, "Disconnected from %s", r->host);
		report_failure(r, text.array, ZOZ_OUTPUT_DISCONNECTED);
		dstr_free(&text);
		return NULL;
	}

	pthread_mutex_lock(&r->mutex);
	r->thread_running = false;
	pthread_mutex_unlock(&r->mutex);
	end_capture(r);
	return NULL;
}

/* ---- start and stop ---- */

static bool refuse(struct rtmp_output *r, const char *message, int code)
{
	blog(LOG_WARNING, "[rtmp output: '%s'] %s", zoz_output_get_name(r->output), message);
	zoz_output_set_last_error(r->output, message);
	zoz_output_signal_stop(r->output, code);
	return false;
}

static bool rtmp_output_start(void *data)
{
	struct rtmp_output *r = data;
	join_thread(r);

	zoz_service_t *service = zoz_output_get_service(r->output);
	if (!service)
		return refuse(r, "No streaming service is set", ZOZ_OUTPUT_INVALID_STREAM);
	const char *server = zoz_service_get_url(service);
	const char *key = zoz_service_get_key(service);

	struct url_parts parts;
	if (!server || !output_util_split_url(server, &parts))
		return refuse(r, "Invalid server URL: an rtmp:// or rtmps:// address with a host is required",
			      ZOZ_OUTPUT_INVALID_STREAM);
	bfree(r->host);
	r->host = bstrdup(parts.host_port);
	output_util_free_url(&parts);
	if (!key || !*key)
		return refuse(r, "No stream key is set", ZOZ_OUTPUT_INVALID_STREAM);

	struct dstr base = {0};
	dstr_copy(&base, server);
	while (base.len && base.array[base.len - 1] == '/')
		dstr_resize(&base, base.len - 1);
	struct dstr url = {0};
	dstr_printf(&url, "%s/%s", base.array, key);
	bfree(r->url);
	r->url = url.array;
	bfree(r->tc_url);
	r->tc_url = NULL;

	pthread_mutex_lock(&r->mutex);
	char *family = bstrdup(r->ip_family);
	char *bind_ip = bstrdup(r->bind_ip);
	pthread_mutex_unlock(&r->mutex);
	bool resolved = apply_ip_family(r, family, base.array);
	dstr_free(&base);
	if (bind_ip && *bind_ip && strcmp(bind_ip, "default") != 0)
		blog(LOG_WARNING,
		     "[rtmp output: '%s'] binding to a chosen local address is not available with this "
		     "transport; the system picks the address",
		     zoz_output_get_name(r->output));
	bfree(family);
	bfree(bind_ip);
	if (!resolved) {
		struct dstr text = {0};
		dstr_printf(&text, "Could not resolve %s for the chosen IP family", r->host);
		blog(LOG_WARNING, "[rtmp output: '%s'] %s", zoz_output_get_name(r->output), text.array);
		zoz_output_set_last_error(r->output, text.array);
		dstr_free(&text);
		zoz_output_signal_stop(r->output, ZOZ_OUTPUT_CONNECT_FAILED);
		return false;
	}

	if (!zoz_output_reconnecting(r->output)) {
		__atomic_store_n(&r->total_bytes, 0, __ATOMIC_SEQ_CST);
		os_atomic_set_long(&r->dropped_frames, 0);
		os_atomic_set_long(&r->connect_time_ms, -1);
		r->queue.dropped_frames = 0;
	}

	pthread_mutex_lock(&r->mutex);
	r->stop_now = false;
	r->draining = false;
	r->thread_running = true;
	pthread_mutex_unlock(&r->mutex);
	os_atomic_set_long(&r->abort_io, 0);

	if (pthread_create(&r->thread, NULL, send_thread, r) != 0) {
		pthread_mutex_lock(&r->mutex);
		r->thread_running = false;
		pthread_mutex_unlock(&r->mutex);
		return refuse(r, "Could not start the send thread", ZOZ_OUTPUT_ERROR);
	}
	r->thread_active = true;
	return true;
}

static void rtmp_output_stop(void *data, uint64_t ts)
{
	struct rtmp_output *r = data;
	pthread_mutex_lock(&r->mutex);
	if (ts && r->connected) {
		r->draining = true;
		r->stop_ts = ts;
		r->drain_deadline = os_gettime_ns() + DRAIN_TIMEOUT_NS;
	} else {
		r->stop_now = true;
		os_atomic_set_long(&r->abort_io, 1);
	}
	pthread_cond_broadcast(&r->cond);
	pthread_mutex_unlock(&r->mutex);
	/* With no thread running (its connection already ended, or before a reconnect attempt) the engine
	 * finishes the run itself; a running thread ends the capture once it stopped or drained. */
}

static void rtmp_output_packet(void *data, struct encoder_packet *packet)
{
	struct rtmp_output *r = data;
	size_t track = packet->track_idx < SEND_QUEUE_MAX_TRACKS ? packet->track_idx : SEND_QUEUE_MAX_TRACKS - 1;

	pthread_mutex_lock(&r->mutex);
	if (!r->connected || r->stop_now) {
		pthread_mutex_unlock(&r->mutex);
		return;
	}
	if (packet->type == ZOZ_ENCODER_VIDEO && r->wait_keyframe[track]) {
		if (!packet->keyframe) {
			pthread_mutex_unlock(&r->mutex);
			return;
		}
		r->wait_keyframe[track] = false;
	}
	struct encoder_packet copy = {0};
	zoz_encoder_packet_ref(&copy, packet);
	send_queue_push(&r->queue, &copy);
	os_atomic_set_long(&r->dropped_frames, r->queue.dropped_frames);
	pthread_cond_signal(&r->cond);
	pthread_mutex_unlock(&r->mutex);
}

static uint64_t rtmp_output_total_bytes(void *data)
{
	struct rtmp_output *r = data;
	return __atomic_load_n(&r->total_bytes, __ATOMIC_SEQ_CST);
}

static int rtmp_output_dropped_frames(void *data)
{
	struct rtmp_output *r = data;
	return (int)os_atomic_load_long(&r->dropped_frames);
}

static float rtmp_output_congestion(void *data)
{
	struct rtmp_output *r = data;
	/* Read from the queue itself: a send blocked on a stalled link must not freeze the figure. */
	pthread_mutex_lock(&r->mutex);
	float congestion = r->connected ? send_queue_congestion(&r->queue) : 0.0f;
	pthread_mutex_unlock(&r->mutex);
	return congestion;
}

static int rtmp_output_connect_time(void *data)
{
	struct rtmp_output *r = data;
	return (int)os_atomic_load_long(&r->connect_time_ms);
}

const struct zoz_output_info rtmp_output_info = {
	.id = "rtmp_output",
	.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_SERVICE | ZOZ_OUTPUT_MULTI_TRACK_AV,
	.protocols = "RTMP;RTMPS",
	.encoded_video_codecs = "h264",
	.encoded_audio_codecs = "aac",
	.get_name = rtmp_output_get_name,
	.create = rtmp_output_create,
	.destroy = rtmp_output_destroy,
	.start = rtmp_output_start,
	.stop = rtmp_output_stop,
	.encoded_packet = rtmp_output_packet,
	.update = rtmp_output_update,
	.get_defaults = rtmp_output_defaults,
	.get_properties = rtmp_output_properties,
	.get_total_bytes = rtmp_output_total_bytes,
	.get_dropped_frames = rtmp_output_dropped_frames,
	.get_congestion = rtmp_output_congestion,
	.get_connect_time_ms = rtmp_output_connect_time,
};
