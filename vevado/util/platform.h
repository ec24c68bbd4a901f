#pragma once

/* Operating-system helpers: files, folders, paths, time, processor and memory
 * figures, UUIDs, output file names, sleep inhibition and shared libraries.
 * Paths are UTF-8 with "/" separators; strings handed out are bmalloc'd. */

#include "c99defs.h"
#include <stdio.h>
#include <wchar.h>
#include <time.h>

VEVADO_EXTERN_C_BEGIN

/* ---- files ---- */

/* Opens a file by UTF-8 path like fopen; caller closes with fclose. */
EXPORT FILE *os_fopen(const char *path, const char *mode);
/* Size in bytes of an open file (position unchanged), -1 on failure. */
EXPORT int64_t os_fgetsize(FILE *file);
/* Size in bytes of the file at `path`, -1 on failure. */
EXPORT int64_t os_get_file_size(const char *path);
/* Reads from the current position to the end into *pstr (caller frees; a leading
 * UTF-8 BOM is dropped); returns the length, 0 with *pstr NULL on failure. */
EXPORT size_t os_fread_utf8(FILE *file, char **pstr);
/* Whole file as text without a UTF-8 BOM; caller frees; NULL when unreadable. */
EXPORT char *os_quick_read_utf8_file(const char *path);
/* Writes `len` bytes of `str` (NULL allowed when len is 0), after a BOM when `marker`; new files are 0600. */
EXPORT bool os_quick_write_utf8_file(const char *path, const char *str, size_t len, bool marker);
/* Like os_quick_write_utf8_file, but through os_safe_replace_file: the old file survives any failure. */
EXPORT bool os_quick_write_utf8_file_safe(const char *path, const char *str, size_t len, bool marker,
					  const char *temp_ext, const char *backup_ext);
/* Replaces `path` with `data` crash-safely: writes and fsyncs "<path>.<temp_ext>" (0600
 * for a new file, else the old file's mode), keeps the old file as "<path>.<backup_ext>"
 * when backup_ext is given and the file exists, renames the temp file over `path` and
 * fsyncs the folder; on any failure the temp file is removed, `path` and the previous
 * backup are left as they were, and false is returned. */
EXPORT bool os_safe_replace_file(const char *path, const void *data, size_t size, const char *temp_ext,
				 const char *backup_ext);

/* Whether anything exists at `path`. */
EXPORT bool os_file_exists(const char *path);
/* Removes a file; 0 on success, -1 with errno on failure. */
EXPORT int os_unlink(const char *path);
/* Removes an empty folder; 0 on success, -1 with errno on failure. */
EXPORT int os_rmdir(const char *path);
/* Renames, replacing an existing target; 0 on success, -1 with errno on failure. */
EXPORT int os_rename(const char *old_path, const char *new_path);
/* Copies a file to a path that must not exist yet; 0 on success, -1 on failure. */
EXPORT int os_copyfile(const char *file_in, const char *file_out);

#define MKDIR_EXISTS 1
#define MKDIR_SUCCESS 0
#define MKDIR_ERROR -1

/* Creates one folder; returns MKDIR_SUCCESS, MKDIR_EXISTS or MKDIR_ERROR. */
EXPORT int os_mkdir(const char *path);
/* Creates a folder and its missing parents; returns MKDIR_SUCCESS, MKDIR_EXISTS or MKDIR_ERROR. */
EXPORT int os_mkdirs(const char *path);

/* ---- folders ---- */

struct os_dirent {
	char d_name[256];
	bool directory;
};

typedef struct os_dir os_dir_t;

/* Opens a folder for listing; NULL on failure; close with os_closedir. */
EXPORT os_dir_t *os_opendir(const char *path);
/* Next entry ("." and ".." skipped), borrowed until the next call; NULL at the end. */
EXPORT struct os_dirent *os_readdir(os_dir_t *dir);
/* Closes a listing from os_opendir; NULL is allowed. */
EXPORT void os_closedir(os_dir_t *dir);

/* ---- paths ---- */

/* Writes the user configuration folder ($XDG_CONFIG_HOME, else ~/.config) plus "/" and
 * `name` (NULL: the folder itself) into dst; returns the length, -1 on failure or when it does not fit. */
EXPORT int os_get_config_path(char *dst, size_t size, const char *name);
/* Same path as os_get_config_path without a size limit; caller frees; NULL on failure. */
EXPORT char *os_get_config_path_ptr(const char *name);
/* Writes the first shared data folder ($XDG_DATA_DIRS, else /usr/share) plus "/" and `name`
 * into dst; returns the length, -1 on failure or when it does not fit. */
EXPORT int os_get_program_data_path(char *dst, size_t size, const char *name);
/* Same path as os_get_program_data_path without a size limit; caller frees; NULL on failure. */
EXPORT char *os_get_program_data_path_ptr(const char *name);
/* The installation's library folder plus "/" and `name`; caller frees. */
EXPORT char *os_get_program_files_path(const char *name);
/* Writes the absolute form of `path` with "." and ".." resolved (the file need not exist)
 * into dst; returns the length, 0 on failure or when it does not fit. */
EXPORT size_t os_get_abs_path(const char *path, char *dst, size_t size);
/* Absolute form of `path` as for os_get_abs_path; caller frees; NULL on failure. */
EXPORT char *os_get_abs_path_ptr(const char *path);
/* Borrowed pointer to the "." that starts the extension of the last component of `path`; NULL when none. */
EXPORT const char *os_get_path_extension(const char *path);
/* Free bytes for unprivileged users on the file system of `dir`; UINT64_MAX when unknown. */
EXPORT uint64_t os_get_free_disk_space(const char *dir);

/* File name from the current local time and `format` (%CCYY %YY %MM %DD %hh %mm %ss %%
 * and the strftime letters a A b B d H I m M p s S y Y z Z), followed by "." and
 * `extension` when given; blanks become "_" unless `space`, and the characters
 * : * ? " < > | become "_" ("/" and "\" stay as folder separators); caller frees. */
EXPORT char *os_generate_formatted_filename(const char *extension, bool space, const char *format);
/* New random RFC 4122 version 4 UUID, 36 lower-case characters; caller frees. */
EXPORT char *os_generate_uuid(void);

/* ---- text ---- */

/* Converts UTF-8 (len 0: up to the terminator) to wide text in dst (dst_size characters,
 * terminator included); returns the character count, the needed count when dst is NULL, 0 on failure. */
EXPORT size_t os_utf8_to_wcs(const char *str, size_t len, wchar_t *dst, size_t dst_size);
/* Converts wide text (len 0: up to the terminator) to UTF-8 in dst (dst_size bytes, terminator
 * included); returns the byte count, the needed count when dst is NULL, 0 on failure. */
EXPORT size_t os_wcs_to_utf8(const wchar_t *str, size_t len, char *dst, size_t dst_size);
/* Converts UTF-8 to a new wide string in *pstr (caller frees); returns its length, 0 on failure. */
EXPORT size_t os_utf8_to_wcs_ptr(const char *str, size_t len, wchar_t **pstr);
/* Converts wide text to a new UTF-8 string in *pstr (caller frees); returns its length, 0 on failure. */
EXPORT size_t os_wcs_to_utf8_ptr(const wchar_t *str, size_t len, char **pstr);
/* Parses a number with "." as the decimal point whatever the locale; 0 for NULL. */
EXPORT double os_strtod(const char *str);

/* ---- time ---- */

/* Monotonic clock in nanoseconds. */
EXPORT uint64_t os_gettime_ns(void);
/* Splits a nanosecond count into `storage` and returns it. */
EXPORT struct timespec *os_nstime_to_timespec(uint64_t timestamp, struct timespec *storage);
/* Sleeps for `duration` milliseconds. */
EXPORT void os_sleep_ms(uint32_t duration);
/* Sleeps until the os_gettime_ns time `time_target`; false when it had already passed. */
EXPORT bool os_sleepto_ns(uint64_t time_target);

/* ---- processor, memory, system ---- */

typedef struct os_cpu_usage_info os_cpu_usage_info_t;

/* Starts measuring this process's processor use; caller destroys. */
EXPORT os_cpu_usage_info_t *os_cpu_usage_info_start(void);
/* Percent of all cores used by this process since the previous query (or the start). */
EXPORT double os_cpu_usage_info_query(os_cpu_usage_info_t *info);
/* Frees a measurement from os_cpu_usage_info_start; NULL is allowed. */
EXPORT void os_cpu_usage_info_destroy(os_cpu_usage_info_t *info);

/* Resident memory of this process in bytes, 0 when unknown. */
EXPORT uint64_t os_get_proc_resident_size(void);
/* Physical processor cores (the logical count when the topology is unknown). */
EXPORT int os_get_physical_cores(void);
/* Logical processors online. */
EXPORT int os_get_logical_cores(void);
/* Physical memory in bytes, 0 when unknown. */
EXPORT uint64_t os_get_sys_total_size(void);
/* Memory available to new work in bytes, 0 when unknown. */
EXPORT uint64_t os_get_sys_free_size(void);
/* Whether the process runs under processor emulation; never on Linux. */
EXPORT bool os_get_emulation_status(void);

/* ---- sleep inhibition ---- */

typedef struct os_inhibit_info os_inhibit_t;

/* Creates an inactive inhibitor with the given reason; caller destroys; without a
 * session bus or screen saver service it is a null inhibitor whose calls succeed. */
EXPORT os_inhibit_t *os_inhibit_sleep_create(const char *reason);
/* Turns inhibition on or off; true on success. */
EXPORT bool os_inhibit_sleep_set_active(os_inhibit_t *info, bool active);
/* Ends any active inhibition and frees the inhibitor; NULL is allowed. */
EXPORT void os_inhibit_sleep_destroy(os_inhibit_t *info);

/* ---- shared libraries ---- */

/* Loads a shared library by path; NULL on failure (logged); close with os_dlclose. */
EXPORT void *os_dlopen(const char *path);
/* Borrowed address of an exported symbol, NULL when absent. */
EXPORT void *os_dlsym(void *module, const char *func);
/* Unloads a library from os_dlopen; NULL is allowed. */
EXPORT void os_dlclose(void *module);

VEVADO_EXTERN_C_END
