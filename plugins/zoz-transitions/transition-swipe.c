/*
 * Draws a transition in which one picture stays put and the other moves over it by a share of the
 * frame size. Settings pass through swipe_update, which turns the direction string into an index
 * of the directions table and stores it atomically. The draw callback loads that index and the
 * mode again for each picture, so a change takes effect during a running transition.
 */
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-transition.h"
#include "graphics/graphics.h"
#include "util/threading.h"

#include <math.h>
#include <string.h>

/* Swipe: one side slides across the other in the chosen direction. By default A slides away and uncovers B; with
 * "swipe_in" B slides in over A. */

enum swipe_direction {
	SWIPE_LEFT,
	SWIPE_RIGHT,
	SWIPE_UP,
	SWIPE_DOWN,
};

/* Indexed by swipe_direction. The value strings are what the settings hold and swipe_update
   compares, while text is only a lookup key for the label. A new direction needs both an enum
   entry and a row here. */
static const struct {
	const char *value;
	const char *text;
	float dx, dy; /* where the moving side travels */
} directions[] = {
	[SWIPE_LEFT] = {"left", "Direction.Left", -1.0f, 0.0f},
	[SWIPE_RIGHT] = {"right", "Direction.Right", 1.0f, 0.0f},
	[SWIPE_UP] = {"up", "Direction.Up", 0.0f, -1.0f},
	[SWIPE_DOWN] = {"down", "Direction.Down", 0.0f, 1.0f},
};

struct swipe_info {
	zoz_source_t *source;
	/* Written by update on the caller's thread, read by the graphics thread. */
	volatile long direction;
	volatile bool swipe_in;
};

static const char *swipe_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("SwipeTransition");
}

static void swipe_update(void *data, zoz_data_t *settings)
{
	struct swipe_info *swipe = data;
	const char *value = zoz_data_get_string(settings, "direction");
	/* An unknown string falls back to left, so the stored index is always a valid row; swipe_draw
	   uses it without a range check. */
	long direction = SWIPE_LEFT;
	for (size_t i = 0; i < sizeof(directions) / sizeof(directions[0]); i++) {
		if (strcmp(value, directions[i].value) == 0)
			direction = (long)i;
	}
	os_atomic_store_long(&swipe->direction, direction);
	os_atomic_store_bool(&swipe->swipe_in, zoz_data_get_bool(settings, "swipe_in"));
}

static void *swipe_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct swipe_info *swipe = bzalloc(sizeof(*swipe));
	swipe->source = source;
	/* Run before the instance is returned, so the first draw already has the chosen direction and
	   mode. */
	swipe_update(swipe, settings);
	/* Sound follows the picture's hand-over: A until half way, B from there. */
	zoz_transition_set_audio_mode(source, ZOZ_TRANSITION_AUDIO_CUT, 0.5f);
	return swipe;
}

static void swipe_destroy(void *data)
{
	bfree(data);
}

static void swipe_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, "direction", directions[SWIPE_LEFT].value);
	zoz_data_set_default_bool(settings, "swipe_in", false);
}

static zoz_properties_t *swipe_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *list = zoz_properties_add_list(props, "direction", zoz_module_text("Direction"),
						       ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	for (size_t i = 0; i < sizeof(directions) / sizeof(directions[0]); i++)
		zoz_property_list_add_string(list, zoz_module_text(directions[i].text), directions[i].value);
	zoz_properties_add_bool(props, "swipe_in", zoz_module_text("SwipeIn"));
	return props;
}

/* Draws a premultiplied side shifted by whole pixels, so an unmoved side stays sharp. */
static void draw_side(gs_texture_t *tex, float x, float y, uint32_t cx, uint32_t cy)
{
	gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), tex);
	gs_matrix_push();
	gs_matrix_translate3f(roundf(x), roundf(y), 0.0f);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(tex, 0, cx, cy);
	gs_matrix_pop();
}

static void swipe_draw(void *data, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
	struct swipe_info *swipe = data;
	long direction = os_atomic_load_long(&swipe->direction);
	float dx = directions[direction].dx * (float)cx;
	float dy = directions[direction].dy * (float)cy;

	if (os_atomic_load_bool(&swipe->swipe_in)) {
		draw_side(a, 0.0f, 0.0f, cx, cy);
		/* B starts one whole frame away, opposite to its travel, and ends at zero. Going left with
		   cx 1920, dx is -1920, so at t = 0.25 B sits at x = 1440. It is drawn last to cover A. */
		draw_side(b, -dx * (1.0f - t), -dy * (1.0f - t), cx, cy);
	} else {
		draw_side(b, 0.0f, 0.0f, cx, cy);
		/* Here A leaves from zero: with the same numbers it is at x = -480 when t = 0.25, and B
		   shows in the 480 pixels it has left. */
		draw_side(a, dx * t, dy * t, cx, cy);
	}
}

static void swipe_video_render(void *data, gs_effect_t *effect)
{
	UNUSED_PARAMETER(effect);
	struct swipe_info *swipe = data;
	zoz_transition_video_render(swipe->source, swipe_draw);
}

struct zoz_source_info swipe_transition_info = {
	.id = "swipe_transition",
	.type = ZOZ_SOURCE_TYPE_TRANSITION,
	.output_flags = ZOZ_SOURCE_VIDEO,
	.get_name = swipe_get_name,
	.create = swipe_create,
	.destroy = swipe_destroy,
	.get_defaults = swipe_defaults,
	.get_properties = swipe_properties,
	.update = swipe_update,
	.video_render = swipe_video_render,
};
