/* The CPU renderer behind the gs_* calls: textures in two pixel layouts, read-back surfaces, clears and draws. A
 * draw becomes a rectangle of target pixels (plus a coverage mask for anything that is not an axis-aligned
 * rectangle), a source (texture sampled through an affine map, solid colour, or a buffer a kernel filled) and one
 * compositing operation derived from the blend state. */

#include "graphics/cpu-ops-internal.h"
#include "util/base.h"
#include "util/bmem.h"

#include <math.h>
#include <pixman.h>
#include <string.h>
#include <sys/mman.h>

#define MAX_TEXTURE_SIZE 16384
/* Pixels from this size on are mapped on their own: their pages are zero until written, and a discard gives them
 * back to the system. */
#define TEXTURE_MAP_MIN (1024 * 1024)

struct gs_device {
	uint32_t adapter;
};

struct gs_texture {
	struct gs_object_header header;
	uint32_t width, height;
	enum gs_color_format format;
	uint32_t flags;
	enum gs_pixel_layout layout;
	uint8_t *pixels;
	uint32_t linesize;
	bool wrapped;      /* pixels belong to the caller */
	size_t pixels_map; /* bytes mapped for the pixels, 0 when they come from the heap */

	uint8_t *map_data; /* format-converted copy while mapped, or the pixels themselves */
	uint32_t map_linesize;
	bool mapped;

	/* A clear of the whole texture not written yet: a draw that replaces every pixel makes it unnecessary. */
	bool clear_pending;
	struct vec4 clear_color;

	/* Every texel's alpha is full (known from the last upload): sampled as a format without alpha is, so an
	 * opaque picture is copied rather than blended and may replace a pending clear. Unknown after any other
	 * write. */
	bool all_opaque;
};

struct gs_stage_surface {
	struct gs_object_header header;
	uint32_t width, height;
	enum gs_color_format format;
	uint8_t *data;
	uint32_t linesize;
	bool staged;
	bool mapped;
};

/* ---- formats ---- */

enum gs_pixel_layout gs_format_layout(enum gs_color_format format)
{
	switch (format) {
	case GS_A8:
	case GS_R8:
	case GS_R8G8:
	case GS_RGBA:
	case GS_BGRX:
	case GS_BGRA:
	case GS_RGBA_UNORM:
	case GS_BGRX_UNORM:
	case GS_BGRA_UNORM:
		return GS_LAYOUT_BGRA8;
	default:
		return GS_LAYOUT_RGBA32F;
	}
}

uint32_t gs_get_format_bpp(enum gs_color_format format)
{
	switch (format) {
	case GS_A8:
	case GS_R8:
		return 1;
	case GS_R8G8:
	case GS_R16:
	case GS_R16F:
		return 2;
	case GS_RGBA:
	case GS_BGRX:
	case GS_BGRA:
	case GS_R10G10B10A2:
	case GS_RG16F:
	case GS_R32F:
	case GS_RGBA_UNORM:
	case GS_BGRX_UNORM:
	case GS_BGRA_UNORM:
	case GS_RG16:
		return 4;
	case GS_RGBA16:
	case GS_RGBA16F:
	case GS_RG32F:
		return 8;
	case GS_RGBA32F:
		return 16;
	default:
		return 0;
	}
}

static inline uint32_t layout_bpp(enum gs_pixel_layout layout)
{
	return layout == GS_LAYOUT_BGRA8 ? 4 : 16;
}

static inline bool ignores_alpha(enum gs_color_format format)
{
	return format == GS_BGRX || format == GS_BGRX_UNORM;
}

/* Widens or narrows one row between the two internal layouts. */
static void convert_layout_row(enum gs_pixel_layout to, void *dst, const void *src, uint32_t width)
{
	if (to == GS_LAYOUT_RGBA32F) {
		const uint32_t *s = src;
		float *d = dst;
		for (uint32_t i = 0; i < width; i++) {
			d[i * 4 + 0] = gs_unorm8_to_float((uint8_t)(s[i] >> 16));
			d[i * 4 + 1] = gs_unorm8_to_float((uint8_t)(s[i] >> 8));
			d[i * 4 + 2] = gs_unorm8_to_float((uint8_t)s[i]);
			d[i * 4 + 3] = gs_unorm8_to_float((uint8_t)(s[i] >> 24));
		}
	} else {
		const float *s = src;
		uint32_t *d = dst;
		for (uint32_t i = 0; i < width; i++)
			d[i] = ((uint32_t)cpu_float_to_u8(s[i * 4 + 3]) << 24) |
			       ((uint32_t)cpu_float_to_u8(s[i * 4 + 0]) << 16) |
			       ((uint32_t)cpu_float_to_u8(s[i * 4 + 1]) << 8) | cpu_float_to_u8(s[i * 4 + 2]);
	}
}

/* ---- device ---- */

static const char *cpu_get_name(void)
{
	return "CPU renderer";
}

static int cpu_device_create(gs_device_t **device, uint32_t adapter)
{
	struct gs_device *dev = bzalloc(sizeof(*dev));
	dev->adapter = adapter;
	*device = dev;
	return GS_SUCCESS;
}

static void cpu_device_destroy(gs_device_t *device)
{
	bfree(device);
}

/* ---- textures ---- */

static bool texture_format_ok(enum gs_color_format format, uint32_t width, uint32_t height)
{
	if (gs_get_format_bpp(format) == 0) {
		blog(LOG_WARNING, "texture format %d is not supported by the CPU renderer", (int)format);
		return false;
	}
	if (!width || !height || width > MAX_TEXTURE_SIZE || height > MAX_TEXTURE_SIZE) {
		blog(LOG_WARNING, "invalid texture size %ux%u", width, height);
		return false;
	}
	return true;
}

static void fill_rect(struct gs_texture *tex, int x, int y, int cx, int cy, const struct vec4 *color);

/* Writes a deferred clear before the pixels are read or partly written. */
static void resolve_clear(struct gs_texture *tex)
{
	if (!tex || !tex->clear_pending)
		return;
	tex->clear_pending = false;
	fill_rect(tex, 0, 0, (int)tex->width, (int)tex->height, &tex->clear_color);
}

/* Whether every pixel of an 8-bit row has full alpha. */
static bool row_opaque(const uint8_t *row, uint32_t width)
{
	const uint32_t *p = (const uint32_t *)row;
	uint32_t all = 0xff000000u;
	for (uint32_t x = 0; x < width; x++)
		all &= p[x];
	return (all & 0xff000000u) == 0xff000000u;
}

/* Converts rows given in the texture's own format into its pixels. */
static void import_rows(struct gs_texture *tex, const uint8_t *data, uint32_t linesize, bool flip)
{
	tex->clear_pending = false; /* every row is replaced */
	bool opaque = tex->layout == GS_LAYOUT_BGRA8;
	for (uint32_t y = 0; y < tex->height; y++) {
		const uint8_t *src = data + (size_t)(flip ? tex->height - 1 - y : y) * linesize;
		uint8_t *dst = tex->pixels + (size_t)y * tex->linesize;
		cpu_convert_in(tex->format, src, dst, tex->width);
		if (opaque)
			opaque = row_opaque(dst, tex->width);
	}
	tex->all_opaque = opaque;
}

static gs_texture_t *cpu_texture_create(gs_device_t *device, uint32_t width, uint32_t height,
					enum gs_color_format format, const uint8_t *data, uint32_t linesize,
					uint32_t flags)
{
	UNUSED_PARAMETER(device);
	if (!texture_format_ok(format, width, height))
		return NULL;

	struct gs_texture *tex = bzalloc(sizeof(*tex));
	tex->header.exports = &gs_cpu_exports;
	tex->width = width;
	tex->height = height;
	tex->format = format;
	tex->flags = flags;
	tex->layout = gs_format_layout(format);
	/* Rows padded to 16 bytes keep vector loops and pixman aligned. */
	tex->linesize = (width * layout_bpp(tex->layout) + 15) & ~15u;
	size_t size = (size_t)tex->linesize * height;
	if (size >= TEXTURE_MAP_MIN) {
		void *map = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (map == MAP_FAILED) {
			bfree(tex);
			return NULL;
		}
		tex->pixels = map;
		tex->pixels_map = size;
	} else {
		tex->pixels = bzalloc(size);
	}
	if (data)
		import_rows(tex, data, linesize ? linesize : width * gs_get_format_bpp(format), false);
	return tex;
}

static gs_texture_t *cpu_texture_wrap(gs_device_t *device, uint32_t width, uint32_t height, enum gs_color_format format,
				      void *pixels, uint32_t linesize)
{
	UNUSED_PARAMETER(device);
	if (!pixels || !texture_format_ok(format, width, height))
		return NULL;
	enum gs_pixel_layout layout = gs_format_layout(format);
	if (linesize < width * layout_bpp(layout) || (linesize & 3)) {
		blog(LOG_WARNING, "invalid line size %u for wrapped pixels", linesize);
		return NULL;
	}
	struct gs_texture *tex = bzalloc(sizeof(*tex));
	tex->header.exports = &gs_cpu_exports;
	tex->width = width;
	tex->height = height;
	tex->format = format;
	tex->flags = GS_DYNAMIC;
	tex->layout = layout;
	tex->pixels = pixels;
	tex->linesize = linesize;
	tex->wrapped = true;
	return tex;
}

static void cpu_texture_destroy(gs_texture_t *tex)
{
	if (!tex)
		return;
	if (tex->mapped && tex->map_data != tex->pixels)
		bfree(tex->map_data);
	if (tex->pixels_map)
		munmap(tex->pixels, tex->pixels_map);
	else if (!tex->wrapped)
		bfree(tex->pixels);
	bfree(tex);
}

static void cpu_texture_discard(gs_texture_t *tex)
{
	if (tex->wrapped || tex->mapped)
		return;
	tex->all_opaque = false;
	/* Zero bytes are transparent black in every layout. */
	if (tex->pixels_map && madvise(tex->pixels, tex->pixels_map, MADV_DONTNEED) == 0) {
		tex->clear_pending = false;
		return;
	}
	vec4_zero(&tex->clear_color);
	tex->clear_pending = true;
}

static uint32_t cpu_texture_get_width(const gs_texture_t *tex)
{
	return tex->width;
}

static uint32_t cpu_texture_get_height(const gs_texture_t *tex)
{
	return tex->height;
}

static enum gs_color_format cpu_texture_get_color_format(const gs_texture_t *tex)
{
	return tex->format;
}

static uint32_t cpu_texture_get_flags(const gs_texture_t *tex)
{
	return tex->flags;
}

static void cpu_texture_set_image(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip)
{
	if (!data)
		return;
	if (!(tex->flags & GS_DYNAMIC)) {
		blog(LOG_WARNING, "gs_texture_set_image: the texture was not created with GS_DYNAMIC");
		return;
	}
	uint32_t row = tex->width * gs_get_format_bpp(tex->format);
	if (linesize < row) {
		blog(LOG_WARNING, "gs_texture_set_image: line size %u is shorter than a row (%u)", linesize, row);
		return;
	}
	import_rows(tex, data, linesize, flip);
}

static bool direct_map(const struct gs_texture *tex)
{
	return tex->format == GS_BGRA || tex->format == GS_BGRA_UNORM || tex->format == GS_BGRX ||
	       tex->format == GS_BGRX_UNORM || tex->format == GS_RGBA32F;
}

static bool cpu_texture_map(gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize)
{
	if (!(tex->flags & GS_DYNAMIC)) {
		blog(LOG_WARNING, "gs_texture_map: the texture was not created with GS_DYNAMIC");
		return false;
	}
	if (tex->mapped)
		return false;
	resolve_clear(tex);
	tex->all_opaque = false;
	if (direct_map(tex)) {
		tex->map_data = tex->pixels;
		tex->map_linesize = tex->linesize;
	} else {
		tex->map_linesize = (tex->width * gs_get_format_bpp(tex->format) + 3) & ~3u;
		tex->map_data = bmalloc((size_t)tex->map_linesize * tex->height);
		for (uint32_t y = 0; y < tex->height; y++)
			cpu_convert_out(tex->format, tex->pixels + (size_t)y * tex->linesize,
					tex->map_data + (size_t)y * tex->map_linesize, tex->width);
	}
	tex->mapped = true;
	*ptr = tex->map_data;
	*linesize = tex->map_linesize;
	return true;
}

static void cpu_texture_unmap(gs_texture_t *tex)
{
	if (!tex->mapped)
		return;
	if (tex->map_data != tex->pixels) {
		import_rows(tex, tex->map_data, tex->map_linesize, false);
		bfree(tex->map_data);
	}
	tex->map_data = NULL;
	tex->mapped = false;
}

static void cpu_texture_copy_region(gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y, gs_texture_t *src,
				    uint32_t src_x, uint32_t src_y, uint32_t src_w, uint32_t src_h)
{
	if (dst->format != src->format) {
		blog(LOG_WARNING, "gs_copy_texture: formats differ (%d, %d)", (int)src->format, (int)dst->format);
		return;
	}
	if (!src_w)
		src_w = src_x < src->width ? src->width - src_x : 0;
	if (!src_h)
		src_h = src_y < src->height ? src->height - src_y : 0;
	if (src_x >= src->width || src_y >= src->height || dst_x >= dst->width || dst_y >= dst->height)
		return;
	resolve_clear(src);
	resolve_clear(dst);
	dst->all_opaque = false;
	if (src_w > src->width - src_x)
		src_w = src->width - src_x;
	if (src_h > src->height - src_y)
		src_h = src->height - src_y;
	if (src_w > dst->width - dst_x)
		src_w = dst->width - dst_x;
	if (src_h > dst->height - dst_y)
		src_h = dst->height - dst_y;

	uint32_t bpp = layout_bpp(src->layout);
	for (uint32_t y = 0; y < src_h; y++)
		memmove(dst->pixels + (size_t)(dst_y + y) * dst->linesize + (size_t)dst_x * bpp,
			src->pixels + (size_t)(src_y + y) * src->linesize + (size_t)src_x * bpp, (size_t)src_w * bpp);
}

static void *cpu_texture_get_pixels(gs_texture_t *tex, uint32_t *linesize)
{
	/* The caller may read the pixels, and write them. */
	resolve_clear(tex);
	tex->all_opaque = false;
	if (linesize)
		*linesize = tex->linesize;
	return tex->pixels;
}

static enum gs_pixel_layout cpu_texture_get_layout(const gs_texture_t *tex)
{
	return tex->layout;
}

static void cpu_texture_upload_bgra(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip)
{
	if (!data || tex->layout != GS_LAYOUT_BGRA8 || linesize < tex->width * 4) {
		blog(LOG_WARNING, "gs_texture_upload_bgra: texture or line size does not fit");
		return;
	}
	tex->clear_pending = false; /* every row is replaced */
	bool opaque = true;
	for (uint32_t y = 0; y < tex->height; y++) {
		uint8_t *dst = tex->pixels + (size_t)y * tex->linesize;
		memcpy(dst, data + (size_t)(flip ? tex->height - 1 - y : y) * linesize, (size_t)tex->width * 4);
		if (opaque)
			opaque = row_opaque(dst, tex->width);
	}
	tex->all_opaque = opaque;
}

/* ---- stage surfaces ---- */

static gs_stagesurf_t *cpu_stagesurface_create(gs_device_t *device, uint32_t width, uint32_t height,
					       enum gs_color_format format)
{
	UNUSED_PARAMETER(device);
	if (!texture_format_ok(format, width, height))
		return NULL;
	struct gs_stage_surface *s = bzalloc(sizeof(*s));
	s->header.exports = &gs_cpu_exports;
	s->width = width;
	s->height = height;
	s->format = format;
	s->linesize = (width * gs_get_format_bpp(format) + 3) & ~3u;
	s->data = bzalloc((size_t)s->linesize * height);
	return s;
}

static void cpu_stagesurface_destroy(gs_stagesurf_t *stage)
{
	if (!stage)
		return;
	bfree(stage->data);
	bfree(stage);
}

static uint32_t cpu_stagesurface_get_width(const gs_stagesurf_t *stage)
{
	return stage->width;
}

static uint32_t cpu_stagesurface_get_height(const gs_stagesurf_t *stage)
{
	return stage->height;
}

static enum gs_color_format cpu_stagesurface_get_color_format(const gs_stagesurf_t *stage)
{
	return stage->format;
}

static void cpu_stage_texture(gs_stagesurf_t *dst, gs_texture_t *src)
{
	if (dst->width != src->width || dst->height != src->height) {
		blog(LOG_WARNING, "gs_stage_texture: sizes differ (%ux%u, %ux%u)", src->width, src->height, dst->width,
		     dst->height);
		return;
	}
	if (dst->mapped) {
		blog(LOG_WARNING, "gs_stage_texture: the surface is mapped");
		return;
	}
	resolve_clear(src);
	enum gs_pixel_layout want = gs_format_layout(dst->format);
	void *tmp = want != src->layout ? bmalloc((size_t)src->width * layout_bpp(want)) : NULL;
	for (uint32_t y = 0; y < src->height; y++) {
		const void *row = src->pixels + (size_t)y * src->linesize;
		if (tmp) {
			convert_layout_row(want, tmp, row, src->width);
			row = tmp;
		}
		cpu_convert_out(dst->format, row, dst->data + (size_t)y * dst->linesize, src->width);
	}
	bfree(tmp);
	dst->staged = true;
}

static bool cpu_stagesurface_map(gs_stagesurf_t *stage, uint8_t **data, uint32_t *linesize)
{
	if (!stage->staged || stage->mapped)
		return false;
	stage->mapped = true;
	*data = stage->data;
	*linesize = stage->linesize;
	return true;
}

static void cpu_stagesurface_unmap(gs_stagesurf_t *stage)
{
	stage->mapped = false;
}

/* ---- drawing ---- */

static struct cpu_image target_image(const struct gs_texture *t)
{
	struct cpu_image img = {t->layout, t->pixels, t->linesize, (int)t->width, (int)t->height};
	return img;
}

static void fill_rect(struct gs_texture *tex, int x, int y, int cx, int cy, const struct vec4 *color)
{
	struct cpu_composite c;
	memset(&c, 0, sizeof(c));
	c.dst = target_image(tex);
	c.x = x;
	c.y = y;
	c.width = cx;
	c.height = cy;
	c.src.kind = CPU_SRC_SOLID;
	memcpy(c.src.color, color->ptr, sizeof(c.src.color));
	c.op = CPU_OP_SRC;
	cpu_composite(&c);
}

static void cpu_clear(gs_device_t *device, gs_texture_t *target, const struct gs_rect *clip, const struct vec4 *color)
{
	UNUSED_PARAMETER(device);
	target->all_opaque = false;
	/* A whole canvas is usually covered next by an opaque full-size layer (a camera, a video): the fill waits
	 * until something needs it. The reference path clears at once. */
	if (clip->x <= 0 && clip->y <= 0 && clip->x + clip->cx >= (int)target->width &&
	    clip->y + clip->cy >= (int)target->height && !target->mapped && !target->wrapped &&
	    !gs_cpu_reference_forced()) {
		target->clear_pending = true;
		target->clear_color = *color;
		return;
	}
	resolve_clear(target);
	fill_rect(target, clip->x, clip->y, clip->cx, clip->cy, color);
}

/* True when compositing `c` gives every pixel of its target a value that does not depend on what was there. */
static bool replaces_target(const struct cpu_composite *c)
{
	if (c->mask || c->x > 0 || c->y > 0 || c->x + c->width < c->dst.width || c->y + c->height < c->dst.height)
		return false;
	if (c->src.kind == CPU_SRC_IMAGE)
		for (int i = 0; i < 6; i++)
			if (!(fabs(c->src.xform[i]) < 30000.0))
				return false; /* out of the sampler's range: the composite draws nothing */
	if (c->op == CPU_OP_SRC)
		return true;
	if (c->op != CPU_OP_OVER && c->op != CPU_OP_OVER_STRAIGHT)
		return false;
	if (c->src.kind == CPU_SRC_SOLID)
		return c->src.color[3] >= 1.0f;
	if (c->src.kind != CPU_SRC_IMAGE || !c->src.opaque)
		return false;
	if (c->src.repeat != CPU_REPEAT_NONE)
		return true;
	/* Transparent outside the image: only a 1:1 copy from the image's corner that stays inside it. */
	const double *m = c->src.xform;
	return m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0 && m[4] == 0.0 && m[5] == 0.0 &&
	       c->src.image.width >= c->dst.width && c->src.image.height >= c->dst.height;
}

/* Before a composite into the target: its pending clear is written first unless the composite replaces every pixel,
 * which makes it unnecessary. */
static void settle_pending_clear(struct gs_texture *target, const struct cpu_composite *c)
{
	if (target->clear_pending && !replaces_target(c))
		resolve_clear(target);
	target->clear_pending = false;
}

static enum cpu_op resolve_op(const struct gs_blend_state *b)
{
	if (!b->enabled)
		return CPU_OP_SRC;
	switch (b->mode) {
	case GS_BLEND_MODE_ADDITIVE:
		return CPU_OP_ADD;
	case GS_BLEND_MODE_SUBTRACT:
		return CPU_OP_SUBTRACT;
	case GS_BLEND_MODE_SCREEN:
		return CPU_OP_SCREEN;
	case GS_BLEND_MODE_MULTIPLY:
		return CPU_OP_MULTIPLY;
	case GS_BLEND_MODE_LIGHTEN:
		return CPU_OP_LIGHTEN;
	case GS_BLEND_MODE_DARKEN:
		return CPU_OP_DARKEN;
	default:
		break;
	}
	if (b->op != GS_BLEND_OP_ADD)
		return CPU_OP_GENERIC;

#define FUNC(sc, dc, sa, da) (b->src_c == (sc) && b->dest_c == (dc) && b->src_a == (sa) && b->dest_a == (da))
	if (FUNC(GS_BLEND_ONE, GS_BLEND_ZERO, GS_BLEND_ONE, GS_BLEND_ZERO))
		return CPU_OP_SRC;
	if (FUNC(GS_BLEND_ONE, GS_BLEND_ZERO, GS_BLEND_ZERO, GS_BLEND_ONE))
		return CPU_OP_COLOR_ONLY;
	if (FUNC(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA, GS_BLEND_ONE, GS_BLEND_INVSRCALPHA))
		return CPU_OP_OVER;
	if (FUNC(GS_BLEND_SRCALPHA, GS_BLEND_INVSRCALPHA, GS_BLEND_ONE, GS_BLEND_INVSRCALPHA))
		return CPU_OP_OVER_STRAIGHT;
	if (FUNC(GS_BLEND_ONE, GS_BLEND_ONE, GS_BLEND_ONE, GS_BLEND_ONE))
		return CPU_OP_ADD;
	if (FUNC(GS_BLEND_ZERO, GS_BLEND_ONE, GS_BLEND_ZERO, GS_BLEND_ONE))
		return CPU_OP_NOOP;
#undef FUNC
	return CPU_OP_GENERIC;
}

/* True when a transparent source leaves the destination as it was. */
static bool op_ignores_transparent(enum cpu_op op)
{
	return op != CPU_OP_SRC && op != CPU_OP_COLOR_ONLY && op != CPU_OP_GENERIC;
}

static bool affine_invert(const double m[6], double out[6])
{
	double det = m[0] * m[3] - m[1] * m[2];
	if (!(fabs(det) > 1e-12) || !isfinite(det))
		return false;
	out[0] = m[3] / det;
	out[1] = -m[1] / det;
	out[2] = -m[2] / det;
	out[3] = m[0] / det;
	out[4] = -(out[0] * m[4] + out[2] * m[5]);
	out[5] = -(out[1] * m[4] + out[3] * m[5]);
	return true;
}

/* out = second(first(p)). */
static void affine_then(const double first[6], const double second[6], double out[6])
{
	double r[6];
	r[0] = second[0] * first[0] + second[2] * first[1];
	r[1] = second[1] * first[0] + second[3] * first[1];
	r[2] = second[0] * first[2] + second[2] * first[3];
	r[3] = second[1] * first[2] + second[3] * first[3];
	r[4] = second[0] * first[4] + second[2] * first[5] + second[4];
	r[5] = second[1] * first[4] + second[3] * first[5] + second[5];
	memcpy(out, r, sizeof(r));
}

static inline void apply(const double m[6], double x, double y, double *ox, double *oy)
{
	*ox = m[0] * x + m[2] * y + m[4];
	*oy = m[1] * x + m[3] * y + m[5];
}

struct draw_region {
	int x, y, w, h;
	uint8_t *mask;
	uint32_t stride;
};

static bool intersect(struct draw_region *r, const struct gs_rect *clip, int x0, int y0, int x1, int y1)
{
	if (x0 < clip->x)
		x0 = clip->x;
	if (y0 < clip->y)
		y0 = clip->y;
	if (x1 > clip->x + clip->cx)
		x1 = clip->x + clip->cx;
	if (y1 > clip->y + clip->cy)
		y1 = clip->y + clip->cy;
	if (x1 <= x0 || y1 <= y0)
		return false;
	r->x = x0;
	r->y = y0;
	r->w = x1 - x0;
	r->h = y1 - y0;
	return true;
}

static int clamp_coord(double v)
{
	if (!(v > -1e6))
		return -1000000;
	if (v > 1e6)
		return 1000000;
	return (int)v;
}

/* Axis-aligned rectangle in target space: the vertices of a 4-vertex strip or 6-vertex list spanning a rectangle
 * whose edges stay horizontal and vertical after the transform. */
static bool rect_geometry(const struct gs_draw_call *call, double *x0, double *y0, double *x1, double *y1)
{
	const double *m = call->obj_to_px;
	bool aligned = (m[1] == 0.0 && m[2] == 0.0) || (m[0] == 0.0 && m[3] == 0.0);
	if (!aligned || call->mode != GS_TRISTRIP || call->num_verts != 4)
		return false;
	const struct vec2 *v = call->verts;
	if (v[0].y != v[1].y || v[2].y != v[3].y || v[0].x != v[2].x || v[1].x != v[3].x)
		return false;
	double ax, ay, bx, by;
	apply(m, v[0].x, v[0].y, &ax, &ay);
	apply(m, v[3].x, v[3].y, &bx, &by);
	*x0 = fmin(ax, bx);
	*x1 = fmax(ax, bx);
	*y0 = fmin(ay, by);
	*y1 = fmax(ay, by);
	return true;
}

static void add_triangle(pixman_image_t *mask, int ox, int oy, const double p[6])
{
	pixman_triangle_t t;
	t.p1.x = pixman_double_to_fixed(p[0]);
	t.p1.y = pixman_double_to_fixed(p[1]);
	t.p2.x = pixman_double_to_fixed(p[2]);
	t.p2.y = pixman_double_to_fixed(p[3]);
	t.p3.x = pixman_double_to_fixed(p[4]);
	t.p3.y = pixman_double_to_fixed(p[5]);
	pixman_add_triangles(mask, -ox, -oy, 1, &t);
}

/* Pixel holding a vertex position; positions a hair below a whole number belong to the next pixel. */
static inline int pixel_of(double v)
{
	double r = round(v);
	return (int)floor(fabs(v - r) < 1e-4 ? r : v);
}

static void plot(struct draw_region *r, int x, int y)
{
	x -= r->x;
	y -= r->y;
	if (x >= 0 && y >= 0 && x < r->w && y < r->h)
		r->mask[(size_t)y * r->stride + (size_t)x] = 255;
}

/* One-pixel line from a to b (target pixels), half-open at b so strips do not double-plot shared ends. */
static void plot_line(struct draw_region *r, double ax, double ay, double bx, double by)
{
	double dx = bx - ax, dy = by - ay;
	double len = fmax(fabs(dx), fabs(dy));
	if (len > 65536.0)
		len = 65536.0;
	int n = (int)ceil(len);
	if (n < 1) {
		plot(r, pixel_of(ax), pixel_of(ay));
		return;
	}
	for (int i = 0; i < n; i++) {
		double t = ((double)i + 0.5) / n;
		plot(r, pixel_of(ax + dx * t), pixel_of(ay + dy * t));
	}
}

/* Bounding box of the transformed vertices, clipped; false when nothing is left. */
static bool geometry_bounds(const struct gs_draw_call *call, const double *px, struct draw_region *r)
{
	double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
	for (size_t i = 0; i < call->num_verts; i++) {
		minx = fmin(minx, px[i * 2]);
		maxx = fmax(maxx, px[i * 2]);
		miny = fmin(miny, px[i * 2 + 1]);
		maxy = fmax(maxy, px[i * 2 + 1]);
	}
	if (!isfinite(minx) || !isfinite(maxx) || !isfinite(miny) || !isfinite(maxy))
		return false;
	return intersect(r, &call->clip, clamp_coord(floor(minx)), clamp_coord(floor(miny)),
			 clamp_coord(floor(maxx)) + 1, clamp_coord(floor(maxy)) + 1);
}

static bool build_mask(const struct gs_draw_call *call, struct draw_region *r)
{
	size_t n = call->num_verts;
	double *px = bmalloc(sizeof(double) * 2 * (n ? n : 1));
	for (size_t i = 0; i < n; i++)
		apply(call->obj_to_px, call->verts[i].x, call->verts[i].y, &px[i * 2], &px[i * 2 + 1]);

	bool ok = geometry_bounds(call, px, r);
	if (ok) {
		r->stride = ((uint32_t)r->w + 3) & ~3u;
		r->mask = bzalloc((size_t)r->stride * (size_t)r->h);
		switch (call->mode) {
		case GS_POINTS:
			for (size_t i = 0; i < n; i++)
				plot(r, pixel_of(px[i * 2]), pixel_of(px[i * 2 + 1]));
			break;
		case GS_LINES:
			for (size_t i = 0; i + 1 < n; i += 2)
				plot_line(r, px[i * 2], px[i * 2 + 1], px[i * 2 + 2], px[i * 2 + 3]);
			break;
		case GS_LINESTRIP:
			for (size_t i = 0; i + 1 < n; i++)
				plot_line(r, px[i * 2], px[i * 2 + 1], px[i * 2 + 2], px[i * 2 + 3]);
			if (n == 1)
				plot(r, pixel_of(px[0]), pixel_of(px[1]));
			break;
		case GS_TRIS:
		case GS_TRISTRIP: {
			pixman_image_t *img = pixman_image_create_bits_no_clear(PIXMAN_a8, r->w, r->h,
										(uint32_t *)r->mask, (int)r->stride);
			if (call->mode == GS_TRIS) {
				for (size_t i = 0; i + 2 < n; i += 3)
					add_triangle(img, r->x, r->y, &px[i * 2]);
			} else {
				for (size_t i = 0; i + 2 < n; i++)
					add_triangle(img, r->x, r->y, &px[i * 2]);
			}
			pixman_image_unref(img);
			break;
		}
		}
	}
	bfree(px);
	return ok;
}

static enum cpu_repeat to_repeat(enum gs_address_mode mode)
{
	switch (mode) {
	case GS_ADDRESS_WRAP:
		return CPU_REPEAT_NORMAL;
	case GS_ADDRESS_MIRROR:
		return CPU_REPEAT_REFLECT;
	case GS_ADDRESS_BORDER:
		return CPU_REPEAT_NONE;
	default:
		return CPU_REPEAT_PAD;
	}
}

static inline uint32_t hash32(uint32_t x)
{
	x ^= x >> 16;
	x *= 0x7feb352du;
	x ^= x >> 15;
	x *= 0x846ca68bu;
	x ^= x >> 16;
	return x;
}

static uint32_t float_bits(float f)
{
	uint32_t v;
	memcpy(&v, &f, 4);
	return v;
}

/* Opaque noise, a pure function of the pixel and the twelve random values. */
static void fill_noise(const struct gs_shade *shade, const struct draw_region *r, struct cpu_image *buf)
{
	uint32_t seed = 0x9e3779b9u;
	for (int k = 0; k < 3; k++)
		for (int c = 0; c < 4; c++)
			seed = hash32(seed ^ float_bits(shade->randomvals[k].ptr[c]));
	for (int j = 0; j < r->h; j++) {
		uint8_t *row = buf->pixels + (size_t)j * buf->linesize;
		for (int i = 0; i < r->w; i++) {
			uint32_t h = hash32(
				seed ^ hash32((uint32_t)(r->x + i) * 0x10001u + (uint32_t)(r->y + j) * 0x3c6ef372u));
			if (buf->layout == GS_LAYOUT_BGRA8) {
				((uint32_t *)row)[i] = 0xff000000u | (h & 0xffffff);
			} else {
				float *p = (float *)row + i * 4;
				p[0] = (float)((h >> 16) & 0xff) / 255.0f;
				p[1] = (float)((h >> 8) & 0xff) / 255.0f;
				p[2] = (float)(h & 0xff) / 255.0f;
				p[3] = 1.0f;
			}
		}
	}
}

/* Rows of a noise or kernel region made at a time. */
#define SHADE_BAND_ROWS 16

static struct cpu_image alloc_buffer(enum gs_pixel_layout layout, int w, int h)
{
	struct cpu_image img;
	img.layout = layout;
	img.width = w;
	img.height = h;
	img.linesize = ((uint32_t)w * layout_bpp(layout) + 15) & ~15u;
	img.pixels = bzalloc((size_t)img.linesize * (size_t)h);
	return img;
}

/* Sets up sampling of `tex` for target pixels given the target-pixel to texture-coordinate map. */
static void texture_source(struct cpu_source *src, struct gs_texture *tex, const struct gs_rect *region,
			   const double px_to_uv[6], const struct gs_sampler_info *sampler, bool opaque)
{
	int rx = 0, ry = 0, rw = (int)tex->width, rh = (int)tex->height;
	if (region && region->cx > 0 && region->cy > 0) {
		rx = region->x < 0 ? 0 : region->x;
		ry = region->y < 0 ? 0 : region->y;
		rw = region->cx;
		rh = region->cy;
		if (rx > (int)tex->width - 1)
			rx = (int)tex->width - 1;
		if (ry > (int)tex->height - 1)
			ry = (int)tex->height - 1;
		if (rw > (int)tex->width - rx)
			rw = (int)tex->width - rx;
		if (rh > (int)tex->height - ry)
			rh = (int)tex->height - ry;
	}
	resolve_clear(tex);
	memset(src, 0, sizeof(*src));
	src->kind = CPU_SRC_IMAGE;
	src->image.layout = tex->layout;
	src->image.pixels = tex->pixels + (size_t)ry * tex->linesize + (size_t)rx * layout_bpp(tex->layout);
	src->image.linesize = tex->linesize;
	src->image.width = rw;
	src->image.height = rh;
	double to_texel[6] = {(double)tex->width, 0.0, 0.0, (double)tex->height, -(double)rx, -(double)ry};
	affine_then(px_to_uv, to_texel, src->xform);
	/* Whole numbers that picked up rounding error on the way through texture coordinates are snapped back, so
	 * 1:1 and integer-scaled draws stay exact copies. The matrices are single precision: an offset carries an
	 * error in proportion to its size (-105.000002 for a preview placed 105 pixels down), far below what a filter
	 * weight can tell apart. */
	for (int i = 0; i < 6; i++) {
		double r = round(src->xform[i]);
		if (fabs(src->xform[i] - r) < fmax(1e-6, fabs(r) * 1e-6))
			src->xform[i] = r;
	}
	src->filter = sampler->filter;
	src->repeat = to_repeat(sampler->address_u);
	src->opaque = opaque || ignores_alpha(tex->format) || tex->all_opaque;
}

/* Samples parameter `i`'s texture over the region into `tmp` (its layout, r->w x r->h). */
static void sample_kernel_input(const struct gs_shade *sh, size_t i, const struct draw_region *r,
				const double px_to_uv[6], struct cpu_image *tmp)
{
	struct gs_texture *tex = sh->values[i].texture;
	struct gs_sampler_info si = {GS_FILTER_LINEAR, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, 1, 0};
	if (sh->samplers && sh->samplers[i])
		si = sh->samplers[i]->info;
	struct cpu_composite c;
	memset(&c, 0, sizeof(c));
	c.dst = *tmp;
	c.width = r->w;
	c.height = r->h;
	/* The buffer's pixel (0,0) is target pixel (r->x, r->y). */
	double shift[6] = {1, 0, 0, 1, (double)r->x, (double)r->y};
	double buf_to_uv[6];
	affine_then(shift, px_to_uv, buf_to_uv);
	texture_source(&c.src, tex, NULL, buf_to_uv, &si, false);
	c.op = CPU_OP_SRC;
	cpu_composite(&c);
}

/* Row `y` of the region as a kernel sees it: its place, the texture coordinates of its first pixel and their step
 * along it, and the parameters (no inputs or output yet). */
static struct gs_kernel_row kernel_row(const struct gs_shade *sh, const struct draw_region *r, int y,
				       const double px_to_uv[6])
{
	struct gs_kernel_row row;
	memset(&row, 0, sizeof(row));
	row.x = (uint32_t)r->x;
	row.y = (uint32_t)(r->y + y);
	row.width = (uint32_t)r->w;
	double u0, v0, u1, v1;
	apply(px_to_uv, r->x + 0.5, r->y + y + 0.5, &u0, &v0);
	apply(px_to_uv, r->x + 1.5, r->y + y + 0.5, &u1, &v1);
	row.u = (float)u0;
	row.v = (float)v0;
	row.du = (float)(u1 - u0);
	row.dv = (float)(v1 - v0);
	row.technique = sh->technique;
	row.params = sh->values;
	return row;
}

/* Where parameter `i`'s 8-bit texture holds, texel for pixel, what sampling it over the region would give: a
 * whole-texel offset that stays inside it, of a format whose alpha is its own, and not the target being drawn. The
 * texel under the region's first pixel (rows `linesize` apart), or NULL when it must be sampled. */
static const uint8_t *kernel_input_in_place(const struct gs_draw_call *call, size_t i, const struct draw_region *r,
					    const double px_to_uv[6], uint32_t *linesize)
{
	struct gs_texture *tex = call->shade.values[i].texture;
	if (tex == call->target || tex->layout != GS_LAYOUT_BGRA8 || ignores_alpha(tex->format))
		return NULL;
	double shift[6] = {1, 0, 0, 1, (double)r->x, (double)r->y};
	double buf_to_uv[6];
	affine_then(shift, px_to_uv, buf_to_uv);
	struct gs_sampler_info si = {GS_FILTER_POINT, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, 1, 0};
	struct cpu_source src;
	texture_source(&src, tex, NULL, buf_to_uv, &si, false);
	const double *m = src.xform;
	if (m[0] != 1.0 || m[1] != 0.0 || m[2] != 0.0 || m[3] != 1.0 || m[4] != floor(m[4]) || m[5] != floor(m[5]) ||
	    m[4] < 0.0 || m[5] < 0.0 || m[4] + r->w > src.image.width || m[5] + r->h > src.image.height)
		return NULL;
	*linesize = src.image.linesize;
	return src.image.pixels + (size_t)m[5] * src.image.linesize + (size_t)m[4] * 4;
}

/* Runs a kernel's 8-bit rows over the region into a BGRA8 buffer. */
static void run_kernel_bgra8(const struct gs_draw_call *call, const struct draw_region *r, const double px_to_uv[6],
			     struct cpu_image *out)
{
	const struct gs_shade *sh = &call->shade;
	const struct gs_kernel_info *k = sh->kernel;
	size_t np = k->num_params;
	struct cpu_image *tmp = bzalloc(sizeof(struct cpu_image) * (np ? np : 1));
	/* A texture drawn 1:1 (a filter's picture of its source) is read where it lies rather than copied first. */
	const uint8_t **in_place = bzalloc(sizeof(uint8_t *) * (np ? np : 1));
	uint32_t *in_place_ls = bzalloc(sizeof(uint32_t) * (np ? np : 1));
	for (size_t i = 0; i < np; i++)
		if (sh->values[i].type == GS_SHADER_PARAM_TEXTURE && sh->values[i].texture) {
			in_place[i] = kernel_input_in_place(call, i, r, px_to_uv, &in_place_ls[i]);
			if (in_place[i])
				continue;
			tmp[i] = alloc_buffer(GS_LAYOUT_BGRA8, r->w, r->h);
			sample_kernel_input(sh, i, r, px_to_uv, &tmp[i]);
		}

	const uint8_t **row_inputs = bzalloc(sizeof(uint8_t *) * (np ? np : 1));
	for (int y = 0; y < r->h; y++) {
		struct gs_kernel_row8 row;
		row.row = kernel_row(sh, r, y, px_to_uv);
		for (size_t i = 0; i < np; i++)
			row_inputs[i] = in_place[i]     ? in_place[i] + (size_t)y * in_place_ls[i]
					: tmp[i].pixels ? tmp[i].pixels + (size_t)y * tmp[i].linesize
							: NULL;
		row.inputs = row_inputs;
		row.out = out->pixels + (size_t)y * out->linesize;
		memset(row.out, 0, (size_t)r->w * 4);
		k->render_bgra8(k->data, &row);
	}
	bfree(row_inputs);
	for (size_t i = 0; i < np; i++)
		bfree(tmp[i].pixels);
	bfree(tmp);
	bfree(in_place);
	bfree(in_place_ls);
}

/* Runs a kernel over the region into a buffer in the target's layout. */
static void run_kernel(const struct gs_draw_call *call, const struct draw_region *r, const double px_to_uv[6],
		       struct cpu_image *out)
{
	const struct gs_shade *sh = &call->shade;
	const struct gs_kernel_info *k = sh->kernel;
	size_t np = k->num_params;

	/* The kernel's 8-bit rows when the textures and the target hold 8-bit colour: no float conversions. */
	bool bytes = k->render_bgra8 && out->layout == GS_LAYOUT_BGRA8 && !gs_cpu_reference_forced();
	for (size_t i = 0; i < np && bytes; i++)
		if (sh->values[i].type == GS_SHADER_PARAM_TEXTURE && sh->values[i].texture &&
		    sh->values[i].texture->layout != GS_LAYOUT_BGRA8)
			bytes = false;
	if (bytes) {
		run_kernel_bgra8(call, r, px_to_uv, out);
		return;
	}

	float **inputs = bzalloc(sizeof(float *) * (np ? np : 1));

	/* Each bound texture is sampled into a float buffer covering the region. */
	for (size_t i = 0; i < np; i++) {
		const struct gs_kernel_value *v = &sh->values[i];
		if (v->type != GS_SHADER_PARAM_TEXTURE || !v->texture)
			continue;
		struct cpu_image tmp = alloc_buffer(v->texture->layout, r->w, r->h);
		sample_kernel_input(sh, i, r, px_to_uv, &tmp);

		float *f = bmalloc(sizeof(float) * 4 * (size_t)r->w * (size_t)r->h);
		for (int y = 0; y < r->h; y++) {
			const uint8_t *row = tmp.pixels + (size_t)y * tmp.linesize;
			float *dst = f + (size_t)y * r->w * 4;
			if (tmp.layout == GS_LAYOUT_RGBA32F)
				memcpy(dst, row, sizeof(float) * 4 * (size_t)r->w);
			else
				convert_layout_row(GS_LAYOUT_RGBA32F, dst, row, (uint32_t)r->w);
		}
		bfree(tmp.pixels);
		inputs[i] = f;
	}

	const float **row_inputs = bzalloc(sizeof(float *) * (np ? np : 1));
	float *row_out = bmalloc(sizeof(float) * 4 * (size_t)r->w);
	for (int y = 0; y < r->h; y++) {
		struct gs_kernel_row row = kernel_row(sh, r, y, px_to_uv);
		for (size_t i = 0; i < np; i++)
			row_inputs[i] = inputs[i] ? inputs[i] + (size_t)y * r->w * 4 : NULL;
		row.inputs = row_inputs;
		memset(row_out, 0, sizeof(float) * 4 * (size_t)r->w);
		row.out = row_out;
		k->render(k->data, &row);

		uint8_t *dst = out->pixels + (size_t)y * out->linesize;
		if (out->layout == GS_LAYOUT_RGBA32F)
			memcpy(dst, row_out, sizeof(float) * 4 * (size_t)r->w);
		else
			convert_layout_row(GS_LAYOUT_BGRA8, dst, row_out, (uint32_t)r->w);
	}
	bfree(row_out);
	bfree(row_inputs);
	for (size_t i = 0; i < np; i++)
		bfree(inputs[i]);
	bfree(inputs);
}

static void cpu_draw(gs_device_t *device, const struct gs_draw_call *call)
{
	UNUSED_PARAMETER(device);
	struct gs_texture *target = call->target;
	target->all_opaque = false;
	enum cpu_op op = resolve_op(&call->blend);
	if (op == CPU_OP_NOOP || !call->num_verts)
		return;

	double px_to_obj[6], px_to_uv[6];
	bool invertible = affine_invert(call->obj_to_px, px_to_obj);
	bool lines = call->mode == GS_POINTS || call->mode == GS_LINES || call->mode == GS_LINESTRIP;
	if (!invertible && !lines)
		return; /* a degenerate transform covers no area */
	if (invertible)
		affine_then(px_to_obj, call->obj_to_uv, px_to_uv);
	else
		memset(px_to_uv, 0, sizeof(px_to_uv));

	const struct gs_shade *sh = &call->shade;
	struct draw_region r;
	memset(&r, 0, sizeof(r));
	bool need_mask = true;
	bool sample_outside_transparent = false;
	double x0, y0, x1, y1;
	if (rect_geometry(call, &x0, &y0, &x1, &y1)) {
		/* Pixels whose centres lie inside, as a rasteriser decides. */
		if (!intersect(&r, &call->clip, clamp_coord(ceil(x0 - 0.5)), clamp_coord(ceil(y0 - 0.5)),
			       clamp_coord(ceil(x1 - 0.5)), clamp_coord(ceil(y1 - 0.5))))
			return;
		need_mask = false;
	} else if (sh->kind == GS_SHADE_TEXTURE && call->mode == GS_TRISTRIP && call->num_verts == 4 &&
		   op_ignores_transparent(op) && sh->sampler.address_u != GS_ADDRESS_WRAP &&
		   sh->sampler.address_u != GS_ADDRESS_MIRROR) {
		/* A rotated sprite: texels outside the image read as transparent, which these operations skip,
		 * so the quad needs no coverage mask and its edges come out filtered. */
		double *px = bmalloc(sizeof(double) * 8);
		for (int i = 0; i < 4; i++)
			apply(call->obj_to_px, call->verts[i].x, call->verts[i].y, &px[i * 2], &px[i * 2 + 1]);
		bool ok = geometry_bounds(call, px, &r);
		bfree(px);
		if (!ok)
			return;
		need_mask = false;
		sample_outside_transparent = true;
	}
	if (need_mask && !build_mask(call, &r))
		return;

	struct cpu_composite c;
	memset(&c, 0, sizeof(c));
	c.dst = target_image(target);
	c.x = r.x;
	c.y = r.y;
	c.width = r.w;
	c.height = r.h;
	c.mask = r.mask;
	c.mask_stride = r.stride;
	c.op = op;
	c.blend = call->blend;

	struct cpu_image buf = {0};
	switch (sh->kind) {
	case GS_SHADE_SOLID:
		c.src.kind = CPU_SRC_SOLID;
		memcpy(c.src.color, sh->color.ptr, sizeof(c.src.color));
		break;
	case GS_SHADE_TEXTURE:
		if (!sh->texture)
			goto done;
		texture_source(&c.src, sh->texture, &sh->region, px_to_uv, &sh->sampler, sh->opaque);
		if (sample_outside_transparent)
			c.src.repeat = CPU_REPEAT_NONE;
		break;
	case GS_SHADE_NOISE:
	case GS_SHADE_KERNEL:
		/* Made and composited a band of rows at a time: the working memory stays a few rows whatever the
		 * size of the region. */
		c.src.kind = CPU_SRC_IMAGE;
		c.src.xform[0] = 1.0;
		c.src.xform[3] = 1.0;
		c.src.xform[4] = -(double)r.x;
		c.src.filter = GS_FILTER_POINT;
		c.src.repeat = CPU_REPEAT_NONE;
		c.src.image.width = r.w;
		c.src.image.height = r.h;
		settle_pending_clear(target, &c);
		for (int y = 0; y < r.h; y += SHADE_BAND_ROWS) {
			struct draw_region band = r;
			band.y = r.y + y;
			band.h = r.h - y < SHADE_BAND_ROWS ? r.h - y : SHADE_BAND_ROWS;
			band.mask = r.mask ? r.mask + (size_t)y * r.stride : NULL;
			if (!buf.pixels)
				buf = alloc_buffer(target->layout, r.w, band.h);
			buf.height = band.h;
			if (sh->kind == GS_SHADE_NOISE)
				fill_noise(sh, &band, &buf);
			else
				run_kernel(call, &band, px_to_uv, &buf);
			c.src.image = buf;
			c.src.xform[5] = -(double)band.y;
			c.y = band.y;
			c.height = band.h;
			c.mask = band.mask;
			cpu_composite(&c);
		}
		goto done;
	}
	settle_pending_clear(target, &c);
	cpu_composite(&c);

done:
	bfree(buf.pixels);
	bfree(r.mask);
}

/* A picture without alpha written straight over (x, y, cx, cy) of the target: what an opaque 1:1 draw under a blend
 * that keeps the picture would give. A pending clear that the picture does not wholly replace is written first. */
static uint8_t *cpu_copy_target(gs_device_t *device, gs_texture_t *target, const struct gs_blend_state *blend, int x,
				int y, int cx, int cy, uint32_t *linesize)
{
	UNUSED_PARAMETER(device);
	enum cpu_op op = resolve_op(blend);
	if ((op != CPU_OP_SRC && op != CPU_OP_OVER && op != CPU_OP_OVER_STRAIGHT) ||
	    target->layout != GS_LAYOUT_BGRA8 || target->mapped || gs_cpu_reference_forced() || x < 0 || y < 0 ||
	    cx <= 0 || cy <= 0 || (int64_t)x + cx > (int64_t)target->width || (int64_t)y + cy > (int64_t)target->height)
		return NULL;
	if (target->clear_pending && (x || y || cx != (int)target->width || cy != (int)target->height))
		resolve_clear(target);
	target->clear_pending = false;
	target->all_opaque = false;
	*linesize = target->linesize;
	return target->pixels + (size_t)y * target->linesize + (size_t)x * 4;
}

const struct gs_exports gs_cpu_exports = {
	.device_get_name = cpu_get_name,
	.device_create = cpu_device_create,
	.device_destroy = cpu_device_destroy,
	.texture_create = cpu_texture_create,
	.texture_wrap = cpu_texture_wrap,
	.texture_destroy = cpu_texture_destroy,
	.texture_get_width = cpu_texture_get_width,
	.texture_get_height = cpu_texture_get_height,
	.texture_get_color_format = cpu_texture_get_color_format,
	.texture_get_flags = cpu_texture_get_flags,
	.texture_set_image = cpu_texture_set_image,
	.texture_map = cpu_texture_map,
	.texture_unmap = cpu_texture_unmap,
	.texture_copy_region = cpu_texture_copy_region,
	.texture_get_pixels = cpu_texture_get_pixels,
	.texture_discard = cpu_texture_discard,
	.texture_get_layout = cpu_texture_get_layout,
	.texture_upload_bgra = cpu_texture_upload_bgra,
	.stagesurface_create = cpu_stagesurface_create,
	.stagesurface_destroy = cpu_stagesurface_destroy,
	.stagesurface_get_width = cpu_stagesurface_get_width,
	.stagesurface_get_height = cpu_stagesurface_get_height,
	.stagesurface_get_color_format = cpu_stagesurface_get_color_format,
	.stage_texture = cpu_stage_texture,
	.stagesurface_map = cpu_stagesurface_map,
	.stagesurface_unmap = cpu_stagesurface_unmap,
	.device_clear = cpu_clear,
	.device_draw = cpu_draw,
	.device_copy_target = cpu_copy_target,
};
