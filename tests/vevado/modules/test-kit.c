/* Stand-in for the browser-kit module: registers "tavix_kit_alert" with the kit's flags, icon, settings,
 * defaults, properties, missing files and "javascript_event" procedure, but renders no page. Page audio is
 * played on request through the test procedure "test_play_tone"; "javascript_event" calls are reported on the
 * source's signal of the same name instead of reaching a page. */
#include "zoz.h"
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-audio.h"
#include "zoz-properties.h"
#include "zoz-missing-files.h"
#include "util/platform.h"

#include <math.h>
#include <string.h>

ZOZ_DECLARE_MODULE()

#define KIT_DEFAULT_CSS "body { background-color: rgba(0, 0, 0, 0); margin: 0px auto; overflow: hidden; }"

struct kit_source {
	/* Borrowed from the engine: kit_create takes no reference and kit_destroy releases none. */
	zoz_source_t *source;
	/* Makes the first kit_update set the audio state even when reroute_audio equals the zeroed
	   field. */
	bool first_update;
	bool reroute_audio;
	/* Width and height stay 0 until the first kit_update copies them from the settings. */
	int width;
	int height;
};

static const char *kit_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return "AlertBox";
}

/* Takes the size over on every update but touches the audio state only on the first one or when
   reroute_audio changes. With reroute_audio off from the start, the first update switches audio
   off and a later resize leaves it alone. */
static void kit_update(void *data, zoz_data_t *settings)
{
	struct kit_source *kit = data;
	bool reroute = zoz_data_get_bool(settings, "reroute_audio");
	kit->width = (int)zoz_data_get_int(settings, "width");
	kit->height = (int)zoz_data_get_int(settings, "height");
	if (kit->first_update || reroute != kit->reroute_audio) {
		kit->first_update = false;
		kit->reroute_audio = reroute;
		zoz_source_set_audio_active(kit->source, reroute);
	}
}

/* The page's own audio: `amplitude` sine of 440 Hz, stereo, for "ms" milliseconds from timestamp "ts" (ns). */
static void kit_play_tone(void *data, calldata_t *cd)
{
	struct kit_source *kit = data;
	const double amplitude = calldata_float(cd, "amplitude");
	const long long ms = calldata_int(cd, "ms");
	const uint64_t ts = (uint64_t)calldata_int(cd, "ts");
	const uint32_t rate = 48000;
	/* 480 frames, which is 10 ms and exactly the size of samples; change both together. */
	const uint32_t packet = rate / 100;
	float samples[480];

	/* Sends whole packets, so a length that is no multiple of 10 ms is rounded up: 25 ms is 1200
	   frames, and the passes at 0, 480 and 960 send 1440. Nothing here sleeps; the packets go out
	   in one burst and their timestamps alone place them in time. */
	for (uint32_t done = 0; done < (uint32_t)(ms * rate / 1000); done += packet) {
		for (uint32_t i = 0; i < packet; i++)
			samples[i] = (float)(amplitude * sin(2.0 * M_PI * 440.0 * (double)(done + i) / rate));
		/* Both channels share one buffer. The phase counts from the start of the tone and the
		   timestamp grows by 10,000,000 ns per packet, so consecutive packets join without a gap
		   or a jump in the wave. */
		struct zoz_source_audio audio = {
			.data = {(const uint8_t *)samples, (const uint8_t *)samples},
			.frames = packet,
			.speakers = SPEAKERS_STEREO,
			.format = AUDIO_FORMAT_FLOAT_PLANAR,
			.samples_per_sec = rate,
			.timestamp = ts + (uint64_t)done * 1000000000ULL / rate,
		};
		zoz_source_output_audio(kit->source, &audio);
	}
}

static void kit_javascript_event(void *data, calldata_t *cd)
{
	struct kit_source *kit = data;
	const char *name = NULL;
	const char *json = NULL;
	/* An event without a name is dropped silently, while missing JSON below becomes the literal
	   null, so listeners still get a signal. */
	if (!calldata_get_string(cd, "eventName", &name) || !name)
		return;
	if (!calldata_get_string(cd, "jsonString", &json) || !json)
		json = "null";

	calldata_t out;
	calldata_init(&out);
	calldata_set_ptr(&out, "source", kit->source);
	calldata_set_string(&out, "eventName", name);
	calldata_set_string(&out, "jsonString", json);
	signal_handler_signal(zoz_source_get_signal_handler(kit->source), "javascript_event", &out);
	calldata_free(&out);
}

/* Reads no settings itself: it prepares the state and handlers, then requests an update that leads
   to kit_update. first_update has to be set before that request, or an update with reroute_audio
   off would skip the audio call. */
static void *kit_create(zoz_data_t *settings, zoz_source_t *source)
{
	UNUSED_PARAMETER(settings);
	struct kit_source *kit = bzalloc(sizeof(*kit));
	kit->source = source;
	kit->first_update = true;

	proc_handler_t *procs = zoz_source_get_proc_handler(source);
	proc_handler_add(procs, "void javascript_event(string eventName, string jsonString)", kit_javascript_event,
			 kit);
	proc_handler_add(procs, "void test_play_tone(float amplitude, int ms, int ts)", kit_play_tone, kit);
	/* Declares the signal that kit_javascript_event emits, with the same three parameters it fills
	   in. */
	signal_handler_add(zoz_source_get_signal_handler(source),
			   "void javascript_event(ptr source, string eventName, string jsonString)");

	/* The stored settings are applied by the engine once create returned. */
	zoz_source_update(source, NULL);
	return kit;
}

static void kit_destroy(void *data)
{
	bfree(data);
}

static uint32_t kit_width(void *data)
{
	struct kit_source *kit = data;
	return (uint32_t)kit->width;
}

static uint32_t kit_height(void *data)
{
	struct kit_source *kit = data;
	return (uint32_t)kit->height;
}

/* With these values a new source is 800 by 600 and its audio is inactive until reroute_audio is
   turned on. */
static void kit_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, "url", "");
	zoz_data_set_default_int(settings, "width", 800);
	zoz_data_set_default_int(settings, "height", 600);
	zoz_data_set_default_bool(settings, "reroute_audio", false);
	zoz_data_set_default_bool(settings, "fps_custom", false);
	zoz_data_set_default_int(settings, "fps", 30);
	zoz_data_set_default_string(settings, "css", KIT_DEFAULT_CSS);
	zoz_data_set_default_bool(settings, "shutdown", false);
	zoz_data_set_default_bool(settings, "restart_when_active", false);
	/* Matches index 1 in the level list of kit_properties, which is ReadZoz. */
	zoz_data_set_default_int(settings, "webpage_control_level", 1);
}

/* Keeps exactly one of the two inputs visible, the path or the URL. Both are looked up by name
   when the box changes, so the names must match those in kit_properties. */
static bool local_file_toggled(zoz_properties_t *props, zoz_property_t *p, zoz_data_t *settings)
{
	UNUSED_PARAMETER(p);
	bool local = zoz_data_get_bool(settings, "is_local_file");
	zoz_property_set_visible(zoz_properties_get(props, "url"), !local);
	zoz_property_set_visible(zoz_properties_get(props, "local_file"), local);
	return true;
}

static bool custom_fps_toggled(zoz_properties_t *props, zoz_property_t *p, zoz_data_t *settings)
{
	UNUSED_PARAMETER(p);
	zoz_property_set_visible(zoz_properties_get(props, "fps"), zoz_data_get_bool(settings, "fps_custom"));
	return true;
}

/* There is no page to reload, and false reports that the properties did not change. */
static bool refresh_clicked(zoz_properties_t *props, zoz_property_t *p, void *data)
{
	UNUSED_PARAMETER(props);
	UNUSED_PARAMETER(p);
	UNUSED_PARAMETER(data);
	return false;
}

/* The kit lists its properties with or without an instance. */
static zoz_properties_t *kit_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_set_flags(props, ZOZ_PROPERTIES_DEFER_UPDATE);

	zoz_property_set_modified_callback(zoz_properties_add_bool(props, "is_local_file", "LocalFile"),
					   local_file_toggled);
	zoz_properties_add_path(props, "local_file", "LocalFile", ZOZ_PATH_FILE, "*.*", NULL);
	zoz_properties_add_text(props, "url", "URL", ZOZ_TEXT_DEFAULT);
	zoz_properties_add_int(props, "width", "Width", 1, 8192, 1);
	zoz_properties_add_int(props, "height", "Height", 1, 8192, 1);
	zoz_properties_add_bool(props, "reroute_audio", "RerouteAudio");
	zoz_property_set_modified_callback(zoz_properties_add_bool(props, "fps_custom", "CustomFrameRate"),
					   custom_fps_toggled);
	zoz_properties_add_int(props, "fps", "FPS", 1, 60, 1);
	zoz_property_text_set_monospace(zoz_properties_add_text(props, "css", "CSS", ZOZ_TEXT_MULTILINE), true);
	zoz_properties_add_bool(props, "shutdown", "ShutdownSourceNotVisible");
	zoz_properties_add_bool(props, "restart_when_active", "RefreshBrowserActive");
	zoz_property_t *level = zoz_properties_add_list(props, "webpage_control_level", "WebpageControlLevel",
							ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_INT);
	/* The position is the stored value, from None as 0 to All as 5. Inserting a level in the
	   middle would change the meaning of saved settings and of the default. */
	static const char *levels[] = {"None", "ReadZoz", "ReadUser", "Basic", "Advanced", "All"};
	for (size_t i = 0; i < sizeof(levels) / sizeof(levels[0]); i++) {
		/* The longest key, the one ending in Advanced, takes 34 characters plus the terminator. */
		char key[64];
		snprintf(key, sizeof(key), "WebpageControlLevel.Level.%s", levels[i]);
		zoz_property_list_add_int(level, key, (long long)i);
	}
	zoz_properties_add_button(props, "refreshnocache", "RefreshNoCache", refresh_clicked);
	return props;
}

/* Receives the source that kit_missing_files attached to the entry. kit_update does not read
   local_file, so the new path takes effect through the stored settings, where the next missing
   files check finds it. */
static void replace_missing_local_file(void *src, const char *new_path, void *data)
{
	UNUSED_PARAMETER(data);
	zoz_source_t *source = src;
	zoz_data_t *settings = zoz_source_get_settings(source);
	zoz_data_set_string(settings, "local_file", new_path);
	zoz_source_update(source, settings);
	zoz_data_release(settings);
}

/* Reports a file only when local mode is on, the path is not empty and nothing exists there.
   Otherwise the caller gets an empty list, not null. */
static zoz_missing_files_t *kit_missing_files(void *data)
{
	struct kit_source *kit = data;
	zoz_missing_files_t *files = zoz_missing_files_create();
	zoz_data_t *settings = zoz_source_get_settings(kit->source);
	const char *path = zoz_data_get_string(settings, "local_file");
	if (zoz_data_get_bool(settings, "is_local_file") && *path && !os_file_exists(path))
		zoz_missing_files_add_file(files, zoz_missing_file_create(path, replace_missing_local_file,
									  ZOZ_MISSING_FILE_SOURCE, kit->source, NULL));
	/* Released last because path points into these settings. */
	zoz_data_release(settings);
	return files;
}

/* Shared by activate, deactivate, show and hide, which have no page to notify. */
static void kit_nothing(void *data)
{
	UNUSED_PARAMETER(data);
}

/* Draws nothing, though the source still reports its configured size. */
static void kit_render(void *data, gs_effect_t *effect)
{
	UNUSED_PARAMETER(data);
	UNUSED_PARAMETER(effect);
}

/* Has static storage, so the description and its callbacks stay valid after zoz_module_load
   returned. */
static struct zoz_source_info kit_alert_info = {
	.id = "tavix_kit_alert",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_AUDIO | ZOZ_SOURCE_CUSTOM_DRAW | ZOZ_SOURCE_INTERACTION |
			ZOZ_SOURCE_DO_NOT_DUPLICATE | ZOZ_SOURCE_SRGB,
	.icon_type = ZOZ_ICON_TYPE_BROWSER,
	.get_name = kit_get_name,
	.create = kit_create,
	.destroy = kit_destroy,
	.get_width = kit_width,
	.get_height = kit_height,
	.get_defaults = kit_defaults,
	.get_properties = kit_properties,
	.update = kit_update,
	.activate = kit_nothing,
	.deactivate = kit_nothing,
	.show = kit_nothing,
	.hide = kit_nothing,
	.video_render = kit_render,
	.missing_files = kit_missing_files,
};

bool zoz_module_load(void)
{
	zoz_register_source(&kit_alert_info);
	return true;
}
