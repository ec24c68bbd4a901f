/*
 * Runs a thread that pulls fixed-size blocks of mixed audio from one input callback and hands them
 * to the callbacks connected to each mix. For each block it zeroes the mix buffers, lets the input
 * callback fill them, makes a clamped copy, and delivers either copy directly or through a
 * per-connection resampler. Connections may change while audio runs, even from inside a callback,
 * which is why the delivery index and a list of retired resamplers live in shared state under the
 * connection lock. A separate mutex and condition variable pace the thread and stop it.
 */
#include "media/audio-io.h"
#include "media/audio-resampler.h"
#include "util/bmem.h"
#include "util/base.h"
#include "util/darray.h"
#include "util/platform.h"
#include "util/threading.h"

#include <math.h>
#include <string.h>
#include <time.h>

/* A thread that falls further behind than this skips ahead instead of catching up block by block. */
#define MAX_CATCH_UP_NS 1000000000ULL

/* One listener on one mix. The pair of `callback` and `param` identifies it, so the same function
   can be connected several times with different parameters. */
struct audio_connection {
	audio_output_callback_t callback;
	void *param;
	/* Holds the final settings, with unset fields already replaced by the output's own. */
	struct audio_convert_info conversion;
	audio_resampler_t *resampler; /* NULL when the callback takes the output's own format */
};

struct audio_mix {
	DARRAY(struct audio_connection) connections;
	long iter; /* index being delivered, -1 outside delivery */
	/* Only the first `channels` entries are allocated; the rest stay NULL. */
	float *buffer[MAX_AUDIO_CHANNELS];
};

struct audio_output {
	struct audio_output_info info;
	char *name;
	size_t channels;
	size_t planes;

	pthread_t thread;
	bool thread_started;
	pthread_mutex_t stop_mutex;
	pthread_cond_t stop_cond;
	/* Read and written under `stop_mutex`, so a stop request cannot slip in between the thread's
	   check and its wait. */
	bool stop;

	/* Guards the connections; the audio thread holds it while it delivers, so a disconnect on another
	 * thread waits for a running callback. Recursive so callbacks may connect and disconnect. */
	pthread_mutex_t connect_mutex;
	struct audio_mix mixes[MAX_AUDIO_MIXES];
	/* Resamplers whose connection was dropped during delivery of its mix; the audio thread
	   destroys them once the block is done. */
	DARRAY(audio_resampler_t *) retired;
	/* One scratch set shared by all mixes and refilled for each, so its content is good only until
	   the next mix is prepared. */
	float *clamped[MAX_AUDIO_CHANNELS];
};

/* Depends on the order of the enum: a format declared after `AUDIO_FORMAT_FLOAT_PLANAR` would be
   rejected until this range is changed. */
static bool is_valid_format(enum audio_format format)
{
	return format > AUDIO_FORMAT_UNKNOWN && format <= AUDIO_FORMAT_FLOAT_PLANAR;
}

/* Releases only the resampler; the caller removes the array entry. During delivery the resampler
   may have produced the data that the running callback is still reading, so it is parked instead
   of destroyed. */
static void free_connection(audio_t *audio, struct audio_connection *conn, bool delivering)
{
	if (conn->resampler) {
		if (delivering)
			da_push_back(audio->retired, &conn->resampler);
		else
			audio_resampler_destroy(conn->resampler);
	}
}

static void retire_resamplers(audio_t *audio)
{
	for (size_t i = 0; i < audio->retired.num; i++)
		audio_resampler_destroy(audio->retired.array[i]);
	da_resize(audio->retired, 0);
}

/* Clamps the mix to [-1, 1]: integer formats would wrap and most consumers expect full scale at most. */
static void clamp_block(float *data, size_t frames)
{
	for (size_t i = 0; i < frames; i++) {
		float v = data[i];
		if (v > 1.0f)
			data[i] = 1.0f;
		else if (v < -1.0f)
			data[i] = -1.0f;
		else if (isnan(v))
			data[i] = 0.0f;
	}
}

static void deliver_converted(audio_t *audio, size_t mix_idx, struct audio_connection *conn,
			      float *const clamped[MAX_AUDIO_CHANNELS], float *const raw[MAX_AUDIO_CHANNELS],
			      uint64_t ts)
{
	const uint8_t *in[MAX_AV_PLANES] = {0};
	float *const *src = conn->conversion.allow_clipping ? raw : clamped;
	for (size_t ch = 0; ch < audio->channels; ch++)
		in[ch] = (const uint8_t *)src[ch];

	struct audio_data data = {0};
	uint64_t offset = 0;
	if (!audio_resampler_resample(conn->resampler, data.data, &data.frames, &offset, in, AUDIO_OUTPUT_FRAMES))
		return;
	/* A resampler can take input without yielding output yet; the callback is then skipped for
	   this block. */
	if (!data.frames)
		return;
	/* Moves the timestamp back by the delay the resampler reports: 5,000,000 with an offset of
	   2,000,000 gives 3,000,000. The comparison keeps the unsigned subtraction from wrapping when
	   the offset is larger. */
	data.timestamp = ts > offset ? ts - offset : 0;
	conn->callback(conn->param, mix_idx, &data);
}

static void deliver_mix(audio_t *audio, size_t mix_idx, uint64_t ts, float *const clamped[MAX_AUDIO_CHANNELS])
{
	struct audio_mix *mix = &audio->mixes[mix_idx];

	/* The index lives in the mix so that a disconnect from inside a callback can correct it. The
	   count is read again on each pass, so a listener added to this mix by a callback already gets
	   the current block. */
	for (mix->iter = 0; mix->iter < (long)mix->connections.num; mix->iter++) {
		struct audio_connection *conn = &mix->connections.array[mix->iter];
		if (conn->resampler) {
			deliver_converted(audio, mix_idx, conn, clamped, mix->buffer, ts);
			continue;
		}

		struct audio_data data = {0};
		data.frames = AUDIO_OUTPUT_FRAMES;
		data.timestamp = ts;
		float *const *src = conn->conversion.allow_clipping ? mix->buffer : clamped;
		for (size_t ch = 0; ch < audio->channels; ch++)
			data.data[ch] = (uint8_t *)src[ch];
		/* `conn` must not be used after this call, because the callback may connect or disconnect
		   and so move the array's entries. */
		conn->callback(conn->param, mix_idx, &data);
	}
	mix->iter = -1;
}

static void process_block(audio_t *audio, uint64_t clock_ts)
{
	struct audio_output_data mixes[MAX_AUDIO_MIXES];
	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++) {
		for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
			float *buf = audio->mixes[m].buffer[ch];
			if (buf)
				memset(buf, 0, AUDIO_OUTPUT_FRAMES * sizeof(float));
			mixes[m].data[ch] = buf;
		}
	}

	/* Preset so that an input callback that leaves the timestamp alone yields the block's clock
	   time. */
	uint64_t ts = clock_ts;
	/* Runs without the connection lock, so connecting is not held up while the input mixes. When
	   it returns false, no listener hears this block. */
	if (!audio->info.input_callback(audio->info.input_param, clock_ts, &ts, mixes))
		return;

	pthread_mutex_lock(&audio->connect_mutex);
	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++) {
		struct audio_mix *mix = &audio->mixes[m];
		if (!mix->connections.num)
			continue;
		for (size_t ch = 0; ch < audio->channels; ch++) {
			/* Clamping works on a copy because connections with `allow_clipping` need the
			   untouched mix. */
			memcpy(audio->clamped[ch], mix->buffer[ch], AUDIO_OUTPUT_FRAMES * sizeof(float));
			clamp_block(audio->clamped[ch], AUDIO_OUTPUT_FRAMES);
		}
		deliver_mix(audio, m, ts, audio->clamped);
	}
	/* All callbacks of this block have returned, so nothing is using the parked resamplers any
	   more. */
	retire_resamplers(audio);
	pthread_mutex_unlock(&audio->connect_mutex);
}

/* Waits until `target` (os_gettime_ns clock) or a stop request; true when stopping. */
static bool wait_until(audio_t *audio, uint64_t target)
{
	struct timespec ts;
	/* The deadline is absolute and split into seconds and nanoseconds: 2,500,000,000 becomes 2 s
	   and 500,000,000 ns. It matches the condition variable only because that was set to the
	   monotonic clock. */
	ts.tv_sec = (time_t)(target / 1000000000ULL);
	ts.tv_nsec = (long)(target % 1000000000ULL);

	pthread_mutex_lock(&audio->stop_mutex);
	/* The loop covers spurious wakeups, and a deadline already past skips the wait altogether. */
	while (!audio->stop && os_gettime_ns() < target)
		pthread_cond_timedwait(&audio->stop_cond, &audio->stop_mutex, &ts);
	bool stop = audio->stop;
	pthread_mutex_unlock(&audio->stop_mutex);
	return stop;
}

static void *audio_thread(void *param)
{
	audio_t *audio = param;
	const uint32_t rate = audio->info.samples_per_sec;
	uint64_t start = os_gettime_ns();
	uint64_t frames = 0;

	os_set_thread_name("audio-io: audio thread");

	for (;;) {
		/* Computed from the start and the total frame count, not by adding block lengths, so
		   rounding to nanoseconds does not build up. After a short delay the waits return at once
		   and the blocks run back to back until caught up. */
		uint64_t block_end = start + audio_frames_to_ns(rate, frames + AUDIO_OUTPUT_FRAMES);
		if (wait_until(audio, block_end))
			break;

		uint64_t now = os_gettime_ns();
		/* If a block was due at 10 s and it is now 11.2 s, the schedule restarts from 11.2 s and
		   the missed blocks are never requested. */
		if (now > block_end + MAX_CATCH_UP_NS) {
			start = now;
			frames = 0;
			continue;
		}

		process_block(audio, block_end);
		frames += AUDIO_OUTPUT_FRAMES;
	}
	return NULL;
}

/* The audio thread must have been joined or never started, since nothing here takes a lock. This
   also serves the failure path of opening. */
static void free_output(audio_t *audio)
{
	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++) {
		struct audio_mix *mix = &audio->mixes[m];
		for (size_t i = 0; i < mix->connections.num; i++)
			free_connection(audio, &mix->connections.array[i], false);
		da_free(mix->connections);
		for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++)
			bfree(mix->buffer[ch]);
	}
	retire_resamplers(audio);
	da_free(audio->retired);
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++)
		bfree(audio->clamped[ch]);
	pthread_mutex_destroy(&audio->connect_mutex);
	pthread_mutex_destroy(&audio->stop_mutex);
	pthread_cond_destroy(&audio->stop_cond);
	bfree(audio->name);
	bfree(audio);
}

/* On success the caller owns `*out` and releases it with `audio_output_close`; on failure `*out`
   is NULL, provided `out` itself was given. */
int audio_output_open(audio_t **out, const struct audio_output_info *info)
{
	if (!out)
		return AUDIO_OUTPUT_INVALIDPARAM;
	*out = NULL;
	if (!info || !info->input_callback || !info->samples_per_sec || !is_valid_format(info->format) ||
	    !get_audio_channels(info->speakers))
		return AUDIO_OUTPUT_INVALIDPARAM;

	audio_t *audio = bzalloc(sizeof(*audio));
	audio->info = *info;
	audio->name = bstrdup(info->name);
	/* Points at the private copy, so the caller's string need not outlive this call. */
	audio->info.name = audio->name;
	audio->channels = get_audio_channels(info->speakers);
	audio->planes = get_audio_planes(info->format, info->speakers);

	pthread_condattr_t attr;
	pthread_condattr_init(&attr);
	pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
	pthread_cond_init(&audio->stop_cond, &attr);
	pthread_condattr_destroy(&attr);
	pthread_mutex_init_value(&audio->stop_mutex);
	/* A plain mutex would deadlock when a callback connects or disconnects, as the audio thread
	   already holds it. */
	pthread_mutex_init_recursive(&audio->connect_mutex);

	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++) {
		audio->mixes[m].iter = -1;
		for (size_t ch = 0; ch < audio->channels; ch++)
			audio->mixes[m].buffer[ch] = bzalloc(AUDIO_OUTPUT_FRAMES * sizeof(float));
	}
	for (size_t ch = 0; ch < audio->channels; ch++)
		audio->clamped[ch] = bzalloc(AUDIO_OUTPUT_FRAMES * sizeof(float));

	/* Comes last because the thread uses the locks and buffers as soon as it starts. */
	if (pthread_create(&audio->thread, NULL, audio_thread, audio) != 0) {
		blog(LOG_ERROR, "audio_output_open: could not start the audio thread of '%s'",
		     audio->name ? audio->name : "");
		free_output(audio);
		return AUDIO_OUTPUT_FAIL;
	}
	audio->thread_started = true;
	*out = audio;
	return AUDIO_OUTPUT_SUCCESS;
}

/* Must be called from a thread other than the audio thread, which it joins. A block in progress is
   finished first, and `audio` is invalid afterwards. */
void audio_output_close(audio_t *audio)
{
	if (!audio)
		return;

	if (audio->thread_started) {
		pthread_mutex_lock(&audio->stop_mutex);
		audio->stop = true;
		pthread_cond_broadcast(&audio->stop_cond);
		pthread_mutex_unlock(&audio->stop_mutex);
		pthread_join(audio->thread, NULL);
	}
	free_output(audio);
}

/* Compares with planar float, not with the output's declared format, because the mix buffers are
   planar float. An output declared in another format therefore needs a resampler even for default
   connections. */
static bool conversion_needed(const audio_t *audio, const struct audio_convert_info *conv)
{
	return conv->samples_per_sec != audio->info.samples_per_sec || conv->format != AUDIO_FORMAT_FLOAT_PLANAR ||
	       conv->speakers != audio->info.speakers;
}

static long find_connection(const struct audio_mix *mix, audio_output_callback_t callback, void *param)
{
	for (size_t i = 0; i < mix->connections.num; i++) {
		const struct audio_connection *conn = &mix->connections.array[i];
		if (conn->callback == callback && conn->param == param)
			return (long)i;
	}
	return -1;
}

/* Zero or unknown fields in `conversion`, or a NULL pointer, mean the output's own values. With a
   48000 Hz output, asking only for 44100 changes the rate and keeps format and layout. Returns
   false for bad arguments, an unsupported conversion, or a callback and parameter pair already on
   this mix. */
bool audio_output_connect(audio_t *audio, size_t mix_idx, const struct audio_convert_info *conversion,
			  audio_output_callback_t callback, void *param)
{
	if (!audio || !callback || mix_idx >= MAX_AUDIO_MIXES)
		return false;

	struct audio_connection conn = {0};
	conn.callback = callback;
	conn.param = param;
	conn.conversion.samples_per_sec = audio->info.samples_per_sec;
	conn.conversion.format = audio->info.format;
	conn.conversion.speakers = audio->info.speakers;
	if (conversion) {
		if (conversion->samples_per_sec)
			conn.conversion.samples_per_sec = conversion->samples_per_sec;
		if (conversion->format != AUDIO_FORMAT_UNKNOWN)
			conn.conversion.format = conversion->format;
		if (conversion->speakers != SPEAKERS_UNKNOWN)
			conn.conversion.speakers = conversion->speakers;
		conn.conversion.allow_clipping = conversion->allow_clipping;
	}
	if (!is_valid_format(conn.conversion.format) || !get_audio_channels(conn.conversion.speakers))
		return false;

	if (conversion_needed(audio, &conn.conversion)) {
		struct resample_info src = {audio->info.samples_per_sec, AUDIO_FORMAT_FLOAT_PLANAR,
					    audio->info.speakers};
		struct resample_info dst = {conn.conversion.samples_per_sec, conn.conversion.format,
					    conn.conversion.speakers};
		/* Created before the lock is taken, so setting it up does not delay delivery. */
		conn.resampler = audio_resampler_create(&dst, &src);
		if (!conn.resampler) {
			blog(LOG_WARNING, "audio_output_connect: unsupported conversion (%u Hz, format %d, layout %d)",
			     conn.conversion.samples_per_sec, (int)conn.conversion.format,
			     (int)conn.conversion.speakers);
			return false;
		}
	}

	bool added = false;
	pthread_mutex_lock(&audio->connect_mutex);
	struct audio_mix *mix = &audio->mixes[mix_idx];
	if (find_connection(mix, callback, param) < 0) {
		/* The array entry takes over the resampler; when the pair is a duplicate, this function
		   still owns it and destroys it below. */
		da_push_back(mix->connections, &conn);
		added = true;
	}
	pthread_mutex_unlock(&audio->connect_mutex);

	if (!added)
		audio_resampler_destroy(conn.resampler);
	return added;
}

/* Called from another thread, it returns only when no callback is running, and the listener is not
   called again for this mix. A pair that is not connected is ignored. */
void audio_output_disconnect(audio_t *audio, size_t mix_idx, audio_output_callback_t callback, void *param)
{
	if (!audio || mix_idx >= MAX_AUDIO_MIXES)
		return;

	pthread_mutex_lock(&audio->connect_mutex);
	struct audio_mix *mix = &audio->mixes[mix_idx];
	long idx = find_connection(mix, callback, param);
	if (idx >= 0) {
		/* Only the audio thread can be inside a delivery while this thread holds the lock, so a
		 * running delivery here means this call comes from inside a callback. */
		bool delivering = mix->iter >= 0;
		free_connection(audio, &mix->connections.array[idx], delivering);
		da_erase(mix->connections, (size_t)idx);
		/* Erasing shifts later entries down by one. With index 2 being delivered and entry 1
		   removed, the index drops to 1, and the loop's increment then reaches the former entry 3
		   instead of skipping it. */
		if (delivering && idx <= mix->iter)
			mix->iter--;
	}
	pthread_mutex_unlock(&audio->connect_mutex);
}

/* Tells whether any mix has a listener, not whether the thread runs. It can block while a block is
   being delivered, and the answer may be outdated once the lock is released. */
bool audio_output_active(const audio_t *audio)
{
	if (!audio)
		return false;

	audio_t *mutable_audio = (audio_t *)audio;
	bool active = false;
	pthread_mutex_lock(&mutable_audio->connect_mutex);
	for (size_t m = 0; m < MAX_AUDIO_MIXES && !active; m++)
		active = audio->mixes[m].connections.num > 0;
	pthread_mutex_unlock(&mutable_audio->connect_mutex);
	return active;
}

size_t audio_output_get_block_size(const audio_t *audio)
{
	return audio ? AUDIO_OUTPUT_FRAMES : 0;
}

/* Reflects the format and layout given at opening; a connection with its own conversion may
   receive a different number of planes. */
size_t audio_output_get_planes(const audio_t *audio)
{
	return audio ? audio->planes : 0;
}

size_t audio_output_get_channels(const audio_t *audio)
{
	return audio ? audio->channels : 0;
}

uint32_t audio_output_get_sample_rate(const audio_t *audio)
{
	return audio ? audio->info.samples_per_sec : 0;
}

/* The pointer refers into the output itself, so it is valid only until the output is closed. */
const struct audio_output_info *audio_output_get_info(const audio_t *audio)
{
	return audio ? &audio->info : NULL;
}
