/*
 * Keeps the registry of hotkeys, hotkey pairs and key bindings in the shared struct hk, and turns
 * injected key events into callbacks. Registration creates a reference-counted hotkey, attaches
 * combinations its source had saved, then signals hotkey_register. zoz_hotkey_inject_event updates
 * the held keys and modifiers, compares each binding with them under the lock, and collects press
 * and release events that are delivered after unlocking, to the router or through run_callback.
 * Functions ending in _locked expect hk.mutex to be held. zoz_hotkeys_init must run before
 * registering or injecting, as both are refused until then.
 */
#define _GNU_SOURCE

#include "zoz.h"
#include "core/hotkeys-internal.h"
#include "util/darray.h"
#include "util/threading.h"

#include <stddef.h>
#include <string.h>

_Static_assert(ZOZ_KEY_MOUSE1 == 433 && ZOZ_KEY_MOUSE3 == 435 && ZOZ_KEY_MOUSE27 == 459,
	       "mouse key codes are stored in bindings and must not move");

/* Size of the hk.ops table. Public entry points compare the type as unsigned, so a negative value
   turns into a huge one and is refused together with 5 and above before it can index the table. */
#define REGISTERER_TYPES 5

/* One registered hotkey. The registry holds one reference, and code that uses the hotkey after
   unlocking takes another, so the record can leave hk.hotkeys while a signal or callback still
   works with it. */
struct zoz_hotkey {
	zoz_hotkey_id id;
	char *name;
	char *description;
	/* NULL for the halves of a pair; their callback and data live in the pair record and
	   run_callback fetches them there. */
	zoz_hotkey_func func;
	void *data;

	zoz_hotkey_registerer_t registerer_type;
	void *registerer;      /* only compared, never dereferenced */
	void *registerer_weak; /* what zoz_hotkey_get_registerer hands out */
	/* Set when registerer_weak came from a get_weak function. NULL means registerer_weak is the
	   plain registerer pointer or NULL, and there is nothing to give back. */
	void (*release_weak)(void *weak);

	zoz_hotkey_pair_id pair_id;
	/* Index of this hotkey, 0 or 1, into the ids, funcs and data arrays of its pair; 1 - half is
	   the partner. */
	int half;
	/* Set once at registration and left as it is when the partner goes away, unlike the pair's ids
	   slot, which is then invalidated. */
	zoz_hotkey_id partner_id;

	volatile long refs;
	/* Set under the lock by the first unregister call. From then on callbacks and new presses are
	   dropped, though the hotkey can still be enumerated until the signal has been sent. */
	bool unregistering;
};

/* Two hotkeys that take turns. A slot in ids becomes ZOZ_INVALID_HOTKEY_ID when its half is
   removed, and the record is freed when both slots are invalid. */
struct zoz_hotkey_pair {
	zoz_hotkey_pair_id id;
	zoz_hotkey_id ids[2];
	zoz_hotkey_active_func funcs[2];
	void *data[2];
	/* The half that gets a combination bound to both. It starts as 0 because the record is
	   allocated zeroed, and flips when a half's callback returns true for a press. */
	int current;
};

/* One combination bound to one hotkey; a hotkey with three combinations has three of these. down
   and pressed differ on purpose: a press that was suppressed leaves down true and pressed false,
   so letting go of the keys sends nothing. */
struct zoz_hotkey_binding {
	zoz_key_combination_t combination;
	zoz_hotkey_id hotkey_id;
	zoz_hotkey_t *hotkey; /* the registry's; bindings go before their hotkey does */
	bool down;            /* the combination is held right now */
	bool pressed;         /* a press was delivered, so its release is owed */
};

/* A press or release waiting for delivery. It carries the id and not a pointer, so run_callback
   looks the hotkey up again and drops the event if an earlier callback has unregistered it. */
struct hotkey_event {
	zoz_hotkey_id id;
	bool pressed;
};

static struct {
	/* Recursive because locked code calls functions that lock again: zoz_hotkey_pair_save calls
	   zoz_hotkey_save, and the function given to zoz_hotkey_update_atomic may use the public API. */
	pthread_mutex_t mutex;
	bool initialized;

	DARRAY(zoz_hotkey_t *) hotkeys;         /* registration order = id order */
	DARRAY(struct zoz_hotkey_pair *) pairs; /* id order */
	DARRAY(struct zoz_hotkey_binding) bindings;
	/* never reset, so ids are not reused even across a restart of the engine */
	zoz_hotkey_id next_id;
	zoz_hotkey_pair_id next_pair_id;

	/* Modifiers from the latest injected event, replaced as a whole each time and not accumulated. */
	uint32_t modifiers;
	/* Keys currently down, each listed at most once, since zoz_hotkey_inject_event erases an
	   existing entry before adding the key again. */
	DARRAY(zoz_key_t) held_keys;
	bool focused;
	bool background_press;

	bool reroute;
	zoz_hotkey_callback_router_func router;
	void *router_data;

	struct zoz_hotkey_registerer_ops ops[REGISTERER_TYPES];
} hk = {
	.mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP,
	.focused = true,
};

typedef DARRAY(zoz_key_combination_t) combination_list_t;

static void combinations_from_array(zoz_data_array_t *array, combination_list_t *list);
static zoz_hotkey_t *set_bindings_locked(zoz_hotkey_id id, const zoz_key_combination_t *combinations, size_t num);

static inline void lock(void)
{
	pthread_mutex_lock(&hk.mutex);
}

static inline void unlock(void)
{
	pthread_mutex_unlock(&hk.mutex);
}

/* ---- registry ---- */

static void hotkey_addref(zoz_hotkey_t *hotkey)
{
	os_atomic_inc_long(&hotkey->refs);
}

/* Drops one reference; the last one gives back the weak reference and frees the strings and the
   record. NULL is accepted, which lets bind_saved_locked pass on the result of set_bindings_locked
   unchecked. */
static void hotkey_release(zoz_hotkey_t *hotkey)
{
	if (!hotkey || os_atomic_dec_long(&hotkey->refs) != 0)
		return;
	if (hotkey->registerer_weak && hotkey->release_weak)
		hotkey->release_weak(hotkey->registerer_weak);
	bfree(hotkey->name);
	bfree(hotkey->description);
	bfree(hotkey);
}

/* index_by_id reads the start of each record as a size_t, so moving id or changing its width would
   make the search compare other bytes. */
_Static_assert(offsetof(struct zoz_hotkey, id) == 0 && sizeof(zoz_hotkey_id) == sizeof(size_t),
	       "hotkeys must start with their id");
_Static_assert(offsetof(struct zoz_hotkey_pair, id) == 0 && sizeof(zoz_hotkey_pair_id) == sizeof(size_t),
	       "pairs must start with their id");

/* Hotkeys and pairs are kept sorted by id (ids only grow) and both records start with their
 * id, so one binary search serves both lists. */
static size_t index_by_id(void *const *items, size_t num, size_t id)
{
	/* The half-open range [lo, hi) still may contain the id. For ids 0, 2, 5 and a search for 5:
	   mid is 1, 2 is too small, lo becomes 2, mid is 2 and index 2 is returned. An empty list
	   skips the loop and yields DARRAY_INVALID. */
	size_t lo = 0, hi = num;
	while (lo < hi) {
		size_t mid = lo + (hi - lo) / 2;
		size_t cur = *(const size_t *)items[mid];
		if (cur == id)
			return mid;
		if (cur < id)
			lo = mid + 1;
		else
			hi = mid;
	}
	return DARRAY_INVALID;
}

static size_t hotkey_index_locked(zoz_hotkey_id id)
{
	return index_by_id((void *const *)hk.hotkeys.array, hk.hotkeys.num, id);
}

static zoz_hotkey_t *find_hotkey_locked(zoz_hotkey_id id)
{
	size_t idx = hotkey_index_locked(id);
	return idx == DARRAY_INVALID ? NULL : hk.hotkeys.array[idx];
}

static size_t pair_index_locked(zoz_hotkey_pair_id id)
{
	return index_by_id((void *const *)hk.pairs.array, hk.pairs.num, id);
}

static struct zoz_hotkey_pair *find_pair_locked(zoz_hotkey_pair_id id)
{
	size_t idx = pair_index_locked(id);
	return idx == DARRAY_INVALID ? NULL : hk.pairs.array[idx];
}

/* Sends the hotkey pointer as parameter "key", with the parameters built in a stack buffer. The
   caller must hold a reference for the whole call, because handlers receive the bare pointer.
   Without a signal handler nothing is sent. */
static void emit_hotkey_signal(const char *signal, zoz_hotkey_t *hotkey)
{
	signal_handler_t *handler = zoz_get_signal_handler();
	uint8_t stack[128];
	calldata_t cd;

	if (!handler)
		return;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "key", hotkey);
	signal_handler_signal(handler, signal, &cd);
}

/* Takes over the weak reference and appends the hotkey to the registry, whose reference is the
   initial count of 1. A caller that needs the pointer after unlocking must add its own. */
static zoz_hotkey_t *create_hotkey_locked(zoz_hotkey_registerer_t type, void *registerer, void *weak, const char *name,
					  const char *description, zoz_hotkey_func func, void *data)
{
	zoz_hotkey_t *hotkey = bzalloc(sizeof(*hotkey));

	/* Ids grow with each append, which is what keeps hk.hotkeys sorted for index_by_id; inserting
	   anywhere but at the end would break lookups. */
	hotkey->id = hk.next_id++;
	hotkey->name = bstrdup(name ? name : "");
	hotkey->description = bstrdup(description ? description : "");
	hotkey->func = func;
	hotkey->data = data;
	hotkey->registerer_type = type;
	hotkey->registerer = registerer;
	hotkey->registerer_weak = weak;
	/* Remembered per hotkey, so replacing the ops of this type later does not change how this
	   reference is given back. When weak equals registerer no reference was taken and none may be
	   released. */
	hotkey->release_weak = weak != registerer ? hk.ops[type].release_weak : NULL;
	hotkey->pair_id = ZOZ_INVALID_HOTKEY_PAIR_ID;
	hotkey->partner_id = ZOZ_INVALID_HOTKEY_ID;
	hotkey->refs = 1;

	da_push_back(hk.hotkeys, &hotkey);
	return hotkey;
}

/* Returns what get_weak gives for the registerer, or the registerer pointer itself when its type
   has no get_weak. The function pointer is copied under the lock but called after this function's
   own unlock. */
static void *registerer_weak_ref(zoz_hotkey_registerer_t type, void *registerer)
{
	void *(*get_weak)(void *) = NULL;

	if (!registerer)
		return NULL;
	lock();
	get_weak = hk.ops[type].get_weak;
	unlock();
	return get_weak ? get_weak(registerer) : registerer;
}

/* Undoes registerer_weak_ref when registration fails. It skips the case where the plain pointer
   was passed through, as no reference was taken then. */
static void drop_weak_ref(zoz_hotkey_registerer_t type, void *registerer, void *weak)
{
	void (*release_weak)(void *) = NULL;

	if (!weak || weak == registerer)
		return;
	lock();
	release_weak = hk.ops[type].release_weak;
	unlock();
	if (release_weak)
		release_weak(weak);
}

/* The bindings a source saved for hotkey `name` before it was registered. */
static void saved_combinations(zoz_hotkey_registerer_t type, void *registerer, const char *name,
			       combination_list_t *list)
{
	zoz_data_array_t *array;

	/* Initialized before the early return, so callers can read num and call da_free for
	   registerers that have nothing saved. */
	da_init(*list);
	if (type != ZOZ_HOTKEY_REGISTERER_SOURCE || !registerer)
		return;
	array = zoz_source_get_saved_hotkey(registerer, name);
	combinations_from_array(array, list);
	zoz_data_array_release(array);
}

/* Binds a hotkey just created to its saved combinations, before anyone is told about it. */
static void bind_saved_locked(zoz_hotkey_t *hotkey, const combination_list_t *list)
{
	if (list->num)
		hotkey_release(set_bindings_locked(hotkey->id, list->array, list->num));
}

zoz_hotkey_id zoz_hotkey_register_internal(zoz_hotkey_registerer_t type, void *registerer, const char *name,
					   const char *description, zoz_hotkey_func func, void *data)
{
	combination_list_t saved;
	void *weak;
	zoz_hotkey_t *hotkey;
	zoz_hotkey_id id;

	if ((unsigned)type >= REGISTERER_TYPES)
		return ZOZ_INVALID_HOTKEY_ID;

	/* The weak reference and the saved bindings are fetched before locking, so calls into the
	   source are not made from inside this function's locked section. Each failure path after this
	   point must give both back. */
	weak = registerer_weak_ref(type, registerer);
	saved_combinations(type, registerer, name, &saved);

	lock();
	if (!hk.initialized) {
		unlock();
		drop_weak_ref(type, registerer, weak);
		da_free(saved);
		blog(LOG_WARNING, "hotkey '%s' registered before the engine started", name ? name : "");
		return ZOZ_INVALID_HOTKEY_ID;
	}
	hotkey = create_hotkey_locked(type, registerer, weak, name, description, func, data);
	bind_saved_locked(hotkey, &saved);
	id = hotkey->id;
	/* After unlocking, another thread may unregister the hotkey and drop the registry's reference;
	   this one keeps it alive until the signal has been sent. */
	hotkey_addref(hotkey);
	unlock();
	da_free(saved);

	emit_hotkey_signal("hotkey_register", hotkey);
	hotkey_release(hotkey);
	return id;
}

zoz_hotkey_pair_id zoz_hotkey_pair_register_internal(zoz_hotkey_registerer_t type, void *registerer, const char *name0,
						     const char *description0, const char *name1,
						     const char *description1, zoz_hotkey_active_func func0,
						     zoz_hotkey_active_func func1, void *data0, void *data1)
{
	struct zoz_hotkey_pair *pair;
	zoz_hotkey_t *halves[2];
	combination_list_t saved[2];
	void *weak[2];
	zoz_hotkey_pair_id id;

	if ((unsigned)type >= REGISTERER_TYPES)
		return ZOZ_INVALID_HOTKEY_PAIR_ID;

	/* One weak reference for each half, because each hotkey releases its own when it is freed. */
	weak[0] = registerer_weak_ref(type, registerer);
	weak[1] = registerer_weak_ref(type, registerer);
	saved_combinations(type, registerer, name0, &saved[0]);
	saved_combinations(type, registerer, name1, &saved[1]);

	lock();
	if (!hk.initialized) {
		unlock();
		drop_weak_ref(type, registerer, weak[0]);
		drop_weak_ref(type, registerer, weak[1]);
		da_free(saved[0]);
		da_free(saved[1]);
		blog(LOG_WARNING, "hotkey pair '%s' registered before the engine started", name0 ? name0 : "");
		return ZOZ_INVALID_HOTKEY_PAIR_ID;
	}

	pair = bzalloc(sizeof(*pair));
	pair->id = hk.next_pair_id++;
	pair->funcs[0] = func0;
	pair->funcs[1] = func1;
	pair->data[0] = data0;
	pair->data[1] = data1;

	/* Both halves are created before the loop so that each can be given the other's id. They get
	   no callback of their own; run_callback takes it from the pair. */
	halves[0] = create_hotkey_locked(type, registerer, weak[0], name0, description0, NULL, NULL);
	halves[1] = create_hotkey_locked(type, registerer, weak[1], name1, description1, NULL, NULL);
	for (int i = 0; i < 2; i++) {
		pair->ids[i] = halves[i]->id;
		halves[i]->pair_id = pair->id;
		halves[i]->half = i;
		halves[i]->partner_id = halves[1 - i]->id;
		bind_saved_locked(halves[i], &saved[i]);
		hotkey_addref(halves[i]);
	}
	/* Joins the registry in the same locked section as its halves, so no other thread sees a half
	   whose pair cannot be found. Pair ids also only grow, which keeps this list sorted. */
	da_push_back(hk.pairs, &pair);
	id = pair->id;
	unlock();
	da_free(saved[0]);
	da_free(saved[1]);

	for (int i = 0; i < 2; i++) {
		emit_hotkey_signal("hotkey_register", halves[i]);
		hotkey_release(halves[i]);
	}
	return id;
}

zoz_hotkey_id zoz_hotkey_register_frontend(const char *name, const char *description, zoz_hotkey_func func, void *data)
{
	return zoz_hotkey_register_internal(ZOZ_HOTKEY_REGISTERER_FRONTEND, NULL, name, description, func, data);
}

zoz_hotkey_pair_id zoz_hotkey_pair_register_frontend(const char *name0, const char *description0, const char *name1,
						     const char *description1, zoz_hotkey_active_func func0,
						     zoz_hotkey_active_func func1, void *data0, void *data1)
{
	return zoz_hotkey_pair_register_internal(ZOZ_HOTKEY_REGISTERER_FRONTEND, NULL, name0, description0, name1,
						 description1, func0, func1, data0, data1);
}

zoz_hotkey_id zoz_hotkey_register_source(zoz_source_t *source, const char *name, const char *description,
					 zoz_hotkey_func func, void *data)
{
	if (!source)
		return ZOZ_INVALID_HOTKEY_ID;
	return zoz_hotkey_register_internal(ZOZ_HOTKEY_REGISTERER_SOURCE, source, name, description, func, data);
}

zoz_hotkey_pair_id zoz_hotkey_pair_register_source(zoz_source_t *source, const char *name0, const char *description0,
						   const char *name1, const char *description1,
						   zoz_hotkey_active_func func0, zoz_hotkey_active_func func1,
						   void *data0, void *data1)
{
	if (!source)
		return ZOZ_INVALID_HOTKEY_PAIR_ID;
	return zoz_hotkey_pair_register_internal(ZOZ_HOTKEY_REGISTERER_SOURCE, source, name0, description0, name1,
						 description1, func0, func1, data0, data1);
}

zoz_hotkey_id zoz_hotkey_register_output(zoz_output_t *output, const char *name, const char *description,
					 zoz_hotkey_func func, void *data)
{
	if (!output)
		return ZOZ_INVALID_HOTKEY_ID;
	return zoz_hotkey_register_internal(ZOZ_HOTKEY_REGISTERER_OUTPUT, output, name, description, func, data);
}

zoz_hotkey_id zoz_hotkey_register_encoder(zoz_encoder_t *encoder, const char *name, const char *description,
					  zoz_hotkey_func func, void *data)
{
	if (!encoder)
		return ZOZ_INVALID_HOTKEY_ID;
	return zoz_hotkey_register_internal(ZOZ_HOTKEY_REGISTERER_ENCODER, encoder, name, description, func, data);
}

zoz_hotkey_id zoz_hotkey_register_service(zoz_service_t *service, const char *name, const char *description,
					  zoz_hotkey_func func, void *data)
{
	if (!service)
		return ZOZ_INVALID_HOTKEY_ID;
	return zoz_hotkey_register_internal(ZOZ_HOTKEY_REGISTERER_SERVICE, service, name, description, func, data);
}

static void remove_bindings_locked(zoz_hotkey_t *hotkey)
{
	/* Walks backwards because erasing shifts later elements down; going forwards would skip the
	   binding after an erased one. */
	for (size_t i = hk.bindings.num; i > 0; i--) {
		if (hk.bindings.array[i - 1].hotkey == hotkey)
			da_erase(hk.bindings, i - 1);
	}
}

/* Takes the hotkey out of the registry; the caller still holds a reference of its own. */
static void remove_hotkey_locked(zoz_hotkey_t *hotkey)
{
	/* Looked up again by id because the lock was released for the unregister signal. If the hotkey
	   has left the list in the meantime, returning here keeps the registry's reference from being
	   dropped twice. */
	size_t idx = hotkey_index_locked(hotkey->id);
	if (idx == DARRAY_INVALID)
		return;

	remove_bindings_locked(hotkey);
	da_erase(hk.hotkeys, idx);

	if (hotkey->pair_id != ZOZ_INVALID_HOTKEY_PAIR_ID) {
		size_t pair_idx = pair_index_locked(hotkey->pair_id);
		if (pair_idx != DARRAY_INVALID) {
			struct zoz_hotkey_pair *pair = hk.pairs.array[pair_idx];
			pair->ids[hotkey->half] = ZOZ_INVALID_HOTKEY_ID;
			if (pair->ids[0] == ZOZ_INVALID_HOTKEY_ID && pair->ids[1] == ZOZ_INVALID_HOTKEY_ID) {
				da_erase(hk.pairs, pair_idx);
				bfree(pair);
			}
		}
	}
	hotkey_release(hotkey);
}

static zoz_data_array_t *save_bindings_locked(zoz_hotkey_t *hotkey);

/* A source that outlives its hotkey keeps the bindings, so registering the name again gets them back
 * and a save still writes them. */
static void keep_on_source(zoz_hotkey_t *hotkey, zoz_data_array_t *bindings)
{
	zoz_source_t *source = zoz_weak_source_get_source(hotkey->registerer_weak);
	if (source) {
		zoz_source_keep_hotkey(source, hotkey->name, bindings);
		zoz_source_release(source);
	}
}

/* Works in three steps: mark the hotkey and save its bindings under the lock, send the signal
   without this function's lock, then lock again and remove it. Unknown ids and a second call for
   the same hotkey return without effect. */
void zoz_hotkey_unregister(zoz_hotkey_id id)
{
	zoz_data_array_t *bindings = NULL;
	zoz_hotkey_t *hotkey;

	lock();
	hotkey = find_hotkey_locked(id);
	if (!hotkey || hotkey->unregistering) {
		unlock();
		return;
	}
	/* announced first, while it is still enumerable, and never twice */
	hotkey->unregistering = true;
	hotkey_addref(hotkey);
	/* Saved now because remove_hotkey_locked deletes the bindings. release_weak being set shows
	   that registerer_weak is a real weak reference, which keep_on_source needs to reach the
	   source; unnamed hotkeys have no name to keep them under. */
	if (hotkey->registerer_type == ZOZ_HOTKEY_REGISTERER_SOURCE && hotkey->release_weak && *hotkey->name)
		bindings = save_bindings_locked(hotkey);
	unlock();

	emit_hotkey_signal("hotkey_unregister", hotkey);

	lock();
	remove_hotkey_locked(hotkey);
	unlock();
	if (bindings) {
		keep_on_source(hotkey, bindings);
		zoz_data_array_release(bindings);
	}
	hotkey_release(hotkey);
}

void zoz_hotkey_pair_unregister(zoz_hotkey_pair_id id)
{
	struct zoz_hotkey_pair *pair;
	zoz_hotkey_id ids[2];

	lock();
	pair = find_pair_locked(id);
	if (!pair) {
		unlock();
		return;
	}
	/* Copied out because the pair record is freed as soon as its second half is removed, so it
	   must not be read between the two calls below. */
	ids[0] = pair->ids[0];
	ids[1] = pair->ids[1];
	unlock();

	zoz_hotkey_unregister(ids[0]);
	zoz_hotkey_unregister(ids[1]);
}

void zoz_hotkeys_unregister_registerer(zoz_hotkey_registerer_t type, void *registerer)
{
	DARRAY(zoz_hotkey_id) ids;

	/* The ids are collected first, since zoz_hotkey_unregister erases from the list this loop
	   walks. A NULL registerer matches nothing, so frontend hotkeys, registered with NULL, are not
	   removed this way. */
	da_init(ids);
	lock();
	for (size_t i = 0; i < hk.hotkeys.num; i++) {
		zoz_hotkey_t *hotkey = hk.hotkeys.array[i];
		if (hotkey->registerer_type == type && hotkey->registerer == registerer && registerer)
			da_push_back(ids, &hotkey->id);
	}
	unlock();

	for (size_t i = 0; i < ids.num; i++)
		zoz_hotkey_unregister(ids.array[i]);
	da_free(ids);
}

/* ---- bindings ---- */

static bool combination_from_data(zoz_data_t *binding, zoz_key_combination_t *combination)
{
	const char *name = zoz_data_get_string(binding, "key");
	zoz_key_combination_t combo = {0, ZOZ_KEY_NONE};

	if (!name || !*name)
		return false;

	combo.key = zoz_key_from_name(name);
	/* zoz_key_from_name also answers ZOZ_KEY_NONE for a name it does not know. Comparing the text
	   separates that from a binding made of modifiers alone, which is saved under this very name. */
	if (combo.key == ZOZ_KEY_NONE && strcmp(name, "ZOZ_KEY_NONE") != 0) {
		blog(LOG_WARNING, "hotkey binding with unknown key '%s' ignored", name);
		return false;
	}
	if (zoz_data_get_bool(binding, "shift"))
		combo.modifiers |= INTERACT_SHIFT_KEY;
	if (zoz_data_get_bool(binding, "control"))
		combo.modifiers |= INTERACT_CONTROL_KEY;
	if (zoz_data_get_bool(binding, "alt"))
		combo.modifiers |= INTERACT_ALT_KEY;
	if (zoz_data_get_bool(binding, "command"))
		combo.modifiers |= INTERACT_COMMAND_KEY;

	if (zoz_key_combination_is_empty(combo))
		return false;
	*combination = combo;
	return true;
}

/* Appends to the list, which the caller must have initialized. A NULL array adds nothing, and
   entries that cannot be read as a combination are skipped without stopping the rest. */
static void combinations_from_array(zoz_data_array_t *array, combination_list_t *list)
{
	size_t count = array ? zoz_data_array_count(array) : 0;

	for (size_t i = 0; i < count; i++) {
		zoz_data_t *binding = zoz_data_array_item(array, i);
		zoz_key_combination_t combo;
		if (binding && combination_from_data(binding, &combo))
			da_push_back(*list, &combo);
		zoz_data_release(binding);
	}
}

static bool key_held_locked(zoz_key_t key)
{
	for (size_t i = 0; i < hk.held_keys.num; i++) {
		if (hk.held_keys.array[i] == key)
			return true;
	}
	return false;
}

static bool combination_held_locked(zoz_key_combination_t combo)
{
	/* Extra modifiers do not matter: a binding on Shift+F1 is also held while Control+Shift+F1 is
	   down, because only the bits it asks for are compared. With ZOZ_KEY_NONE as the key, the
	   modifiers alone decide. */
	return (combo.key == ZOZ_KEY_NONE || key_held_locked(combo.key)) &&
	       (hk.modifiers & combo.modifiers) == combo.modifiers;
}

/* Replaces the bindings of `id`; returns the hotkey with a reference, or NULL. */
static zoz_hotkey_t *set_bindings_locked(zoz_hotkey_id id, const zoz_key_combination_t *combinations, size_t num)
{
	zoz_hotkey_t *hotkey = find_hotkey_locked(id);
	if (!hotkey)
		return NULL;

	/* The old bindings go even when num is 0, which is how a hotkey is unbound. */
	remove_bindings_locked(hotkey);
	for (size_t i = 0; i < num; i++) {
		struct zoz_hotkey_binding *binding;
		if (zoz_key_combination_is_empty(combinations[i]))
			continue;
		binding = da_push_back_new(hk.bindings);
		binding->combination = combinations[i];
		binding->hotkey_id = id;
		binding->hotkey = hotkey;
		/* keys held while the binding arrives do not press it */
		binding->down = combination_held_locked(binding->combination);
	}
	hotkey_addref(hotkey);
	return hotkey;
}

static void set_bindings(zoz_hotkey_id id, const zoz_key_combination_t *combinations, size_t num)
{
	zoz_hotkey_t *hotkey;

	lock();
	hotkey = set_bindings_locked(id, combinations, num);
	unlock();

	/* inside zoz_hotkey_update_atomic the (recursive) lock is still held here: that
	 * caller wants the report synchronously under it */
	if (hotkey) {
		emit_hotkey_signal("hotkey_bindings_changed", hotkey);
		hotkey_release(hotkey);
	}
}

/* A NULL array counts as zero combinations, whatever num says, and so clears the bindings. */
void zoz_hotkey_load_bindings(zoz_hotkey_id id, zoz_key_combination_t *combinations, size_t num)
{
	set_bindings(id, combinations, combinations ? num : 0);
}

/* Replaces what the hotkey was bound to; a NULL or empty array leaves it unbound. The list is only
   a temporary, as the combinations are copied into the registry's bindings. */
void zoz_hotkey_load(zoz_hotkey_id id, zoz_data_array_t *bindings)
{
	combination_list_t list;

	da_init(list);
	combinations_from_array(bindings, &list);
	set_bindings(id, list.array, list.num);
	da_free(list);
}

void zoz_hotkey_pair_load(zoz_hotkey_pair_id id, zoz_data_array_t *bindings0, zoz_data_array_t *bindings1)
{
	struct zoz_hotkey_pair *pair;
	zoz_hotkey_id ids[2];

	lock();
	pair = find_pair_locked(id);
	if (!pair) {
		unlock();
		return;
	}
	/* Only the ids are carried past the unlock. The two loads then lock separately, and each sends
	   its own change signal. */
	ids[0] = pair->ids[0];
	ids[1] = pair->ids[1];
	unlock();

	zoz_hotkey_load(ids[0], bindings0);
	zoz_hotkey_load(ids[1], bindings1);
}

/* Writes the format combination_from_data reads: the key by name and a flag for each modifier that
   is set. The caller owns the returned array, which is empty for an unbound hotkey, while
   zoz_hotkey_save answers NULL for an unknown id. */
static zoz_data_array_t *save_bindings_locked(zoz_hotkey_t *hotkey)
{
	zoz_data_array_t *array = zoz_data_array_create();

	for (size_t i = 0; i < hk.bindings.num; i++) {
		struct zoz_hotkey_binding *binding = &hk.bindings.array[i];
		uint32_t mods = binding->combination.modifiers;
		zoz_data_t *item;

		if (binding->hotkey != hotkey)
			continue;

		item = zoz_data_create();
		zoz_data_set_string(item, "key", zoz_key_to_name(binding->combination.key));
		if (mods & INTERACT_SHIFT_KEY)
			zoz_data_set_bool(item, "shift", true);
		if (mods & INTERACT_CONTROL_KEY)
			zoz_data_set_bool(item, "control", true);
		if (mods & INTERACT_ALT_KEY)
			zoz_data_set_bool(item, "alt", true);
		if (mods & INTERACT_COMMAND_KEY)
			zoz_data_set_bool(item, "command", true);
		zoz_data_array_push_back(array, item);
		zoz_data_release(item);
	}
	return array;
}

zoz_data_array_t *zoz_hotkey_save(zoz_hotkey_id id)
{
	zoz_data_array_t *array = NULL;
	zoz_hotkey_t *hotkey;

	lock();
	hotkey = find_hotkey_locked(id);
	if (hotkey)
		array = save_bindings_locked(hotkey);
	unlock();
	return array;
}

void zoz_hotkey_pair_save(zoz_hotkey_pair_id id, zoz_data_array_t **bindings0, zoz_data_array_t **bindings1)
{
	struct zoz_hotkey_pair *pair;

	/* Held across both saves so that the two arrays describe the same moment; zoz_hotkey_save
	   locks again inside. */
	lock();
	pair = find_pair_locked(id);
	if (bindings0)
		*bindings0 = pair ? zoz_hotkey_save(pair->ids[0]) : NULL;
	if (bindings1)
		*bindings1 = pair ? zoz_hotkey_save(pair->ids[1]) : NULL;
	unlock();
}

zoz_data_t *zoz_hotkeys_save_registerer_data(zoz_hotkey_registerer_t type, void *registerer)
{
	zoz_data_t *data = zoz_data_create();

	lock();
	/* Hotkeys without a name are left out because the name is the key their bindings are stored
	   under. A NULL registerer gives an empty object, not NULL. */
	for (size_t i = 0; registerer && i < hk.hotkeys.num; i++) {
		zoz_hotkey_t *hotkey = hk.hotkeys.array[i];
		zoz_data_array_t *array;

		if (hotkey->registerer_type != type || hotkey->registerer != registerer || !*hotkey->name)
			continue;
		array = save_bindings_locked(hotkey);
		zoz_data_set_array(data, hotkey->name, array);
		zoz_data_array_release(array);
	}
	unlock();
	return data;
}

void zoz_hotkeys_load_registerer_data(zoz_hotkey_registerer_t type, void *registerer, zoz_data_t *hotkey_data)
{
	DARRAY(zoz_hotkey_t *) hotkeys;

	if (!registerer || !hotkey_data)
		return;

	/* The matching hotkeys are collected with references first, because each zoz_hotkey_load
	   signals a change after unlocking and a handler may alter the registry. */
	da_init(hotkeys);
	lock();
	for (size_t i = 0; i < hk.hotkeys.num; i++) {
		zoz_hotkey_t *hotkey = hk.hotkeys.array[i];
		if (hotkey->registerer_type == type && hotkey->registerer == registerer && *hotkey->name) {
			hotkey_addref(hotkey);
			da_push_back(hotkeys, &hotkey);
		}
	}
	unlock();

	for (size_t i = 0; i < hotkeys.num; i++) {
		zoz_hotkey_t *hotkey = hotkeys.array[i];
		zoz_data_array_t *array = zoz_data_get_array(hotkey_data, hotkey->name);
		/* A hotkey missing from the data keeps its present bindings, whereas one listed with an
		   empty array loses them. */
		if (array) {
			zoz_hotkey_load(hotkey->id, array);
			zoz_data_array_release(array);
		}
		hotkey_release(hotkey);
	}
	da_free(hotkeys);
}

zoz_data_t *zoz_hotkeys_save_source(zoz_source_t *source)
{
	zoz_data_t *data = zoz_source_copy_saved_hotkeys(source);
	zoz_data_t *registered = zoz_hotkeys_save_registerer_data(ZOZ_HOTKEY_REGISTERER_SOURCE, source);

	/* registered hotkeys save what they are bound to now, the rest what was loaded */
	if (!data)
		return registered;
	/* Applied on top of the loaded copy, so a registered hotkey's current bindings win over what
	   was loaded under the same name. */
	zoz_data_apply(data, registered);
	zoz_data_release(registered);
	return data;
}

zoz_data_t *zoz_hotkeys_save_output(zoz_output_t *output)
{
	return zoz_hotkeys_save_registerer_data(ZOZ_HOTKEY_REGISTERER_OUTPUT, output);
}

zoz_data_t *zoz_hotkeys_save_service(zoz_service_t *service)
{
	return zoz_hotkeys_save_registerer_data(ZOZ_HOTKEY_REGISTERER_SERVICE, service);
}

/* Runs func with the lock held, so other threads cannot inject events or change bindings between
   its steps. func may call back into this API on the same thread. */
void zoz_hotkey_update_atomic(zoz_hotkey_atomic_update_func func, void *data)
{
	if (!func)
		return;
	lock();
	func(data);
	unlock();
}

/* ---- enumeration and getters ---- */

void zoz_enum_hotkeys(zoz_hotkey_enum_func func, void *data)
{
	DARRAY(zoz_hotkey_t *) snapshot;
	size_t i = 0;

	if (!func)
		return;

	/* the callbacks run on a referenced snapshot so they may register and unregister */
	da_init(snapshot);
	lock();
	da_copy(snapshot, hk.hotkeys);
	for (size_t j = 0; j < snapshot.num; j++)
		hotkey_addref(snapshot.array[j]);
	unlock();

	for (; i < snapshot.num; i++) {
		zoz_hotkey_t *hotkey = snapshot.array[i];
		if (!func(data, hotkey->id, hotkey))
			break;
	}
	/* Starts again from 0 so that hotkeys not reached after an early stop are released too. */
	for (i = 0; i < snapshot.num; i++)
		hotkey_release(snapshot.array[i]);
	da_free(snapshot);
}

void zoz_enum_hotkey_bindings(zoz_hotkey_binding_enum_func func, void *data)
{
	DARRAY(struct zoz_hotkey_binding) snapshot;

	if (!func)
		return;

	da_init(snapshot);
	lock();
	/* Bindings are copied by value without referencing their hotkeys. After the unlock the hotkey
	   pointer in a copy may be stale, so getters for a binding must stick to hotkey_id and the
	   combination, as those below do. */
	da_copy(snapshot, hk.bindings);
	unlock();

	for (size_t i = 0; i < snapshot.num; i++) {
		if (!func(data, i, &snapshot.array[i]))
			break;
	}
	da_free(snapshot);
}

zoz_hotkey_id zoz_hotkey_get_id(const zoz_hotkey_t *hotkey)
{
	return hotkey ? hotkey->id : ZOZ_INVALID_HOTKEY_ID;
}

const char *zoz_hotkey_get_name(const zoz_hotkey_t *hotkey)
{
	return hotkey ? hotkey->name : NULL;
}

const char *zoz_hotkey_get_description(const zoz_hotkey_t *hotkey)
{
	return hotkey ? hotkey->description : NULL;
}

zoz_hotkey_registerer_t zoz_hotkey_get_registerer_type(const zoz_hotkey_t *hotkey)
{
	return hotkey ? hotkey->registerer_type : ZOZ_HOTKEY_REGISTERER_FRONTEND;
}

void *zoz_hotkey_get_registerer(const zoz_hotkey_t *hotkey)
{
	return hotkey ? hotkey->registerer_weak : NULL;
}

zoz_hotkey_id zoz_hotkey_get_pair_partner_id(const zoz_hotkey_t *hotkey)
{
	return hotkey ? hotkey->partner_id : ZOZ_INVALID_HOTKEY_ID;
}

void zoz_hotkey_set_description(zoz_hotkey_id id, const char *description)
{
	zoz_hotkey_t *hotkey;

	lock();
	hotkey = find_hotkey_locked(id);
	if (hotkey) {
		bfree(hotkey->description);
		hotkey->description = bstrdup(description ? description : "");
	}
	unlock();
}

/* Reads the id stored in the binding and does not go through its hotkey pointer, which keeps it
   usable on the copies zoz_enum_hotkey_bindings passes out. */
zoz_hotkey_id zoz_hotkey_binding_get_hotkey_id(const zoz_hotkey_binding_t *binding)
{
	return binding ? binding->hotkey_id : ZOZ_INVALID_HOTKEY_ID;
}

zoz_key_combination_t zoz_hotkey_binding_get_key_combination(const zoz_hotkey_binding_t *binding)
{
	zoz_key_combination_t empty = {0, ZOZ_KEY_NONE};
	return binding ? binding->combination : empty;
}

/* ---- events ---- */

/* Runs the callback of `id` without the lock; a pair half that acted on a press hands over
 * to the other half. */
static void run_callback(zoz_hotkey_id id, bool pressed)
{
	zoz_hotkey_active_func pair_func = NULL;
	zoz_hotkey_pair_id pair_id = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_func func;
	zoz_hotkey_t *hotkey;
	void *data;
	int half;

	lock();
	hotkey = find_hotkey_locked(id);
	if (!hotkey || hotkey->unregistering) {
		unlock();
		return;
	}
	/* Keeps the hotkey alive if the callback unregisters it. Function, data and half are copied
	   here as well, since none of the shared records are read during the call. */
	hotkey_addref(hotkey);
	func = hotkey->func;
	data = hotkey->data;
	half = hotkey->half;
	if (hotkey->pair_id != ZOZ_INVALID_HOTKEY_PAIR_ID) {
		struct zoz_hotkey_pair *pair = find_pair_locked(hotkey->pair_id);
		if (pair) {
			pair_id = pair->id;
			pair_func = pair->funcs[half];
			data = pair->data[half];
		}
	}
	unlock();

	if (pair_id != ZOZ_INVALID_HOTKEY_PAIR_ID) {
		bool acted = pair_func && pair_func(data, pair_id, hotkey, pressed);
		if (acted && pressed) {
			struct zoz_hotkey_pair *pair;
			lock();
			/* The pair is looked up afresh because the callback may have unregistered it. If half
			   0 acted, current becomes 1 - 0 = 1, and the next press of a shared combination goes
			   to half 1. A callback that returns false keeps its turn. */
			pair = find_pair_locked(pair_id);
			if (pair)
				pair->current = 1 - half;
			unlock();
		}
	} else if (func) {
		func(data, id, hotkey, pressed);
	}
	hotkey_release(hotkey);
}

/* A combination bound to both halves of a pair belongs to the current half only. */
static bool suppressed_by_pair_locked(const struct zoz_hotkey_binding *binding)
{
	zoz_hotkey_t *hotkey = binding->hotkey;
	struct zoz_hotkey_pair *pair;
	zoz_hotkey_id partner;

	if (hotkey->pair_id == ZOZ_INVALID_HOTKEY_PAIR_ID)
		return false;
	pair = find_pair_locked(hotkey->pair_id);
	if (!pair || pair->current == hotkey->half)
		return false;

	/* With F5 bound to both halves and current at 0, half 1 is suppressed and half 0 is not. The
	   match must be exact: F5 on one half and Control+F5 on the other do not suppress each other. */
	partner = pair->ids[1 - hotkey->half];
	for (size_t i = 0; i < hk.bindings.num; i++) {
		const struct zoz_hotkey_binding *other = &hk.bindings.array[i];
		if (other->hotkey_id == partner && other->combination.key == binding->combination.key &&
		    other->combination.modifiers == binding->combination.modifiers)
			return true;
	}
	return false;
}

typedef DARRAY(struct hotkey_event) event_list_t;

/* Compares each binding's held state with the one recorded last time and queues an event for each
   change. Callbacks do not run here, so pair turns stay fixed for the whole pass and a shared
   combination cannot fire both halves on one press. */
static void update_bindings_locked(event_list_t *events)
{
	/* Gates presses only. A release is still delivered after focus is lost, so a hotkey that was
	   pressed does not stay pressed. */
	bool presses_allowed = hk.focused || hk.background_press;

	for (size_t i = 0; i < hk.bindings.num; i++) {
		struct zoz_hotkey_binding *binding = &hk.bindings.array[i];
		bool down = combination_held_locked(binding->combination);
		struct hotkey_event event = {binding->hotkey_id, down};

		if (down == binding->down)
			continue;
		/* Recorded even when the press is then dropped, so regaining focus with the keys still
		   held does not produce a late press. */
		binding->down = down;

		if (down) {
			/* a press nobody receives owes no release either */
			if (!presses_allowed || binding->hotkey->unregistering || suppressed_by_pair_locked(binding))
				continue;
			binding->pressed = true;
			da_push_back(*events, &event);
		} else if (binding->pressed) {
			binding->pressed = false;
			da_push_back(*events, &event);
		}
	}
}

/* Takes one key change along with the complete modifier state. For a key already held, a second
   press queues a release and then a new press for its bindings. With ZOZ_KEY_NONE just the
   modifiers are updated. */
void zoz_hotkey_inject_event(zoz_key_combination_t combination, bool pressed)
{
	zoz_hotkey_callback_router_func router = NULL;
	void *router_data = NULL;
	event_list_t events;

	da_init(events);
	lock();
	if (!hk.initialized) {
		unlock();
		return;
	}

	if (combination.key != ZOZ_KEY_NONE) {
		size_t idx = da_find(hk.held_keys, &combination.key, 0);
		if (idx != DARRAY_INVALID) {
			/* a second press means its release went elsewhere (focus moved away):
			 * let the bindings go up before they go down again */
			da_erase(hk.held_keys, idx);
			update_bindings_locked(&events);
		}
		if (pressed)
			da_push_back(hk.held_keys, &combination.key);
	}
	/* Set after the erased key was processed above, so that pass still uses the earlier modifiers
	   and this one the new state. */
	hk.modifiers = combination.modifiers;
	update_bindings_locked(&events);

	/* The router is copied under the lock and called outside it. With rerouting on but no router
	   set, events fall through to the normal callbacks. */
	if (hk.reroute) {
		router = hk.router;
		router_data = hk.router_data;
	}
	unlock();

	for (size_t i = 0; i < events.num; i++) {
		if (router)
			router(router_data, events.array[i].id, events.array[i].pressed);
		else
			run_callback(events.array[i].id, events.array[i].pressed);
	}
	da_free(events);
}

/* The way back from a router: it receives only id and state, and calling this runs the hotkey's
   callback, including the turn change of a pair. */
void zoz_hotkey_trigger_routed_callback(zoz_hotkey_id id, bool pressed)
{
	run_callback(id, pressed);
}

void zoz_hotkey_set_focused(bool focused)
{
	lock();
	hk.focused = focused;
	unlock();
}

void zoz_hotkey_enable_background_press(bool enable)
{
	/* Linux has no detection of keys pressed in other applications here; the flag only
	 * lets injected presses through while unfocused */
	lock();
	hk.background_press = enable;
	unlock();
}

void zoz_hotkey_enable_callback_rerouting(bool enable)
{
	lock();
	hk.reroute = enable;
	unlock();
}

void zoz_hotkey_set_callback_routing_func(zoz_hotkey_callback_router_func func, void *data)
{
	lock();
	hk.router = func;
	hk.router_data = data;
	unlock();
}

void zoz_hotkeys_layout_changed(void)
{
	signal_handler_t *handler = zoz_get_signal_handler();
	calldata_t cd;

	if (!handler)
		return;
	calldata_init(&cd);
	signal_handler_signal(handler, "hotkey_layout_change", &cd);
	calldata_free(&cd);
}

/* ---- start-up and shutdown ---- */

static void *source_get_weak(void *source)
{
	return zoz_source_get_weak_source(source);
}

static void source_release_weak(void *weak)
{
	zoz_weak_source_release(weak);
}

/* Affects hotkeys registered from now on; existing ones keep the release function they were
   created with. NULL clears both functions, after which the plain registerer pointer is stored. */
void zoz_hotkeys_set_registerer_ops(zoz_hotkey_registerer_t type, const struct zoz_hotkey_registerer_ops *ops)
{
	struct zoz_hotkey_registerer_ops none = {NULL, NULL};

	if ((unsigned)type >= REGISTERER_TYPES)
		return;
	lock();
	hk.ops[type] = ops ? *ops : none;
	unlock();
}

bool zoz_hotkeys_init(void)
{
	struct zoz_hotkey_registerer_ops source_ops = {source_get_weak, source_release_weak};

	lock();
	/* A second call while running changes nothing, so focus and modifier state survive it. Only
	   the source entry of ops is written; those installed for other types stay. */
	if (!hk.initialized) {
		hk.initialized = true;
		hk.focused = true;
		hk.background_press = false;
		hk.modifiers = 0;
		hk.ops[ZOZ_HOTKEY_REGISTERER_SOURCE] = source_ops;
	}
	unlock();
	return true;
}

/* Drops the registry's reference on each hotkey without sending unregister signals. A hotkey still
   referenced elsewhere lives on until that reference is released. The ops table and id counters
   are kept. */
void zoz_hotkeys_free(void)
{
	lock();
	for (size_t i = 0; i < hk.hotkeys.num; i++)
		hotkey_release(hk.hotkeys.array[i]);
	for (size_t i = 0; i < hk.pairs.num; i++)
		bfree(hk.pairs.array[i]);
	da_free(hk.hotkeys);
	da_free(hk.pairs);
	da_free(hk.bindings);
	da_free(hk.held_keys);

	/* Cleared in the same locked section that empties the lists, so a later registration or
	   injected event is turned away until zoz_hotkeys_init runs again. */
	hk.initialized = false;
	hk.focused = true;
	hk.background_press = false;
	hk.modifiers = 0;
	hk.reroute = false;
	hk.router = NULL;
	hk.router_data = NULL;
	unlock();

	zoz_hotkey_names_free();
}
