#pragma once

/* Private parts of the video pipeline shared with the source and core code: the async-frame state a source
 * holds, the shutdown hook and a read-back door for tests. */

#include "zoz-internal.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "media/video-scaler.h"
#include "util/darray.h"
#include "util/threading.h"

VEVADO_EXTERN_C_BEGIN

/* Async video of one source (struct zoz_source.video), created by the first frame. Frames are converted to
 * BGRA on arrival on the producer's thread into a staging buffer, which then becomes the newest frame; the
 * graphics thread uploads the newest one when it renders. */
struct zoz_source_video {
	/* Producer side: the incoming frame is copied in its own format into `staging`; `staging_scaler` turns frames
	 * of `staging_info` into BGRA (NULL for BGRA frames). */
	pthread_mutex_t producer_mutex;
	struct video_frame staging;
	struct video_scale_info staging_info;
	video_scaler_t *staging_scaler;
	bool warned;

	/* Guards the newest frame, which changes places with `staging` (frame, info and scaler together). */
	pthread_mutex_t mutex;
	struct video_frame frame;
	struct video_scale_info info;
	video_scaler_t *scaler;
	uint64_t timestamp;
	bool flip;
	bool dirty; /* not converted into the texture yet */
	/* Times the newest frame was converted straight into a render target (its texture left as it was). */
	uint32_t direct_shows;
	/* Set when `frame` borrows the planes of a frame handed over by reference: they are given back through it
	 * rather than freed. */
	void (*frame_release)(void *opaque);
	void *frame_opaque;

	/* Graphics thread only. An upright BGRA frame is not copied: the texture wraps its memory (`wrapped`), which
	 * stays the frame's while it is drawn under `mutex`. */
	gs_texture_t *texture;
	const uint8_t *wrapped;
	uint8_t *convert_buf; /* for conversions that cannot write straight into the texture */
	size_t convert_size;
	uint32_t texture_idle; /* frames whose newest picture went out without the texture */
	uint8_t *band_buf;     /* a band of converted rows on their way through a filter's kernel */
	size_t band_size;

	/* Size of the newest frame, readable without the lock. */
	volatile long size_cx;
	volatile long size_cy;
};

/* Frames a texture kept only for drawing may go unused before its memory is given back (about two seconds at 30
 * fps); it is made again from what it showed when it is next drawn. */
#define IDLE_TEXTURE_FRAMES 60

/* The compositor's filter for a scale type (linear when scaling is off: an item drawn at another size is smoothed). */
enum gs_sample_filter zoz_scale_sample_filter(enum zoz_scale_type type);

/* Draws the newest async frame of `source` at its own size with the current effect; graphics thread. */
void zoz_source_video_render_async(zoz_source_t *source);
/* The texture holding the newest async frame of `source`, brought up to date, when it is the source's own (not the
 * frame's memory, which is valid only while the frame is held); NULL otherwise. Graphics thread. */
gs_texture_t *zoz_source_video_async_texture(zoz_source_t *source);
/* Whether the newest async frame of `source` could go through a pixel-wise kernel a band of rows at a time
 * (zoz_source_video_draw_through); graphics thread. */
bool zoz_source_video_draws_in_bands(zoz_source_t *source);
/* Draws the newest async frame of `source` through `effect` at its own size (`width` and `height` 0 or that size), when
 * the effect's kernel works pixel by pixel and the draw lands 1:1 (gs_kernel_copy_target): converted a band of rows at
 * a time, each band run through the kernel straight into the render target. False, with nothing drawn, otherwise.
 * Graphics thread. */
bool zoz_source_video_draw_through(zoz_source_t *source, gs_effect_t *effect, uint32_t width, uint32_t height);
/* Counts a frame in which the newest async frame went out without being drawn (straight into an output); after
 * IDLE_TEXTURE_FRAMES of them the texture and conversion buffer are freed. Graphics thread, sv->mutex held. */
void zoz_source_video_texture_unused(struct zoz_source_video *sv);
/* Size of the newest async frame; false (0x0) before the first one. */
bool zoz_source_video_get_async_size(const zoz_source_t *source, uint32_t *cx, uint32_t *cy);
/* Frees the async state of a source being destroyed (takes the graphics context for its texture). */
void zoz_source_video_free(zoz_source_t *source);

/* Stops the render thread and frees the video pipeline; called by zoz_shutdown. */
void zoz_video_shutdown(void);
/* True on the render (graphics) thread. */
bool zoz_in_video_thread(void);

/* The last frame a display presented, as a new bmalloc'd BGRA copy the caller frees; *linesize receives its
 * row length. False before the display presented anything. */
EXPORT bool zoz_display_read_pixels(zoz_display_t *display, uint8_t **data, uint32_t *linesize);

/* ---- between zoz-video.c, zoz-display.c and zoz-view.c ---- */

/* A list of (function, param) callbacks run on the render thread. The mutex is recursive and held while the list
 * runs, so removal from another thread waits for a running call and removal from inside a call only marks the entry
 * (it is erased when the run ends). */
struct zoz_callback_entry {
	void (*func)(void);
	void *param;
	bool removed;
};

struct zoz_callback_list {
	pthread_mutex_t mutex;
	DARRAY(struct zoz_callback_entry) entries;
	int running;
};

void zoz_callback_list_init(struct zoz_callback_list *list);
/* Drops every entry and the mutex. */
void zoz_callback_list_free(struct zoz_callback_list *list);
/* Drops every entry, keeping the list usable. */
void zoz_callback_list_clear(struct zoz_callback_list *list);
void zoz_callback_list_add(struct zoz_callback_list *list, void (*func)(void), void *param);
void zoz_callback_list_remove(struct zoz_callback_list *list, void (*func)(void), void *param);
/* Starts a run: locks the list. */
void zoz_callback_list_begin(struct zoz_callback_list *list);
/* Entry `idx` of a run; false past the end; *func is NULL for an entry removed during the run. */
bool zoz_callback_list_get(struct zoz_callback_list *list, size_t idx, void (**func)(void), void **param);
/* Ends a run: erases entries removed during it and unlocks. */
void zoz_callback_list_end(struct zoz_callback_list *list);

/* Whether any view is added. */
bool zoz_views_present(void);
/* Renders every enabled display; render thread, inside the graphics context. */
void zoz_displays_render(void);
/* Drops the render targets of displays still alive at shutdown (their owners destroy them later). */
void zoz_displays_release_targets(void);
/* Renders every added view; render thread, inside the graphics context. Must be followed by zoz_views_output. */
void zoz_views_render(void);
/* Writes the canvases zoz_views_render drew to the views' videos; render thread, outside the graphics context. */
void zoz_views_output(uint64_t timestamp);
/* Hands new PQ/HLG levels to every added view's video. */
void zoz_views_set_hdr_levels(float sdr_white_nits, float hdr_peak_nits);
/* Closes every added view's video at shutdown (views themselves belong to their callers). */
void zoz_views_free(void);

/* Opens a video output at the output settings of `ovi` fed with BGRA canvases of the base size (converted on the
 * output's thread); a VIDEO_OUTPUT_* code. */
int zoz_open_canvas_video(video_t **video, const struct zoz_video_info *ovi, const char *name);
/* The output frame the render thread asks a scene to draw the program into, without the canvas. */
struct zoz_native_target {
	video_t *video;
	struct video_scale_info info; /* of the output's frames */
	uint64_t timestamp;
	/* Turns the bottom frame's format into the output's; kept between frames (render thread). */
	video_scaler_t *scaler;
	struct video_scale_info scaler_src;
};
/* Draws `program` straight into the next frame of `target->video` when it is a scene whose bottom shown item is an
 * unfiltered async source whose newest frame is 4:2:0 of the output's size, colour space and range, drawn at the
 * origin unscaled, and whose other shown items are drawn unscaled and unrotated at whole pixels with normal blending:
 * the frame is copied in and the items are blended over it in YUV. True when the frame was handled (written, or
 * skipped because the output had no free frame); false, with nothing written, when the program does not fit. Render
 * thread, inside the graphics context. */
bool zoz_scene_render_native(zoz_source_t *program, struct zoz_native_target *target);
/* Called by zoz_scene_render_native with the frame it drew, still locked: displays that show the canvas are shown
 * this frame. Render thread, inside the graphics context. */
void zoz_native_frame_written(const struct zoz_native_target *target, const struct video_frame *frame);
/* Frames the render thread wrote straight into the output since video started (a read-back door for tests). */
EXPORT uint32_t zoz_video_native_frames(void);

/* Hands the canvas to `video` as its next frame when anyone is connected. */
void zoz_output_canvas(video_t *video, gs_texture_t *canvas, uint64_t timestamp);

VEVADO_EXTERN_C_END
