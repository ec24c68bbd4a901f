#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-transition.h"

/* The cut switches at once: a fixed zero duration, and the destination drawn as soon as the run starts. */

static const char *cut_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("CutTransition");
}

static void *cut_create(zoz_data_t *settings, zoz_source_t *source)
{
	UNUSED_PARAMETER(settings);
	zoz_transition_enable_fixed(source, true, 0);
	return source;
}

static void cut_destroy(void *data)
{
	UNUSED_PARAMETER(data);
}

static void cut_video_render(void *data, gs_effect_t *effect)
{
	UNUSED_PARAMETER(effect);
	zoz_transition_video_render_direct(data, ZOZ_TRANSITION_SOURCE_B);
}

struct zoz_source_info cut_transition_info = {
	.id = "cut_transition",
	.type = ZOZ_SOURCE_TYPE_TRANSITION,
	.output_flags = ZOZ_SOURCE_VIDEO,
	.get_name = cut_get_name,
	.create = cut_create,
	.destroy = cut_destroy,
	.video_render = cut_video_render,
};
