/*
 * Grabs the pixels of one monitor and hands them to a source as async video. A thread per source
 * owns an X connection; on each pass of its loop it takes over the settings, turns the chosen
 * monitor into a rectangle of the root window, grabs that rectangle, adds the pointer if wanted
 * and outputs the result. The settings callback never touches that connection: it stores values
 * under a mutex and raises a flag that the thread picks up on its next pass. The mutex and the
 * settings must therefore be ready before the thread starts, and go only after it has stopped.
 */
#include "xcb-capture.h"

#include "zoz.h"
#include "zoz-module.h"
#include "zoz-source.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/randr.h>

/* "monitor_capture": one monitor (an XRandR monitor, or the whole screen without XRandR) of the X display,
 * grabbed once per canvas frame while the source is shown and handed over as async frames. */

#define S_MONITOR "monitor"
/* When not empty, this name decides and the index in "monitor" is ignored. */
#define S_MONITOR_ID "monitor_id"
#define S_CAPTURE_CURSOR "capture_cursor"
/* Read only when "capture_cursor" has no user value. */
#define S_SHOW_CURSOR "show_cursor"
/* Monitor geometry is looked up again this often (in frames), so a changed layout is followed. */
#define GEOMETRY_REFRESH_FRAMES 60

/* In a callback, `name` is borrowed and must be copied if it is needed after the call returns. */
struct monitor_rect {
	char *name;
	int16_t x, y;
	uint16_t width, height;
};

struct monitor_capture {
	struct xcb_capture_thread ct;

	/* Guards the fields below, which the settings callback writes while the capture thread reads
	   them. */
	pthread_mutex_t mutex;
	int monitor;
	char *monitor_id;
	bool cursor;
	/* Makes the thread look the monitor up on its next pass instead of waiting for the periodic
	   refresh. */
	bool changed;
};

/* ---- monitors ---- */

typedef void (*monitor_cb)(void *param, size_t index, const struct monitor_rect *rect);

/* Calls `cb` for every monitor in XRandR order; the whole screen counts as one when XRandR lists none. */
static size_t enum_monitors(xcb_connection_t *conn, xcb_screen_t *screen, monitor_cb cb, void *param)
{
	size_t count = 0;
	const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn, &xcb_randr_id);
	xcb_randr_get_monitors_reply_t *reply =
		ext && ext->present
			? xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, screen->root, 1), NULL)
			: NULL;

	if (reply) {
		xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply);
		for (; it.rem; xcb_randr_monitor_info_next(&it)) {
			xcb_randr_monitor_info_t *info = it.data;
			/* XRandR gives the name as an atom, so reading it costs one more round trip per
			   monitor. */
			xcb_get_atom_name_reply_t *name =
				xcb_get_atom_name_reply(conn, xcb_get_atom_name(conn, info->name), NULL);
			struct dstr text = {0};
			/* Atom names come without a closing NUL, hence the copy by length. If the name cannot
			   be read, the position in the list serves as name, such as "0" for the first monitor. */
			if (name)
				dstr_ncopy(&text, xcb_get_atom_name_name(name),
					   (size_t)xcb_get_atom_name_name_length(name));
			else
				dstr_printf(&text, "%zu", count);
			struct monitor_rect rect = {text.array, info->x, info->y, info->width, info->height};
			cb(param, count++, &rect);
			dstr_free(&text);
			free(name);
		}
		free(reply);
	}

	/* Reached when the extension is absent, when the request failed and when the list was empty,
	   so `cb` runs at least once in any case. */
	if (!count) {
		struct monitor_rect rect = {"screen", 0, 0, screen->width_in_pixels, screen->height_in_pixels};
		cb(param, count++, &rect);
	}
	return count;
}

/* "Display 2 (HDMI-1): 1920x1080 @ 1920,0": the number the host counts by, then the output's own name. */
static void add_monitor_item(void *param, size_t index, const struct monitor_rect *rect)
{
	zoz_property_t *list = param;
	struct dstr name = {0};
	dstr_printf(&name, "%s %zu (%s): %ux%u @ %d,%d", zoz_module_text("Monitor"), index + 1, rect->name, rect->width,
		    rect->height, rect->x, rect->y);
	/* The stored value is the output's name, not the label, so a saved choice does not depend on
	   list order, position or resolution. */
	zoz_property_list_add_string(list, name.array, rect->name);
	dstr_free(&name);
}

/* `id` and `index` are the wish that goes in, `rect` is the answer that comes out. */
struct monitor_choice {
	const char *id;
	int index;
	struct monitor_rect rect;
};

/* Runs once per monitor and lets a later match overwrite an earlier one. With `id` "HDMI-1" and
   the monitors "DP-1" and "HDMI-1", the first call stores DP-1 and the second replaces it; if
   HDMI-1 is unplugged, DP-1 stays. */
static void choose_monitor(void *param, size_t index, const struct monitor_rect *rect)
{
	struct monitor_choice *choice = param;
	bool by_id = choice->id && *choice->id && strcmp(choice->id, rect->name) == 0;
	bool by_index = (!choice->id || !*choice->id) && (size_t)choice->index == index;
	/* The first monitor stands in until the chosen one turns up. */
	if (by_id || by_index || index == 0) {
		choice->rect = *rect;
		/* The name belongs to enum_monitors, which frees it after the callback, so the pointer
		   must not be kept. */
		choice->rect.name = NULL;
	}
}

/* ---- capture thread ---- */

static void *capture_thread(void *param)
{
	struct monitor_capture *mc = param;
	os_set_thread_name("monitor-capture");

	xcb_screen_t *screen = NULL;
	xcb_connection_t *conn = xcb_capture_connect(&screen);
	if (!conn) {
		blog(LOG_INFO, "Monitor capture '%s': no X display; the source shows nothing",
		     zoz_source_get_name(mc->ct.source));
		return NULL;
	}
	if (!xcb_capture_depth_supported(conn, screen->root_depth)) {
		blog(LOG_WARNING, "Monitor capture '%s': screens of depth %u are not supported",
		     zoz_source_get_name(mc->ct.source), screen->root_depth);
		xcb_disconnect(conn);
		return NULL;
	}

	struct xcb_grab grab = {.conn = conn};
	struct monitor_rect rect = {0};
	bool cursor = false;
	/* Starts at the limit so that the first pass already looks up the geometry; `rect` is still
	   empty until then. */
	uint32_t frames_since_lookup = GEOMETRY_REFRESH_FRAMES;
	uint64_t next = os_gettime_ns();

	while (xcb_capture_thread_wait(&mc->ct, &next)) {
		pthread_mutex_lock(&mc->mutex);
		bool changed = mc->changed;
		mc->changed = false;
		/* `id` borrows the string that monitor_update frees, so the lock has to be held until the
		   lookup is done. */
		struct monitor_choice choice = {.id = mc->monitor_id, .index = mc->monitor};
		cursor = mc->cursor;
		if (changed || frames_since_lookup >= GEOMETRY_REFRESH_FRAMES) {
			enum_monitors(conn, screen, choose_monitor, &choice);
			rect = choice.rect;
			frames_since_lookup = 0;
		}
		pthread_mutex_unlock(&mc->mutex);
		/* Counts passes, including those whose grab fails. It is 1 after the pass that did the
		   lookup and reaches 60 before the 61st, which looks up again. */
		frames_since_lookup++;

		/* A failed grab costs only this frame; the loop goes on and a later lookup can bring a
		   usable rectangle. */
		if (!xcb_grab_image(&grab, screen->root, rect.x, rect.y, rect.width, rect.height))
			continue;
		if (cursor)
			xcb_grab_draw_cursor(&grab, rect.x, rect.y);

		/* Unlike a failed grab, a failed output ends the thread's loop for good. */
		if (!xcb_capture_output(&mc->ct, &grab, "Monitor capture"))
			break;
	}

	xcb_grab_free(&grab);
	xcb_disconnect(conn);
	return NULL;
}

/* ---- source ---- */

static const char *monitor_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("MonitorCapture");
}

/* The "monitor" setting is an index; imported collections may carry it as text such as ":1". */
static int read_monitor_index(zoz_data_t *settings)
{
	zoz_data_item_t *item = zoz_data_item_byname(settings, S_MONITOR);
	int index = 0;
	if (item && zoz_data_item_gettype(item) == ZOZ_DATA_STRING) {
		/* ":1" gives 1 and "2" gives 2; text without a leading number gives 0 through atoi. */
		const char *text = zoz_data_item_get_string(item);
		const char *digits = strchr(text, ':');
		index = atoi(digits ? digits + 1 : text);
	} else if (item) {
		index = (int)zoz_data_item_get_int(item);
	}
	zoz_data_item_release(&item);
	return index < 0 ? 0 : index;
}

static void monitor_update(void *data, zoz_data_t *settings)
{
	struct monitor_capture *mc = data;
	bool cursor = zoz_data_get_bool(settings, S_CAPTURE_CURSOR);
	/* The older key counts only if the user set it and did not set the newer one; otherwise the
	   newer key or its default holds. */
	if (!zoz_data_has_user_value(settings, S_CAPTURE_CURSOR) && zoz_data_has_user_value(settings, S_SHOW_CURSOR))
		cursor = zoz_data_get_bool(settings, S_SHOW_CURSOR);

	pthread_mutex_lock(&mc->mutex);
	mc->monitor = read_monitor_index(settings);
	bfree(mc->monitor_id);
	mc->monitor_id = bstrdup(zoz_data_get_string(settings, S_MONITOR_ID));
	mc->cursor = cursor;
	mc->changed = true;
	pthread_mutex_unlock(&mc->mutex);
}

static void *monitor_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct monitor_capture *mc = bzalloc(sizeof(*mc));
	pthread_mutex_init_value(&mc->mutex);
	/* Fills in the settings before the thread exists, so its first pass finds a complete choice. */
	monitor_update(mc, settings);

	xcb_capture_thread_start(&mc->ct, source, capture_thread, mc, "Monitor capture");
	return mc;
}

static void monitor_destroy(void *data)
{
	struct monitor_capture *mc = data;
	/* Has to come first: the thread locks the mutex and reads `monitor_id`, both of which go
	   below. */
	xcb_capture_thread_stop(&mc->ct);
	pthread_mutex_destroy(&mc->mutex);
	bfree(mc->monitor_id);
	bfree(mc);
}

static void monitor_show(void *data)
{
	struct monitor_capture *mc = data;
	os_atomic_store_long(&mc->ct.showing, 1);
}

static void monitor_hide(void *data)
{
	struct monitor_capture *mc = data;
	os_atomic_store_long(&mc->ct.showing, 0);
}

static void monitor_get_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_int(settings, S_MONITOR, 0);
	/* With the empty name the index decides, so a new source shows the first monitor. */
	zoz_data_set_default_string(settings, S_MONITOR_ID, "");
	zoz_data_set_default_bool(settings, S_CAPTURE_CURSOR, true);
}

static zoz_properties_t *monitor_get_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *list = zoz_properties_add_list(props, S_MONITOR_ID, zoz_module_text("Monitor"),
						       ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	/* Uses a connection of its own, apart from the capture thread's. Without a display the list
	   stays empty but the other property is still offered. */
	xcb_screen_t *screen = NULL;
	xcb_connection_t *conn = xcb_capture_connect(&screen);
	if (conn) {
		enum_monitors(conn, screen, add_monitor_item, list);
		xcb_disconnect(conn);
	}
	zoz_properties_add_bool(props, S_CAPTURE_CURSOR, zoz_module_text("CaptureCursor"));
	return props;
}

const struct zoz_source_info monitor_capture_info = {
	.id = "monitor_capture",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_ASYNC_VIDEO | ZOZ_SOURCE_DO_NOT_DUPLICATE,
	.icon_type = ZOZ_ICON_TYPE_DESKTOP_CAPTURE,
	.get_name = monitor_get_name,
	.create = monitor_create,
	.destroy = monitor_destroy,
	.get_defaults = monitor_get_defaults,
	.get_properties = monitor_get_properties,
	.update = monitor_update,
	.show = monitor_show,
	.hide = monitor_hide,
};
