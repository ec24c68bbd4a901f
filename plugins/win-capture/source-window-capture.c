/*
 * Finds one window by its title, class and executable and hands its pixels to a source as async
 * video. A thread per source scores the existing windows against the saved parts, holds on to the
 * best one, redirects it through Composite and grabs its named pixmap on each pass that can read
 * it. Settings arrive through a struct shared under a mutex, with a flag that forces a new search.
 * The property list walks the windows with the same code as the search, so what it saves is
 * spelled exactly as the search will compare it.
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
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/composite.h>

/* "window_capture": one top-level X window, kept off-screen by the Composite extension so it can be read
 * even when covered, grabbed once per canvas frame while the source is shown. The window is remembered as
 * "title:class:exe" (":" inside a part written "#3A") and found again by the part "priority" names. */

#define S_WINDOW "window"
/* Decides which part must match when title, class and executable do not all agree. */
#define S_PRIORITY "priority"
#define S_CURSOR "cursor"

/* These numbers are stored in the settings, so changing them would change the meaning of saved
   sources. */
enum window_priority {
	WINDOW_PRIORITY_CLASS = 0,
	WINDOW_PRIORITY_TITLE = 1,
	WINDOW_PRIORITY_EXE = 2,
};

/* The window is looked up again this often (in frames) when it is gone or was never found. */
#define LOOKUP_FRAMES 30

struct window_atoms {
	xcb_atom_t client_list;
	xcb_atom_t net_wm_name;
	xcb_atom_t utf8_string;
	xcb_atom_t net_wm_pid;
};

/* One top-level window, its parts already escaped. */
struct window_entry {
	/* The strings live only during the callback; report_window frees them right after it. */
	xcb_window_t id;
	char *title;
	char *class_name;
	char *exe;
};

struct window_capture {
	struct xcb_capture_thread ct;

	/* Guards the fields below. The capture thread also holds it while it searches, because the
	   search borrows the strings. */
	pthread_mutex_t mutex;
	/* The three parts stay escaped as in the setting and are compared with the equally escaped
	   parts of live windows. */
	char *title;
	char *class_name;
	char *exe;
	enum window_priority priority;
	bool cursor;
	bool changed;
};

/* ---- window names ---- */

static char *escape_part(const char *text, size_t len)
{
	/* `text` need not end in NUL; `len` bounds it. "a:b" becomes "a#3Ab", which leaves ":" free as
	   the separator. The result is never NULL, and the caller frees it with bfree. */
	struct dstr out = {0};
	dstr_ncopy(&out, text ? text : "", text ? len : 0);
	dstr_replace(&out, ":", "#3A");
	return out.array ? out.array : bstrdup("");
}

/* Splits "title:class:exe" into its three (still escaped) parts; missing parts are empty. */
static void split_window_setting(const char *setting, char **title, char **class_name, char **exe)
{
	/* "Notes:Editor:edit" gives "Notes", "Editor" and "edit"; "Notes" alone gives the title and
	   two empty strings. After the second colon the rest goes to `exe` whole. The caller owns all
	   three results. */
	const char *s = setting ? setting : "";
	const char *c1 = strchr(s, ':');
	const char *c2 = c1 ? strchr(c1 + 1, ':') : NULL;
	*title = bstrdup_n(s, c1 ? (size_t)(c1 - s) : strlen(s));
	*class_name = c1 ? bstrdup_n(c1 + 1, c2 ? (size_t)(c2 - c1 - 1) : strlen(c1 + 1)) : bstrdup("");
	*exe = bstrdup(c2 ? c2 + 1 : "");
}

static void load_atoms(xcb_connection_t *conn, struct window_atoms *atoms)
{
	atoms->client_list = xcb_capture_atom(conn, "_NET_CLIENT_LIST");
	atoms->net_wm_name = xcb_capture_atom(conn, "_NET_WM_NAME");
	atoms->utf8_string = xcb_capture_atom(conn, "UTF8_STRING");
	atoms->net_wm_pid = xcb_capture_atom(conn, "_NET_WM_PID");
}

static xcb_get_property_reply_t *get_property(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property,
					      xcb_atom_t type)
{
	/* An atom that could not be resolved counts as a property the window does not have. */
	if (property == XCB_ATOM_NONE)
		return NULL;
	/* The length is in units of four bytes, so at most 16384 bytes are read and a longer value is
	   cut. A property of another type than the one asked for comes back with no value. */
	xcb_get_property_reply_t *reply =
		xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 4096), NULL);
	/* Absent, empty and wrongly typed properties all become NULL here, so callers test one case
	   only. They free a reply they get with free. */
	if (reply && !xcb_get_property_value_length(reply)) {
		free(reply);
		return NULL;
	}
	return reply;
}

static char *window_title(xcb_connection_t *conn, const struct window_atoms *atoms, xcb_window_t window)
{
	/* The UTF-8 title is preferred; the older WM_NAME, in whatever type it has, is read only when
	   that one is missing or empty. */
	xcb_get_property_reply_t *reply = get_property(conn, window, atoms->net_wm_name, atoms->utf8_string);
	if (!reply)
		reply = get_property(conn, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
	char *title = reply ? escape_part(xcb_get_property_value(reply), (size_t)xcb_get_property_value_length(reply))
			    : escape_part("", 0);
	free(reply);
	return title;
}

/* WM_CLASS holds the instance name and then the class name, each ending in NUL. */
static char *window_class(xcb_connection_t *conn, xcb_window_t window)
{
	xcb_get_property_reply_t *reply = get_property(conn, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
	char *result = NULL;
	if (reply) {
		const char *value = xcb_get_property_value(reply);
		size_t len = (size_t)xcb_get_property_value_length(reply);
		/* "edit", NUL, "Editor", NUL is 12 bytes: `first` is 4, and since 5 < 12 the class is read
		   from offset 5, giving "Editor". With only "edit" and its NUL, 5 < 5 fails and the
		   instance name is used. The bounded length keeps the scan inside the value even if a NUL
		   is missing. */
		size_t first = strnlen(value, len);
		if (first + 1 < len)
			result = escape_part(value + first + 1, strnlen(value + first + 1, len - first - 1));
		else
			result = escape_part(value, first);
	}
	free(reply);
	return result ? result : escape_part("", 0);
}

static char *window_exe(xcb_connection_t *conn, const struct window_atoms *atoms, xcb_window_t window)
{
	xcb_get_property_reply_t *reply = get_property(conn, window, atoms->net_wm_pid, XCB_ATOM_CARDINAL);
	char *result = NULL;
	/* The value length is in bytes; a shorter value could not hold the 32-bit process id read
	   next. */
	if (reply && xcb_get_property_value_length(reply) >= 4) {
		uint32_t pid = *(const uint32_t *)xcb_get_property_value(reply);
		char link[64];
		char target[PATH_MAX];
		snprintf(link, sizeof(link), "/proc/%u/exe", pid);
		/* readlink adds no NUL, hence the byte kept free for it. It fails when the process is gone
		   or may not be inspected, and the executable is then left empty. */
		ssize_t len = readlink(link, target, sizeof(target) - 1);
		if (len > 0) {
			target[len] = 0;
			const char *base = strrchr(target, '/');
			base = base ? base + 1 : target;
			result = escape_part(base, strlen(base));
		}
	}
	free(reply);
	return result ? result : escape_part("", 0);
}

typedef void (*window_cb)(void *param, const struct window_entry *entry);

static void report_window(xcb_connection_t *conn, const struct window_atoms *atoms, xcb_window_t id, window_cb cb,
			  void *param)
{
	struct window_entry entry = {
		.id = id,
		.title = window_title(conn, atoms, id),
		.class_name = window_class(conn, id),
		.exe = window_exe(conn, atoms, id),
	};
	/* A window with neither title nor class is passed over, even if its executable is known. */
	if (*entry.title || *entry.class_name)
		cb(param, &entry);
	bfree(entry.title);
	bfree(entry.class_name);
	bfree(entry.exe);
}

/* Calls `cb` for every top-level window: the window manager's client list, or without one the mapped
 * children of the root window. */
static void enum_windows(xcb_connection_t *conn, xcb_screen_t *screen, const struct window_atoms *atoms, window_cb cb,
			 void *param)
{
	/* A missing or empty client list gives NULL and leads to the walk over the root's children
	   below. */
	xcb_get_property_reply_t *list = get_property(conn, screen->root, atoms->client_list, XCB_ATOM_WINDOW);
	if (list) {
		const xcb_window_t *windows = xcb_get_property_value(list);
		int count = xcb_get_property_value_length(list) / (int)sizeof(xcb_window_t);
		for (int i = 0; i < count; i++)
			report_window(conn, atoms, windows[i], cb, param);
		free(list);
		return;
	}

	xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), NULL);
	if (!tree)
		return;
	/* Points into `tree`, which must therefore outlive the loop. */
	xcb_window_t *children = xcb_query_tree_children(tree);
	int count = xcb_query_tree_children_length(tree);
	for (int i = 0; i < count; i++) {
		xcb_get_window_attributes_reply_t *attr =
			xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, children[i]), NULL);
		/* Override-redirect windows, such as menus and tooltips, bypass the window manager, and
		   input-only windows have no pixels. `attr` is NULL if the window vanished since the tree
		   was read. */
		bool top_level = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE && !attr->override_redirect &&
				 attr->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
		free(attr);
		if (top_level)
			report_window(conn, atoms, children[i], cb, param);
	}
	free(tree);
}

static void add_window_item(void *param, const struct window_entry *entry)
{
	zoz_property_t *list = param;
	struct dstr name = {0};
	struct dstr value = {0};
	/* The value keeps the escapes so that split_window_setting can take it apart again, while the
	   label shows real colons. Title "a:b", class "Editor" and executable "edit" give the value
	   "a#3Ab:Editor:edit" and the label "[edit]: a:b". */
	dstr_printf(&value, "%s:%s:%s", entry->title, entry->class_name, entry->exe);
	dstr_printf(&name, "[%s]: %s", *entry->exe ? entry->exe : entry->class_name, entry->title);
	dstr_replace(&name, "#3A", ":");
	zoz_property_list_add_string(list, name.array, value.array);
	dstr_free(&name);
	dstr_free(&value);
}

/* The strings are borrowed from the capture's settings. A `best` of 0 after the walk means that
   nothing matched. */
struct window_match {
	const char *title;
	const char *class_name;
	const char *exe;
	enum window_priority priority;
	int best_score;
	xcb_window_t best;
};

static void match_window(void *param, const struct window_entry *entry)
{
	struct window_match *m = param;
	bool title = strcmp(entry->title, m->title) == 0;
	bool class_name = strcmp(entry->class_name, m->class_name) == 0;
	bool exe = *m->exe && strcmp(entry->exe, m->exe) == 0;
	enum window_priority priority = m->priority;
	/* A setting without an executable cannot be matched by it, so the class decides instead. */
	if (priority == WINDOW_PRIORITY_EXE && !*m->exe)
		priority = WINDOW_PRIORITY_CLASS;

	int score = 0;
	if (title && class_name && (exe || !*m->exe))
		score = 100;
	else if (priority == WINDOW_PRIORITY_CLASS && class_name && *m->class_name)
		score = 10 + title;
	else if (priority == WINDOW_PRIORITY_TITLE && title && *m->title)
		score = 10 + class_name;
	else if (priority == WINDOW_PRIORITY_EXE && exe)
		score = 10 + title;
	/* X11 knows a window's executable only through _NET_WM_PID; without it the class stands in. */
	else if (priority == WINDOW_PRIORITY_EXE && !*entry->exe && class_name && *m->class_name)
		score = 5 + title;

	/* Strictly greater, so of equal scores the window listed first wins. */
	if (score > m->best_score) {
		m->best_score = score;
		m->best = entry->id;
	}
}

/* ---- capture thread ---- */

struct window_target {
	/* `pixmap` stays 0 without Composite; the window itself is then read. The size is the one last
	   seen by refresh_pixmap, or 0 after naming the pixmap failed. */
	xcb_window_t window;
	xcb_pixmap_t pixmap;
	uint16_t width;
	uint16_t height;
};

static void release_target(xcb_connection_t *conn, struct window_target *target, bool composite)
{
	if (target->pixmap)
		xcb_free_pixmap(conn, target->pixmap);
	/* Undoes the redirect made when the window was chosen, so `composite` must have the same value
	   in both places. */
	if (target->window && composite)
		xcb_composite_unredirect_window(conn, target->window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
	memset(target, 0, sizeof(*target));
}

/* Keeps the named pixmap in step with the window's size; false when the window cannot be read now. */
static bool refresh_pixmap(xcb_connection_t *conn, struct window_target *target, bool composite, uint8_t *depth)
{
	xcb_get_geometry_reply_t *geo = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, target->window), NULL);
	if (!geo)
		return false;
	*depth = geo->depth;
	/* Composite gives a resized window new storage, while a pixmap named earlier keeps the old
	   contents. A new size therefore needs a new name. */
	bool resized = geo->width != target->width || geo->height != target->height;
	target->width = geo->width;
	target->height = geo->height;
	free(geo);

	if (!composite)
		return true;
	if (target->pixmap && !resized)
		return true;
	if (target->pixmap)
		xcb_free_pixmap(conn, target->pixmap);
	target->pixmap = xcb_generate_id(conn);
	/* The checked form waits for the server's answer, so a failure is known here before anything
	   tries to read the pixmap. */
	xcb_generic_error_t *error =
		xcb_request_check(conn, xcb_composite_name_window_pixmap_checked(conn, target->window, target->pixmap));
	if (error) {
		/* An unmapped window has no contents to name yet. */
		free(error);
		/* The id names nothing after the error; clearing it makes the next call try again and
		   keeps release_target from freeing it. */
		target->pixmap = 0;
		target->width = target->height = 0;
		return false;
	}
	return true;
}

static void *capture_thread(void *param)
{
	struct window_capture *wc = param;
	os_set_thread_name("window-capture");

	xcb_screen_t *screen = NULL;
	xcb_connection_t *conn = xcb_capture_connect(&screen);
	if (!conn) {
		blog(LOG_INFO, "Window capture '%s': no X display; the source shows nothing",
		     zoz_source_get_name(wc->ct.source));
		return NULL;
	}

	struct window_atoms atoms;
	load_atoms(conn, &atoms);
	const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn, &xcb_composite_id);
	xcb_composite_query_version_reply_t *version =
		ext && ext->present
			? xcb_composite_query_version_reply(conn, xcb_composite_query_version(conn, 0, 2), NULL)
			: NULL;
	/* Naming a window's pixmap came with Composite 0.2, so 0.4 passes and 0.1 does not. If this is
	   false, windows are read directly. */
	bool composite = version && (version->major_version > 0 || version->minor_version >= 2);
	free(version);

	struct xcb_grab grab = {.conn = conn};
	struct window_target target = {0};
	/* Starts at the limit, so the first pass may search at once. */
	uint32_t frames_since_lookup = LOOKUP_FRAMES;
	uint64_t next = os_gettime_ns();

	while (xcb_capture_thread_wait(&wc->ct, &next)) {
		pthread_mutex_lock(&wc->mutex);
		bool changed = wc->changed;
		wc->changed = false;
		bool cursor = wc->cursor;
		/* While a window is held, only changed settings cause a search. With none held, the search
		   runs once in 30 passes, since it costs several round trips for each window. */
		if (changed || (!target.window && frames_since_lookup >= LOOKUP_FRAMES)) {
			struct window_match match = {wc->title, wc->class_name, wc->exe, wc->priority, 0, 0};
			enum_windows(conn, screen, &atoms, match_window, &match);
			/* Finding the same window again keeps its redirect and pixmap. Otherwise the old one
			   is let go first, also when the new search found nothing. */
			if (match.best != target.window) {
				release_target(conn, &target, composite);
				target.window = match.best;
				if (target.window && composite)
					xcb_composite_redirect_window(conn, target.window,
								      XCB_COMPOSITE_REDIRECT_AUTOMATIC);
			}
			frames_since_lookup = 0;
		}
		pthread_mutex_unlock(&wc->mutex);
		frames_since_lookup++;

		uint8_t depth = 0;
		if (!target.window)
			continue;
		if (!refresh_pixmap(conn, &target, composite, &depth)) {
			/* Gone or unmapped: look for it again after a while. */
			if (!target.width)
				frames_since_lookup = 0;
			continue;
		}
		/* Checked for each frame because windows differ in depth: one with an alpha channel can
		   have 32 bits on a 24-bit screen. */
		if (!xcb_capture_depth_supported(conn, depth))
			continue;
		/* The named pixmap holds the whole window even when others cover it; reading the window
		   directly gives no such promise. */
		xcb_drawable_t drawable = target.pixmap ? target.pixmap : target.window;
		if (!xcb_grab_image(&grab, drawable, 0, 0, target.width, target.height))
			continue;

		if (cursor) {
			/* The pointer's position is relative to the root window, so the window's origin is
			   needed in the same terms. The geometry would not do, as a window manager's frame
			   makes it relative to that frame. */
			xcb_translate_coordinates_reply_t *pos = xcb_translate_coordinates_reply(
				conn, xcb_translate_coordinates(conn, target.window, screen->root, 0, 0), NULL);
			if (pos)
				xcb_grab_draw_cursor(&grab, pos->dst_x, pos->dst_y);
			free(pos);
		}

		if (!xcb_capture_output(&wc->ct, &grab, "Window capture"))
			break;
	}

	/* On a broken connection there is nobody to send these requests to; the server drops a
	   client's pixmaps and redirects when its connection closes. */
	if (!xcb_connection_has_error(conn))
		release_target(conn, &target, composite);
	xcb_grab_free(&grab);
	xcb_disconnect(conn);
	return NULL;
}

/* ---- source ---- */

static const char *window_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("WindowCapture");
}

static void window_update(void *data, zoz_data_t *settings)
{
	struct window_capture *wc = data;
	char *title, *class_name, *exe;
	/* Splitting before taking the lock keeps the locked part short. The new strings then pass to
	   `wc`, which frees them at the next update or on destroy. */
	split_window_setting(zoz_data_get_string(settings, S_WINDOW), &title, &class_name, &exe);
	long long priority = zoz_data_get_int(settings, S_PRIORITY);

	pthread_mutex_lock(&wc->mutex);
	bfree(wc->title);
	bfree(wc->class_name);
	bfree(wc->exe);
	wc->title = title;
	wc->class_name = class_name;
	wc->exe = exe;
	/* A stored number outside the three choices, such as 7 or -1, falls back to the executable. */
	wc->priority = priority >= WINDOW_PRIORITY_CLASS && priority <= WINDOW_PRIORITY_EXE
			       ? (enum window_priority)priority
			       : WINDOW_PRIORITY_EXE;
	wc->cursor = zoz_data_get_bool(settings, S_CURSOR);
	wc->changed = true;
	pthread_mutex_unlock(&wc->mutex);
}

static void *window_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct window_capture *wc = bzalloc(sizeof(*wc));
	pthread_mutex_init_value(&wc->mutex);
	/* Must precede the thread start, because match_window compares and dereferences the three
	   parts without a NULL check. */
	window_update(wc, settings);

	xcb_capture_thread_start(&wc->ct, source, capture_thread, wc, "Window capture");
	return wc;
}

static void window_destroy(void *data)
{
	struct window_capture *wc = data;
	/* The thread may be in the middle of a search that borrows the strings, so it is stopped
	   before anything is freed. */
	xcb_capture_thread_stop(&wc->ct);
	pthread_mutex_destroy(&wc->mutex);
	bfree(wc->title);
	bfree(wc->class_name);
	bfree(wc->exe);
	bfree(wc);
}

static void window_show(void *data)
{
	struct window_capture *wc = data;
	os_atomic_store_long(&wc->ct.showing, 1);
}

static void window_hide(void *data)
{
	struct window_capture *wc = data;
	os_atomic_store_long(&wc->ct.showing, 0);
}

static void window_get_defaults(zoz_data_t *settings)
{
	/* The empty value matches no window, so a new source stays without a picture until one is
	   chosen. */
	zoz_data_set_default_string(settings, S_WINDOW, "");
	zoz_data_set_default_int(settings, S_PRIORITY, WINDOW_PRIORITY_EXE);
	zoz_data_set_default_bool(settings, S_CURSOR, true);
}

static zoz_properties_t *window_get_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *list = zoz_properties_add_list(props, S_WINDOW, zoz_module_text("WindowCapture.Window"),
						       ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	xcb_screen_t *screen = NULL;
	xcb_connection_t *conn = xcb_capture_connect(&screen);
	if (conn) {
		/* The atoms are fetched again here because this short-lived connection shares nothing with
		   the capture thread's. */
		struct window_atoms atoms;
		load_atoms(conn, &atoms);
		enum_windows(conn, screen, &atoms, add_window_item, list);
		xcb_disconnect(conn);
	}

	/* Offered even without a display, when the window list above stays empty. */
	zoz_property_t *priority = zoz_properties_add_list(props, S_PRIORITY, zoz_module_text("WindowCapture.Priority"),
							   ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_INT);
	zoz_property_list_add_int(priority, zoz_module_text("WindowCapture.Priority.Title"), WINDOW_PRIORITY_TITLE);
	zoz_property_list_add_int(priority, zoz_module_text("WindowCapture.Priority.Class"), WINDOW_PRIORITY_CLASS);
	zoz_property_list_add_int(priority, zoz_module_text("WindowCapture.Priority.Exe"), WINDOW_PRIORITY_EXE);

	zoz_properties_add_bool(props, S_CURSOR, zoz_module_text("CaptureCursor"));
	return props;
}

const struct zoz_source_info window_capture_info = {
	.id = "window_capture",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_ASYNC_VIDEO | ZOZ_SOURCE_DO_NOT_DUPLICATE,
	.icon_type = ZOZ_ICON_TYPE_WINDOW_CAPTURE,
	.get_name = window_get_name,
	.create = window_create,
	.destroy = window_destroy,
	.get_defaults = window_get_defaults,
	.get_properties = window_get_properties,
	.update = window_update,
	.show = window_show,
	.hide = window_hide,
};
