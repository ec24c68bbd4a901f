#pragma once

/* The video pipeline: the render thread (which is the graphics thread), the canvas and its conversion to the
 * output format, render statistics, tick and main-render callbacks, private views and displays. */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "zoz-scene.h"
#include "media/video-io.h"
#include "graphics/graphics.h"

VEVADO_EXTERN_C_BEGIN

/* ---- reset ---- */

#define ZOZ_VIDEO_SUCCESS 0
#define ZOZ_VIDEO_FAIL -1
#define ZOZ_VIDEO_NOT_SUPPORTED -2
#define ZOZ_VIDEO_INVALID_PARAM -3
#define ZOZ_VIDEO_CURRENTLY_ACTIVE -4
#define ZOZ_VIDEO_MODULE_NOT_FOUND -5

struct zoz_video_info {
	const char *graphics_module; /* "vevado-opengl" (".so"/".dll" allowed) */
	uint32_t fps_num;
	uint32_t fps_den;
	uint32_t base_width; /* canvas */
	uint32_t base_height;
	uint32_t output_width;
	uint32_t output_height;
	enum video_format output_format;
	uint32_t adapter;
	bool gpu_conversion; /* accepted; conversion always runs on the CPU */
	enum video_colorspace colorspace;
	enum video_range_type range;
	enum zoz_scale_type scale_type; /* canvas -> output scaling */
};

/* Built-in effects, as gs_get_base_effect provides them. */
enum zoz_base_effect {
	ZOZ_EFFECT_DEFAULT = 0,
	ZOZ_EFFECT_OPAQUE = 1,
	ZOZ_EFFECT_REPEAT = 2,
	ZOZ_EFFECT_SOLID = 3,
	ZOZ_EFFECT_FADE = 4,
};

/* (Re)starts video with `ovi`; returns a ZOZ_VIDEO_* code. Sources and output channels are kept; -4 while any
 * consumer is connected to the main video, -5 for an unknown graphics module, -3 for bad sizes or rates. */
EXPORT int zoz_reset_video(const struct zoz_video_info *ovi);
/* Copies the settings of the last successful reset into *ovi; false before the first one. The module name
 * is static text. */
EXPORT bool zoz_get_video_info(struct zoz_video_info *ovi);
/* Stores the SDR white level and HDR nominal peak (nits) used when converting to PQ/HLG output. */
EXPORT void zoz_set_video_levels(float sdr_white_level, float hdr_nominal_peak_level);
/* SDR white level in nits (300 until set). */
EXPORT float zoz_get_video_sdr_white_level(void);
/* HDR nominal peak level in nits (1000 until set). */
EXPORT float zoz_get_video_hdr_nominal_peak_level(void);
/* Whether any output or encoder is connected to the main video. */
EXPORT bool zoz_video_active(void);
/* The main video output (borrowed; NULL before the first reset); replaced by each reset. */
EXPORT video_t *zoz_get_video(void);

/* ---- statistics (cheap, lock-free) ---- */

/* Frames rendered per second over the last second. */
EXPORT double zoz_get_active_fps(void);
/* Average time spent rendering one frame, in ns. */
EXPORT uint64_t zoz_get_average_frame_time_ns(void);
/* Frames rendered since the last reset. */
EXPORT uint32_t zoz_get_total_frames(void);
/* Frames that started late by more than one frame interval since the last reset. */
EXPORT uint32_t zoz_get_lagged_frames(void);
/* Start of the frame being rendered (or the last one), os_gettime_ns time. */
EXPORT uint64_t zoz_get_video_frame_time(void);

/* ---- callbacks run by the render thread inside the graphics context ---- */

/* Calls `tick(param, seconds)` every frame before anything is drawn. */
EXPORT void zoz_add_tick_callback(void (*tick)(void *param, float seconds), void *param);
/* Removes a tick callback; waits for a running call unless called from inside it. */
EXPORT void zoz_remove_tick_callback(void (*tick)(void *param, float seconds), void *param);
/* Calls `draw(param, cx, cy)` every frame after the program source was drawn into the canvas. */
EXPORT void zoz_add_main_render_callback(void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param);
/* Removes a main-render callback; waits for a running call unless called from inside it. */
EXPORT void zoz_remove_main_render_callback(void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param);

/* ---- graphics ---- */

/* Enters the graphics context (recursive; any thread). */
EXPORT void zoz_enter_graphics(void);
/* Leaves the graphics context entered by zoz_enter_graphics. */
EXPORT void zoz_leave_graphics(void);
/* The engine's graphics context (borrowed), NULL before the first reset. */
EXPORT graphics_t *zoz_get_graphics(void);
/* A built-in effect (borrowed); call inside the graphics context. */
EXPORT gs_effect_t *zoz_get_base_effect(enum zoz_base_effect effect);
/* Draws the last rendered canvas into the current target at its base size, blended as usual. */
EXPORT void zoz_render_main_texture(void);
/* Draws the last rendered canvas into the current target, writing colour only (alpha of the target kept). */
EXPORT void zoz_render_main_texture_src_color_only(void);
/* The last rendered canvas (borrowed; valid inside the graphics context until the next frame), or NULL. */
EXPORT gs_texture_t *zoz_get_main_texture(void);

/* ---- views: private renders of chosen sources ---- */

/* Creates a view with empty channels; caller destroys with zoz_view_destroy. */
EXPORT zoz_view_t *zoz_view_create(void);
/* Removes the view's video if added, drops its channel sources and frees it. */
EXPORT void zoz_view_destroy(zoz_view_t *view);
/* Puts `source` (referenced; NULL clears) on channel 0..63 of the view; channel 0 is what the view renders. */
EXPORT void zoz_view_set_source(zoz_view_t *view, uint32_t channel, zoz_source_t *source);
/* Source on a channel of the view; new reference or NULL. */
EXPORT zoz_source_t *zoz_view_get_source(zoz_view_t *view, uint32_t channel);
/* Starts rendering the view at the current video settings; returns its video output (borrowed, valid until
 * zoz_view_remove), NULL before the first reset. */
EXPORT video_t *zoz_view_add(zoz_view_t *view);
/* Stops rendering the view and closes its video output. */
EXPORT void zoz_view_remove(zoz_view_t *view);
/* Renders channel 0 of the view into the current target (inside the graphics context). */
EXPORT void zoz_view_render(zoz_view_t *view);

/* ---- displays ---- */

/* Creates a display presenting into the X11 window of `graphics_data` (window id 0: an off-screen buffer), cleared
 * each frame to `background_color` (red in bits 0-7, green 8-15, blue 16-23); caller destroys; NULL on failure. */
EXPORT zoz_display_t *zoz_display_create(const struct gs_init_data *graphics_data, uint32_t background_color);
/* Destroys a display; waits for a running draw callback unless called from inside one. NULL is ignored. */
EXPORT void zoz_display_destroy(zoz_display_t *display);
/* Changes the size the display renders and presents at. */
EXPORT void zoz_display_resize(zoz_display_t *display, uint32_t cx, uint32_t cy);
/* Re-reads the colour space of the screen the display shows on. */
EXPORT void zoz_display_update_color_space(zoz_display_t *display);
/* Adds `draw(param, cx, cy)`, run each frame on the graphics thread inside the graphics context. */
EXPORT void zoz_display_add_draw_callback(zoz_display_t *display, void (*draw)(void *param, uint32_t cx, uint32_t cy),
					  void *param);
/* Removes a draw callback; waits for a running call unless called from inside it. */
EXPORT void zoz_display_remove_draw_callback(zoz_display_t *display,
					     void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param);
/* Turns rendering of the display on or off. */
EXPORT void zoz_display_set_enabled(zoz_display_t *display, bool enable);
/* Whether the display renders. */
EXPORT bool zoz_display_enabled(zoz_display_t *display);
/* Sets the clear colour (red in bits 0-7, green 8-15, blue 16-23; the top byte is ignored). */
EXPORT void zoz_display_set_background_color(zoz_display_t *display, uint32_t color);
/* Size the display renders at. */
EXPORT void zoz_display_size(zoz_display_t *display, uint32_t *width, uint32_t *height);

VEVADO_EXTERN_C_END
