#pragma once

/* Outputs: the type description plug-ins register (struct zoz_output_info), the calls a plug-in makes
 * to start and stop the data flowing into it, and the host-side API to create, configure, start and
 * stop outputs and read their statistics.
 *
 * Signals of every output ("output" is the output itself):
 *   "starting"  {"output"}                          a delayed stream starts counting its delay
 *   "start"     {"output"}                          data flows
 *   "stopping"  {"output"}                          a delayed stop begins
 *   "stop"      {"output", "code", "last_error"}     ended with a ZOZ_OUTPUT_* code
 *   "activate" / "deactivate" {"output"}            active state changes ("deactivate" after "stop")
 *   "reconnect" {"output", "timeout_sec"}           before each retry
 *   "reconnect_success" {"output"}                  a retry connected
 *   "saved", "file_changed" {"output", "next_file"} emitted by file and replay plug-ins themselves
 * "start", "stop", "activate", "deactivate", "reconnect" and "reconnect_success" are emitted from an engine
 * thread, never on the thread that called zoz_output_start/_stop/_force_stop, and with no engine lock held;
 * zoz_output_active already reads the new state when they arrive. */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "zoz-data.h"
#include "zoz-properties.h"
#include "callback/signal.h"
#include "callback/proc.h"
#include "media/audio-io.h"
#include "media/video-io.h"

VEVADO_EXTERN_C_BEGIN

struct encoder_packet;
struct encoder_packet_time;

/* ---- constants ---- */

/* Type flags (zoz_output_info.flags). */
#define ZOZ_OUTPUT_VIDEO (1 << 0)
#define ZOZ_OUTPUT_AUDIO (1 << 1)
#define ZOZ_OUTPUT_AV (ZOZ_OUTPUT_VIDEO | ZOZ_OUTPUT_AUDIO)
#define ZOZ_OUTPUT_ENCODED (1 << 2)
#define ZOZ_OUTPUT_SERVICE (1 << 3)
/* Several audio tracks (one audio encoder per track slot, or several raw mixes). */
#define ZOZ_OUTPUT_MULTI_TRACK (1 << 4)
#define ZOZ_OUTPUT_MULTI_TRACK_AUDIO ZOZ_OUTPUT_MULTI_TRACK
#define ZOZ_OUTPUT_CAN_PAUSE (1 << 5)
/* Several video tracks (one video encoder per index). */
#define ZOZ_OUTPUT_MULTI_TRACK_VIDEO (1 << 6)
#define ZOZ_OUTPUT_MULTI_TRACK_AV (ZOZ_OUTPUT_MULTI_TRACK_AUDIO | ZOZ_OUTPUT_MULTI_TRACK_VIDEO)

/* Stop codes ("stop" signal "code"). */
#define ZOZ_OUTPUT_SUCCESS 0
#define ZOZ_OUTPUT_BAD_PATH -1
#define ZOZ_OUTPUT_CONNECT_FAILED -2
#define ZOZ_OUTPUT_INVALID_STREAM -3
#define ZOZ_OUTPUT_ERROR -4
#define ZOZ_OUTPUT_DISCONNECTED -5
#define ZOZ_OUTPUT_UNSUPPORTED -6
#define ZOZ_OUTPUT_NO_SPACE -7
#define ZOZ_OUTPUT_ENCODE_ERROR -8
#define ZOZ_OUTPUT_HDR_DISABLED -9

/* zoz_output_set_delay flags: keep the delay buffer across a reconnect. */
#define ZOZ_OUTPUT_DELAY_PRESERVE (1 << 0)

#define MAX_OUTPUT_AUDIO_ENCODERS 6
#define MAX_OUTPUT_VIDEO_ENCODERS 10

/* ---- type description ---- */

struct zoz_output_info {
	const char *id;
	uint32_t flags;

	/* Display name (borrowed, locale text). */
	const char *(*get_name)(void *type_data);
	/* Creates the instance; NULL fails zoz_output_create. */
	void *(*create)(zoz_data_t *settings, zoz_output_t *output);
	/* Frees the instance; the output is stopped by then. */
	void (*destroy)(void *data);

	/* Starts connecting/opening; runs on an engine thread, never on the caller of zoz_output_start.
	 * Returns false on failure after zoz_output_set_last_error; the core then emits "stop" with the code
	 * given to zoz_output_signal_stop, or ZOZ_OUTPUT_ERROR. On success the plug-in calls
	 * zoz_output_begin_data_capture (now or from its own thread once connected). */
	bool (*start)(void *data);
	/* Asks the plug-in to stop; `ts` is the timestamp (ns) of the last frame to keep, 0 = stop at once.
	 * The plug-in finishes with zoz_output_end_data_capture (or zoz_output_signal_stop on error); a force stop
	 * or a stop before data flowed ends the run without waiting for it. */
	void (*stop)(void *data, uint64_t ts);

	/* Raw outputs: a frame of the output's video (video thread). */
	void (*raw_video)(void *data, struct video_data *frame);
	/* Raw outputs without MULTI_TRACK: audio of the first selected mix (audio thread). */
	void (*raw_audio)(void *data, struct audio_data *frames);

	/* Encoded outputs: the next packet in interleaved order (encoder thread, serialised by the core). The
	 * packet is borrowed for the call; NULL is never passed. */
	void (*encoded_packet)(void *data, struct encoder_packet *packet);

	void (*update)(void *data, zoz_data_t *settings);
	void (*get_defaults)(zoz_data_t *settings);
	/* Called with data NULL for the type's own properties (zoz_get_output_properties). */
	zoz_properties_t *(*get_properties)(void *data);

	/* Statistics; counters may start again from zero on a reconnect (the core keeps the total of the whole
	 * run). Must be cheap and thread-safe. */
	uint64_t (*get_total_bytes)(void *data);
	int (*get_dropped_frames)(void *data);
	float (*get_congestion)(void *data);
	int (*get_connect_time_ms)(void *data);

	void *type_data;
	void (*free_type_data)(void *type_data);

	/* ";"-separated codec lists an encoded output accepts ("h264;hevc", "aac;opus"); NULL = any. */
	const char *encoded_video_codecs;
	const char *encoded_audio_codecs;

	/* Raw outputs with MULTI_TRACK: audio of mix `mix_idx` for every mix selected by the mixers mask. */
	void (*raw_audio2)(void *data, size_t mix_idx, struct audio_data *frames);

	/* ";"-separated protocols a SERVICE output speaks ("RTMP;RTMPS"). */
	const char *protocols;

	/* CAN_PAUSE outputs: told when pausing/resuming; the core already withholds packets and frames while
	 * paused and shifts later timestamps by the paused time. May be NULL. */
	void (*pause)(void *data, bool paused);
};

/* Registers an output type (the struct is copied); `size` is sizeof(struct zoz_output_info). */
EXPORT void zoz_register_output_s(const struct zoz_output_info *info, size_t size);
#define zoz_register_output(info) zoz_register_output_s(info, sizeof(struct zoz_output_info))

/* ---- types ---- */

/* Registered output type at `idx` in registration order; false past the end. */
EXPORT bool zoz_enum_output_types(size_t idx, const char **id);
/* Display name of type `id` (borrowed), NULL when unknown. */
EXPORT const char *zoz_output_get_display_name(const char *id);
/* Flags of type `id`; 0 when unknown. */
EXPORT uint32_t zoz_get_output_flags(const char *id);
/* Default settings of type `id`; new reference, NULL when unknown. */
EXPORT zoz_data_t *zoz_output_defaults(const char *id);
/* Properties of type `id` (caller destroys), NULL when unknown or without properties. */
EXPORT zoz_properties_t *zoz_get_output_properties(const char *id);
/* Codecs type `id` accepts, ";"-separated (borrowed), NULL when any or unknown. */
EXPORT const char *zoz_get_output_supported_video_codecs(const char *id);
/* Audio codecs type `id` accepts, ";"-separated (borrowed), NULL when any or unknown. */
EXPORT const char *zoz_get_output_supported_audio_codecs(const char *id);
/* Whether a registered output type lists `protocol` (case-sensitive, e.g. "RTMPS"). */
EXPORT bool zoz_is_output_protocol_registered(const char *protocol);
/* Protocol at `idx` among those of every registered type, each listed once; false past the end. The string is
 * borrowed. */
EXPORT bool zoz_enum_output_protocols(size_t idx, char **protocol);
/* Calls `callback(data, id)` for every type listing `protocol` in registration order until it returns false. */
EXPORT void zoz_enum_output_types_with_protocol(const char *protocol, void *data,
						bool (*callback)(void *data, const char *id));

/* ---- objects ---- */

/* Creates an output of type `id`; `settings` is copied, `hotkey_data` (may be NULL) restores hotkeys the type
 * registers. New reference, NULL when the type is unknown or its create failed. */
EXPORT zoz_output_t *zoz_output_create(const char *id, const char *name, zoz_data_t *settings, zoz_data_t *hotkey_data);
/* New reference to `output`, or NULL once its destruction began. */
EXPORT zoz_output_t *zoz_output_get_ref(zoz_output_t *output);
/* Drops a reference; the last one stops the output at once (no signals) and frees it. */
EXPORT void zoz_output_release(zoz_output_t *output);

/* Weak reference to `output`; new weak reference. */
EXPORT zoz_weak_output_t *zoz_output_get_weak_output(zoz_output_t *output);
/* New strong reference from a weak one, or NULL when the output is being destroyed. */
EXPORT zoz_output_t *zoz_weak_output_get_output(zoz_weak_output_t *weak);
/* Adds a weak reference. */
EXPORT void zoz_weak_output_addref(zoz_weak_output_t *weak);
/* Drops a weak reference. */
EXPORT void zoz_weak_output_release(zoz_weak_output_t *weak);
/* Whether `weak` refers to `output`. */
EXPORT bool zoz_weak_output_references(zoz_weak_output_t *weak, zoz_output_t *output);

/* Name of the output (borrowed). */
EXPORT const char *zoz_output_get_name(const zoz_output_t *output);
/* Type id of the output (borrowed). */
EXPORT const char *zoz_output_get_id(const zoz_output_t *output);
/* Flags of the output's type. */
EXPORT uint32_t zoz_output_get_flags(const zoz_output_t *output);
/* The output's signal handler (borrowed). */
EXPORT signal_handler_t *zoz_output_get_signal_handler(const zoz_output_t *output);
/* The output's procedure handler (borrowed). */
EXPORT proc_handler_t *zoz_output_get_proc_handler(const zoz_output_t *output);
/* The type's type_data (borrowed). */
EXPORT void *zoz_output_get_type_data(zoz_output_t *output);

/* Merges `settings` into the output's settings and calls the type's update. */
EXPORT void zoz_output_update(zoz_output_t *output, zoz_data_t *settings);
/* The output's live settings; new reference. */
EXPORT zoz_data_t *zoz_output_get_settings(const zoz_output_t *output);
/* Properties of this output (caller destroys), with its settings applied; NULL when the type has none. */
EXPORT zoz_properties_t *zoz_output_properties(const zoz_output_t *output);

/* ---- start and stop ---- */

/* Starts the output; false when refused at once (last error set, no signal follows). True means exactly one
 * "start" or "stop" follows from an engine thread. */
EXPORT bool zoz_output_start(zoz_output_t *output);
/* Stops the output after sending what it holds (the delay buffer included, so a delayed stream stops after its
 * delay with "stopping" first); "stop" then "deactivate" follow from an engine thread. */
EXPORT void zoz_output_stop(zoz_output_t *output);
/* Stops at once, dropping buffered data; "stop" then "deactivate" follow from an engine thread. */
EXPORT void zoz_output_force_stop(zoz_output_t *output);
/* Whether the output is started (from a successful start until its "stop"). */
EXPORT bool zoz_output_active(const zoz_output_t *output);
/* Whether the output is waiting to reconnect. */
EXPORT bool zoz_output_reconnecting(const zoz_output_t *output);

/* Whether the output's type can pause. */
EXPORT bool zoz_output_can_pause(const zoz_output_t *output);
/* Pauses or resumes an active CAN_PAUSE output; false when it cannot or is already in that state. */
EXPORT bool zoz_output_pause(zoz_output_t *output, bool pause);
/* Whether the output is paused. */
EXPORT bool zoz_output_paused(const zoz_output_t *output);

/* Sets the stream delay for the next start (0 = none); flags ZOZ_OUTPUT_DELAY_PRESERVE. */
EXPORT void zoz_output_set_delay(zoz_output_t *output, uint32_t delay_sec, uint32_t flags);
/* The delay set for the next start, in seconds. */
EXPORT uint32_t zoz_output_get_delay(const zoz_output_t *output);
/* The delay of the running stream in seconds (0 when inactive or undelayed). */
EXPORT uint32_t zoz_output_get_active_delay(const zoz_output_t *output);

/* Retries after a disconnect: up to `retry_count` times, waiting `retry_sec` before the first (0/0 = off). */
EXPORT void zoz_output_set_reconnect_settings(zoz_output_t *output, int retry_count, int retry_sec);
/* Asked before each reconnect with the stop code; returning false stops instead. NULL removes it. */
EXPORT void zoz_output_set_reconnect_callback(zoz_output_t *output,
					      bool (*callback)(void *param, zoz_output_t *output, int code),
					      void *param);

/* Text of the last error (borrowed until the next error is set), NULL when none. Secrets are masked. */
EXPORT const char *zoz_output_get_last_error(zoz_output_t *output);

/* ---- inputs ---- */

/* Sets the raw video and audio a raw output takes (borrowed; NULL = none); until called, the output follows the
 * engine's current video and audio. */
EXPORT void zoz_output_set_media(zoz_output_t *output, video_t *video, audio_t *audio);
/* Video the output takes (borrowed). */
EXPORT video_t *zoz_output_video(const zoz_output_t *output);
/* Audio the output takes (borrowed). */
EXPORT audio_t *zoz_output_audio(const zoz_output_t *output);
/* Asks raw video frames converted to `conversion` (copied; NULL = the output's own format). */
EXPORT void zoz_output_set_video_conversion(zoz_output_t *output, const struct video_scale_info *conversion);
/* Asks raw audio converted to `conversion` (copied; NULL = the output's own format). */
EXPORT void zoz_output_set_audio_conversion(zoz_output_t *output, const struct audio_convert_info *conversion);
/* Width of the frames the output receives (its conversion, video encoder or video). */
EXPORT uint32_t zoz_output_get_width(const zoz_output_t *output);
/* Height of the frames the output receives (its conversion, video encoder or video). */
EXPORT uint32_t zoz_output_get_height(const zoz_output_t *output);

/* Selects the mixes (bit per mix 0-5) a raw-audio output takes. */
EXPORT void zoz_output_set_mixers(zoz_output_t *output, size_t mixers);
/* Mixes selected for a raw-audio output. */
EXPORT size_t zoz_output_get_mixers(const zoz_output_t *output);
/* Selects a single mix (index 0-5). */
EXPORT void zoz_output_set_mixer(zoz_output_t *output, size_t mixer_idx);
/* Lowest selected mix index. */
EXPORT size_t zoz_output_get_mixer(const zoz_output_t *output);

/* Sets the video encoder (index 0); the output keeps a reference; refused while active. */
EXPORT void zoz_output_set_video_encoder(zoz_output_t *output, zoz_encoder_t *encoder);
/* Sets the video encoder at `idx` (MULTI_TRACK_VIDEO outputs use several); refused while active. */
EXPORT void zoz_output_set_video_encoder2(zoz_output_t *output, zoz_encoder_t *encoder, size_t idx);
/* Video encoder at index 0 (borrowed), NULL when none. */
EXPORT zoz_encoder_t *zoz_output_get_video_encoder(const zoz_output_t *output);
/* Video encoder at `idx` (borrowed), NULL when none. */
EXPORT zoz_encoder_t *zoz_output_get_video_encoder2(const zoz_output_t *output, size_t idx);
/* Sets the audio encoder of track slot `idx`; the output keeps a reference; refused while active. */
EXPORT void zoz_output_set_audio_encoder(zoz_output_t *output, zoz_encoder_t *encoder, size_t idx);
/* Audio encoder of track slot `idx` (borrowed), NULL when none. */
EXPORT zoz_encoder_t *zoz_output_get_audio_encoder(const zoz_output_t *output, size_t idx);

/* Sets the service a SERVICE output connects to; the output keeps a reference; refused while active. */
EXPORT void zoz_output_set_service(zoz_output_t *output, zoz_service_t *service);
/* The output's service (borrowed), NULL when none. */
EXPORT zoz_service_t *zoz_output_get_service(const zoz_output_t *output);

/* Codecs this output accepts, ";"-separated (borrowed), NULL when any. */
EXPORT const char *zoz_output_get_supported_video_codecs(const zoz_output_t *output);
/* Audio codecs this output accepts, ";"-separated (borrowed), NULL when any. */
EXPORT const char *zoz_output_get_supported_audio_codecs(const zoz_output_t *output);

/* ---- statistics (cheap, callable from any thread while running) ---- */

/* Bytes written since the last start, over every connection of that start. */
EXPORT uint64_t zoz_output_get_total_bytes(const zoz_output_t *output);
/* Video frames handed to the output since the last start. */
EXPORT int zoz_output_get_total_frames(const zoz_output_t *output);
/* Frames the output dropped since the last start. */
EXPORT int zoz_output_get_frames_dropped(const zoz_output_t *output);
/* Congestion 0..1 reported by the type (0 when it does not measure it). */
EXPORT float zoz_output_get_congestion(zoz_output_t *output);
/* Time the last connect took in milliseconds (-1 when unknown). */
EXPORT int zoz_output_get_connect_time_ms(zoz_output_t *output);

/* ---- packet callbacks ---- */

typedef void (*zoz_output_packet_cb)(zoz_output_t *output, struct encoder_packet *packet,
				     struct encoder_packet_time *packet_time, void *param);

/* Calls `callback` on the output's packet thread with every packet handed to the type (packet_time may be
 * NULL). */
EXPORT void zoz_output_add_packet_callback(zoz_output_t *output, zoz_output_packet_cb callback, void *param);
/* Removes a packet callback; waits for a call in flight on another thread (not when called from inside it). */
EXPORT void zoz_output_remove_packet_callback(zoz_output_t *output, zoz_output_packet_cb callback, void *param);

/* ---- plug-in side ---- */

/* Whether the output has what it needs to capture (video/audio/encoders/service per its flags). */
EXPORT bool zoz_output_can_begin_data_capture(const zoz_output_t *output);
/* Checks and prepares the encoders of an encoded output; false sets the last error. */
EXPORT bool zoz_output_initialize_encoders(zoz_output_t *output);
/* Starts the data flowing into the type (encoders or raw connections) and marks the output started; the core
 * emits "start" (and "activate") from its own thread. False when capture could not begin. */
EXPORT bool zoz_output_begin_data_capture(zoz_output_t *output);
/* Stops the data flow after the type stopped; the core emits "stop" with code 0 (or the code of an earlier
 * zoz_output_signal_stop) and "deactivate". */
EXPORT void zoz_output_end_data_capture(zoz_output_t *output);
/* Reports that the output ended with `code`. DISCONNECTED after data flowed (and CONNECT_FAILED or DISCONNECTED
 * during a retry) while reconnecting is allowed starts or continues the retry loop: the type has closed its
 * connection, the core emits "reconnect", waits and calls the type's start again; anything else stops the output
 * with that code ("stop" after the type's stop is not called). Callable from any thread, including from inside
 * the type's callbacks. */
EXPORT void zoz_output_signal_stop(zoz_output_t *output, int code);
/* Stores the text given by the type for the next "stop" (copied after masking stream keys, passwords and the
 * query part of URLs); NULL clears it. */
EXPORT void zoz_output_set_last_error(zoz_output_t *output, const char *message);
/* Whether the type asked to stop (zoz_output_stop was called and the stop is in progress). */
EXPORT bool zoz_output_stopping(const zoz_output_t *output);

/* Masks secrets in `text` the way last errors are stored: stream keys after the last "/" of rtmp/srt/rist URLs,
 * query strings, and "passphrase=", "streamid=", "password=" values become "****". Caller frees with bfree. */
EXPORT char *zoz_output_mask_secrets(const char *text);

VEVADO_EXTERN_C_END
