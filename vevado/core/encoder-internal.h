#pragma once

/* What the outputs core needs from encoders: connecting to an encoder's packets and lining up the start of
 * the audio and video encoders of one output. Private to the engine. */

#include "zoz-encoder.h"

VEVADO_EXTERN_C_BEGIN

/* Receives every packet of an encoder on the encoder's own thread. `packet` carries ref-counted data that is
 * borrowed for the call (keep it with zoz_encoder_packet_ref); `packet_time` is borrowed too (pir is 0; the
 * output fills it in its copy). */
typedef void (*encoder_packet_cb)(void *param, struct encoder_packet *packet, struct encoder_packet_time *packet_time);

/* Connects `cb(param, ...)` to the encoder's packets. The first connection creates the type's instance,
 * attaches the raw video/audio and starts the encoder's thread; extra data is readable when this returns
 * true. False when the instance cannot be created, the encoder has no media or the pair is connected
 * already. A video encoder in a group starts producing only once every member of the group was started. */
EXPORT bool zoz_encoder_start(zoz_encoder_t *encoder, encoder_packet_cb cb, void *param);
/* Disconnects the pair; no call of it runs or follows when this returns (unless called from inside it).
 * The last disconnection detaches the raw media, ends the thread and destroys the instance. */
EXPORT void zoz_encoder_stop(zoz_encoder_t *encoder, encoder_packet_cb cb, void *param);

/* Ends the input of the encoder when the pair is its last connection and makes its thread drain the codec:
 * raw media is detached, queued frames are encoded and the codec's delayed packets delivered as usual. False
 * (nothing changes) when other connections remain or the encoder does not run; never call it from a packet
 * callback. Wait with zoz_encoder_wait_drained. */
EXPORT bool zoz_encoder_begin_drain(zoz_encoder_t *encoder, encoder_packet_cb cb, void *param);
/* Waits until a drain begun with zoz_encoder_begin_drain has delivered its last packet or the run ended. */
EXPORT void zoz_encoder_wait_drained(zoz_encoder_t *encoder);

/* Pairs an idle audio encoder with the video encoder of the same output before both start: audio before the
 * video's first frame is dropped (the first block is cut at that time, a late start is padded with silence)
 * so both streams start at pts 0 together; the audio waits for the video's first frame. `video` NULL removes
 * the pairing; pairing again with the same video is accepted while active. The audio keeps a reference. */
EXPORT void zoz_encoder_set_paired_video(zoz_encoder_t *audio, zoz_encoder_t *video);

/* The encoder's first raw frame time (ns, os_gettime_ns clock) of the current run; 0 until known. */
EXPORT uint64_t zoz_encoder_get_start_ts(const zoz_encoder_t *encoder);

/* Encoder timebase (video: frame duration including the divisor; audio: 1/sample rate); false while idle. */
EXPORT bool zoz_encoder_get_timebase(const zoz_encoder_t *encoder, int32_t *num, int32_t *den);

/* Frees the encoder type registry (free_type_data of every type); shutdown only, after every encoder is gone. */
EXPORT void zoz_encoder_types_free(void);

VEVADO_EXTERN_C_END
