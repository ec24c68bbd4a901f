#pragma once

/* The stream output's bounded send queue: packets wait here between the encoders and the socket. When the
 * backlog (queued video span, or the time the link needs for the queued bytes) passes the low threshold, disposable
 * frames go; beyond the high threshold the newest frame goes and its track skips frames until its next keyframe (what
 * is queued still goes out, so the picture keeps moving while the queue drains); beyond twice the high threshold every
 * queued non-keyframe goes. Audio and keyframes are never dropped, and the stream stays decodable. */

#include "util/c99defs.h"
#include "util/darray.h"
#include "zoz-encoder.h"

VEVADO_EXTERN_C_BEGIN

#define SEND_QUEUE_MAX_TRACKS 10

struct send_queue {
	DARRAY(struct encoder_packet) packets;
	/* Queued video span beyond which disposable frames go, and beyond which new frames wait for a keyframe. */
	int64_t low_threshold_usec;
	int64_t high_threshold_usec;
	/* Per video track: frames below this priority are dropped on arrival (raised after a drop until the next
	 * keyframe). */
	int min_priority[SEND_QUEUE_MAX_TRACKS];
	/* Per video track: whether the encoder marks its keyframes HIGHEST, so lower priorities are meaningful. */
	bool priorities_known[SEND_QUEUE_MAX_TRACKS];
	int dropped_frames;
	/* Bytes of every queued packet. */
	size_t queued_bytes;
	/* Bytes a second the link took while the queue was backlogged (0: unknown, the link kept up). */
	int64_t drain_rate;
};

/* Initialises an empty queue with the two drop thresholds in microseconds. */
void send_queue_init(struct send_queue *q, int64_t low_threshold_usec, int64_t high_threshold_usec);
/* Releases every queued packet and the storage. */
void send_queue_free(struct send_queue *q);
/* Releases every queued packet and forgets the drop state. */
void send_queue_clear(struct send_queue *q);
/* Takes over `packet` (its data reference moves into the queue); false when it was dropped (and released). */
bool send_queue_push(struct send_queue *q, struct encoder_packet *packet);
/* Moves the oldest packet into `packet` (the caller releases it); false when empty. */
bool send_queue_pop(struct send_queue *q, struct encoder_packet *packet);
/* Time span of the queued video in microseconds (0 with fewer than two video packets). */
int64_t send_queue_video_span(const struct send_queue *q);
/* Time in microseconds the queue stands for: the queued video span, or the time the link needs to send the queued
 * bytes at the drain rate when that is longer. */
int64_t send_queue_backlog(const struct send_queue *q);
/* Fill level 0..1 of the backlog against the high threshold. */
float send_queue_congestion(const struct send_queue *q);

VEVADO_EXTERN_C_END
