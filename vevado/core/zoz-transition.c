/*
 * Runs a timed or hand-driven change from a shown source A to a destination B, keeping the
 * sources' counts, sound and picture in step with it. Calls that change the sources do so under
 * the transition's mutex, record both sides before and after, and settle counts and type callbacks
 * once the lock is released. The tick advances the clock, ends a finished run and emits the queued
 * signals. Rendering and audio work from snapshots that hold their own references.
 * zoz_transition_init hooks the type's callbacks and ties cleanup to the destroy signal.
 */
#include "core/transition-internal.h"
#include "core/audio-internal.h"
#include "util/darray.h"
#include "util/threading.h"

#include <math.h>

/* Signals a run owes, kept in order and emitted by the next tick on the video thread, so no caller ever has them
 * delivered while it holds one of its own locks. */
enum pending_signal {
	PENDING_START,
	PENDING_VIDEO_STOP,
	PENDING_STOP,
};

/* Indexed by enum pending_signal, so the order here must match the enum's. */
static const char *pending_names[] = {"transition_start", "transition_video_stop", "transition_stop"};

struct transition {
	zoz_source_t *source; /* the transition itself; the state lives inside it */
	void *data;           /* the type's instance, known once create returned */
	/* The type's own callbacks, saved by zoz_transition_init before it puts its hooks in their
	   place; the hooks call these after their own work. */
	void (*type_enum_active)(void *data, zoz_source_enum_proc_t cb, void *param);
	void (*type_enum_all)(void *data, zoz_source_enum_proc_t cb, void *param);
	void (*type_video_tick)(void *data, float seconds);
	bool registered;

	/* Guards the run state, the sources, the size, the queue and the audio mode. It is released
	   before type callbacks, enumeration callbacks or signal handlers run, because those may call
	   back into functions that take it. */
	pthread_mutex_t mutex;
	zoz_source_t *sources[2]; /* A (shown) and B (destination), own references */
	bool running;
	bool frozen; /* handed over by swap_begin: shows the same but no longer advances */
	enum zoz_transition_mode mode;
	double elapsed_ms;
	/* Fixed at start, so a later zoz_transition_enable_fixed does not alter a run under way. */
	uint32_t duration_ms;
	/* Manual runs only: manual_time is the progress shown, manual_target where the caller wants
	   it, both within 0 to 1. Torque is the share of the remaining gap closed per second (0 jumps
	   at once), and clamp is the gap below which the time snaps to the target. */
	float manual_time;
	float manual_target;
	float manual_torque;
	float manual_clamp;
	bool manual_moved; /* the target left 0 once: coming back to 0 cancels */
	bool fixed;
	uint32_t fixed_duration_ms;
	uint32_t cx, cy; /* 0: the canvas size */
	DARRAY(enum pending_signal) pending;

	enum zoz_transition_audio_mode audio_mode;
	/* Progress from 0 to 1 at which cut mode switches from A to B; 0 gives B the sound from the
	   first block of the run. */
	float audio_cut_point;
	/* Audio thread only: what the previous block played, to ramp the weights from there. The pointers are only
	 * compared, never followed. */
	const zoz_source_t *audio_prev_sides[2];
	float audio_prev_weights[2];
	bool audio_prev_valid;

	gs_texrender_t *texrender[2]; /* graphics thread only */
};

/* Every initialised transition with instance data, sorted by that pointer, to find one from the data its type
 * callbacks receive. */
static pthread_mutex_t registry_mutex = PTHREAD_MUTEX_INITIALIZER;
static DARRAY(struct transition *) registry;

/* ---- state ---- */

static struct transition *get_transition(const zoz_source_t *source, bool create)
{
	if (!source || source->info.type != ZOZ_SOURCE_TYPE_TRANSITION)
		return NULL;

	zoz_source_t *mutable_source = (zoz_source_t *)source;
	/* The acquire load pairs with the exchange below, so a thread that sees the pointer also sees
	   the initialised mutex and back pointer. */
	struct transition *t =
		__atomic_load_n((struct transition **)&mutable_source->transition_private, __ATOMIC_ACQUIRE);
	/* The destroy signal is what frees the state, so a source already being destroyed gets no new
	   one. */
	if (t || !create || os_atomic_load_bool(&source->context.destroying))
		return t;

	t = bzalloc(sizeof(*t));
	t->source = mutable_source;
	pthread_mutex_init_value(&t->mutex);

	/* A type's create and another thread may race to make it; the loser frees its copy. */
	struct transition *expected = NULL;
	if (!__atomic_compare_exchange_n((struct transition **)&mutable_source->transition_private, &expected, t, false,
					 __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
		pthread_mutex_destroy(&t->mutex);
		bfree(t);
		/* The failed exchange stored the winner's pointer in `expected`, so both threads go on
		   with the same state. */
		return expected;
	}
	return t;
}

/* First registry index whose data is not below `data`. Registry lock held. */
static size_t registry_lower_bound(const void *data)
{
	size_t lo = 0, hi = registry.num;
	while (lo < hi) {
		size_t mid = lo + (hi - lo) / 2;
		if ((uintptr_t)registry.array[mid]->data < (uintptr_t)data)
			lo = mid + 1;
		else
			hi = mid;
	}
	return lo;
}

static struct transition *find_by_data(void *data)
{
	struct transition *found = NULL;
	pthread_mutex_lock(&registry_mutex);
	size_t idx = registry_lower_bound(data);
	/* The lower bound may be the end of the array or a neighbour with a larger pointer, so the
	   match has to be checked. */
	if (idx < registry.num && registry.array[idx]->data == data)
		found = registry.array[idx];
	pthread_mutex_unlock(&registry_mutex);
	return found;
}

static void push_pending(struct transition *t, enum pending_signal signal)
{
	da_push_back(t->pending, &signal);
}

/* Progress of the run from 0 to 1, and 0 when idle. An automatic run 150 ms into 300 ms gives 0.5;
   a duration of 0 counts as complete, which also avoids dividing by zero. Lock held. */
static float time_locked(const struct transition *t)
{
	if (!t->running)
		return 0.0f;
	if (t->mode == ZOZ_TRANSITION_MODE_MANUAL)
		return t->manual_time;
	if (t->duration_ms == 0)
		return 1.0f;
	double progress = t->elapsed_ms / (double)t->duration_ms;
	return progress >= 1.0 ? 1.0f : (float)progress;
}

static void reset_manual_locked(struct transition *t)
{
	t->manual_time = 0.0f;
	t->manual_target = 0.0f;
	t->manual_moved = false;
}

/* Ends the run: the destination becomes the shown source, or with `to_dest` false A stays. Lock held; true when a
 * run ended (its stop signals are then queued). */
static bool end_run_locked(struct transition *t, bool to_dest)
{
	if (!t->running)
		return false;
	if (to_dest) {
		/* Callers hold a snapshot from before the change, so this release cannot be the last one
		   and destroy a source under the lock. B's reference then moves to slot 0 without a new
		   count. */
		zoz_source_release(t->sources[0]);
		t->sources[0] = t->sources[1];
	} else {
		zoz_source_release(t->sources[1]);
	}
	t->sources[1] = NULL;
	t->running = false;
	t->frozen = false;
	reset_manual_locked(t);
	push_pending(t, PENDING_VIDEO_STOP);
	push_pending(t, PENDING_STOP);
	return true;
}

/* ---- shown and active counts of A and B ---- */

/* The sources a transition showed before and after one change, each with a reference of its own, so their counts
 * can follow outside the lock. */
struct change {
	zoz_source_t *before[2];
	zoz_source_t *after[2];
	bool run_started;
	bool run_ended;
};

/* Lock held. Empty slots come out as NULL; whoever takes the snapshot must release both entries. */
static void snapshot_sources_locked(const struct transition *t, zoz_source_t *out[2])
{
	for (size_t i = 0; i < 2; i++) {
		out[i] = t->sources[i];
		zoz_source_addref(out[i]);
	}
}

/* Counts the sources that appeared, then lets go of those that left (in that order, so a source on both sides never
 * blinks), runs the type's start/stop callbacks and drops the change's references. No lock held. */
static void change_apply(struct transition *t, struct change *c)
{
	zoz_source_t *add[2] = {c->after[0], c->after[1]};
	zoz_source_t *drop[2] = {c->before[0], c->before[1]};
	/* Cancels sources found on both sides, one slot against one slot. When a run from A to B ends,
	   before is {A, B} and after is {B, none}: B cancels and only A is dropped. The inner loop
	   stops at the first match, so a source in both slots is counted twice: starting A to A adds
	   one count, and the end removes just that one. */
	for (size_t i = 0; i < 2; i++) {
		for (size_t j = 0; j < 2 && add[i]; j++) {
			if (add[i] == drop[j]) {
				add[i] = NULL;
				drop[j] = NULL;
			}
		}
	}

	/* Counts mirror what the engine enumerates, which needs the instance data (placeholders have none). */
	bool listed = t->data != NULL;
	bool showing = listed && zoz_source_showing(t->source);
	bool active = listed && zoz_source_active(t->source);
	for (size_t i = 0; i < 2; i++) {
		if (!add[i])
			continue;
		/* Shown goes up before active and comes down after it, so an active source is also counted
		   as shown throughout. */
		if (showing)
			zoz_source_inc_showing(add[i]);
		if (active)
			zoz_source_inc_active(add[i]);
	}
	for (size_t i = 0; i < 2; i++) {
		if (!drop[i])
			continue;
		if (active)
			zoz_source_dec_active(drop[i]);
		if (showing)
			zoz_source_dec_showing(drop[i]);
	}

	struct zoz_source *source = t->source;
	/* Stop comes before start because one change can do both: zoz_transition_swap_begin may
	   replace a run in progress with the one it takes over. */
	if (source->data) {
		if (c->run_ended && source->info.transition_stop)
			source->info.transition_stop(source->data);
		if (c->run_started && source->info.transition_start)
			source->info.transition_start(source->data);
	}

	/* Drops the snapshots' references only now, so the sources stay alive through the counting and
	   the callbacks above. */
	for (size_t i = 0; i < 2; i++) {
		zoz_source_release(c->before[i]);
		zoz_source_release(c->after[i]);
	}
}

/* ---- the clock ---- */

static void manual_step_locked(struct transition *t, float seconds)
{
	float diff = t->manual_target - t->manual_time;
	if (diff == 0.0f)
		return;
	/* Without torque the time jumps to the target. With it, each step closes only a fraction of
	   the gap, so the clamp is what finishes the approach. */
	if (t->manual_torque <= 0.0f || fabsf(diff) <= t->manual_clamp) {
		t->manual_time = t->manual_target;
		return;
	}
	/* With torque 5 and a 0.02 s frame k is 0.1, so from 0 towards 1 the time goes to 0.1, then
	   0.19. Capping k at 1 keeps a long frame from overshooting the target. */
	float k = t->manual_torque * seconds;
	if (k > 1.0f)
		k = 1.0f;
	else if (k < 0.0f)
		k = 0.0f;
	t->manual_time += diff * k;
}

/* One step of the clock. It also runs for idle and frozen transitions, since signals queued by
   calls such as zoz_transition_force_stop still have to go out. */
static void tick_transition(struct transition *t, float seconds)
{
	struct change c = {0};
	DARRAY(enum pending_signal) signals = {0};

	/* The negated test turns NaN as well as negative times into 0, so the clock never runs
	   backwards. */
	if (!(seconds > 0.0f))
		seconds = 0.0f;

	pthread_mutex_lock(&t->mutex);
	if (t->running && !t->frozen) {
		snapshot_sources_locked(t, c.before);
		if (t->mode == ZOZ_TRANSITION_MODE_AUTO) {
			/* Frames of 16 ms end a 300 ms run on the 19th tick, at 304 ms. A run with duration 0
			   ends on the first one. */
			t->elapsed_ms += (double)seconds * 1000.0;
			if (t->elapsed_ms >= (double)t->duration_ms)
				c.run_ended = end_run_locked(t, true);
		} else {
			manual_step_locked(t, seconds);
			if (t->manual_time >= 1.0f)
				c.run_ended = end_run_locked(t, true);
			else if (t->manual_time <= 0.0f && t->manual_target <= 0.0f && t->manual_moved)
				c.run_ended = end_run_locked(t, false);
		}
		snapshot_sources_locked(t, c.after);
	}
	/* Takes the whole queue under the lock and emits it later. A handler may therefore start a new
	   run; the signal for that lands in the emptied queue and waits for the next tick. */
	da_move(signals, t->pending);
	pthread_mutex_unlock(&t->mutex);

	/* Counts and type callbacks are settled before the signals, so a handler of transition_stop
	   finds the change already applied. */
	change_apply(t, &c);
	for (size_t i = 0; i < signals.num; i++)
		zoz_source_signal(t->source, pending_names[signals.array[i]]);
	da_free(signals);
}

/* Installed as the type's video_tick: the video thread ticks every live source once per frame. */
static void transition_video_tick(void *data, float seconds)
{
	struct transition *t = find_by_data(data);
	if (!t)
		return;
	/* The clock moves first, so the type's own tick reads this frame's progress. */
	tick_transition(t, seconds);
	if (t->type_video_tick)
		t->type_video_tick(data, seconds);
}

void zoz_transition_tick(zoz_source_t *transition, float seconds)
{
	struct transition *t = get_transition(transition, false);
	if (t)
		tick_transition(t, seconds);
}

/* ---- callbacks the engine installs on every transition source ---- */

static void list_sources(struct transition *t, zoz_source_enum_proc_t cb, void *param)
{
	zoz_source_t *sources[2];
	pthread_mutex_lock(&t->mutex);
	snapshot_sources_locked(t, sources);
	pthread_mutex_unlock(&t->mutex);

	for (size_t i = 0; i < 2; i++) {
		if (sources[i])
			cb(t->source, sources[i], param);
	}
	for (size_t i = 0; i < 2; i++)
		zoz_source_release(sources[i]);
}

static void transition_enum_active(void *data, zoz_source_enum_proc_t cb, void *param)
{
	struct transition *t = find_by_data(data);
	if (!t)
		return;
	list_sources(t, cb, param);
	if (t->type_enum_active)
		t->type_enum_active(data, cb, param);
}

static void transition_enum_all(void *data, zoz_source_enum_proc_t cb, void *param)
{
	struct transition *t = find_by_data(data);
	if (!t)
		return;
	/* A and B are reported first, then the type's private sources. A type without a full
	   enumeration falls back to its active one. */
	list_sources(t, cb, param);
	if (t->type_enum_all)
		t->type_enum_all(data, cb, param);
	else if (t->type_enum_active)
		t->type_enum_active(data, cb, param);
}

/* The explicit size counts only when both dimensions are set; 1920 x 0 still yields the canvas
   size. The result is 0 x 0 when there is no video info. Takes the lock itself, so it must be
   called without it. */
static void size_of(struct transition *t, uint32_t *cx, uint32_t *cy)
{
	pthread_mutex_lock(&t->mutex);
	*cx = t->cx;
	*cy = t->cy;
	pthread_mutex_unlock(&t->mutex);
	if (*cx && *cy)
		return;

	struct zoz_video_info ovi;
	if (zoz_get_video_info(&ovi)) {
		*cx = ovi.base_width;
		*cy = ovi.base_height;
	} else {
		*cx = *cy = 0;
	}
}

static uint32_t transition_width(void *data)
{
	struct transition *t = find_by_data(data);
	uint32_t cx = 0, cy = 0;
	if (t)
		size_of(t, &cx, &cy);
	return cx;
}

static uint32_t transition_height(void *data)
{
	struct transition *t = find_by_data(data);
	uint32_t cx = 0, cy = 0;
	if (t)
		size_of(t, &cx, &cy);
	return cy;
}

/* ---- audio ---- */

/* Audio weights of A and B at the current progress. Lock held. */
static void audio_weights_locked(const struct transition *t, float w[2])
{
	if (!t->running) {
		w[0] = 1.0f;
		w[1] = 0.0f;
		return;
	}
	float progress = time_locked(t);
	if (t->audio_mode == ZOZ_TRANSITION_AUDIO_CUT) {
		bool switched = progress >= t->audio_cut_point;
		w[0] = switched ? 0.0f : 1.0f;
		w[1] = switched ? 1.0f : 0.0f;
	} else {
		w[0] = 1.0f - progress;
		w[1] = progress;
	}
}

void zoz_transition_set_audio_mode(zoz_source_t *transition, enum zoz_transition_audio_mode mode, float cut_point)
{
	struct transition *t = get_transition(transition, true);
	if (!t)
		return;
	/* Brings the cut point into 0 to 1, the range of the progress it is compared with. */
	if (!(cut_point > 0.0f))
		cut_point = 0.0f; /* also NaN */
	else if (cut_point > 1.0f)
		cut_point = 1.0f;
	pthread_mutex_lock(&t->mutex);
	t->audio_mode = mode == ZOZ_TRANSITION_AUDIO_CUT ? ZOZ_TRANSITION_AUDIO_CUT : ZOZ_TRANSITION_AUDIO_FADE;
	t->audio_cut_point = cut_point;
	pthread_mutex_unlock(&t->mutex);
}

/* Gives the two sides with a reference each, which the caller must release, and the weights at the
   start and end of this block. On false both sides are NULL and the weights are left unwritten. It
   updates the previous-block fields without the lock, so only the audio thread may call it. */
bool zoz_transition_audio_sides(zoz_source_t *transition, zoz_source_t *sides[2], float start[2], float end[2])
{
	struct transition *t = get_transition(transition, false);
	sides[0] = sides[1] = NULL;
	if (!t)
		return false;

	pthread_mutex_lock(&t->mutex);
	snapshot_sources_locked(t, sides);
	audio_weights_locked(t, end);
	pthread_mutex_unlock(&t->mutex);

	/* Only a block that follows one with the same sides ramps; anything else (a cut, a new run, the first
	 * block) starts where it stands. */
	bool ramp = t->audio_prev_valid && t->audio_prev_sides[0] == sides[0] && t->audio_prev_sides[1] == sides[1];
	for (size_t i = 0; i < 2; i++) {
		/* If the last block ended at 0.75 and 0.25 and progress is now 0.5, this block ramps from
		   those to 0.5 and 0.5, which avoids a step in volume. When the run ends the sides go from
		   {A, B} to {B, none}, so B starts at full weight without a ramp. */
		start[i] = ramp ? t->audio_prev_weights[i] : end[i];
		t->audio_prev_sides[i] = sides[i];
		t->audio_prev_weights[i] = end[i];
	}
	t->audio_prev_valid = true;
	return true;
}

/* Installed as the type's audio_render unless it has one. */
static bool transition_audio_render(void *data, uint64_t *ts_out, struct zoz_source_audio_mix *audio_output,
				    uint32_t mixers, size_t channels, size_t sample_rate)
{
	struct transition *t = find_by_data(data);
	return t && zoz_audio_composite_render(t->source, ts_out, audio_output, mixers, channels, sample_rate);
}

/* ---- life cycle ---- */

static void transition_destroyed(void *param, calldata_t *cd)
{
	struct transition *t = param;
	UNUSED_PARAMETER(cd);

	/* Leaves the registry first, so callbacks that look the state up by data no longer find it
	   while it is taken apart. */
	pthread_mutex_lock(&registry_mutex);
	da_erase_item(registry, &t);
	if (!registry.num)
		da_free(registry);
	pthread_mutex_unlock(&registry_mutex);

	/* A holder that never gave back its shown or active count would otherwise leave A and B counted forever. */
	struct change c = {0};
	pthread_mutex_lock(&t->mutex);
	for (size_t i = 0; i < 2; i++) {
		/* Moves the references into the change instead of copying them; change_apply both takes
		   back the counts and releases the references. */
		c.before[i] = t->sources[i];
		t->sources[i] = NULL;
	}
	t->running = false;
	pthread_mutex_unlock(&t->mutex);
	change_apply(t, &c);

	if (t->texrender[0] || t->texrender[1]) {
		/* Texrenders may only be destroyed inside the graphics context, which is entered only if a
		   run was ever rendered. */
		zoz_enter_graphics();
		gs_texrender_destroy(t->texrender[0]);
		gs_texrender_destroy(t->texrender[1]);
		zoz_leave_graphics();
	}

	__atomic_store_n((struct transition **)&t->source->transition_private, NULL, __ATOMIC_RELEASE);
	da_free(t->pending);
	pthread_mutex_destroy(&t->mutex);
	bfree(t);
}

void zoz_transition_init(zoz_source_t *source)
{
	struct transition *t = get_transition(source, true);
	/* A second pass would save the hooks below as the type's own callbacks, and each hook would
	   then call itself without end. */
	if (!t || t->registered)
		return;

	t->data = source->data;
	t->registered = true;
	if (source->data) {
		t->type_enum_active = source->info.enum_active_sources;
		t->type_enum_all = source->info.enum_all_sources;
		t->type_video_tick = source->info.video_tick;
		source->info.enum_active_sources = transition_enum_active;
		source->info.enum_all_sources = transition_enum_all;
		source->info.video_tick = transition_video_tick;
		/* Size and audio callbacks are only filled in where the type has none, whereas enumeration
		   and tick above are always wrapped, because counts and clock depend on them. */
		if (!source->info.get_width)
			source->info.get_width = transition_width;
		if (!source->info.get_height)
			source->info.get_height = transition_height;
		if (!source->info.audio_render)
			source->info.audio_render = transition_audio_render;

		/* data and the saved callbacks are set before the entry goes in, since the registry sorts
		   by data and a hook may run as soon as it can find the state. */
		pthread_mutex_lock(&registry_mutex);
		da_insert(registry, registry_lower_bound(t->data), &t);
		pthread_mutex_unlock(&registry_mutex);
	}

	signal_handler_connect(source->context.signals, "destroy", transition_destroyed, t);
}

/* ---- public API ---- */

bool zoz_transition_fixed(zoz_source_t *transition)
{
	struct transition *t = get_transition(transition, false);
	if (!t)
		return false;
	pthread_mutex_lock(&t->mutex);
	bool fixed = t->fixed;
	pthread_mutex_unlock(&t->mutex);
	return fixed;
}

/* Takes effect at the next start, where the fixed duration replaces the one the caller passes. */
void zoz_transition_enable_fixed(zoz_source_t *transition, bool enable, uint32_t duration_ms)
{
	struct transition *t = get_transition(transition, true);
	if (!t)
		return;
	pthread_mutex_lock(&t->mutex);
	t->fixed = enable;
	t->fixed_duration_ms = duration_ms;
	pthread_mutex_unlock(&t->mutex);
}

/* Replaces both sides by `source` (a reference the state takes over). */
static void replace_sources(struct transition *t, zoz_source_t *source)
{
	struct change c = {0};
	pthread_mutex_lock(&t->mutex);
	snapshot_sources_locked(t, c.before);
	/* A run cut off here still owes its stop signals and the type's stop callback, the same as one
	   that ends normally. */
	if (t->running) {
		push_pending(t, PENDING_VIDEO_STOP);
		push_pending(t, PENDING_STOP);
		c.run_ended = true;
	}
	/* The snapshot in c.before still holds references, so neither release destroys a source under
	   the lock. Setting the source already shown cancels out in change_apply and leaves its counts
	   alone. */
	zoz_source_release(t->sources[0]);
	zoz_source_release(t->sources[1]);
	t->sources[0] = source;
	t->sources[1] = NULL;
	t->running = false;
	t->frozen = false;
	reset_manual_locked(t);
	snapshot_sources_locked(t, c.after);
	pthread_mutex_unlock(&t->mutex);

	change_apply(t, &c);
}

void zoz_transition_set(zoz_source_t *transition, zoz_source_t *source)
{
	struct transition *t = get_transition(transition, true);
	if (!t)
		return;
	replace_sources(t, zoz_source_get_ref(source));
}

void zoz_transition_clear(zoz_source_t *transition)
{
	struct transition *t = get_transition(transition, true);
	if (t)
		replace_sources(t, NULL);
}

bool zoz_transition_start(zoz_source_t *transition, enum zoz_transition_mode mode, uint32_t duration_ms,
			  zoz_source_t *dest)
{
	struct transition *t = get_transition(transition, true);
	if (!t) {
		blog(LOG_WARNING, "zoz_transition_start: '%s' (%s) is not a transition",
		     transition ? zoz_source_get_name(transition) : "(null)",
		     transition ? zoz_source_get_id(transition) : "");
		return false;
	}

	struct change c = {0};
	/* Taken before the lock and given back if the start is refused; otherwise slot B takes it
	   over. */
	dest = zoz_source_get_ref(dest);

	pthread_mutex_lock(&t->mutex);
	/* A frozen run counts as running too, so a transition that was swapped out refuses to start
	   until zoz_transition_swap_end. */
	if (t->running) {
		pthread_mutex_unlock(&t->mutex);
		zoz_source_release(dest);
		blog(LOG_WARNING, "Transition '%s' (%s) is already running; start refused",
		     zoz_source_get_name(transition), zoz_source_get_id(transition));
		return false;
	}
	snapshot_sources_locked(t, c.before);
	zoz_source_release(t->sources[1]);
	t->sources[1] = dest;
	t->running = true;
	t->frozen = false;
	/* Any value other than manual is treated as automatic, so the clock has just two cases to
	   handle. */
	t->mode = mode == ZOZ_TRANSITION_MODE_MANUAL ? ZOZ_TRANSITION_MODE_MANUAL : ZOZ_TRANSITION_MODE_AUTO;
	t->elapsed_ms = 0.0;
	t->duration_ms = t->fixed ? t->fixed_duration_ms : duration_ms;
	reset_manual_locked(t);
	push_pending(t, PENDING_START);
	snapshot_sources_locked(t, c.after);
	pthread_mutex_unlock(&t->mutex);

	/* The type's start callback runs before this returns, whereas the transition_start signal
	   waits for the next tick. */
	c.run_started = true;
	change_apply(t, &c);
	return true;
}

float zoz_transition_get_time(zoz_source_t *transition)
{
	struct transition *t = get_transition(transition, false);
	if (!t)
		return 0.0f;
	pthread_mutex_lock(&t->mutex);
	float time = time_locked(t);
	pthread_mutex_unlock(&t->mutex);
	return time;
}

/* Returns B from the moment a run starts and A when idle, with a reference the caller must
   release. NULL means that slot is empty. */
zoz_source_t *zoz_transition_get_active_source(zoz_source_t *transition)
{
	struct transition *t = get_transition(transition, false);
	if (!t)
		return NULL;
	pthread_mutex_lock(&t->mutex);
	zoz_source_t *source = t->sources[t->running ? 1 : 0];
	zoz_source_addref(source);
	pthread_mutex_unlock(&t->mutex);
	return source;
}

/* What one transition hands another in a swap. */
struct handover {
	zoz_source_t *sources[2]; /* references */
	bool running;
	enum zoz_transition_mode mode;
	double elapsed_ms;
	uint32_t duration_ms;
	float manual_time, manual_target, manual_torque, manual_clamp;
	bool manual_moved;
};

/* Moves a run from tr_source to tr_dest without a break in progress. tr_source keeps showing the
   same sources, frozen, until zoz_transition_swap_end; both hold references and counts meanwhile,
   so A and B never drop out of view. */
void zoz_transition_swap_begin(zoz_source_t *tr_dest, zoz_source_t *tr_source)
{
	struct transition *dst = get_transition(tr_dest, true);
	struct transition *src = get_transition(tr_source, true);
	if (!dst || !src || dst == src)
		return;

	/* Taken one after the other, never nested: the two locks have no order between them. */
	struct handover h;
	pthread_mutex_lock(&src->mutex);
	snapshot_sources_locked(src, h.sources);
	h.running = src->running;
	h.mode = src->mode;
	h.elapsed_ms = src->elapsed_ms;
	h.duration_ms = src->duration_ms;
	h.manual_time = src->manual_time;
	h.manual_target = src->manual_target;
	h.manual_torque = src->manual_torque;
	h.manual_clamp = src->manual_clamp;
	h.manual_moved = src->manual_moved;
	/* Only one of the two clocks may advance. An idle transition has nothing to freeze. */
	src->frozen = src->running;
	pthread_mutex_unlock(&src->mutex);

	struct change c = {0};
	pthread_mutex_lock(&dst->mutex);
	snapshot_sources_locked(dst, c.before);
	if (dst->running) {
		push_pending(dst, PENDING_VIDEO_STOP);
		push_pending(dst, PENDING_STOP);
		c.run_ended = true;
	}
	for (size_t i = 0; i < 2; i++) {
		zoz_source_release(dst->sources[i]);
		/* The references taken in the handover pass to tr_dest here, so h must not release them. */
		dst->sources[i] = h.sources[i];
	}
	dst->running = h.running;
	dst->frozen = false;
	dst->mode = h.mode;
	dst->elapsed_ms = h.elapsed_ms;
	/* The duration comes with the run, so tr_dest's own fixed duration does not apply to it. */
	dst->duration_ms = h.duration_ms;
	dst->manual_time = h.manual_time;
	dst->manual_target = h.manual_target;
	dst->manual_torque = h.manual_torque;
	dst->manual_clamp = h.manual_clamp;
	dst->manual_moved = h.manual_moved;
	snapshot_sources_locked(dst, c.after);
	pthread_mutex_unlock(&dst->mutex);

	/* The type behind tr_dest gets its start callback if a run came over, but no transition_start
	   signal is queued for it. */
	c.run_started = h.running;
	change_apply(dst, &c);
}

/* Empties tr_source once tr_dest has taken over. Call it after zoz_transition_swap_begin: tr_dest
   already holds its own counts by then, so dropping these does not hide A or B. */
void zoz_transition_swap_end(zoz_source_t *tr_dest, zoz_source_t *tr_source)
{
	struct transition *dst = get_transition(tr_dest, false);
	struct transition *src = get_transition(tr_source, false);
	if (!src || dst == src)
		return;

	/* The run went on in tr_dest: no stop signals here. */
	struct change c = {0};
	pthread_mutex_lock(&src->mutex);
	snapshot_sources_locked(src, c.before);
	zoz_source_release(src->sources[0]);
	zoz_source_release(src->sources[1]);
	src->sources[0] = src->sources[1] = NULL;
	src->running = false;
	src->frozen = false;
	reset_manual_locked(src);
	pthread_mutex_unlock(&src->mutex);

	change_apply(src, &c);
}

void zoz_transition_set_manual_torque(zoz_source_t *transition, float torque, float clamp)
{
	struct transition *t = get_transition(transition, true);
	if (!t)
		return;
	pthread_mutex_lock(&t->mutex);
	/* Infinite, NaN and negative values become 0, which turns off easing or snapping. */
	t->manual_torque = isfinite(torque) && torque > 0.0f ? torque : 0.0f;
	t->manual_clamp = isfinite(clamp) && clamp > 0.0f ? clamp : 0.0f;
	pthread_mutex_unlock(&t->mutex);
}

void zoz_transition_set_manual_time(zoz_source_t *transition, float time)
{
	struct transition *t = get_transition(transition, false);
	if (!t)
		return;
	if (!(time > 0.0f))
		time = 0.0f; /* also NaN */
	else if (time > 1.0f)
		time = 1.0f;

	pthread_mutex_lock(&t->mutex);
	/* Ignored unless a manual run is active here, so late input after a swap cannot move the
	   frozen copy. */
	if (t->running && !t->frozen && t->mode == ZOZ_TRANSITION_MODE_MANUAL) {
		t->manual_target = time;
		if (time > 0.0f)
			t->manual_moved = true;
		/* Without torque the time follows at once, but even a value of 1 only ends the run at the
		   next tick, so no stop callback runs inside this call. */
		if (t->manual_torque <= 0.0f)
			t->manual_time = time;
	}
	pthread_mutex_unlock(&t->mutex);
}

/* Ends the run on B whatever the progress. The type's stop callback runs before this returns, and
   the stop signals follow with the next tick. When idle it changes nothing. */
void zoz_transition_force_stop(zoz_source_t *transition)
{
	struct transition *t = get_transition(transition, false);
	if (!t)
		return;
	struct change c = {0};
	pthread_mutex_lock(&t->mutex);
	snapshot_sources_locked(t, c.before);
	c.run_ended = end_run_locked(t, true);
	snapshot_sources_locked(t, c.after);
	pthread_mutex_unlock(&t->mutex);
	change_apply(t, &c);
}

void zoz_transition_set_size(zoz_source_t *transition, uint32_t cx, uint32_t cy)
{
	struct transition *t = get_transition(transition, true);
	if (!t)
		return;
	pthread_mutex_lock(&t->mutex);
	t->cx = cx;
	t->cy = cy;
	pthread_mutex_unlock(&t->mutex);
}

void zoz_transition_get_size(const zoz_source_t *transition, uint32_t *cx, uint32_t *cy)
{
	uint32_t w = 0, h = 0;
	struct transition *t = get_transition(transition, false);
	if (t)
		size_of(t, &w, &h);
	if (cx)
		*cx = w;
	if (cy)
		*cy = h;
}

/* ---- rendering (graphics thread) ---- */

/* Draws `source` into a cx x cy area: at its own size, centred, shrunk to fit when it is larger. */
static void render_fitted(zoz_source_t *source, uint32_t cx, uint32_t cy)
{
	uint32_t sw = zoz_source_get_width(source);
	uint32_t sh = zoz_source_get_height(source);
	/* A source without a size cannot be scaled, as the division below would be by zero, so it is
	   drawn as it is. A source that fits exactly needs no matrix. */
	if (!sw || !sh || (sw == cx && sh == cy)) {
		zoz_source_video_render(source);
		return;
	}

	float scale = 1.0f;
	/* The smaller ratio fits both directions: 1920 x 2160 in 1920 x 1080 gives min(1, 0.5) = 0.5,
	   so the image is 960 x 1080 at x = 480, y = 0. Smaller sources keep scale 1, and floorf puts
	   the offset on whole pixels. */
	if (sw > cx || sh > cy)
		scale = fminf((float)cx / (float)sw, (float)cy / (float)sh);
	float x = floorf(((float)cx - (float)sw * scale) * 0.5f);
	float y = floorf(((float)cy - (float)sh * scale) * 0.5f);

	gs_matrix_push();
	/* Translating before scaling keeps x and y in pixels of the target area, unaffected by the
	   scale. */
	gs_matrix_translate3f(x, y, 0.0f);
	gs_matrix_scale3f(scale, scale, 1.0f);
	zoz_source_video_render(source);
	gs_matrix_pop();
}

static gs_texture_t *render_side(struct transition *t, size_t side, zoz_source_t *source, uint32_t cx, uint32_t cy)
{
	/* Created on first use and kept for later frames, until the transition is destroyed. */
	if (!t->texrender[side])
		t->texrender[side] = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	gs_texrender_t *target = t->texrender[side];
	if (!target)
		return NULL;

	/* gs_texrender_begin refuses a target already drawn since its last reset, so the new frame
	   needs this. */
	gs_texrender_reset(target);
	if (gs_texrender_begin(target, cx, cy)) {
		struct vec4 clear;
		vec4_zero(&clear);
		gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
		gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
		gs_matrix_identity();
		/* The side must not inherit the blending of whatever is being drawn around it; the pop
		   restores that state. */
		gs_blend_state_push();
		gs_reset_blend_state();
		/* An empty side stays transparent, so a run to or from nothing still gives the callback
		   two textures. */
		if (source)
			render_fitted(source, cx, cy);
		gs_blend_state_pop();
		gs_texrender_end(target);
	}
	return gs_texrender_get_texture(target);
}

struct render_state {
	zoz_source_t *sources[2];
	bool running;
	float time;
	uint32_t cx, cy;
};

/* Sources, running flag and progress come from one locked section, so a frame never mixes two
   runs. size_of takes the same lock and so comes after the unlock. Pair with render_state_free. */
static void render_state_take(struct transition *t, struct render_state *rs)
{
	pthread_mutex_lock(&t->mutex);
	snapshot_sources_locked(t, rs->sources);
	rs->running = t->running;
	rs->time = time_locked(t);
	pthread_mutex_unlock(&t->mutex);
	size_of(t, &rs->cx, &rs->cy);
}

static void render_state_free(struct render_state *rs)
{
	zoz_source_release(rs->sources[0]);
	zoz_source_release(rs->sources[1]);
}

/* Returns A, with a reference for the caller, when drawing the transition would be the same as
   drawing A directly. Gives NULL during a run, without A, or when A's size differs and it has to
   be fitted. */
zoz_source_t *zoz_transition_idle_source(zoz_source_t *transition)
{
	struct transition *t = get_transition(transition, false);
	if (!t)
		return NULL;
	struct render_state rs;
	render_state_take(t, &rs);
	zoz_source_t *shown = NULL;
	if (!rs.running && rs.sources[0] && zoz_source_get_width(rs.sources[0]) == rs.cx &&
	    zoz_source_get_height(rs.sources[0]) == rs.cy) {
		shown = rs.sources[0];
		/* Clearing the slot hands the reference to the caller; render_state_free would otherwise
		   release it. */
		rs.sources[0] = NULL;
	}
	render_state_free(&rs);
	return shown;
}

void zoz_transition_video_render(zoz_source_t *transition, zoz_transition_video_render_callback_t callback)
{
	struct transition *t = get_transition(transition, false);
	if (!t)
		return;

	struct render_state rs;
	render_state_take(t, &rs);

	/* Without a run or a callback A is drawn directly, which saves rendering both sides to
	   textures. */
	if (!rs.running || !callback) {
		if (rs.sources[0])
			render_fitted(rs.sources[0], rs.cx, rs.cy);
	} else if (rs.cx && rs.cy) {
		gs_texture_t *a = render_side(t, 0, rs.sources[0], rs.cx, rs.cy);
		gs_texture_t *b = render_side(t, 1, rs.sources[1], rs.cx, rs.cy);
		if (a && b) {
			/* The sides were drawn onto transparent black, so they hold premultiplied colour. */
			gs_blend_state_push();
			/* White at half alpha is held as 0.5, so blending by source alpha would multiply it
			   again and darken it to 0.25. A factor of one uses the colour as stored. */
			gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
			callback(transition->data, a, b, rs.time, rs.cx, rs.cy);
			gs_blend_state_pop();
		}
	}
	render_state_free(&rs);
}

void zoz_transition_video_render_direct(zoz_source_t *transition, enum zoz_transition_target target)
{
	struct transition *t = get_transition(transition, false);
	if (!t)
		return;

	struct render_state rs;
	render_state_take(t, &rs);
	/* B exists only during a run, so an idle transition draws A whichever target is asked for. */
	size_t side = rs.running && target == ZOZ_TRANSITION_SOURCE_B ? 1 : 0;
	if (rs.sources[side])
		render_fitted(rs.sources[side], rs.cx, rs.cy);
	render_state_free(&rs);
}
