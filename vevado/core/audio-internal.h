#pragma once

/* Engine-side audio: per-source audio state, the hooks the source object calls, and what the
 * mixer, the meters and monitoring share. Never installed. */

#include "zoz-internal.h"
#include "zoz-audio.h"
#include "media/audio-resampler.h"
#include "util/darray.h"
#include "util/threading.h"

VEVADO_EXTERN_C_BEGIN

/* A source's audio reaches the mixes while it has audio state, its audio-active flag is set (the
 * default; zoz_source_set_audio_active clears it) and it is not monitor-only. Until scenes count
 * program activity the mixer takes every such source. */

/* ---- hooks for the source object ---- */

/* Signals the audio controls emit on a source's handler; declared by zoz_source_audio_create. */
extern const char *zoz_source_audio_signals[];

/* Gives a source whose `output_flags` have ZOZ_SOURCE_AUDIO its audio state, and public ones their
 * mute/unmute pair and push-to-mute/-talk hotkeys; call once at creation. Other sources get state
 * lazily when audio arrives or an audio control is set. */
void zoz_source_audio_create(zoz_source_t *source, uint32_t output_flags);
/* Frees the source's audio state (idempotent); call from the source's destruction. It also runs by
 * itself on the source's "destroy" signal. */
void zoz_source_audio_destroy(zoz_source_t *source);
/* Writes "volume", "muted", "sync", "balance", "mixers", "flags", "monitoring_type", "push-to-mute",
 * "push-to-mute-delay", "push-to-talk", "push-to-talk-delay" into a saved source object. */
void zoz_source_audio_save(zoz_source_t *source, zoz_data_t *data);
/* Reads the same members back; missing members take their defaults (volume 1.0, balance 0.5, mixers
 * 0x3F, the rest 0/false). */
void zoz_source_audio_load(zoz_source_t *source, zoz_data_t *data);
/* Copies volume, mute, balance, sync, mixers, flags, monitoring and push-to settings (duplicate). */
void zoz_source_audio_copy(zoz_source_t *dst, zoz_source_t *src);

/* Counts outputs and encoders using the audio; zoz_reset_audio2 is refused while the count is above 0. */
void zoz_audio_output_user_add(void);
void zoz_audio_output_user_remove(void);

/* Stops the audio thread and monitoring and frees the audio output; called by zoz_shutdown before
 * modules unload. */
void zoz_audio_shutdown(void);

/* ---- shared inside the audio code ---- */

#define ZOZ_DEFAULT_AUDIO_MIXERS 0x3Fu

struct audio_monitor;

/* Samples of one source waiting for the mixer, float planar in the engine's format. */
struct audio_fifo {
	float *data[MAX_AUDIO_CHANNELS];
	size_t start;    /* first valid frame */
	size_t frames;   /* valid frames from `start` */
	size_t capacity; /* frames allocated per channel */
};

struct zoz_source_audio_state {
	zoz_source_t *source;
	bool has_hotkeys;

	/* Controls, under `control_mutex`. */
	pthread_mutex_t control_mutex;
	float volume;
	float balance;
	bool muted;
	int64_t sync_offset;
	uint32_t mixers;
	uint32_t flags;
	enum zoz_monitoring_type monitoring_type;
	bool audio_active;
	bool push_to_mute_enabled;
	bool push_to_mute_pressed;
	uint64_t push_to_mute_delay; /* ms */
	uint64_t push_to_mute_stop;  /* ns: muted until then after a release */
	bool push_to_talk_enabled;
	bool push_to_talk_pressed;
	uint64_t push_to_talk_delay; /* ms */
	uint64_t push_to_talk_stop;  /* ns: audible until then after a release */
	bool user_muted_by_hotkey;

	zoz_hotkey_pair_id mute_pair;
	zoz_hotkey_id push_to_mute_key;
	zoz_hotkey_id push_to_talk_key;

	/* Conversion and audio filters of incoming packets, under `intake_mutex` (taken before
	 * `buffer_mutex`). */
	pthread_mutex_t intake_mutex;
	audio_resampler_t *resampler;
	struct resample_info resample_src;
	float *intake[MAX_AUDIO_CHANNELS];
	size_t intake_capacity; /* frames per channel in `intake` */

	/* Buffer waiting for the mixer, under `buffer_mutex`. */
	pthread_mutex_t buffer_mutex;
	struct audio_fifo fifo;
	uint64_t fifo_ts;             /* timestamp of the first buffered frame */
	uint64_t next_ts;             /* where the next packet is expected */
	bool timing_set;              /* timing_adjust and next_ts are valid */
	int64_t timing_adjust;        /* added to packet timestamps (besides the sync offset) */
	uint64_t last_intake;         /* os_gettime_ns of the latest packet */
	int64_t last_sync;            /* sync offset of the latest packet */
	uint64_t format_gen;          /* engine format the buffer and converter were made for */
	enum speaker_layout speakers; /* of the latest packet */

	/* Volume meters attached, under the global volume-meter lock. */
	DARRAY(struct zoz_volmeter *) volmeters;
	long volmeter_iter;

	/* Monitoring stream, under `monitor_mutex`. */
	pthread_mutex_t monitor_mutex;
	struct audio_monitor *monitor;
};

/* The source's audio state, created when `create` and missing; NULL otherwise. */
struct zoz_source_audio_state *zoz_source_audio_get(const zoz_source_t *source, bool create);
/* New references to every source with audio state; *out is bfree'd by the caller after releasing them. */
size_t zoz_audio_sources_collect(zoz_source_t ***out);
/* Frees the list of sources with audio once it is empty (shutdown). */
void zoz_audio_sources_free(void);
/* Whether mute and push-to-mute/-talk let the source through at `now` (ns). */
bool zoz_source_audio_audible(struct zoz_source_audio_state *st, uint64_t now);

/* Engine format, generation (bumped by every reset) and buffering, read by the intake. */
bool zoz_audio_current_format(uint32_t *rate, enum speaker_layout *speakers, uint64_t *gen);

/* Feeds one block of a source to its meters: `raw` before the volume, `mul` the gain applied for the
 * meters (0 when muted); `channels` planes of `frames` frames at `rate`. Audio thread. */
void zoz_volmeter_process_source(struct zoz_source_audio_state *state, float *const raw[MAX_AUDIO_CHANNELS],
				 size_t channels, size_t frames, float mul, uint32_t rate);
/* Lets every meter of a dying source go. */
void zoz_volmeter_release_source(struct zoz_source_audio_state *state);

/* Monitoring streams (one per monitored source) on the monitoring device. */
struct audio_monitor *audio_monitor_create(uint32_t rate, enum speaker_layout speakers);
void audio_monitor_destroy(struct audio_monitor *monitor);
/* Plays one block (float planar, `channels` planes). Audio thread. */
void audio_monitor_write(struct audio_monitor *monitor, float *const data[MAX_AUDIO_CHANNELS], size_t channels,
			 size_t frames);
/* Frees the shared sound-server connection. */
void audio_monitor_shutdown(void);
/* Re-creates the source's monitoring stream to match its monitoring type, the engine format and the
 * monitoring device. */
void zoz_source_audio_update_monitor(struct zoz_source_audio_state *state);
/* Re-creates every source's monitoring stream (device or format changed). */
void zoz_audio_refresh_monitors(void);

VEVADO_EXTERN_C_END
