#pragma once

/* What the X11 capture sources share: a display connection, screen grabs through MIT-SHM (with a plain
 * GetImage fallback) into BGRA rows, the pointer drawn over a grab, and the capture pacing. */

#include "util/c99defs.h"

#include <stdint.h>
#include <xcb/xcb.h>

struct xcb_grab {
	xcb_connection_t *conn;
	bool use_shm;
	bool shm_checked;
	bool use_xfixes;
	bool xfixes_checked;
	uint32_t seg;
	uint8_t *shm_data;
	size_t shm_size;
	void *reply; /* GetImage reply holding the pixels when MIT-SHM is not available */

	/* The latest grab: opaque BGRA rows. */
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
