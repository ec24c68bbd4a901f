#pragma once

/* Property lists: the description of an object's settings that editors build their forms from.
 * A list owns its properties; property pointers stay valid until the property is removed or the
 * list is destroyed. Lists are not locked: use one list from one thread at a time. */

#include "util/c99defs.h"
#include "zoz-data.h"
#include "zoz-types.h"

VEVADO_EXTERN_C_BEGIN

/* The owner pushes settings to the object only when editing ends, not on every change. */
#define ZOZ_PROPERTIES_DEFER_UPDATE (1 << 0)

/* Font property flags, stored in the "flags" member of a font object. */
#define ZOZ_FONT_BOLD (1 << 0)
#define ZOZ_FONT_ITALIC (1 << 1)
#define ZOZ_FONT_UNDERLINE (1 << 2)
#define ZOZ_FONT_STRIKEOUT (1 << 3)

enum zoz_property_type {
	ZOZ_PROPERTY_INVALID,
	ZOZ_PROPERTY_BOOL,
	ZOZ_PROPERTY_INT,
	ZOZ_PROPERTY_FLOAT,
	ZOZ_PROPERTY_TEXT,
	ZOZ_PROPERTY_PATH,
	ZOZ_PROPERTY_LIST,
	ZOZ_PROPERTY_COLOR,
	ZOZ_PROPERTY_BUTTON,
	ZOZ_PROPERTY_FONT,
	ZOZ_PROPERTY_EDITABLE_LIST,
	ZOZ_PROPERTY_FRAME_RATE,
	ZOZ_PROPERTY_GROUP,
	ZOZ_PROPERTY_COLOR_ALPHA,
};

enum zoz_combo_format {
	ZOZ_COMBO_FORMAT_INVALID,
	ZOZ_COMBO_FORMAT_INT,
	ZOZ_COMBO_FORMAT_FLOAT,
	ZOZ_COMBO_FORMAT_STRING,
	ZOZ_COMBO_FORMAT_BOOL,
};

enum zoz_combo_type {
	ZOZ_COMBO_TYPE_INVALID,
	ZOZ_COMBO_TYPE_EDITABLE,
	ZOZ_COMBO_TYPE_LIST,
	ZOZ_COMBO_TYPE_RADIO,
};

enum zoz_editable_list_type {
	ZOZ_EDITABLE_LIST_TYPE_STRINGS,
	ZOZ_EDITABLE_LIST_TYPE_FILES,
	ZOZ_EDITABLE_LIST_TYPE_FILES_AND_URLS,
};

enum zoz_path_type {
	ZOZ_PATH_FILE,
	ZOZ_PATH_FILE_SAVE,
	ZOZ_PATH_DIRECTORY,
};

enum zoz_text_type {
	ZOZ_TEXT_DEFAULT,
	ZOZ_TEXT_PASSWORD,
	ZOZ_TEXT_MULTILINE,
	ZOZ_TEXT_INFO,
};

enum zoz_text_info_type {
	ZOZ_TEXT_INFO_NORMAL,
	ZOZ_TEXT_INFO_WARNING,
	ZOZ_TEXT_INFO_ERROR,
};

enum zoz_number_type {
	ZOZ_NUMBER_SCROLLER,
	ZOZ_NUMBER_SLIDER,
};

enum zoz_group_type {
	ZOZ_GROUP_INVALID,
	ZOZ_GROUP_NORMAL,
	ZOZ_GROUP_CHECKABLE,
};

enum zoz_button_type {
	ZOZ_BUTTON_DEFAULT,
	ZOZ_BUTTON_URL,
};

struct zoz_properties;
struct zoz_property;
typedef struct zoz_properties zoz_properties_t;
typedef struct zoz_property zoz_property_t;

/* Called when a property's value changed; `props` is the outermost list. May write into
 * `settings` and add or remove properties; returns true when the list changed and must be shown anew. */
typedef bool (*zoz_property_modified_t)(zoz_properties_t *props, zoz_property_t *property, zoz_data_t *settings);
/* As zoz_property_modified_t, with the private pointer given when the callback was set. */
typedef bool (*zoz_property_modified2_t)(void *priv, zoz_properties_t *props, zoz_property_t *property,
					 zoz_data_t *settings);
/* Called when a button is pressed; `data` is the outermost list's param (or the button2 private
 * pointer); returns true when the list changed and must be shown anew. */
typedef bool (*zoz_property_clicked_t)(zoz_properties_t *props, zoz_property_t *property, void *data);

/* ---- lists ---- */

/* New empty list; the caller destroys it with zoz_properties_destroy. */
EXPORT zoz_properties_t *zoz_properties_create(void);
/* New empty list holding `param`, which `destroy` (may be NULL) frees once with the list; caller destroys the list. */
EXPORT zoz_properties_t *zoz_properties_create_param(void *param, void (*destroy)(void *param));
/* Frees the list, all its properties, groups' content and the param (through its destroy); NULL is allowed. */
EXPORT void zoz_properties_destroy(zoz_properties_t *props);

/* Replaces the param, freeing the previous one through its destroy function; the list owns the new one. */
EXPORT void zoz_properties_set_param(zoz_properties_t *props, void *param, void (*destroy)(void *param));
/* The list's own param (borrowed), or NULL. */
EXPORT void *zoz_properties_get_param(zoz_properties_t *props);

/* Sets the list's flags (ZOZ_PROPERTIES_DEFER_UPDATE). */
EXPORT void zoz_properties_set_flags(zoz_properties_t *props, uint32_t flags);
/* The list's flags. */
EXPORT uint32_t zoz_properties_get_flags(zoz_properties_t *props);

/* First property of the list in insertion order (borrowed), or NULL when empty. */
EXPORT zoz_property_t *zoz_properties_first(zoz_properties_t *props);
/* Property of that name in this list or any group inside it (borrowed), or NULL. */
EXPORT zoz_property_t *zoz_properties_get(zoz_properties_t *props, const char *name);
/* For a group's content, the list holding the group (borrowed); NULL for an outermost list. */
EXPORT zoz_properties_t *zoz_properties_get_parent(zoz_properties_t *props);
/* Removes and frees the property of that name, searching groups too; pointers to it become invalid. */
EXPORT void zoz_properties_remove_by_name(zoz_properties_t *props, const char *name);

/* Runs the modified callback of every property, groups' content included, against `settings` (borrowed).
 * Callbacks may add or remove properties: each one present at the start runs once unless removed first. */
EXPORT void zoz_properties_apply_settings(zoz_properties_t *props, zoz_data_t *settings);

/* ---- builders: each returns the new property (borrowed, owned by the list) or NULL when `name` is
 * NULL or already used anywhere in the list's outermost tree, leaving the existing property untouched ---- */

/* Adds a check box property stored as a bool. */
EXPORT zoz_property_t *zoz_properties_add_bool(zoz_properties_t *props, const char *name, const char *description);
/* Adds an integer property shown as a spin box; `step` is stored as given, even when zero or negative. */
EXPORT zoz_property_t *zoz_properties_add_int(zoz_properties_t *props, const char *name, const char *description,
					      int min, int max, int step);
/* Adds an integer property shown as a slider with a spin box. */
EXPORT zoz_property_t *zoz_properties_add_int_slider(zoz_properties_t *props, const char *name, const char *description,
						     int min, int max, int step);
/* Adds a floating-point property shown as a spin box; `step` is stored as given. */
EXPORT zoz_property_t *zoz_properties_add_float(zoz_properties_t *props, const char *name, const char *description,
						double min, double max, double step);
/* Adds a floating-point property shown as a slider with a spin box. */
EXPORT zoz_property_t *zoz_properties_add_float_slider(zoz_properties_t *props, const char *name,
						       const char *description, double min, double max, double step);
/* Adds a text property of the given kind. */
EXPORT zoz_property_t *zoz_properties_add_text(zoz_properties_t *props, const char *name, const char *description,
					       enum zoz_text_type type);
/* Adds a path property; `filter` and `default_path` are copied and may be NULL. */
EXPORT zoz_property_t *zoz_properties_add_path(zoz_properties_t *props, const char *name, const char *description,
					       enum zoz_path_type type, const char *filter, const char *default_path);
/* Adds an empty list property whose items all carry values of `format`. */
EXPORT zoz_property_t *zoz_properties_add_list(zoz_properties_t *props, const char *name, const char *description,
					       enum zoz_combo_type type, enum zoz_combo_format format);
/* Adds a colour property stored as an integer (red bits 0-7 ... alpha bits 24-31), alpha ignored. */
EXPORT zoz_property_t *zoz_properties_add_color(zoz_properties_t *props, const char *name, const char *description);
/* Adds a colour property whose alpha is edited too. */
EXPORT zoz_property_t *zoz_properties_add_color_alpha(zoz_properties_t *props, const char *name,
						      const char *description);
/* Adds a button whose callback receives the outermost list's param. */
EXPORT zoz_property_t *zoz_properties_add_button(zoz_properties_t *props, const char *name, const char *text,
						 zoz_property_clicked_t callback);
/* Adds a button whose callback receives `priv` (borrowed). */
EXPORT zoz_property_t *zoz_properties_add_button2(zoz_properties_t *props, const char *name, const char *text,
						  zoz_property_clicked_t callback, void *priv);
/* Adds a font property stored as an object {"face", "style", "size", "flags"}. */
EXPORT zoz_property_t *zoz_properties_add_font(zoz_properties_t *props, const char *name, const char *description);
/* Adds an editable list stored as an array of {"value", "selected", "hidden", "uuid"}; strings are copied. */
EXPORT zoz_property_t *zoz_properties_add_editable_list(zoz_properties_t *props, const char *name,
							const char *description, enum zoz_editable_list_type type,
							const char *filter, const char *default_path);
/* Adds a frame-rate property without options or ranges. */
EXPORT zoz_property_t *zoz_properties_add_frame_rate(zoz_properties_t *props, const char *name,
						     const char *description);
/* Adds a group whose content is `group`; on success the list takes ownership of `group`. Refused
 * (caller keeps `group`) for a duplicate name, a content already inside a group, a content that is
 * `props` or holds it, or a content with a name already used in `props`'s tree. */
EXPORT zoz_property_t *zoz_properties_add_group(zoz_properties_t *props, const char *name, const char *description,
						enum zoz_group_type type, zoz_properties_t *group);

/* ---- every property ---- */

/* Advances `*p` to the next property of its list in insertion order; false (and NULL) at the end. */
EXPORT bool zoz_property_next(zoz_property_t **p);

/* Sets the callback run by zoz_property_modified, replacing any earlier one. */
EXPORT void zoz_property_set_modified_callback(zoz_property_t *p, zoz_property_modified_t modified);
/* Sets the callback with a private pointer (borrowed), replacing any earlier one. */
EXPORT void zoz_property_set_modified_callback2(zoz_property_t *p, zoz_property_modified2_t modified2, void *priv);
/* Runs the modified callback against `settings` (borrowed); true means the list changed, so every
 * property pointer taken before the call may be stale; false when there is no callback. */
EXPORT bool zoz_property_modified(zoz_property_t *p, zoz_data_t *settings);
/* Runs a button's callback; `obj` may be NULL; true means the list changed (pointers may be stale). */
EXPORT bool zoz_property_button_clicked(zoz_property_t *p, void *obj);

/* The property's name (borrowed). */
EXPORT const char *zoz_property_name(zoz_property_t *p);
/* The property's description (borrowed), or NULL. */
EXPORT const char *zoz_property_description(zoz_property_t *p);
/* The property's long description (borrowed), or NULL. */
EXPORT const char *zoz_property_long_description(zoz_property_t *p);
/* The property's type; ZOZ_PROPERTY_INVALID only for NULL. */
EXPORT enum zoz_property_type zoz_property_get_type(zoz_property_t *p);
/* Whether editors show the property (true for a new one). */
EXPORT bool zoz_property_visible(zoz_property_t *p);
/* Whether editors let the property be changed (true for a new one). */
EXPORT bool zoz_property_enabled(zoz_property_t *p);

/* Shows or hides the property in editors. */
EXPORT void zoz_property_set_visible(zoz_property_t *p, bool visible);
/* Enables or disables the property in editors. */
EXPORT void zoz_property_set_enabled(zoz_property_t *p, bool enabled);
/* Replaces the description with a copy of `description` (may be NULL). */
EXPORT void zoz_property_set_description(zoz_property_t *p, const char *description);
/* Replaces the long description with a copy of `long_description` (may be NULL). */
EXPORT void zoz_property_set_long_description(zoz_property_t *p, const char *long_description);

/* ---- numbers: min/max/step are stored as given; a step <= 0 is possible, so walk a range with care ---- */

/* Minimum of an integer property. */
EXPORT int zoz_property_int_min(zoz_property_t *p);
/* Maximum of an integer property. */
EXPORT int zoz_property_int_max(zoz_property_t *p);
/* Step of an integer property (may be zero or negative). */
EXPORT int zoz_property_int_step(zoz_property_t *p);
/* Scroller or slider. */
EXPORT enum zoz_number_type zoz_property_int_type(zoz_property_t *p);
/* Unit suffix of an integer property (borrowed), or NULL. */
EXPORT const char *zoz_property_int_suffix(zoz_property_t *p);
/* Replaces the limits of an integer property. */
EXPORT void zoz_property_int_set_limits(zoz_property_t *p, int min, int max, int step);
/* Replaces the unit suffix of an integer property with a copy (NULL clears it). */
EXPORT void zoz_property_int_set_suffix(zoz_property_t *p, const char *suffix);

/* Minimum of a floating-point property. */
EXPORT double zoz_property_float_min(zoz_property_t *p);
/* Maximum of a floating-point property. */
EXPORT double zoz_property_float_max(zoz_property_t *p);
/* Step of a floating-point property (may be zero or negative). */
EXPORT double zoz_property_float_step(zoz_property_t *p);
/* Scroller or slider. */
EXPORT enum zoz_number_type zoz_property_float_type(zoz_property_t *p);
/* Unit suffix of a floating-point property (borrowed), or NULL. */
EXPORT const char *zoz_property_float_suffix(zoz_property_t *p);
/* Replaces the limits of a floating-point property. */
EXPORT void zoz_property_float_set_limits(zoz_property_t *p, double min, double max, double step);
/* Replaces the unit suffix of a floating-point property with a copy (NULL clears it). */
EXPORT void zoz_property_float_set_suffix(zoz_property_t *p, const char *suffix);

/* ---- text ---- */

/* Kind of a text property. */
EXPORT enum zoz_text_type zoz_property_text_type(zoz_property_t *p);
/* Whether a multi-line text is shown in a monospace font. */
EXPORT bool zoz_property_text_monospace(zoz_property_t *p);
/* Severity of an info text. */
EXPORT enum zoz_text_info_type zoz_property_text_info_type(zoz_property_t *p);
/* Whether an info text wraps words (true for a new one). */
EXPORT bool zoz_property_text_info_word_wrap(zoz_property_t *p);
/* Sets whether a multi-line text uses a monospace font. */
EXPORT void zoz_property_text_set_monospace(zoz_property_t *p, bool monospace);
/* Sets the severity of an info text. */
EXPORT void zoz_property_text_set_info_type(zoz_property_t *p, enum zoz_text_info_type type);
/* Sets whether an info text wraps words. */
EXPORT void zoz_property_text_set_info_word_wrap(zoz_property_t *p, bool word_wrap);

/* ---- paths ---- */

/* Kind of a path property. */
EXPORT enum zoz_path_type zoz_property_path_type(zoz_property_t *p);
/* File-dialog filter of a path property (borrowed), or NULL. */
EXPORT const char *zoz_property_path_filter(zoz_property_t *p);
/* Start folder of a path property's dialog (borrowed), or NULL. */
EXPORT const char *zoz_property_path_default_path(zoz_property_t *p);

/* ---- lists: adders return the new item's index, or SIZE_MAX when the property is not a list of
 * that format or the position lies past the end ---- */

/* Combo, editable combo or radio buttons. */
EXPORT enum zoz_combo_type zoz_property_list_type(zoz_property_t *p);
/* Value format shared by every item. */
EXPORT enum zoz_combo_format zoz_property_list_format(zoz_property_t *p);

/* Appends an item with a string value (both strings copied). */
EXPORT size_t zoz_property_list_add_string(zoz_property_t *p, const char *name, const char *val);
/* Appends an item with an integer value. */
EXPORT size_t zoz_property_list_add_int(zoz_property_t *p, const char *name, long long val);
/* Appends an item with a floating-point value. */
EXPORT size_t zoz_property_list_add_float(zoz_property_t *p, const char *name, double val);
/* Appends an item with a bool value. */
EXPORT size_t zoz_property_list_add_bool(zoz_property_t *p, const char *name, bool val);
/* Inserts a string item before position `idx` (== count appends). */
EXPORT size_t zoz_property_list_insert_string(zoz_property_t *p, size_t idx, const char *name, const char *val);
/* Inserts an integer item before position `idx`. */
EXPORT size_t zoz_property_list_insert_int(zoz_property_t *p, size_t idx, const char *name, long long val);
/* Inserts a floating-point item before position `idx`. */
EXPORT size_t zoz_property_list_insert_float(zoz_property_t *p, size_t idx, const char *name, double val);
/* Inserts a bool item before position `idx`. */
EXPORT size_t zoz_property_list_insert_bool(zoz_property_t *p, size_t idx, const char *name, bool val);
/* Removes and frees the item at `idx`; out of range does nothing. */
EXPORT void zoz_property_list_item_remove(zoz_property_t *p, size_t idx);
/* Removes every item. */
EXPORT void zoz_property_list_clear(zoz_property_t *p);
/* Marks the item at `idx` as shown but not selectable, or clears the mark. */
EXPORT void zoz_property_list_item_disable(zoz_property_t *p, size_t idx, bool disabled);
/* Whether the item at `idx` is marked disabled (false out of range). */
EXPORT bool zoz_property_list_item_disabled(zoz_property_t *p, size_t idx);
/* Number of items. */
EXPORT size_t zoz_property_list_item_count(zoz_property_t *p);
/* Name of the item at `idx` (borrowed), or NULL out of range. */
EXPORT const char *zoz_property_list_item_name(zoz_property_t *p, size_t idx);
/* String value of the item at `idx` (borrowed); NULL for another format or out of range. */
EXPORT const char *zoz_property_list_item_string(zoz_property_t *p, size_t idx);
/* Integer value of the item at `idx`; 0 for another format or out of range. */
EXPORT long long zoz_property_list_item_int(zoz_property_t *p, size_t idx);
/* Floating-point value of the item at `idx`; 0 for another format or out of range. */
EXPORT double zoz_property_list_item_float(zoz_property_t *p, size_t idx);
/* Bool value of the item at `idx`; false for another format or out of range. */
EXPORT bool zoz_property_list_item_bool(zoz_property_t *p, size_t idx);

/* ---- editable lists ---- */

/* Kind of entries of an editable list. */
EXPORT enum zoz_editable_list_type zoz_property_editable_list_type(zoz_property_t *p);
/* File-dialog filter of an editable list (borrowed), or NULL. */
EXPORT const char *zoz_property_editable_list_filter(zoz_property_t *p);
/* Start folder of an editable list's dialogs (borrowed), or NULL. */
EXPORT const char *zoz_property_editable_list_default_path(zoz_property_t *p);

/* ---- frame rates: adders return the new entry's index, or SIZE_MAX when `p` is not a frame-rate
 * property or the position lies past the end ---- */

/* Removes every option and every range. */
EXPORT void zoz_property_frame_rate_clear(zoz_property_t *p);
/* Removes every option. */
EXPORT void zoz_property_frame_rate_options_clear(zoz_property_t *p);
/* Removes every range. */
EXPORT void zoz_property_frame_rate_fps_ranges_clear(zoz_property_t *p);
/* Appends a named option (name and description copied) offered instead of a rate. */
EXPORT size_t zoz_property_frame_rate_option_add(zoz_property_t *p, const char *name, const char *description);
/* Inserts a named option before position `idx`. */
EXPORT size_t zoz_property_frame_rate_option_insert(zoz_property_t *p, size_t idx, const char *name,
						    const char *description);
/* Appends an accepted range from `min` to `max`, both included. */
EXPORT size_t zoz_property_frame_rate_fps_range_add(zoz_property_t *p, struct media_frames_per_second min,
						    struct media_frames_per_second max);
/* Inserts an accepted range before position `idx`. */
EXPORT size_t zoz_property_frame_rate_fps_range_insert(zoz_property_t *p, size_t idx,
						       struct media_frames_per_second min,
						       struct media_frames_per_second max);
/* Number of options. */
EXPORT size_t zoz_property_frame_rate_options_count(zoz_property_t *p);
/* Name of the option at `idx` (borrowed), or NULL out of range. */
EXPORT const char *zoz_property_frame_rate_option_name(zoz_property_t *p, size_t idx);
/* Description of the option at `idx` (borrowed), or NULL out of range. */
EXPORT const char *zoz_property_frame_rate_option_description(zoz_property_t *p, size_t idx);
/* Number of ranges. */
EXPORT size_t zoz_property_frame_rate_fps_ranges_count(zoz_property_t *p);
/* Minimum of the range at `idx`; 0/0 out of range. */
EXPORT struct media_frames_per_second zoz_property_frame_rate_fps_range_min(zoz_property_t *p, size_t idx);
/* Maximum of the range at `idx`; 0/0 out of range. */
EXPORT struct media_frames_per_second zoz_property_frame_rate_fps_range_max(zoz_property_t *p, size_t idx);

/* ---- groups ---- */

/* Normal or checkable; ZOZ_GROUP_INVALID for another type. */
EXPORT enum zoz_group_type zoz_property_group_type(zoz_property_t *p);
/* The group's own list (borrowed, owned by the group; never destroy it yourself), or NULL. */
EXPORT zoz_properties_t *zoz_property_group_content(zoz_property_t *p);

/* ---- buttons ---- */

/* Plain button or URL button. */
EXPORT enum zoz_button_type zoz_property_button_type(zoz_property_t *p);
/* URL of a URL button (borrowed), or NULL. */
EXPORT const char *zoz_property_button_url(zoz_property_t *p);
/* Sets whether the button opens a URL. */
EXPORT void zoz_property_button_set_type(zoz_property_t *p, enum zoz_button_type type);
/* Replaces the button's URL with a copy (NULL clears it). */
EXPORT void zoz_property_button_set_url(zoz_property_t *p, const char *url);

VEVADO_EXTERN_C_END
