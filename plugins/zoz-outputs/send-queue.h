#pragma once

/* The stream output's bounded send queue: packets wait here between the encoders and the socket. When the
 * queued video spans more time than the thresholds allow, video that can be spared is dropped (lowest priority
 * first) and the track then skips frames until its next keyframe, so the stream stays decodable. */

#include "util/c99defs.h"
#include "util/darray.h"
#include "zoz-encoder.h"

VEVADO_EXTERN_C_BEGIN

#define SEND_QUEUE_MAX_TRACKS 10

struct send_queue {
	DARRAY(struct encoder_packet) packets;
	/* Queued video span beyond which disposable frames go, and beyond which every non-keyframe goes. */
	int64_t low_threshold_usec;
	int64_t high_threshold_usec;
	/* Per video track: frames below this priority are dropped on arrival (raised after a drop until the next
	 * keyframe). */
	int min_priority[SEND_QUEUE_MAX_TRACKS];
	/* Per video track: whether the encoder marks its keyframes HIGHEST, so lower priorities are meaningful. */
	bool priorities_known[SEND_QUEUE_MAX_TRACKS];
	int dropped_frames;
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
/* Fill level 0..1 against the high threshold. */
float send_queue_congestion(const struct send_queue *q);

VEVADO_EXTERN_C_END
