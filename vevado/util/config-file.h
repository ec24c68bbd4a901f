#pragma once

/* ini configuration files: "[section]" headers and "key=value" lines, UTF-8 (a
 * byte-order mark is tolerated), section and key order kept on save, names
 * case-sensitive. Each file carries user values (read from and written to disk)
 * and defaults (answer reads while no user value exists; never written).
 * Every call takes the file's internal read/write lock, so any thread may read
 * while another writes. */

#include "c99defs.h"

VEVADO_EXTERN_C_BEGIN

typedef struct config_data config_t;

#define CONFIG_SUCCESS 0
#define CONFIG_FILENOTFOUND -1
#define CONFIG_ERROR -2

enum config_open_type {
	CONFIG_OPEN_EXISTING,
	CONFIG_OPEN_ALWAYS,
};

/* New empty store bound to `file` (nothing is read or written yet); caller closes it. */
EXPORT config_t *config_create(const char *file);
/* Opens `file` into *config (caller closes it); EXISTING fails with CONFIG_FILENOTFOUND for a missing file, ALWAYS
 * gives an empty store. */
EXPORT int config_open(config_t **config, const char *file, enum config_open_type open_type);
/* Parses ini text into a new store with no file behind it (saving fails); caller closes it. */
EXPORT int config_open_string(config_t **config, const char *str);
/* Writes the user values to the file in place; CONFIG_SUCCESS or CONFIG_ERROR. */
EXPORT int config_save(config_t *config);
/* Writes to "<file>.<temp_ext>", keeps the old file as "<file>.<backup_ext>" when given, then renames over it. */
EXPORT int config_save_safe(config_t *config, const char *temp_ext, const char *backup_ext);
/* Frees the store without saving; NULL is allowed. */
EXPORT void config_close(config_t *config);

/* Number of sections holding user values, in file order. */
EXPORT size_t config_num_sections(config_t *config);
/* Name of user section `idx` (borrowed, valid until close), NULL past the end. */
EXPORT const char *config_get_section(config_t *config, size_t idx);
/* Number of user keys in `section` (0 when the section does not exist). */
EXPORT size_t config_num_keys(config_t *config, const char *section);
/* Name of user key `idx` of `section` (borrowed, valid until that key is removed or the file closed). */
EXPORT const char *config_get_key(config_t *config, const char *section, size_t idx);

/* Stores a user value; NULL stores an empty value. Line breaks in the value become spaces. */
EXPORT void config_set_string(config_t *config, const char *section, const char *name, const char *value);
/* Stores an integer user value. */
EXPORT void config_set_int(config_t *config, const char *section, const char *name, int64_t value);
/* Stores an unsigned integer user value. */
EXPORT void config_set_uint(config_t *config, const char *section, const char *name, uint64_t value);
/* Stores "true" or "false" as user value. */
EXPORT void config_set_bool(config_t *config, const char *section, const char *name, bool value);
/* Stores a double user value in shortest round-trip form, independent of the locale. */
EXPORT void config_set_double(config_t *config, const char *section, const char *name, double value);

/* Registers a default answered while the key has no user value; never saved. */
EXPORT void config_set_default_string(config_t *config, const char *section, const char *name, const char *value);
/* Registers an integer default. */
EXPORT void config_set_default_int(config_t *config, const char *section, const char *name, int64_t value);
/* Registers an unsigned integer default. */
EXPORT void config_set_default_uint(config_t *config, const char *section, const char *name, uint64_t value);
/* Registers a boolean default. */
EXPORT void config_set_default_bool(config_t *config, const char *section, const char *name, bool value);
/* Registers a double default. */
EXPORT void config_set_default_double(config_t *config, const char *section, const char *name, double value);

/* User value, else default, else NULL (borrowed: valid until that key is written again or the file closed). */
EXPORT const char *config_get_string(config_t *config, const char *section, const char *name);
/* Value read as a decimal integer; 0 when absent or not a number. */
EXPORT int64_t config_get_int(config_t *config, const char *section, const char *name);
/* Value read as an unsigned decimal integer; 0 when absent, negative or not a number. */
EXPORT uint64_t config_get_uint(config_t *config, const char *section, const char *name);
/* "true"/"false" (any letter case) or a number (non-zero = true); false when absent. */
EXPORT bool config_get_bool(config_t *config, const char *section, const char *name);
/* Value read as a double independent of the locale; 0.0 when absent or not a number. */
EXPORT double config_get_double(config_t *config, const char *section, const char *name);

/* True when the file (not a default) holds a value for the key. */
EXPORT bool config_has_user_value(config_t *config, const char *section, const char *name);
/* True when a default is registered for the key. */
EXPORT bool config_has_default_value(config_t *config, const char *section, const char *name);
/* Removes the user value (a default stays visible); true when there was one. */
EXPORT bool config_remove_value(config_t *config, const char *section, const char *name);

VEVADO_EXTERN_C_END
