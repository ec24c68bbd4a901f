/*
 * Draws a filled rectangle whose colour and size come from the source's settings. The update
 * callback stores the three values as atomics, and the size and render callbacks load them, so no
 * lock is needed between threads. Each value is atomic by itself; the three do not change as one
 * unit.
 */
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "graphics/graphics.h"
#include "util/threading.h"

/* A box of one colour. The colour setting is 0xAABBGGRR (red in the low byte); the box is drawn with straight
 * alpha, so a translucent colour shows what lies below it. */

#define COLOR_DEFAULT 0xFFD1D1D1u
/* Bounds both the stored size and the range offered in the properties. */
#define COLOR_MAX_SIZE 16384

struct color_source {
	volatile long color;
	volatile long cx;
	volatile long cy;
};

static const char *color_source_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("ColorSource");
}

static void color_source_update(void *data, zoz_data_t *settings)
{
	struct color_source *ctx = data;
	long long cx = zoz_data_get_int(settings, "width");
	long long cy = zoz_data_get_int(settings, "height");
	/* Clamped while still 64 bits wide, so narrowing cannot wrap: -5 becomes 0 and 20000 becomes
	   16384. */
	cx = cx < 0 ? 0 : (cx > COLOR_MAX_SIZE ? COLOR_MAX_SIZE : cx);
	cy = cy < 0 ? 0 : (cy > COLOR_MAX_SIZE ? COLOR_MAX_SIZE : cy);

	/* The cast keeps the low 32 bits. The renderer casts back the same way, so a colour with its
	   top bit set survives even where long has 32 bits and turns negative. */
	os_atomic_set_long(&ctx->color, (long)(uint32_t)zoz_data_get_int(settings, "color"));
	os_atomic_set_long(&ctx->cx, (long)cx);
	os_atomic_set_long(&ctx->cy, (long)cy);
}

static void *color_source_create(zoz_data_t *settings, zoz_source_t *source)
{
	UNUSED_PARAMETER(source);
	struct color_source *ctx = bzalloc(sizeof(*ctx));
	/* Running the update here gives the new source its colour and size before its pointer is
	   handed out. */
	color_source_update(ctx, settings);
	return ctx;
}

static void color_source_destroy(void *data)
{
	bfree(data);
}

static uint32_t color_source_get_width(void *data)
{
	struct color_source *ctx = data;
	return (uint32_t)os_atomic_load_long(&ctx->cx);
}

static uint32_t color_source_get_height(void *data)
{
	struct color_source *ctx = data;
	return (uint32_t)os_atomic_load_long(&ctx->cy);
}

static void color_source_render(void *data, gs_effect_t *effect)
{
	UNUSED_PARAMETER(effect);
	struct color_source *ctx = data;
	uint32_t abgr = (uint32_t)os_atomic_load_long(&ctx->color);
	uint32_t cx = (uint32_t)os_atomic_load_long(&ctx->cx);
	uint32_t cy = (uint32_t)os_atomic_load_long(&ctx->cy);
	/* Zero is a permitted size and draws nothing. */
	if (!cx || !cy)
		return;

	struct vec4 color;
	/* Each byte is scaled to 0..1, lowest first as red: the default 0xFFD1D1D1 gives 209 / 255,
	   about 0.82, for red, green and blue, and 1.0 for alpha. */
	vec4_set(&color, (float)(abgr & 0xFF) / 255.0f, (float)((abgr >> 8) & 0xFF) / 255.0f,
		 (float)((abgr >> 16) & 0xFF) / 255.0f, (float)(abgr >> 24) / 255.0f);

	gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
	gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(NULL, 0, cx, cy);
}

static void color_source_defaults(zoz_data_t *settings)
{
	struct zoz_video_info ovi;
	uint32_t cx = 1920, cy = 1080;
	/* By default the box covers the whole base canvas; 1920 x 1080 stands in when the video
	   settings are unavailable or have a zero side. */
	if (zoz_get_video_info(&ovi) && ovi.base_width && ovi.base_height) {
		cx = ovi.base_width;
		cy = ovi.base_height;
	}
	zoz_data_set_default_int(settings, "color", COLOR_DEFAULT);
	zoz_data_set_default_int(settings, "width", cx);
	zoz_data_set_default_int(settings, "height", cy);
}

static zoz_properties_t *color_source_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_add_color_alpha(props, "color", zoz_module_text("ColorSource.Color"));
	/* These limits bind the editor only; color_source_update clamps again for values that reach
	   the settings another way. */
	zoz_properties_add_int(props, "width", zoz_module_text("ColorSource.Width"), 0, COLOR_MAX_SIZE, 1);
	zoz_properties_add_int(props, "height", zoz_module_text("ColorSource.Height"), 0, COLOR_MAX_SIZE, 1);
	return props;
}

/* The callbacks are static and reached through this table; the pointer made by create comes back
   to them as `data` until destroy frees it. */
const struct zoz_source_info color_source_info = {
	.id = "color_source",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CUSTOM_DRAW | ZOZ_SOURCE_SRGB,
	.get_name = color_source_get_name,
	.create = color_source_create,
	.destroy = color_source_destroy,
	.update = color_source_update,
	.get_width = color_source_get_width,
	.get_height = color_source_get_height,
	.get_defaults = color_source_defaults,
	.get_properties = color_source_properties,
	.video_render = color_source_render,
	.icon_type = ZOZ_ICON_TYPE_COLOR,
};
