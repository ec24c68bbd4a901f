#pragma once

/* Layouts of effects, their parameters and techniques, shared by the context code and the effect code. */

#include "graphics/graphics-internal.h"

VEVADO_EXTERN_C_BEGIN

struct gs_effect_param {
	gs_effect_t *effect;
	size_t index;
};

struct gs_effect_technique {
	gs_effect_t *effect;
	size_t index;
};

struct gs_effect {
	graphics_t *graphics;
	bool builtin;
	enum gs_base_effect base; /* built-in effects */
	char *name;

	struct gs_kernel_info kernel; /* kernel effects: a private copy with owned names */
	char **technique_names;
	size_t num_techniques;
	struct gs_effect_technique *techniques;

	struct gs_kernel_param_info *param_info;
	struct gs_effect_param *params;
	size_t num_params;
	struct gs_kernel_value *values;
	gs_samplerstate_t **samplers; /* next sampler per parameter */

	gs_technique_t *cur_technique;
	bool in_pass;
	bool looping;
};

/* Creates the built-in effect `type` for `graphics` (destroyed with gs_effect_free). */
gs_effect_t *gs_effect_create_builtin(graphics_t *graphics, enum gs_base_effect type);
/* Frees any effect, built-in or not. */
void gs_effect_free(gs_effect_t *effect);

/* Fills `shade` for a draw with `effect` (NULL: the default "Draw"); `fallback` is sampled when the effect's image
 * parameter is unbound. Stores the tiling factor of the texture coordinates in `uv_scale`. False: nothing to draw. */
bool gs_effect_build_shade(graphics_t *graphics, gs_effect_t *effect, gs_texture_t *fallback, struct gs_shade *shade,
			   double uv_scale[2]);

/* Context hooks the effect code calls. */
graphics_t *gs_context_current(void);
gs_effect_t *gs_context_get_effect(graphics_t *graphics);
void gs_context_set_effect(graphics_t *graphics, gs_effect_t *effect);
gs_effect_t *gs_context_get_base_effect(graphics_t *graphics, enum gs_base_effect type);

VEVADO_EXTERN_C_END
