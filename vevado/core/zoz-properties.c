/*
 * Builds and owns a tree of typed properties: a list links named properties in the order they were
 * added, and a group property holds another list as its content. Names are unique across a whole
 * tree, because the builders search from the outermost list before they link anything. A type tag
 * on each property says which part of its union is live, and the typed getters and setters test it
 * first. Settings reach the callbacks through zoz_properties_apply_settings and
 * zoz_property_modified, clicks through zoz_property_button_clicked, and both hand over the
 * outermost list. Strings are copied in and freed with their property, and a list's destroy
 * callback runs after its own properties are gone.
 */
#include "zoz-properties.h"
#include "util/bmem.h"
#include "util/base.h"
#include "util/darray.h"

/* The type of the owning property, int or float, decides whether `i` or `f` is live. `type` and
   `suffix` sit outside the union, so both kinds share them and property_destroy frees the suffix
   the same way for either. */
struct number_data {
	union {
		struct {
			int min, max, step;
		} i;
		struct {
			double min, max, step;
		} f;
	};
	enum zoz_number_type type;
	char *suffix;
};

struct text_data {
	enum zoz_text_type type;
	bool monospace;
	enum zoz_text_info_type info_type;
	bool info_word_wrap;
};

struct path_data {
	enum zoz_path_type type;
	char *filter;
	char *default_path;
};

struct list_item {
	char *name;
	bool disabled;
	/* The live member follows from the `format` of the list that holds the item; the item does not
	   record it. Only `str` points to owned memory, so freeing an item needs that format as well. */
	union {
		char *str;
		long long ll;
		double d;
		bool b;
	};
};

struct list_data {
	enum zoz_combo_type type;
	/* Set once, when the list is created. Items are checked, read and freed by it, so changing it
	   while items exist would make a number be freed as if it were a pointer. */
	enum zoz_combo_format format;
	DARRAY(struct list_item) items;
};

struct editable_list_data {
	enum zoz_editable_list_type type;
	char *filter;
	char *default_path;
};

struct frame_rate_option {
	char *name;
	char *description;
};

struct frame_rate_range {
	struct media_frames_per_second min;
	struct media_frames_per_second max;
};

struct frame_rate_data {
	DARRAY(struct frame_rate_option) options;
	DARRAY(struct frame_rate_range) ranges;
};

struct button_data {
	enum zoz_button_type type;
	char *url;
	zoz_property_clicked_t callback;
	/* Borrowed: property_destroy does not free it, so it has to stay valid for as long as the
	   button can be clicked. */
	void *priv;
	bool has_priv; /* added with button2: the callback gets `priv`, not the list's param */
};

struct group_data {
	enum zoz_group_type type;
	/* Owned by the group from the moment zoz_properties_add_group succeeds, and freed by
	   property_destroy. */
	zoz_properties_t *content;
};

struct zoz_property {
	char *name;
	char *desc;
	char *long_desc;
	enum zoz_property_type type;
	bool visible;
	bool enabled;

	/* The list that directly holds the property. For a property inside a group this is the group's
	   content, so callers that need the top of the tree go through outermost(). */
	zoz_properties_t *parent;
	struct zoz_property *next;

	/* At most one of `modified` and `modified2` is set, since each setter clears the other.
	   `modified_priv` goes with `modified2` only. */
	zoz_property_modified_t modified;
	zoz_property_modified2_t modified2;
	void *modified_priv;

	/* `type` selects the member. Reading another one would reinterpret its bytes, for instance
	   taking the limits of an int for a string pointer, which is why access goes through is_type. */
	union {
		struct number_data number;
		struct text_data text;
		struct path_data path;
		struct list_data list;
		struct editable_list_data editable_list;
		struct frame_rate_data frame_rate;
		struct button_data button;
		struct group_data group;
	};
};

struct zoz_properties {
	void *param;
	/* May be NULL, in which case `param` is left to whoever supplied it. */
	void (*destroy)(void *param);
	uint32_t flags;

	/* For a group's content: the list holding the group. */
	zoz_properties_t *parent;

	/* Both are NULL for an empty list. `last` lets new_property append without walking the chain,
	   so removal has to keep it correct too. */
	zoz_property_t *first;
	zoz_property_t *last;
};

/* ---- lists ---- */

zoz_properties_t *zoz_properties_create(void)
{
	/* The zeroed memory is already a valid empty list: no properties, no param, no destroy
	   callback and no parent. */
	return bzalloc(sizeof(struct zoz_properties));
}

/* With a `destroy` callback the list takes over `param` and releases it when the list is destroyed
   or given a different param. */
zoz_properties_t *zoz_properties_create_param(void *param, void (*destroy)(void *param))
{
	zoz_properties_t *props = zoz_properties_create();
	props->param = param;
	props->destroy = destroy;
	return props;
}

/* Frees what the item points to, not the item, which lives in an array or on the caller's stack.
   For a format other than string the union holds a plain value, and passing that to bfree as `str`
   would corrupt the heap. */
static void free_list_item(struct list_item *item, enum zoz_combo_format format)
{
	bfree(item->name);
	if (format == ZOZ_COMBO_FORMAT_STRING)
		bfree(item->str);
}

/* The strings go first because da_free releases only the array that holds the pointers to them. */
static void list_clear(struct list_data *data)
{
	for (size_t i = 0; i < data->items.num; i++)
		free_list_item(&data->items.array[i], data->format);
	da_free(data->items);
}

static void frame_rate_options_clear(struct frame_rate_data *data)
{
	for (size_t i = 0; i < data->options.num; i++) {
		bfree(data->options.array[i].name);
		bfree(data->options.array[i].description);
	}
	da_free(data->options);
}

/* Needed early because the two functions recurse into each other: a group frees its content list,
   and that list frees its properties. */
static void destroy_content(zoz_properties_t *props);

/* Frees the property and what it owns but does not unlink it. The caller must have taken it out of
   its list, or be freeing the whole list. */
static void property_destroy(zoz_property_t *p)
{
	switch (p->type) {
	case ZOZ_PROPERTY_INT:
	case ZOZ_PROPERTY_FLOAT:
		bfree(p->number.suffix);
		break;
	case ZOZ_PROPERTY_PATH:
		bfree(p->path.filter);
		bfree(p->path.default_path);
		break;
	case ZOZ_PROPERTY_LIST:
		list_clear(&p->list);
		break;
	case ZOZ_PROPERTY_EDITABLE_LIST:
		bfree(p->editable_list.filter);
		bfree(p->editable_list.default_path);
		break;
	case ZOZ_PROPERTY_FRAME_RATE:
		frame_rate_options_clear(&p->frame_rate);
		/* Ranges hold plain values, so there is nothing to free per element, unlike the options
		   above. */
		da_free(p->frame_rate.ranges);
		break;
	case ZOZ_PROPERTY_BUTTON:
		bfree(p->button.url);
		break;
	case ZOZ_PROPERTY_GROUP:
		/* Calls destroy_content directly because the content has a parent, and
		   zoz_properties_destroy refuses such a list. */
		destroy_content(p->group.content);
		break;
	/* The remaining types keep no allocated memory in the union; only the common strings below
	   need freeing. */
	default:
		break;
	}
	bfree(p->name);
	bfree(p->desc);
	bfree(p->long_desc);
	bfree(p);
}

/* Frees a list without asking whether a group owns it, so it serves both the outermost list and
   nested content. */
static void destroy_content(zoz_properties_t *props)
{
	zoz_property_t *p;

	if (!props)
		return;

	p = props->first;
	while (p) {
		/* Read before the property is freed, since `next` lives inside it. */
		zoz_property_t *next = p->next;
		property_destroy(p);
		p = next;
	}
	/* Runs after the properties are freed, so `param` outlives them. It is called even when
	   `param` is NULL, so the callback has to accept that if the list was given no param. */
	if (props->destroy)
		props->destroy(props->param);
	bfree(props);
}

void zoz_properties_destroy(zoz_properties_t *props)
{
	if (!props)
		return;
	/* The group owns its content; freeing it here would leave the group pointing at freed memory. */
	if (props->parent) {
		blog(LOG_WARNING, "zoz_properties_destroy: a group's content is freed with its group");
		return;
	}
	destroy_content(props);
}

/* Replaces both the param and its destroy callback. The old param is released first if it had a
   callback and is really being replaced. */
void zoz_properties_set_param(zoz_properties_t *props, void *param, void (*destroy)(void *param))
{
	if (!props)
		return;
	/* Setting the same pointer again must not destroy it, because the list goes on using it. In
	   that case only the callback changes. */
	if (props->destroy && props->param != param)
		props->destroy(props->param);
	props->param = param;
	props->destroy = destroy;
}

void *zoz_properties_get_param(zoz_properties_t *props)
{
	return props ? props->param : NULL;
}

void zoz_properties_set_flags(zoz_properties_t *props, uint32_t flags)
{
	if (props)
		props->flags = flags;
}

uint32_t zoz_properties_get_flags(zoz_properties_t *props)
{
	return props ? props->flags : 0;
}

zoz_property_t *zoz_properties_first(zoz_properties_t *props)
{
	return props ? props->first : NULL;
}

/* Climbs from a group's content to the list that no group holds. Name checks and callbacks use it
   so that they see the whole tree; a list without a parent is returned as is, and NULL stays NULL. */
static zoz_properties_t *outermost(zoz_properties_t *props)
{
	while (props && props->parent)
		props = props->parent;
	return props;
}

/* Searches depth first, looking at a group's own name before its content. It covers `props` and
   what lies below it, not the lists above, so a search of the whole tree has to start at
   outermost(). The comparison is case-sensitive. */
zoz_property_t *zoz_properties_get(zoz_properties_t *props, const char *name)
{
	if (!props || !name)
		return NULL;

	for (zoz_property_t *p = props->first; p; p = p->next) {
		if (strcmp(p->name, name) == 0)
			return p;
		if (p->type == ZOZ_PROPERTY_GROUP) {
			zoz_property_t *found = zoz_properties_get(p->group.content, name);
			if (found)
				return found;
		}
	}
	return NULL;
}

zoz_properties_t *zoz_properties_get_parent(zoz_properties_t *props)
{
	return props ? props->parent : NULL;
}

/* Finds the property at any depth below `props`, unlinks it and frees it. Removing a group also
   frees everything inside it, so pointers to its content become invalid. An unknown name is
   ignored. */
void zoz_properties_remove_by_name(zoz_properties_t *props, const char *name)
{
	zoz_property_t *p = zoz_properties_get(props, name);
	zoz_properties_t *owner;
	zoz_property_t *prev = NULL;

	if (!p)
		return;

	/* The match may sit inside a group, so the list to relink is the property's own parent and not
	   necessarily `props`. */
	owner = p->parent;
	/* The chain is singly linked, so the predecessor has to be searched for. `prev` stays NULL
	   when the property is first. */
	for (zoz_property_t *cur = owner->first; cur != p; cur = cur->next)
		prev = cur;

	if (prev)
		prev->next = p->next;
	else
		owner->first = p->next;
	/* With a chain a, b, removing b makes a the last entry. Removing the only entry sets `last` to
	   NULL along with `first`, and the next append then starts a new chain. */
	if (owner->last == p)
		owner->last = prev;

	property_destroy(p);
}

typedef DARRAY(char *) name_array_t;

/* Gathers names in display order, a group before its content. For a, g holding b, then c, the
   result is a, g, b, c. The names are copied because the originals are freed with their
   properties. */
static void collect_names(zoz_properties_t *props, name_array_t *names)
{
	for (zoz_property_t *p = props->first; p; p = p->next) {
		char *name = bstrdup(p->name);
		da_push_back(*names, &name);
		if (p->type == ZOZ_PROPERTY_GROUP)
			collect_names(p->group.content, names);
	}
}

/* Runs the modified callback of each property under `props`, nested ones included. Callbacks may
   change the properties, but `props` itself has to survive the pass because every lookup starts
   from it. */
void zoz_properties_apply_settings(zoz_properties_t *props, zoz_data_t *settings)
{
	name_array_t names;

	if (!props)
		return;

	/* A callback may remove or add properties, so walk a snapshot of the names and look each
	 * one up again instead of following `next` pointers that may have been freed. */
	da_init(names);
	collect_names(props, &names);

	for (size_t i = 0; i < names.num; i++) {
		/* A property removed by an earlier callback is no longer found and is skipped. One added
		   during the pass is not in the snapshot and gets no call, unless it reuses a name still
		   waiting in it. */
		zoz_property_t *p = zoz_properties_get(props, names.array[i]);
		if (p)
			zoz_property_modified(p, settings);
		bfree(names.array[i]);
	}
	da_free(names);
}

/* ---- builders ---- */

static zoz_property_t *new_property(zoz_properties_t *props, const char *name, const char *desc,
				    enum zoz_property_type type)
{
	zoz_property_t *p;

	/* The name is required because lookups pass it straight to strcmp. The typed builders rely on
	   the NULL result and fill in their data only when a property came back. */
	if (!props || !name)
		return NULL;

	/* Searching from the outermost list keeps a name unique across groups as well. With "size"
	   inside one group, adding "size" to another group of the same tree is refused. */
	if (zoz_properties_get(outermost(props), name)) {
		blog(LOG_WARNING, "Property '%s' exists already", name);
		return NULL;
	}

	/* The zeroed union means the typed builders set only what differs from zero: strings start as
	   NULL and arrays start empty. */
	p = bzalloc(sizeof(*p));
	p->name = bstrdup(name);
	p->desc = bstrdup(desc);
	p->type = type;
	p->visible = true;
	p->enabled = true;
	p->parent = props;

	/* On an empty list `last` is NULL, so the new property becomes `first` as well. */
	if (props->last)
		props->last->next = p;
	else
		props->first = p;
	props->last = p;
	return p;
}

zoz_property_t *zoz_properties_add_bool(zoz_properties_t *props, const char *name, const char *description)
{
	return new_property(props, name, description, ZOZ_PROPERTY_BOOL);
}

/* Shared by the plain and slider variants, which differ only in the number type they pass. The
   limits are stored as given, and NULL from new_property is passed on. */
static zoz_property_t *add_int(zoz_properties_t *props, const char *name, const char *description, int min, int max,
			       int step, enum zoz_number_type type)
{
	zoz_property_t *p = new_property(props, name, description, ZOZ_PROPERTY_INT);
	if (p) {
		p->number.i.min = min;
		p->number.i.max = max;
		p->number.i.step = step;
		p->number.type = type;
	}
	return p;
}

zoz_property_t *zoz_properties_add_int(zoz_properties_t *props, const char *name, const char *description, int min,
				       int max, int step)
{
	return add_int(props, name, description, min, max, step, ZOZ_NUMBER_SCROLLER);
}

zoz_property_t *zoz_properties_add_int_slider(zoz_properties_t *props, const char *name, const char *description,
					      int min, int max, int step)
{
	return add_int(props, name, description, min, max, step, ZOZ_NUMBER_SLIDER);
}

static zoz_property_t *add_float(zoz_properties_t *props, const char *name, const char *description, double min,
				 double max, double step, enum zoz_number_type type)
{
	/* The float type tag matters here: with it the getters read `number.f`, while the int getters
	   answer 0 for this property. */
	zoz_property_t *p = new_property(props, name, description, ZOZ_PROPERTY_FLOAT);
	if (p) {
		p->number.f.min = min;
		p->number.f.max = max;
		p->number.f.step = step;
		p->number.type = type;
	}
	return p;
}

zoz_property_t *zoz_properties_add_float(zoz_properties_t *props, const char *name, const char *description, double min,
					 double max, double step)
{
	return add_float(props, name, description, min, max, step, ZOZ_NUMBER_SCROLLER);
}

zoz_property_t *zoz_properties_add_float_slider(zoz_properties_t *props, const char *name, const char *description,
						double min, double max, double step)
{
	return add_float(props, name, description, min, max, step, ZOZ_NUMBER_SLIDER);
}

zoz_property_t *zoz_properties_add_text(zoz_properties_t *props, const char *name, const char *description,
					enum zoz_text_type type)
{
	zoz_property_t *p = new_property(props, name, description, ZOZ_PROPERTY_TEXT);
	if (p) {
		p->text.type = type;
		/* The info settings are stored for every text type, so they already have their defaults if
		   a caller asks for them. `monospace` stays false from the zeroed allocation. */
		p->text.info_type = ZOZ_TEXT_INFO_NORMAL;
		p->text.info_word_wrap = true;
	}
	return p;
}

zoz_property_t *zoz_properties_add_path(zoz_properties_t *props, const char *name, const char *description,
					enum zoz_path_type type, const char *filter, const char *default_path)
{
	zoz_property_t *p = new_property(props, name, description, ZOZ_PROPERTY_PATH);
	if (p) {
		p->path.type = type;
		/* Both strings are copied, so the caller may free its own right after the call. */
		p->path.filter = bstrdup(filter);
		p->path.default_path = bstrdup(default_path);
	}
	return p;
}

zoz_property_t *zoz_properties_add_list(zoz_properties_t *props, const char *name, const char *description,
					enum zoz_combo_type type, enum zoz_combo_format format)
{
	zoz_property_t *p = new_property(props, name, description, ZOZ_PROPERTY_LIST);
	if (p) {
		p->list.type = type;
		/* The format decides which add and insert functions the list will accept. A string added
		   to an int list, for example, is refused with SIZE_MAX. */
		p->list.format = format;
	}
	return p;
}

zoz_property_t *zoz_properties_add_color(zoz_properties_t *props, const char *name, const char *description)
{
	return new_property(props, name, description, ZOZ_PROPERTY_COLOR);
}

zoz_property_t *zoz_properties_add_color_alpha(zoz_properties_t *props, const char *name, const char *description)
{
	return new_property(props, name, description, ZOZ_PROPERTY_COLOR_ALPHA);
}

/* The callback receives the param of the outermost list as its data; use
   zoz_properties_add_button2 to hand it a pointer of its own. */
zoz_property_t *zoz_properties_add_button(zoz_properties_t *props, const char *name, const char *text,
					  zoz_property_clicked_t callback)
{
	zoz_property_t *p = new_property(props, name, text, ZOZ_PROPERTY_BUTTON);
	if (p)
		p->button.callback = callback;
	return p;
}

zoz_property_t *zoz_properties_add_button2(zoz_properties_t *props, const char *name, const char *text,
					   zoz_property_clicked_t callback, void *priv)
{
	zoz_property_t *p = new_property(props, name, text, ZOZ_PROPERTY_BUTTON);
	if (p) {
		p->button.callback = callback;
		p->button.priv = priv;
		/* A separate flag is needed because NULL is a legitimate `priv`: the callback then gets
		   NULL and not the list's param. */
		p->button.has_priv = true;
	}
	return p;
}

zoz_property_t *zoz_properties_add_font(zoz_properties_t *props, const char *name, const char *description)
{
	return new_property(props, name, description, ZOZ_PROPERTY_FONT);
}

zoz_property_t *zoz_properties_add_editable_list(zoz_properties_t *props, const char *name, const char *description,
						 enum zoz_editable_list_type type, const char *filter,
						 const char *default_path)
{
	zoz_property_t *p = new_property(props, name, description, ZOZ_PROPERTY_EDITABLE_LIST);
	if (p) {
		p->editable_list.type = type;
		p->editable_list.filter = bstrdup(filter);
		p->editable_list.default_path = bstrdup(default_path);
	}
	return p;
}

/* Starts with no options and no ranges; they are added later through the option and range
   functions. */
zoz_property_t *zoz_properties_add_frame_rate(zoz_properties_t *props, const char *name, const char *description)
{
	return new_property(props, name, description, ZOZ_PROPERTY_FRAME_RATE);
}

/* True when any name in `content`'s tree is already used in the tree `root`. */
static bool names_clash(zoz_properties_t *root, zoz_properties_t *content)
{
	/* Each name in `content` is looked up in the whole `root` tree, and nested groups are walked
	   too, so a clash at any depth is found before the trees are joined. */
	for (zoz_property_t *p = content->first; p; p = p->next) {
		if (zoz_properties_get(root, p->name)) {
			blog(LOG_WARNING, "Group content property '%s' exists already", p->name);
			return true;
		}
		if (p->type == ZOZ_PROPERTY_GROUP && names_clash(root, p->group.content))
			return true;
	}
	return false;
}

/* Attaches a separately built list as the content of a new group. On success the group owns that
   list, which keeps its own param and destroy callback. When NULL is returned nothing was linked
   and the caller still owns `group`. */
zoz_property_t *zoz_properties_add_group(zoz_properties_t *props, const char *name, const char *description,
					 enum zoz_group_type type, zoz_properties_t *group)
{
	zoz_property_t *p;

	if (!props || !group || !name)
		return NULL;

	/* Content already owned by another group would be freed twice. */
	if (group->parent) {
		blog(LOG_WARNING, "Group '%s': its content belongs to another group", name);
		return NULL;
	}
	/* Walks from `props` up to the outermost list. If `group` were one of these, attaching it
	   would close a loop, and outermost(), lookups and destruction would never end. */
	for (zoz_properties_t *cur = props; cur; cur = cur->parent) {
		if (cur == group) {
			blog(LOG_WARNING, "Group '%s' would contain itself", name);
			return NULL;
		}
	}
	/* The content is not yet part of the tree, so the duplicate check in new_property cannot see a
	   clash between the group's name and its own content. */
	if (zoz_properties_get(group, name)) {
		blog(LOG_WARNING, "Group '%s' holds a property of its own name", name);
		return NULL;
	}
	if (names_clash(outermost(props), group))
		return NULL;

	/* Comes after the checks on the content, so a refusal leaves `props` unchanged. It can still
	   fail when the group's own name is already taken in the tree. */
	p = new_property(props, name, description, ZOZ_PROPERTY_GROUP);
	if (!p)
		return NULL;

	p->group.type = type;
	p->group.content = group;
	/* Joins the two trees: from here on outermost() climbs out of the content, and
	   zoz_properties_destroy refuses to free it separately. */
	group->parent = props;
	return p;
}

/* ---- every property ---- */

bool zoz_property_next(zoz_property_t **p)
{
	if (!p || !*p)
		return false;
	*p = (*p)->next;
	/* At the end `*p` becomes NULL and the result is false, so a do-while loop starting at a
	   non-NULL first property visits each one once. Groups are not entered; their content needs
	   its own walk. */
	return *p != NULL;
}

/* Clears the second form and its private pointer, so the property ends up with one callback.
   Passing NULL removes whichever callback was set. */
void zoz_property_set_modified_callback(zoz_property_t *p, zoz_property_modified_t modified)
{
	if (!p)
		return;
	p->modified = modified;
	p->modified2 = NULL;
	p->modified_priv = NULL;
}

/* `priv` is passed back as the callback's first argument and stays the caller's to free. */
void zoz_property_set_modified_callback2(zoz_property_t *p, zoz_property_modified2_t modified2, void *priv)
{
	if (!p)
		return;
	p->modified = NULL;
	p->modified2 = modified2;
	p->modified_priv = priv;
}

/* Returns what the callback returns, or false when there is none. Both forms receive the outermost
   list, so a callback on a property inside a group can still find properties elsewhere in the
   tree. */
bool zoz_property_modified(zoz_property_t *p, zoz_data_t *settings)
{
	zoz_properties_t *top;

	if (!p)
		return false;

	/* The callback may free `p`; nothing touches it after the call. */
	top = outermost(p->parent);
	if (p->modified)
		return p->modified(top, p, settings);
	if (p->modified2)
		return p->modified2(p->modified_priv, top, p, settings);
	return false;
}

/* Returns the callback's result, or false if `p` is not a button or has no callback. */
bool zoz_property_button_clicked(zoz_property_t *p, void *obj)
{
	zoz_properties_t *top;
	void *data;

	UNUSED_PARAMETER(obj);

	if (!p || p->type != ZOZ_PROPERTY_BUTTON || !p->button.callback)
		return false;

	top = outermost(p->parent);
	/* Without a private pointer the data comes from the outermost list, even when the button sits
	   in a group whose content has a param of its own. */
	data = p->button.has_priv ? p->button.priv : top->param;
	return p->button.callback(top, p, data);
}

/* Points into the property and is invalid once it is removed or destroyed. */
const char *zoz_property_name(zoz_property_t *p)
{
	return p ? p->name : NULL;
}

const char *zoz_property_description(zoz_property_t *p)
{
	return p ? p->desc : NULL;
}

/* NULL until zoz_property_set_long_description is called, since new_property does not set it. */
const char *zoz_property_long_description(zoz_property_t *p)
{
	return p ? p->long_desc : NULL;
}

enum zoz_property_type zoz_property_get_type(zoz_property_t *p)
{
	return p ? p->type : ZOZ_PROPERTY_INVALID;
}

/* Reports the property's own flag only. A property inside a hidden group can still answer true,
   because parents are not consulted. */
bool zoz_property_visible(zoz_property_t *p)
{
	return p ? p->visible : false;
}

bool zoz_property_enabled(zoz_property_t *p)
{
	return p ? p->enabled : false;
}

void zoz_property_set_visible(zoz_property_t *p, bool visible)
{
	if (p)
		p->visible = visible;
}

void zoz_property_set_enabled(zoz_property_t *p, bool enabled)
{
	if (p)
		p->enabled = enabled;
}

/* Frees the old string, so pointers handed out earlier by the matching getter are no longer valid
   after a call. */
static void replace_string(char **dst, const char *src)
{
	/* Copy before freeing: `src` may be the string being replaced. */
	char *copy = bstrdup(src);
	bfree(*dst);
	*dst = copy;
}

void zoz_property_set_description(zoz_property_t *p, const char *description)
{
	if (p)
		replace_string(&p->desc, description);
}

void zoz_property_set_long_description(zoz_property_t *p, const char *long_description)
{
	if (p)
		replace_string(&p->long_desc, long_description);
}

/* ---- typed access: every getter answers a neutral value for a property of another type ---- */

static inline bool is_type(zoz_property_t *p, enum zoz_property_type type)
{
	/* Guards each access to the union and covers NULL as well, so callers need no separate NULL
	   check. */
	return p && p->type == type;
}

int zoz_property_int_min(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_INT) ? p->number.i.min : 0;
}

int zoz_property_int_max(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_INT) ? p->number.i.max : 0;
}

int zoz_property_int_step(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_INT) ? p->number.i.step : 0;
}

enum zoz_number_type zoz_property_int_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_INT) ? p->number.type : ZOZ_NUMBER_SCROLLER;
}

const char *zoz_property_int_suffix(zoz_property_t *p)
{
	/* The string still belongs to the property and lasts until the suffix is replaced or the
	   property is destroyed. */
	return is_type(p, ZOZ_PROPERTY_INT) ? p->number.suffix : NULL;
}

/* Changes all three values together and leaves the suffix and number type alone. Other types,
   float included, are ignored because their union bytes mean something else. */
void zoz_property_int_set_limits(zoz_property_t *p, int min, int max, int step)
{
	if (!is_type(p, ZOZ_PROPERTY_INT))
		return;
	p->number.i.min = min;
	p->number.i.max = max;
	p->number.i.step = step;
}

void zoz_property_int_set_suffix(zoz_property_t *p, const char *suffix)
{
	if (is_type(p, ZOZ_PROPERTY_INT))
		replace_string(&p->number.suffix, suffix);
}

double zoz_property_float_min(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_FLOAT) ? p->number.f.min : 0.0;
}

double zoz_property_float_max(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_FLOAT) ? p->number.f.max : 0.0;
}

double zoz_property_float_step(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_FLOAT) ? p->number.f.step : 0.0;
}

enum zoz_number_type zoz_property_float_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_FLOAT) ? p->number.type : ZOZ_NUMBER_SCROLLER;
}

const char *zoz_property_float_suffix(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_FLOAT) ? p->number.suffix : NULL;
}

/* Writes the `f` half of the union, so an int property is left untouched. */
void zoz_property_float_set_limits(zoz_property_t *p, double min, double max, double step)
{
	if (!is_type(p, ZOZ_PROPERTY_FLOAT))
		return;
	p->number.f.min = min;
	p->number.f.max = max;
	p->number.f.step = step;
}

void zoz_property_float_set_suffix(zoz_property_t *p, const char *suffix)
{
	if (is_type(p, ZOZ_PROPERTY_FLOAT))
		replace_string(&p->number.suffix, suffix);
}

enum zoz_text_type zoz_property_text_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_TEXT) ? p->text.type : ZOZ_TEXT_DEFAULT;
}

bool zoz_property_text_monospace(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_TEXT) ? p->text.monospace : false;
}

enum zoz_text_info_type zoz_property_text_info_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_TEXT) ? p->text.info_type : ZOZ_TEXT_INFO_NORMAL;
}

/* Answers false for another type, although a text property starts out with true. */
bool zoz_property_text_info_word_wrap(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_TEXT) ? p->text.info_word_wrap : false;
}

void zoz_property_text_set_monospace(zoz_property_t *p, bool monospace)
{
	if (is_type(p, ZOZ_PROPERTY_TEXT))
		p->text.monospace = monospace;
}

void zoz_property_text_set_info_type(zoz_property_t *p, enum zoz_text_info_type type)
{
	if (is_type(p, ZOZ_PROPERTY_TEXT))
		p->text.info_type = type;
}

void zoz_property_text_set_info_word_wrap(zoz_property_t *p, bool word_wrap)
{
	if (is_type(p, ZOZ_PROPERTY_TEXT))
		p->text.info_word_wrap = word_wrap;
}

enum zoz_path_type zoz_property_path_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_PATH) ? p->path.type : ZOZ_PATH_FILE;
}

const char *zoz_property_path_filter(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_PATH) ? p->path.filter : NULL;
}

const char *zoz_property_path_default_path(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_PATH) ? p->path.default_path : NULL;
}

/* ---- list items ---- */

enum zoz_combo_type zoz_property_list_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_LIST) ? p->list.type : ZOZ_COMBO_TYPE_INVALID;
}

enum zoz_combo_format zoz_property_list_format(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_LIST) ? p->list.format : ZOZ_COMBO_FORMAT_INVALID;
}

static inline bool is_list_of(zoz_property_t *p, enum zoz_combo_format format)
{
	/* Checking the format as well as the type keeps values of different kinds out of one list,
	   which matters because the items do not record what they hold. */
	return is_type(p, ZOZ_PROPERTY_LIST) && p->list.format == format;
}

/* Takes ownership of `item`'s strings on success and frees them on refusal. */
static size_t insert_item(zoz_property_t *p, size_t idx, struct list_item *item)
{
	struct list_data *data = &p->list;

	/* An index equal to the count is valid and appends. With 3 items, 0 to 3 are accepted and 4 is
	   refused. */
	if (idx > data->items.num) {
		free_list_item(item, data->format);
		return SIZE_MAX;
	}
	/* Copies the struct into the array, string pointers included. The array owns the strings from
	   here on, so the caller must not free its stack copy. */
	da_insert(data->items, idx, item);
	return idx;
}

/* Returns the index of the new item, or SIZE_MAX if the list has another format or the index is
   past the end. The int, float and bool versions follow the same pattern. */
static size_t insert_string(zoz_property_t *p, size_t idx, const char *name, const char *val)
{
	/* Zeroing leaves `disabled` false, so new items start enabled. */
	struct list_item item = {0};

	/* Checked before anything is copied, so this refusal has nothing to free. A bad index is
	   caught later by insert_item, which frees the copies. */
	if (!is_list_of(p, ZOZ_COMBO_FORMAT_STRING))
		return SIZE_MAX;
	item.name = bstrdup(name);
	item.str = bstrdup(val);
	return insert_item(p, idx, &item);
}

static size_t insert_int(zoz_property_t *p, size_t idx, const char *name, long long val)
{
	struct list_item item = {0};

	if (!is_list_of(p, ZOZ_COMBO_FORMAT_INT))
		return SIZE_MAX;
	item.name = bstrdup(name);
	item.ll = val;
	return insert_item(p, idx, &item);
}

static size_t insert_float(zoz_property_t *p, size_t idx, const char *name, double val)
{
	struct list_item item = {0};

	if (!is_list_of(p, ZOZ_COMBO_FORMAT_FLOAT))
		return SIZE_MAX;
	item.name = bstrdup(name);
	item.d = val;
	return insert_item(p, idx, &item);
}

static size_t insert_bool(zoz_property_t *p, size_t idx, const char *name, bool val)
{
	struct list_item item = {0};

	if (!is_list_of(p, ZOZ_COMBO_FORMAT_BOOL))
		return SIZE_MAX;
	item.name = bstrdup(name);
	item.b = val;
	return insert_item(p, idx, &item);
}

static inline size_t item_count(zoz_property_t *p)
{
	/* Answering 0 for NULL or another type makes get_item reject every index, and lets the add
	   functions call it before the type has been checked. */
	return is_type(p, ZOZ_PROPERTY_LIST) ? p->list.items.num : 0;
}

/* Appends by inserting at the current count. The name and value are copied, so the caller keeps
   its own strings. */
size_t zoz_property_list_add_string(zoz_property_t *p, const char *name, const char *val)
{
	return insert_string(p, item_count(p), name, val);
}

size_t zoz_property_list_add_int(zoz_property_t *p, const char *name, long long val)
{
	return insert_int(p, item_count(p), name, val);
}

size_t zoz_property_list_add_float(zoz_property_t *p, const char *name, double val)
{
	return insert_float(p, item_count(p), name, val);
}

size_t zoz_property_list_add_bool(zoz_property_t *p, const char *name, bool val)
{
	return insert_bool(p, item_count(p), name, val);
}

/* Items from `idx` onwards move up by one, so indexes the caller has kept for them need adjusting. */
size_t zoz_property_list_insert_string(zoz_property_t *p, size_t idx, const char *name, const char *val)
{
	return insert_string(p, idx, name, val);
}

size_t zoz_property_list_insert_int(zoz_property_t *p, size_t idx, const char *name, long long val)
{
	return insert_int(p, idx, name, val);
}

size_t zoz_property_list_insert_float(zoz_property_t *p, size_t idx, const char *name, double val)
{
	return insert_float(p, idx, name, val);
}

size_t zoz_property_list_insert_bool(zoz_property_t *p, size_t idx, const char *name, bool val)
{
	return insert_bool(p, idx, name, val);
}

/* The pointer leads into the array and holds only until items are inserted, removed or cleared,
   since that can move or free the storage. */
static struct list_item *get_item(zoz_property_t *p, size_t idx)
{
	return idx < item_count(p) ? &p->list.items.array[idx] : NULL;
}

void zoz_property_list_item_remove(zoz_property_t *p, size_t idx)
{
	struct list_item *item = get_item(p, idx);
	if (!item)
		return;
	/* Has to come before the erase, which overwrites or drops the slot and with it the only
	   pointers to the strings. Later items then move down by one. */
	free_list_item(item, p->list.format);
	da_erase(p->list.items, idx);
}

/* Drops the items but keeps the type and format, so the list can be refilled with values of the
   same kind. */
void zoz_property_list_clear(zoz_property_t *p)
{
	if (is_type(p, ZOZ_PROPERTY_LIST))
		list_clear(&p->list);
}

void zoz_property_list_item_disable(zoz_property_t *p, size_t idx, bool disabled)
{
	struct list_item *item = get_item(p, idx);
	if (item)
		item->disabled = disabled;
}

bool zoz_property_list_item_disabled(zoz_property_t *p, size_t idx)
{
	struct list_item *item = get_item(p, idx);
	return item ? item->disabled : false;
}

size_t zoz_property_list_item_count(zoz_property_t *p)
{
	return item_count(p);
}

const char *zoz_property_list_item_name(zoz_property_t *p, size_t idx)
{
	struct list_item *item = get_item(p, idx);
	return item ? item->name : NULL;
}

const char *zoz_property_list_item_string(zoz_property_t *p, size_t idx)
{
	/* The format is tested before the item is fetched: in an int list `str` would be the bits of a
	   number, not a pointer. The item's name, by contrast, can be read in any format. */
	struct list_item *item = is_list_of(p, ZOZ_COMBO_FORMAT_STRING) ? get_item(p, idx) : NULL;
	return item ? item->str : NULL;
}

/* The 0 given for a wrong format or index looks the same as a stored 0; zoz_property_list_format
   and zoz_property_list_item_count tell them apart. */
long long zoz_property_list_item_int(zoz_property_t *p, size_t idx)
{
	struct list_item *item = is_list_of(p, ZOZ_COMBO_FORMAT_INT) ? get_item(p, idx) : NULL;
	return item ? item->ll : 0;
}

double zoz_property_list_item_float(zoz_property_t *p, size_t idx)
{
	struct list_item *item = is_list_of(p, ZOZ_COMBO_FORMAT_FLOAT) ? get_item(p, idx) : NULL;
	return item ? item->d : 0.0;
}

bool zoz_property_list_item_bool(zoz_property_t *p, size_t idx)
{
	struct list_item *item = is_list_of(p, ZOZ_COMBO_FORMAT_BOOL) ? get_item(p, idx) : NULL;
	return item ? item->b : false;
}

/* ---- editable lists ---- */

enum zoz_editable_list_type zoz_property_editable_list_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_EDITABLE_LIST) ? p->editable_list.type : ZOZ_EDITABLE_LIST_TYPE_STRINGS;
}

const char *zoz_property_editable_list_filter(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_EDITABLE_LIST) ? p->editable_list.filter : NULL;
}

const char *zoz_property_editable_list_default_path(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_EDITABLE_LIST) ? p->editable_list.default_path : NULL;
}

/* ---- frame rates ---- */

static inline struct frame_rate_data *frame_rate(zoz_property_t *p)
{
	/* Gives the frame rate data, or NULL for NULL and other types, so the functions below need a
	   single test. */
	return is_type(p, ZOZ_PROPERTY_FRAME_RATE) ? &p->frame_rate : NULL;
}

/* Options and ranges are independent arrays, so each is cleared by its own call, and each call
   checks the type itself. */
void zoz_property_frame_rate_clear(zoz_property_t *p)
{
	zoz_property_frame_rate_options_clear(p);
	zoz_property_frame_rate_fps_ranges_clear(p);
}

void zoz_property_frame_rate_options_clear(zoz_property_t *p)
{
	struct frame_rate_data *data = frame_rate(p);
	if (data)
		frame_rate_options_clear(data);
}

void zoz_property_frame_rate_fps_ranges_clear(zoz_property_t *p)
{
	struct frame_rate_data *data = frame_rate(p);
	if (data)
		da_free(data->ranges);
}

size_t zoz_property_frame_rate_option_add(zoz_property_t *p, const char *name, const char *description)
{
	struct frame_rate_data *data = frame_rate(p);
	/* The type has to be tested here because the current count is read to form the index before
	   the insert function makes its own check. */
	return data ? zoz_property_frame_rate_option_insert(p, data->options.num, name, description) : SIZE_MAX;
}

size_t zoz_property_frame_rate_option_insert(zoz_property_t *p, size_t idx, const char *name, const char *description)
{
	struct frame_rate_data *data = frame_rate(p);
	struct frame_rate_option option;

	/* Tested before the strings are copied, so a refusal leaves nothing to free. As with list
	   items, an index equal to the count appends. */
	if (!data || idx > data->options.num)
		return SIZE_MAX;

	option.name = bstrdup(name);
	option.description = bstrdup(description);
	da_insert(data->options, idx, &option);
	return idx;
}

size_t zoz_property_frame_rate_fps_range_add(zoz_property_t *p, struct media_frames_per_second min,
					     struct media_frames_per_second max)
{
	struct frame_rate_data *data = frame_rate(p);
	return data ? zoz_property_frame_rate_fps_range_insert(p, data->ranges.num, min, max) : SIZE_MAX;
}

size_t zoz_property_frame_rate_fps_range_insert(zoz_property_t *p, size_t idx, struct media_frames_per_second min,
						struct media_frames_per_second max)
{
	struct frame_rate_data *data = frame_rate(p);
	struct frame_rate_range range = {min, max};

	if (!data || idx > data->ranges.num)
		return SIZE_MAX;

	/* Both rates are stored by value and as given; they are not compared with each other. */
	da_insert(data->ranges, idx, &range);
	return idx;
}

size_t zoz_property_frame_rate_options_count(zoz_property_t *p)
{
	struct frame_rate_data *data = frame_rate(p);
	return data ? data->options.num : 0;
}

const char *zoz_property_frame_rate_option_name(zoz_property_t *p, size_t idx)
{
	struct frame_rate_data *data = frame_rate(p);
	return data && idx < data->options.num ? data->options.array[idx].name : NULL;
}

const char *zoz_property_frame_rate_option_description(zoz_property_t *p, size_t idx)
{
	struct frame_rate_data *data = frame_rate(p);
	return data && idx < data->options.num ? data->options.array[idx].description : NULL;
}

size_t zoz_property_frame_rate_fps_ranges_count(zoz_property_t *p)
{
	struct frame_rate_data *data = frame_rate(p);
	return data ? data->ranges.num : 0;
}

struct media_frames_per_second zoz_property_frame_rate_fps_range_min(zoz_property_t *p, size_t idx)
{
	struct frame_rate_data *data = frame_rate(p);
	/* The result is a struct and cannot be NULL, so 0/0 stands for a missing range. Callers should
	   check for it before dividing by the denominator. */
	struct media_frames_per_second none = {0, 0};
	return data && idx < data->ranges.num ? data->ranges.array[idx].min : none;
}

struct media_frames_per_second zoz_property_frame_rate_fps_range_max(zoz_property_t *p, size_t idx)
{
	struct frame_rate_data *data = frame_rate(p);
	struct media_frames_per_second none = {0, 0};
	return data && idx < data->ranges.num ? data->ranges.array[idx].max : none;
}

/* ---- groups ---- */

enum zoz_group_type zoz_property_group_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_GROUP) ? p->group.type : ZOZ_GROUP_INVALID;
}

/* The list still belongs to the group. It can be read and extended, and names added to it are
   checked against the whole tree. */
zoz_properties_t *zoz_property_group_content(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_GROUP) ? p->group.content : NULL;
}

/* ---- buttons ---- */

enum zoz_button_type zoz_property_button_type(zoz_property_t *p)
{
	return is_type(p, ZOZ_PROPERTY_BUTTON) ? p->button.type : ZOZ_BUTTON_DEFAULT;
}

const char *zoz_property_button_url(zoz_property_t *p)
{
	/* NULL until a URL is set. It is only stored here; zoz_property_button_clicked neither reads
	   it nor the button type. */
	return is_type(p, ZOZ_PROPERTY_BUTTON) ? p->button.url : NULL;
}

void zoz_property_button_set_type(zoz_property_t *p, enum zoz_button_type type)
{
	if (is_type(p, ZOZ_PROPERTY_BUTTON))
		p->button.type = type;
}

/* Stores a copy and frees the previous URL, whatever the button's type is. */
void zoz_property_button_set_url(zoz_property_t *p, const char *url)
{
	if (is_type(p, ZOZ_PROPERTY_BUTTON))
		replace_string(&p->button.url, url);
}
