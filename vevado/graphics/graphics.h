#pragma once

/* The graphics layer: textures, render targets, read-back, 2D matrix stacks, blending, immediate-mode geometry and
 * effects selected by technique name. Every call acts on the graphics context entered by the calling thread and on
 * its current render target.
 *
 * This build draws on the CPU. Pixel values are kept as the caller uploaded them (only the byte order is
 * normalised), and the blend state decides how alpha is read, as on a GPU: (ONE, INVSRCALPHA) composites
 * premultiplied pixels, (SRCALPHA, INVSRCALPHA) straight ones. 8-bit targets composite in gamma space: the sRGB
 * toggles are accepted and reported back but do not convert; float targets hold the values they are given. */

#include "util/c99defs.h"
#include "graphics/vec2.h"
#include "graphics/vec3.h"
#include "graphics/vec4.h"
#include "graphics/matrix4.h"

VEVADO_EXTERN_C_BEGIN

/* ---- results of gs_create ---- */

#define GS_SUCCESS 0
#define GS_ERROR_FAIL -1
#define GS_ERROR_MODULE_NOT_FOUND -2
#define GS_ERROR_NOT_SUPPORTED -3

/* Name of the one renderer module this build provides (an extension such as ".so" or ".dll" may follow). */
#define GS_MODULE_NAME "vevado-opengl"

/* ---- formats and enumerations ---- */

enum gs_color_format {
	GS_UNKNOWN = 0,
	GS_A8 = 1,
	GS_R8 = 2,
	GS_RGBA = 3,
	GS_BGRX = 4,
	GS_BGRA = 5,
	GS_R10G10B10A2 = 6,
	GS_RGBA16 = 7,
	GS_R16 = 8,
	GS_RGBA16F = 9,
	GS_RGBA32F = 10,
	GS_RG16F = 11,
	GS_RG32F = 12,
	GS_R16F = 13,
	GS_R32F = 14,
	GS_DXT1 = 15,
	GS_DXT3 = 16,
	GS_DXT5 = 17,
	GS_R8G8 = 18,
	GS_RGBA_UNORM = 19,
	GS_BGRX_UNORM = 20,
	GS_BGRA_UNORM = 21,
	GS_RG16 = 22,
};

enum gs_zstencil_format {
	GS_ZS_NONE,
	GS_Z16,
	GS_Z24_S8,
	GS_Z32F,
	GS_Z32F_S8X24,
};

enum gs_color_space {
	GS_CS_SRGB,         /* 8-bit sRGB */
	GS_CS_SRGB_16F,     /* sRGB primaries in half floats */
	GS_CS_709_EXTENDED, /* Rec. 709 primaries, extended range */
	GS_CS_709_SCRGB,    /* scRGB: 1.0 = 80 nits */
};

enum gs_blend_type {
	GS_BLEND_ZERO,
	GS_BLEND_ONE,
	GS_BLEND_SRCCOLOR,
	GS_BLEND_INVSRCCOLOR,
	GS_BLEND_SRCALPHA,
	GS_BLEND_INVSRCALPHA,
	GS_BLEND_DSTCOLOR,
	GS_BLEND_INVDSTCOLOR,
	GS_BLEND_DSTALPHA,
	GS_BLEND_INVDSTALPHA,
	GS_BLEND_SRCALPHASAT,
};

enum gs_blend_op_type {
	GS_BLEND_OP_ADD,
	GS_BLEND_OP_SUBTRACT,         /* src - dst */
	GS_BLEND_OP_REVERSE_SUBTRACT, /* dst - src */
	GS_BLEND_OP_MIN,
	GS_BLEND_OP_MAX,
};

/* Compositing modes of scene items; anything but GS_BLEND_MODE_NORMAL overrides the blend function while set. */
enum gs_blend_mode {
	GS_BLEND_MODE_NORMAL = 0,   /* the blend function applies */
	GS_BLEND_MODE_ADDITIVE = 1, /* dst + src, saturated */
	GS_BLEND_MODE_SUBTRACT = 2, /* dst - src, clamped at 0 */
	GS_BLEND_MODE_SCREEN = 3,
	GS_BLEND_MODE_MULTIPLY = 4,
	GS_BLEND_MODE_LIGHTEN = 5,
	GS_BLEND_MODE_DARKEN = 6,
};

enum gs_draw_mode {
	GS_POINTS,
	GS_LINES,
	GS_LINESTRIP,
	GS_TRIS,
	GS_TRISTRIP,
};

enum gs_cull_mode {
	GS_BACK,
	GS_FRONT,
	GS_NEITHER,
};

/* Texture sampling filters; the last three are the high-quality scale kernels of scene items. */
enum gs_sample_filter {
	GS_FILTER_POINT,
	GS_FILTER_LINEAR,
	GS_FILTER_ANISOTROPIC, /* sampled as GS_FILTER_LINEAR */
	GS_FILTER_BICUBIC,
	GS_FILTER_LANCZOS,
	GS_FILTER_AREA,
};

enum gs_address_mode {
	GS_ADDRESS_CLAMP,
	GS_ADDRESS_WRAP,
	GS_ADDRESS_MIRROR,
	GS_ADDRESS_BORDER,
	GS_ADDRESS_MIRRORONCE,
};

enum gs_shader_param_type {
	GS_SHADER_PARAM_UNKNOWN,
	GS_SHADER_PARAM_BOOL,
	GS_SHADER_PARAM_FLOAT,
	GS_SHADER_PARAM_INT,
	GS_SHADER_PARAM_VEC2,
	GS_SHADER_PARAM_VEC3,
	GS_SHADER_PARAM_VEC4,
	GS_SHADER_PARAM_MATRIX4X4,
	GS_SHADER_PARAM_TEXTURE,
};

/* Built-in effects (see gs_get_base_effect for their techniques and parameters). */
enum gs_base_effect {
	GS_EFFECT_DEFAULT = 0,
	GS_EFFECT_OPAQUE = 1,
	GS_EFFECT_REPEAT = 2,
	GS_EFFECT_SOLID = 3,
	GS_EFFECT_FADE = 4,
};

#define GS_CLEAR_COLOR (1 << 0)
#define GS_CLEAR_DEPTH (1 << 1)
#define GS_CLEAR_STENCIL (1 << 2)

#define GS_BUILD_MIPMAPS (1 << 0)
#define GS_DYNAMIC (1 << 1)
#define GS_RENDER_TARGET (1 << 2)

#define GS_FLIP_U (1 << 0)
#define GS_FLIP_V (1 << 1)

/* ---- records ---- */

struct gs_window {
	uint32_t id;   /* X11 window id, 0 for none */
	void *display; /* X11 or xcb connection, may be NULL */
};

struct gs_init_data {
	struct gs_window window;
	uint32_t cx, cy;
	uint32_t num_backbuffers;
	enum gs_color_format format;
	enum gs_zstencil_format zsformat;
	uint32_t adapter;
};

struct gs_rect {
	int x, y;
	int cx, cy;
};

struct gs_sampler_info {
	enum gs_sample_filter filter;
	enum gs_address_mode address_u;
	enum gs_address_mode address_v;
	enum gs_address_mode address_w;
	int max_anisotropy;
	uint32_t border_color; /* 0xAARRGGBB */
};

/* ---- opaque handles ---- */

struct graphics_subsystem;
struct gs_texture;
struct gs_texture_render;
struct gs_stage_surface;
struct gs_zstencil_buffer;
struct gs_vertex_buffer;
struct gs_sampler_state;
struct gs_effect;
struct gs_effect_param;
struct gs_effect_technique;

typedef struct graphics_subsystem graphics_t;
typedef struct gs_texture gs_texture_t;
typedef struct gs_texture_render gs_texrender_t;
typedef struct gs_stage_surface gs_stagesurf_t;
typedef struct gs_zstencil_buffer gs_zstencil_t;
typedef struct gs_vertex_buffer gs_vertbuffer_t;
typedef struct gs_sampler_state gs_samplerstate_t;
typedef struct gs_effect gs_effect_t;
typedef struct gs_effect_param gs_eparam_t;
typedef struct gs_effect_technique gs_technique_t;

/* ---- CPU kernels (effects engine modules register) ---- */

/* Value of one kernel parameter as last set through the gs_effect_set_* calls. */
struct gs_kernel_value {
	enum gs_shader_param_type type;
	union {
		bool b;
		int i;
		float f;
		float v[4]; /* vec2, vec3, vec4 */
	};
	struct matrix4 m;
	gs_texture_t *texture; /* texture parameters; NULL when unbound */
	bool srgb;
};

struct gs_kernel_param_info {
	const char *name;
	enum gs_shader_param_type type;
};

/* One row of the region a kernel fills. Colours are RGBA floats, premultiplied as stored in the textures. */
struct gs_kernel_row {
	uint32_t x, y;    /* target pixel of the first element */
	uint32_t width;   /* elements in this row */
	float u, v;       /* texture coordinate (0..1 over the drawn quad) at the first pixel centre */
	float du, dv;     /* coordinate step per pixel along the row */
	size_t technique; /* index into gs_kernel_info.techniques */
	const struct gs_kernel_value *params; /* in the order of gs_kernel_info.params */
	const float *const *inputs; /* per parameter: `width` sampled RGBA texels of a bound texture, else NULL */
	float *out;                 /* `width` RGBA values to write; blended into the target afterwards */
};

/* A row for a kernel's 8-bit entry: colours as B, G, R, A bytes, premultiplied as stored. */
struct gs_kernel_row8 {
	struct gs_kernel_row row;     /* the place, coordinates and parameters (its inputs and out are NULL) */
	const uint8_t *const *inputs; /* per parameter: `width` sampled texels of a bound texture, else NULL */
	uint8_t *out;                 /* `width` pixels to write */
};

struct gs_kernel_info {
	const char *name;              /* for logs */
	const char *const *techniques; /* NULL-terminated technique names */
	const struct gs_kernel_param_info *params;
	size_t num_params;
	void *data;
	/* Fills row->out; called on the graphics thread, row by row. */
	void (*render)(void *data, const struct gs_kernel_row *row);
	/* Optional, the same rows on 8-bit colour: run in place of `render` when every bound texture and the target
	 * hold 8-bit colour (never under the reference switch). It must give exactly the bytes `render` gives between
	 * gs_unorm8_to_float and gs_float_to_unorm8. */
	void (*render_bgra8)(void *data, const struct gs_kernel_row8 *row);
	/* Optional: whether, with these parameter values, each pixel the 8-bit rows write comes from the texel under it
	 * in the texture bound to "image" alone (no other texture, no neighbour, no place along the row), at full alpha
	 * when that texel is at full alpha, every pixel of the row written. A picture without alpha drawn 1:1 through
	 * such a kernel is then fed to its rows a band at a time and written straight into the target (rows not
	 * cleared first), never stored whole in between. */
	bool (*pixelwise_opaque)(void *data, const struct gs_kernel_value *params);
};

/* The float a kernel's row holds for an 8-bit channel value. */
static inline float gs_unorm8_to_float(uint8_t v)
{
	return (float)v / 255.0f;
}

/* The 8-bit channel value a float of a kernel's row ends up as (clamped, rounded). */
static inline uint8_t gs_float_to_unorm8(float f)
{
	if (!(f > 0.0f))
		return 0;
	if (f >= 1.0f)
		return 255;
	return (uint8_t)(f * 255.0f + 0.5f);
}

/* ---- context ---- */

/* Creates a graphics context for `module` (GS_MODULE_NAME with or without ".so"/".dll"); returns a GS_* code and
 * on success stores the new context, which the caller frees with gs_destroy. */
EXPORT int gs_create(graphics_t **graphics, const char *module, uint32_t adapter);
/* Frees a context and every built-in effect of it; NULL is ignored. */
EXPORT void gs_destroy(graphics_t *graphics);
/* True when `module` names the renderer this build provides. */
EXPORT bool gs_module_name_valid(const char *module);
/* Enters `graphics` on the calling thread (recursive; blocks while another thread holds it, and waiting threads get
 * it in the order they asked). */
EXPORT void gs_enter_context(graphics_t *graphics);
/* Leaves the context entered last by the calling thread. */
EXPORT void gs_leave_context(void);
/* The context the calling thread has entered (borrowed), or NULL. */
EXPORT graphics_t *gs_get_context(void);
/* Name of the renderer (borrowed, static). */
EXPORT const char *gs_get_device_name(void);

/* ---- textures ---- */

/* Creates a texture, filled from data[0] (rows of width × pixel size bytes) or cleared when `data` is NULL; the
 * caller frees it with gs_texture_destroy. NULL for compressed or unknown formats and empty sizes. */
EXPORT gs_texture_t *gs_texture_create(uint32_t width, uint32_t height, enum gs_color_format color_format,
				       uint32_t levels, const uint8_t **data, uint32_t flags);
/* Loads a PNG file into a new GS_RGBA texture (caller destroys), NULL on failure. */
EXPORT gs_texture_t *gs_texture_create_from_file(const char *path);
/* Frees a texture; NULL is ignored. */
EXPORT void gs_texture_destroy(gs_texture_t *tex);
/* Width in pixels. */
EXPORT uint32_t gs_texture_get_width(const gs_texture_t *tex);
/* Height in pixels. */
EXPORT uint32_t gs_texture_get_height(const gs_texture_t *tex);
/* Format given at creation. */
EXPORT enum gs_color_format gs_texture_get_color_format(const gs_texture_t *tex);
/* Replaces the pixels of a GS_DYNAMIC texture from rows of `linesize` bytes in its own format, bottom-up if `flip`. */
EXPORT void gs_texture_set_image(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip);
/* Maps a GS_DYNAMIC texture for writing in its own format; the pointer stays valid until gs_texture_unmap. */
EXPORT bool gs_texture_map(gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize);
/* Ends a gs_texture_map and applies what was written. */
EXPORT void gs_texture_unmap(gs_texture_t *tex);
/* Copies `src` into `dst`, which must have the same size and format. */
EXPORT void gs_copy_texture(gs_texture_t *dst, gs_texture_t *src);
/* Copies a `src_w` × `src_h` region at (src_x, src_y) of `src` to (dst_x, dst_y) of `dst` (same format; 0 = all). */
EXPORT void gs_copy_texture_region(gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y, gs_texture_t *src, uint32_t src_x,
				   uint32_t src_y, uint32_t src_w, uint32_t src_h);
/* Cross-process shared textures are not available in this build: always false. */
EXPORT bool gs_shared_texture_available(void);
/* Cross-process shared textures are not available in this build: always NULL. */
EXPORT gs_texture_t *gs_texture_open_nt_shared(uint32_t handle);

/* ---- render targets ---- */

/* Creates a render-to-texture helper (caller destroys with gs_texrender_destroy). */
EXPORT gs_texrender_t *gs_texrender_create(enum gs_color_format format, enum gs_zstencil_format zsformat);
/* Frees a texrender and its texture; NULL is ignored. */
EXPORT void gs_texrender_destroy(gs_texrender_t *texrender);
/* Starts rendering into a cx × cy texture (reallocated when the size changed) in the sRGB space. */
EXPORT bool gs_texrender_begin(gs_texrender_t *texrender, uint32_t cx, uint32_t cy);
/* As gs_texrender_begin, recording `space` as the colour space of the result; false when already rendered since
 * the last reset or when the size is zero. */
EXPORT bool gs_texrender_begin_with_color_space(gs_texrender_t *texrender, uint32_t cx, uint32_t cy,
						enum gs_color_space space);
/* Ends rendering and restores the previous target, viewport, projection and matrix. */
EXPORT void gs_texrender_end(gs_texrender_t *texrender);
/* Allows the next gs_texrender_begin. */
EXPORT void gs_texrender_reset(gs_texrender_t *texrender);
/* The rendered texture (borrowed; owned by the texrender), NULL before the first render. */
EXPORT gs_texture_t *gs_texrender_get_texture(const gs_texrender_t *texrender);
/* Format the texrender renders in. */
EXPORT enum gs_color_format gs_texrender_get_format(const gs_texrender_t *texrender);

/* Sets the current render target (NULL: none, drawing is dropped); `zstencil` is ignored. */
EXPORT void gs_set_render_target(gs_texture_t *tex, gs_zstencil_t *zstencil);
/* As gs_set_render_target, recording the colour space of the target. */
EXPORT void gs_set_render_target_with_color_space(gs_texture_t *tex, gs_zstencil_t *zstencil,
						  enum gs_color_space space);
/* The current render target (borrowed), or NULL. */
EXPORT gs_texture_t *gs_get_render_target(void);
/* Colour space of the current render target. */
EXPORT enum gs_color_space gs_get_color_space(void);
/* Width of the current render target, 0 without one. */
EXPORT uint32_t gs_get_width(void);
/* Height of the current render target, 0 without one. */
EXPORT uint32_t gs_get_height(void);
/* Clears the current target (within viewport and scissor) to `color` when GS_CLEAR_COLOR is set. */
EXPORT void gs_clear(uint32_t clear_flags, const struct vec4 *color, float depth, uint8_t stencil);

/* ---- read-back ---- */

/* Creates a CPU read-back surface (caller destroys with gs_stagesurface_destroy). */
EXPORT gs_stagesurf_t *gs_stagesurface_create(uint32_t width, uint32_t height, enum gs_color_format color_format);
/* Frees a stage surface; NULL is ignored. */
EXPORT void gs_stagesurface_destroy(gs_stagesurf_t *stagesurf);
/* Width in pixels. */
EXPORT uint32_t gs_stagesurface_get_width(const gs_stagesurf_t *stagesurf);
/* Height in pixels. */
EXPORT uint32_t gs_stagesurface_get_height(const gs_stagesurf_t *stagesurf);
/* Format of the mapped bytes. */
EXPORT enum gs_color_format gs_stagesurface_get_color_format(const gs_stagesurf_t *stagesurf);
/* Copies `src` into the surface, converted to the surface's format; sizes must match. */
EXPORT void gs_stage_texture(gs_stagesurf_t *dst, gs_texture_t *src);
/* Maps the last staged pixels (borrowed until unmap); false when nothing was staged. */
EXPORT bool gs_stagesurface_map(gs_stagesurf_t *stagesurf, uint8_t **data, uint32_t *linesize);
/* Ends a gs_stagesurface_map. */
EXPORT void gs_stagesurface_unmap(gs_stagesurf_t *stagesurf);

/* ---- viewport, projection and model matrix ---- */

/* Sets an orthographic projection: (left, top) maps to the viewport's top-left corner. */
EXPORT void gs_ortho(float left, float right, float top, float bottom, float znear, float zfar);
/* Sets the viewport in target pixels. */
EXPORT void gs_set_viewport(int x, int y, int width, int height);
/* Reads the viewport. */
EXPORT void gs_get_viewport(struct gs_rect *rect);
/* Saves the viewport. */
EXPORT void gs_viewport_push(void);
/* Restores the viewport saved last. */
EXPORT void gs_viewport_pop(void);
/* Saves the projection. */
EXPORT void gs_projection_push(void);
/* Restores the projection saved last. */
EXPORT void gs_projection_pop(void);
/* Limits drawing to `rect` in target pixels; NULL removes the limit. */
EXPORT void gs_set_scissor_rect(const struct gs_rect *rect);

/* Saves the model matrix. */
EXPORT void gs_matrix_push(void);
/* Restores the model matrix saved last. */
EXPORT void gs_matrix_pop(void);
/* Sets the model matrix to the identity. */
EXPORT void gs_matrix_identity(void);
/* Replaces the model matrix. */
EXPORT void gs_matrix_set(const struct matrix4 *matrix);
/* Reads the model matrix. */
EXPORT void gs_matrix_get(struct matrix4 *dst);
/* Model = matrix × model: `matrix` applies to vertices first. */
EXPORT void gs_matrix_mul(const struct matrix4 *matrix);
/* Prepends a translation. */
EXPORT void gs_matrix_translate3f(float x, float y, float z);
/* Prepends a translation by a vector. */
EXPORT void gs_matrix_translate(const struct vec3 *pos);
/* Prepends a scale. */
EXPORT void gs_matrix_scale3f(float x, float y, float z);
/* Prepends a scale by a vector. */
EXPORT void gs_matrix_scale(const struct vec3 *scale);
/* Prepends a rotation of `angle` radians about (x, y, z). */
EXPORT void gs_matrix_rotaa4f(float x, float y, float z, float angle);

/* ---- blend and raster state ---- */

/* Turns blending on or off (off: pixels are written as produced). */
EXPORT void gs_enable_blending(bool enable);
/* Sets the same source and destination factors for colour and alpha. */
EXPORT void gs_blend_function(enum gs_blend_type src, enum gs_blend_type dest);
/* Sets separate colour and alpha factors. */
EXPORT void gs_blend_function_separate(enum gs_blend_type src_c, enum gs_blend_type dest_c, enum gs_blend_type src_a,
				       enum gs_blend_type dest_a);
/* Sets the blend equation. */
EXPORT void gs_blend_op(enum gs_blend_op_type op);
/* Sets a scene-item compositing mode, used while blending is on (GS_BLEND_MODE_NORMAL: the blend function applies). */
EXPORT void gs_set_blend_mode(enum gs_blend_mode mode);
/* Saves the blend state (enable, functions, equation, mode). */
EXPORT void gs_blend_state_push(void);
/* Restores the blend state saved last. */
EXPORT void gs_blend_state_pop(void);
/* Back to the default: enabled, (SRCALPHA, INVSRCALPHA) for colour, (ONE, INVSRCALPHA) for alpha, ADD, normal. */
EXPORT void gs_reset_blend_state(void);
/* Accepted for compatibility; nothing is culled. */
EXPORT void gs_set_cull_mode(enum gs_cull_mode mode);
/* Sets whether drawing is linear-sRGB aware and returns the previous setting (tracked only). */
EXPORT bool gs_set_linear_srgb(bool linear_srgb);
/* The linear-sRGB setting. */
EXPORT bool gs_get_linear_srgb(void);
/* Whether framebuffer sRGB encoding is on (tracked only). */
EXPORT bool gs_framebuffer_srgb_enabled(void);
/* Turns framebuffer sRGB encoding on or off (tracked only). */
EXPORT void gs_enable_framebuffer_srgb(bool enable);

/* ---- drawing ---- */

/* Draws the quad (0,0)-(cx,cy) (0 = the texture's size) with the current effect, sampling `tex` when the effect has
 * no image bound; with no effect running the default "Draw" is used. */
EXPORT void gs_draw_sprite(gs_texture_t *tex, uint32_t flip, uint32_t width, uint32_t height);
/* As gs_draw_sprite for the cx × cy region at (x, y) of `tex` (a crop). */
EXPORT void gs_draw_sprite_subregion(gs_texture_t *tex, uint32_t flip, uint32_t x, uint32_t y, uint32_t cx,
				     uint32_t cy);

/* Starts collecting vertices; `b_new` starts a new list. */
EXPORT void gs_render_start(bool b_new);
/* Ends collecting and draws the vertices with `mode`. */
EXPORT void gs_render_stop(enum gs_draw_mode mode);
/* Ends collecting and returns the vertices as a buffer (caller destroys), NULL when none were given. */
EXPORT gs_vertbuffer_t *gs_render_save(void);
/* Adds a vertex. */
EXPORT void gs_vertex2f(float x, float y);
/* Adds a vertex (z is ignored). */
EXPORT void gs_vertex3f(float x, float y, float z);
/* Adds a vertex from a vector (z is ignored). */
EXPORT void gs_vertex3v(const struct vec3 *v);
/* Frees a vertex buffer; NULL is ignored. */
EXPORT void gs_vertexbuffer_destroy(gs_vertbuffer_t *vertbuffer);
/* Selects the vertex buffer gs_draw uses (borrowed; NULL: none). */
EXPORT void gs_load_vertexbuffer(gs_vertbuffer_t *vertbuffer);
/* Draws `num_verts` vertices (0 = all) of the loaded buffer from `start_vert` with the current effect. */
EXPORT void gs_draw(enum gs_draw_mode draw_mode, uint32_t start_vert, uint32_t num_verts);

/* ---- samplers ---- */

/* Creates a sampler state (caller destroys). */
EXPORT gs_samplerstate_t *gs_samplerstate_create(const struct gs_sampler_info *info);
/* Frees a sampler state; NULL is ignored. */
EXPORT void gs_samplerstate_destroy(gs_samplerstate_t *samplerstate);

/* ---- effects ---- */

/* A built-in effect of the current context (borrowed), NULL outside a context. Techniques and parameters:
 * DEFAULT: "Draw", "DrawSrgbDecompress", "DrawAlphaDivide", "DrawNonlinearAlpha" (alike in gamma space); "image".
 * OPAQUE: "Draw" (alpha read as 1); "image".
 * REPEAT: "Draw"; "image", vec2 "scale" (tiles per quad, wrapping).
 * SOLID: "Solid" with vec4 "color"; "Random" with vec4 "randomvals1", "randomvals2", "randomvals3" (opaque noise).
 * FADE: "Fade"; "tex_a", "tex_b", float "fade_val" (0 = tex_a, 1 = tex_b). */
EXPORT gs_effect_t *gs_get_base_effect(enum gs_base_effect type);
/* Creates an effect backed by a CPU kernel (caller destroys with gs_effect_destroy); NULL for an invalid info. */
EXPORT gs_effect_t *gs_effect_create_kernel(const struct gs_kernel_info *info);
/* Frees an effect made by gs_effect_create_kernel; built-in effects are ignored. */
EXPORT void gs_effect_destroy(gs_effect_t *effect);
/* The effect whose technique is running in the current context (borrowed), NULL when none. */
EXPORT gs_effect_t *gs_get_effect(void);
/* A parameter by name (borrowed), NULL when the effect has none. */
EXPORT gs_eparam_t *gs_effect_get_param_by_name(const gs_effect_t *effect, const char *name);
/* Type of a parameter. */
EXPORT enum gs_shader_param_type gs_effect_get_param_type(const gs_eparam_t *param);
/* A technique by name (borrowed), NULL when the effect has none. */
EXPORT gs_technique_t *gs_effect_get_technique(const gs_effect_t *effect, const char *name);
/* The technique running in the current context (borrowed), NULL when none. */
EXPORT gs_technique_t *gs_effect_get_current_technique(const gs_effect_t *effect);
/* Makes the technique current; returns the number of passes (1), 0 on failure. */
EXPORT size_t gs_technique_begin(gs_technique_t *technique);
/* Ends a technique. */
EXPORT void gs_technique_end(gs_technique_t *technique);
/* Begins pass `pass` (only 0 exists). */
EXPORT bool gs_technique_begin_pass(gs_technique_t *technique, size_t pass);
/* Begins the pass of the technique named `name`. */
EXPORT bool gs_technique_begin_pass_by_name(gs_technique_t *technique, const char *name);
/* Ends the current pass. */
EXPORT void gs_technique_end_pass(gs_technique_t *technique);
/* Runs once per pass: true the first time (technique begun), false and technique ended the next time. */
EXPORT bool gs_effect_loop(gs_effect_t *effect, const char *name);

/* Sets a bool parameter; NULL parameters are ignored by every setter. */
EXPORT void gs_effect_set_bool(gs_eparam_t *param, bool val);
/* Sets a float parameter. */
EXPORT void gs_effect_set_float(gs_eparam_t *param, float val);
/* Sets an int parameter. */
EXPORT void gs_effect_set_int(gs_eparam_t *param, int val);
/* Sets a vec2 parameter. */
EXPORT void gs_effect_set_vec2(gs_eparam_t *param, const struct vec2 *val);
/* Sets a vec3 parameter. */
EXPORT void gs_effect_set_vec3(gs_eparam_t *param, const struct vec3 *val);
/* Sets a vec4 parameter (RGBA for colours, straight alpha). */
EXPORT void gs_effect_set_vec4(gs_eparam_t *param, const struct vec4 *val);
/* Sets a vec4 parameter from 0xAARRGGBB. */
EXPORT void gs_effect_set_color(gs_eparam_t *param, uint32_t argb);
/* Sets a matrix parameter. */
EXPORT void gs_effect_set_matrix4(gs_eparam_t *param, const struct matrix4 *val);
/* Binds a texture (borrowed) for the draws until the running technique ends. */
EXPORT void gs_effect_set_texture(gs_eparam_t *param, gs_texture_t *val);
/* Binds a texture sampled as sRGB (tracked; sampled like gs_effect_set_texture). */
EXPORT void gs_effect_set_texture_srgb(gs_eparam_t *param, gs_texture_t *val);
/* Sets the sampler of this texture parameter until the running technique ends (borrowed; default linear, clamped). */
EXPORT void gs_effect_set_next_sampler(gs_eparam_t *param, gs_samplerstate_t *sampler);

VEVADO_EXTERN_C_END
