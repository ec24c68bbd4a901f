#pragma once

/* Engine side of transitions: the hook the source object calls when it builds a transition, and the clock entry the
 * video thread (and tests) drive. Never installed. */

#include "zoz-internal.h"
#include "zoz-transition.h"

VEVADO_EXTERN_C_BEGIN

/* Gives a newly built transition source (create already returned, not yet listed) its state machine: its video
 * clock, the sources it shows for counts and enumerations, and its size. Call once, before the source is published. */
void zoz_transition_init(zoz_source_t *source);

/* Advances the transition's clock by `seconds` and emits the signals due, as the video thread's tick of the source
 * does every frame; tests drive the clock through it. */
EXPORT void zoz_transition_tick(zoz_source_t *transition, float seconds);

/* What a transition that is not running shows (its source A, drawn at its own size, +ref), for drawing that source in
 * its place; NULL while it runs, when it shows nothing or fits its source into another size. */
zoz_source_t *zoz_transition_idle_source(zoz_source_t *transition);

VEVADO_EXTERN_C_END
