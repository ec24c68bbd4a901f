/* Audio monitoring through a PulseAudio server: one playback stream per monitored source on the
 * chosen device, sharing one connection. Without a reachable server nothing is listed or played. */

#include "core/audio-internal.h"
#include "util/dstr.h"
#include "util/platform.h"

#include <pulse/pulseaudio.h>
#include <string.h>

/* Bounds every wait on the server, so a server address that leads nowhere costs at most this. */
#define PULSE_TIMEOUT_MS 1500
/* After a failed connection the next attempt waits this long. */
#define PULSE_RETRY_NS 5000000000ULL
/* Playback buffer the server is asked to keep. */
#define MONITOR_LATENCY_MS 60

/* One open playback stream and the scratch buffer that turns planar input into the interleaved
   layout the stream takes. Counting `capacity` in frames is enough because the channel count is
   fixed at creation. */
struct audio_monitor {
	pa_threaded_mainloop *loop; /* the connection's loop, kept while any stream lives */
	pa_stream *stream;
	size_t channels;
	uint32_t rate;
	float *interleaved;
	size_t capacity; /* frames */
};

/* Guards the connection fields and the device; taken before the mainloop lock. */
static pthread_mutex_t pulse_mutex = PTHREAD_MUTEX_INITIALIZER;
static pa_threaded_mainloop *mainloop;
static pa_context *context;
static uint64_t last_failure;
/* Kept apart from last_failure so that the first attempt is not held back when the clock itself
   still reads less than the retry interval. */
static bool failed_once;
static char *device_name;
static char *device_id;
static long live_monitors; /* streams open on the connection: it is not replaced while any live */

static void context_state_cb(pa_context *c, void *userdata)
{
	UNUSED_PARAMETER(c);
	UNUSED_PARAMETER(userdata);
	pa_threaded_mainloop_signal(mainloop, 0);
}

/* Tears down in dependency order: the context goes first, under the loop's lock, then the loop is
   stopped with the lock released, since its thread needs the lock to finish. The state callback is
   removed beforehand so that disconnecting does not call it. A NULL context is accepted, which
   lets connect_locked clean up a half-built connection. */
static void disconnect_locked(void)
{
	if (context) {
		pa_threaded_mainloop_lock(mainloop);
		pa_context_set_state_callback(context, NULL, NULL);
		pa_context_disconnect(context);
		pa_context_unref(context);
		pa_threaded_mainloop_unlock(mainloop);
		context = NULL;
	}
	if (mainloop) {
		pa_threaded_mainloop_stop(mainloop);
		pa_threaded_mainloop_free(mainloop);
		mainloop = NULL;
	}
}

/* Waits with the mainloop locked until `done(arg)` or the deadline; the lock is dropped while polling
 * so the mainloop thread can make progress. */
static bool wait_locked(bool (*done)(void *arg), void *arg, uint64_t deadline)
{
	while (!done(arg)) {
		if (os_gettime_ns() >= deadline)
			return false;
		pa_threaded_mainloop_unlock(mainloop);
		os_sleep_ms(2);
		pa_threaded_mainloop_lock(mainloop);
	}
	return true;
}

/* Failed and terminated states count as settled too, so a refused connection ends the wait early;
   the caller has to check for READY afterwards. */
static bool context_settled(void *arg)
{
	UNUSED_PARAMETER(arg);
	pa_context_state_t state = pa_context_get_state(context);
	return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

/* Connects when not connected (never starting a server); pulse_mutex is held. */
static bool connect_locked(void)
{
	if (context) {
		pa_threaded_mainloop_lock(mainloop);
		bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
		pa_threaded_mainloop_unlock(mainloop);
		if (ready)
			return true;
		/* Live monitors hold streams and a loop pointer belonging to this connection, so a dead
		   one stays until the last monitor is destroyed. Until then no new stream can open. */
		if (live_monitors > 0)
			return false;
		disconnect_locked();
	}
	uint64_t now = os_gettime_ns();
	/* `last_failure` is the time the failed attempt began, so one that used up its full 1.5 s
	   leaves about 3.5 s of the 5 s pause. */
	if (failed_once && now - last_failure < PULSE_RETRY_NS)
		return false;

	mainloop = pa_threaded_mainloop_new();
	if (!mainloop || pa_threaded_mainloop_start(mainloop) < 0) {
		if (mainloop)
			pa_threaded_mainloop_free(mainloop);
		mainloop = NULL;
		failed_once = true;
		last_failure = now;
		return false;
	}

	pa_threaded_mainloop_lock(mainloop);
	pa_proplist *props = pa_proplist_new();
	pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "vevado");
	pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
	context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop), "vevado", props);
	pa_proplist_free(props);

	bool ok = false;
	if (context) {
		pa_context_set_state_callback(context, context_state_cb, NULL);
		if (pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) >= 0)
			ok = wait_locked(context_settled, NULL, now + PULSE_TIMEOUT_MS * 1000000ULL) &&
			     pa_context_get_state(context) == PA_CONTEXT_READY;
	}
	pa_threaded_mainloop_unlock(mainloop);

	if (!ok) {
		disconnect_locked();
		/* Logged for the first failure in a row; retries stay quiet until a connection succeeds or
		   audio_monitor_shutdown resets the flag. */
		if (!failed_once)
			blog(LOG_INFO, "Audio monitoring: no sound server reachable");
		failed_once = true;
		last_failure = now;
		return false;
	}
	failed_once = false;
	return true;
}

/* Makes a real connection if there is none and leaves it open for later use, so the call can block
   while the server is being tried. */
bool zoz_audio_monitoring_available(void)
{
	pthread_mutex_lock(&pulse_mutex);
	bool ok = connect_locked();
	pthread_mutex_unlock(&pulse_mutex);
	return ok;
}

struct sink_entry {
	char *name;
	char *id;
};

struct sink_list {
	DARRAY(struct sink_entry) sinks;
	bool done;
};

/* Runs on the mainloop thread, once per sink and then with a nonzero `eol` for the end or an
   error. The strings in `info` last only for the call, hence the copies. The sink name becomes the
   id because pa_stream_connect_playback takes it as the device; it also stands in for a missing
   description. */
static void sink_info_cb(pa_context *c, const pa_sink_info *info, int eol, void *userdata)
{
	UNUSED_PARAMETER(c);
	struct sink_list *list = userdata;
	if (eol != 0) {
		list->done = true;
		pa_threaded_mainloop_signal(mainloop, 0);
		return;
	}
	if (!info || !info->name)
		return;
	struct sink_entry entry = {bstrdup(info->description ? info->description : info->name), bstrdup(info->name)};
	da_push_back(list->sinks, &entry);
}

static bool operation_done(void *arg)
{
	pa_operation *op = arg;
	return pa_operation_get_state(op) != PA_OPERATION_RUNNING;
}

void zoz_enum_audio_monitoring_devices(zoz_enum_audio_device_cb cb, void *data)
{
	if (!cb)
		return;

	struct sink_list list = {0};
	pthread_mutex_lock(&pulse_mutex);
	if (connect_locked()) {
		pa_threaded_mainloop_lock(mainloop);
		pa_operation *op = pa_context_get_sink_info_list(context, sink_info_cb, &list);
		if (op) {
			/* Cancelling on timeout makes sure sink_info_cb is not called later with a pointer to
			   `list`, which lives on this stack frame. Sinks gathered until then are still
			   reported. */
			if (!wait_locked(operation_done, op, os_gettime_ns() + PULSE_TIMEOUT_MS * 1000000ULL))
				pa_operation_cancel(op);
			pa_operation_unref(op);
		}
		pa_threaded_mainloop_unlock(mainloop);
	}
	pthread_mutex_unlock(&pulse_mutex);

	/* The callback runs with no lock held: it may call back into the engine. */
	bool go_on = true;
	/* The loop goes on after `cb` returns false, because the remaining entries still have to be
	   freed. */
	for (size_t i = 0; i < list.sinks.num; i++) {
		struct sink_entry *entry = &list.sinks.array[i];
		if (go_on)
			go_on = cb(data, entry->name, entry->id);
		bfree(entry->name);
		bfree(entry->id);
	}
	da_free(list.sinks);
}

bool zoz_set_audio_monitoring_device(const char *name, const char *id)
{
	if (!name || !id)
		return false;

	pthread_mutex_lock(&pulse_mutex);
	/* Compared before the old id is freed. With no id stored yet, any id counts as a change, even
	   "default". */
	bool same = device_id && strcmp(device_id, id) == 0;
	bfree(device_name);
	bfree(device_id);
	device_name = bstrdup(name);
	device_id = bstrdup(id);
	pthread_mutex_unlock(&pulse_mutex);

	/* Comes after the unlock because creating and destroying monitors takes pulse_mutex; a refresh
	   that does either would block on it. */
	if (!same)
		zoz_audio_refresh_monitors();
	return true;
}

/* Hands out the stored strings, not copies: they last until the device is set again or
   audio_monitor_shutdown frees them. */
void zoz_get_audio_monitoring_device(const char **name, const char **id)
{
	pthread_mutex_lock(&pulse_mutex);
	if (name)
		*name = device_name ? device_name : "default";
	if (id)
		*id = device_id ? device_id : "default";
	pthread_mutex_unlock(&pulse_mutex);
}

/* Each row gives the speaker positions in channel order, so it must match the order of the planes
   passed to audio_monitor_write. A layout with no channels yields false. */
static bool channel_map_for(enum speaker_layout speakers, pa_channel_map *map)
{
	static const pa_channel_position_t positions[][8] = {
		[SPEAKERS_MONO] = {PA_CHANNEL_POSITION_MONO},
		[SPEAKERS_STEREO] = {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT},
		[SPEAKERS_2POINT1] = {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
				      PA_CHANNEL_POSITION_LFE},
		[SPEAKERS_4POINT0] = {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
				      PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_REAR_CENTER},
		[SPEAKERS_4POINT1] = {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
				      PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
				      PA_CHANNEL_POSITION_REAR_CENTER},
		[SPEAKERS_5POINT1] = {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
				      PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
				      PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT},
		[SPEAKERS_7POINT1] = {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
				      PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
				      PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT,
				      PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT},
	};
	uint32_t channels = get_audio_channels(speakers);
	if (!channels)
		return false;
	pa_channel_map_init(map);
	map->channels = (uint8_t)channels;
	for (uint32_t i = 0; i < channels; i++)
		map->map[i] = positions[speakers][i];
	return true;
}

/* Success means the connect request was accepted, not that the stream is ready;
   audio_monitor_write discards audio until it is. */
struct audio_monitor *audio_monitor_create(uint32_t rate, enum speaker_layout speakers)
{
	pa_sample_spec spec = {PA_SAMPLE_FLOAT32LE, rate, (uint8_t)get_audio_channels(speakers)};
	pa_channel_map map;
	if (!channel_map_for(speakers, &map) || !pa_sample_spec_valid(&spec))
		return NULL;

	pthread_mutex_lock(&pulse_mutex);
	if (!connect_locked()) {
		pthread_mutex_unlock(&pulse_mutex);
		return NULL;
	}
	/* A NULL device leaves the choice of sink to the server. */
	const char *device = device_id && strcmp(device_id, "default") != 0 ? device_id : NULL;

	pa_threaded_mainloop_lock(mainloop);
	pa_stream *stream = pa_stream_new(context, "Monitor", &spec, &map);
	bool ok = false;
	if (stream) {
		/* Sets only the target length; fields at (uint32_t)-1 are left to the server. For 48000 Hz
		   stereo float, 60 ms is 2880 frames of 8 bytes, or 23040 bytes. */
		uint32_t bytes = (uint32_t)pa_usec_to_bytes(MONITOR_LATENCY_MS * 1000ULL, &spec);
		pa_buffer_attr attr = {(uint32_t)-1, bytes, (uint32_t)-1, (uint32_t)-1, (uint32_t)-1};
		ok = pa_stream_connect_playback(stream, device, &attr, PA_STREAM_ADJUST_LATENCY, NULL, NULL) >= 0;
		if (!ok)
			pa_stream_unref(stream);
	}
	pa_threaded_mainloop_unlock(mainloop);
	if (ok)
		live_monitors++;
	pthread_mutex_unlock(&pulse_mutex);

	if (!ok) {
		blog(LOG_WARNING, "Audio monitoring: could not open a stream on '%s'", device ? device : "default");
		return NULL;
	}

	struct audio_monitor *monitor = bzalloc(sizeof(*monitor));
	monitor->loop = mainloop;
	monitor->stream = stream;
	monitor->channels = spec.channels;
	monitor->rate = rate;
	return monitor;
}

void audio_monitor_destroy(struct audio_monitor *monitor)
{
	if (!monitor)
		return;
	pthread_mutex_lock(&pulse_mutex);
	pa_threaded_mainloop_lock(monitor->loop);
	pa_stream_disconnect(monitor->stream);
	pa_stream_unref(monitor->stream);
	pa_threaded_mainloop_unlock(monitor->loop);
	/* Lowered only after the stream is released and still under pulse_mutex, so connect_locked
	   cannot replace the connection under a living stream. */
	live_monitors--;
	pthread_mutex_unlock(&pulse_mutex);
	bfree(monitor->interleaved);
	bfree(monitor);
}

void audio_monitor_write(struct audio_monitor *monitor, float *const data[MAX_AUDIO_CHANNELS], size_t channels,
			 size_t frames)
{
	if (!monitor || channels != monitor->channels)
		return;
	/* The buffer only grows, so blocks of a steady size allocate once. Old contents need no
	   copying, as each call refills it. */
	if (monitor->capacity < frames) {
		bfree(monitor->interleaved);
		monitor->interleaved = bmalloc(frames * channels * sizeof(float));
		monitor->capacity = frames;
	}
	for (size_t i = 0; i < frames; i++)
		for (size_t ch = 0; ch < channels; ch++)
			monitor->interleaved[i * channels + ch] = data[ch][i];

	/* Not pulse_mutex: that one may be held across a slow connection attempt; the loop outlives the
	 * stream, and the caller serialises this call with audio_monitor_destroy. */
	pa_threaded_mainloop *loop = monitor->loop;
	pa_threaded_mainloop_lock(loop);
	if (pa_stream_get_state(monitor->stream) == PA_STREAM_READY) {
		size_t bytes = frames * channels * sizeof(float);
		size_t writable = pa_stream_writable_size(monitor->stream);
		/* Cuts to whole frames, and the rest of the block is dropped, not queued. With six
		   channels a frame is 24 bytes, so 1000 writable bytes become 984. */
		if (writable != (size_t)-1 && bytes > writable)
			bytes = writable - writable % (channels * sizeof(float));
		/* Without a free callback the library copies the data, so the buffer can be refilled by
		   the next call. */
		if (bytes)
			pa_stream_write(monitor->stream, monitor->interleaved, bytes, NULL, 0, PA_SEEK_RELATIVE);
	}
	pa_threaded_mainloop_unlock(loop);
}

/* Leaves the connection open while monitors still use it. Clearing the failure state lets the next
   connection attempt start at once, and the device falls back to "default". */
void audio_monitor_shutdown(void)
{
	pthread_mutex_lock(&pulse_mutex);
	if (live_monitors == 0)
		disconnect_locked();
	failed_once = false;
	last_failure = 0;
	bfree(device_name);
	bfree(device_id);
	device_name = NULL;
	device_id = NULL;
	pthread_mutex_unlock(&pulse_mutex);
}
