/*
 * Carries media from the engine or its encoders into an output type, with a gate flag that opens
 * and closes the flow. Raw frames go straight from the media callbacks to the type, shifted back
 * by the time spent paused. Encoded packets enter through on_packet, wait in a list sorted by
 * system decoding time until the tracks are lined up, are retimed, and then go out directly or
 * through the delay queue. The lists, offsets and encoded pause state are guarded by
 * packets_mutex, while hook_mutex keeps opening, draining and closing apart. Locks nest as
 * hook_mutex, packets_mutex, state_mutex, so code holding a later one must not take an earlier
 * one.
 */
#include "output-internal.h"
#include "core/encoder-internal.h"
#include "util/platform.h"

/* The data flow into an output: raw frames and audio from the engine's media, or packets of its encoders put
 * in one decoding-time order across every track, held back by the stream delay and cut by pauses. */

/* How far one track may lag behind the others before they go on without it. */
#define STALL_LIMIT_USEC 10000000LL

/* Microseconds on the os_gettime_ns clock. The delayed stop stores this value and compares it with
   the packets' sys_dts_usec, so both must count on the same clock. */
static inline int64_t now_usec(void)
{
	return (int64_t)(os_gettime_ns() / 1000);
}

/* ---- raw ---- */

static void raw_video_cb(void *param, struct video_data *frame)
{
	struct zoz_output *output = param;
	if (!os_atomic_load_bool(&output->capture) || os_atomic_load_bool(&output->raw_paused))
		return;
	/* The shift is made on a copy of the struct, so the caller's frame keeps its own timestamp.
	   Only the struct is copied; the picture data it points to is the same. */
	struct video_data copy = *frame;
	copy.timestamp -= (uint64_t)os_atomic_load_long(&output->raw_pause_offset_ns);
	output->info.raw_video(output->data, &copy);
	os_atomic_inc_long(&output->total_frames);
}

/* Same gate and pause shift as for video. The type's raw_audio2 is used when it takes several
   tracks or has no raw_audio at all; otherwise raw_audio is called and the mix index is lost. */
static void raw_audio_cb(void *param, size_t mix_idx, struct audio_data *data)
{
	struct zoz_output *output = param;
	if (!os_atomic_load_bool(&output->capture) || os_atomic_load_bool(&output->raw_paused))
		return;
	struct audio_data copy = *data;
	copy.timestamp -= (uint64_t)os_atomic_load_long(&output->raw_pause_offset_ns);
	if (output->info.raw_audio2 && (output->info.flags & ZOZ_OUTPUT_MULTI_TRACK || !output->info.raw_audio))
		output->info.raw_audio2(output->data, mix_idx, &copy);
	else
		output->info.raw_audio(output->data, &copy);
}

/* ---- encoded ---- */

static void packet_free(struct output_packet *op)
{
	/* Gives back the reference that on_packet took. An entry is released once: by send_packet
	   after delivery, or by whichever step drops it. */
	zoz_encoder_packet_release(&op->packet);
}

/* Converts microseconds to ticks of the packet's timebase: 500000 usec at 1/48000 is 500000 *
   48000 / 1000000 = 24000 ticks. An unset timebase gives 0 instead of a division by zero, and the
   integer division cuts off fractions. */
static int64_t usec_to_ts(const struct encoder_packet *packet, int64_t usec)
{
	if (packet->timebase_num <= 0 || packet->timebase_den <= 0)
		return 0;
	return usec * packet->timebase_den / ((int64_t)packet->timebase_num * 1000000);
}

/* The reverse conversion: 45 ticks at 1/30 are 45 * 1000000 / 30 = 1500000 usec. */
static int64_t ts_to_usec(const struct encoder_packet *packet, int64_t ts)
{
	if (packet->timebase_num <= 0 || packet->timebase_den <= 0)
		return 0;
	return ts * packet->timebase_num * 1000000 / packet->timebase_den;
}

/* Relies on track_idx being the output's own slot number, which on_packet writes into its entry
   before anything here reads it. */
static int64_t *track_offset(struct zoz_output *output, const struct encoder_packet *packet)
{
	return packet->type == ZOZ_ENCODER_VIDEO ? &output->video_offsets[packet->track_idx]
						 : &output->audio_offsets[packet->track_idx];
}

/* Hands one packet to the packet callbacks first and then to the type, and releases it, so the
   caller must not touch op afterwards. It runs with packets_mutex held, which keeps packets in
   order but also means a slow callback or type holds up the other encoders' threads. */
static void send_packet(struct zoz_output *output, struct output_packet *op)
{
	op->time.pir = os_gettime_ns();

	pthread_mutex_lock(&output->callbacks_mutex);
	for (size_t i = 0; i < output->packet_callbacks.num; i++) {
		/* Copied by value because the array may change while the callback runs. */
		struct output_packet_callback cb = output->packet_callbacks.array[i];
		cb.callback(output, &op->packet, &op->time, cb.param);
		/* A callback may have removed itself (or others) meanwhile. */
		if (i < output->packet_callbacks.num && (output->packet_callbacks.array[i].callback != cb.callback ||
							 output->packet_callbacks.array[i].param != cb.param))
			i--;
	}
	pthread_mutex_unlock(&output->callbacks_mutex);

	output->info.encoded_packet(output->data, &op->packet);
	/* Only the first video track counts as frames, so an output with several video tracks does not
	   count the same moment more than once. */
	if (op->packet.type == ZOZ_ENCODER_VIDEO && op->packet.track_idx == 0)
		os_atomic_inc_long(&output->total_frames);
	packet_free(op);
}

/* Queues the end of a delayed stop once the delay queue is empty. The delay_drained_queued flag
   keeps it to one task per stop. The caller holds packets_mutex and state_mutex is taken inside
   it, which is why no path may lock them the other way round. */
static void queue_delay_drained_locked(struct zoz_output *output)
{
	if (!output->delay_stopping || output->delay_drained_queued || output->delayed.num)
		return;
	output->delay_drained_queued = true;
	pthread_mutex_lock(&output->state_mutex);
	output_push_task_locked(output, OUTPUT_TASK_DELAY_DRAINED, 0);
	pthread_mutex_unlock(&output->state_mutex);
}

/* Sends the delayed packets whose time has come, oldest first. With a delay of 5 s, a packet
   queued at 100 s stays until the clock reads 105 s. The queue is in order of queued_ns, so the
   first packet that is too young ends the loop. */
static void release_delayed(struct zoz_output *output, bool all)
{
	/* While a preserved delay waits for a reconnect, the queue keeps everything for the next connection. */
	if (!all && os_atomic_load_bool(&output->reconnecting))
		return;
	uint64_t delay_ns = (uint64_t)os_atomic_load_long(&output->active_delay_sec) * 1000000000ULL;
	uint64_t now = os_gettime_ns();
	while (output->delayed.num) {
		struct output_packet op = output->delayed.array[0];
		if (!all && op.queued_ns + delay_ns > now)
			break;
		/* Taken off the queue before sending, so the entry has a single owner while the callbacks
		   run. */
		da_erase(output->delayed, 0);
		send_packet(output, &op);
	}
	queue_delay_drained_locked(output);
}

/* Applies start offsets and pauses; false when the packet is dropped (and released). */
static bool retime_packet(struct zoz_output *output, struct output_packet *op)
{
	struct encoder_packet *pkt = &op->packet;
	bool has_video = (output->info.flags & ZOZ_OUTPUT_VIDEO) != 0;

	/* While paused, packets are dropped here and not at the encoder. The first one dropped marks
	   where the gap begins on the system clock. */
	if (output->pause_dropping) {
		if (!output->pause_start_sys_usec)
			output->pause_start_sys_usec = pkt->sys_dts_usec;
		packet_free(op);
		return false;
	}
	if (output->pause_resuming) {
		/* After a pause, video can be decoded again only from a keyframe, so all tracks wait for
		   one on the first video track. Without video the next packet of whatever track will do. */
		bool restart = !has_video || (pkt->type == ZOZ_ENCODER_VIDEO && pkt->keyframe && pkt->track_idx == 0);
		if (!restart) {
			packet_free(op);
			return false;
		}
		output->pause_resuming = false;
		/* The gap runs from the first dropped packet to the one that resumes: 10000000 to 13500000
		   usec adds 3500000. Gaps add up over several pauses. If nothing was dropped the start is
		   still 0 and no gap is added. */
		if (output->pause_start_sys_usec)
			output->pause_gap_usec += pkt->sys_dts_usec - output->pause_start_sys_usec;
		output->pause_start_sys_usec = 0;
	}

	/* The gap is kept in microseconds and turned into the ticks of this packet's timebase, so
	   tracks with different timebases move back by the same time. A gap of 3500000 usec is 105
	   ticks at 1/30 and 168000 at 1/48000. */
	int64_t offset = *track_offset(output, pkt) + usec_to_ts(pkt, output->pause_gap_usec);
	pkt->dts -= offset;
	pkt->pts -= offset;
	/* Derived again from the shifted dts, since the type would otherwise see the old time here. */
	pkt->dts_usec = ts_to_usec(pkt, pkt->dts);
	return true;
}

/* Takes over op on every path: it is dropped by retiming, put in the delay queue, cut, or sent. */
static void deliver(struct zoz_output *output, struct output_packet *op)
{
	if (!retime_packet(output, op))
		return;

	if (os_atomic_load_long(&output->active_delay_sec) > 0) {
		/* After a delayed stop was asked for, packets from later than the stop moment are not
		   queued, or the recording would run on past the point where the user stopped it. */
		if (output->delay_stopping && op->packet.sys_dts_usec > (int64_t)output->delay_stop_ts_usec) {
			packet_free(op);
		} else {
			/* The delay counts from this moment, after interleaving, and not from when the packet
			   was encoded. */
			op->queued_ns = os_gettime_ns();
			da_push_back(output->delayed, op);
		}
		release_delayed(output, false);
		return;
	}
	send_packet(output, op);
}

/* The started masks hold one bit per slot in 32 bits, so a slot index must stay below 32. */
static bool track_expected(struct zoz_output *output, enum zoz_encoder_type type, size_t idx)
{
	return type == ZOZ_ENCODER_VIDEO ? (output->started_video & (1u << idx)) != 0
					 : (output->started_audio & (1u << idx)) != 0;
}

/* Whether every started track has a packet waiting, so the head of the list is the earliest to come. */
static bool all_tracks_waiting(struct zoz_output *output)
{
	/* Collects the tracks present in the list as bits. With audio tracks 0 and 1 started (binary
	   11) and only track 1 waiting (binary 10), the test fails. With nothing started it passes
	   even on an empty list, so loops that use it also check the list's length. */
	uint32_t video = 0, audio = 0;
	for (size_t i = 0; i < output->interleaved.num; i++) {
		const struct encoder_packet *pkt = &output->interleaved.array[i].packet;
		if (pkt->type == ZOZ_ENCODER_VIDEO)
			video |= 1u << pkt->track_idx;
		else
			audio |= 1u << pkt->track_idx;
	}
	return (video & output->started_video) == output->started_video &&
	       (audio & output->started_audio) == output->started_audio;
}

/* Later entries slide down into slot i, so a loop that calls this must look at i again instead of
   moving on. */
static void drop_interleaved(struct zoz_output *output, size_t i)
{
	packet_free(&output->interleaved.array[i]);
	da_erase(output->interleaved, i);
}

/* Lines the tracks up once each has data: video from its first keyframe, audio from the first video frame;
 * every track's timestamps then count from that common moment. */
static bool try_start_interleave(struct zoz_output *output)
{
	/* Video before its track's first keyframe cannot be decoded. */
	for (size_t v = 0; v < MAX_OUTPUT_VIDEO_ENCODERS; v++) {
		if (!track_expected(output, ZOZ_ENCODER_VIDEO, v))
			continue;
		/* Drops this track's packets up to its first keyframe and leaves those of the other tracks
		   alone. */
		for (size_t i = 0; i < output->interleaved.num;) {
			struct encoder_packet *pkt = &output->interleaved.array[i].packet;
			if (pkt->type != ZOZ_ENCODER_VIDEO || pkt->track_idx != v) {
				i++;
				continue;
			}
			if (pkt->keyframe)
				break;
			drop_interleaved(output, i);
		}
	}
	if (!all_tracks_waiting(output))
		return false;

	/* The origin is the latest first video frame of all video tracks (the list is in time order), or the
	 * first audio when there is no video. */
	bool has_video = output->started_video != 0;
	/* The list cannot be empty here: on_packet adds packets of started tracks only, so at least
	   one track is expected and the check above found it waiting. */
	int64_t origin = output->interleaved.array[0].packet.sys_dts_usec;
	if (has_video) {
		origin = INT64_MIN;
		uint32_t seen = 0;
		for (size_t i = 0; i < output->interleaved.num; i++) {
			const struct encoder_packet *pkt = &output->interleaved.array[i].packet;
			/* Only the first packet of a video track counts. With first keyframes at 1000000 and
			   1400000 usec the origin becomes 1400000, and audio at 1380000 is cut. */
			if (pkt->type != ZOZ_ENCODER_VIDEO || (seen & (1u << pkt->track_idx)))
				continue;
			seen |= 1u << pkt->track_idx;
			if (pkt->sys_dts_usec > origin)
				origin = pkt->sys_dts_usec;
		}
		/* Audio from before the picture starts is cut. */
		for (size_t i = 0; i < output->interleaved.num;) {
			const struct encoder_packet *pkt = &output->interleaved.array[i].packet;
			if (pkt->type == ZOZ_ENCODER_AUDIO && pkt->sys_dts_usec < origin)
				drop_interleaved(output, i);
			else
				i++;
		}
		/* The cut may have taken all the packets of an audio track. Starting must then wait for
		   newer ones, and the origin is worked out afresh on the next call. */
		if (!all_tracks_waiting(output))
			return false;
	}

	bool video_done[MAX_OUTPUT_VIDEO_ENCODERS] = {0};
	bool audio_done[MAX_OUTPUT_AUDIO_ENCODERS] = {0};
	for (size_t i = 0; i < output->interleaved.num; i++) {
		const struct encoder_packet *pkt = &output->interleaved.array[i].packet;
		bool *done = pkt->type == ZOZ_ENCODER_VIDEO ? &video_done[pkt->track_idx] : &audio_done[pkt->track_idx];
		if (*done)
			continue;
		*done = true;
		/* The offset is chosen so that the track's first packet comes out at its distance from the
		   origin. With the origin at 5000000 usec, audio at 5010000 with dts 240000 in 1/48000 is
		   480 ticks later, so the offset is 239520 and the packet leaves with dts 480. */
		int64_t since_origin = usec_to_ts(pkt, pkt->sys_dts_usec - origin);
		*track_offset(output, pkt) = pkt->dts - since_origin;
	}
	/* Stays set until output_reset_packets, so the offsets are worked out once per opening of the
	   flow. */
	output->interleave_started = true;
	return true;
}

static void insert_sorted(struct zoz_output *output, struct output_packet *op)
{
	/* Equal times keep arrival order; video goes before audio of the same moment. */
	size_t i = output->interleaved.num;
	/* Searches back from the newest entry. Adding video at 200 to audio 100, video 200, audio 200
	   passes the last audio and stops behind the video of the same time, giving audio 100, video
	   200, video 200, audio 200. */
	while (i > 0) {
		const struct encoder_packet *prev = &output->interleaved.array[i - 1].packet;
		if (prev->sys_dts_usec < op->packet.sys_dts_usec)
			break;
		if (prev->sys_dts_usec == op->packet.sys_dts_usec &&
		    !(prev->type == ZOZ_ENCODER_AUDIO && op->packet.type == ZOZ_ENCODER_VIDEO))
			break;
		i--;
	}
	da_insert(output->interleaved, i, op);
}

/* The encoders' callback, reached from several encoder threads at once; packets_mutex puts them in
   line. The type's encoded_packet runs inside that lock. */
static void on_packet(void *param, struct encoder_packet *packet, struct encoder_packet_time *packet_time)
{
	struct zoz_output *output = param;
	if (!packet)
		return;

	pthread_mutex_lock(&output->packets_mutex);
	/* Checked under the lock, so once the gate is closed a packet that was waiting for the lock is
	   dropped too. */
	if (!os_atomic_load_bool(&output->capture))
		goto unlock;

	/* SIZE_MAX stands for no slot found. A packet from an encoder that is not in a slot, or whose
	   track is not started, is ignored. */
	size_t track = SIZE_MAX;
	if (packet->type == ZOZ_ENCODER_VIDEO) {
		for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS && track == SIZE_MAX; i++)
			if (output->video_encoders[i] == packet->encoder)
				track = i;
	} else {
		for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS && track == SIZE_MAX; i++)
			if (output->audio_encoders[i] == packet->encoder)
				track = i;
	}
	if (track == SIZE_MAX || !track_expected(output, packet->type, track))
		goto unlock;

	struct output_packet op = {0};
	/* The entry holds its own reference, because the encoder's packet is only lent for the length
	   of this call. */
	zoz_encoder_packet_ref(&op.packet, packet);
	op.packet.track_idx = track;
	if (packet_time)
		op.time = *packet_time;
	insert_sorted(output, &op);

	if (!output->interleave_started && !try_start_interleave(output)) {
		/* Before every track has data, only the last stall-limit's worth is kept. */
		int64_t newest_pending =
			output->interleaved.num
				? output->interleaved.array[output->interleaved.num - 1].packet.sys_dts_usec
				: 0;
		/* With the newest packet at 25000000 usec, entries from before 15000000 go. At least one
		   entry is kept. */
		while (output->interleaved.num > 1 &&
		       output->interleaved.array[0].packet.sys_dts_usec < newest_pending - STALL_LIMIT_USEC)
			drop_interleaved(output, 0);
		/* The delay queue can hold packets from before the last reset, as output_hook_capture
		   keeps it. They still have to leave on time while the new tracks are lining up. */
		if (output->delayed.num)
			release_delayed(output, false);
		goto unlock;
	}
	/* A track that went quiet must not hold the others back for ever: what is older than the stall limit
	 * goes out anyway. */
	int64_t newest = output->interleaved.num
				 ? output->interleaved.array[output->interleaved.num - 1].packet.sys_dts_usec
				 : 0;
	/* Sends from the head only as long as nothing earlier can still come from a waiting track.
	   With video 0, audio 10, video 33 the first two go out; then no audio is left, and video 33
	   waits for the next audio packet. */
	while (output->interleaved.num &&
	       (all_tracks_waiting(output) ||
		output->interleaved.array[0].packet.sys_dts_usec < newest - STALL_LIMIT_USEC)) {
		struct output_packet head = output->interleaved.array[0];
		da_erase(output->interleaved, 0);
		deliver(output, &head);
	}
	/* Also called with an empty queue during a delayed stop, since that is where the drained task
	   gets queued. */
	if (output->delayed.num || output->delay_stopping)
		release_delayed(output, false);

unlock:
	pthread_mutex_unlock(&output->packets_mutex);
}

/* ---- opening and closing the flow ---- */

static void unhook_locked(struct zoz_output *output)
{
	if (!output->hooked)
		return;
	/* The gate closes first, so packets that arrive while the encoders stop are dropped. The
	   encoders are stopped without packets_mutex, because on_packet needs it on their threads and
	   a stop that waited for a running callback would deadlock. */
	os_atomic_store_bool(&output->capture, false);
	for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS; i++) {
		if (output->started_video & (1u << i))
			zoz_encoder_stop(output->video_encoders[i], on_packet, output);
	}
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		if (output->started_audio & (1u << i))
			zoz_encoder_stop(output->audio_encoders[i], on_packet, output);
	}
	if (output->video_connected)
		video_output_disconnect(output->hooked_video, raw_video_cb, output);
	for (size_t i = 0; i < MAX_AUDIO_MIXES; i++) {
		if (output->connected_mixes & ((size_t)1 << i))
			audio_output_disconnect(output->hooked_audio, i, raw_audio_cb, output);
	}
	/* The masks are cleared only after the loops above, which use them to know which encoders were
	   started. */
	pthread_mutex_lock(&output->packets_mutex);
	output->started_video = 0;
	output->started_audio = 0;
	pthread_mutex_unlock(&output->packets_mutex);
	output->video_connected = false;
	output->connected_mixes = 0;
	output->hooked_video = NULL;
	output->hooked_audio = NULL;
	output->hooked = false;
}

static bool hook_encoders(struct zoz_output *output)
{
	zoz_encoder_t *video = output->video_encoders[0];
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		if (output->audio_encoders[i] && (output->info.flags & ZOZ_OUTPUT_VIDEO))
			zoz_encoder_set_paired_video(output->audio_encoders[i], video);
	}

	/* Every track is known to the packet path before the first encoder starts: packets may arrive at once
	 * and interleaving waits for all of them. */
	uint32_t want_video = 0, want_audio = 0;
	for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS; i++) {
		if (output->video_encoders[i] && (output->info.flags & ZOZ_OUTPUT_VIDEO))
			want_video |= 1u << i;
	}
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		if (output->audio_encoders[i] && (output->info.flags & ZOZ_OUTPUT_AUDIO))
			want_audio |= 1u << i;
	}
	pthread_mutex_lock(&output->packets_mutex);
	output->started_video = want_video;
	output->started_audio = want_audio;
	pthread_mutex_unlock(&output->packets_mutex);

	uint32_t ok_video = 0, ok_audio = 0;
	const char *failed = NULL;
	for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS && !failed; i++) {
		if (!(want_video & (1u << i)))
			continue;
		if (zoz_encoder_start(output->video_encoders[i], on_packet, output))
			ok_video |= 1u << i;
		else
			failed = zoz_encoder_get_name(output->video_encoders[i]);
	}
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS && !failed; i++) {
		if (!(want_audio & (1u << i)))
			continue;
		if (zoz_encoder_start(output->audio_encoders[i], on_packet, output))
			ok_audio |= 1u << i;
		else
			failed = zoz_encoder_get_name(output->audio_encoders[i]);
	}
	if (failed) {
		blog(LOG_WARNING, "Output '%s': encoder '%s' failed to start", output->context.name, failed);
		output_set_last_error(output, "An encoder failed to start");
		/* Narrows the masks to the encoders that did start, so that unhook_locked stops those and
		   no others. If the second of two audio encoders fails, the wanted mask is binary 11 and
		   the mask left is binary 01. */
		pthread_mutex_lock(&output->packets_mutex);
		output->started_video = ok_video;
		output->started_audio = ok_audio;
		pthread_mutex_unlock(&output->packets_mutex);
		return false;
	}
	return true;
}

static bool hook_raw(struct zoz_output *output)
{
	uint32_t flags = output->info.flags;
	/* The sources are remembered, so that disconnecting later uses the same ones that were
	   connected even if the output's media has changed since. */
	output->hooked_video = zoz_output_video(output);
	output->hooked_audio = zoz_output_audio(output);
	if (flags & ZOZ_OUTPUT_VIDEO) {
		const struct video_scale_info *conv = output->video_conversion_set ? &output->video_conversion : NULL;
		if (!video_output_connect(output->hooked_video, conv, raw_video_cb, output)) {
			output_set_last_error(output, "Could not connect to the video");
			return false;
		}
		output->video_connected = true;
	}
	if (flags & ZOZ_OUTPUT_AUDIO) {
		const struct audio_convert_info *conv = output->audio_conversion_set ? &output->audio_conversion : NULL;
		bool multi = (flags & ZOZ_OUTPUT_MULTI_TRACK) && output->info.raw_audio2;
		for (size_t i = 0; i < MAX_AUDIO_MIXES; i++) {
			if (!(output->mixer_mask & ((size_t)1 << i)))
				continue;
			if (!audio_output_connect(output->hooked_audio, i, conv, raw_audio_cb, output)) {
				output_set_last_error(output, "Could not connect to the audio");
				return false;
			}
			/* Noted one by one, so a failure at a later mix lets unhook_locked undo just those
			   already connected. An output that is not multi-track takes only the lowest mix of
			   its mask: for binary 0110 that is mix 1. */
			output->connected_mixes |= (size_t)1 << i;
			if (!multi)
				break;
		}
	}
	return true;
}

/* Opens the flow once; a second call while it is open succeeds without doing anything. On failure
   what was opened is closed again. */
bool output_hook_capture(struct zoz_output *output)
{
	pthread_mutex_lock(&output->hook_mutex);
	if (output->hooked) {
		pthread_mutex_unlock(&output->hook_mutex);
		return true;
	}
	/* The delay queue is kept, as it may hold packets saved for this connection. */
	output_reset_packets(output, true);
	/* Set before connecting, because unhook_locked does nothing while it is false and a
	   half-finished start could then not be undone. The gate opens early too, or the first packets
	   and their keyframe would be dropped. */
	output->hooked = true;
	os_atomic_store_bool(&output->capture, true);
	bool ok = (output->info.flags & ZOZ_OUTPUT_ENCODED) ? hook_encoders(output) : hook_raw(output);
	if (!ok)
		unhook_locked(output);
	pthread_mutex_unlock(&output->hook_mutex);
	return ok;
}

void output_unhook_capture(struct zoz_output *output)
{
	pthread_mutex_lock(&output->hook_mutex);
	unhook_locked(output);
	pthread_mutex_unlock(&output->hook_mutex);
}

/* Releases the waiting packets and returns timing and pause state to that of a fresh flow. With
   keep_delay the delay queue and the state of a delayed stop survive. It takes packets_mutex, so
   the caller must not hold state_mutex. */
void output_reset_packets(struct zoz_output *output, bool keep_delay)
{
	pthread_mutex_lock(&output->packets_mutex);
	for (size_t i = 0; i < output->interleaved.num; i++)
		packet_free(&output->interleaved.array[i]);
	da_resize(output->interleaved, 0);
	if (!keep_delay) {
		for (size_t i = 0; i < output->delayed.num; i++)
			packet_free(&output->delayed.array[i]);
		da_resize(output->delayed, 0);
		output->delay_stopping = false;
		output->delay_drained_queued = false;
	}
	output->interleave_started = false;
	memset(output->video_offsets, 0, sizeof(output->video_offsets));
	memset(output->audio_offsets, 0, sizeof(output->audio_offsets));
	output->pause_dropping = false;
	output->pause_resuming = false;
	output->pause_start_sys_usec = 0;
	output->pause_gap_usec = 0;
	os_atomic_store_bool(&output->raw_paused, false);
	output->raw_pause_start_ns = 0;
	os_atomic_store_long(&output->raw_pause_offset_ns, 0);
	pthread_mutex_unlock(&output->packets_mutex);
}

/* Ends the encoders' inputs and waits until their last packets have come through. The gate must
   still be open, or on_packet would drop them, and packets_mutex must not be held here, since
   on_packet takes it. */
void output_drain_encoders(struct zoz_output *output)
{
	pthread_mutex_lock(&output->hook_mutex);
	if (output->hooked && os_atomic_load_bool(&output->capture)) {
		bool video_draining[MAX_OUTPUT_VIDEO_ENCODERS] = {0};
		bool audio_draining[MAX_OUTPUT_AUDIO_ENCODERS] = {0};
		/* Every input ends first so the tracks end together, then the codecs' delayed packets arrive
		 * through on_packet on the encoders' threads. */
		for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS; i++) {
			if (output->started_video & (1u << i))
				video_draining[i] =
					zoz_encoder_begin_drain(output->video_encoders[i], on_packet, output);
		}
		for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
			if (output->started_audio & (1u << i))
				audio_draining[i] =
					zoz_encoder_begin_drain(output->audio_encoders[i], on_packet, output);
		}
		/* Waits only for encoders whose drain really began; the others have nothing to wait for. */
		for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS; i++) {
			if (video_draining[i])
				zoz_encoder_wait_drained(output->video_encoders[i]);
		}
		for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
			if (audio_draining[i])
				zoz_encoder_wait_drained(output->audio_encoders[i]);
		}
	}
	pthread_mutex_unlock(&output->hook_mutex);
}

void output_flush_packets(struct zoz_output *output)
{
	pthread_mutex_lock(&output->packets_mutex);
	/* Before the tracks are lined up there are no offsets to apply, so packets of a start that
	   never completed stay in the list for the next reset to release. */
	if (output->interleave_started) {
		while (output->interleaved.num) {
			struct output_packet head = output->interleaved.array[0];
			da_erase(output->interleaved, 0);
			deliver(output, &head);
		}
	}
	/* What the delay still holds goes out now that the stop is due. */
	bool stopping = output->delay_stopping;
	/* Stops later calls from queueing another drained task, which would make the worker stop the
	   type a second time. */
	output->delay_drained_queued = true;
	while (output->delayed.num) {
		struct output_packet op = output->delayed.array[0];
		da_erase(output->delayed, 0);
		/* The same cut as in deliver, needed here for packets queued before the stop was asked
		   for. */
		if (stopping && op.packet.sys_dts_usec > (int64_t)output->delay_stop_ts_usec)
			packet_free(&op);
		else
			send_packet(output, &op);
	}
	pthread_mutex_unlock(&output->packets_mutex);
}

/* Marks the stop moment and lets the delay queue run out. With a 20 s delay and a stop at 100 s,
   packets stamped up to 100 s are still sent, the last at about 120 s. */
void output_begin_delay_stop(struct zoz_output *output)
{
	pthread_mutex_lock(&output->packets_mutex);
	output->delay_stopping = true;
	output->delay_drained_queued = false;
	output->delay_stop_ts_usec = (uint64_t)now_usec();
	/* Called at once so that an already empty queue reports itself drained without waiting for
	   another packet. */
	release_delayed(output, false);
	pthread_mutex_unlock(&output->packets_mutex);
}

/* Encoded packets are dropped and retimed by retime_packet, so here only flags are set for them;
   raw media uses its own clock-based offset. */
void output_packets_set_paused(struct zoz_output *output, bool paused)
{
	pthread_mutex_lock(&output->packets_mutex);
	uint64_t now = os_gettime_ns();
	if (paused) {
		output->pause_dropping = true;
		output->pause_resuming = false;
		output->pause_start_sys_usec = 0;
		output->raw_pause_start_ns = now;
		os_atomic_store_bool(&output->raw_paused, true);
	} else {
		output->pause_dropping = false;
		output->pause_resuming = true;
		/* A pause from 50 s to 53 s adds 3000000000 ns to the offset. It is stored before
		   raw_paused is cleared, because the raw callbacks read the flag first and then the
		   offset; a frame let through too early would still carry the gap. */
		if (output->raw_pause_start_ns)
			os_atomic_store_long(&output->raw_pause_offset_ns,
					     os_atomic_load_long(&output->raw_pause_offset_ns) +
						     (long)(now - output->raw_pause_start_ns));
		output->raw_pause_start_ns = 0;
		os_atomic_store_bool(&output->raw_paused, false);
	}
	pthread_mutex_unlock(&output->packets_mutex);
}
