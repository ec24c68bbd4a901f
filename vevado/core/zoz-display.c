#include "core/video-internal.h"
#include "graphics/graphics-internal.h"

#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xcb.h>
#include <xcb/shm.h>

/* A shared segment frames are drawn into and presented from. The server reads it after the put request returned; a
 * round trip asked for right after the put tells when it is done, and the segment is drawn into again only once that
 * answer came, which it normally has long before. */
struct present_segment {
	xcb_shm_seg_t seg;
	uint8_t *data;
	size_t size;
	bool pending;
	xcb_get_input_focus_cookie_t done;
	/* The segment wrapped as a render target of target_cx x target_cy; made and destroyed in the graphics
	 * context. */
	gs_texture_t *target;
	uint32_t target_cx, target_cy;
};

/* Frames go out from the segments in turn, so the render thread never waits for the server to read the last one. */
#define PRESENT_SEGMENTS 2

/* Presentation into an X11 window owned by someone else, through a connection of our own (window ids are global
 * to the server). MIT-SHM is used when the server shares memory with us; otherwise put_image in strips that fit
 * the server's request size. */
struct display_x11 {
	xcb_connection_t *conn;
	xcb_window_t window;
	xcb_gcontext_t gc;
	uint8_t depth;
	uint32_t max_request_bytes;

	bool shm_usable;
	struct present_segment segments[PRESENT_SEGMENTS];
	uint32_t next_segment;

	bool failed; /* the window or the connection went away: stop presenting */
};

struct zoz_display {
	/* Guards the settings below, which any thread may change. */
	pthread_mutex_t mutex;
	uint32_t cx;
	uint32_t cy;
	uint32_t background; /* red in bits 0-7, green 8-15, blue 16-23 */
	volatile bool enabled;

	struct zoz_callback_list draw_callbacks;

	/* Render thread only: the buffer drawn into when frames are not drawn straight into a shared segment, wrapped
	 * as a render target. */
	uint8_t *pixels;
	uint32_t buf_cx;
	uint32_t buf_cy;
	gs_texture_t *target;

	/* Last presented frame of an off-screen display. */
	pthread_mutex_t present_mutex;
	uint8_t *presented;
	uint32_t presented_cx;
	uint32_t presented_cy;

	struct display_x11 *x11;

	bool destroy_pending; /* destroyed from inside a draw callback; freed when the displays finished */
	struct zoz_display *next;
};

static struct {
	pthread_mutex_t mutex; /* recursive; held while displays render */
	struct zoz_display *first;
	int rendering;
} displays;

static pthread_once_t displays_once = PTHREAD_ONCE_INIT;

static void displays_init(void)
{
	pthread_mutex_init_recursive(&displays.mutex);
}

/* The graphics lock is taken first, in the render thread's order: a late render thread holds the list lock through
 * most of every frame and would take it straight back, while the graphics lock is handed to waiting threads in
 * turn. The render thread already holds the graphics lock here. */
static void lock_displays(void)
{
	pthread_once(&displays_once, displays_init);
	zoz_enter_graphics();
	pthread_mutex_lock(&displays.mutex);
}

static void unlock_displays(void)
{
	pthread_mutex_unlock(&displays.mutex);
	zoz_leave_graphics();
}

/* ---- X11 ---- */

/* Waits until the server finished reading the segment's last frame. */
static void segment_wait(struct display_x11 *x11, struct present_segment *segment)
{
	if (!segment->pending)
		return;
	free(xcb_get_input_focus_reply(x11->conn, segment->done, NULL));
	segment->pending = false;
}

/* Inside the graphics context. */
static void segment_release_target(struct present_segment *segment)
{
	gs_texture_destroy(segment->target);
	segment->target = NULL;
}

/* The server detaches after any put still queued, so the segment goes without waiting for it. */
static void segment_release(struct display_x11 *x11, struct present_segment *segment)
{
	segment_release_target(segment);
	if (segment->pending)
		xcb_discard_reply(x11->conn, segment->done.sequence);
	segment->pending = false;
	if (!segment->data)
		return;
	xcb_shm_detach(x11->conn, segment->seg);
	xcb_flush(x11->conn);
	shmdt(segment->data);
	segment->data = NULL;
	segment->size = 0;
}

/* Inside the graphics context (the segments' render targets go with them). */
static void x11_release_shm(struct display_x11 *x11)
{
	for (size_t i = 0; i < PRESENT_SEGMENTS; i++)
		segment_release(x11, &x11->segments[i]);
}

/* Inside the graphics context; the segments stay. */
static void x11_release_targets(struct display_x11 *x11)
{
	if (!x11)
		return;
	for (size_t i = 0; i < PRESENT_SEGMENTS; i++)
		segment_release_target(&x11->segments[i]);
}

/* The render targets were released first (x11_release_targets). */
static void x11_destroy(struct display_x11 *x11)
{
	if (!x11)
		return;
	if (x11->conn) {
		x11_release_shm(x11);
		if (x11->gc)
			xcb_free_gc(x11->conn, x11->gc);
		xcb_flush(x11->conn);
		xcb_disconnect(x11->conn);
	}
	bfree(x11);
}

static struct display_x11 *x11_create(uint32_t window)
{
	struct display_x11 *x11 = bzalloc(sizeof(*x11));
	x11->window = window;
	x11->conn = xcb_connect(NULL, NULL);
	if (!x11->conn || xcb_connection_has_error(x11->conn)) {
		blog(LOG_WARNING, "display: cannot connect to the X server");
		goto fail;
	}

	xcb_get_geometry_reply_t *geometry =
		xcb_get_geometry_reply(x11->conn, xcb_get_geometry(x11->conn, window), NULL);
	if (!geometry) {
		blog(LOG_WARNING, "display: window 0x%x does not exist", window);
		goto fail;
	}
	x11->depth = geometry->depth;
	free(geometry);
	if (x11->depth != 24 && x11->depth != 32) {
		blog(LOG_WARNING, "display: window depth %u is not supported", x11->depth);
		goto fail;
	}

	x11->gc = xcb_generate_id(x11->conn);
	xcb_create_gc(x11->conn, x11->gc, window, 0, NULL);
	x11->max_request_bytes = xcb_get_maximum_request_length(x11->conn) * 4;

	/* A request of an extension the server lacks would close the connection: ask whether it is there first. */
	const xcb_query_extension_reply_t *ext = xcb_get_extension_data(x11->conn, &xcb_shm_id);
	if (ext && ext->present) {
		xcb_shm_query_version_reply_t *shm =
			xcb_shm_query_version_reply(x11->conn, xcb_shm_query_version(x11->conn), NULL);
		x11->shm_usable = shm != NULL;
		free(shm);
	}
	return x11;

fail:
	x11_destroy(x11);
	return NULL;
}

static bool x11_prepare_shm(struct display_x11 *x11, struct present_segment *segment, size_t size)
{
	if (segment->data && segment->size >= size)
		return true;
	segment_release(x11, segment);

	int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
	if (shmid < 0)
		return false;
	void *data = shmat(shmid, NULL, 0);
	if (data == (void *)-1) {
		shmctl(shmid, IPC_RMID, NULL);
		return false;
	}

	segment->seg = xcb_generate_id(x11->conn);
	xcb_generic_error_t *error =
		xcb_request_check(x11->conn, xcb_shm_attach_checked(x11->conn, segment->seg, (uint32_t)shmid, 0));
	/* Marked for removal now; the kernel frees it once both sides detached. */
	shmctl(shmid, IPC_RMID, NULL);
	if (error) {
		free(error);
		shmdt(data);
		return false;
	}

	segment->data = data;
	segment->size = size;
	return true;
}

/* The segment the next frame of cx x cy is drawn into, once the server finished reading what it last presented from
 * it; NULL when frames cannot be presented from shared memory (then they are drawn into the display's buffer and
 * put with put_image). Render thread, inside the graphics context. */
static struct present_segment *x11_take_segment(struct display_x11 *x11, uint32_t cx, uint32_t cy)
{
	if (x11->failed || !x11->shm_usable)
		return NULL;

	struct present_segment *segment = &x11->segments[x11->next_segment];
	x11->next_segment = (x11->next_segment + 1) % PRESENT_SEGMENTS;
	segment_wait(x11, segment);
	if (!x11_prepare_shm(x11, segment, (size_t)cx * 4 * cy)) {
		blog(LOG_INFO, "display: MIT-SHM unavailable, presenting with put_image");
		x11_release_shm(x11);
		x11->shm_usable = false;
		return NULL;
	}
	if (!segment->target || segment->target_cx != cx || segment->target_cy != cy) {
		gs_texture_destroy(segment->target);
		segment->target = gs_texture_wrap_pixels(cx, cy, GS_BGRA, segment->data, cx * 4);
		segment->target_cx = cx;
		segment->target_cy = cy;
	}
	return segment->target ? segment : NULL;
}

static void x11_check_connection(struct display_x11 *x11)
{
	if (xcb_connection_has_error(x11->conn)) {
		blog(LOG_WARNING, "display: lost the X server connection; presentation stopped");
		x11->failed = true;
	}
}

/* Presents the frame drawn into `segment` (from x11_take_segment). */
static void x11_present_segment(struct display_x11 *x11, struct present_segment *segment, uint32_t cx, uint32_t cy)
{
	xcb_shm_put_image(x11->conn, x11->window, x11->gc, (uint16_t)cx, (uint16_t)cy, 0, 0, (uint16_t)cx, (uint16_t)cy,
			  0, 0, x11->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment->seg, 0);
	segment->done = xcb_get_input_focus(x11->conn);
	segment->pending = true;
	xcb_flush(x11->conn);
	x11_check_connection(x11);
}

/* Presents a frame drawn into memory of our own, in strips that fit the server's request size. */
static void x11_put_pixels(struct display_x11 *x11, const uint8_t *pixels, uint32_t cx, uint32_t cy)
{
	if (x11->failed)
		return;
	size_t row_bytes = (size_t)cx * 4;
	size_t budget = x11->max_request_bytes > 1024 ? x11->max_request_bytes - 1024 : row_bytes;
	uint32_t rows_per_request = (uint32_t)(budget / row_bytes);
	if (!rows_per_request)
		rows_per_request = 1;

	for (uint32_t y = 0; y < cy; y += rows_per_request) {
		uint32_t rows = cy - y < rows_per_request ? cy - y : rows_per_request;
		xcb_put_image(x11->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, x11->window, x11->gc, (uint16_t)cx, (uint16_t)rows,
			      0, (int16_t)y, 0, x11->depth, (uint32_t)(row_bytes * rows), pixels + row_bytes * y);
	}
	xcb_flush(x11->conn);
	x11_check_connection(x11);
}

/* ---- displays ---- */

zoz_display_t *zoz_display_create(const struct gs_init_data *graphics_data, uint32_t background_color)
{
	if (!graphics_data)
		return NULL;

	struct display_x11 *x11 = NULL;
	if (graphics_data->window.id) {
		x11 = x11_create(graphics_data->window.id);
		if (!x11)
			return NULL;
	}

	struct zoz_display *display = bzalloc(sizeof(*display));
	pthread_mutex_init_value(&display->mutex);
	pthread_mutex_init_value(&display->present_mutex);
	zoz_callback_list_init(&display->draw_callbacks);
	display->cx = graphics_data->cx;
	display->cy = graphics_data->cy;
	display->background = background_color;
	display->enabled = true;
	display->x11 = x11;

	lock_displays();
	display->next = displays.first;
	displays.first = display;
	unlock_displays();
	return display;
}

static void display_free(struct zoz_display *display)
{
	zoz_enter_graphics();
	gs_texture_destroy(display->target);
	x11_release_targets(display->x11);
	zoz_leave_graphics();
	x11_destroy(display->x11);
	bfree(display->pixels);
	bfree(display->presented);
	zoz_callback_list_free(&display->draw_callbacks);
	pthread_mutex_destroy(&display->mutex);
	pthread_mutex_destroy(&display->present_mutex);
	bfree(display);
}

static void unlink_display(struct zoz_display *display)
{
	for (struct zoz_display **p = &displays.first; *p; p = &(*p)->next) {
		if (*p == display) {
			*p = display->next;
			return;
		}
	}
}

void zoz_display_destroy(zoz_display_t *display)
{
	if (!display)
		return;

	/* The render loop holds the list lock while displays draw: waiting for it waits for a running draw
	 * callback. From inside one (same thread, recursive lock) the display is only marked. */
	lock_displays();
	if (displays.rendering) {
		display->destroy_pending = true;
		unlock_displays();
		return;
	}
	unlink_display(display);
	unlock_displays();

	display_free(display);
}

void zoz_display_resize(zoz_display_t *display, uint32_t cx, uint32_t cy)
{
	if (!display)
		return;
	pthread_mutex_lock(&display->mutex);
	display->cx = cx;
	display->cy = cy;
	pthread_mutex_unlock(&display->mutex);
}

void zoz_display_update_color_space(zoz_display_t *display)
{
	/* The CPU renderer presents 8-bit sRGB on every screen; there is nothing to re-read. */
	(void)display;
}

void zoz_display_add_draw_callback(zoz_display_t *display, void (*draw)(void *param, uint32_t cx, uint32_t cy),
				   void *param)
{
	if (display)
		zoz_callback_list_add(&display->draw_callbacks, (void (*)(void))draw, param);
}

void zoz_display_remove_draw_callback(zoz_display_t *display, void (*draw)(void *param, uint32_t cx, uint32_t cy),
				      void *param)
{
	if (display)
		zoz_callback_list_remove(&display->draw_callbacks, (void (*)(void))draw, param);
}

void zoz_display_set_enabled(zoz_display_t *display, bool enable)
{
	if (display)
		os_atomic_store_bool(&display->enabled, enable);
}

bool zoz_display_enabled(zoz_display_t *display)
{
	return display && os_atomic_load_bool(&display->enabled);
}

void zoz_display_set_background_color(zoz_display_t *display, uint32_t color)
{
	if (!display)
		return;
	pthread_mutex_lock(&display->mutex);
	display->background = color;
	pthread_mutex_unlock(&display->mutex);
}

void zoz_display_size(zoz_display_t *display, uint32_t *width, uint32_t *height)
{
	uint32_t cx = 0, cy = 0;
	if (display) {
		pthread_mutex_lock(&display->mutex);
		cx = display->cx;
		cy = display->cy;
		pthread_mutex_unlock(&display->mutex);
	}
	if (width)
		*width = cx;
	if (height)
		*height = cy;
}

bool zoz_display_read_pixels(zoz_display_t *display, uint8_t **data, uint32_t *linesize)
{
	if (!display || !data)
		return false;

	pthread_mutex_lock(&display->present_mutex);
	bool have = display->presented != NULL;
	if (have) {
		size_t size = (size_t)display->presented_cx * 4 * display->presented_cy;
		*data = bmemdup(display->presented, size);
		if (linesize)
			*linesize = display->presented_cx * 4;
	}
	pthread_mutex_unlock(&display->present_mutex);
	return have;
}

static bool prepare_buffer(struct zoz_display *display, uint32_t cx, uint32_t cy)
{
	if (display->target && display->buf_cx == cx && display->buf_cy == cy)
		return true;

	gs_texture_destroy(display->target);
	bfree(display->pixels);
	display->pixels = bzalloc((size_t)cx * 4 * cy);
	display->target = gs_texture_wrap_pixels(cx, cy, GS_BGRA, display->pixels, cx * 4);
	display->buf_cx = cx;
	display->buf_cy = cy;
	return display->target != NULL;
}

static void keep_presented(struct zoz_display *display, uint32_t cx, uint32_t cy)
{
	size_t size = (size_t)cx * 4 * cy;

	pthread_mutex_lock(&display->present_mutex);
	if (display->presented_cx != cx || display->presented_cy != cy || !display->presented) {
		bfree(display->presented);
		display->presented = bmalloc(size);
		display->presented_cx = cx;
		display->presented_cy = cy;
	}
	memcpy(display->presented, display->pixels, size);
	pthread_mutex_unlock(&display->present_mutex);
}

static void reset_draw_state(uint32_t cx, uint32_t cy)
{
	gs_set_viewport(0, 0, (int)cx, (int)cy);
	gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
	gs_matrix_identity();
	gs_reset_blend_state();
}

static void render_display(struct zoz_display *display)
{
	pthread_mutex_lock(&display->mutex);
	uint32_t cx = display->cx;
	uint32_t cy = display->cy;
	uint32_t background = display->background;
	pthread_mutex_unlock(&display->mutex);

	if (!cx || !cy)
		return;
	struct present_segment *segment = display->x11 ? x11_take_segment(display->x11, cx, cy) : NULL;
	gs_texture_t *target = segment ? segment->target : NULL;
	if (!target) {
		if (!prepare_buffer(display, cx, cy))
			return;
		target = display->target;
	} else if (display->target) {
		/* Drawn into shared memory from now on: the buffer of our own goes. */
		gs_texture_destroy(display->target);
		display->target = NULL;
		bfree(display->pixels);
		display->pixels = NULL;
		display->buf_cx = display->buf_cy = 0;
	}

	struct vec4 clear;
	vec4_set(&clear, (float)(background & 0xFF) / 255.0f, (float)((background >> 8) & 0xFF) / 255.0f,
		 (float)((background >> 16) & 0xFF) / 255.0f, 1.0f);

	gs_set_render_target(target, NULL);
	reset_draw_state(cx, cy);
	gs_clear(GS_CLEAR_COLOR, &clear, 1.0f, 0);

	struct zoz_callback_list *list = &display->draw_callbacks;
	void (*func)(void);
	void *param;

	zoz_callback_list_begin(list);
	for (size_t i = 0; zoz_callback_list_get(list, i, &func, &param); i++) {
		if (!func || display->destroy_pending)
			continue;
		reset_draw_state(cx, cy);
		((void (*)(void *, uint32_t, uint32_t))func)(param, cx, cy);
	}
	zoz_callback_list_end(list);

	gs_set_render_target(NULL, NULL);

	if (display->destroy_pending)
		return;
	if (segment)
		x11_present_segment(display->x11, segment, cx, cy);
	else if (display->x11)
		x11_put_pixels(display->x11, display->pixels, cx, cy);
	else
		keep_presented(display, cx, cy);
}

void zoz_displays_render(void)
{
	lock_displays();
	displays.rendering++;

	for (struct zoz_display *display = displays.first; display; display = display->next) {
		if (!display->destroy_pending && os_atomic_load_bool(&display->enabled))
			render_display(display);
	}

	struct zoz_display *pending = NULL;
	if (--displays.rendering == 0) {
		for (struct zoz_display **p = &displays.first; *p;) {
			struct zoz_display *display = *p;
			if (display->destroy_pending) {
				*p = display->next;
				display->next = pending;
				pending = display;
			} else {
				p = &display->next;
			}
		}
	}
	unlock_displays();

	while (pending) {
		struct zoz_display *next = pending->next;
		display_free(pending);
		pending = next;
	}
}

void zoz_displays_release_targets(void)
{
	/* Displays belong to their creators, who destroy them; only what lives in the graphics context goes. */
	lock_displays();
	for (struct zoz_display *display = displays.first; display; display = display->next) {
		gs_texture_destroy(display->target);
		display->target = NULL;
		display->buf_cx = display->buf_cy = 0;
		x11_release_targets(display->x11);
	}
	unlock_displays();
}
