/* Effects without shaders: each built-in effect and each registered CPU kernel exposes techniques and parameters by
 * name, and a draw turns the running technique plus the parameter values into a shading description. */

#include "graphics/effect-internal.h"
#include "util/base.h"
#include "util/bmem.h"

#include <string.h>

/* ---- built-in definitions ---- */

struct builtin_def {
	const char *name;
	/* Ends with a NULL entry; init_tables counts names up to it, so a list without one would be
	   read past its end. */
	const char *const *techniques;
	const struct gs_kernel_param_info *params;
	size_t num_params;
};

static const char *const default_techs[] = {"Draw", "DrawSrgbDecompress", "DrawAlphaDivide", "DrawNonlinearAlpha",
					    NULL};
static const char *const draw_techs[] = {"Draw", NULL};
/* Order matters: gs_effect_build_shade recognises "Random" by its index 1, not by its name. */
static const char *const solid_techs[] = {"Solid", "Random", NULL};
static const char *const fade_techs[] = {"Fade", NULL};

static const struct gs_kernel_param_info image_params[] = {
	{"image", GS_SHADER_PARAM_TEXTURE},
	{"ViewProj", GS_SHADER_PARAM_MATRIX4X4},
};
static const struct gs_kernel_param_info repeat_params[] = {
	{"image", GS_SHADER_PARAM_TEXTURE},
	{"scale", GS_SHADER_PARAM_VEC2},
	{"ViewProj", GS_SHADER_PARAM_MATRIX4X4},
};
/* The three randomvals must stay at indices 1 to 3, because gs_effect_build_shade reads them as
   values[1 + k] without looking up their names. "color" is found by name. */
static const struct gs_kernel_param_info solid_params[] = {
	{"color", GS_SHADER_PARAM_VEC4},         {"randomvals1", GS_SHADER_PARAM_VEC4},
	{"randomvals2", GS_SHADER_PARAM_VEC4},   {"randomvals3", GS_SHADER_PARAM_VEC4},
	{"ViewProj", GS_SHADER_PARAM_MATRIX4X4},
};
/* fade_render reads fade_val as params[2], so moving an entry here means changing the kernel too. */
static const struct gs_kernel_param_info fade_params[] = {
	{"tex_a", GS_SHADER_PARAM_TEXTURE},
	{"tex_b", GS_SHADER_PARAM_TEXTURE},
	{"fade_val", GS_SHADER_PARAM_FLOAT},
};

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* Indexed by enum gs_base_effect. A new enumerator below the highest one needs a row here,
   otherwise its zeroed entry passes the range check in gs_effect_create_builtin and init_tables
   dereferences a NULL technique list. */
static const struct builtin_def builtins[] = {
	[GS_EFFECT_DEFAULT] = {"default", default_techs, image_params, COUNT(image_params)},
	[GS_EFFECT_OPAQUE] = {"opaque", draw_techs, image_params, COUNT(image_params)},
	[GS_EFFECT_REPEAT] = {"repeat", draw_techs, repeat_params, COUNT(repeat_params)},
	[GS_EFFECT_SOLID] = {"solid", solid_techs, solid_params, COUNT(solid_params)},
	[GS_EFFECT_FADE] = {"fade", fade_techs, fade_params, COUNT(fade_params)},
};

/* Cross-fade of two images: fade_val 0 shows tex_a, 1 shows tex_b. */
static void fade_render(void *data, const struct gs_kernel_row *row)
{
	UNUSED_PARAMETER(data);
	float t = row->params[2].f;
	const float *a = row->inputs[0], *b = row->inputs[1];
	/* Four floats per pixel, all blended alike, alpha included. With a = 0.2, b = 0.6 and t = 0.25
	   the result is 0.2 + 0.4 * 0.25 = 0.3. t is not clamped, so values outside 0..1 extrapolate. */
	for (uint32_t i = 0; i < row->width * 4; i++) {
		/* A missing input counts as zeros, so fading with one image unbound fades to or from
		   transparent black. */
		float va = a ? a[i] : 0.0f, vb = b ? b[i] : 0.0f;
		row->out[i] = va + (vb - va) * t;
	}
}

/* ---- creation ---- */

static void init_tables(gs_effect_t *e, const char *const *techs, const struct gs_kernel_param_info *params,
			size_t num_params)
{
	size_t nt = 0;
	while (techs[nt])
		nt++;
	e->num_techniques = nt;
	/* One extra zeroed slot keeps the copy NULL-terminated, the form in which it is later handed
	   out as kernel.techniques. */
	e->technique_names = bzalloc(sizeof(char *) * (nt + 1));
	e->techniques = bzalloc(sizeof(struct gs_effect_technique) * nt);
	for (size_t i = 0; i < nt; i++) {
		e->technique_names[i] = bstrdup(techs[i]);
		/* The handles given to callers are pointers into these arrays; the back pointer and index
		   let a bare handle reach its effect and its slot in the parallel tables. The effect must
		   therefore stay at its address. */
		e->techniques[i].effect = e;
		e->techniques[i].index = i;
	}

	e->num_params = num_params;
	/* An effect without parameters still gets one-element arrays, which avoids zero-sized
	   allocations. */
	size_t alloc = num_params ? num_params : 1;
	e->param_info = bzalloc(sizeof(struct gs_kernel_param_info) * alloc);
	e->params = bzalloc(sizeof(struct gs_effect_param) * alloc);
	e->values = bzalloc(sizeof(struct gs_kernel_value) * alloc);
	e->samplers = bzalloc(sizeof(gs_samplerstate_t *) * alloc);
	for (size_t i = 0; i < num_params; i++) {
		e->param_info[i].name = bstrdup(params[i].name);
		e->param_info[i].type = params[i].type;
		e->params[i].effect = e;
		e->params[i].index = i;
		e->values[i].type = params[i].type;
		/* A matrix that nobody sets reads as identity instead of the zeros bzalloc leaves. */
		matrix4_identity(&e->values[i].m);
	}
}

/* Exact, case-sensitive search. If a kernel declares the same name twice, the first entry wins and
   the second can't be reached by name. */
static gs_eparam_t *find_param(const gs_effect_t *e, const char *name)
{
	if (!e || !name)
		return NULL;
	for (size_t i = 0; i < e->num_params; i++)
		if (strcmp(e->param_info[i].name, name) == 0)
			return &e->params[i];
	return NULL;
}

gs_effect_t *gs_effect_create_builtin(graphics_t *graphics, enum gs_base_effect type)
{
	/* The cast turns a negative value into a huge one, so this single comparison rejects both ends
	   of the range. */
	if ((size_t)type >= COUNT(builtins))
		return NULL;
	const struct builtin_def *def = &builtins[type];
	gs_effect_t *e = bzalloc(sizeof(*e));
	e->graphics = graphics;
	e->builtin = true;
	e->base = type;
	e->name = bstrdup(def->name);
	init_tables(e, def->techniques, def->params, def->num_params);

	gs_eparam_t *p;
	/* Zeroed values would make an unset colour fully transparent and an unset scale collapse the
	   texture coordinates to one point, so they start as opaque white and a factor of 1. */
	if ((p = find_param(e, "color")))
		for (int k = 0; k < 4; k++)
			e->values[p->index].v[k] = 1.0f;
	if ((p = find_param(e, "scale"))) {
		e->values[p->index].v[0] = 1.0f;
		e->values[p->index].v[1] = 1.0f;
	}
	/* Fade has two inputs, which the single-texture shade can't carry, so it runs as a kernel. The
	   description borrows the effect's own strings and tables and needs no freeing of its own. */
	if (type == GS_EFFECT_FADE) {
		e->kernel.name = e->name;
		e->kernel.techniques = (const char *const *)e->technique_names;
		e->kernel.params = e->param_info;
		e->kernel.num_params = e->num_params;
		e->kernel.render = fade_render;
	}
	return e;
}

gs_effect_t *gs_effect_create_kernel(const struct gs_kernel_info *info)
{
	graphics_t *graphics = gs_context_current();
	if (!graphics) {
		blog(LOG_WARNING, "gs_effect_create_kernel: called outside a graphics context");
		return NULL;
	}
	/* At least one technique is required because a draw with no running technique falls back to
	   index 0. All checks come before the first allocation, so a rejected description leaves
	   nothing to clean up. */
	if (!info || !info->render || !info->techniques || !info->techniques[0] ||
	    (info->num_params && !info->params)) {
		blog(LOG_WARNING, "gs_effect_create_kernel: incomplete kernel description");
		return NULL;
	}
	for (size_t i = 0; i < info->num_params; i++) {
		if (!info->params[i].name) {
			blog(LOG_WARNING, "gs_effect_create_kernel: parameter %zu has no name", i);
			return NULL;
		}
	}

	gs_effect_t *e = bzalloc(sizeof(*e));
	e->graphics = graphics;
	e->name = bstrdup(info->name ? info->name : "kernel");
	init_tables(e, info->techniques, info->params, info->num_params);
	/* Names and tables point at the copies init_tables made, so the caller's description may go
	   away after this call. gs_effect_free releases them through the effect's fields, not through
	   kernel. */
	e->kernel.name = e->name;
	e->kernel.techniques = (const char *const *)e->technique_names;
	e->kernel.params = e->param_info;
	e->kernel.num_params = e->num_params;
	/* Kept as a bare pointer and not released by gs_effect_free: it must stay valid as long as the
	   effect can be drawn, and its owner frees it. */
	e->kernel.data = info->data;
	e->kernel.render = info->render;
	e->kernel.render_bgra8 = info->render_bgra8;
	e->kernel.pixelwise_opaque = info->pixelwise_opaque;
	return e;
}

void gs_effect_free(gs_effect_t *e)
{
	if (!e)
		return;
	/* Deselect the effect first, or the context would keep a pointer to freed memory. */
	if (e->graphics && gs_context_get_effect(e->graphics) == e)
		gs_context_set_effect(e->graphics, NULL);
	for (size_t i = 0; i < e->num_techniques; i++)
		bfree(e->technique_names[i]);
	for (size_t i = 0; i < e->num_params; i++)
		bfree((char *)e->param_info[i].name);
	bfree(e->technique_names);
	bfree(e->techniques);
	bfree(e->param_info);
	/* Parameter and technique handles obtained from this effect dangle from here on. Textures and
	   samplers are borrowed, so their objects are left alone. */
	bfree(e->params);
	bfree(e->values);
	bfree(e->samplers);
	bfree(e->name);
	bfree(e);
}

void gs_effect_destroy(gs_effect_t *effect)
{
	/* Built-in effects are shared through gs_get_base_effect, so a caller's destroy is ignored;
	   gs_effect_free is what releases them. */
	if (!effect || effect->builtin)
		return;
	gs_effect_free(effect);
}

gs_effect_t *gs_get_base_effect(enum gs_base_effect type)
{
	graphics_t *graphics = gs_context_current();
	if (!graphics)
		return NULL;
	return gs_context_get_base_effect(graphics, type);
}

/* ---- lookup ---- */

gs_effect_t *gs_get_effect(void)
{
	graphics_t *graphics = gs_context_current();
	return graphics ? gs_context_get_effect(graphics) : NULL;
}

gs_eparam_t *gs_effect_get_param_by_name(const gs_effect_t *effect, const char *name)
{
	return find_param(effect, name);
}

enum gs_shader_param_type gs_effect_get_param_type(const gs_eparam_t *param)
{
	return param ? param->effect->param_info[param->index].type : GS_SHADER_PARAM_UNKNOWN;
}

gs_technique_t *gs_effect_get_technique(const gs_effect_t *effect, const char *name)
{
	if (!effect || !name)
		return NULL;
	for (size_t i = 0; i < effect->num_techniques; i++)
		if (strcmp(effect->technique_names[i], name) == 0)
			return &effect->techniques[i];
	return NULL;
}

gs_technique_t *gs_effect_get_current_technique(const gs_effect_t *effect)
{
	return effect ? effect->cur_technique : NULL;
}

/* ---- techniques and passes ---- */

size_t gs_technique_begin(gs_technique_t *tech)
{
	if (!tech)
		return 0;
	gs_effect_t *e = tech->effect;
	e->cur_technique = tech;
	e->in_pass = false;
	/* Makes the effect current in its context, where gs_get_effect finds it. The return value is
	   the pass count, 1 for every technique. */
	gs_context_set_effect(e->graphics, e);
	return 1;
}

void gs_technique_end(gs_technique_t *tech)
{
	if (!tech)
		return;
	gs_effect_t *e = tech->effect;
	/* Samplers apply to the draws of one run; texture bindings end with it so no draw can see a stale one. */
	for (size_t i = 0; i < e->num_params; i++) {
		e->samplers[i] = NULL;
		if (e->values[i].type == GS_SHADER_PARAM_TEXTURE) {
			e->values[i].texture = NULL;
			e->values[i].srgb = false;
		}
	}
	e->cur_technique = NULL;
	e->in_pass = false;
	/* Another effect may have become current in the meantime; clearing unconditionally would
	   deselect that one. */
	if (gs_context_get_effect(e->graphics) == e)
		gs_context_set_effect(e->graphics, NULL);
}

bool gs_technique_begin_pass(gs_technique_t *tech, size_t pass)
{
	/* Pass 0 is the sole pass, and gs_technique_begin must have selected this very technique
	   first. */
	if (!tech || pass != 0 || tech->effect->cur_technique != tech)
		return false;
	tech->effect->in_pass = true;
	return true;
}

bool gs_technique_begin_pass_by_name(gs_technique_t *tech, const char *name)
{
	if (!tech || !name)
		return false;
	/* Passes have no names of their own, so the technique's name stands for its one pass. */
	if (strcmp(tech->effect->technique_names[tech->index], name) != 0)
		return false;
	return gs_technique_begin_pass(tech, 0);
}

void gs_technique_end_pass(gs_technique_t *tech)
{
	if (tech)
		tech->effect->in_pass = false;
}

/* Meant as a while condition: the first call begins the technique and its pass and returns true,
   the second ends both and returns false, so the body runs once. Leaving the body early skips the
   ending, and the next call would then finish the old run instead of starting a new one, whatever
   name it is given. */
bool gs_effect_loop(gs_effect_t *effect, const char *name)
{
	if (!effect)
		return false;
	if (effect->looping) {
		/* Read before gs_technique_end, which clears cur_technique. It is NULL if the body already
		   ended the technique, and both end functions accept that. */
		gs_technique_t *tech = effect->cur_technique;
		effect->looping = false;
		gs_technique_end_pass(tech);
		gs_technique_end(tech);
		return false;
	}
	gs_technique_t *tech = gs_effect_get_technique(effect, name);
	if (!tech)
		return false;
	if (!gs_technique_begin(tech))
		return false;
	gs_technique_begin_pass(tech, 0);
	effect->looping = true;
	return true;
}

/* ---- parameter values ---- */

static struct gs_kernel_value *value_of(gs_eparam_t *param)
{
	return param ? &param->effect->values[param->index] : NULL;
}

void gs_effect_set_bool(gs_eparam_t *param, bool val)
{
	struct gs_kernel_value *v = value_of(param);
	if (v) {
		v->b = val;
		v->i = val; /* read as int by kernels that declared int */
	}
}

void gs_effect_set_float(gs_eparam_t *param, float val)
{
	struct gs_kernel_value *v = value_of(param);
	if (v)
		v->f = val;
}

void gs_effect_set_int(gs_eparam_t *param, int val)
{
	/* Like the other setters, this stores without checking the declared type; a mismatched setter
	   fills a member the kernel may not read. */
	struct gs_kernel_value *v = value_of(param);
	if (v)
		v->i = val;
}

void gs_effect_set_vec2(gs_eparam_t *param, const struct vec2 *val)
{
	struct gs_kernel_value *v = value_of(param);
	if (v && val) {
		v->v[0] = val->x;
		v->v[1] = val->y;
	}
}

void gs_effect_set_vec3(gs_eparam_t *param, const struct vec3 *val)
{
	struct gs_kernel_value *v = value_of(param);
	if (v && val) {
		v->v[0] = val->x;
		v->v[1] = val->y;
		v->v[2] = val->z;
	}
}

void gs_effect_set_vec4(gs_eparam_t *param, const struct vec4 *val)
{
	struct gs_kernel_value *v = value_of(param);
	if (v && val)
		memcpy(v->v, val->ptr, sizeof(v->v));
}

/* Unpacks 0xAARRGGBB into r, g, b, a in 0..1: 0x80ff0000 gives (1, 0, 0, 0.502). Colour is neither
   multiplied by alpha nor converted between colour spaces. */
void gs_effect_set_color(gs_eparam_t *param, uint32_t argb)
{
	struct vec4 c;
	vec4_set(&c, (float)((argb >> 16) & 0xff) / 255.0f, (float)((argb >> 8) & 0xff) / 255.0f,
		 (float)(argb & 0xff) / 255.0f, (float)(argb >> 24) / 255.0f);
	gs_effect_set_vec4(param, &c);
}

void gs_effect_set_matrix4(gs_eparam_t *param, const struct matrix4 *val)
{
	struct gs_kernel_value *v = value_of(param);
	if (v && val)
		v->m = *val;
}

/* Stores the pointer without taking a reference, so the texture must outlive the draws that use
   it. The binding lasts until it is replaced or gs_technique_end clears it; NULL unbinds. */
void gs_effect_set_texture(gs_eparam_t *param, gs_texture_t *val)
{
	struct gs_kernel_value *v = value_of(param);
	if (v) {
		v->texture = val;
		v->srgb = false;
	}
}

void gs_effect_set_texture_srgb(gs_eparam_t *param, gs_texture_t *val)
{
	struct gs_kernel_value *v = value_of(param);
	if (v) {
		v->texture = val;
		v->srgb = true;
	}
}

/* Holds for the draws up to gs_technique_end, which resets it. NULL returns a built-in image
   parameter to the linear, clamped default. */
void gs_effect_set_next_sampler(gs_eparam_t *param, gs_samplerstate_t *sampler)
{
	if (param)
		param->effect->samplers[param->index] = sampler;
}

/* ---- shading ---- */

bool gs_effect_build_shade(graphics_t *graphics, gs_effect_t *effect, gs_texture_t *fallback, struct gs_shade *shade,
			   double uv_scale[2])
{
	memset(shade, 0, sizeof(*shade));
	uv_scale[0] = uv_scale[1] = 1.0;
	shade->sampler.filter = GS_FILTER_LINEAR;
	shade->sampler.address_u = shade->sampler.address_v = shade->sampler.address_w = GS_ADDRESS_CLAMP;
	shade->sampler.max_anisotropy = 1;

	if (!effect) {
		effect = gs_context_get_base_effect(graphics, GS_EFFECT_DEFAULT);
		if (!effect)
			return false;
	}

	/* The shade borrows the effect's kernel, values and samplers rather than copying them, so it
	   must be used before those change or the effect is freed. Unbound textures don't cancel the
	   draw here, and fallback is not used. */
	if (!effect->builtin || effect->base == GS_EFFECT_FADE) {
		shade->kind = GS_SHADE_KERNEL;
		shade->kernel = &effect->kernel;
		shade->technique = effect->cur_technique ? effect->cur_technique->index : 0;
		shade->values = effect->values;
		shade->samplers = (const gs_samplerstate_t *const *)effect->samplers;
		return true;
	}

	if (effect->base == GS_EFFECT_SOLID) {
		gs_eparam_t *color = find_param(effect, "color");
		bool random = effect->cur_technique && effect->cur_technique->index == 1;
		if (random) {
			shade->kind = GS_SHADE_NOISE;
			/* randomvals1 to randomvals3 sit right after "color", at indices 1 to 3. */
			for (int k = 0; k < 3; k++)
				memcpy(shade->randomvals[k].ptr, effect->values[1 + k].v, sizeof(float) * 4);
		} else {
			shade->kind = GS_SHADE_SOLID;
			memcpy(shade->color.ptr, effect->values[color->index].v, sizeof(float) * 4);
		}
		return true;
	}

	/* DEFAULT, OPAQUE and REPEAT sample "image". */
	gs_eparam_t *image = find_param(effect, "image");
	/* The lookup can't fail, since the parameter tables of all three remaining effects contain
	   "image". */
	gs_texture_t *tex = effect->values[image->index].texture;
	if (!tex)
		tex = fallback;
	if (!tex)
		return false;
	shade->kind = GS_SHADE_TEXTURE;
	shade->texture = tex;
	shade->opaque = effect->base == GS_EFFECT_OPAQUE;
	/* Copied by value, replacing the defaults set above as a whole. */
	if (effect->samplers[image->index])
		shade->sampler = effect->samplers[image->index]->info;
	/* Must follow the sampler copy, which would otherwise overwrite the wrap mode. A scale of 3
	   stretches coordinates 0..1 to 0..3, and wrapping shows the image three times along that
	   axis; clamping would smear its edge instead. */
	if (effect->base == GS_EFFECT_REPEAT) {
		gs_eparam_t *scale = find_param(effect, "scale");
		uv_scale[0] = effect->values[scale->index].v[0];
		uv_scale[1] = effect->values[scale->index].v[1];
		shade->sampler.address_u = shade->sampler.address_v = GS_ADDRESS_WRAP;
	}
	return true;
}
