#pragma once

/* What the X11 capture sources share: a display connection, screen grabs through MIT-SHM (with a plain
 * GetImage fallback) into BGRX rows shown without a copy, the pointer drawn over a grab, and the paced grab thread. */

#include "zoz-source.h"
#include "util/c99defs.h"
#include "util/threading.h"

#include <pthread.h>
#include <stdint.h>
#include <xcb/xcb.h>

/* The engine holds the newest grab while the next is made; one more covers a frame in flight. */
#define XCB_GRAB_BUFFERS 3

struct xcb_shm_buffer;

struct xcb_grab {
	xcb_connection_t *conn;
	bool use_shm;
	bool shm_checked;
	bool use_xfixes;
	bool xfixes_checked;
	/* Shared segments grabs go into (see xcb_capture_output) and the one holding the latest grab. */
	struct xcb_shm_buffer *shm[XCB_GRAB_BUFFERS];
	struct xcb_shm_buffer *current;
	void *reply; /* GetImage reply holding the pixels when MIT-SHM is not available */

	/* The latest grab: BGRX rows (the fourth bytes undefined). */
	uint8_t *data;
	uint32_t width;
	uint32_t height;
	uint32_t linesize;
};

/* Connects to $DISPLAY; NULL without a usable display. *screen is borrowed from the connection. */
xcb_connection_t *xcb_capture_connect(xcb_screen_t **screen);
/* Whether drawables of `depth` come back as 32-bit little-endian pixels this code can read. */
bool xcb_capture_depth_supported(xcb_connection_t *conn, uint8_t depth);
/* Atom of `name`, XCB_ATOM_NONE when it cannot be had. */
xcb_atom_t xcb_capture_atom(xcb_connection_t *conn, const char *name);

/* Grabs the rectangle of `drawable` into grab->data (valid until the next grab or xcb_grab_free). */
bool xcb_grab_image(struct xcb_grab *grab, xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width,
		    uint16_t height);
/* Frees the grab's buffers; the connection stays. */
void xcb_grab_free(struct xcb_grab *grab);

/* Draws the pointer over the grab, whose top-left corner is at (origin_x, origin_y) on the root window. */
void xcb_grab_draw_cursor(struct xcb_grab *grab, int32_t origin_x, int32_t origin_y);

/* Time between grabs: one canvas frame (30 fps before video is set up). */
uint64_t xcb_capture_interval_ns(void);

/* The grab thread a capture source runs while it exists, and whether the source is shown. */
struct xcb_capture_thread {
	zoz_source_t *source;
	pthread_t thread;
	bool started;
	os_event_t *stop_event;
	volatile long showing;
};

/* Starts `func(param)` as the source's grab thread; `kind` names the source in the log when it cannot start. */
void xcb_capture_thread_start(struct xcb_capture_thread *ct, zoz_source_t *source, void *(*func)(void *), void *param,
			      const char *kind);
/* Stops and joins the grab thread. */
void xcb_capture_thread_stop(struct xcb_capture_thread *ct);
/* Waits until the next grab is due while the source is shown; false once the thread is told to stop. */
bool xcb_capture_thread_wait(struct xcb_capture_thread *ct, uint64_t *next);
/* Hands the latest grab to the source; false (logged under `kind`) when the display was lost. */
bool xcb_capture_output(struct xcb_capture_thread *ct, const struct xcb_grab *grab, const char *kind);
