#pragma once

/* Lists of files a source needs but cannot find, with a callback that points the source at a
 * replacement. A list owns its files; a file remembers its source by name only. */

#include "util/c99defs.h"
#include "zoz-types.h"

VEVADO_EXTERN_C_BEGIN

struct zoz_missing_file;
struct zoz_missing_files;
typedef struct zoz_missing_file zoz_missing_file_t;
typedef struct zoz_missing_files zoz_missing_files_t;

enum zoz_missing_file_src {
	ZOZ_MISSING_FILE_SOURCE,
	ZOZ_MISSING_FILE_SCRIPT,
};

/* Called with the replacement path ("" clears the setting); `src` is the source the file belongs to
 * (borrowed) and `data` the pointer given at creation. */
typedef void (*zoz_missing_file_cb)(void *src, const char *new_path, void *data);

/* New empty list; the caller frees it with zoz_missing_files_destroy. */
EXPORT zoz_missing_files_t *zoz_missing_files_create(void);
/* Frees the list and every file it holds; NULL is allowed. */
EXPORT void zoz_missing_files_destroy(zoz_missing_files_t *files);
/* Adds `file` to the list, which takes ownership of it. */
EXPORT void zoz_missing_files_add_file(zoz_missing_files_t *files, zoz_missing_file_t *file);
/* Number of files in the list. */
EXPORT size_t zoz_missing_files_count(zoz_missing_files_t *files);
/* File at `idx` (borrowed), NULL when out of range. */
EXPORT zoz_missing_file_t *zoz_missing_files_get_file(zoz_missing_files_t *files, int idx);
/* Moves every file of `src` to the end of `dst`; `src` is left empty and still owned by the caller. */
EXPORT void zoz_missing_files_append(zoz_missing_files_t *dst, zoz_missing_files_t *src);

/* New file entry for `path`; `src` is the source (borrowed, only its name is kept) and is handed back
 * to `callback`; owned by the caller until added to a list (then freed with the list). */
EXPORT zoz_missing_file_t *zoz_missing_file_create(const char *path, zoz_missing_file_cb callback,
						   enum zoz_missing_file_src src_type, void *src, void *data);
/* Frees a file that was never added to a list; NULL is allowed. */
EXPORT void zoz_missing_file_release(zoz_missing_file_t *file);
/* Hands `new_path` ("" means clear) to the file's callback, which rewrites the setting and updates. */
EXPORT void zoz_missing_file_issue_callback(zoz_missing_file_t *file, const char *new_path);
/* The missing path (borrowed). */
EXPORT const char *zoz_missing_file_get_path(zoz_missing_file_t *file);
/* Name of the source the file belongs to at the time it was reported (borrowed). */
EXPORT const char *zoz_missing_file_get_source_name(zoz_missing_file_t *file);
/* The kind of object the file belongs to. */
EXPORT enum zoz_missing_file_src zoz_missing_file_get_type(zoz_missing_file_t *file);
/* The source given at creation (borrowed, not referenced: valid while the caller keeps it alive). */
EXPORT void *zoz_missing_file_get_source(zoz_missing_file_t *file);

VEVADO_EXTERN_C_END
