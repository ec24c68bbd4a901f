/*
 * Records audio through PulseAudio's asynchronous API and passes it to the engine as float samples
 * with timestamps. Each source owns a threaded mainloop; creation only begins the connection, and
 * start_capture opens a stream once the context is ready, or again when the device setting
 * changes. Callbacks run on the mainloop thread with its lock held, and other threads take that
 * lock before they touch the context, the stream or the device id. Listing devices for the
 * properties is separate: it runs a short-lived mainloop of its own on the calling thread.
 */
#include "zoz.h"
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-audio.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/platform.h"

#include <pulse/pulseaudio.h>
#include <string.h>

/* "wasapi_input_capture" and "wasapi_output_capture": a PulseAudio record stream from a source (input) or
 * from a sink's monitor (output). Without a sound server the sources stay silent and list no devices. */

#define S_DEVICE_ID "device_id"
#define DEFAULT_DEVICE "default"
/* How long listing devices may wait for the server. */
#define LIST_TIMEOUT_USEC 2000000

/* loop is NULL when the mainloop could not be created or started; updates then do nothing and no
   audio is produced. context and stream may also be NULL and are checked before use. */
struct pulse_capture {
	zoz_source_t *source;
	bool output;

	pa_threaded_mainloop *loop;
	pa_context *context;
	pa_stream *stream;

	/* Guarded by the mainloop lock. */
	char *device_id;
	/* Format of the current stream, set by connect_stream before the stream exists. stream_read_cb
	   needs it to turn byte counts into frames and time. */
	uint32_t rate;
	enum speaker_layout speakers;
	size_t channels;
};

/* ---- device lists ---- */

struct device_list {
	bool output;
	bool done;
	zoz_property_t *list;
};

/* Called once for each source and a last time with eol non-zero, at the end of the list or on an
   error. info must not be read in that last call. The description is what the user sees, the name
   is what gets stored. */
static void list_sources_cb(pa_context *c, const pa_source_info *info, int eol, void *userdata)
{
	UNUSED_PARAMETER(c);
	struct device_list *dl = userdata;
	if (eol) {
		dl->done = true;
		return;
	}
	/* Monitors of sinks belong to the output type. */
	if (info->monitor_of_sink != PA_INVALID_INDEX)
		return;
	zoz_property_list_add_string(dl->list, info->description ? info->description : info->name, info->name);
}

static void list_sinks_cb(pa_context *c, const pa_sink_info *info, int eol, void *userdata)
{
	UNUSED_PARAMETER(c);
	struct device_list *dl = userdata;
	if (eol) {
		dl->done = true;
		return;
	}
	zoz_property_list_add_string(dl->list, info->description ? info->description : info->name, info->name);
}

/* Asks for the list as soon as the connection is ready. The list callbacks set done later; here it
   is set only when no answer can come any more. */
static void list_state_cb(pa_context *c, void *userdata)
{
	struct device_list *dl = userdata;
	switch (pa_context_get_state(c)) {
	case PA_CONTEXT_READY: {
		/* Dropping the reference does not cancel the request. A NULL operation means nothing was
		   sent, and without setting done the loop in add_devices would wait for the timeout. */
		pa_operation *op = dl->output ? pa_context_get_sink_info_list(c, list_sinks_cb, dl)
					      : pa_context_get_source_info_list(c, list_sources_cb, dl);
		if (op)
			pa_operation_unref(op);
		else
			dl->done = true;
		break;
	}
	case PA_CONTEXT_FAILED:
	case PA_CONTEXT_TERMINATED:
		dl->done = true;
		break;
	default:
		break;
	}
}

static void list_timeout_cb(pa_mainloop_api *api, pa_time_event *e, const struct timeval *tv, void *userdata)
{
	UNUSED_PARAMETER(api);
	UNUSED_PARAMETER(e);
	UNUSED_PARAMETER(tv);
	struct device_list *dl = userdata;
	/* Devices added before the timeout stay in the list. */
	dl->done = true;
}

/* Adds the server's devices to `list`; returns at once without a server and within LIST_TIMEOUT_USEC when
 * the server does not answer. */
static void add_devices(zoz_property_t *list, bool output)
{
	pa_mainloop *ml = pa_mainloop_new();
	if (!ml)
		return;
	pa_mainloop_api *api = pa_mainloop_get_api(ml);
	pa_context *c = pa_context_new(api, "tavixlive device list");
	/* Lives on the stack, which works because the callbacks run only inside calls made by this
	   function and are detached before it returns. For the same reason it needs no lock. */
	struct device_list dl = {.output = output, .list = list};

	if (c) {
		pa_context_set_state_callback(c, list_state_cb, &dl);
		/* NOAUTOSPAWN keeps the library from launching a sound server just to fill a list. */
		if (pa_context_connect(c, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) >= 0) {
			struct timeval tv;
			pa_timeval_add(pa_gettimeofday(&tv), LIST_TIMEOUT_USEC);
			pa_time_event *timeout = api->time_new(api, &tv, list_timeout_cb, &dl);
			/* Each pass blocks until something happens, and the timer counts as such, so it wakes
			   the loop when the server stays quiet. */
			while (!dl.done && pa_mainloop_iterate(ml, 1, NULL) >= 0)
				;
			if (timeout)
				api->time_free(timeout);
			/* Disconnecting can call list_state_cb once more, so dl must still be valid here. The
			   mainloop is freed last because the timer and the context are built on its API. */
			pa_context_disconnect(c);
		}
		pa_context_set_state_callback(c, NULL, NULL);
		pa_context_unref(c);
	}
	pa_mainloop_free(ml);
}

static zoz_properties_t *get_properties(bool output)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *list = zoz_properties_add_list(props, S_DEVICE_ID, zoz_module_text("Device"),
						       ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	/* Added before the server is asked, so the default can be chosen even when no device is found. */
	zoz_property_list_add_string(list, zoz_module_text("Default"), DEFAULT_DEVICE);
	add_devices(list, output);
	return props;
}

static zoz_properties_t *input_get_properties(void *data)
{
	UNUSED_PARAMETER(data);
	return get_properties(false);
}

static zoz_properties_t *output_get_properties(void *data)
{
	UNUSED_PARAMETER(data);
	return get_properties(true);
}

/* ---- capture (mainloop thread or mainloop lock held) ---- */

static void stream_read_cb(pa_stream *s, size_t nbytes, void *userdata)
{
	UNUSED_PARAMETER(nbytes);
	struct pulse_capture *pc = userdata;
	const void *data;
	size_t bytes;

	while (pa_stream_readable_size(s) > 0) {
		/* Zero bytes means the buffer is empty, and then pa_stream_drop must not be called. A hole
		   is different: data is NULL but bytes is not zero, and it has to be dropped like a normal
		   fragment. */
		if (pa_stream_peek(s, &data, &bytes) < 0 || !bytes)
			break;
		/* With stereo floats a frame takes 4 * 2 = 8 bytes, so 9600 bytes are 1200 frames, or 25
		   ms at 48000 Hz. */
		size_t frames = bytes / (sizeof(float) * pc->channels);
		/* A hole (data NULL) carries no samples; the mixer fills the gap from the timestamps. */
		if (data && frames) {
			uint64_t duration = (uint64_t)frames * 1000000000ULL / pc->rate;
			uint64_t now = os_gettime_ns();
			/* The fragment has just been recorded, so its first sample is about one duration old:
			   the timestamp is now minus that duration, held at 0 so the unsigned subtraction
			   cannot wrap. */
			struct zoz_source_audio audio = {
				.data = {data},
				.frames = (uint32_t)frames,
				.speakers = pc->speakers,
				.format = AUDIO_FORMAT_FLOAT,
				.samples_per_sec = pc->rate,
				.timestamp = now > duration ? now - duration : 0,
			};
			zoz_source_output_audio(pc->source, &audio);
		}
		/* Releases the fragment and moves on to the next one. The data pointer is invalid from
		   here on, so the output call has to come first. */
		pa_stream_drop(s);
	}
}

/* Reports failures that arrive after the connect request was accepted; those refused at once are
   logged by connect_stream. */
static void stream_state_cb(pa_stream *s, void *userdata)
{
	struct pulse_capture *pc = userdata;
	if (pa_stream_get_state(s) == PA_STREAM_FAILED)
		blog(LOG_WARNING, "Audio capture '%s': the stream from '%s' failed: %s",
		     zoz_source_get_name(pc->source), pc->device_id ? pc->device_id : "",
		     pa_strerror(pa_context_errno(pc->context)));
}

static void stop_stream(struct pulse_capture *pc)
{
	if (!pc->stream)
		return;
	/* The callbacks are removed before disconnecting so that the shutdown does not call back into
	   pc. Setting stream to NULL at the end makes a second call harmless. */
	pa_stream_set_read_callback(pc->stream, NULL, NULL);
	pa_stream_set_state_callback(pc->stream, NULL, NULL);
	pa_stream_disconnect(pc->stream);
	pa_stream_unref(pc->stream);
	pc->stream = NULL;
}

/* Replaces the current stream, if there is one, with a new one from the given device; NULL lets
   the server pick its default source. Call it with the context ready and the mainloop lock held,
   or from a mainloop callback. */
static void connect_stream(struct pulse_capture *pc, const char *device)
{
	stop_stream(pc);

	struct zoz_audio_info info;
	/* Records in the engine's own rate and layout, so the server does the resampling and remixing.
	   Before audio is set up, 48000 Hz stereo is used. */
	if (!zoz_get_audio_info(&info)) {
		info.samples_per_sec = 48000;
		info.speakers = SPEAKERS_STEREO;
	}
	pc->rate = info.samples_per_sec;
	pc->speakers = info.speakers;
	pc->channels = get_audio_channels(info.speakers);
	/* A layout without channels would make the frame size zero, and stream_read_cb divides by it. */
	if (!pc->channels) {
		pc->speakers = SPEAKERS_STEREO;
		pc->channels = 2;
	}

	pa_sample_spec spec = {.format = PA_SAMPLE_FLOAT32LE, .rate = pc->rate, .channels = (uint8_t)pc->channels};
	pa_channel_map map;
	/* The "extend" variant also gives a valid map for channel counts that the WAVEEX layout does
	   not define, by filling up with auxiliary channels. */
	pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);

	pc->stream = pa_stream_new(pc->context, "tavixlive capture", &spec, &map);
	if (!pc->stream)
		return;
	pa_stream_set_read_callback(pc->stream, stream_read_cb, pc);
	pa_stream_set_state_callback(pc->stream, stream_state_cb, pc);

	/* About 25 ms per fragment keeps latency low without waking up too often. */
	pa_buffer_attr attr = {
		.maxlength = (uint32_t)-1,
		.tlength = (uint32_t)-1,
		.prebuf = (uint32_t)-1,
		.minreq = (uint32_t)-1,
		.fragsize = (uint32_t)pa_usec_to_bytes(25000, &spec),
	};
	/* The return value only tells whether the request could be sent. ADJUST_LATENCY lets the
	   server set the device's own latency to suit the fragment size asked for above. */
	if (pa_stream_connect_record(pc->stream, device, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
		blog(LOG_WARNING, "Audio capture '%s': cannot record from '%s': %s", zoz_source_get_name(pc->source),
		     device ? device : DEFAULT_DEVICE, pa_strerror(pa_context_errno(pc->context)));
		stop_stream(pc);
	}
}

/* PulseAudio records what a sink plays through a source named after it with ".monitor" appended.
   sizeof(".monitor") is 9 and includes the terminating zero, so a sink named "sink0" needs 5 + 9 =
   14 bytes. */
static void monitor_of_sink(struct pulse_capture *pc, const char *sink)
{
	char *monitor = bmalloc(strlen(sink) + sizeof(".monitor"));
	strcpy(monitor, sink);
	strcat(monitor, ".monitor");
	connect_stream(pc, monitor);
	bfree(monitor);
}

static void server_info_cb(pa_context *c, const pa_server_info *info, void *userdata)
{
	UNUSED_PARAMETER(c);
	struct pulse_capture *pc = userdata;
	/* The device may have changed again while the server answered. */
	if (!pc->device_id || strcmp(pc->device_id, DEFAULT_DEVICE) != 0)
		return;
	/* The connect replaces a stream opened in the meantime, so several answers in a row still
	   leave one stream. */
	if (info && info->default_sink_name)
		monitor_of_sink(pc, info->default_sink_name);
}

/* (Re)starts recording from the configured device once the server is there. */
static void start_capture(struct pulse_capture *pc)
{
	/* Before the context is ready there is nothing to connect with. The device id is already
	   stored, and context_state_cb calls this again on READY. */
	if (!pc->context || pa_context_get_state(pc->context) != PA_CONTEXT_READY)
		return;
	const char *device = pc->device_id && *pc->device_id ? pc->device_id : DEFAULT_DEVICE;
	bool is_default = strcmp(device, DEFAULT_DEVICE) == 0;

	if (!pc->output) {
		connect_stream(pc, is_default ? NULL : device);
	} else if (is_default) {
		/* The default sink's name has to be asked for first, so recording resumes later, in
		   server_info_cb. The old stream is stopped now, or it would go on recording the previous
		   device until the answer comes. */
		stop_stream(pc);
		pa_operation *op = pa_context_get_server_info(pc->context, server_info_cb, pc);
		if (op)
			pa_operation_unref(op);
	} else {
		monitor_of_sink(pc, device);
	}
}

static void context_state_cb(pa_context *c, void *userdata)
{
	struct pulse_capture *pc = userdata;
	switch (pa_context_get_state(c)) {
	case PA_CONTEXT_READY:
		start_capture(pc);
		break;
	case PA_CONTEXT_FAILED:
		blog(LOG_INFO, "Audio capture '%s': no sound server (%s); the source stays silent",
		     zoz_source_get_name(pc->source), pa_strerror(pa_context_errno(c)));
		break;
	default:
		break;
	}
}

/* ---- source ---- */

static void capture_update(void *data, zoz_data_t *settings)
{
	struct pulse_capture *pc = data;
	const char *device = zoz_data_get_string(settings, S_DEVICE_ID);

	if (!pc->loop)
		return;
	pa_threaded_mainloop_lock(pc->loop);
	/* device_id is NULL until the first update, so that one always counts as a change. Later
	   updates with the same device leave the running stream alone. */
	bool changed = !pc->device_id || strcmp(pc->device_id, device) != 0;
	if (changed) {
		bfree(pc->device_id);
		pc->device_id = bstrdup(device);
		start_capture(pc);
	}
	pa_threaded_mainloop_unlock(pc->loop);
}

static void *capture_create(zoz_data_t *settings, zoz_source_t *source, bool output)
{
	struct pulse_capture *pc = bzalloc(sizeof(*pc));
	pc->source = source;
	pc->output = output;

	/* Connecting is asynchronous: the stream starts from the context's state callback. */
	pc->loop = pa_threaded_mainloop_new();
	if (pc->loop && pa_threaded_mainloop_start(pc->loop) >= 0) {
		/* The mainloop thread is already running, so the lock keeps it from reporting a state
		   before the callback and pc->context are set. */
		pa_threaded_mainloop_lock(pc->loop);
		pc->context = pa_context_new(pa_threaded_mainloop_get_api(pc->loop), "tavixlive");
		if (pc->context) {
			pa_context_set_state_callback(pc->context, context_state_cb, pc);
			pa_context_connect(pc->context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL);
		}
		pa_threaded_mainloop_unlock(pc->loop);
	} else if (pc->loop) {
		pa_threaded_mainloop_free(pc->loop);
		pc->loop = NULL;
	}

	/* Stores the device id. The connection is usually still being made at this point, and the
	   stream then starts from the READY state. */
	capture_update(pc, settings);
	return pc;
}

static void *input_create(zoz_data_t *settings, zoz_source_t *source)
{
	return capture_create(settings, source, false);
}

static void *output_create(zoz_data_t *settings, zoz_source_t *source)
{
	return capture_create(settings, source, true);
}

static void capture_destroy(void *data)
{
	struct pulse_capture *pc = data;
	if (pc->loop) {
		pa_threaded_mainloop_lock(pc->loop);
		stop_stream(pc);
		if (pc->context) {
			/* The callback is cleared first so that the disconnect does not report a state change
			   to a source being destroyed. */
			pa_context_set_state_callback(pc->context, NULL, NULL);
			pa_context_disconnect(pc->context);
			pa_context_unref(pc->context);
		}
		pa_threaded_mainloop_unlock(pc->loop);
		/* Must be called without the lock: stopping waits for the mainloop thread, which needs the
		   lock to finish. Once it has stopped, no callback can run and pc may be freed. */
		pa_threaded_mainloop_stop(pc->loop);
		pa_threaded_mainloop_free(pc->loop);
	}
	bfree(pc->device_id);
	bfree(pc);
}

static void capture_get_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, S_DEVICE_ID, DEFAULT_DEVICE);
}

static const char *input_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("AudioInput");
}

static const char *output_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("AudioOutput");
}

const struct zoz_source_info wasapi_input_capture_info = {
	.id = "wasapi_input_capture",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_AUDIO | ZOZ_SOURCE_DO_NOT_DUPLICATE,
	.icon_type = ZOZ_ICON_TYPE_AUDIO_INPUT,
	.get_name = input_get_name,
	.create = input_create,
	.destroy = capture_destroy,
	.get_defaults = capture_get_defaults,
	.get_properties = input_get_properties,
	.update = capture_update,
};

/* Differs from the input type only in its id, name, icon, create and properties functions; the
   create function sets the output flag that makes start_capture record a sink's monitor. */
const struct zoz_source_info wasapi_output_capture_info = {
	.id = "wasapi_output_capture",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_AUDIO | ZOZ_SOURCE_DO_NOT_DUPLICATE,
	.icon_type = ZOZ_ICON_TYPE_AUDIO_OUTPUT,
	.get_name = output_get_name,
	.create = output_create,
	.destroy = capture_destroy,
	.get_defaults = capture_get_defaults,
	.get_properties = output_get_properties,
	.update = capture_update,
};
