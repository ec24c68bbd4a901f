#pragma once

/* Reference-counted JSON-style data objects. Every member has three value layers:
 * the user value (serialised), the default and the autoselect value (never serialised).
 * Objects are not internally locked; only their reference counts are atomic. */

#include "util/c99defs.h"

VEVADO_EXTERN_C_BEGIN

struct zoz_data;
struct zoz_data_item;
struct zoz_data_array;
typedef struct zoz_data zoz_data_t;
typedef struct zoz_data_item zoz_data_item_t;
typedef struct zoz_data_array zoz_data_array_t;

#ifndef MEDIA_FRAMES_PER_SECOND_DEFINED
#define MEDIA_FRAMES_PER_SECOND_DEFINED
/* A frame rate numerator/denominator; it is valid only when both parts are non-zero. */
struct media_frames_per_second {
	uint32_t numerator;
	uint32_t denominator;
};
#endif

enum zoz_data_type {
	ZOZ_DATA_NULL,
	ZOZ_DATA_STRING,
	ZOZ_DATA_NUMBER,
	ZOZ_DATA_BOOLEAN,
	ZOZ_DATA_OBJECT,
	ZOZ_DATA_ARRAY,
};

enum zoz_data_number_type {
	ZOZ_DATA_NUM_INVALID,
	ZOZ_DATA_NUM_INT,
	ZOZ_DATA_NUM_DOUBLE,
};

/* ---- objects ---- */

/* New empty object; new reference. */
EXPORT zoz_data_t *zoz_data_create(void);
/* Parses compact or pretty JSON text whose top level is an object; new reference, NULL on any error. */
EXPORT zoz_data_t *zoz_data_create_from_json(const char *json_string);
/* Reads and parses the file at `path`; new reference, NULL when it cannot be read or parsed. */
EXPORT zoz_data_t *zoz_data_create_from_json_file(const char *path);
/* Like zoz_data_create_from_json_file, falling back to `path.<backup_ext>`; never modifies files; new ref or NULL. */
EXPORT zoz_data_t *zoz_data_create_from_json_file_safe(const char *path, const char *backup_ext);
/* Adds a reference; NULL is allowed. */
EXPORT void zoz_data_addref(zoz_data_t *data);
/* Drops a reference and frees the object with the last one; NULL is allowed. */
EXPORT void zoz_data_release(zoz_data_t *data);

/* Compact JSON of the user values; borrowed, valid until the next get_json of this object; also the last JSON. */
EXPORT const char *zoz_data_get_json(zoz_data_t *data);
/* JSON with 4-space indentation and "\n" line ends; borrowed, valid until the next pretty call of this object. */
EXPORT const char *zoz_data_get_json_pretty(zoz_data_t *data);
/* The text made by the last zoz_data_get_json of this object, NULL if none; borrowed. */
EXPORT const char *zoz_data_get_last_json(zoz_data_t *data);
/* Writes the compact JSON to `path` directly (not crash-safe); returns success. */
EXPORT bool zoz_data_save_json(zoz_data_t *data, const char *path);
/* Writes the compact JSON through a temporary file and an optional backup; returns success. */
EXPORT bool zoz_data_save_json_safe(zoz_data_t *data, const char *path, const char *temp_ext, const char *backup_ext);
/* Writes the pretty JSON through a temporary file and an optional backup; returns success. */
EXPORT bool zoz_data_save_json_pretty_safe(zoz_data_t *data, const char *path, const char *temp_ext,
					   const char *backup_ext);

/* Deep-copies every user value of `apply_data` into `target` (existing members keep their position). */
EXPORT void zoz_data_apply(zoz_data_t *target, zoz_data_t *apply_data);
/* Removes every user value; defaults and autoselect values stay. */
EXPORT void zoz_data_clear(zoz_data_t *data);
/* Removes the member `name` with all its layers. */
EXPORT void zoz_data_erase(zoz_data_t *data, const char *name);
/* Removes the user value of `name`; its default and autoselect value stay. */
EXPORT void zoz_data_unset_user_value(zoz_data_t *data, const char *name);

/* Whether `name` holds a user value (a stored null counts). */
EXPORT bool zoz_data_has_user_value(zoz_data_t *data, const char *name);
/* Whether `name` holds a default value. */
EXPORT bool zoz_data_has_default_value(zoz_data_t *data, const char *name);
/* Whether `name` holds an autoselect value. */
EXPORT bool zoz_data_has_autoselect_value(zoz_data_t *data, const char *name);

/* User values: setting an existing member keeps its position. */
/* Sets the user value of `name` to a string (a copy; NULL stores ""). */
EXPORT void zoz_data_set_string(zoz_data_t *data, const char *name, const char *val);
/* Sets the user value of `name` to an integer. */
EXPORT void zoz_data_set_int(zoz_data_t *data, const char *name, long long val);
/* Sets the user value of `name` to a double. */
EXPORT void zoz_data_set_double(zoz_data_t *data, const char *name, double val);
/* Sets the user value of `name` to a bool. */
EXPORT void zoz_data_set_bool(zoz_data_t *data, const char *name, bool val);
/* Sets the user value of `name` to an object by reference (NULL stores null). */
EXPORT void zoz_data_set_obj(zoz_data_t *data, const char *name, zoz_data_t *obj);
/* Sets the user value of `name` to an array by reference (NULL stores null). */
EXPORT void zoz_data_set_array(zoz_data_t *data, const char *name, zoz_data_array_t *array);

/* Defaults answer the getters while no user value exists and are never serialised. */
/* Sets the default of `name` to a string (a copy; NULL stores ""). */
EXPORT void zoz_data_set_default_string(zoz_data_t *data, const char *name, const char *val);
/* Sets the default of `name` to an integer. */
EXPORT void zoz_data_set_default_int(zoz_data_t *data, const char *name, long long val);
/* Sets the default of `name` to a double. */
EXPORT void zoz_data_set_default_double(zoz_data_t *data, const char *name, double val);
/* Sets the default of `name` to a bool. */
EXPORT void zoz_data_set_default_bool(zoz_data_t *data, const char *name, bool val);
/* Sets the default of `name` to an object by reference (NULL stores null). */
EXPORT void zoz_data_set_default_obj(zoz_data_t *data, const char *name, zoz_data_t *obj);
/* Sets the default of `name` to an array by reference (NULL stores null). */
EXPORT void zoz_data_set_default_array(zoz_data_t *data, const char *name, zoz_data_array_t *array);

/* Autoselect values form a third layer read only through their own getters; never serialised. */
/* Sets the autoselect value of `name` to a string (a copy; NULL stores ""). */
EXPORT void zoz_data_set_autoselect_string(zoz_data_t *data, const char *name, const char *val);
/* Sets the autoselect value of `name` to an integer. */
EXPORT void zoz_data_set_autoselect_int(zoz_data_t *data, const char *name, long long val);
/* Sets the autoselect value of `name` to a double. */
EXPORT void zoz_data_set_autoselect_double(zoz_data_t *data, const char *name, double val);
/* Sets the autoselect value of `name` to a bool. */
EXPORT void zoz_data_set_autoselect_bool(zoz_data_t *data, const char *name, bool val);
/* Sets the autoselect value of `name` to an object by reference (NULL stores null). */
EXPORT void zoz_data_set_autoselect_obj(zoz_data_t *data, const char *name, zoz_data_t *obj);
/* Sets the autoselect value of `name` to an array by reference (NULL stores null). */
EXPORT void zoz_data_set_autoselect_array(zoz_data_t *data, const char *name, zoz_data_array_t *array);

/* Getters read the user value, else the default; a stored value of another type reads as absent. */
/* The user value, else default, of `name` as string (borrowed; "" when absent or not a string). */
EXPORT const char *zoz_data_get_string(zoz_data_t *data, const char *name);
/* The user value, else default, of `name` as integer (a double truncated toward zero; 0 when absent). */
EXPORT long long zoz_data_get_int(zoz_data_t *data, const char *name);
/* The user value, else default, of `name` as double (an integer converted; 0.0 when absent). */
EXPORT double zoz_data_get_double(zoz_data_t *data, const char *name);
/* The user value, else default, of `name` as bool (false when absent). */
EXPORT bool zoz_data_get_bool(zoz_data_t *data, const char *name);
/* The user value, else default, of `name` as stored object (new reference; edits show in the parent) or NULL. */
EXPORT zoz_data_t *zoz_data_get_obj(zoz_data_t *data, const char *name);
/* The user value, else default, of `name` as stored array (new reference; edits show in the parent) or NULL. */
EXPORT zoz_data_array_t *zoz_data_get_array(zoz_data_t *data, const char *name);

/* The default of `name` as string (borrowed; "" when absent or not a string). */
EXPORT const char *zoz_data_get_default_string(zoz_data_t *data, const char *name);
/* The default of `name` as integer (a double truncated toward zero; 0 when absent). */
EXPORT long long zoz_data_get_default_int(zoz_data_t *data, const char *name);
/* The default of `name` as double (an integer converted; 0.0 when absent). */
EXPORT double zoz_data_get_default_double(zoz_data_t *data, const char *name);
/* The default of `name` as bool (false when absent). */
EXPORT bool zoz_data_get_default_bool(zoz_data_t *data, const char *name);
/* The default of `name` as stored object (new reference; edits show in the parent) or NULL. */
EXPORT zoz_data_t *zoz_data_get_default_obj(zoz_data_t *data, const char *name);
/* The default of `name` as stored array (new reference; edits show in the parent) or NULL. */
EXPORT zoz_data_array_t *zoz_data_get_default_array(zoz_data_t *data, const char *name);

/* The autoselect value of `name` as string (borrowed; "" when absent or not a string). */
EXPORT const char *zoz_data_get_autoselect_string(zoz_data_t *data, const char *name);
/* The autoselect value of `name` as integer (a double truncated toward zero; 0 when absent). */
EXPORT long long zoz_data_get_autoselect_int(zoz_data_t *data, const char *name);
/* The autoselect value of `name` as double (an integer converted; 0.0 when absent). */
EXPORT double zoz_data_get_autoselect_double(zoz_data_t *data, const char *name);
/* The autoselect value of `name` as bool (false when absent). */
EXPORT bool zoz_data_get_autoselect_bool(zoz_data_t *data, const char *name);
/* The autoselect value of `name` as stored object (new reference; edits show in the parent) or NULL. */
EXPORT zoz_data_t *zoz_data_get_autoselect_obj(zoz_data_t *data, const char *name);
/* The autoselect value of `name` as stored array (new reference; edits show in the parent) or NULL. */
EXPORT zoz_data_array_t *zoz_data_get_autoselect_array(zoz_data_t *data, const char *name);

/* Reads the frame rate stored under `name` (see zoz_data_item_get_frames_per_second); option is borrowed. */
EXPORT bool zoz_data_get_frames_per_second(zoz_data_t *data, const char *name, struct media_frames_per_second *fps,
					   const char **option);

/* ---- arrays (elements are objects; other JSON values read from text are kept for saving) ---- */

/* New empty array; new reference. */
EXPORT zoz_data_array_t *zoz_data_array_create(void);
/* Adds a reference; NULL is allowed. */
EXPORT void zoz_data_array_addref(zoz_data_array_t *array);
/* Drops a reference and frees the array with the last one; NULL is allowed. */
EXPORT void zoz_data_array_release(zoz_data_array_t *array);
/* Number of elements. */
EXPORT size_t zoz_data_array_count(zoz_data_array_t *array);
/* The stored object at `idx`; new reference, NULL when out of range or not an object. */
EXPORT zoz_data_t *zoz_data_array_item(zoz_data_array_t *array, size_t idx);
/* The bare string at `idx` (borrowed while the element stays), NULL when out of range or not a string. */
EXPORT const char *zoz_data_array_item_string(zoz_data_array_t *array, size_t idx);
/* Appends `obj` by reference; returns its index. */
EXPORT size_t zoz_data_array_push_back(zoz_data_array_t *array, zoz_data_t *obj);
/* Inserts `obj` by reference before `idx` (idx == count appends). */
EXPORT void zoz_data_array_insert(zoz_data_array_t *array, size_t idx, zoz_data_t *obj);
/* Removes the element at `idx`; out of range does nothing. */
EXPORT void zoz_data_array_erase(zoz_data_array_t *array, size_t idx);
/* Appends every element of `src` (shared by reference). */
EXPORT void zoz_data_array_push_back_array(zoz_data_array_t *array, zoz_data_array_t *src);
/* Calls `cb` for every object element in order; the object is borrowed. */
EXPORT void zoz_data_array_enum(zoz_data_array_t *array, void (*cb)(zoz_data_t *data, void *param), void *param);

/* ---- items (members) ---- */

/* The member `name`; new reference (release with zoz_data_item_release), NULL if absent. */
EXPORT zoz_data_item_t *zoz_data_item_byname(zoz_data_t *data, const char *name);
/* The first member in order; new reference or NULL. */
EXPORT zoz_data_item_t *zoz_data_first(zoz_data_t *data);
/* Releases *item and replaces it with the next member (new reference) or NULL; returns whether one follows. */
EXPORT bool zoz_data_item_next(zoz_data_item_t **item);
/* Releases *item and sets it to NULL; NULL is allowed. */
EXPORT void zoz_data_item_release(zoz_data_item_t **item);
/* Removes the member from its object and releases *item. */
EXPORT void zoz_data_item_remove(zoz_data_item_t **item);
/* Member name; borrowed. */
EXPORT const char *zoz_data_item_get_name(zoz_data_item_t *item);
/* Type of the user value, else of the default, else of the autoselect value (ZOZ_DATA_NULL when none). */
EXPORT enum zoz_data_type zoz_data_item_gettype(zoz_data_item_t *item);
/* Number kind of the value zoz_data_item_gettype looks at. */
EXPORT enum zoz_data_number_type zoz_data_item_numtype(zoz_data_item_t *item);
/* Whether the member holds a user value. */
EXPORT bool zoz_data_item_has_user_value(zoz_data_item_t *item);
/* Whether the member holds a default value. */
EXPORT bool zoz_data_item_has_default_value(zoz_data_item_t *item);
/* Whether the member holds an autoselect value. */
EXPORT bool zoz_data_item_has_autoselect_value(zoz_data_item_t *item);
/* Removes the user value; the member stays while it has another layer. */
EXPORT void zoz_data_item_unset_user_value(zoz_data_item_t *item);

/* Item getters read the user value, else the default, with the object getters' conversions. */
/* The item's value as string (borrowed; "" when absent or not a string). */
EXPORT const char *zoz_data_item_get_string(zoz_data_item_t *item);
/* The item's value as integer (a double truncated toward zero; 0 when absent). */
EXPORT long long zoz_data_item_get_int(zoz_data_item_t *item);
/* The item's value as double (an integer converted; 0.0 when absent). */
EXPORT double zoz_data_item_get_double(zoz_data_item_t *item);
/* The item's value as bool (false when absent). */
EXPORT bool zoz_data_item_get_bool(zoz_data_item_t *item);
/* The item's value as stored object (new reference) or NULL. */
EXPORT zoz_data_t *zoz_data_item_get_obj(zoz_data_item_t *item);
/* The item's value as stored array (new reference) or NULL. */
EXPORT zoz_data_array_t *zoz_data_item_get_array(zoz_data_item_t *item);

/* Sets the item's user value to a string (a copy; NULL stores ""); the member keeps its place. */
EXPORT void zoz_data_item_set_string(zoz_data_item_t **item, const char *val);
/* Sets the item's user value to an integer; the member keeps its place. */
EXPORT void zoz_data_item_set_int(zoz_data_item_t **item, long long val);
/* Sets the item's user value to a double; the member keeps its place. */
EXPORT void zoz_data_item_set_double(zoz_data_item_t **item, double val);
/* Sets the item's user value to a bool; the member keeps its place. */
EXPORT void zoz_data_item_set_bool(zoz_data_item_t **item, bool val);
/* Sets the item's user value to an object by reference (NULL stores null); the member keeps its place. */
EXPORT void zoz_data_item_set_obj(zoz_data_item_t **item, zoz_data_t *val);
/* Sets the item's user value to an array by reference (NULL stores null); the member keeps its place. */
EXPORT void zoz_data_item_set_array(zoz_data_item_t **item, zoz_data_array_t *val);

/* Frame rates are stored as an object {"numerator", "denominator", "option"}. */

/* Reads the item's rate (user value, else default): true when it holds a numerator and a denominator, either of
 * which may be 0 (an invalid rate, never to be divided); *option gets the option name (borrowed) or NULL. */
EXPORT bool zoz_data_item_get_frames_per_second(zoz_data_item_t *item, struct media_frames_per_second *fps,
						const char **option);
/* Like zoz_data_item_get_frames_per_second, reading the autoselect value. */
EXPORT bool zoz_data_item_get_autoselect_frames_per_second(zoz_data_item_t *item, struct media_frames_per_second *fps,
							   const char **option);
/* Stores `fps` and the optional option name as the item's user value. */
EXPORT void zoz_data_item_set_frames_per_second(zoz_data_item_t **item, struct media_frames_per_second fps,
						const char *option);

VEVADO_EXTERN_C_END
