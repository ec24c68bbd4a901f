/*
 * Keeps the audio controls of each source (volume, mute, balance, sync offset, mixers, monitoring,
 * push-to-mute and push-to-talk) and works out from them whether the source is audible at a given
 * time. State is attached on demand: a setter creates it, while a getter on a source without state
 * answers a default. Control fields are read and written under the state's control_mutex, and a
 * setter signals after unlocking, and only when the value changed. Attached states also sit in a
 * list behind audio_sources_mutex, which destruction must take them off before freeing them. Save,
 * load and copy go through the same getters and setters, so loading and copying clamp and signal
 * like any other change.
 */
#include "core/audio-internal.h"
#include "core/hotkeys-internal.h"
#include "util/platform.h"

#include <math.h>

/* Declared on the source's own handler when its state is attached. The signal and parameter names
   must match the strings the setters pass to emit(), and the closing NULL ends the array. */
const char *zoz_source_audio_signals[] = {
	"void mute(ptr source, bool muted)",
	"void volume(ptr source, float volume)",
	"void audio_balance(ptr source, float balance)",
	"void audio_sync(ptr source, int offset)",
	"void audio_mixers(ptr source, int mixers)",
	"void audio_monitoring(ptr source, int type)",
	"void audio_activate(ptr source)",
	"void audio_deactivate(ptr source)",
	"void update_flags(ptr source, int flags)",
	"void push_to_mute_changed(ptr source, bool enabled)",
	"void push_to_mute_delay(ptr source, int delay)",
	"void push_to_talk_changed(ptr source, bool enabled)",
	"void push_to_talk_delay(ptr source, int delay)",
	NULL,
};

/* Every source with audio state, for the mixer; entries leave before their state is freed. */
static pthread_mutex_t audio_sources_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Holds borrowed pointers: source->audio is the owning one, and only the thread that wins the race
   in attach_state() adds an entry. */
static DARRAY(struct zoz_source_audio_state *) audio_sources;

/* ---- signals ---- */

enum emit_kind { EMIT_NONE, EMIT_BOOL, EMIT_INT, EMIT_FLOAT };

/* `kind` selects which value is read: bool and int take `ival`, float takes `fval`, and EMIT_NONE
   sends the source alone. Callers have released control_mutex by now, so a handler may call the
   getters and setters of the same source without blocking on it. */
static void emit(zoz_source_t *source, const char *signal, enum emit_kind kind, const char *name, long long ival,
		 double fval)
{
	uint8_t stack[256];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "source", source);
	if (kind == EMIT_BOOL)
		calldata_set_bool(&cd, name, ival != 0);
	else if (kind == EMIT_INT)
		calldata_set_int(&cd, name, ival);
	else if (kind == EMIT_FLOAT)
		calldata_set_float(&cd, name, fval);
	signal_handler_signal(zoz_source_get_signal_handler(source), signal, &cd);
	calldata_free(&cd);
}

/* Sends on the global handler with the source as the only parameter, and does nothing while `zoz`
   is null. */
static void emit_global(zoz_source_t *source, const char *signal)
{
	if (!zoz)
		return;
	uint8_t stack[128];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "source", source);
	signal_handler_signal(zoz->signals, signal, &cd);
	calldata_free(&cd);
}

/* ---- hotkeys ---- */

static bool mute_hotkey(void *data, zoz_hotkey_pair_id id, zoz_hotkey_t *hotkey, bool pressed)
{
	UNUSED_PARAMETER(id);
	UNUSED_PARAMETER(hotkey);
	struct zoz_source_audio_state *st = data;
	/* The two callbacks of the pair split on the current state: this one acts only while unmuted,
	   unmute_hotkey() only while muted, so at most one of them acts on a press. The return value
	   tells whether this press changed anything. */
	if (!pressed || zoz_source_muted(st->source))
		return false;
	zoz_source_set_muted(st->source, true);
	return true;
}

static bool unmute_hotkey(void *data, zoz_hotkey_pair_id id, zoz_hotkey_t *hotkey, bool pressed)
{
	UNUSED_PARAMETER(id);
	UNUSED_PARAMETER(hotkey);
	struct zoz_source_audio_state *st = data;
	/* Releases are ignored here too; only a press while muted unmutes. */
	if (!pressed || !zoz_source_muted(st->source))
		return false;
	zoz_source_set_muted(st->source, false);
	return true;
}

/* Records whether the key is held and, on release, the time until which it still counts as held.
   zoz_source_audio_audible() reads both, so nothing is signalled here. */
static void push_hotkey(struct zoz_source_audio_state *st, bool talk, bool pressed)
{
	uint64_t now = os_gettime_ns();
	pthread_mutex_lock(&st->control_mutex);
	if (talk) {
		st->push_to_talk_pressed = pressed;
		/* Delays are in milliseconds and the clock in nanoseconds: a delay of 200 puts the stop
		   200000000 ns after the release. The delay is read at the release, so changing it later
		   does not move a stop that is already set. */
		if (!pressed)
			st->push_to_talk_stop = now + st->push_to_talk_delay * 1000000ULL;
	} else {
		st->push_to_mute_pressed = pressed;
		if (!pressed)
			st->push_to_mute_stop = now + st->push_to_mute_delay * 1000000ULL;
	}
	pthread_mutex_unlock(&st->control_mutex);
}

static void push_to_mute_hotkey(void *data, zoz_hotkey_id id, zoz_hotkey_t *hotkey, bool pressed)
{
	UNUSED_PARAMETER(id);
	UNUSED_PARAMETER(hotkey);
	push_hotkey(data, false, pressed);
}

static void push_to_talk_hotkey(void *data, zoz_hotkey_id id, zoz_hotkey_t *hotkey, bool pressed)
{
	UNUSED_PARAMETER(id);
	UNUSED_PARAMETER(hotkey);
	push_hotkey(data, true, pressed);
}

/* The callbacks get `st` as their data pointer, so the keys have to be unregistered before the
   state is freed. */
static void register_hotkeys(struct zoz_source_audio_state *st)
{
	char *mute = zoz_hotkeys_get_text(ZOZ_HOTKEY_TEXT_MUTE);
	char *unmute = zoz_hotkeys_get_text(ZOZ_HOTKEY_TEXT_UNMUTE);
	char *ptm = zoz_hotkeys_get_text(ZOZ_HOTKEY_TEXT_PUSH_TO_MUTE);
	char *ptt = zoz_hotkeys_get_text(ZOZ_HOTKEY_TEXT_PUSH_TO_TALK);

	st->mute_pair = zoz_hotkey_pair_register_source(st->source, "vevado.mute", mute, "vevado.unmute", unmute,
							mute_hotkey, unmute_hotkey, st, st);
	st->push_to_mute_key =
		zoz_hotkey_register_source(st->source, "vevado.push-to-mute", ptm, push_to_mute_hotkey, st);
	st->push_to_talk_key =
		zoz_hotkey_register_source(st->source, "vevado.push-to-talk", ptt, push_to_talk_hotkey, st);
	st->has_hotkeys = true;

	/* The texts belong to this function and are freed only after the registrations that use them. */
	bfree(mute);
	bfree(unmute);
	bfree(ptm);
	bfree(ptt);
}

/* A state without registered keys, such as one of a private source, passes straight through. So
   does every state when the hotkey system is not running. */
static void unregister_hotkeys(struct zoz_source_audio_state *st)
{
	if (!st->has_hotkeys || !zoz || !zoz->hotkeys_started)
		return;
	zoz_hotkey_pair_unregister(st->mute_pair);
	zoz_hotkey_unregister(st->push_to_mute_key);
	zoz_hotkey_unregister(st->push_to_talk_key);
	st->has_hotkeys = false;
}

/* ---- state life cycle ---- */

static struct zoz_source_audio_state *state_new(zoz_source_t *source, uint32_t output_flags)
{
	/* The memory comes zeroed, so a new state is unmuted, has no sync offset and has both push
	   modes off. The assignments below cover the fields that need an explicit start value. */
	struct zoz_source_audio_state *st = bzalloc(sizeof(*st));
	st->source = source;
	pthread_mutex_init_value(&st->control_mutex);
	pthread_mutex_init_value(&st->intake_mutex);
	pthread_mutex_init_value(&st->buffer_mutex);
	pthread_mutex_init_value(&st->monitor_mutex);
	/* Volume, balance and mixers match the fallbacks of their getters, so attaching state to a
	   source does not change what these report. Keep both places in step. */
	st->volume = 1.0f;
	st->balance = 0.5f;
	st->mixers = ZOZ_DEFAULT_AUDIO_MIXERS;
	/* This one differs from its getter: a source without state reports inactive, but a new state
	   starts active. Activating such a source therefore creates the state without a signal. */
	st->audio_active = true;
	st->monitoring_type = (output_flags & ZOZ_SOURCE_MONITOR_BY_DEFAULT) ? ZOZ_MONITORING_TYPE_MONITOR_ONLY
									     : ZOZ_MONITORING_TYPE_NONE;
	st->volmeter_iter = -1;
	da_init(st->volmeters);
	return st;
}

/* Does not touch hotkeys, volmeters attached elsewhere or the monitor; zoz_source_audio_destroy()
   deals with those first. A state that lost the race in attach_state() was never given any of
   them. */
static void state_free(struct zoz_source_audio_state *st)
{
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
		bfree(st->fifo.data[ch]);
		bfree(st->intake[ch]);
	}
	audio_resampler_destroy(st->resampler);
	da_free(st->volmeters);
	pthread_mutex_destroy(&st->control_mutex);
	pthread_mutex_destroy(&st->intake_mutex);
	pthread_mutex_destroy(&st->buffer_mutex);
	pthread_mutex_destroy(&st->monitor_mutex);
	bfree(st);
}

/* Publishes new state for `source`; when another thread won the race its state is returned. */
static struct zoz_source_audio_state *attach_state(zoz_source_t *source, uint32_t output_flags, bool *created)
{
	struct zoz_source_audio_state *st = state_new(source, output_flags);
	struct zoz_source_audio_state *expected = NULL;
	*created = false;
	/* The release half publishes the filled-in state, so a thread that loads the pointer with
	   acquire sees initialised fields and mutexes. On failure `expected` holds the winner's state,
	   and the unused one is freed before anyone else has seen it. */
	if (!__atomic_compare_exchange_n(&source->audio, &expected, st, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
		state_free(st);
		return expected;
	}

	/* Only the winner gets here, so the signals are declared and the list entry is added once per
	   attached state. */
	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	signal_handler_add_array(handler, zoz_source_audio_signals);
	/* The state is freed by the source's destruction after its destroy callback, which stops the threads
	 * that push audio into it; freeing it on the "destroy" signal would pull it from under them. */

	pthread_mutex_lock(&audio_sources_mutex);
	/* From here on zoz_audio_sources_collect() can return this source. */
	da_push_back(audio_sources, &st);
	pthread_mutex_unlock(&audio_sources_mutex);

	*created = true;
	/* Runs only for sources that are monitored by default; later changes of the type update the
	   monitor through zoz_source_set_monitoring_type(). */
	if (st->monitoring_type != ZOZ_MONITORING_TYPE_NONE)
		zoz_source_audio_update_monitor(st);
	return st;
}

/* With `create` false the result is null for a source without state. With `create` true it is null
   only for a null source; a state made this way starts with output flags of 0, so it is not
   monitored by default, and no hotkeys are registered for it here. */
struct zoz_source_audio_state *zoz_source_audio_get(const zoz_source_t *source, bool create)
{
	if (!source)
		return NULL;
	struct zoz_source_audio_state *st = __atomic_load_n(&source->audio, __ATOMIC_ACQUIRE);
	if (st || !create)
		return st;

	bool created;
	return attach_state((zoz_source_t *)source, 0, &created);
}

/* Attaches state with the source's real output flags, which decide its default monitoring. Calling
   it again finds the existing state and registers nothing, so a source does not get a second set
   of hotkeys. */
void zoz_source_audio_create(zoz_source_t *source, uint32_t output_flags)
{
	/* Audio filters work on their parent's audio; they are not mixed or muted on their own. */
	if (!source || !(output_flags & ZOZ_SOURCE_AUDIO) || source->info.type == ZOZ_SOURCE_TYPE_FILTER)
		return;
	bool created = false;
	struct zoz_source_audio_state *st = __atomic_load_n(&source->audio, __ATOMIC_ACQUIRE);
	if (!st)
		st = attach_state(source, output_flags, &created);

	bool is_private = source->context.private_object;
	/* Private sources get the same audio state but no hotkeys. */
	if (created && !is_private && zoz && zoz->hotkeys_started)
		register_hotkeys(st);
}

/* The order matters: the pointer is taken off the source first, so later lookups find nothing and
   a second call returns early. Then the list, the hotkeys, the volmeters and the monitor let go of
   the state, and only after that is it freed. */
void zoz_source_audio_destroy(zoz_source_t *source)
{
	if (!source)
		return;
	struct zoz_source_audio_state *st = __atomic_exchange_n(&source->audio, NULL, __ATOMIC_ACQ_REL);
	if (!st)
		return;

	pthread_mutex_lock(&audio_sources_mutex);
	/* Uses the lock that zoz_audio_sources_collect() holds while it walks the list, so a walk in
	   progress ends before the entry goes and the next one no longer meets it. */
	da_erase_item(audio_sources, &st);
	pthread_mutex_unlock(&audio_sources_mutex);

	unregister_hotkeys(st);
	zoz_volmeter_release_source(st);

	pthread_mutex_lock(&st->monitor_mutex);
	audio_monitor_destroy(st->monitor);
	st->monitor = NULL;
	pthread_mutex_unlock(&st->monitor_mutex);

	state_free(st);
}

/* The array is freed only when it is empty. While some source still has state, the list stays
   usable for that source to leave later. */
void zoz_audio_sources_free(void)
{
	pthread_mutex_lock(&audio_sources_mutex);
	if (!audio_sources.num)
		da_free(audio_sources);
	pthread_mutex_unlock(&audio_sources_mutex);
}

/* Hands out a new reference per source: the caller releases each one and frees the array. The
   array is null when the list is empty, but may be allocated even though the count is 0. */
size_t zoz_audio_sources_collect(zoz_source_t ***out)
{
	pthread_mutex_lock(&audio_sources_mutex);
	size_t count = 0;
	zoz_source_t **list = audio_sources.num ? bmalloc(sizeof(*list) * audio_sources.num) : NULL;
	for (size_t i = 0; i < audio_sources.num; i++) {
		/* No reference is given for a source already on its way out; it is skipped, so the count
		   can be lower than the list's length. */
		zoz_source_t *source = zoz_source_get_ref(audio_sources.array[i]->source);
		if (source)
			list[count++] = source;
	}
	pthread_mutex_unlock(&audio_sources_mutex);
	*out = list;
	return count;
}

/* ---- save, load, copy ---- */

void zoz_source_audio_save(zoz_source_t *source, zoz_data_t *data)
{
	/* A source without state saves the getters' defaults, for example volume 1.0 and balance 0.5.
	   Each getter locks on its own, so a change made meanwhile may show up in some values and not
	   in others. */
	if (!source || !data)
		return;

	zoz_data_set_double(data, "volume", zoz_source_get_volume(source));
	zoz_data_set_bool(data, "muted", zoz_source_muted(source));
	zoz_data_set_int(data, "sync", zoz_source_get_sync_offset(source));
	zoz_data_set_double(data, "balance", zoz_source_get_balance_value(source));
	zoz_data_set_int(data, "mixers", zoz_source_get_audio_mixers(source));
	zoz_data_set_int(data, "flags", zoz_source_get_flags(source));
	zoz_data_set_int(data, "monitoring_type", zoz_source_get_monitoring_type(source));
	zoz_data_set_bool(data, "push-to-mute", zoz_source_push_to_mute_enabled(source));
	zoz_data_set_int(data, "push-to-mute-delay", (long long)zoz_source_get_push_to_mute_delay(source));
	zoz_data_set_bool(data, "push-to-talk", zoz_source_push_to_talk_enabled(source));
	zoz_data_set_int(data, "push-to-talk-delay", (long long)zoz_source_get_push_to_talk_delay(source));
}

/* A saved bit field: beyond 32 bits it is all ones rather than wrapped. */
static uint32_t load_bits(zoz_data_t *data, const char *name)
{
	long long value = zoz_data_get_int(data, name);
	/* Negative values give 0: -1 becomes 0, 5 stays 5 and 4294967296 becomes 4294967295. */
	return value < 0 ? 0 : value > (long long)UINT32_MAX ? UINT32_MAX : (uint32_t)value;
}

static uint64_t load_delay(zoz_data_t *data, const char *name)
{
	long long delay = zoz_data_get_int(data, name);
	/* A plain cast would turn a saved -1 into a delay of 18446744073709551615, so negative values
	   become 0. */
	return delay > 0 ? (uint64_t)delay : 0;
}

/* Only keys the data really holds are applied; a missing key leaves the current value alone, and
   data with none of them does not even create state. */
void zoz_source_audio_load(zoz_source_t *source, zoz_data_t *data)
{
	if (!source || !data)
		return;

	if (zoz_data_has_user_value(data, "volume"))
		zoz_source_set_volume(source, (float)zoz_data_get_double(data, "volume"));
	if (zoz_data_has_user_value(data, "muted"))
		zoz_source_set_muted(source, zoz_data_get_bool(data, "muted"));
	if (zoz_data_has_user_value(data, "sync"))
		zoz_source_set_sync_offset(source, zoz_data_get_int(data, "sync"));
	if (zoz_data_has_user_value(data, "balance"))
		zoz_source_set_balance_value(source, (float)zoz_data_get_double(data, "balance"));
	if (zoz_data_has_user_value(data, "mixers"))
		zoz_source_set_audio_mixers(source, load_bits(data, "mixers"));
	if (zoz_data_has_user_value(data, "flags"))
		zoz_source_set_flags(source, load_bits(data, "flags"));
	if (zoz_data_has_user_value(data, "monitoring_type")) {
		long long type = zoz_data_get_int(data, "monitoring_type");
		/* The range is checked on the full 64-bit number before the cast, so a large value cannot
		   be narrowed into a valid type. An unknown type keeps the current one. */
		if (type >= ZOZ_MONITORING_TYPE_NONE && type <= ZOZ_MONITORING_TYPE_MONITOR_AND_OUTPUT)
			zoz_source_set_monitoring_type(source, (enum zoz_monitoring_type)type);
	}
	if (zoz_data_has_user_value(data, "push-to-mute"))
		zoz_source_enable_push_to_mute(source, zoz_data_get_bool(data, "push-to-mute"));
	if (zoz_data_has_user_value(data, "push-to-mute-delay"))
		zoz_source_set_push_to_mute_delay(source, load_delay(data, "push-to-mute-delay"));
	if (zoz_data_has_user_value(data, "push-to-talk"))
		zoz_source_enable_push_to_talk(source, zoz_data_get_bool(data, "push-to-talk"));
	if (zoz_data_has_user_value(data, "push-to-talk-delay"))
		zoz_source_set_push_to_talk_delay(source, load_delay(data, "push-to-talk-delay"));
}

/* A `src` without state leaves `dst` as it is rather than resetting it to defaults, while a `dst`
   without state gets one from the first setter. */
void zoz_source_audio_copy(zoz_source_t *dst, zoz_source_t *src)
{
	if (!dst || !src || !zoz_source_audio_get(src, false))
		return;

	zoz_source_set_volume(dst, zoz_source_get_volume(src));
	zoz_source_set_muted(dst, zoz_source_muted(src));
	zoz_source_set_balance_value(dst, zoz_source_get_balance_value(src));
	zoz_source_set_sync_offset(dst, zoz_source_get_sync_offset(src));
	zoz_source_set_audio_mixers(dst, zoz_source_get_audio_mixers(src));
	zoz_source_set_flags(dst, zoz_source_get_flags(src));
	zoz_source_set_monitoring_type(dst, zoz_source_get_monitoring_type(src));
	zoz_source_enable_push_to_mute(dst, zoz_source_push_to_mute_enabled(src));
	zoz_source_set_push_to_mute_delay(dst, zoz_source_get_push_to_mute_delay(src));
	zoz_source_enable_push_to_talk(dst, zoz_source_push_to_talk_enabled(src));
	zoz_source_set_push_to_talk_delay(dst, zoz_source_get_push_to_talk_delay(src));
}

/* ---- controls ---- */

#define GETTER(type, field, fallback)                                            \
	struct zoz_source_audio_state *st = zoz_source_audio_get(source, false); \
	if (!st)                                                                 \
		return fallback;                                                 \
	pthread_mutex_lock(&st->control_mutex);                                  \
	type value = st->field;                                                  \
	pthread_mutex_unlock(&st->control_mutex);                                \
	return value

/* Stores `value` into `field`; true when it changed. */
#define SETTER(field, value)                                                    \
	struct zoz_source_audio_state *st = zoz_source_audio_get(source, true); \
	if (!st)                                                                \
		return;                                                         \
	pthread_mutex_lock(&st->control_mutex);                                 \
	bool changed = st->field != (value);                                    \
	st->field = (value);                                                    \
	pthread_mutex_unlock(&st->control_mutex)

bool zoz_source_audio_active(const zoz_source_t *source)
{
	/* GETTER expands to the whole body, including the return. It never creates state. */
	GETTER(bool, audio_active, false);
}

void zoz_source_set_audio_active(zoz_source_t *source, bool active)
{
	/* SETTER leaves `st` and `changed` in this scope and returns early when there is no state. It
	   expands its value twice, so pass something without side effects. */
	SETTER(audio_active, active);
	if (!changed)
		return;
	emit(source, active ? "audio_activate" : "audio_deactivate", EMIT_NONE, NULL, 0, 0.0);
	/* Activation is the one control announced on the global handler as well as on the source. */
	emit_global(source, active ? "source_audio_activate" : "source_audio_deactivate");
}

bool zoz_source_muted(const zoz_source_t *source)
{
	GETTER(bool, muted, false);
}

void zoz_source_set_muted(zoz_source_t *source, bool muted)
{
	SETTER(muted, muted);
	if (changed)
		emit(source, "mute", EMIT_BOOL, "muted", muted, 0.0);
}

float zoz_source_get_volume(const zoz_source_t *source)
{
	GETTER(float, volume, 1.0f);
}

void zoz_source_set_volume(zoz_source_t *source, float volume)
{
	/* Written as a negated comparison so that NaN, for which every comparison is false, also
	   becomes 0. A stored NaN would differ from itself and signal on each call. There is no upper
	   limit: 3.5 is kept. */
	if (!(volume >= 0.0f) || isinf(volume))
		volume = 0.0f;
	SETTER(volume, volume);
	if (changed)
		emit(source, "volume", EMIT_FLOAT, "volume", 0, volume);
}

float zoz_source_get_balance_value(const zoz_source_t *source)
{
	GETTER(float, balance, 0.5f);
}

void zoz_source_set_balance_value(zoz_source_t *source, float balance)
{
	/* Keeps balance within 0 to 1, with NaN going to 0: -0.2 becomes 0 and 1.7 becomes 1. */
	if (!(balance >= 0.0f))
		balance = 0.0f;
	else if (balance > 1.0f)
		balance = 1.0f;
	SETTER(balance, balance);
	if (changed)
		emit(source, "audio_balance", EMIT_FLOAT, "balance", 0, balance);
}

int64_t zoz_source_get_sync_offset(const zoz_source_t *source)
{
	GETTER(int64_t, sync_offset, 0);
}

void zoz_source_set_sync_offset(zoz_source_t *source, int64_t offset)
{
	SETTER(sync_offset, offset);
	if (changed)
		emit(source, "audio_sync", EMIT_INT, "offset", offset, 0.0);
}

uint32_t zoz_source_get_audio_mixers(const zoz_source_t *source)
{
	/* without state a source is mixed as a new state would have it (composites into every track), so a
	 * save must not turn that into "no track" */
	GETTER(uint32_t, mixers, ZOZ_DEFAULT_AUDIO_MIXERS);
}

void zoz_source_set_audio_mixers(zoz_source_t *source, uint32_t mixers)
{
	/* Drops bits beyond the existing mixes. With 6 mixes the mask would be 63, so an all-ones
	   value from load_bits() would end up as 63. */
	mixers &= (1u << MAX_AUDIO_MIXES) - 1;
	SETTER(mixers, mixers);
	if (changed)
		emit(source, "audio_mixers", EMIT_INT, "mixers", mixers, 0.0);
}

enum zoz_monitoring_type zoz_source_get_monitoring_type(const zoz_source_t *source)
{
	GETTER(enum zoz_monitoring_type, monitoring_type, ZOZ_MONITORING_TYPE_NONE);
}

void zoz_source_set_monitoring_type(zoz_source_t *source, enum zoz_monitoring_type type)
{
	/* An unknown type is refused rather than clamped, before any state is created. */
	if (type < ZOZ_MONITORING_TYPE_NONE || type > ZOZ_MONITORING_TYPE_MONITOR_AND_OUTPUT)
		return;
	SETTER(monitoring_type, type);
	if (!changed)
		return;
	/* Called once control_mutex is released and before the signal, so the monitor update has run
	   by the time handlers hear of the new type. */
	zoz_source_audio_update_monitor(st);
	emit(source, "audio_monitoring", EMIT_INT, "type", type, 0.0);
}

uint32_t zoz_source_get_flags(const zoz_source_t *source)
{
	GETTER(uint32_t, flags, 0);
}

void zoz_source_set_flags(zoz_source_t *source, uint32_t flags)
{
	SETTER(flags, flags);
	if (changed)
		emit(source, "update_flags", EMIT_INT, "flags", flags, 0.0);
}

/* Prefers the layout recorded in the state, which buffer_mutex guards rather than control_mutex,
   and falls back to that of the audio output. A source without state is unknown whatever the
   output uses. */
enum speaker_layout zoz_source_get_speaker_layout(zoz_source_t *source)
{
	struct zoz_source_audio_state *st = zoz_source_audio_get(source, false);
	if (!st)
		return SPEAKERS_UNKNOWN;

	pthread_mutex_lock(&st->buffer_mutex);
	enum speaker_layout speakers = st->speakers;
	pthread_mutex_unlock(&st->buffer_mutex);
	if (speakers != SPEAKERS_UNKNOWN)
		return speakers;

	struct zoz_audio_info info;
	return zoz_get_audio_info(&info) ? info.speakers : SPEAKERS_UNKNOWN;
}

bool zoz_source_push_to_mute_enabled(zoz_source_t *source)
{
	GETTER(bool, push_to_mute_enabled, false);
}

void zoz_source_enable_push_to_mute(zoz_source_t *source, bool enabled)
{
	SETTER(push_to_mute_enabled, enabled);
	if (changed)
		emit(source, "push_to_mute_changed", EMIT_BOOL, "enabled", enabled, 0.0);
}

uint64_t zoz_source_get_push_to_mute_delay(zoz_source_t *source)
{
	GETTER(uint64_t, push_to_mute_delay, 0);
}

/* Given in milliseconds and first used at the next release of the key. */
void zoz_source_set_push_to_mute_delay(zoz_source_t *source, uint64_t delay)
{
	SETTER(push_to_mute_delay, delay);
	if (changed)
		emit(source, "push_to_mute_delay", EMIT_INT, "delay", (long long)delay, 0.0);
}

bool zoz_source_push_to_talk_enabled(zoz_source_t *source)
{
	GETTER(bool, push_to_talk_enabled, false);
}

void zoz_source_enable_push_to_talk(zoz_source_t *source, bool enabled)
{
	/* With no key held and no release delay running, enabling this silences the source at once. */
	SETTER(push_to_talk_enabled, enabled);
	if (changed)
		emit(source, "push_to_talk_changed", EMIT_BOOL, "enabled", enabled, 0.0);
}

uint64_t zoz_source_get_push_to_talk_delay(zoz_source_t *source)
{
	GETTER(uint64_t, push_to_talk_delay, 0);
}

void zoz_source_set_push_to_talk_delay(zoz_source_t *source, uint64_t delay)
{
	SETTER(push_to_talk_delay, delay);
	if (changed)
		emit(source, "push_to_talk_delay", EMIT_INT, "delay", (long long)delay, 0.0);
}

/* `now` must come from the same clock as push_hotkey(), os_gettime_ns(). Mute wins over both push
   modes, and with both enabled each of them has to let the sound through. */
bool zoz_source_audio_audible(struct zoz_source_audio_state *st, uint64_t now)
{
	pthread_mutex_lock(&st->control_mutex);
	bool audible = !st->muted;
	if (audible && st->push_to_mute_enabled && (st->push_to_mute_pressed || now < st->push_to_mute_stop))
		audible = false;
	/* With a delay of 200 and a release at 1000000000 ns, the source stays audible at 1199999999
	   and is silent from 1200000000 on. */
	if (audible && st->push_to_talk_enabled && !st->push_to_talk_pressed && now >= st->push_to_talk_stop)
		audible = false;
	pthread_mutex_unlock(&st->control_mutex);
	return audible;
}
