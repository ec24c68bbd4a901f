#include "xcb-capture.h"

#include "zoz.h"
#include "zoz-video.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/platform.h"

#include <errno.h>

#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

xcb_connection_t *xcb_capture_connect(xcb_screen_t **screen)
{
	int screen_num = 0;
	xcb_connection_t *conn = xcb_connect(NULL, &screen_num);
	if (!conn || xcb_connection_has_error(conn)) {
		if (conn)
			xcb_disconnect(conn);
		return NULL;
	}

	xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
	for (int i = 0; i < screen_num && it.rem; i++)
		xcb_screen_next(&it);
	if (!it.rem) {
		xcb_disconnect(conn);
		return NULL;
	}
	*screen = it.data;
	return conn;
}

bool xcb_capture_depth_supported(xcb_connection_t *conn, uint8_t depth)
{
	const xcb_setup_t *setup = xcb_get_setup(conn);
	if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32))
		return false;
	xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
	for (; it.rem; xcb_format_next(&it)) {
		if (it.data->depth == depth)
			return it.data->bits_per_pixel == 32;
	}
	return false;
}

xcb_atom_t xcb_capture_atom(xcb_connection_t *conn, const char *name)
{
	xcb_intern_atom_reply_t *reply =
		xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, (uint16_t)strlen(name), name), NULL);
	xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
	free(reply);
	return atom;
}

/* ---- grabbing ---- */

/* A shared segment the server writes grabs into. A grab in it is lent to the engine, which shows it from there and
 * gives it back when a newer one replaced it: no copy of the screen a frame. A buffer dropped while lent (the source
 * or its display went away) is unmapped when it comes back. */
enum { SHM_LENT = 1, SHM_DROPPED = 2 };

struct xcb_shm_buffer {
	uint32_t seg;
	uint8_t *data;
	size_t size;
	long state; /* SHM_LENT | SHM_DROPPED, atomic */
};

static void shm_buffer_unmap(struct xcb_shm_buffer *buf)
{
	shmdt(buf->data);
	bfree(buf);
}

/* The engine's release of a lent grab; any thread. */
static void shm_buffer_returned(void *opaque)
{
	struct xcb_shm_buffer *buf = opaque;
	if (__atomic_fetch_and(&buf->state, ~(long)SHM_LENT, __ATOMIC_ACQ_REL) & SHM_DROPPED)
		shm_buffer_unmap(buf);
}

/* Detaches the buffer from the server; its memory goes now, or when the engine gives it back. */
static void shm_buffer_drop(xcb_connection_t *conn, struct xcb_shm_buffer *buf)
{
	xcb_shm_detach(conn, buf->seg);
	if (!(__atomic_fetch_or(&buf->state, (long)SHM_DROPPED, __ATOMIC_ACQ_REL) & SHM_LENT))
		shm_buffer_unmap(buf);
}

/* A segment of `size` bytes attached on both sides; NULL when the server cannot attach it. */
static struct xcb_shm_buffer *shm_buffer_create(xcb_connection_t *conn, size_t size)
{
	int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
	if (id < 0)
		return NULL;
	void *addr = shmat(id, NULL, 0);
	if (addr == (void *)-1) {
		shmctl(id, IPC_RMID, NULL);
		return NULL;
	}
	uint32_t seg = xcb_generate_id(conn);
	xcb_generic_error_t *error = xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, (uint32_t)id, 0));
	/* Marked for removal now: it goes away once both sides detached, even after a crash. */
	shmctl(id, IPC_RMID, NULL);
	if (error) {
		free(error);
		shmdt(addr);
		return NULL;
	}
	struct xcb_shm_buffer *buf = bzalloc(sizeof(*buf));
	buf->seg = seg;
	buf->data = addr;
	buf->size = size;
	return buf;
}

static void shm_release(struct xcb_grab *grab)
{
	for (size_t i = 0; i < XCB_GRAB_BUFFERS; i++) {
		if (grab->shm[i])
			shm_buffer_drop(grab->conn, grab->shm[i]);
		grab->shm[i] = NULL;
	}
	grab->current = NULL;
}

/* A buffer of at least `size` bytes the engine does not hold. NULL with *busy set while every one is lent, NULL
 * alone when the server cannot attach one. */
static struct xcb_shm_buffer *shm_reserve(struct xcb_grab *grab, size_t size, bool *busy)
{
	struct xcb_shm_buffer **slot = NULL;
	*busy = false;
	for (size_t i = 0; i < XCB_GRAB_BUFFERS; i++) {
		struct xcb_shm_buffer *buf = grab->shm[i];
		if (buf && (__atomic_load_n(&buf->state, __ATOMIC_ACQUIRE) & SHM_LENT))
			continue;
		if (buf && buf->size >= size)
			return buf;
		/* none yet, or one too small for the grabbed area */
		if (buf)
			shm_buffer_drop(grab->conn, buf);
		grab->shm[i] = NULL;
		if (!slot)
			slot = &grab->shm[i];
	}
	if (!slot) {
		*busy = true;
		return NULL;
	}
	*slot = shm_buffer_create(grab->conn, size);
	return *slot;
}

bool xcb_grab_image(struct xcb_grab *grab, xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width,
		    uint16_t height)
{
	if (!width || !height)
		return false;

	if (!grab->shm_checked) {
		xcb_shm_query_version_reply_t *version =
			xcb_shm_query_version_reply(grab->conn, xcb_shm_query_version(grab->conn), NULL);
		grab->use_shm = version != NULL;
		grab->shm_checked = true;
		free(version);
	}

	size_t size = (size_t)width * height * 4;
	grab->current = NULL;
	struct xcb_shm_buffer *buf = NULL;
	if (grab->use_shm) {
		bool busy;
		buf = shm_reserve(grab, size, &busy);
		/* Every buffer still shown: this grab is left out. */
		if (busy)
			return false;
		/* A server that cannot attach our segment (a remote display) will not later: stop trying. */
		if (!buf)
			grab->use_shm = false;
	}
	if (buf) {
		xcb_shm_get_image_reply_t *reply =
			xcb_shm_get_image_reply(grab->conn,
						xcb_shm_get_image(grab->conn, drawable, x, y, width, height, ~0u,
								  XCB_IMAGE_FORMAT_Z_PIXMAP, buf->seg, 0),
						NULL);
		if (!reply)
			return false;
		free(reply);
		grab->data = buf->data;
		grab->current = buf;
	} else {
		/* No shared memory (a remote display): the pixels come through the socket. */
		free(grab->reply);
		xcb_get_image_reply_t *reply = xcb_get_image_reply(
			grab->conn,
			xcb_get_image(grab->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, ~0u), NULL);
		grab->reply = reply;
		if (!reply || (size_t)xcb_get_image_data_length(reply) < size)
			return false;
		grab->data = xcb_get_image_data(reply);
	}

	grab->width = width;
	grab->height = height;
	grab->linesize = (uint32_t)width * 4;
	return true;
}

void xcb_grab_free(struct xcb_grab *grab)
{
	if (grab->conn)
		shm_release(grab);
	free(grab->reply);
	grab->reply = NULL;
	grab->data = NULL;
}

/* ---- pointer ---- */

void xcb_grab_draw_cursor(struct xcb_grab *grab, int32_t origin_x, int32_t origin_y)
{
	if (!grab->data)
		return;
	if (!grab->xfixes_checked) {
		const xcb_query_extension_reply_t *ext = xcb_get_extension_data(grab->conn, &xcb_xfixes_id);
		/* XFixes answers only clients that announced the version they speak. */
		xcb_xfixes_query_version_reply_t *version =
			ext && ext->present ? xcb_xfixes_query_version_reply(
						      grab->conn, xcb_xfixes_query_version(grab->conn, 4, 0), NULL)
					    : NULL;
		grab->use_xfixes = version != NULL;
		grab->xfixes_checked = true;
		free(version);
	}
	if (!grab->use_xfixes)
		return;

	xcb_xfixes_get_cursor_image_reply_t *cursor =
		xcb_xfixes_get_cursor_image_reply(grab->conn, xcb_xfixes_get_cursor_image(grab->conn), NULL);
	if (!cursor)
		return;

	const uint32_t *pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor);
	int32_t left = cursor->x - cursor->xhot - origin_x;
	int32_t top = cursor->y - cursor->yhot - origin_y;

	/* The cursor is premultiplied ARGB: out = cursor + dst * (1 - alpha). */
	for (int32_t cy = 0; cy < cursor->height; cy++) {
		int32_t y = top + cy;
		if (y < 0 || y >= (int32_t)grab->height)
			continue;
		uint8_t *row = grab->data + (size_t)y * grab->linesize;
		for (int32_t cx = 0; cx < cursor->width; cx++) {
			int32_t x = left + cx;
			if (x < 0 || x >= (int32_t)grab->width)
				continue;
			uint32_t p = pixels[cy * cursor->width + cx];
			uint32_t a = p >> 24;
			if (!a)
				continue;
			uint8_t *dst = row + (size_t)x * 4;
			uint32_t inv = 255 - a;
			dst[0] = (uint8_t)((p & 0xFF) + (dst[0] * inv + 127) / 255);
			dst[1] = (uint8_t)(((p >> 8) & 0xFF) + (dst[1] * inv + 127) / 255);
			dst[2] = (uint8_t)(((p >> 16) & 0xFF) + (dst[2] * inv + 127) / 255);
		}
	}
	free(cursor);
}

uint64_t xcb_capture_interval_ns(void)
{
	struct zoz_video_info ovi;
	if (zoz_get_video_info(&ovi) && ovi.fps_num && ovi.fps_den)
		return (uint64_t)ovi.fps_den * 1000000000ULL / ovi.fps_num;
	return 1000000000ULL / 30;
}

void xcb_capture_thread_start(struct xcb_capture_thread *ct, zoz_source_t *source, void *(*func)(void *), void *param,
			      const char *kind)
{
	ct->source = source;
	if (os_event_init(&ct->stop_event, OS_EVENT_TYPE_MANUAL) == 0)
		ct->started = pthread_create(&ct->thread, NULL, func, param) == 0;
	if (!ct->started)
		blog(LOG_ERROR, "%s '%s': cannot start its capture thread", kind, zoz_source_get_name(source));
}

void xcb_capture_thread_stop(struct xcb_capture_thread *ct)
{
	if (ct->started) {
		os_event_signal(ct->stop_event);
		pthread_join(ct->thread, NULL);
	}
	os_event_destroy(ct->stop_event);
}

bool xcb_capture_thread_wait(struct xcb_capture_thread *ct, uint64_t *next)
{
	while (os_event_try(ct->stop_event) == EAGAIN) {
		*next += xcb_capture_interval_ns();
		uint64_t now = os_gettime_ns();
		if (*next < now)
			*next = now;
		if (os_event_timedwait(ct->stop_event, (unsigned long)((*next - now) / 1000000)) == 0)
			return false;
		if (os_atomic_load_long(&ct->showing))
			return true;
	}
	return false;
}

bool xcb_capture_output(struct xcb_capture_thread *ct, const struct xcb_grab *grab, const char *kind)
{
	/* The fourth byte of a screen's pixels is not alpha (and the server leaves it undefined): BGRX. */
	struct zoz_source_frame2 frame = {
		.data = {grab->data},
		.linesize = {grab->linesize},
		.width = grab->width,
		.height = grab->height,
		.timestamp = os_gettime_ns(),
		.format = VIDEO_FORMAT_BGRX,
		.range = VIDEO_RANGE_FULL,
	};
	struct xcb_shm_buffer *buf = grab->current;
	if (buf) {
		__atomic_fetch_or(&buf->state, (long)SHM_LENT, __ATOMIC_ACQ_REL);
		zoz_source_output_video_ref(ct->source, &frame, shm_buffer_returned, buf);
	} else {
		zoz_source_output_video2(ct->source, &frame);
	}
	if (xcb_connection_has_error(grab->conn)) {
		blog(LOG_WARNING, "%s '%s': lost the X display", kind, zoz_source_get_name(ct->source));
		return false;
	}
	return true;
}
