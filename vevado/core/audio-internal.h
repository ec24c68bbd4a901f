#pragma once

/* Engine-side audio: per-source audio state, the hooks the source object calls, and what the
 * mixer, the meters and monitoring share. Never installed. */

#include "zoz-internal.h"
#include "zoz-audio.h"
#include "media/audio-resampler.h"
#include "util/darray.h"
#include "util/threading.h"

VEVADO_EXTERN_C_BEGIN

/* A source's audio reaches the mixes while it plays in the program: it sits on an output channel or
 * is reached from one through scenes (visible items) and transitions, it has audio state, its
 * audio-active flag is set (the default; zoz_source_set_audio_active clears it) and it is not
 * monitor-only. Each such source is mixed once per block however many ways lead to it: sides of a
 * transition add up by their weights, other duplicate paths count once at the highest gain. Audio of
 * sources outside the program is dropped as it falls due. */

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

struct audio_program;

/* What the audio thread's mixer works with; lives as long as its audio output. */
struct audio_mixer {
	uint32_t rate;
	enum speaker_layout speakers;
	size_t channels;
	uint64_t gen;
	uint64_t block_ns;
	uint64_t latency_ns;
	uint64_t max_latency_ns;
	bool fixed_buffering;
	bool started;
	uint64_t next_ts;                  /* start of the next block to mix */
	float *block[MAX_AUDIO_CHANNELS];  /* one source's block, as pulled */
	float *scaled[MAX_AUDIO_CHANNELS]; /* the same with the gain applied, for monitoring */
	struct audio_program *program;     /* what the output channels play */
};

/* What one source plays in the program during the block being mixed. */
struct audio_leaf {
	float *planes[MAX_AUDIO_CHANNELS]; /* its audio with its own gain and balance applied */
	uint32_t mixers;                   /* tracks it goes to; 0 when it plays nothing */
};

/* Per-channel gains of a balance: linear pan on stereo, 1 on other layouts. */
void audio_balance_gains(const struct audio_mixer *m, float balance, float gains[MAX_AUDIO_CHANNELS]);

/* New, empty program state for a mixer (freed with audio_program_destroy). */
struct audio_program *audio_program_create(void);
void audio_program_destroy(struct audio_program *program);
/* Finds what the output channels play for the block the mixer is about to mix. Audio thread. */
void audio_program_build(struct audio_program *program, struct audio_mixer *m);
/* The slot `source` fills when it plays in the program as a source of its own (borrowed, valid until
 * audio_program_finish); NULL when it does not play there. Audio thread. */
struct audio_leaf *audio_program_leaf(struct audio_program *program, const zoz_source_t *source);
/* Renders composite sources that make their own audio, adds everything that plays to `mixes` once per
 * source, feeds the meters of scenes and transitions, then lets the block's sources go. Audio thread. */
void audio_program_finish(struct audio_program *program, struct audio_mixer *m, struct audio_output_data *mixes);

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

/* ---- composite audio ---- */

/* Calls `cb(scene, child, param)` for every source whose audio a scene or group plays: a visible item's
 * source, or the show/hide transition that stands in for an item while it runs. False when `scene` is
 * no scene. `child` is borrowed for the call. */
bool zoz_scene_enum_audio_sources(zoz_source_t *scene, zoz_source_enum_proc_t cb, void *param);

/* The sources a transition plays and their audio weights over the coming block: `sides` get new
 * references (NULL for an empty side), weights go from `start` to `end` (0..1). A side that was
 * already playing with the same weight source keeps a smooth ramp from the weight of the previous
 * call. False when `transition` is no transition. Audio thread. */
bool zoz_transition_audio_sides(zoz_source_t *transition, zoz_source_t *sides[2], float start[2], float end[2]);

/* The audio_render the engine gives scenes, groups and transitions: the composite's own audio for the
 * block being mixed, from what its sources played in it. False outside the mixer's tick. Audio thread. */
bool zoz_audio_composite_render(zoz_source_t *composite, uint64_t *ts_out, struct zoz_source_audio_mix *audio_output,
				uint32_t mixers, size_t channels, size_t sample_rate);

VEVADO_EXTERN_C_END
