/*
 * Blends two textures according to the transition's progress with the stock fade effect. The
 * render callback passes fade_draw to zoz_transition_video_render, which is given the source
 * remembered at creation. That source pointer is the only state an instance has.
 */
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-transition.h"
#include "graphics/graphics.h"

/* Cross-fade: each pixel goes linearly from A to B with the progress. */

struct fade_info {
	zoz_source_t *source;
};

static const char *fade_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("FadeTransition");
}

static void *fade_create(zoz_data_t *settings, zoz_source_t *source)
{
	UNUSED_PARAMETER(settings);
	struct fade_info *fade = bzalloc(sizeof(*fade));
	fade->source = source;
	return fade;
}

static void fade_destroy(void *data)
{
	/* Frees only the instance struct; the source pointer in it is dropped without being released
	   here. */
	bfree(data);
}

static void fade_draw(void *data, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
	UNUSED_PARAMETER(data);
	gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_FADE);
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "tex_a"), a);
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "tex_b"), b);
	gs_effect_set_float(gs_effect_get_param_by_name(effect, "fade_val"), t);
	/* Both textures reach the shader as effect parameters, so the sprite itself has none and takes
	   its size from cx and cy. */
	while (gs_effect_loop(effect, "Fade"))
		gs_draw_sprite(NULL, 0, cx, cy);
}

static void fade_video_render(void *data, gs_effect_t *effect)
{
	UNUSED_PARAMETER(effect);
	struct fade_info *fade = data;
	zoz_transition_video_render(fade->source, fade_draw);
}

struct zoz_source_info fade_transition_info = {
	.id = "fade_transition",
	.type = ZOZ_SOURCE_TYPE_TRANSITION,
	.output_flags = ZOZ_SOURCE_VIDEO,
	.get_name = fade_get_name,
	.create = fade_create,
	.destroy = fade_destroy,
	.video_render = fade_video_render,
};
