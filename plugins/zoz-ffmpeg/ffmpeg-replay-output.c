/*
 * Encoded packets enter through replay_packet, which keeps references to them in a ring and trims
 * the oldest groups at each start point. A save request only sets a flag. The next suitable start
 * point, or a stop, turns the ring into a job with its own packet references and copies of the
 * settings. The saver thread takes jobs in order, writes each to a file without holding the lock,
 * then signals "saved". One mutex guards the ring, the settings and the job queue. Stopping only
 * tells the saver to finish, and a later start or the destruction joins it.
 */
#include "ffmpeg-mux-writer.h"

#include "zoz-hotkey.h"
#include "zoz-module.h"
#include "zoz-output.h"

#include "callback/calldata.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/darray.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include <libavutil/mathematics.h>

#include <pthread.h>
#include <string.h>

/* "replay_buffer": keeps the most recent encoded packets in memory, starting at a keyframe and bounded by
 * "max_time_sec" and "max_size_mb"; the "save" procedure (or hotkey) writes them to a new file. A save waits for
 * the next keyframe so that the file holds whole pictures from a keyframe up to the moment of the request. */

#define MAX_TRACKS (1 + MAX_OUTPUT_AUDIO_ENCODERS)
/* Serves both as the settings default and as the fallback when neither limit is set. */
#define DEFAULT_MAX_TIME_SEC 20
#define DEFAULT_FORMAT "Replay %CCYY-%MM-%DD %hh-%mm-%ss"

/* Everything one save needs, detached from the ring, the settings and the encoders, so the saver
   can work on it while new packets arrive. */
struct save_job {
	DARRAY(struct encoder_packet) packets;
	struct mux_stream_info infos[MAX_TRACKS];
	/* Index into infos for each track, or -1 for a track without an encoder. Track 0 is video and
	   track 1 + i is audio encoder i. With video and audio encoders 0 and 2 the entries begin 0,
	   1, -1, 2. */
	int stream_of_track[MAX_TRACKS];
	size_t stream_count;
	char *directory;
	char *format;
	char *extension;
	bool allow_spaces;
	/* NULL until write_job picks the name on the saver thread. */
	char *path;
	char *muxer_settings;
};

struct replay_output {
	zoz_output_t *output;
	zoz_hotkey_id hotkey;

	pthread_mutex_t mutex;
	pthread_cond_t cond;

	/* Ring of packets (mutex); starts at a video keyframe when there is video. */
	DARRAY(struct encoder_packet) packets;
	/* Sum of the sizes of the packets in the ring; each push and release must keep it in step, as
	   the size limit is checked against it. */
	uint64_t total_size;
	bool capturing;
	/* Set once per start, and decides what counts as a start point for that run. */
	bool have_video;
	bool save_pending;
	/* Request time in microseconds on the os_gettime_ns clock. With a request at 10.5 s, a
	   keyframe whose sys_dts_usec is 10.2 s passes by and one at 12.2 s ends the save. A start
	   point with no positive sys_dts_usec ends it whatever the request time. */
	int64_t save_request_us;

	/* Saves waiting for the saver thread (mutex). */
	DARRAY(struct save_job *) jobs;
	/* Tells the saver to exit once the queue is empty; queued saves are still written unless
	   drop_jobs is set too. */
	bool stopping;
	bool drop_jobs;
	pthread_t saver;
	/* True while there is a thread left to join, even if it has already finished its work. */
	bool saver_running;

	/* Settings (mutex). */
	char *directory;
	char *format;
	char *extension;
	char *muxer_settings;
	bool allow_spaces;
	int64_t max_time_sec;
	int64_t max_size_mb;

	/* Path of the last successful save (mutex), NULL before the first one. It survives a restart
	   of the output. */
	char *last_path;
};

/* Brings times of different tracks to one unit so they can be compared: 120 in a 1/60 timebase
   gives 2000000. Without a valid timebase the value is taken as microseconds already. */
static int64_t packet_us(const struct encoder_packet *pkt, int64_t ts)
{
	if (pkt->timebase_den <= 0)
		return ts;
	return av_rescale_q(ts, (AVRational){pkt->timebase_num, pkt->timebase_den}, (AVRational){1, 1000000});
}

/* With video, a file can only begin at a video keyframe. Without video, any packet will do. */
static bool is_start_point(const struct replay_output *ro, const struct encoder_packet *pkt)
{
	return ro->have_video ? pkt->type == ZOZ_ENCODER_VIDEO && pkt->keyframe : true;
}

/* ---- settings ---- */

static void replay_update(void *data, zoz_data_t *settings)
{
	struct replay_output *ro = data;
	/* This also runs while capturing. New limits take effect at the next start point, and jobs
	   already queued keep their copies of the old strings. */
	pthread_mutex_lock(&ro->mutex);
	bfree(ro->directory);
	bfree(ro->format);
	bfree(ro->extension);
	bfree(ro->muxer_settings);
	ro->directory = bstrdup(zoz_data_get_string(settings, "directory"));
	ro->format = bstrdup(zoz_data_get_string(settings, "format"));
	ro->extension = bstrdup(zoz_data_get_string(settings, "extension"));
	ro->muxer_settings = bstrdup(zoz_data_get_string(settings, "muxer_settings"));
	ro->allow_spaces = zoz_data_get_bool(settings, "allow_spaces");
	ro->max_time_sec = zoz_data_get_int(settings, "max_time_sec");
	ro->max_size_mb = zoz_data_get_int(settings, "max_size_mb");
	pthread_mutex_unlock(&ro->mutex);
}

static void replay_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, "format", DEFAULT_FORMAT);
	zoz_data_set_default_string(settings, "extension", "mkv");
	zoz_data_set_default_bool(settings, "allow_spaces", true);
	zoz_data_set_default_int(settings, "max_time_sec", DEFAULT_MAX_TIME_SEC);
	zoz_data_set_default_int(settings, "max_size_mb", 512);
}

/* ---- the ring ---- */

static void release_range(struct replay_output *ro, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		/* The size is subtracted while the entry still holds its packet. */
		ro->total_size -= ro->packets.array[i].size;
		zoz_encoder_packet_release(&ro->packets.array[i]);
	}
	da_erase_range(ro->packets, 0, count);
}

/* Call with the mutex held, or once no other thread uses the ring. */
static void clear_ring(struct replay_output *ro)
{
	release_range(ro, ro->packets.num);
	ro->total_size = 0;
}

/* Index of the first start point after index 0 within the first `limit` packets, or 0 when there is none. */
static size_t next_start_point(const struct replay_output *ro, size_t limit)
{
	for (size_t i = 1; i < limit; i++)
		if (is_start_point(ro, &ro->packets.array[i]))
			return i;
	return 0;
}

/* Drops whole groups of pictures from the front while the rest still spans `max_us` up to `end_us` (the time of
 * the start point that ends the span) and keeps within `max_bytes` (0 = no size limit). */
static void trim_ring(struct replay_output *ro, size_t limit, int64_t end_us, int64_t max_us, uint64_t max_bytes)
{
	for (;;) {
		size_t next = next_start_point(ro, limit);
		if (!next)
			return;
		const struct encoder_packet *np = &ro->packets.array[next];
		/* The span is measured from the next start point, so a group goes only if what remains is
		   still long enough. With a 20 s limit, keyframes every 2 s and an end at 24 s, the groups
		   at 0 and 2 s go (22 and 20 s remain) and the one at 4 s stays, since only 18 s would be
		   left. */
		bool long_enough = max_us > 0 && end_us - packet_us(np, np->dts) >= max_us;
		/* A single group larger than the limit stays, because without a later start point the loop
		   has already returned. */
		bool too_big = max_bytes > 0 && ro->total_size > max_bytes;
		if (!long_enough && !too_big)
			return;
		release_range(ro, next);
		/* The limit counts from the front of the ring, which has just moved. */
		limit -= next;
	}
}

/* Converts the settings to the units of trim_ring, where 0 means no limit: 20 s gives 20000000 and
   512 MB gives 536870912 bytes. Zero or negative settings switch a limit off. Mutex held. */
static void limits(struct replay_output *ro, int64_t *max_us, uint64_t *max_bytes)
{
	int64_t max_time = ro->max_time_sec;
	int64_t max_size = ro->max_size_mb;
	/* Without either limit the ring would grow for as long as the output runs. */
	if (max_time <= 0 && max_size <= 0)
		max_time = DEFAULT_MAX_TIME_SEC;
	*max_us = max_time > 0 ? max_time * 1000000 : 0;
	*max_bytes = max_size > 0 ? (uint64_t)max_size * 1024 * 1024 : 0;
}

/* ---- saving ---- */

static void free_job(struct save_job *job)
{
	for (size_t i = 0; i < job->packets.num; i++)
		zoz_encoder_packet_release(&job->packets.array[i]);
	da_free(job->packets);
	for (size_t i = 0; i < job->stream_count; i++)
		mux_stream_info_free(&job->infos[i]);
	bfree(job->directory);
	bfree(job->format);
	bfree(job->extension);
	bfree(job->path);
	bfree(job->muxer_settings);
	bfree(job);
}

/* `first` is NULL when the saved range holds no packet of that encoder. */
static void copy_info(struct mux_stream_info *info, zoz_encoder_t *encoder, const struct encoder_packet *first)
{
	mux_stream_info_from_encoder(info, encoder, first);
	/* The encoder's header is borrowed only while it runs; the job may outlive that. */
	if (info->extra_data && info->extra_data != info->owned_extra) {
		info->owned_extra = bmemdup(info->extra_data, info->extra_size);
		info->extra_data = info->owned_extra;
	}
	/* Audio without a timebase counts in samples, so 48000 Hz gives 1/48000. */
	if (info->type == ZOZ_ENCODER_AUDIO && !info->tb_den && info->sample_rate) {
		info->tb_num = 1;
		info->tb_den = (int32_t)info->sample_rate;
	}
}

/* Takes the packets before index `end` (the ring keeps them) as a save job; mutex held. */
static struct save_job *make_job(struct replay_output *ro, size_t end)
{
	if (!end)
		return NULL;
	struct save_job *job = bzalloc(sizeof(*job));
	/* Zeroed memory would map each track to stream 0, so absent tracks need an explicit -1. */
	for (size_t i = 0; i < MAX_TRACKS; i++)
		job->stream_of_track[i] = -1;

	const struct encoder_packet *first_video = NULL;
	const struct encoder_packet *first_audio[MAX_OUTPUT_AUDIO_ENCODERS] = {0};
	for (size_t i = 0; i < end; i++) {
		struct encoder_packet *pkt = &ro->packets.array[i];
		if (pkt->type == ZOZ_ENCODER_VIDEO && !first_video)
			first_video = pkt;
		else if (pkt->type == ZOZ_ENCODER_AUDIO && pkt->track_idx < MAX_OUTPUT_AUDIO_ENCODERS &&
			 !first_audio[pkt->track_idx])
			first_audio[pkt->track_idx] = pkt;
		struct encoder_packet copy;
		/* The job's own reference keeps the packet alive after the ring has dropped it. */
		zoz_encoder_packet_ref(&copy, pkt);
		da_push_back(job->packets, &copy);
	}

	/* Streams come from the encoders and not from the packets, so an encoder that has sent nothing
	   in this range still gets a stream. */
	zoz_encoder_t *venc = zoz_output_get_video_encoder(ro->output);
	if (venc) {
		copy_info(&job->infos[job->stream_count], venc, first_video);
		job->stream_of_track[0] = (int)job->stream_count++;
	}
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		zoz_encoder_t *aenc = zoz_output_get_audio_encoder(ro->output, i);
		if (!aenc)
			continue;
		copy_info(&job->infos[job->stream_count], aenc, first_audio[i]);
		job->stream_of_track[1 + i] = (int)job->stream_count++;
	}

	job->directory = bstrdup(ro->directory);
	job->format = bstrdup(ro->format && *ro->format ? ro->format : DEFAULT_FORMAT);
	job->extension = bstrdup(ro->extension && *ro->extension ? ro->extension : "mkv");
	job->allow_spaces = ro->allow_spaces;
	job->muxer_settings = bstrdup(ro->muxer_settings);
	return job;
}

/* Called without the mutex and after last_path is set, so a handler can ask for the last replay at
   once without deadlock. */
static void emit_saved(struct replay_output *ro)
{
	uint8_t stack[128];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "output", ro->output);
	signal_handler_signal(zoz_output_get_signal_handler(ro->output), "saved", &cd);
}

static bool write_job(struct replay_output *ro, struct save_job *job)
{
	/* Named here, one save after another, so a second save within the same second finds the first file and
	 * takes a numbered name instead of overwriting it. */
	job->path = mux_next_file_name(job->directory, job->format, job->extension, job->allow_spaces, false, NULL);
	/* The write loop runs only once the open has changed this to success; if it stayed an error,
	   nothing would be written and the save would count as failed. */
	int code = ZOZ_OUTPUT_ERROR;
	char *error = NULL;
	struct mux_writer *w = mux_writer_open(job->path, NULL, job->muxer_settings, NULL, job->infos,
					       job->stream_count, NULL, &code, &error);
	if (!w) {
		blog(LOG_WARNING, "replay buffer '%s': %s", zoz_output_get_name(ro->output),
		     error ? error : "could not open the file");
		bfree(error);
		return false;
	}

	/* A job is never empty, as make_job returns NULL for an empty range. */
	const struct encoder_packet *first = job->packets.array;
	int64_t start_us = packet_us(first, first->dts);
	for (size_t i = 0; i < job->packets.num && code == ZOZ_OUTPUT_SUCCESS; i++) {
		const struct encoder_packet *pkt = &job->packets.array[i];
		size_t track = pkt->type == ZOZ_ENCODER_VIDEO ? 0 : 1 + pkt->track_idx;
		if (track >= MAX_TRACKS || job->stream_of_track[track] < 0)
			continue;
		int64_t offset = pkt->timebase_den > 0
					 ? av_rescale_q(start_us, (AVRational){1, 1000000},
							(AVRational){pkt->timebase_num, pkt->timebase_den})
					 : start_us;
		/* Shifts every track by the same moment, so the file starts at zero. If the first packet
		   is at 3 s, the offset for a 1/48000 track is 144000, and dts 145000 becomes 1000. */
		int64_t dts = pkt->dts - offset;
		/* Audio from before the first packet would get a negative time, such as 143000 - 144000 =
		   -1000, and is left out. */
		if (dts < 0 && pkt->type == ZOZ_ENCODER_AUDIO)
			continue;
		code = mux_writer_write(w, (size_t)job->stream_of_track[track], pkt, pkt->pts - offset, dts);
	}
	/* The writer is closed even after a failed write, and the earlier error is the one kept. */
	int close_code = mux_writer_close(w, true);
	if (code == ZOZ_OUTPUT_SUCCESS)
		code = close_code;
	if (code != ZOZ_OUTPUT_SUCCESS) {
		blog(LOG_WARNING, "replay buffer '%s': saving failed (%d)", zoz_output_get_name(ro->output), code);
		return false;
	}
	return true;
}

static void *saver_thread(void *data)
{
	struct replay_output *ro = data;
	os_set_thread_name("replay-buffer-saver");
	for (;;) {
		pthread_mutex_lock(&ro->mutex);
		while (!ro->jobs.num && !ro->stopping)
			pthread_cond_wait(&ro->cond, &ro->mutex);
		/* Checked before each job, so dropping takes effect between saves; a file already being
		   written is finished. */
		if (ro->drop_jobs) {
			for (size_t i = 0; i < ro->jobs.num; i++)
				free_job(ro->jobs.array[i]);
			ro->jobs.num = 0;
		}
		if (!ro->jobs.num && ro->stopping) {
			pthread_mutex_unlock(&ro->mutex);
			break;
		}
		struct save_job *job = ro->jobs.array[0];
		da_erase(ro->jobs, 0);
		/* Writing happens unlocked, so a slow disk does not hold up replay_packet. */
		pthread_mutex_unlock(&ro->mutex);

		if (write_job(ro, job)) {
			pthread_mutex_lock(&ro->mutex);
			bfree(ro->last_path);
			ro->last_path = bstrdup(job->path);
			pthread_mutex_unlock(&ro->mutex);
			blog(LOG_INFO, "replay buffer '%s': saved %s", zoz_output_get_name(ro->output), job->path);
			emit_saved(ro);
		}
		free_job(job);
	}
	/* Capture ends here and not in replay_stop, so the output stays active until the queued saves
	   are written or dropped. */
	zoz_output_end_data_capture(ro->output);
	return NULL;
}

/* Queues a save of the packets before index `end`; mutex held. */
static void queue_save(struct replay_output *ro, size_t end, int64_t end_us)
{
	int64_t max_us;
	uint64_t max_bytes;
	limits(ro, &max_us, &max_bytes);
	trim_ring(ro, end, end_us, max_us, max_bytes);
	/* Trimming may have shortened the ring. If `end` was 300 and 60 packets went, the job takes
	   the remaining 240. */
	struct save_job *job = make_job(ro, end < ro->packets.num ? end : ro->packets.num);
	ro->save_pending = false;
	if (!job)
		return;
	da_push_back(ro->jobs, &job);
	pthread_cond_broadcast(&ro->cond);
}

static void request_save(struct replay_output *ro)
{
	pthread_mutex_lock(&ro->mutex);
	/* Requests made while one is already waiting merge into it, and requests outside a capture are
	   ignored. */
	if (ro->capturing && !ro->save_pending) {
		ro->save_pending = true;
		ro->save_request_us = (int64_t)(os_gettime_ns() / 1000);
	}
	pthread_mutex_unlock(&ro->mutex);
}

/* Returns before any file exists; the "saved" signal tells when one is complete. */
static void proc_save(void *data, calldata_t *cd)
{
	UNUSED_PARAMETER(cd);
	request_save(data);
}

static void proc_get_last_replay(void *data, calldata_t *cd)
{
	struct replay_output *ro = data;
	pthread_mutex_lock(&ro->mutex);
	calldata_set_string(cd, "path", ro->last_path ? ro->last_path : "");
	pthread_mutex_unlock(&ro->mutex);
}

static void save_hotkey(void *data, zoz_hotkey_id id, zoz_hotkey_t *hotkey, bool pressed)
{
	UNUSED_PARAMETER(id);
	UNUSED_PARAMETER(hotkey);
	/* Acts on the press only, so the release does not ask for a second save. */
	if (pressed)
		request_save(data);
}

/* ---- output ---- */

static void *replay_create(zoz_data_t *settings, zoz_output_t *output)
{
	struct replay_output *ro = bzalloc(sizeof(*ro));
	ro->output = output;
	pthread_mutex_init(&ro->mutex, NULL);
	pthread_cond_init(&ro->cond, NULL);
	/* Locks the mutex, so it has to follow the initialisation above. */
	replay_update(ro, settings);

	proc_handler_t *ph = zoz_output_get_proc_handler(output);
	proc_handler_add(ph, "void save()", proc_save, ro);
	proc_handler_add(ph, "void get_last_replay(out string path)", proc_get_last_replay, ro);
	ro->hotkey = zoz_hotkey_register_output(output, "ReplayBuffer.Save", zoz_module_text("ReplayBuffer.Save"),
						save_hotkey, ro);
	return ro;
}

static void stop_saver(struct replay_output *ro, bool drop)
{
	if (!ro->saver_running)
		return;
	pthread_mutex_lock(&ro->mutex);
	ro->stopping = true;
	/* Once set, dropping stays in force until the next start, even if a later call does not ask
	   for it. */
	ro->drop_jobs = ro->drop_jobs || drop;
	pthread_cond_broadcast(&ro->cond);
	pthread_mutex_unlock(&ro->mutex);
	/* A thread cannot join itself, so a call that arrives on the saver thread detaches it instead. */
	if (pthread_equal(pthread_self(), ro->saver))
		pthread_detach(ro->saver);
	else
		pthread_join(ro->saver, NULL);
	ro->saver_running = false;
}

static void replay_destroy(void *data)
{
	struct replay_output *ro = data;
	zoz_hotkey_unregister(ro->hotkey);
	/* The saver uses the jobs, the settings and the mutex, so it is stopped before any of them is
	   freed. */
	stop_saver(ro, true);
	clear_ring(ro);
	da_free(ro->packets);
	for (size_t i = 0; i < ro->jobs.num; i++)
		free_job(ro->jobs.array[i]);
	da_free(ro->jobs);
	bfree(ro->directory);
	bfree(ro->format);
	bfree(ro->extension);
	bfree(ro->muxer_settings);
	bfree(ro->last_path);
	pthread_cond_destroy(&ro->cond);
	pthread_mutex_destroy(&ro->mutex);
	bfree(ro);
}

static bool replay_start(void *data)
{
	struct replay_output *ro = data;
	/* The thread of the previous run must be gone before `stopping` is cleared below, or it could
	   miss the request to exit and wait forever. */
	stop_saver(ro, true);
	if (!zoz_output_can_begin_data_capture(ro->output) || !zoz_output_initialize_encoders(ro->output))
		return false;

	pthread_mutex_lock(&ro->mutex);
	clear_ring(ro);
	ro->have_video = zoz_output_get_video_encoder(ro->output) != NULL;
	ro->save_pending = false;
	ro->stopping = false;
	ro->drop_jobs = false;
	/* Set before capture begins, so that the very first packets are not turned away. */
	ro->capturing = true;
	pthread_mutex_unlock(&ro->mutex);

	if (!zoz_output_begin_data_capture(ro->output)) {
		pthread_mutex_lock(&ro->mutex);
		ro->capturing = false;
		clear_ring(ro);
		pthread_mutex_unlock(&ro->mutex);
		return false;
	}
	if (pthread_create(&ro->saver, NULL, saver_thread, ro) != 0) {
		pthread_mutex_lock(&ro->mutex);
		ro->capturing = false;
		clear_ring(ro);
		pthread_mutex_unlock(&ro->mutex);
		zoz_output_set_last_error(ro->output, "Could not start the replay saver thread");
		zoz_output_signal_stop(ro->output, ZOZ_OUTPUT_ERROR);
		return true;
	}
	ro->saver_running = true;
	return true;
}

/* A `ts` of 0 discards the pending save and the queued ones; any other value lets them be written.
   Nothing is waited for here. */
static void replay_stop(void *data, uint64_t ts)
{
	struct replay_output *ro = data;
	pthread_mutex_lock(&ro->mutex);
	if (ro->capturing) {
		ro->capturing = false;
		/* A save asked for just before the stop still gets what the ring holds. */
		if (ro->save_pending && ts != 0 && ro->packets.num) {
			const struct encoder_packet *last = da_end(ro->packets);
			/* No start point follows, so the last packet's time ends the span. */
			queue_save(ro, ro->packets.num, packet_us(last, last->dts));
		}
		ro->save_pending = false;
		clear_ring(ro);
	}
	ro->stopping = true;
	/* Outside the capturing check, so a second stop with 0 can still cut short a saver busy with
	   its queue. */
	ro->drop_jobs = ro->drop_jobs || ts == 0;
	pthread_cond_broadcast(&ro->cond);
	pthread_mutex_unlock(&ro->mutex);
}

static void replay_packet(void *data, struct encoder_packet *packet)
{
	struct replay_output *ro = data;
	pthread_mutex_lock(&ro->mutex);
	if (!ro->capturing) {
		pthread_mutex_unlock(&ro->mutex);
		return;
	}
	bool start_point = is_start_point(ro, packet);
	/* An empty ring takes nothing before a start point, so audio that arrives ahead of the first
	   keyframe is dropped. */
	if (!ro->packets.num && !start_point) {
		pthread_mutex_unlock(&ro->mutex);
		return;
	}

	/* A requested save ends just before the first start point at or after the request. */
	if (ro->save_pending && start_point &&
	    (packet->sys_dts_usec <= 0 || packet->sys_dts_usec >= ro->save_request_us))
		queue_save(ro, ro->packets.num, packet_us(packet, packet->dts));

	/* Added after any save was queued, so the keyframe that ends a save is not in that file but
	   stays in the ring for the next one. */
	struct encoder_packet copy;
	zoz_encoder_packet_ref(&copy, packet);
	da_push_back(ro->packets, &copy);
	ro->total_size += copy.size;

	/* Groups can only be dropped up to a start point, so between two of them the ring may exceed
	   its limits for a while. */
	if (start_point) {
		int64_t max_us;
		uint64_t max_bytes;
		limits(ro, &max_us, &max_bytes);
		trim_ring(ro, ro->packets.num, packet_us(packet, packet->dts), max_us, max_bytes);
	}
	pthread_mutex_unlock(&ro->mutex);
}

static const char *replay_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("ReplayBuffer");
}

const struct zoz_output_info replay_buffer_info = {
	.id = "replay_buffer",
	.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_MULTI_TRACK,
	.get_name = replay_name,
	.create = replay_create,
	.destroy = replay_destroy,
	.start = replay_start,
	.stop = replay_stop,
	.encoded_packet = replay_packet,
	.update = replay_update,
	.get_defaults = replay_defaults,
	.encoded_video_codecs = "h264;hevc;av1",
	.encoded_audio_codecs = "aac;opus",
};
