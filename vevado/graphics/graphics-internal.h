#pragma once

/* Engine-private side of the graphics layer: the backend function table behind every gs_* call, the resolved draw
 * request a backend receives, and direct pixel access for the engine's own hot paths (video pipeline, displays,
 * async source frames). Never installed.
 *
 * Pixel layouts of the CPU backend: textures of 8-bit formats (GS_A8, GS_R8, GS_R8G8, GS_RGBA, GS_BGRX, GS_BGRA and
 * the _UNORM variants) hold 32-bit B, G, R, A bytes per pixel (a little-endian 0xAARRGGBB word), channels a format
 * lacks filled as a GPU samples them (R8 -> (r, 0, 0, 1), A8 -> (0, 0, 0, a), BGRX -> alpha 1). Every other format
 * holds four floats R, G, B, A per pixel. Values are stored as uploaded; the blend state decides whether colour is
 * read as premultiplied. Read-back and mapping convert back to the texture's own format. */

#include "graphics/graphics.h"

VEVADO_EXTERN_C_BEGIN

enum gs_pixel_layout {
	GS_LAYOUT_BGRA8,   /* uint32_t 0xAARRGGBB per pixel */
	GS_LAYOUT_RGBA32F, /* float[4] R, G, B, A per pixel */
};

/* ---- direct pixel access ---- */

/* Internal layout used for textures of `format`. */
EXPORT enum gs_pixel_layout gs_format_layout(enum gs_color_format format);
/* Bytes per pixel of `format` as callers upload it (0 for compressed or unknown formats). */
EXPORT uint32_t gs_get_format_bpp(enum gs_color_format format);
/* Layout of a texture's pixels. */
EXPORT enum gs_pixel_layout gs_texture_get_layout(const gs_texture_t *tex);
/* The texture's pixels in its internal layout (borrowed, valid until the texture is destroyed or resized) and the
 * distance between rows in bytes; writes show up in the next draw. */
EXPORT void *gs_texture_get_pixels(gs_texture_t *tex, uint32_t *linesize);
/* As gs_texture_get_pixels, for reading only. */
EXPORT const void *gs_texture_read_pixels(gs_texture_t *tex, uint32_t *linesize);
/* The texture's contents are not needed any more: it reads as cleared to zero (transparent black) afterwards and the
 * memory behind a large one goes back to the system until it is drawn into again. Wrapped and mapped textures are
 * left as they are. */
EXPORT void gs_texture_discard(gs_texture_t *tex);
/* Wraps caller memory in the internal layout of `format` as a texture without copying (destroy it with
 * gs_texture_destroy before freeing the memory); NULL when `pixels` is NULL or the size is empty. */
EXPORT gs_texture_t *gs_texture_wrap_pixels(uint32_t width, uint32_t height, enum gs_color_format format, void *pixels,
					    uint32_t linesize);
/* Copies B, G, R, A rows into a texture of the BGRA8 layout with no conversion (bottom-up when `flip`); works on
 * any texture, dynamic or not. */
EXPORT void gs_texture_upload_bgra(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip);

/* The target pixels a cx x cy quad at the origin covers under the current matrix, projection and viewport, when it
 * lands upright and unmirrored on whole pixels; false otherwise (or without a context). */
EXPORT bool gs_quad_pixel_size(uint32_t cx, uint32_t cy, uint32_t *px_cx, uint32_t *px_cy);

/* Where a cx x cy picture without alpha, drawn now as a sprite at the origin with the default effect (under the
 * current matrix, projection, viewport, scissor and blend state), would be a plain copy of its pixels: it lands 1:1 on
 * whole pixels wholly inside what may be drawn, and the blend keeps the picture as it is. Returns the render target's
 * pixel under the picture's top-left corner and the distance between the target's rows: the caller writes all of
 * its cx x cy BGRA pixels there, with full alpha, in place of the draw. NULL when the draw would be anything else,
 * and on the compositor's reference path. */
EXPORT uint8_t *gs_opaque_copy_target(uint32_t cx, uint32_t cy, uint32_t *linesize);

/* A draw of a picture without alpha through a pixel-wise kernel (gs_kernel_info.pixelwise_opaque), run as rows of the
 * kernel written straight into the render target. */
struct gs_kernel_copy {
	const struct gs_kernel_info *kernel;
	const struct gs_kernel_value *values;
	size_t image;     /* the "image" parameter's index */
	size_t technique; /* "Draw" */
	uint32_t x, y;    /* the target pixel under the picture's top-left corner */
	uint32_t cx, cy;
	uint8_t *pixels; /* that pixel */
	uint32_t linesize;
};
/* Where a cx x cy picture without alpha, drawn now as a sprite at the origin through `effect` (technique "Draw",
 * its texture in "image"), would be what the kernel's 8-bit rows make of each pixel and nothing else: the kernel says
 * so for its current values, no other texture is bound, and the draw is a plain copy as gs_opaque_copy_target tells
 * it. Fills `copy` for gs_kernel_copy_rows, through which the caller then writes all cy rows in place of the draw.
 * False when the draw would be anything else, and on the compositor's reference path. */
EXPORT bool gs_kernel_copy_target(gs_effect_t *effect, uint32_t cx, uint32_t cy, struct gs_kernel_copy *copy);
/* Runs the kernel over rows [first, first + rows) of the picture, whose pixels the caller gives in `in` (its first row
 * `rows` rows of linesize `in_linesize`), into the target. */
EXPORT void gs_kernel_copy_rows(const struct gs_kernel_copy *copy, uint32_t first, uint32_t rows, const uint8_t *in,
				uint32_t in_linesize);

/* ---- repeated texture renders ---- */

/* Lets the texture render skip drawing what it drew last time: its clears and plain draws (texture or solid
 * shading) are compared with the last render's, sampled textures' contents included, and executed only from the
 * first one that differs, so a render that repeats the last one draws nothing and leaves the texture as it was.
 * Other draws into it (kernels, noise, textures written outside the graphics calls) are always executed, and a
 * render holding one is not compared next time. */
EXPORT void gs_texrender_set_repeat_skip(gs_texrender_t *texrender, bool enable);
/* A number that changes whenever the texture's contents may have changed (0: unknown, for wrapped memory), so
 * that what was worked out from its pixels can be kept while it stays the same. */
EXPORT uint64_t gs_texture_get_generation(const gs_texture_t *tex);

/* ---- PNG files ---- */

/* Decodes a PNG file into straight-alpha R, G, B, A bytes (bmalloc'd, caller frees) and its size; NULL on failure. */
EXPORT uint8_t *gs_png_load(const char *path, uint32_t *width, uint32_t *height);
/* Writes straight-alpha R, G, B, A rows as an 8-bit RGBA PNG file; false on failure. */
EXPORT bool gs_png_save(const char *path, const uint8_t *rgba, uint32_t width, uint32_t height, uint32_t linesize);

/* ---- reference and fast paths ---- */

/* True when the plain C reference paths are forced (environment VEVADO_CPU_REFERENCE=1 or gs_cpu_set_reference). */
EXPORT bool gs_cpu_reference_forced(void);
/* Forces (true) or releases (false: back to the environment's choice) the reference paths, for tests. */
EXPORT void gs_cpu_set_reference(bool force);

/* ---- the context lock ---- */

/* Number of threads waiting to enter `graphics`, for tests. */
EXPORT int gs_context_waiting(graphics_t *graphics);

/* ---- backend interface ---- */

struct gs_device;
typedef struct gs_device gs_device_t;

/* Every object a backend hands out begins with this header so calls made on the object find their backend. */
struct gs_object_header {
	const struct gs_exports *exports;
	/* Textures: a number taken from one counter each time the contents may have changed (0: unknown, for
	 * textures made or written outside the graphics calls, such as wrapped memory). */
	uint64_t generation;
};

/* Sampler states carry nothing but their description. */
struct gs_sampler_state {
	struct gs_sampler_info info;
};

struct gs_blend_state {
	bool enabled;
	enum gs_blend_type src_c, dest_c, src_a, dest_a;
	enum gs_blend_op_type op;
	enum gs_blend_mode mode;
};

enum gs_shade_kind {
	GS_SHADE_TEXTURE, /* samples `texture` */
	GS_SHADE_SOLID,   /* constant `color` */
	GS_SHADE_NOISE,   /* opaque noise seeded by `randomvals` */
	GS_SHADE_KERNEL,  /* a CPU kernel */
};

struct gs_shade {
	enum gs_shade_kind kind;
	gs_texture_t *texture;
	struct gs_rect region; /* texels of `texture` the draw may read (a crop); empty: all */
	struct gs_sampler_info sampler;
	bool opaque;       /* texture alpha read as 1 */
	struct vec4 color; /* RGBA as given to the effect */
	struct vec4 randomvals[3];
	const struct gs_kernel_info *kernel;
	size_t technique;
	const struct gs_kernel_value *values;     /* kernel->num_params values */
	const gs_samplerstate_t *const *samplers; /* per kernel parameter, may hold NULL */
};

/* One draw, fully resolved: geometry in object space, the affine maps to target pixels and to texture coordinates,
 * the clip rectangle, the shading and the blend state. Affine maps are {a, b, c, d, e, f}: x' = a·x + c·y + e,
 * y' = b·x + d·y + f. */
struct gs_draw_call {
	gs_texture_t *target;
	struct gs_rect clip; /* target ∩ viewport ∩ scissor, never empty */
	double obj_to_px[6];
	double obj_to_uv[6];
	enum gs_draw_mode mode;
	const struct vec2 *verts;
	size_t num_verts;
	struct gs_shade shade;
	struct gs_blend_state blend;
};

struct gs_exports {
	const char *(*device_get_name)(void);
	int (*device_create)(gs_device_t **device, uint32_t adapter);
	void (*device_destroy)(gs_device_t *device);

	gs_texture_t *(*texture_create)(gs_device_t *device, uint32_t width, uint32_t height,
					enum gs_color_format format, const uint8_t *data, uint32_t linesize,
					uint32_t flags);
	gs_texture_t *(*texture_wrap)(gs_device_t *device, uint32_t width, uint32_t height, enum gs_color_format format,
				      void *pixels, uint32_t linesize);
	void (*texture_destroy)(gs_texture_t *tex);
	uint32_t (*texture_get_width)(const gs_texture_t *tex);
	uint32_t (*texture_get_height)(const gs_texture_t *tex);
	enum gs_color_format (*texture_get_color_format)(const gs_texture_t *tex);
	uint32_t (*texture_get_flags)(const gs_texture_t *tex);
	void (*texture_set_image)(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip);
	bool (*texture_map)(gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize);
	void (*texture_unmap)(gs_texture_t *tex);
	void (*texture_copy_region)(gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y, gs_texture_t *src,
				    uint32_t src_x, uint32_t src_y, uint32_t src_w, uint32_t src_h);
	void *(*texture_get_pixels)(gs_texture_t *tex, uint32_t *linesize);
	void (*texture_discard)(gs_texture_t *tex);
	enum gs_pixel_layout (*texture_get_layout)(const gs_texture_t *tex);
	void (*texture_upload_bgra)(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip);

	gs_stagesurf_t *(*stagesurface_create)(gs_device_t *device, uint32_t width, uint32_t height,
					       enum gs_color_format format);
	void (*stagesurface_destroy)(gs_stagesurf_t *stage);
	uint32_t (*stagesurface_get_width)(const gs_stagesurf_t *stage);
	uint32_t (*stagesurface_get_height)(const gs_stagesurf_t *stage);
	enum gs_color_format (*stagesurface_get_color_format)(const gs_stagesurf_t *stage);
	void (*stage_texture)(gs_stagesurf_t *dst, gs_texture_t *src);
	bool (*stagesurface_map)(gs_stagesurf_t *stage, uint8_t **data, uint32_t *linesize);
	void (*stagesurface_unmap)(gs_stagesurf_t *stage);

	void (*device_clear)(gs_device_t *device, gs_texture_t *target, const struct gs_rect *clip,
			     const struct vec4 *color);
	void (*device_draw)(gs_device_t *device, const struct gs_draw_call *call);
	/* The target's pixels where a picture without alpha drawn at (x, y) to (x + cx, y + cy) under `blend` is a
	 * plain copy, made ready to be written over (NULL when the blend or the target does not allow it). */
	uint8_t *(*device_copy_target)(gs_device_t *device, gs_texture_t *target, const struct gs_blend_state *blend,
				       int x, int y, int cx, int cy, uint32_t *linesize);
};

/* The CPU backend. */
extern const struct gs_exports gs_cpu_exports;

VEVADO_EXTERN_C_END
