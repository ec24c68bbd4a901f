/*
 * Runs four kinds of muxing output on one shared state. The create functions differ only in the
 * kind they store, which later picks the format, the default settings and whether files may be
 * split. Start checks the destination, resets the state and begins capture; packets then go from
 * mux_output_packet through the queue to writer_thread, and write_packet opens the file at the
 * first usable one. Split, chapter and stop calls leave requests under the mutex for the writer to
 * act on. Start and destroy join the old thread before touching writer-only fields. The writer
 * closes the file and reports the end of the run itself.
 */
#include "ffmpeg-mux-writer.h"

#include "zoz-module.h"
#include "zoz-output.h"
#include "zoz-service.h"

#include "callback/calldata.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/darray.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include <libavformat/avformat.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

/* Packet-muxing outputs: "ffmpeg_muxer" (any libavformat container to a file), "mp4_output" (fragmented MP4 that
 * survives a crash, with chapters), "ffmpeg_hls_muxer" and "ffmpeg_mpegts_muxer" (to a service URL). Packets are
 * queued by the encoder thread and written by a thread of the output, so a slow disk never stalls encoding. */

#define MAX_TRACKS (1 + MAX_OUTPUT_AUDIO_ENCODERS)
/* Network opens give up after this long (the core may retry). */
#define CONNECT_TIMEOUT_NS 10000000000ULL
/* Every finished fragment can be played without a trailer, so a killed recording loses only its
   open fragment. The duration is in microseconds: 1000000 cuts a fragment about once a second even
   when keyframes are further apart. */
#define MP4_CRASH_SAFE_SETTINGS "movflags=frag_keyframe+empty_moov+delay_moov+default_base_moof frag_duration=1000000"
/* Matroska clusters are written out when they close; closing one a second keeps a killed recording near whole. */
#define MKV_CRASH_SAFE_SETTINGS "cluster_time_limit=1000"

/* MUX_FILE and MUX_MP4 write to the path setting and can be split. MUX_HLS and MUX_MPEGTS prefer
   the service URL, open under a time limit and are never split. */
enum mux_kind {
	MUX_FILE,
	MUX_MP4,
	MUX_HLS,
	MUX_MPEGTS,
};

/* A chapter waiting for the writer thread. It carries no time: the writer stamps it with its own
   position when it takes the entry. The name is owned and freed with bfree. */
struct pending_chapter {
	char *name;
};

/* State of one output, kept across runs. Each group of fields has its own rule for who may touch
   it; the three at the end are read and written atomically without the mutex. */
struct mux_output {
	zoz_output_t *output;
	enum mux_kind kind;

	pthread_mutex_t mutex;
	pthread_cond_t cond;
	pthread_t thread;
	/* True from thread creation until the join, not until the thread returns, so a finished thread
	   still has to be joined. */
	bool thread_running;

	/* Shared with the writer thread (mutex). */
	DARRAY(struct encoder_packet) queue;
	DARRAY(struct pending_chapter) chapters;
	/* Gates the packet callback and the procedures. It goes true before capture begins and false
	   once the writer is finished, so nothing is queued that no thread would release. */
	bool capturing;
	bool stop_requested;
	/* Drop what is queued instead of writing up to stop_ts. */
	bool stop_now;
	/* Stop time in nanoseconds; 0 means no time limit applies. */
	uint64_t stop_ts;
	bool split_requested;
	char *current_path;
	/* Counts chapters over the whole run, across splits, and is reset only by start. */
	size_t chapter_count;

	/* Settings (mutex). */
	char *path;
	char *directory;
	char *format;
	char *extension;
	char *muxer_settings;
	bool allow_spaces;
	bool allow_overwrite;
	int64_t max_time_sec;
	int64_t max_size_mb;

	/* Writer thread only. */
	struct mux_writer *writer;
	char *url;
	/* Maps a track to its stream in the open file, or -1 when it has none. Track 0 is video and
	   track 1 + i is audio encoder i. With no video and audio encoders 0 and 2, entry 1 holds 0
	   and entry 3 holds 1. */
	int stream_of_track[MAX_TRACKS];
	size_t stream_count;
	/* Decode time of the packet that opened the file, in microseconds. It is subtracted from every
	   timestamp, so each file starts at zero. */
	int64_t file_start_us;
	/* Position used for chapters. With video, only video packets move it. */
	int64_t last_us;
	/* Bytes of the files already closed in this run, so the reported total doesn't fall back at a
	   split. */
	uint64_t closed_bytes;
	/* Fixed at start; decides whether files must begin on a keyframe. */
	bool have_video;

	/* Makes interrupt_cb cancel blocking I/O. Set by an immediate stop or by destroy, cleared by
	   start. */
	volatile bool abort_io;
	/* Absolute os_gettime_ns time after which I/O is cancelled; 0 means no limit. It is non-zero
	   only while a network output is being opened. */
	uint64_t io_deadline;
	uint64_t total_bytes;
};

/* ---- settings ---- */

static void mux_output_update(void *data, zoz_data_t *settings)
{
	/* May run while the writer is active, so the strings are replaced under the mutex and the
	   writer reads them only while holding it. New limits count from the next split point and new
	   muxer settings from the next file opened; the file being written keeps its name. */
	struct mux_output *mo = data;
	pthread_mutex_lock(&mo->mutex);
	bfree(mo->path);
	bfree(mo->directory);
	bfree(mo->format);
	bfree(mo->extension);
	bfree(mo->muxer_settings);
	const char *path = zoz_data_get_string(settings, "path");
	/* Outputs configured with "url" instead of "path" share the same field. */
	if (!path || !*path)
		path = zoz_data_get_string(settings, "url");
	mo->path = bstrdup(path);
	mo->directory = bstrdup(zoz_data_get_string(settings, "directory"));
	mo->format = bstrdup(zoz_data_get_string(settings, "format"));
	mo->extension = bstrdup(zoz_data_get_string(settings, "extension"));
	mo->muxer_settings = bstrdup(zoz_data_get_string(settings, "muxer_settings"));
	mo->allow_spaces = zoz_data_get_bool(settings, "allow_spaces");
	mo->allow_overwrite = zoz_data_get_bool(settings, "allow_overwrite");
	mo->max_time_sec = zoz_data_get_int(settings, "max_time_sec");
	mo->max_size_mb = zoz_data_get_int(settings, "max_size_mb");
	pthread_mutex_unlock(&mo->mutex);
}

static void mux_output_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_bool(settings, "allow_spaces", true);
	zoz_data_set_default_bool(settings, "allow_overwrite", false);
	zoz_data_set_default_int(settings, "max_time_sec", 0);
	zoz_data_set_default_int(settings, "max_size_mb", 0);
}

/* ---- procedures ---- */

static void proc_split_file(void *data, calldata_t *cd)
{
	/* Only records the request. The writer cuts at the next keyframe, or at the next packet
	   without video, so the result tells whether the request was accepted and not that a new file
	   exists. No wake-up is needed, since the packet to cut at signals the condition itself. */
	struct mux_output *mo = data;
	pthread_mutex_lock(&mo->mutex);
	bool ok = mo->capturing && !mo->stop_requested;
	if (ok)
		mo->split_requested = true;
	pthread_mutex_unlock(&mo->mutex);
	calldata_set_bool(cd, "split_file_enabled", ok);
}

static void proc_add_chapter(void *data, calldata_t *cd)
{
	struct mux_output *mo = data;
	const char *name = NULL;
	calldata_get_string(cd, "chapter_name", &name);
	pthread_mutex_lock(&mo->mutex);
	bool ok = mo->capturing && !mo->stop_requested;
	if (ok) {
		struct pending_chapter ch;
		/* Named chapters count too: after one named "Intro", an unnamed one becomes "Chapter 2". */
		mo->chapter_count++;
		if (name && *name) {
			ch.name = bstrdup(name);
		} else {
			struct dstr def = {0};
			dstr_printf(&def, "Chapter %zu", mo->chapter_count);
			/* The string's buffer is handed over to the chapter, so it is not freed here. */
			ch.name = def.array;
		}
		da_push_back(mo->chapters, &ch);
	}
	pthread_mutex_unlock(&mo->mutex);
	calldata_set_bool(cd, "success", ok);
}

/* ---- lifetime ---- */

static void *mux_output_create_kind(zoz_data_t *settings, zoz_output_t *output, enum mux_kind kind)
{
	struct mux_output *mo = bzalloc(sizeof(*mo));
	mo->output = output;
	mo->kind = kind;
	pthread_mutex_init(&mo->mutex, NULL);
	pthread_cond_init(&mo->cond, NULL);
	/* Must follow the mutex setup, because the update locks it. */
	mux_output_update(mo, settings);

	proc_handler_t *ph = zoz_output_get_proc_handler(output);
	/* Splitting needs a file to cut and chapters are offered for MP4 only, so the streaming kinds
	   register neither procedure. */
	if (kind == MUX_FILE || kind == MUX_MP4)
		proc_handler_add(ph, "void split_file(out bool split_file_enabled)", proc_split_file, mo);
	if (kind == MUX_MP4)
		proc_handler_add(ph, "void add_chapter(string chapter_name, out bool success)", proc_add_chapter, mo);
	return mo;
}

static void *ffmpeg_muxer_create(zoz_data_t *settings, zoz_output_t *output)
{
	return mux_output_create_kind(settings, output, MUX_FILE);
}

static void *mp4_output_create(zoz_data_t *settings, zoz_output_t *output)
{
	return mux_output_create_kind(settings, output, MUX_MP4);
}

static void *hls_muxer_create(zoz_data_t *settings, zoz_output_t *output)
{
	return mux_output_create_kind(settings, output, MUX_HLS);
}

static void *mpegts_muxer_create(zoz_data_t *settings, zoz_output_t *output)
{
	return mux_output_create_kind(settings, output, MUX_MPEGTS);
}

static void clear_queue(struct mux_output *mo)
{
	/* Drops the packet references and the chapter names but keeps the array storage for reuse. The
	   caller holds the mutex, or has already joined the writer as destroy does. */
	for (size_t i = 0; i < mo->queue.num; i++)
		zoz_encoder_packet_release(&mo->queue.array[i]);
	mo->queue.num = 0;
	for (size_t i = 0; i < mo->chapters.num; i++)
		bfree(mo->chapters.array[i].name);
	mo->chapters.num = 0;
}

static void join_writer(struct mux_output *mo)
{
	if (!mo->thread_running)
		return;
	/* A thread can't join itself, so when this is reached from the writer's own thread it is
	   detached instead. */
	if (pthread_equal(pthread_self(), mo->thread))
		pthread_detach(mo->thread);
	else
		pthread_join(mo->thread, NULL);
	mo->thread_running = false;
}

static void mux_output_destroy(void *data)
{
	struct mux_output *mo = data;
	/* Set before the join so that a write blocked in I/O returns; otherwise the join could wait on
	   a dead connection. The broadcast wakes a writer waiting on an empty queue, and nothing it
	   uses is freed until it has been joined. */
	os_atomic_store_bool(&mo->abort_io, true);
	pthread_mutex_lock(&mo->mutex);
	mo->stop_requested = true;
	mo->stop_now = true;
	pthread_cond_broadcast(&mo->cond);
	pthread_mutex_unlock(&mo->mutex);
	join_writer(mo);

	clear_queue(mo);
	da_free(mo->queue);
	da_free(mo->chapters);
	bfree(mo->current_path);
	bfree(mo->path);
	bfree(mo->directory);
	bfree(mo->format);
	bfree(mo->extension);
	bfree(mo->muxer_settings);
	bfree(mo->url);
	pthread_cond_destroy(&mo->cond);
	pthread_mutex_destroy(&mo->mutex);
	bfree(mo);
}

/* ---- writing ---- */

static int interrupt_cb(void *opaque)
{
	/* libavformat polls this during blocking I/O, and a non-zero result makes the call fail. */
	struct mux_output *mo = opaque;
	if (os_atomic_load_bool(&mo->abort_io))
		return 1;
	uint64_t deadline = __atomic_load_n(&mo->io_deadline, __ATOMIC_SEQ_CST);
	return deadline && os_gettime_ns() > deadline;
}

static int64_t packet_us(const struct encoder_packet *pkt, int64_t ts)
{
	/* Without a usable timebase the value is taken as microseconds already. Otherwise 90 in a
	   timebase of 1/30 gives 3000000. */
	if (pkt->timebase_den <= 0)
		return ts;
	return av_rescale_q(ts, (AVRational){pkt->timebase_num, pkt->timebase_den}, (AVRational){1, 1000000});
}

static int64_t us_to_packet(const struct encoder_packet *pkt, int64_t us)
{
	if (pkt->timebase_den <= 0)
		return us;
	return av_rescale_q(us, (AVRational){1, 1000000}, (AVRational){pkt->timebase_num, pkt->timebase_den});
}

static const char *default_settings_for(const struct mux_output *mo, const char *url)
{
	/* MP4 is decided by kind, whatever the extension; for plain files the extension picks the
	   Matroska defaults. NULL means there are no defaults to add. */
	if (mo->kind == MUX_MP4)
		return MP4_CRASH_SAFE_SETTINGS;
	if (mo->kind == MUX_HLS)
		return "hls_time=2 hls_list_size=0";
	const char *ext = os_get_path_extension(url);
	if (mo->kind == MUX_FILE && ext && (astrcmpi(ext, ".mkv") == 0 || astrcmpi(ext, ".webm") == 0))
		return MKV_CRASH_SAFE_SETTINGS;
	return NULL;
}

static const char *format_for(const struct mux_output *mo)
{
	switch (mo->kind) {
	case MUX_MP4:
		return "mp4";
	case MUX_HLS:
		return "hls";
	case MUX_MPEGTS:
		return "mpegts";
	default:
		/* No format is forced for plain files. */
		return NULL;
	}
}

/* Opens the next file at `first` (a video keyframe, or any packet without video), describing every track from
 * its encoder. */
static int open_file(struct mux_output *mo, const struct encoder_packet *first, char **error)
{
	struct mux_stream_info infos[MAX_TRACKS];
	size_t count = 0;
	/* Encoders may differ from those of the last file, so old mappings must not survive. */
	for (size_t i = 0; i < MAX_TRACKS; i++)
		mo->stream_of_track[i] = -1;

	zoz_encoder_t *venc = zoz_output_get_video_encoder(mo->output);
	if (venc) {
		/* The packet is passed along only when it is of the encoder's own type, as it can't
		   describe a stream of the other type. */
		mux_stream_info_from_encoder(&infos[count], venc, first->type == ZOZ_ENCODER_VIDEO ? first : NULL);
		mo->stream_of_track[0] = (int)count++;
	}
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		zoz_encoder_t *aenc = zoz_output_get_audio_encoder(mo->output, i);
		if (!aenc)
			continue;
		mux_stream_info_from_encoder(&infos[count], aenc, first->type == ZOZ_ENCODER_AUDIO ? first : NULL);
		/* Without a timebase from the encoder, audio timestamps count samples: 48000 Hz gives
		   1/48000. */
		if (!infos[count].tb_den && infos[count].sample_rate) {
			infos[count].tb_num = 1;
			infos[count].tb_den = (int32_t)infos[count].sample_rate;
		}
		mo->stream_of_track[1 + i] = (int)count++;
	}

	/* Copied so that the mutex isn't held during the open, which may block for seconds while the
	   encoder thread needs it to queue packets. */
	pthread_mutex_lock(&mo->mutex);
	char *muxer_settings = bstrdup(mo->muxer_settings);
	pthread_mutex_unlock(&mo->mutex);

	AVIOInterruptCB cb = {interrupt_cb, mo};
	bool network = mo->kind == MUX_HLS || mo->kind == MUX_MPEGTS;
	if (network)
		__atomic_store_n(&mo->io_deadline, os_gettime_ns() + CONNECT_TIMEOUT_NS, __ATOMIC_SEQ_CST);
	int code = ZOZ_OUTPUT_ERROR;
	mo->writer = mux_writer_open(mo->url, format_for(mo), muxer_settings, default_settings_for(mo, mo->url), infos,
				     count, &cb, &code, error);
	/* Cleared on success and on failure alike; a deadline left in place would cancel later writes
	   once it had passed. */
	__atomic_store_n(&mo->io_deadline, 0, __ATOMIC_SEQ_CST);
	bfree(muxer_settings);
	for (size_t i = 0; i < count; i++)
		mux_stream_info_free(&infos[i]);

	mo->stream_count = count;
	/* Set from the opening packet even when the open failed; the caller goes by the returned code. */
	mo->file_start_us = packet_us(first, first->dts);
	mo->last_us = mo->file_start_us;
	return mo->writer ? ZOZ_OUTPUT_SUCCESS : code;
}

static void emit_file_changed(struct mux_output *mo, const char *next)
{
	uint8_t stack[512];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "output", mo->output);
	calldata_set_string(&cd, "next_file", next);
	signal_handler_signal(zoz_output_get_signal_handler(mo->output), "file_changed", &cd);
}

static uint64_t current_bytes(struct mux_output *mo)
{
	return mo->closed_bytes + mux_writer_bytes(mo->writer);
}

static int close_file(struct mux_output *mo, bool finish)
{
	if (!mo->writer)
		return ZOZ_OUTPUT_SUCCESS;
	/* Counted before the close, because the writer is gone afterwards. Closing with no open file
	   counts as success, so the final close needs no check. */
	mo->closed_bytes += mux_writer_bytes(mo->writer);
	int code = mux_writer_close(mo->writer, finish);
	mo->writer = NULL;
	__atomic_store_n(&mo->total_bytes, mo->closed_bytes, __ATOMIC_SEQ_CST);
	return code;
}

/* Closes the current file and opens the next one at keyframe `pkt`. */
static int split_file(struct mux_output *mo, const struct encoder_packet *pkt, char **error)
{
	/* The old file is finished before the new name is chosen. If closing fails, no new file is
	   opened and the error ends the run. */
	int code = close_file(mo, true);
	if (code != ZOZ_OUTPUT_SUCCESS)
		return code;

	/* The name is built from settings that an update may free, so the mutex is held until the
	   string exists. */
	pthread_mutex_lock(&mo->mutex);
	char *next = mux_next_file_name(mo->directory, mo->format, mo->extension, mo->allow_spaces, mo->allow_overwrite,
					mo->path);
	bool patterned = mo->format && *mo->format;
	/* Without a name pattern, or within the same second, the next file would take the name of the one just
	 * finished. */
	if (!patterned || (mo->url && strcmp(next, mo->url) == 0)) {
		bfree(next);
		/* Derives a name from an existing one, with overwriting off: from the current file when a
		   pattern gave the same name again, otherwise from the configured path. */
		next = mux_next_file_name(NULL, NULL, NULL, true, false, patterned ? mo->url : mo->path);
	}
	pthread_mutex_unlock(&mo->mutex);
	bfree(mo->url);
	mo->url = next;

	code = open_file(mo, pkt, error);
	if (code != ZOZ_OUTPUT_SUCCESS)
		return code;
	pthread_mutex_lock(&mo->mutex);
	bfree(mo->current_path);
	mo->current_path = bstrdup(mo->url);
	pthread_mutex_unlock(&mo->mutex);
	/* Sent after the mutex is released, so a handler may call back into this output without
	   deadlock. */
	emit_file_changed(mo, mo->url);
	return ZOZ_OUTPUT_SUCCESS;
}

static bool is_split_point(const struct mux_output *mo, const struct encoder_packet *pkt)
{
	/* A file that began between keyframes could not be decoded from its start. Without video,
	   every packet will do. */
	return mo->have_video ? pkt->type == ZOZ_ENCODER_VIDEO && pkt->keyframe : true;
}

/* Writes one packet, opening or splitting the file first when due. */
static int write_packet(struct mux_output *mo, struct encoder_packet *pkt, bool split_now, char **error)
{
	int64_t us = packet_us(pkt, pkt->dts);

	if (!mo->writer) {
		/* Packets before the first keyframe are dropped and count as success. */
		if (!is_split_point(mo, pkt))
			return ZOZ_OUTPUT_SUCCESS;
		int code = open_file(mo, pkt, error);
		if (code != ZOZ_OUTPUT_SUCCESS)
			return code;
	} else if (is_split_point(mo, pkt)) {
		pthread_mutex_lock(&mo->mutex);
		int64_t max_time = mo->max_time_sec;
		int64_t max_size = mo->max_size_mb;
		pthread_mutex_unlock(&mo->mutex);
		bool due = split_now;
		/* Limits are tested only at split points, so a file can outgrow them by up to one keyframe
		   interval. With a limit of 60 seconds and keyframes at 58 and 62 seconds, the cut comes
		   at 62. */
		if (max_time > 0 && us - mo->file_start_us >= max_time * 1000000)
			due = true;
		/* A limit of 1 means 1048576 bytes. Zero or a negative value turns either limit off. */
		if (max_size > 0 && mux_writer_bytes(mo->writer) >= (uint64_t)max_size * 1024 * 1024)
			due = true;
		if (due && mo->kind != MUX_HLS && mo->kind != MUX_MPEGTS) {
			int code = split_file(mo, pkt, error);
			if (code != ZOZ_OUTPUT_SUCCESS)
				return code;
		}
	}

	size_t track = pkt->type == ZOZ_ENCODER_VIDEO ? 0 : 1 + pkt->track_idx;
	/* A packet whose track has no stream in this file is skipped without an error. */
	if (track >= MAX_TRACKS || mo->stream_of_track[track] < 0)
		return ZOZ_OUTPUT_SUCCESS;

	/* The start is converted into each packet's own timebase so that all tracks shift by the same
	   moment. A file starting at 3000000 us gives an offset of 90 at 1/30 and 144000 at 1/48000;
	   audio with dts 143000 then lands at -1000 and is dropped below. */
	int64_t offset = us_to_packet(pkt, mo->file_start_us);
	int64_t dts = pkt->dts - offset;
	int64_t pts = pkt->pts - offset;
	/* Audio that belongs before the first picture of the file is not kept. */
	if (dts < 0 && pkt->type == ZOZ_ENCODER_AUDIO)
		return ZOZ_OUTPUT_SUCCESS;
	if (pkt->type == ZOZ_ENCODER_VIDEO || !mo->have_video)
		mo->last_us = us;

	int code = mux_writer_write(mo->writer, (size_t)mo->stream_of_track[track], pkt, pts, dts);
	__atomic_store_n(&mo->total_bytes, current_bytes(mo), __ATOMIC_SEQ_CST);
	return code;
}

static void add_pending_chapters(struct mux_output *mo)
{
	/* The list is moved out under the mutex and written without it, so file access never holds up
	   the encoder thread. */
	pthread_mutex_lock(&mo->mutex);
	DARRAY(struct pending_chapter) chapters;
	da_init(chapters);
	da_move(chapters, mo->chapters);
	pthread_mutex_unlock(&mo->mutex);
	for (size_t i = 0; i < chapters.num; i++) {
		if (mo->writer)
			mux_writer_add_chapter(mo->writer, chapters.array[i].name, mo->last_us - mo->file_start_us);
		bfree(chapters.array[i].name);
	}
	da_free(chapters);
}

static bool past_stop(const struct mux_output *mo, const struct encoder_packet *pkt, uint64_t stop_ts)
{
	if (!stop_ts)
		return false;
	/* With video, only a video packet can end the file, so audio that arrives ahead of the last
	   pictures is still written. */
	if (mo->have_video && pkt->type != ZOZ_ENCODER_VIDEO)
		return false;
	/* Microseconds are scaled to the nanoseconds of stop_ts. For a stop at 5000000000, a packet at
	   5000000 is kept and one at 5000001 ends the file. Packets without a system time never end
	   it. */
	return pkt->sys_dts_usec > 0 && (uint64_t)pkt->sys_dts_usec * 1000 > stop_ts;
}

static void *writer_thread(void *data)
{
	struct mux_output *mo = data;
	os_set_thread_name("ffmpeg-mux-writer");
	int code = ZOZ_OUTPUT_SUCCESS;
	char *error = NULL;
	bool done = false;

	while (!done) {
		pthread_mutex_lock(&mo->mutex);
		/* Tested in a loop because condition waits can wake without cause. */
		while (!mo->queue.num && !mo->stop_requested && !mo->chapters.num)
			pthread_cond_wait(&mo->cond, &mo->mutex);
		/* The core hands over everything up to the stop time before it asks to stop, so an empty queue
		 * after the request means the file is complete. */
		if (mo->stop_requested && !mo->queue.num)
			done = true;
		/* The requests are read in the same locked section that takes the queue, so the flags and
		   the batch belong together. The batch is then written without the mutex. */
		bool stop_now = mo->stop_now;
		uint64_t stop_ts = mo->stop_requested ? mo->stop_ts : 0;
		bool split_now = mo->split_requested;
		DARRAY(struct encoder_packet) batch;
		da_init(batch);
		da_move(batch, mo->queue);
		pthread_mutex_unlock(&mo->mutex);

		/* An immediate stop still walks the batch below, but only to release its packets. */
		if (stop_now)
			done = true;

		for (size_t i = 0; i < batch.num; i++) {
			struct encoder_packet *pkt = &batch.array[i];
			if (!done && code == ZOZ_OUTPUT_SUCCESS) {
				if (stop_ts && past_stop(mo, pkt, stop_ts)) {
					done = true;
				} else {
					/* A request made before any file is open stays pending: the first keyframe
					   opens the file and the next one splits it. */
					bool split_here = split_now && mo->writer && is_split_point(mo, pkt);
					code = write_packet(mo, pkt, split_here, &error);
					if (split_here) {
						split_now = false;
						pthread_mutex_lock(&mo->mutex);
						/* The shared flag is cleared only once the cut was tried, so a batch
						   without a keyframe leaves the request for a later batch. The local copy
						   is cleared too, or every later keyframe of this batch would split again. */
						mo->split_requested = false;
						pthread_mutex_unlock(&mo->mutex);
					}
					add_pending_chapters(mo);
				}
			}
			/* Reached for written, skipped and abandoned packets alike, since each holds a
			   reference taken by mux_output_packet. */
			zoz_encoder_packet_release(pkt);
		}
		da_free(batch);
		if (!batch.num)
			add_pending_chapters(mo);
		if (code != ZOZ_OUTPUT_SUCCESS)
			done = true;
	}

	pthread_mutex_lock(&mo->mutex);
	/* Both happen under one lock: once capturing is false no packet can be queued, so nothing
	   slips in after the queue is emptied. */
	mo->capturing = false;
	clear_queue(mo);
	pthread_mutex_unlock(&mo->mutex);

	int close_code = close_file(mo, true);
	/* The first error wins; a failing close is reported only if the writing itself went well. */
	if (code == ZOZ_OUTPUT_SUCCESS)
		code = close_code;

	if (code != ZOZ_OUTPUT_SUCCESS) {
		if (!error) {
			struct dstr msg = {0};
			dstr_printf(&msg,
				    code == ZOZ_OUTPUT_NO_SPACE ? "The disk is full while writing '%s'"
								: "Writing '%s' failed",
				    mo->url ? mo->url : "");
			/* The URL may carry a stream key, so the message is masked before it is logged or
			   stored. */
			char *masked = zoz_output_mask_secrets(msg.array);
			dstr_free(&msg);
			error = masked;
		}
		blog(LOG_WARNING, "ffmpeg mux output '%s': %s", zoz_output_get_name(mo->output), error);
		zoz_output_set_last_error(mo->output, error);
		zoz_output_signal_stop(mo->output, code);
	} else {
		zoz_output_end_data_capture(mo->output);
	}
	bfree(error);
	return NULL;
}

/* ---- start and stop ---- */

static char *service_url(struct mux_output *mo)
{
	/* Returns a string the caller must free, or NULL when there is no service or it has no URL;
	   start then falls back to the path setting. */
	zoz_service_t *service = zoz_output_get_service(mo->output);
	if (!service)
		return NULL;
	const char *url = zoz_service_get_url(service);
	if (!url || !*url)
		return NULL;
	struct dstr out = {0};
	dstr_copy(&out, url);
	const char *key = zoz_service_get_key(service);
	if (mo->kind == MUX_MPEGTS && key && *key && strncmp(url, "srt://", 6) == 0) {
		char *escaped = NULL;
		/* The key becomes one query value; characters that would start another parameter are escaped. */
		struct dstr enc = {0};
		for (const char *p = key; *p; p++) {
			if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
			    strchr("-_.~:/", *p))
				dstr_cat_ch(&enc, *p);
			else
				dstr_catf(&enc, "%%%02X", (unsigned char)*p);
		}
		escaped = enc.array;
		/* Joined with '&' when the URL already has a query, so its parameters are kept. */
		dstr_catf(&out, "%cstreamid=%s", strchr(url, '?') ? '&' : '?', escaped ? escaped : "");
		dstr_free(&enc);
	}
	return out.array;
}

static bool fail_start(struct mux_output *mo, int code, const char *message)
{
	zoz_output_set_last_error(mo->output, message);
	zoz_output_signal_stop(mo->output, code);
	return false;
}

/* Checks that a file can be made at `path` without truncating anything yet. */
static int check_file_path(const char *path)
{
	if (!path || !*path)
		return ZOZ_OUTPUT_BAD_PATH;
	/* Remembered before the open, since O_CREAT makes the file. Without O_TRUNC an existing
	   recording keeps its content, and a file made only by this test is removed again. */
	bool existed = os_file_exists(path);
	int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
	if (fd < 0)
		return errno == ENOSPC || errno == EDQUOT ? ZOZ_OUTPUT_NO_SPACE : ZOZ_OUTPUT_BAD_PATH;
	close(fd);
	if (!existed)
		os_unlink(path);
	return ZOZ_OUTPUT_SUCCESS;
}

static bool mux_output_start(void *data)
{
	struct mux_output *mo = data;
	/* The previous writer may still be closing its file. It must end before the writer-only fields
	   are reset without a lock below. */
	join_writer(mo);

	char *url = NULL;
	if (mo->kind == MUX_HLS || mo->kind == MUX_MPEGTS)
		url = service_url(mo);
	if (!url) {
		pthread_mutex_lock(&mo->mutex);
		url = bstrdup(mo->path);
		pthread_mutex_unlock(&mo->mutex);
	}
	if (!url || !*url) {
		bfree(url);
		return fail_start(mo,
				  mo->kind == MUX_FILE || mo->kind == MUX_MP4 ? ZOZ_OUTPUT_BAD_PATH
									      : ZOZ_OUTPUT_INVALID_STREAM,
				  "No path or URL was given for the output");
	}
	/* A streaming kind whose target has no "://" writes to a local file, so it gets the same early
	   check. */
	if (mo->kind == MUX_FILE || mo->kind == MUX_MP4 || !strstr(url, "://")) {
		int code = check_file_path(url);
		if (code != ZOZ_OUTPUT_SUCCESS) {
			struct dstr msg = {0};
			dstr_printf(&msg, "Unable to write to '%s'", url);
			fail_start(mo, code, msg.array);
			dstr_free(&msg);
			bfree(url);
			return false;
		}
	}
	if (!zoz_output_can_begin_data_capture(mo->output) || !zoz_output_initialize_encoders(mo->output)) {
		bfree(url);
		return false;
	}

	bfree(mo->url);
	/* The output owns the string from here on, so the later failure paths don't free it. */
	mo->url = url;
	mo->closed_bytes = 0;
	mo->writer = NULL;
	mo->have_video = zoz_output_get_video_encoder(mo->output) != NULL;
	__atomic_store_n(&mo->total_bytes, 0, __ATOMIC_SEQ_CST);
	os_atomic_store_bool(&mo->abort_io, false);

	pthread_mutex_lock(&mo->mutex);
	clear_queue(mo);
	mo->stop_requested = false;
	mo->stop_now = false;
	mo->stop_ts = 0;
	mo->split_requested = false;
	mo->chapter_count = 0;
	/* Set before capture begins, because packets may arrive while that call is still running and
	   would be dropped otherwise. */
	mo->capturing = true;
	bfree(mo->current_path);
	mo->current_path = bstrdup(url);
	pthread_mutex_unlock(&mo->mutex);

	if (!zoz_output_begin_data_capture(mo->output)) {
		pthread_mutex_lock(&mo->mutex);
		mo->capturing = false;
		clear_queue(mo);
		pthread_mutex_unlock(&mo->mutex);
		return false;
	}
	/* Packets that came in before the thread runs wait in the queue. */
	if (pthread_create(&mo->thread, NULL, writer_thread, mo) != 0) {
		pthread_mutex_lock(&mo->mutex);
		mo->capturing = false;
		clear_queue(mo);
		pthread_mutex_unlock(&mo->mutex);
		zoz_output_set_last_error(mo->output, "Could not start the writer thread");
		zoz_output_signal_stop(mo->output, ZOZ_OUTPUT_ERROR);
		/* Capture had already begun, so the failure is reported through the stop signal and not by
		   the return value. */
		return true;
	}
	mo->thread_running = true;
	return true;
}

static void mux_output_stop(void *data, uint64_t ts)
{
	struct mux_output *mo = data;
	pthread_mutex_lock(&mo->mutex);
	/* The first timed stop fixes the stop time and later timed stops don't move it. A stop with 0
	   can still turn a timed stop into an immediate one, which also cancels I/O in progress. */
	if (!mo->stop_requested) {
		mo->stop_requested = true;
		mo->stop_ts = ts;
		mo->stop_now = ts == 0;
	} else if (ts == 0) {
		mo->stop_now = true;
	}
	if (mo->stop_now)
		os_atomic_store_bool(&mo->abort_io, true);
	pthread_cond_broadcast(&mo->cond);
	pthread_mutex_unlock(&mo->mutex);
}

static void mux_output_packet(void *data, struct encoder_packet *packet)
{
	struct mux_output *mo = data;
	pthread_mutex_lock(&mo->mutex);
	/* Packets are still accepted after a timed stop request, as those up to the stop time belong
	   in the file. The queue takes its own reference, which the writer or clear_queue releases. */
	if (mo->capturing && !mo->stop_now) {
		struct encoder_packet copy;
		zoz_encoder_packet_ref(&copy, packet);
		da_push_back(mo->queue, &copy);
		pthread_cond_signal(&mo->cond);
	}
	pthread_mutex_unlock(&mo->mutex);
}

static uint64_t mux_output_total_bytes(void *data)
{
	struct mux_output *mo = data;
	return __atomic_load_n(&mo->total_bytes, __ATOMIC_SEQ_CST);
}

/* ---- types ---- */

static const char *ffmpeg_muxer_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("FFmpegMuxer");
}

static const char *mp4_output_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("MP4Output");
}

static const char *hls_muxer_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("FFmpegHlsMuxer");
}

static const char *mpegts_muxer_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("FFmpegMpegtsMuxer");
}

/* "SRT;RIST", or the part of it this FFmpeg can write; empty when neither. */
static const char *ffmpeg_mpegts_protocols(void)
{
	static char protocols[16];
	static bool probed;
	/* The build's protocols don't change while it runs, so they are listed once. The result lives
	   in static storage and stays valid for the type info that points to it. */
	if (!probed) {
		void *opaque = NULL;
		const char *name;
		bool srt = false, rist = false;
		/* The second argument asks for output protocols; one that can only be read is of no use
		   here. */
		while ((name = avio_enum_protocols(&opaque, 1))) {
			srt = srt || strcmp(name, "libsrt") == 0 || strcmp(name, "srt") == 0;
			rist = rist || strcmp(name, "librist") == 0 || strcmp(name, "rist") == 0;
		}
		snprintf(protocols, sizeof(protocols), "%s%s%s", srt ? "SRT" : "", srt && rist ? ";" : "",
			 rist ? "RIST" : "");
		probed = true;
	}
	return protocols;
}

/* Files can pause but take no service; streams take a service but can't pause. */
#define FILE_OUTPUT_FLAGS (ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_MULTI_TRACK | ZOZ_OUTPUT_CAN_PAUSE)
#define STREAM_OUTPUT_FLAGS (ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_MULTI_TRACK | ZOZ_OUTPUT_SERVICE)

/* All four types share every callback except the name and create functions, so a change to a
   shared one affects files and streams alike. */
const struct zoz_output_info ffmpeg_muxer_info = {
	.id = "ffmpeg_muxer",
	.flags = FILE_OUTPUT_FLAGS,
	.get_name = ffmpeg_muxer_name,
	.create = ffmpeg_muxer_create,
	.destroy = mux_output_destroy,
	.start = mux_output_start,
	.stop = mux_output_stop,
	.encoded_packet = mux_output_packet,
	.update = mux_output_update,
	.get_defaults = mux_output_defaults,
	.get_total_bytes = mux_output_total_bytes,
	.encoded_video_codecs = "h264;hevc;av1",
	.encoded_audio_codecs = "aac;opus;mp3;flac;alac;pcm_s16le",
};

/* Accepts fewer audio codecs than the general file muxer: mp3 and pcm_s16le are left out. */
const struct zoz_output_info mp4_output_info = {
	.id = "mp4_output",
	.flags = FILE_OUTPUT_FLAGS,
	.get_name = mp4_output_name,
	.create = mp4_output_create,
	.destroy = mux_output_destroy,
	.start = mux_output_start,
	.stop = mux_output_stop,
	.encoded_packet = mux_output_packet,
	.update = mux_output_update,
	.get_defaults = mux_output_defaults,
	.get_total_bytes = mux_output_total_bytes,
	.encoded_video_codecs = "h264;hevc;av1",
	.encoded_audio_codecs = "aac;opus;flac;alac",
};

const struct zoz_output_info ffmpeg_hls_muxer_info = {
	.id = "ffmpeg_hls_muxer",
	.flags = STREAM_OUTPUT_FLAGS,
	.get_name = hls_muxer_name,
	.create = hls_muxer_create,
	.destroy = mux_output_destroy,
	.start = mux_output_start,
	.stop = mux_output_stop,
	.encoded_packet = mux_output_packet,
	.update = mux_output_update,
	.get_defaults = mux_output_defaults,
	.get_total_bytes = mux_output_total_bytes,
	.encoded_video_codecs = "h264;hevc",
	.encoded_audio_codecs = "aac",
	.protocols = "HLS",
};

/* Not const: its protocol list depends on what this FFmpeg was built with. */
struct zoz_output_info ffmpeg_mpegts_muxer_info = {
	.id = "ffmpeg_mpegts_muxer",
	.flags = STREAM_OUTPUT_FLAGS,
	.get_name = mpegts_muxer_name,
	.create = mpegts_muxer_create,
	.destroy = mux_output_destroy,
	.start = mux_output_start,
	.stop = mux_output_stop,
	.encoded_packet = mux_output_packet,
	.update = mux_output_update,
	.get_defaults = mux_output_defaults,
	.get_total_bytes = mux_output_total_bytes,
	.encoded_video_codecs = "h264;hevc;av1",
	.encoded_audio_codecs = "aac;opus",
	.protocols = "SRT;RIST",
};

/* Whether this FFmpeg can send MPEG-TS over SRT or RIST; fills the type's protocol list to match. */
bool ffmpeg_mpegts_muxer_available(void)
{
	/* Replaces the static "SRT;RIST" in the type info, so it has to run before that list is relied
	   on. With neither protocol the list is empty and the result is false. */
	const char *protocols = ffmpeg_mpegts_protocols();
	ffmpeg_mpegts_muxer_info.protocols = protocols;
	return *protocols != 0;
}
