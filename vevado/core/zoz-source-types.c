/*
 * Holds the process-wide table of source types and answers questions about them by id or by kind.
 * Registration works on a local copy of the caller's description, checks it, settles the final id
 * and appends a heap entry under the mutex. Lookups hold the mutex only while scanning and then
 * read the entry without it, so type callbacks such as get_name or get_properties run unlocked.
 * Freeing the table ends the life of every pointer that lookups handed out.
 */
#include "zoz-internal.h"
#include "util/dstr.h"

/* Registered source types. Entries are allocated once and never move or go away before shutdown, so
 * lookups can hand out plain pointers; the array of pointers is guarded by `types_mutex`. */
struct source_type {
	struct zoz_source_info info; /* id and unversioned_id point into the strings below */
	char *id;
	char *unversioned_id;
};

static pthread_mutex_t types_mutex = PTHREAD_MUTEX_INITIALIZER;
static DARRAY(struct source_type *) types;

static const char *type_kind_name(enum zoz_source_type type)
{
	switch (type) {
	case ZOZ_SOURCE_TYPE_INPUT:
		return "input";
	case ZOZ_SOURCE_TYPE_FILTER:
		return "filter";
	case ZOZ_SOURCE_TYPE_TRANSITION:
		return "transition";
	case ZOZ_SOURCE_TYPE_SCENE:
		return "scene";
	}
	return "unknown";
}

/* The caller holds types_mutex. The match is exact, so "clip" does not find an entry stored as
   "clip_v2". */
static struct source_type *find_type_locked(const char *id)
{
	for (size_t i = 0; i < types.num; i++) {
		if (strcmp(types.array[i]->id, id) == 0)
			return types.array[i];
	}
	return NULL;
}

/* size is the length of the caller's own struct. When it is shorter than ours, the fields it lacks
   stay zero and count as not provided. */
void zoz_register_source_s(const struct zoz_source_info *info, size_t size)
{
	struct zoz_source_info copy = {0};
	const char *missing = NULL;

	if (!info || !info->id || !*info->id) {
		blog(LOG_WARNING, "Tried to register a source type without an id");
		return;
	}
	/* Without this clamp the memcpy below would write past the end of copy. */
	if (size > sizeof(copy)) {
		blog(LOG_WARNING, "Source type '%s' was built for a newer engine; extra fields are ignored", info->id);
		size = sizeof(copy);
	}
	memcpy(&copy, info, size);

	/* Only the first gap found is reported. The unsigned cast turns a negative type into a huge
	   value, so one comparison rejects both ends of the range. */
	if (!copy.get_name)
		missing = "get_name";
	else if (!copy.create)
		missing = "create";
	else if (!copy.destroy)
		missing = "destroy";
	else if ((uint32_t)copy.type > ZOZ_SOURCE_TYPE_SCENE)
		missing = "a valid type";

	/* A type naming its unversioned id already carries the versioned one; otherwise the version is
	 * appended to the id. */
	struct dstr id = {0};
	/* An empty unversioned id counts as none. With id "clip" and version 2 the entry becomes
	   "clip_v2" with unversioned id "clip"; with version 0 it stays "clip". */
	bool explicit_unversioned = copy.unversioned_id && *copy.unversioned_id;
	if (copy.version && !explicit_unversioned)
		dstr_printf(&id, "%s_v%u", copy.id, copy.version);
	else
		dstr_copy(&id, copy.id);

	if (missing) {
		blog(LOG_WARNING, "Source type '%s' lacks %s; not registered", id.array, missing);
		goto refuse;
	}

	pthread_mutex_lock(&types_mutex);
	/* Lookup and append share one hold of the mutex, so two threads cannot both add the same id.
	   The earlier registration stays. */
	if (find_type_locked(id.array)) {
		pthread_mutex_unlock(&types_mutex);
		blog(LOG_WARNING, "Source type '%s' is already registered", id.array);
		goto refuse;
	}

	struct source_type *type = bzalloc(sizeof(*type));
	type->info = copy;
	/* The entry takes over the string's buffer, which is why the success path does not free id. */
	type->id = id.array;
	type->unversioned_id = bstrdup(explicit_unversioned ? copy.unversioned_id : copy.id);
	/* Until here the copied info still points at the registrant's strings, which need not outlive
	   this call. */
	type->info.id = type->id;
	type->info.unversioned_id = type->unversioned_id;
	da_push_back(types, &type);
	pthread_mutex_unlock(&types_mutex);

	blog(LOG_DEBUG, "registered %s source type '%s'", type_kind_name(copy.type), type->id);
	return;

/* Both jumps arrive without the mutex, so free_type_data runs unlocked. */
refuse:
	dstr_free(&id);
	/* The registrant handed its type data over with the registration. */
	if (copy.type_data && copy.free_type_data)
		copy.free_type_data(copy.type_data);
}

const struct zoz_source_info *zoz_find_source_info(const char *id)
{
	if (!id)
		return NULL;
	pthread_mutex_lock(&types_mutex);
	struct source_type *type = find_type_locked(id);
	pthread_mutex_unlock(&types_mutex);
	return type ? &type->info : NULL;
}

/* The table is emptied under the mutex and torn down outside it, so free_type_data callbacks do
   not run with the lock held. */
void zoz_source_types_free(void)
{
	pthread_mutex_lock(&types_mutex);
	DARRAY(struct source_type *) old = {0};
	da_move(old, types);
	pthread_mutex_unlock(&types_mutex);

	for (size_t i = 0; i < old.num; i++) {
		struct source_type *type = old.array[i];
		/* Runs before the strings are freed, while the entry is still whole. */
		if (type->info.type_data && type->info.free_type_data)
			type->info.free_type_data(type->info.type_data);
		bfree(type->id);
		bfree(type->unversioned_id);
		bfree(type);
	}
	da_free(old);
}

/* The idx-th type of `kind` in registration order. */
static const struct zoz_source_info *nth_type(enum zoz_source_type kind, size_t idx)
{
	const struct zoz_source_info *found = NULL;
	pthread_mutex_lock(&types_mutex);
	for (size_t i = 0; i < types.num; i++) {
		if (types.array[i]->info.type != kind)
			continue;
		/* Counts matching entries down: with idx 2, the first match lowers it to 1, the second to
		   0, and the third is returned. */
		if (idx-- == 0) {
			found = &types.array[i]->info;
			break;
		}
	}
	pthread_mutex_unlock(&types_mutex);
	return found;
}

/* Considers inputs only and returns the full id of the highest version: with versions 0, 2 and 3
   of "clip" registered, the result is "clip_v3". On equal versions the earlier registration wins. */
const char *zoz_get_latest_input_type_id(const char *unversioned_id)
{
	const struct zoz_source_info *latest = NULL;
	if (!unversioned_id)
		return NULL;

	pthread_mutex_lock(&types_mutex);
	for (size_t i = 0; i < types.num; i++) {
		const struct zoz_source_info *info = &types.array[i]->info;
		if (info->type != ZOZ_SOURCE_TYPE_INPUT || strcmp(info->unversioned_id, unversioned_id) != 0)
			continue;
		if (!latest || info->version > latest->version)
			latest = info;
	}
	pthread_mutex_unlock(&types_mutex);
	return latest ? latest->id : NULL;
}

/* Callers count idx up from 0 until this returns false; *id is then left untouched. */
bool zoz_enum_input_types(size_t idx, const char **id)
{
	const struct zoz_source_info *info = nth_type(ZOZ_SOURCE_TYPE_INPUT, idx);
	if (info && id)
		*id = info->id;
	return info != NULL;
}

bool zoz_enum_input_types2(size_t idx, const char **id, const char **unversioned_id)
{
	const struct zoz_source_info *info = nth_type(ZOZ_SOURCE_TYPE_INPUT, idx);
	if (info) {
		if (id)
			*id = info->id;
		if (unversioned_id)
			*unversioned_id = info->unversioned_id;
	}
	return info != NULL;
}

bool zoz_enum_filter_types(size_t idx, const char **id)
{
	const struct zoz_source_info *info = nth_type(ZOZ_SOURCE_TYPE_FILTER, idx);
	if (info && id)
		*id = info->id;
	return info != NULL;
}

bool zoz_enum_transition_types(size_t idx, const char **id)
{
	const struct zoz_source_info *info = nth_type(ZOZ_SOURCE_TYPE_TRANSITION, idx);
	if (info && id)
		*id = info->id;
	return info != NULL;
}

const char *zoz_source_get_display_name(const char *id)
{
	const struct zoz_source_info *info = zoz_find_source_info(id);
	/* get_name needs no null check because registration refuses types without it. */
	return info ? info->get_name(info->type_data) : NULL;
}

/* An unknown id gives 0, the same as a type that sets no flags. */
uint32_t zoz_get_source_output_flags(const char *id)
{
	const struct zoz_source_info *info = zoz_find_source_info(id);
	return info ? info->output_flags : 0;
}

bool zoz_is_source_configurable(const char *id)
{
	const struct zoz_source_info *info = zoz_find_source_info(id);
	return info && (info->get_properties || info->get_properties2);
}

enum zoz_icon_type zoz_source_get_icon_type(const char *id)
{
	const struct zoz_source_info *info = zoz_find_source_info(id);
	return info ? info->icon_type : ZOZ_ICON_TYPE_UNKNOWN;
}

/* NULL means an unknown id; a known type without default callbacks gives an empty object. The
   caller owns the result and must release it. */
zoz_data_t *zoz_get_source_defaults(const char *id)
{
	const struct zoz_source_info *info = zoz_find_source_info(id);
	if (!info)
		return NULL;

	zoz_data_t *settings = zoz_data_create();
	/* The newer callback replaces the older one; they are not combined. */
	if (info->get_defaults2)
		info->get_defaults2(info->type_data, settings);
	else if (info->get_defaults)
		info->get_defaults(settings);
	return settings;
}

zoz_properties_t *zoz_get_source_properties(const char *id)
{
	const struct zoz_source_info *info = zoz_find_source_info(id);
	zoz_properties_t *props = NULL;
	if (!info)
		return NULL;

	/* There is no source instance here, so the callbacks get NULL in its place and must cope with
	   that. */
	if (info->get_properties2)
		props = info->get_properties2(NULL, info->type_data);
	else if (info->get_properties)
		props = info->get_properties(NULL);

	/* Applying the defaults puts the properties in the state that matches default settings. The
	   defaults are only needed for that call and are released at once. */
	if (props) {
		zoz_data_t *defaults = zoz_get_source_defaults(id);
		zoz_properties_apply_settings(props, defaults);
		zoz_data_release(defaults);
	}
	return props;
}
