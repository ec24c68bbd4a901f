#include "send-queue.h"

#include <string.h>

void send_queue_init(struct send_queue *q, int64_t low_threshold_usec, int64_t high_threshold_usec)
{
	memset(q, 0, sizeof(*q));
	q->low_threshold_usec = low_threshold_usec;
	q->high_threshold_usec = high_threshold_usec;
}

void send_queue_clear(struct send_queue *q)
{
	for (size_t i = 0; i < q->packets.num; i++)
		zoz_encoder_packet_release(&q->packets.array[i]);
	q->packets.num = 0;
	q->queued_bytes = 0;
	q->drain_rate = 0;
	memset(q->min_priority, 0, sizeof(q->min_priority));
}

void send_queue_free(struct send_queue *q)
{
	send_queue_clear(q);
	da_free(q->packets);
}

static size_t track_of(const struct encoder_packet *p)
{
	return p->track_idx < SEND_QUEUE_MAX_TRACKS ? p->track_idx : SEND_QUEUE_MAX_TRACKS - 1;
}

/* Keyframes always count as HIGHEST; without priorities from the encoder every other frame counts as HIGH, so
 * dropping one always waits for the next keyframe. */
static int effective_priority(const struct send_queue *q, const struct encoder_packet *p)
{
	if (p->keyframe)
		return ZOZ_NAL_PRIORITY_HIGHEST;
	if (!q->priorities_known[track_of(p)])
		return ZOZ_NAL_PRIORITY_HIGH;
	return p->priority < ZOZ_NAL_PRIORITY_HIGHEST ? p->priority : ZOZ_NAL_PRIORITY_HIGH;
}

int64_t send_queue_video_span(const struct send_queue *q)
{
	int64_t first = 0, last = 0;
	bool found = false;
	for (size_t i = 0; i < q->packets.num; i++) {
		const struct encoder_packet *p = &q->packets.array[i];
		if (p->type != ZOZ_ENCODER_VIDEO)
			continue;
		if (!found) {
			first = p->dts_usec;
			found = true;
		}
		last = p->dts_usec;
	}
	return found && last > first ? last - first : 0;
}

int64_t send_queue_backlog(const struct send_queue *q)
{
	int64_t span = send_queue_video_span(q);
	if (q->drain_rate <= 0)
		return span;
	int64_t sending = (int64_t)((double)q->queued_bytes * 1000000.0 / (double)q->drain_rate);
	return sending > span ? sending : span;
}

float send_queue_congestion(const struct send_queue *q)
{
	if (q->high_threshold_usec <= 0)
		return 0.0f;
	double c = (double)send_queue_backlog(q) / (double)q->high_threshold_usec;
	return c > 1.0 ? 1.0f : (float)c;
}

/* Drops queued video below `priority`; a track that lost a frame others depend on waits for a keyframe, unless
 * one of its keyframes is still queued after the loss (what follows that keyframe stays decodable). */
static void drop_below(struct send_queue *q, int priority)
{
	bool cut[SEND_QUEUE_MAX_TRACKS] = {0};
	size_t out = 0;
	for (size_t i = 0; i < q->packets.num; i++) {
		struct encoder_packet *p = &q->packets.array[i];
		size_t track = track_of(p);
		int prio = p->type == ZOZ_ENCODER_VIDEO ? effective_priority(q, p) : ZOZ_NAL_PRIORITY_HIGHEST;
		if (prio < priority) {
			if (prio > ZOZ_NAL_PRIORITY_DISPOSABLE)
				cut[track] = true;
			q->dropped_frames++;
			q->queued_bytes -= p->size;
			zoz_encoder_packet_release(p);
			continue;
		}
		if (p->type == ZOZ_ENCODER_VIDEO && p->keyframe)
			cut[track] = false;
		q->packets.array[out++] = *p;
	}
	q->packets.num = out;
	for (size_t t = 0; t < SEND_QUEUE_MAX_TRACKS; t++) {
		if (cut[t] && q->min_priority[t] < ZOZ_NAL_PRIORITY_HIGHEST)
			q->min_priority[t] = ZOZ_NAL_PRIORITY_HIGHEST;
	}
}

/* Drops the newest packet (a video frame others may depend on) and makes its track wait for a keyframe: the
 * frames already queued still go out, so the picture keeps moving while the queue drains. */
static void cut_newest(struct send_queue *q)
{
	struct encoder_packet *p = &q->packets.array[q->packets.num - 1];
	size_t track = track_of(p);
	if (effective_priority(q, p) > ZOZ_NAL_PRIORITY_DISPOSABLE)
		q->min_priority[track] = ZOZ_NAL_PRIORITY_HIGHEST;
	q->dropped_frames++;
	q->queued_bytes -= p->size;
	zoz_encoder_packet_release(p);
	q->packets.num--;
}

bool send_queue_push(struct send_queue *q, struct encoder_packet *packet)
{
	bool video = packet->type == ZOZ_ENCODER_VIDEO;
	bool keyframe = video && packet->keyframe;
	if (video) {
		size_t track = track_of(packet);
		if (keyframe) {
			if (packet->priority == ZOZ_NAL_PRIORITY_HIGHEST)
				q->priorities_known[track] = true;
			q->min_priority[track] = 0;
		}
		if (effective_priority(q, packet) < q->min_priority[track]) {
			q->dropped_frames++;
			zoz_encoder_packet_release(packet);
			return false;
		}
	}
	int priority = video ? effective_priority(q, packet) : ZOZ_NAL_PRIORITY_HIGHEST;

	q->queued_bytes += packet->size;
	da_push_back(q->packets, packet);
	memset(packet, 0, sizeof(*packet));
	if (!video)
		return true;

	int64_t backlog = send_queue_backlog(q);
	if (backlog > 2 * q->high_threshold_usec) {
		/* Even keyframes alone outrun the link: everything but them goes. */
		drop_below(q, ZOZ_NAL_PRIORITY_HIGHEST);
		return keyframe;
	}
	if (backlog > q->low_threshold_usec) {
		drop_below(q, ZOZ_NAL_PRIORITY_LOW);
		if (priority < ZOZ_NAL_PRIORITY_LOW)
			return false;
		backlog = send_queue_backlog(q);
	}
	/* The packet just pushed is still the newest one here. */
	if (backlog > q->high_threshold_usec && !keyframe) {
		cut_newest(q);
		return false;
	}
	return true;
}

bool send_queue_pop(struct send_queue *q, struct encoder_packet *packet)
{
	if (!q->packets.num)
		return false;
	*packet = q->packets.array[0];
	da_erase(q->packets, 0);
	q->queued_bytes -= packet->size;
	return true;
}
