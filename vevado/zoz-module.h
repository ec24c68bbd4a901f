#pragma once

/* Module side of the engine: what a plug-in library exports and the engine calls
 * back for paths and locale texts. A module declares ZOZ_DECLARE_MODULE() once and,
 * when it ships locale files, ZOZ_MODULE_USE_DEFAULT_LOCALE(name, "en-US"). */

#include "util/c99defs.h"
#include "util/bmem.h"
#include "util/text-lookup.h"
#include "zoz-types.h"

#define LIBVEVADO_API_MAJOR_VER 31
#define LIBVEVADO_API_MINOR_VER 0
#define LIBVEVADO_API_PATCH_VER 3

#define MAKE_SEMANTIC_VERSION(major, minor, patch) \
	((uint32_t)(((uint32_t)(major) << 24) | ((uint32_t)(minor) << 16) | (uint32_t)(patch)))

#define LIBVEVADO_API_VER \
	MAKE_SEMANTIC_VERSION(LIBVEVADO_API_MAJOR_VER, LIBVEVADO_API_MINOR_VER, LIBVEVADO_API_PATCH_VER)

#ifdef __cplusplus
#define MODULE_EXPORT extern "C" EXPORT
#define MODULE_EXTERN extern "C"
#else
#define MODULE_EXPORT EXPORT
#define MODULE_EXTERN extern
#endif

/* Defines the bookkeeping every module needs: the engine hands the module its handle
 * before loading it, and reads the API version the module was built for. */
#define ZOZ_DECLARE_MODULE()                                             \
	static zoz_module_t *zoz_module_pointer;                         \
	MODULE_EXPORT void zoz_module_set_pointer(zoz_module_t *module); \
	void zoz_module_set_pointer(zoz_module_t *module)                \
	{                                                                \
		zoz_module_pointer = module;                             \
	}                                                                \
	zoz_module_t *zoz_current_module(void)                           \
	{                                                                \
		return zoz_module_pointer;                               \
	}                                                                \
	MODULE_EXPORT uint32_t zoz_module_ver(void);                     \
	uint32_t zoz_module_ver(void)                                    \
	{                                                                \
		return LIBVEVADO_API_VER;                                \
	}

/* Defines the locale exports on top of zoz_module_load_locale, with `default_locale`
 * as the fallback layer; zoz_module_text returns the key itself when untranslated. */
#define ZOZ_MODULE_USE_DEFAULT_LOCALE(module_name, default_locale)                                        \
	lookup_t *zoz_module_lookup = NULL;                                                               \
	const char *zoz_module_text(const char *val)                                                      \
	{                                                                                                 \
		const char *out = val;                                                                    \
		if (zoz_module_lookup)                                                                    \
			text_lookup_getstr(zoz_module_lookup, val, &out);                                 \
		return out;                                                                               \
	}                                                                                                 \
	bool zoz_module_get_string(const char *val, const char **out)                                     \
	{                                                                                                 \
		return zoz_module_lookup ? text_lookup_getstr(zoz_module_lookup, val, out) : false;       \
	}                                                                                                 \
	void zoz_module_set_locale(const char *locale)                                                    \
	{                                                                                                 \
		if (zoz_module_lookup)                                                                    \
			text_lookup_destroy(zoz_module_lookup);                                           \
		zoz_module_lookup = zoz_module_load_locale(zoz_current_module(), default_locale, locale); \
	}                                                                                                 \
	void zoz_module_free_locale(void)                                                                 \
	{                                                                                                 \
		text_lookup_destroy(zoz_module_lookup);                                                   \
		zoz_module_lookup = NULL;                                                                 \
	}

/* ---- exports a module may define (looked up by name; only zoz_module_load is required) ---- */

/* Stores the module's own handle; called before anything else. */
MODULE_EXPORT void zoz_module_set_pointer(zoz_module_t *module);
/* The module's handle as given by the engine (borrowed). */
MODULE_EXTERN zoz_module_t *zoz_current_module(void);
#define zoz_module_get_pointer zoz_current_module
/* Packed API version the module was built for; a newer major version is refused. */
MODULE_EXPORT uint32_t zoz_module_ver(void);
/* Registers the module's types; false makes the engine unload the module and report it. */
MODULE_EXPORT bool zoz_module_load(void);
/* Called once at shutdown before the library is closed. */
MODULE_EXPORT void zoz_module_unload(void);
/* Called after every module has loaded. */
MODULE_EXPORT void zoz_module_post_load(void);
/* Loads the module's texts for `locale`. */
MODULE_EXPORT void zoz_module_set_locale(const char *locale);
/* Frees the module's texts. */
MODULE_EXPORT void zoz_module_free_locale(void);
/* Looks up a module text; *out is borrowed from the module; false when untranslated. */
MODULE_EXPORT bool zoz_module_get_string(const char *lookup_string, const char **translated_string);
/* Display name of the module (borrowed). */
MODULE_EXPORT const char *zoz_module_name(void);
/* One-line description of the module (borrowed). */
MODULE_EXPORT const char *zoz_module_description(void);

/* Module text for `val`, or `val` itself (defined by ZOZ_MODULE_USE_DEFAULT_LOCALE). */
MODULE_EXTERN const char *zoz_module_text(const char *val);

VEVADO_EXTERN_C_BEGIN

/* ---- engine services for modules ---- */

/* Text lookup of the module's data/locale/<locale>.ini layered over <default_locale>.ini; new
 * lookup the caller destroys, NULL when the module has neither file. */
EXPORT lookup_t *zoz_module_load_locale(zoz_module_t *module, const char *default_locale, const char *locale);
/* The module's text for `lookup_string`, or `lookup_string` itself (borrowed). */
EXPORT const char *zoz_module_get_locale_text(const zoz_module_t *module, const char *lookup_string);
/* "<module config path>/<module name>/<name>"; caller frees with bfree; NULL without a module. */
EXPORT char *zoz_module_get_config_path(zoz_module_t *module, const char *name);
/* Path of `file` under the module's data folder when it exists; caller frees with bfree, else NULL. */
EXPORT char *zoz_find_module_file(zoz_module_t *module, const char *file);
/* Path of the module's shared library (borrowed). */
EXPORT const char *zoz_get_module_binary_path(const zoz_module_t *module);
/* The module's data folder with "%module%" resolved (borrowed). */
EXPORT const char *zoz_get_module_data_path(const zoz_module_t *module);
/* Display name from zoz_module_name, else the file-derived module name (borrowed). */
EXPORT const char *zoz_module_get_name(const zoz_module_t *module);
/* File name of the module's library without its folder (borrowed). */
EXPORT const char *zoz_module_get_file_name(const zoz_module_t *module);
/* Description from zoz_module_description, or NULL (borrowed). */
EXPORT const char *zoz_module_get_description(const zoz_module_t *module);

VEVADO_EXTERN_C_END
