/*
 * Turns the packets that sources deliver into mixed blocks of one rate and layout. On the
 * delivering thread a packet is checked, converted, filtered and placed on its source's timeline;
 * the output's callback later moves whatever falls due out of the same buffer, under buffer_mutex,
 * and hands it to the program mix. A generation number ties the two sides together: audio buffered
 * under one generation is discarded once the other side works with another. A reset or shutdown
 * first withdraws the published format, then closes the output, and frees the mixer last because
 * the callback works on it.
 */
#include "core/audio-internal.h"
#include "util/platform.h"

#include <math.h>
#include <string.h>

/* Timestamps within this of where a packet was expected continue the stream without a gap; larger
 * steps are honoured (silence inserted or the overlap dropped). */
#define TS_SMOOTHING_NS 70000000LL
/* A packet timestamp this far from where its stream was expected starts a new timeline. */
#define MAX_TS_VAR_NS 2000000000LL
/* A source whose buffered audio starts this far after the block being mixed is pulled back to it. */
#define MAX_AHEAD_NS 3000000000ULL
/* Buffered audio beyond this many seconds is dropped from the front. */
#define MAX_BUFFER_SECONDS 6
/* Stands in when the caller leaves max_buffering_ms at 0. */
#define DEFAULT_MAX_BUFFERING_MS 1000
#define MAX_SAMPLE_RATE 384000
#define MAX_BUFFERING_MS_LIMIT 10000

/* Serialises resets and shutdown; never held while the audio thread needs anything. */
static pthread_mutex_t reset_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Guards the published format and output pointer; held only briefly. */
static pthread_mutex_t info_mutex = PTHREAD_MUTEX_INITIALIZER;
static audio_t *main_audio;
/* The mixer is the callback parameter of main_audio, so the two are swapped together and the mixer
   is freed only after that output is closed. */
static struct audio_mixer *main_mixer;
static struct zoz_audio_info2 main_info;
static bool main_info_valid;
/* Goes up by one on each reset that gets as far as building a new mixer, even if opening the
   output then fails. Sources compare it with their own copy to notice stale buffers and
   resamplers. */
static uint64_t format_gen;
/* While this is above zero, zoz_reset_audio2 refuses to replace the output. */
static volatile long output_users;

/* ---- format ---- */

bool zoz_audio_current_format(uint32_t *rate, enum speaker_layout *speakers, uint64_t *gen)
{
	/* Rate, layout and generation are read under one lock so that they belong to the same reset.
	   On false the three outputs are left unwritten. */
	pthread_mutex_lock(&info_mutex);
	bool valid = main_info_valid;
	if (valid) {
		*rate = main_info.samples_per_sec;
		*speakers = main_info.speakers;
		*gen = format_gen;
	}
	pthread_mutex_unlock(&info_mutex);
	return valid;
}

/* Gives only rate and layout; `info` stays untouched when no format is published. */
bool zoz_get_audio_info(struct zoz_audio_info *info)
{
	if (!info)
		return false;
	pthread_mutex_lock(&info_mutex);
	bool valid = main_info_valid;
	if (valid) {
		info->samples_per_sec = main_info.samples_per_sec;
		info->speakers = main_info.speakers;
	}
	pthread_mutex_unlock(&info_mutex);
	return valid;
}

/* Like zoz_get_audio_info, but copies the whole settings, including buffering, exactly as they
   were passed to the reset. */
bool zoz_get_audio_info2(struct zoz_audio_info2 *info)
{
	if (!info)
		return false;
	pthread_mutex_lock(&info_mutex);
	bool valid = main_info_valid;
	if (valid)
		*info = main_info;
	pthread_mutex_unlock(&info_mutex);
	return valid;
}

/* The lock covers only the read of the pointer. The caller gets no hold on the output, which the
   next reset or shutdown closes; NULL means there is none at the moment. */
audio_t *zoz_get_audio(void)
{
	pthread_mutex_lock(&info_mutex);
	audio_t *audio = main_audio;
	pthread_mutex_unlock(&info_mutex);
	return audio;
}

/* Pairs with zoz_audio_output_user_remove; a missing removal keeps resets refused until shutdown
   zeroes the count. */
void zoz_audio_output_user_add(void)
{
	os_atomic_inc_long(&output_users);
}

void zoz_audio_output_user_remove(void)
{
	os_atomic_dec_long(&output_users);
}

/* ---- per-source buffer ---- */

static void fifo_clear(struct audio_fifo *fifo)
{
	/* The storage is kept for reuse; moving start back to 0 makes its whole length available
	   again. */
	fifo->start = 0;
	fifo->frames = 0;
}

static void fifo_drop_front(struct audio_fifo *fifo, size_t frames)
{
	/* Dropping only moves start, no sample is copied: with start 0 and 3000 frames, dropping 1024
	   leaves start 1024 and 1976 frames. Dropping everything rewinds start instead. */
	if (frames >= fifo->frames) {
		fifo_clear(fifo);
		return;
	}
	fifo->start += frames;
	fifo->frames -= frames;
}

static void fifo_truncate(struct audio_fifo *fifo, size_t frames)
{
	/* Keeps the oldest `frames` frames and cuts the newest; a length at or above the current one
	   changes nothing. */
	if (frames < fifo->frames)
		fifo->frames = frames;
	if (!fifo->frames)
		fifo->start = 0;
}

/* Makes room for `frames` more frames at the end, compacting or growing the storage. */
static void fifo_reserve(struct audio_fifo *fifo, size_t channels, size_t frames)
{
	/* Channels the studio's layout gained since the storage was sized get theirs. */
	for (size_t ch = 0; ch < channels; ch++) {
		if (!fifo->data[ch] && fifo->capacity)
			fifo->data[ch] = bzalloc(fifo->capacity * sizeof(float));
	}

	/* Three cases follow: the frames fit behind the last one, they fit once the data is moved to
	   the front, or the storage grows. With capacity 4096, start 3000 and 500 frames, a push of
	   1000 would end at 4500, but 1500 fit after moving. */
	if (fifo->start + fifo->frames + frames <= fifo->capacity)
		return;

	if (fifo->start && fifo->frames + frames <= fifo->capacity) {
		/* The old and new ranges can overlap, hence memmove. */
		for (size_t ch = 0; ch < channels; ch++)
			memmove(fifo->data[ch], fifo->data[ch] + fifo->start, fifo->frames * sizeof(float));
		fifo->start = 0;
		return;
	}

	size_t capacity = fifo->capacity ? fifo->capacity : AUDIO_OUTPUT_FRAMES * 4;
	/* Doubling keeps the number of reallocations small while a long gap or a burst of packets is
	   buffered. */
	while (capacity < fifo->frames + frames)
		capacity *= 2;
	for (size_t ch = 0; ch < channels; ch++) {
		float *data = bmalloc(capacity * sizeof(float));
		/* On first use there are no frames and the old pointers are still NULL, so the copy must
		   be skipped. */
		if (fifo->frames)
			memcpy(data, fifo->data[ch] + fifo->start, fifo->frames * sizeof(float));
		bfree(fifo->data[ch]);
		fifo->data[ch] = data;
	}
	fifo->start = 0;
	fifo->capacity = capacity;
}

/* With `data` NULL it appends silence, which append_packet uses to fill gaps. The caller holds
   buffer_mutex. */
static void fifo_push(struct audio_fifo *fifo, size_t channels, float *const data[MAX_AUDIO_CHANNELS], size_t frames)
{
	fifo_reserve(fifo, channels, frames);
	for (size_t ch = 0; ch < channels; ch++) {
		float *dst = fifo->data[ch] + fifo->start + fifo->frames;
		if (data)
			memcpy(dst, data[ch], frames * sizeof(float));
		else
			memset(dst, 0, frames * sizeof(float));
	}
	fifo->frames += frames;
}

/* Clearing timing_set makes the next packet start a new timeline, so the old next_ts and
   timing_adjust no longer matter. The caller holds buffer_mutex. */
static void reset_buffer(struct zoz_source_audio_state *st)
{
	fifo_clear(&st->fifo);
	st->timing_set = false;
}

/* ---- intake ---- */

static bool valid_packet(const struct zoz_source_audio *audio)
{
	if (!audio->frames || !audio->samples_per_sec || !get_audio_channels(audio->speakers) ||
	    audio->format <= AUDIO_FORMAT_UNKNOWN || audio->format > AUDIO_FORMAT_FLOAT_PLANAR)
		return false;
	/* Planar formats need one pointer per channel and interleaved ones a single pointer, so only
	   the planes the format uses must be set. */
	size_t planes = get_audio_planes(audio->format, audio->speakers);
	for (size_t i = 0; i < planes; i++) {
		if (!audio->data[i])
			return false;
	}
	return true;
}

/* The buffers hold one packet at a time, so growing them frees the old ones without saving their
   content. Looking at the highest channel is enough because all of them are allocated in one go. */
static void ensure_intake(struct zoz_source_audio_state *st, size_t channels, size_t frames)
{
	/* The studio's layout can grow between packets (stereo to 5.1): every channel needs its buffer. */
	if (frames <= st->intake_capacity && channels && st->intake[channels - 1])
		return;
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
		bfree(st->intake[ch]);
		/* Channels past the layout become NULL, which makes the test above fail, and so
		   reallocate, if the layout grows later. */
		st->intake[ch] = ch < channels ? bmalloc(frames * sizeof(float)) : NULL;
	}
	st->intake_capacity = frames;
}

/* Converts a packet into st->intake (engine format); returns the frame count, 0 on failure. */
static size_t convert_packet(struct zoz_source_audio_state *st, const struct zoz_source_audio *audio, uint32_t rate,
			     enum speaker_layout speakers, uint64_t *ts_offset)
{
	size_t channels = get_audio_channels(speakers);
	*ts_offset = 0;

	if (audio->format == AUDIO_FORMAT_FLOAT_PLANAR && audio->samples_per_sec == rate &&
	    audio->speakers == speakers) {
		/* No conversion is needed here, yet the samples are still copied: filters receive a
		   writable block, while the packet is const. */
		ensure_intake(st, channels, audio->frames);
		for (size_t ch = 0; ch < channels; ch++)
			memcpy(st->intake[ch], audio->data[ch], audio->frames * sizeof(float));
		return audio->frames;
	}

	struct resample_info src = {audio->samples_per_sec, audio->format, audio->speakers};
	/* The resampler is kept while the source format stays the same. The target format is not
	   compared here; zoz_source_output_audio destroys the resampler when the generation changes. */
	if (!st->resampler || memcmp(&src, &st->resample_src, sizeof(src)) != 0) {
		struct resample_info dst = {rate, AUDIO_FORMAT_FLOAT_PLANAR, speakers};
		audio_resampler_destroy(st->resampler);
		st->resampler = audio_resampler_create(&dst, &src);
		/* The source format is recorded even if creation failed; since the resampler is then NULL,
		   the next packet tries again. */
		st->resample_src = src;
		if (!st->resampler) {
			blog(LOG_WARNING, "Source '%s': cannot convert its audio (%u Hz, format %d, layout %d)",
			     zoz_source_get_name(st->source), audio->samples_per_sec, (int)audio->format,
			     (int)audio->speakers);
			return 0;
		}
	}

	uint8_t *out[MAX_AV_PLANES];
	uint32_t frames = 0;
	/* A call that yields no frames is treated like a failure, and the packet adds nothing to the
	   buffer. */
	if (!audio_resampler_resample(st->resampler, out, &frames, ts_offset, (const uint8_t *const *)audio->data,
				      audio->frames) ||
	    !frames)
		return 0;

	/* Sized by the converted count, which differs from the packet's: 441 frames at 44100 Hz become
	   about 480 at 48000 Hz. */
	ensure_intake(st, channels, frames);
	for (size_t ch = 0; ch < channels; ch++)
		memcpy(st->intake[ch], out[ch], frames * sizeof(float));
	return frames;
}

/* Runs the source's enabled audio filters in chain order; returns what the last one passed on, NULL
 * when a filter dropped the block. */
static struct zoz_audio_data *filter_packet(zoz_source_t *source, struct zoz_audio_data *data)
{
	/* The lock only covers taking references, so filter callbacks run without filter_mutex and the
	   references keep the filters alive meanwhile. `taken` can be below `count` when a reference
	   is not granted. */
	pthread_mutex_lock(&source->filter_mutex);
	size_t count = source->filters.num;
	zoz_source_t **filters = count ? bmalloc(sizeof(*filters) * count) : NULL;
	size_t taken = 0;
	for (size_t i = 0; i < count; i++) {
		zoz_source_t *filter = zoz_source_get_ref(source->filters.array[i]);
		if (filter)
			filters[taken++] = filter;
	}
	pthread_mutex_unlock(&source->filter_mutex);

	for (size_t i = 0; i < taken; i++) {
		zoz_source_t *filter = filters[i];
		/* Once a filter returns NULL the later ones are skipped, but the loop goes on because each
		   reference still has to be released. */
		if (data && filter->enabled && filter->info.filter_audio && filter->data)
			data = filter->info.filter_audio(filter->data, data);
		zoz_source_release(filter);
	}
	bfree(filters);
	return data;
}

/* Places one converted block on the source's timeline and appends it. Small deviations are joined
   seamlessly, gaps are filled with silence, and where old and new audio overlap the new audio
   wins. The caller holds buffer_mutex, and `planes` are already in the engine format. */
static void append_packet(struct zoz_source_audio_state *st, uint32_t rate, size_t channels, float *const planes[],
			  size_t frames, uint64_t timestamp, int64_t sync)
{
	const uint64_t now = os_gettime_ns();
	/* A changed sync offset moves `placed` on purpose. It must neither be smoothed away nor be
	   taken for a new timeline, so both tests below are bypassed and the gap or overlap handling
	   applies it. */
	bool sync_changed = st->timing_set && sync != st->last_sync;
	st->last_sync = sync;

	/* The engine-clock time at which the first frame should play. */
	int64_t placed = (int64_t)timestamp + st->timing_adjust + sync;
	int64_t diff = placed - (int64_t)st->next_ts;
	if (!st->timing_set || (!sync_changed && (diff > MAX_TS_VAR_NS || diff < -MAX_TS_VAR_NS))) {
		/* New timeline: timestamps near the engine clock are taken as they are; others (media
		 * positions, another clock) are anchored at the moment they arrive. */
		int64_t skew = (int64_t)timestamp - (int64_t)now;
		/* A packet stamped 5 s while the engine clock shows 100 s has a skew of -95 s, so
		   timing_adjust becomes +95 s and the packet lands at 100 s plus the sync offset. */
		st->timing_adjust = (skew < MAX_TS_VAR_NS && skew > -MAX_TS_VAR_NS) ? 0 : -skew;
		placed = (int64_t)timestamp + st->timing_adjust + sync;
		if (st->timing_set && !sync_changed)
			fifo_clear(&st->fifo);
		st->timing_set = true;
	} else if (!sync_changed && diff < TS_SMOOTHING_NS && diff > -TS_SMOOTHING_NS) {
		/* Jitter below 70 ms is ignored: a packet stamped 20 ms early or late is joined directly
		   to the previous one. */
		placed = (int64_t)st->next_ts;
	}
	/* The buffer time is unsigned, and a negative value would wrap to a time far in the future. */
	if (placed < 0)
		placed = 0;

	if (st->fifo.frames) {
		uint64_t end = st->fifo_ts + audio_frames_to_ns(rate, st->fifo.frames);
		if ((uint64_t)placed > end) {
			/* A gap of 100 ms at 48000 Hz becomes 4800 silent frames. Gaps longer than the buffer
			   limit are not filled; the buffer restarts at the new time. */
			uint64_t gap = ns_to_audio_frames(rate, (uint64_t)placed - end);
			if (gap <= (uint64_t)rate * MAX_BUFFER_SECONDS) {
				fifo_push(&st->fifo, channels, NULL, (size_t)gap);
			} else {
				fifo_clear(&st->fifo);
				st->fifo_ts = (uint64_t)placed;
			}
		} else if ((uint64_t)placed < end) {
			/* The packet starts at or before the oldest buffered frame, so it replaces the whole
			   buffer. */
			if ((uint64_t)placed <= st->fifo_ts) {
				fifo_clear(&st->fifo);
				st->fifo_ts = (uint64_t)placed;
			} else {
				/* Cuts the buffered tail that the packet replaces: with 200 ms buffered from 1000
				   ms and a packet at 1150 ms, the first 150 ms stay, 7200 frames at 48000 Hz. */
				fifo_truncate(&st->fifo, ns_to_audio_frames(rate, (uint64_t)placed - st->fifo_ts));
			}
		}
	} else {
		st->fifo_ts = (uint64_t)placed;
	}

	fifo_push(&st->fifo, channels, planes, frames);
	/* The next packet is expected exactly where the buffered audio ends. */
	st->next_ts = st->fifo_ts + audio_frames_to_ns(rate, st->fifo.frames);
	st->last_intake = now;

	/* At 48000 Hz the limit is 288000 frames. The oldest frames go, and fifo_ts moves by the same
	   time so that the rest keeps its place; next_ts stays right because the end did not move. */
	size_t limit = (size_t)rate * MAX_BUFFER_SECONDS;
	if (st->fifo.frames > limit) {
		size_t drop = st->fifo.frames - limit;
		fifo_drop_front(&st->fifo, drop);
		st->fifo_ts += audio_frames_to_ns(rate, drop);
	}
}

/* Entry point for sources, run on the caller's thread. It holds intake_mutex throughout and takes
   filter_mutex, control_mutex and buffer_mutex inside it one after another, never two of those at
   once. */
void zoz_source_output_audio(zoz_source_t *source, const struct zoz_source_audio *audio)
{
	if (!source || !audio)
		return;
	if (!valid_packet(audio)) {
		blog(LOG_WARNING, "Source '%s': audio packet refused (layout %d, format %d, %u frames, %u Hz)",
		     zoz_source_get_name(source), (int)audio->speakers, (int)audio->format, audio->frames,
		     audio->samples_per_sec);
		return;
	}

	struct zoz_source_audio_state *st = zoz_source_audio_get(source, true);
	uint32_t rate;
	enum speaker_layout speakers;
	uint64_t gen;
	/* Until a format is published, packets are dropped without a message. */
	if (!st || !zoz_audio_current_format(&rate, &speakers, &gen))
		return;
	size_t channels = get_audio_channels(speakers);

	/* Keeps two packets of one source from sharing the intake buffers and the resampler.
	   pull_block does not take this mutex, so a slow filter does not hold up the mixing of
	   buffered audio. */
	pthread_mutex_lock(&st->intake_mutex);
	/* The resampler was built for the previous engine format. format_gen itself is updated further
	   down, together with the buffer reset. */
	if (st->format_gen != gen) {
		audio_resampler_destroy(st->resampler);
		st->resampler = NULL;
	}

	uint64_t ts_offset = 0;
	size_t frames = convert_packet(st, audio, rate, speakers, &ts_offset);
	if (!frames) {
		pthread_mutex_unlock(&st->intake_mutex);
		return;
	}

	struct zoz_audio_data data = {0};
	for (size_t ch = 0; ch < channels; ch++)
		data.data[ch] = (uint8_t *)st->intake[ch];
	data.frames = (uint32_t)frames;
	/* The offset reported by the resampler moves the block back in time; the comparison avoids an
	   unsigned wrap near zero. */
	data.timestamp = audio->timestamp > ts_offset ? audio->timestamp - ts_offset : 0;
	struct zoz_audio_data *out = filter_packet(source, &data);

	pthread_mutex_lock(&st->control_mutex);
	int64_t sync = st->sync_offset;
	pthread_mutex_unlock(&st->control_mutex);

	pthread_mutex_lock(&st->buffer_mutex);
	/* What is buffered has the old rate or layout, so it is emptied before the first block of the
	   new generation is added. */
	if (st->format_gen != gen) {
		reset_buffer(st);
		st->format_gen = gen;
	}
	st->speakers = audio->speakers;
	if (out && out->frames)
		append_packet(st, rate, channels, (float *const *)out->data, out->frames, out->timestamp, sync);
	pthread_mutex_unlock(&st->buffer_mutex);

	pthread_mutex_unlock(&st->intake_mutex);
}

/* ---- mixing (audio thread) ---- */

/* Moves the source's buffered audio that falls into [w, w + block) into m->block (silence where it
 * has none); true when it had any. Sets *late when audio arrived after its time was mixed. */
static bool pull_block(struct audio_mixer *m, struct zoz_source_audio_state *st, uint64_t w, bool *late)
{
	/* Silence is written first, so each early return below leaves a valid block for meters and
	   monitoring. */
	for (size_t ch = 0; ch < m->channels; ch++)
		memset(m->block[ch], 0, AUDIO_OUTPUT_FRAMES * sizeof(float));

	pthread_mutex_lock(&st->buffer_mutex);
	/* The buffer may have another rate or channel count than this mixer. The generation is left as
	   it is, since the intake side sets it when it adds new audio. */
	if (st->format_gen != m->gen) {
		reset_buffer(st);
		pthread_mutex_unlock(&st->buffer_mutex);
		return false;
	}
	if (!st->fifo.frames) {
		pthread_mutex_unlock(&st->buffer_mutex);
		return false;
	}

	const uint64_t w_end = w + m->block_ns;
	uint64_t start = st->fifo_ts;

	if (start >= w_end) {
		/* Audio that is not due yet simply waits in the buffer, up to 3 s ahead. */
		if (start - w_end <= MAX_AHEAD_NS) {
			pthread_mutex_unlock(&st->buffer_mutex);
			return false;
		}
		/* Far ahead: its clock runs away from ours; play what it has now rather than hoard it. */
		uint64_t shift = start - w;
		/* The three times move together, so later packets follow on the shifted timeline. With
		   audio at 10 s and the block at 5 s all move back 5 s, and a packet due at 10.5 s is
		   placed at 5.5 s. */
		st->timing_adjust -= (int64_t)shift;
		st->next_ts -= shift;
		st->fifo_ts = start = w;
	} else if (start < w) {
		uint64_t behind = w - start;
		*late = true;
		/* Up to one block late, the overdue frames are lost and the timeline stays; later than
		   that, the timeline moves and no frame is lost. With 20 ms blocks at 48000 Hz, 10 ms late
		   drops 480 frames, while 30 ms late shifts. */
		if (behind > m->block_ns) {
			/* Far behind: shift its timeline forward so nothing more is lost. */
			st->timing_adjust += (int64_t)behind;
			st->next_ts += behind;
			st->fifo_ts = start = w;
		} else {
			size_t drop = (size_t)ns_to_audio_frames(m->rate, behind);
			fifo_drop_front(&st->fifo, drop);
			st->fifo_ts = start = w;
			if (!st->fifo.frames) {
				pthread_mutex_unlock(&st->buffer_mutex);
				return false;
			}
		}
	}

	/* The audio may begin inside the block: 5 ms after its start at 48000 Hz gives offset 240, and
	   the frames before it stay silent. */
	size_t offset = (size_t)ns_to_audio_frames(m->rate, start - w);
	/* Rounding must not let the offset reach the block length, or the subtraction below would
	   leave no room or wrap. */
	if (offset >= AUDIO_OUTPUT_FRAMES) {
		pthread_mutex_unlock(&st->buffer_mutex);
		return false;
	}
	size_t frames = st->fifo.frames < AUDIO_OUTPUT_FRAMES - offset ? st->fifo.frames : AUDIO_OUTPUT_FRAMES - offset;
	for (size_t ch = 0; ch < m->channels; ch++)
		memcpy(m->block[ch] + offset, st->fifo.data[ch] + st->fifo.start, frames * sizeof(float));
	fifo_drop_front(&st->fifo, frames);
	/* Counted from w, so after a full block it equals the start of the next block exactly and
	   rounding errors do not add up. */
	st->fifo_ts = w + audio_frames_to_ns(m->rate, offset + frames);
	pthread_mutex_unlock(&st->buffer_mutex);
	return true;
}

/* Each channel gets the average of all channels: stereo samples 0.8 and 0.2 both become 0.5. */
static void downmix_mono(struct audio_mixer *m)
{
	const float scale = 1.0f / (float)m->channels;
	for (size_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++) {
		float sum = 0.0f;
		for (size_t ch = 0; ch < m->channels; ch++)
			sum += m->block[ch][i];
		sum *= scale;
		for (size_t ch = 0; ch < m->channels; ch++)
			m->block[ch][i] = sum;
	}
}

/* Balance law: linear pan on stereo. At 0.5 both channels keep full level; towards one side the other
 * channel falls linearly to silence (left = min(1, 2(1 - b)), right = min(1, 2b)). Other layouts are
 * not panned. */
void audio_balance_gains(const struct audio_mixer *m, float balance, float gains[MAX_AUDIO_CHANNELS])
{
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++)
		gains[ch] = 1.0f;
	if (m->speakers != SPEAKERS_STEREO)
		return;
	/* A balance of 0.75 gives left 0.5 and right 1.5, which is capped at 1. */
	float left = 2.0f * (1.0f - balance);
	float right = 2.0f * balance;
	gains[0] = left < 1.0f ? left : 1.0f;
	gains[1] = right < 1.0f ? right : 1.0f;
}

/* Scales into m->scaled because mix_source still needs m->block for the program. Holding
   monitor_mutex during the write keeps zoz_source_audio_update_monitor from destroying the stream
   in use. */
static void write_monitor(struct audio_mixer *m, struct zoz_source_audio_state *st, const float gains[], float gain)
{
	pthread_mutex_lock(&st->monitor_mutex);
	if (st->monitor) {
		for (size_t ch = 0; ch < m->channels; ch++) {
			const float g = gain * gains[ch];
			for (size_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++)
				m->scaled[ch][i] = m->block[ch][i] * g;
		}
		audio_monitor_write(st->monitor, m->scaled, m->channels, AUDIO_OUTPUT_FRAMES);
	}
	pthread_mutex_unlock(&st->monitor_mutex);
}

/* Pulls the source's block, feeds its meters and monitoring, and leaves in `leaf` what it plays in the program. */
static void mix_source(struct audio_mixer *m, struct zoz_source_audio_state *st, struct audio_leaf *leaf, uint64_t w,
		       uint64_t now, bool *late)
{
	/* The controls are copied once, so a change made meanwhile takes effect from the next block
	   and never in the middle of one. */
	pthread_mutex_lock(&st->control_mutex);
	const float volume = st->volume;
	const float balance = st->balance;
	const uint32_t mixers = st->mixers;
	const uint32_t flags = st->flags;
	const enum zoz_monitoring_type monitoring = st->monitoring_type;
	const bool active = st->audio_active;
	pthread_mutex_unlock(&st->control_mutex);

	bool source_late = false;
	/* The pull comes before the active check so that an inactive source's audio still falls due
	   and does not pile up. */
	bool pulled = pull_block(m, st, w, &source_late);
	if (!active)
		return;

	/* Only a source that delivers in real time asks for more buffering; a clip queued ahead and then
	 * finished does not. */
	if (source_late && now - st->last_intake < m->max_latency_ns + m->block_ns)
		*late = true;

	/* Done before metering and monitoring, so both get the mono signal as well. */
	if ((flags & ZOZ_SOURCE_FLAG_FORCE_MONO) && m->channels > 1)
		downmix_mono(m);

	const float gain = zoz_source_audio_audible(st, now) ? volume : 0.0f;
	zoz_volmeter_process_source(st, m->block, m->channels, AUDIO_OUTPUT_FRAMES, gain, m->rate);

	float gains[MAX_AUDIO_CHANNELS];
	audio_balance_gains(m, balance, gains);

	/* Written even if no audio was pulled or the gain is 0; the stream then gets silence. */
	if (monitoring != ZOZ_MONITORING_TYPE_NONE)
		write_monitor(m, st, gains, gain);
	if (!pulled || monitoring == ZOZ_MONITORING_TYPE_MONITOR_ONLY || gain == 0.0f || !mixers)
		return;

	for (size_t ch = 0; ch < m->channels; ch++) {
		const float g = gain * gains[ch];
		const float *src = m->block[ch];
		float *dst = leaf->planes[ch];
		for (size_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++)
			dst[i] = src[i] * g;
	}
	leaf->mixers = mixers;
}

/* Produces at most one block per call, the one starting at m->next_ts; false means no block is due
   yet. Mixing runs latency_ns behind the clock to give sources time to deliver. */
static bool mix_callback(void *param, uint64_t clock_ts, uint64_t *out_ts, struct audio_output_data *mixes)
{
	struct audio_mixer *m = param;
	/* Keeps the unsigned subtractions below from wrapping just after the clock starts. */
	if (clock_ts < m->block_ns + m->latency_ns)
		return false;

	/* Latest allowed end of a block: at 1000 ms with a latency of 20 ms, blocks ending by 980 ms
	   may be mixed. */
	const uint64_t allowed_end = clock_ts - m->latency_ns;
	if (!m->started) {
		m->next_ts = allowed_end - m->block_ns;
		m->started = true;
	}
	if (m->next_ts + m->block_ns > allowed_end)
		return false; /* buffering just grew: wait for the sources to get ahead */
	if (allowed_end - (m->next_ts + m->block_ns) > 2 * m->block_ns)
		m->next_ts = allowed_end - m->block_ns; /* the clock jumped; do not replay the past */

	const uint64_t w = m->next_ts;
	const uint64_t now = os_gettime_ns();
	bool late = false;

	/* The leaves looked up in the loop below come from this build, so it has to run first. */
	audio_program_build(m->program, m);

	/* Audio of sources outside the program falls due all the same and is dropped. */
	zoz_source_t **sources = NULL;
	size_t count = zoz_audio_sources_collect(&sources);
	for (size_t i = 0; i < count; i++) {
		struct zoz_source_audio_state *st = zoz_source_audio_get(sources[i], false);
		if (!st)
			continue;
		struct audio_leaf *leaf = audio_program_leaf(m->program, sources[i]);
		/* Lateness of a source outside the program must not raise the buffering, so it goes into a
		   flag that is not read. */
		bool ignored = false;
		if (leaf)
			mix_source(m, st, leaf, w, now, &late);
		else
			pull_block(m, st, w, &ignored);
	}
	for (size_t i = 0; i < count; i++)
		zoz_source_release(sources[i]);
	bfree(sources);

	audio_program_finish(m->program, m, mixes);

	m->next_ts = w + m->block_ns;
	*out_ts = w;

	/* Grows one block at a time up to the maximum and is not lowered while this mixer lives. After
	   a raise, allowed_end moves back, so following calls return false until the clock has caught
	   up. */
	if (late && !m->fixed_buffering && m->latency_ns + m->block_ns <= m->max_latency_ns) {
		m->latency_ns += m->block_ns;
		blog(LOG_INFO, "Audio buffering raised to %llu ms", (unsigned long long)(m->latency_ns / 1000000ULL));
	}
	return true;
}

static struct audio_mixer *mixer_create(const struct zoz_audio_info2 *info, uint64_t gen)
{
	struct audio_mixer *m = bzalloc(sizeof(*m));
	m->rate = info->samples_per_sec;
	m->speakers = info->speakers;
	m->channels = get_audio_channels(info->speakers);
	m->gen = gen;
	m->block_ns = audio_frames_to_ns(m->rate, AUDIO_OUTPUT_FRAMES);
	uint64_t max_ms = info->max_buffering_ms ? info->max_buffering_ms : DEFAULT_MAX_BUFFERING_MS;
	m->max_latency_ns = max_ms * 1000000ULL;
	m->fixed_buffering = info->fixed_buffering;
	/* Fixed buffering starts at the full maximum. Otherwise it starts at one block, or at the
	   maximum if that is shorter than a block. */
	m->latency_ns = m->fixed_buffering ? m->max_latency_ns
					   : (m->block_ns < m->max_latency_ns ? m->block_ns : m->max_latency_ns);
	for (size_t ch = 0; ch < m->channels; ch++) {
		m->block[ch] = bzalloc(AUDIO_OUTPUT_FRAMES * sizeof(float));
		m->scaled[ch] = bzalloc(AUDIO_OUTPUT_FRAMES * sizeof(float));
	}
	m->program = audio_program_create();
	return m;
}

/* Call it only after the output using this mixer is closed. Channels the layout lacks still have
   the NULL pointers from bzalloc. */
static void mixer_destroy(struct audio_mixer *m)
{
	if (!m)
		return;
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
		bfree(m->block[ch]);
		bfree(m->scaled[ch]);
	}
	audio_program_destroy(m->program);
	bfree(m);
}

/* ---- reset and shutdown ---- */

static bool valid_info(const struct zoz_audio_info2 *info)
{
	return info->samples_per_sec > 0 && info->samples_per_sec <= MAX_SAMPLE_RATE &&
	       get_audio_channels(info->speakers) > 0 && info->max_buffering_ms <= MAX_BUFFERING_MS_LIMIT;
}

/* Replaces the output and mixer with ones for the new settings. If the output cannot be opened,
   the old one is already gone: no format is published, and packets are dropped until a later reset
   succeeds. */
bool zoz_reset_audio2(const struct zoz_audio_info2 *info)
{
	if (!zoz || !info)
		return false;
	if (!valid_info(info)) {
		blog(LOG_WARNING, "zoz_reset_audio2: invalid audio settings (%u Hz, layout %d, %u ms buffering)",
		     info->samples_per_sec, (int)info->speakers, info->max_buffering_ms);
		return false;
	}

	pthread_mutex_lock(&reset_mutex);
	audio_t *old_audio = zoz_get_audio();
	if (os_atomic_load_long(&output_users) > 0 || audio_output_active(old_audio)) {
		pthread_mutex_unlock(&reset_mutex);
		blog(LOG_WARNING, "zoz_reset_audio2: refused while an output uses the audio");
		return false;
	}

	/* Withdrawn before closing, so intake stops accepting packets and zoz_get_audio returns NULL
	   while the old output goes away. */
	pthread_mutex_lock(&info_mutex);
	struct audio_mixer *old_mixer = main_mixer;
	main_audio = NULL;
	main_mixer = NULL;
	main_info_valid = false;
	pthread_mutex_unlock(&info_mutex);

	/* Closing comes first because mix_callback uses the old mixer; info_mutex is not held, as
	   closing may take a while. */
	audio_output_close(old_audio);
	mixer_destroy(old_mixer);

	pthread_mutex_lock(&info_mutex);
	uint64_t gen = ++format_gen;
	pthread_mutex_unlock(&info_mutex);

	struct audio_mixer *mixer = mixer_create(info, gen);
	struct audio_output_info output_info = {
		.name = "Audio",
		.samples_per_sec = info->samples_per_sec,
		.format = AUDIO_FORMAT_FLOAT_PLANAR,
		.speakers = info->speakers,
		.input_callback = mix_callback,
		.input_param = mixer,
	};

	audio_t *audio = NULL;
	if (audio_output_open(&audio, &output_info) != AUDIO_OUTPUT_SUCCESS) {
		mixer_destroy(mixer);
		pthread_mutex_unlock(&reset_mutex);
		blog(LOG_ERROR, "zoz_reset_audio2: could not open the audio output");
		return false;
	}

	/* Published only now that the output is open; from here on sources can add audio under the new
	   generation. */
	pthread_mutex_lock(&info_mutex);
	main_audio = audio;
	main_mixer = mixer;
	main_info = *info;
	main_info_valid = true;
	pthread_mutex_unlock(&info_mutex);

	/* Must follow publishing, since new monitoring streams are created from the current format. */
	zoz_audio_refresh_monitors();
	pthread_mutex_unlock(&reset_mutex);

	blog(LOG_INFO, "Audio reset: %u Hz, %u channels, buffering %s %u ms", info->samples_per_sec,
	     get_audio_channels(info->speakers), info->fixed_buffering ? "fixed" : "up to",
	     info->max_buffering_ms ? info->max_buffering_ms : DEFAULT_MAX_BUFFERING_MS);
	return true;
}

void zoz_audio_refresh_monitors(void)
{
	zoz_source_t **sources = NULL;
	size_t count = zoz_audio_sources_collect(&sources);
	for (size_t i = 0; i < count; i++) {
		struct zoz_source_audio_state *st = zoz_source_audio_get(sources[i], false);
		if (st)
			zoz_source_audio_update_monitor(st);
		zoz_source_release(sources[i]);
	}
	bfree(sources);
}

/* The new stream is created before monitor_mutex is taken and the old one destroyed after it is
   released, so the audio thread waits only for a pointer swap. Without monitoring or a published
   format the stream becomes NULL. */
void zoz_source_audio_update_monitor(struct zoz_source_audio_state *st)
{
	pthread_mutex_lock(&st->control_mutex);
	bool wanted = st->monitoring_type != ZOZ_MONITORING_TYPE_NONE;
	pthread_mutex_unlock(&st->control_mutex);

	uint32_t rate;
	enum speaker_layout speakers;
	uint64_t gen;
	struct audio_monitor *monitor = NULL;
	if (wanted && zoz_audio_current_format(&rate, &speakers, &gen))
		monitor = audio_monitor_create(rate, speakers);

	pthread_mutex_lock(&st->monitor_mutex);
	struct audio_monitor *old = st->monitor;
	st->monitor = monitor;
	pthread_mutex_unlock(&st->monitor_mutex);
	audio_monitor_destroy(old);
}

/* Follows the order of a reset: withdraw, close the output, free the mixer. The source list and
   the monitoring system go last because the loop over the sources still needs them. */
void zoz_audio_shutdown(void)
{
	pthread_mutex_lock(&reset_mutex);
	pthread_mutex_lock(&info_mutex);
	audio_t *audio = main_audio;
	struct audio_mixer *mixer = main_mixer;
	main_audio = NULL;
	main_mixer = NULL;
	main_info_valid = false;
	pthread_mutex_unlock(&info_mutex);

	audio_output_close(audio);
	mixer_destroy(mixer);

	/* Sources still alive keep their state, but no monitoring stream outlives the server connection. */
	zoz_source_t **sources = NULL;
	size_t count = zoz_audio_sources_collect(&sources);
	for (size_t i = 0; i < count; i++) {
		struct zoz_source_audio_state *st = zoz_source_audio_get(sources[i], false);
		if (st) {
			pthread_mutex_lock(&st->monitor_mutex);
			struct audio_monitor *old = st->monitor;
			st->monitor = NULL;
			pthread_mutex_unlock(&st->monitor_mutex);
			audio_monitor_destroy(old);
		}
		zoz_source_release(sources[i]);
	}
	bfree(sources);
	audio_monitor_shutdown();
	zoz_audio_sources_free();
	/* Users that were never removed would otherwise make a later reset refuse. */
	os_atomic_store_long(&output_users, 0);
	pthread_mutex_unlock(&reset_mutex);
}
