#pragma once

/* The engine's audio: global format and reset, sources' audio input and controls (volume, mute,
 * balance, sync offset, tracks, push-to-mute/-talk, monitoring), volume meters, faders and the
 * monitoring device. */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "media/audio-io.h"

VEVADO_EXTERN_C_BEGIN

/* ---- global format ---- */

struct zoz_audio_info {
	uint32_t samples_per_sec;
	enum speaker_layout speakers;
};

struct zoz_audio_info2 {
	uint32_t samples_per_sec;
	enum speaker_layout speakers;
	uint32_t max_buffering_ms; /* 0 = engine default */
	bool fixed_buffering;      /* true: always buffer max_buffering_ms */
};

/* (Re)starts the audio pipeline in the given format; false while an output uses the audio, on bad
 * values or before zoz_startup. */
EXPORT bool zoz_reset_audio2(const struct zoz_audio_info2 *info);
/* Current format; false before the first successful zoz_reset_audio2. */
EXPORT bool zoz_get_audio_info(struct zoz_audio_info *info);
/* Current format with the buffering settings; false before the first successful zoz_reset_audio2. */
EXPORT bool zoz_get_audio_info2(struct zoz_audio_info2 *info);
/* The main audio output encoders and outputs connect to (borrowed), NULL before a reset. */
EXPORT audio_t *zoz_get_audio(void);

/* ---- source audio ---- */

/* One packet of a source's audio; the planes are copied by zoz_source_output_audio. */
struct zoz_source_audio {
	const uint8_t *data[MAX_AV_PLANES];
	uint32_t frames;
	enum speaker_layout speakers;
	enum audio_format format;
	uint32_t samples_per_sec;
	uint64_t timestamp; /* ns */
};

enum zoz_monitoring_type {
	ZOZ_MONITORING_TYPE_NONE = 0,
	ZOZ_MONITORING_TYPE_MONITOR_ONLY = 1,
	ZOZ_MONITORING_TYPE_MONITOR_AND_OUTPUT = 2,
};

#ifndef ZOZ_SOURCE_FLAG_FORCE_MONO
#define ZOZ_SOURCE_FLAG_FORCE_MONO (1 << 1)
#endif

/* Queues a packet of the source's audio for the mixer (data copied); packets with SPEAKERS_UNKNOWN, no
 * planes, no frames or an unknown format are refused with a warning. */
EXPORT void zoz_source_output_audio(zoz_source_t *source, const struct zoz_source_audio *audio);

/* Lets the source's audio reach the mixes (true) or keeps it out; emits "audio_activate" /
 * "audio_deactivate" and "source_audio_activate" / "source_audio_deactivate" on a change. */
EXPORT void zoz_source_set_audio_active(zoz_source_t *source, bool active);
/* Whether the source has audio and its audio is let through to the mixes. */
EXPORT bool zoz_source_audio_active(const zoz_source_t *source);

/* Whether the source is muted. */
EXPORT bool zoz_source_muted(const zoz_source_t *source);
/* Mutes or unmutes; emits "mute" {"muted"} on a change. */
EXPORT void zoz_source_set_muted(zoz_source_t *source, bool muted);

/* Volume multiplier (1.0 = unchanged). */
EXPORT float zoz_source_get_volume(const zoz_source_t *source);
/* Sets the volume multiplier (negative, infinite and NaN values read as 0); emits "volume" {"volume"} on a change. */
EXPORT void zoz_source_set_volume(zoz_source_t *source, float volume);

/* Stereo balance 0 (left) .. 1 (right), 0.5 centred. */
EXPORT float zoz_source_get_balance_value(const zoz_source_t *source);
/* Sets the balance (clamped to 0..1); emits "audio_balance" {"balance"} on a change. */
EXPORT void zoz_source_set_balance_value(zoz_source_t *source, float balance);

/* Audio sync offset in ns (positive = later). */
EXPORT int64_t zoz_source_get_sync_offset(const zoz_source_t *source);
/* Sets the sync offset in ns; emits "audio_sync" {"offset"} on a change. */
EXPORT void zoz_source_set_sync_offset(zoz_source_t *source, int64_t offset);

/* Tracks the source's audio goes to: bit n = mix n (tracks 1-6). */
EXPORT uint32_t zoz_source_get_audio_mixers(const zoz_source_t *source);
/* Sets the tracks (bits above 5 are dropped); emits "audio_mixers" {"mixers"} on a change. */
EXPORT void zoz_source_set_audio_mixers(zoz_source_t *source, uint32_t mixers);

/* How the source is monitored. */
EXPORT enum zoz_monitoring_type zoz_source_get_monitoring_type(const zoz_source_t *source);
/* Sets the monitoring type; emits "audio_monitoring" {"type"} on a change. */
EXPORT void zoz_source_set_monitoring_type(zoz_source_t *source, enum zoz_monitoring_type type);

/* Speaker layout of the source's latest audio (the engine's layout before any), SPEAKERS_UNKNOWN without
 * audio. */
EXPORT enum speaker_layout zoz_source_get_speaker_layout(zoz_source_t *source);

/* Source flags (ZOZ_SOURCE_FLAG_FORCE_MONO). */
EXPORT uint32_t zoz_source_get_flags(const zoz_source_t *source);
/* Sets the source flags; emits "update_flags" {"flags"} on a change. */
EXPORT void zoz_source_set_flags(zoz_source_t *source, uint32_t flags);

/* Whether push-to-mute is on (the source is silent while its push-to-mute hotkey is held). */
EXPORT bool zoz_source_push_to_mute_enabled(zoz_source_t *source);
/* Turns push-to-mute on or off; emits "push_to_mute_changed" {"enabled"} on a change. */
EXPORT void zoz_source_enable_push_to_mute(zoz_source_t *source, bool enabled);
/* Milliseconds the source stays muted after the push-to-mute hotkey is released. */
EXPORT uint64_t zoz_source_get_push_to_mute_delay(zoz_source_t *source);
/* Sets the push-to-mute release delay in ms; emits "push_to_mute_delay" {"delay"} on a change. */
EXPORT void zoz_source_set_push_to_mute_delay(zoz_source_t *source, uint64_t delay);
/* Whether push-to-talk is on (the source is silent unless its push-to-talk hotkey is held). */
EXPORT bool zoz_source_push_to_talk_enabled(zoz_source_t *source);
/* Turns push-to-talk on or off; emits "push_to_talk_changed" {"enabled"} on a change. */
EXPORT void zoz_source_enable_push_to_talk(zoz_source_t *source, bool enabled);
/* Milliseconds the source stays audible after the push-to-talk hotkey is released. */
EXPORT uint64_t zoz_source_get_push_to_talk_delay(zoz_source_t *source);
/* Sets the push-to-talk release delay in ms; emits "push_to_talk_delay" {"delay"} on a change. */
EXPORT void zoz_source_set_push_to_talk_delay(zoz_source_t *source, uint64_t delay);

/* ---- volume meters and faders ---- */

enum zoz_fader_type {
	ZOZ_FADER_CUBIC = 0,
	ZOZ_FADER_IEC = 1,
	ZOZ_FADER_LOG = 2,
};

enum zoz_peak_meter_type {
	SAMPLE_PEAK_METER = 0,
	TRUE_PEAK_METER = 1,
};

/* Levels in dB per channel (-inf for silence); runs on the audio thread. */
typedef void (*zoz_volmeter_updated_t)(void *param, const float magnitude[MAX_AUDIO_CHANNELS],
				       const float peak[MAX_AUDIO_CHANNELS],
				       const float input_peak[MAX_AUDIO_CHANNELS]);
/* The fader's new value in dB; runs on the thread that changed it. */
typedef void (*zoz_fader_changed_t)(void *param, float db);

/* New volume meter (caller destroys); `type` is the fader type the meter's scale goes with. */
EXPORT zoz_volmeter_t *zoz_volmeter_create(enum zoz_fader_type type);
/* Detaches and frees the meter; waits for a running callback unless called from inside one. */
EXPORT void zoz_volmeter_destroy(zoz_volmeter_t *volmeter);
/* Measures `source` (borrowed; the meter lets go when the source is destroyed); false for NULL. */
EXPORT bool zoz_volmeter_attach_source(zoz_volmeter_t *volmeter, zoz_source_t *source);
/* Stops measuring. */
EXPORT void zoz_volmeter_detach_source(zoz_volmeter_t *volmeter);
/* Milliseconds between callbacks (default 50; values are clamped to 1..1000). */
EXPORT void zoz_volmeter_set_update_interval(zoz_volmeter_t *volmeter, unsigned int ms);
/* Milliseconds between callbacks. */
EXPORT unsigned int zoz_volmeter_get_update_interval(zoz_volmeter_t *volmeter);
/* Sample peak (0) or true peak by 4x oversampling (1). */
EXPORT void zoz_volmeter_set_peak_meter_type(zoz_volmeter_t *volmeter, enum zoz_peak_meter_type type);
/* Channels the meter reports: 1 for a forced-mono source, else the engine's channel count (0 without). */
EXPORT int zoz_volmeter_get_nr_channels(zoz_volmeter_t *volmeter);
/* Adds `callback(param, ...)`; a pair already there is not added twice. */
EXPORT void zoz_volmeter_add_callback(zoz_volmeter_t *volmeter, zoz_volmeter_updated_t callback, void *param);
/* Removes a callback; waits for a running call on another thread, not for one on this thread. */
EXPORT void zoz_volmeter_remove_callback(zoz_volmeter_t *volmeter, zoz_volmeter_updated_t callback, void *param);

/* New fader of `type` at 0 dB (caller destroys). */
EXPORT zoz_fader_t *zoz_fader_create(enum zoz_fader_type type);
/* Detaches and frees the fader; waits for a running callback unless called from inside one. */
EXPORT void zoz_fader_destroy(zoz_fader_t *fader);
/* Follows and sets the volume of `source` (borrowed; the fader lets go when the source is destroyed). */
EXPORT bool zoz_fader_attach_source(zoz_fader_t *fader, zoz_source_t *source);
/* Stops following the source. */
EXPORT void zoz_fader_detach_source(zoz_fader_t *fader);
/* Sets the value in dB; false when it had to be clamped to the fader's range (the clamped value applies). */
EXPORT bool zoz_fader_set_db(zoz_fader_t *fader, float db);
/* Value in dB (-inf at the bottom). */
EXPORT float zoz_fader_get_db(zoz_fader_t *fader);
/* Sets the position 0..1; false when it had to be clamped. */
EXPORT bool zoz_fader_set_deflection(zoz_fader_t *fader, float def);
/* Position 0..1. */
EXPORT float zoz_fader_get_deflection(zoz_fader_t *fader);
/* Sets the value as a multiplier; false when it had to be clamped. */
EXPORT bool zoz_fader_set_mul(zoz_fader_t *fader, float mul);
/* Value as a multiplier. */
EXPORT float zoz_fader_get_mul(zoz_fader_t *fader);
/* Position 0..1 that `db` has on this fader's scale. */
EXPORT float zoz_fader_db_to_def(zoz_fader_t *fader, float db);
/* Adds `callback(param, db)`; a pair already there is not added twice. */
EXPORT void zoz_fader_add_callback(zoz_fader_t *fader, zoz_fader_changed_t callback, void *param);
/* Removes a callback; waits for a running call on another thread, not for one on this thread. */
EXPORT void zoz_fader_remove_callback(zoz_fader_t *fader, zoz_fader_changed_t callback, void *param);

/* dB of a multiplier (0 and below give -inf). */
EXPORT float zoz_mul_to_db(float mul);
/* Multiplier of a dB value (-inf and NaN give 0). */
EXPORT float zoz_db_to_mul(float db);

/* ---- monitoring ---- */

typedef bool (*zoz_enum_audio_device_cb)(void *data, const char *name, const char *id);

/* Whether a sound server for monitoring is reachable (false without one). */
EXPORT bool zoz_audio_monitoring_available(void);
/* Calls `cb(data, name, id)` for every output device (names and ids borrowed for the call) until it
 * returns false; lists nothing without a sound server. The default device is not listed: its id is
 * "default". */
EXPORT void zoz_enum_audio_monitoring_devices(zoz_enum_audio_device_cb cb, void *data);
/* Sends every monitored source to device `id` ("default" or a listed id; copied); false for NULL. */
EXPORT bool zoz_set_audio_monitoring_device(const char *name, const char *id);
/* Current monitoring device name and id (borrowed; "default" until set). */
EXPORT void zoz_get_audio_monitoring_device(const char **name, const char **id);

VEVADO_EXTERN_C_END
