#pragma once

/* Transitions: sources of type ZOZ_SOURCE_TYPE_TRANSITION that show one source (A) and, while a transition runs,
 * blend it into another (B). The engine keeps the state machine and the clock; a transition type only draws, usually
 * through zoz_transition_video_render.
 *
 * A run starts with zoz_transition_start and ends when its progress reaches 1 (B becomes the shown source), when a
 * manual run is brought back to 0 (A stays), or when zoz_transition_set, _clear or _force_stop cut it short. Every run
 * emits "transition_start", then "transition_video_stop" and "transition_stop" exactly once each, on the
 * transition's own signal handler, from the video thread's tick and never while an engine lock is held.
 *
 * The engine adds its own video_tick, enum_active_sources, enum_all_sources and (unless the type has them)
 * get_width/get_height and audio_render around a transition type's; it finds the transition from the instance data, so
 * a type's create must return a pointer of its own for every instance (the source itself will do). */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "graphics/graphics.h"

VEVADO_EXTERN_C_BEGIN

enum zoz_transition_mode {
	ZOZ_TRANSITION_MODE_AUTO = 0,   /* progress follows the clock over the duration */
	ZOZ_TRANSITION_MODE_MANUAL = 1, /* progress follows zoz_transition_set_manual_time (the T-bar) */
};

enum zoz_transition_target {
	ZOZ_TRANSITION_SOURCE_A = 0, /* the source shown when the run started */
	ZOZ_TRANSITION_SOURCE_B = 1, /* the destination */
};

/* Draws one frame of a running transition into the current target: `a` and `b` hold the two sources rendered at
 * cx x cy (premultiplied; transparent where a side is empty), `t` is the progress 0..1, `data` the type's instance. */
typedef void (*zoz_transition_video_render_callback_t)(void *data, gs_texture_t *a, gs_texture_t *b, float t,
						       uint32_t cx, uint32_t cy);

/* How a transition's audio goes from A to B while a run is under way. */
enum zoz_transition_audio_mode {
	ZOZ_TRANSITION_AUDIO_FADE = 0, /* cross-fade: A falls and B rises linearly with the progress (default) */
	ZOZ_TRANSITION_AUDIO_CUT = 1,  /* A alone until the cut point, B alone from there on */
};

/* For a type's create: how its audio moves from A to B; `cut_point` (clamped to 0..1) is the progress at which
 * ZOZ_TRANSITION_AUDIO_CUT switches. */
EXPORT void zoz_transition_set_audio_mode(zoz_source_t *transition, enum zoz_transition_audio_mode mode,
					  float cut_point);

/* Whether the transition has a fixed duration (the cut): front ends show no duration for it. */
EXPORT bool zoz_transition_fixed(zoz_source_t *transition);
/* For a type's create: gives the transition a fixed duration in ms that replaces the one passed to start. */
EXPORT void zoz_transition_enable_fixed(zoz_source_t *transition, bool enable, uint32_t duration_ms);

/* Cuts to `source` at once (NULL: nothing shown), ending a running transition. */
EXPORT void zoz_transition_set(zoz_source_t *transition, zoz_source_t *source);
/* Starts a run towards `dest` (NULL: to black) over `duration_ms` in AUTO mode; false, with nothing changed, when a
 * run is already under way or `transition` is not a transition. */
EXPORT bool zoz_transition_start(zoz_source_t *transition, enum zoz_transition_mode mode, uint32_t duration_ms,
				 zoz_source_t *dest);
/* Progress of the running transition, 0..1; 0 when none runs (strictly between 0 and 1 means running). */
EXPORT float zoz_transition_get_time(zoz_source_t *transition);
/* The source being shown, or the destination while a transition runs; new reference or NULL. */
EXPORT zoz_source_t *zoz_transition_get_active_source(zoz_source_t *transition);

/* Before `tr_source` is replaced by `tr_dest` on an output: `tr_dest` takes over the sources and any running
 * transition of `tr_source`, which keeps showing the same until zoz_transition_swap_end. */
EXPORT void zoz_transition_swap_begin(zoz_source_t *tr_dest, zoz_source_t *tr_source);
/* After the output switched: `tr_source` lets its sources go without signalling (the run lives on in `tr_dest`). */
EXPORT void zoz_transition_swap_end(zoz_source_t *tr_dest, zoz_source_t *tr_source);

/* Smoothing of manual progress: each tick moves it towards the set time by torque x seconds of the distance, and
 * snaps when it is within `clamp`; torque 0 (the default) follows at once. */
EXPORT void zoz_transition_set_manual_torque(zoz_source_t *transition, float torque, float clamp);
/* Sets the target progress 0..1 of a manual run; reaching 1 finishes it, returning to 0 after moving cancels it. */
EXPORT void zoz_transition_set_manual_time(zoz_source_t *transition, float t);

/* Ends any run and lets both sources go (nothing shown). */
EXPORT void zoz_transition_clear(zoz_source_t *transition);
/* Ends a running transition at once as if it had finished (the destination is shown). */
EXPORT void zoz_transition_force_stop(zoz_source_t *transition);

/* Sets the size the transition renders at; 0 x 0 follows the canvas (base) size. */
EXPORT void zoz_transition_set_size(zoz_source_t *transition, uint32_t cx, uint32_t cy);
/* The size the transition renders at (the canvas size unless set). */
EXPORT void zoz_transition_get_size(const zoz_source_t *transition, uint32_t *cx, uint32_t *cy);

/* For a type's video_render: renders A and B into textures and hands them to `callback` while a run is under way;
 * otherwise draws the shown source directly. */
EXPORT void zoz_transition_video_render(zoz_source_t *transition, zoz_transition_video_render_callback_t callback);
/* For a type's video_render: draws `target` directly while a run is under way, else the shown source (the cut). */
EXPORT void zoz_transition_video_render_direct(zoz_source_t *transition, enum zoz_transition_target target);

VEVADO_EXTERN_C_END
