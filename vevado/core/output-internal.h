#pragma once

/* Private layout of outputs and services, shared by the engine's output files. */

#include "zoz-internal.h"
#include "zoz-encoder.h"
#include "zoz-output.h"
#include "zoz-service.h"

VEVADO_EXTERN_C_BEGIN

struct zoz_weak_output {
	struct zoz_weak_ref ref;
	struct zoz_output *output;
};

struct zoz_weak_service {
	struct zoz_weak_ref ref;
	struct zoz_service *service;
};

/* Where a started output is in its life; guarded by the state mutex. */
enum output_run_state {
	OUTPUT_IDLE,
	OUTPUT_STARTING,       /* start queued or the type's start runs / connects */
	OUTPUT_RUNNING,        /* data capture begun */
	OUTPUT_RECONNECT_WAIT, /* waiting for the next retry */
	OUTPUT_RECONNECTING,   /* the type's start runs again */
	OUTPUT_FINISHING,      /* the end is queued on the worker */
};

enum output_task_kind {
	OUTPUT_TASK_START,
	OUTPUT_TASK_STOP,
	OUTPUT_TASK_FORCE_STOP,
	OUTPUT_TASK_BEGIN,
	OUTPUT_TASK_RECONNECT,
	OUTPUT_TASK_RECONNECT_SUCCESS,
	OUTPUT_TASK_DELAY_DRAINED,
	OUTPUT_TASK_FINISH,
};

struct output_task {
	enum output_task_kind kind;
	int code;
	uint64_t run; /* run the task belongs to; tasks of an earlier run are ignored */
};

/* A packet waiting in the interleave list or the delay queue, with its own data reference. */
struct output_packet {
	struct encoder_packet packet;
	struct encoder_packet_time time;
	uint64_t queued_ns; /* when it entered the delay queue */
};

struct output_packet_callback {
	zoz_output_packet_cb callback;
	void *param;
};

struct zoz_output {
	struct zoz_context_data context;
	struct zoz_weak_output *control;
	struct zoz_output_info info;
	void *data;

	pthread_mutex_t settings_mutex;

	/* Inputs; changed only while inactive, under `inputs_mutex`. */
	pthread_mutex_t inputs_mutex;
	bool media_set; /* set_media was called; else the engine's current video and audio are used */
	video_t *video;
	audio_t *audio;
	bool video_conversion_set;
	struct video_scale_info video_conversion;
	bool audio_conversion_set;
	struct audio_convert_info audio_conversion;
	size_t mixer_mask;
	zoz_encoder_t *video_encoders[MAX_OUTPUT_VIDEO_ENCODERS];
	zoz_encoder_t *audio_encoders[MAX_OUTPUT_AUDIO_ENCODERS];
	zoz_service_t *service;

	/* Run state; never held while calling the type or emitting. */
	pthread_mutex_t state_mutex;
	pthread_cond_t state_cond;
	DARRAY(struct output_task) tasks;
	pthread_t worker;
	bool worker_started;
	bool worker_exit;
	enum output_run_state state;
	uint64_t run;
	bool stop_requested;
	bool began_once;      /* data capture began in this run */
	bool start_signalled; /* "start" was emitted in this run */
	bool finish_queued;
	int stop_code;
	int reconnect_code; /* code that started the current reconnect series */
	uint64_t reconnect_deadline_ns;
	uint64_t delay_stop_deadline_ns;
	int reconnect_retry_max;
	int reconnect_retry_sec;
	int reconnect_retries;
	bool (*reconnect_cb)(void *param, zoz_output_t *output, int code);
	void *reconnect_cb_param;
	char *last_error;
	bool paused;

	volatile bool active;
	volatile bool reconnecting;
	volatile bool destroying;
	volatile bool capture; /* the data flow into the type is open */

	/* Delay settings (next start) and the running delay. */
	uint32_t delay_sec;
	uint32_t delay_flags;
	volatile long active_delay_sec;

	/* Packet path: interleaving, delay queue, pause; recursive so the type may end capture from inside
	 * encoded_packet. */
	pthread_mutex_t packets_mutex;
	DARRAY(struct output_packet) interleaved;
	DARRAY(struct output_packet) delayed;
	bool interleave_started;
	bool delay_stopping;
	uint64_t delay_stop_ts_usec;
	int64_t video_offsets[MAX_OUTPUT_VIDEO_ENCODERS];
	int64_t audio_offsets[MAX_OUTPUT_AUDIO_ENCODERS];
	bool delay_drained_queued;
	bool pause_dropping;          /* paused: packets are dropped */
	bool pause_resuming;          /* resumed; waiting for a video keyframe */
	int64_t pause_start_sys_usec; /* system time of the first packet dropped by the pause */
	int64_t pause_gap_usec;       /* time taken out of timestamps by pauses */
	volatile bool raw_paused;
	uint64_t raw_pause_start_ns;
	volatile long raw_pause_offset_ns; /* read by the raw callbacks without a lock */

	/* What the data flow opened, for closing exactly that (worker and begin_data_capture only). */
	pthread_mutex_t hook_mutex;
	bool hooked;
	uint32_t started_video;
	uint32_t started_audio;
	bool video_connected;
	size_t connected_mixes;
	video_t *hooked_video;
	audio_t *hooked_audio;

	/* Packet callbacks; the recursive mutex is held while they run so removal waits for a call in flight. */
	pthread_mutex_t callbacks_mutex;
	DARRAY(struct output_packet_callback) packet_callbacks;

	/* Statistics. */
	pthread_mutex_t stats_mutex;
	uint64_t bytes_base;
	uint64_t bytes_last;
	int dropped_base;
	int dropped_last;
	volatile long total_frames;
};

struct zoz_service {
	struct zoz_context_data context;
	struct zoz_weak_service *control;
	struct zoz_service_info info;
	void *data;
};

/* ---- zoz-output.c ---- */

/* Registered output type `id` (borrowed, stable until shutdown), NULL when unknown. */
extern const struct zoz_output_info *zoz_find_output_info(const char *id);
/* Frees the output type registry; shutdown only, before modules unload. */
extern void zoz_output_types_free(void);

/* ---- output-run.c ---- */

/* Starts the output's worker thread; false when it could not be created. */
extern bool output_worker_init(struct zoz_output *output);
/* Stops and joins the worker (not from the worker itself). */
extern void output_worker_free(struct zoz_output *output);
/* Whether the calling thread is the output's worker. */
extern bool output_on_worker(const struct zoz_output *output);
/* Queues a task for the worker; the state mutex must be held. */
extern void output_push_task_locked(struct zoz_output *output, enum output_task_kind kind, int code);
/* Queues the end of the current run with the pending stop code; state mutex held. */
extern void output_request_finish_locked(struct zoz_output *output);
/* Stores `message` masked as the last error. */
extern void output_set_last_error(struct zoz_output *output, const char *message);

/* ---- output-packets.c ---- */

/* Opens the data flow into the type (encoders or raw connections); false with the last error set. */
extern bool output_hook_capture(struct zoz_output *output);
/* Closes the data flow; no packet or frame reaches the type once it returns (except one in flight on this
 * thread). */
extern void output_unhook_capture(struct zoz_output *output);
/* Drops queued packets and resets interleaving; `keep_delay` keeps the delay queue. */
extern void output_reset_packets(struct zoz_output *output, bool keep_delay);
/* Ends the encoders' input on a graceful stop and waits until the packets their codecs still hold were
 * delivered; encoders shared with a running output are left alone. Worker only. */
extern void output_drain_encoders(struct zoz_output *output);
/* Sends every packet still waiting (drain on stop). */
extern void output_flush_packets(struct zoz_output *output);
/* Starts a delayed stop: packets after now are dropped, the rest are sent as their delay passes. */
extern void output_begin_delay_stop(struct zoz_output *output);
/* Notes a pause change for the packet and frame paths. */
extern void output_packets_set_paused(struct zoz_output *output, bool paused);

/* ---- zoz-service.c ---- */

/* Frees the service type registry; shutdown only, before modules unload. */
extern void zoz_service_types_free(void);

VEVADO_EXTERN_C_END
