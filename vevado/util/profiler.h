#pragma once

/* Whole-process profiler. Scopes are opened and closed per thread with
 * profile_start/profile_end and nest into call trees whose names are compared
 * by pointer (pass string literals or names from a name store). While the
 * profiler is stopped the scope calls cost one atomic load. */

#include "c99defs.h"

VEVADO_EXTERN_C_BEGIN

typedef struct profiler_name_store profiler_name_store_t;
typedef struct profiler_snapshot profiler_snapshot_t;
typedef struct profiler_snapshot_entry profiler_snapshot_entry_t;

/* New store that keeps formatted scope names alive; caller frees it with profiler_name_store_free. */
EXPORT profiler_name_store_t *profiler_name_store_create(void);
/* Frees the store and every name it handed out; NULL is allowed. */
EXPORT void profiler_name_store_free(profiler_name_store_t *store);
/* Formats a name into the store and returns it (borrowed, valid until the store is freed). */
EXPORT const char *profile_store_name(profiler_name_store_t *store, const char *format, ...) PRINTFATTR(2, 3);

/* Starts recording scopes. */
EXPORT void profiler_start(void);
/* Stops recording new scopes; data gathered so far stays for snapshots. */
EXPORT void profiler_stop(void);
/* Stops and discards all data; call when no thread is inside a scope. */
EXPORT void profiler_free(void);

/* Declares `name` as a root scope whose calls are expected to take `expected_time_ns` (0 = no expectation). */
EXPORT void profile_register_root(const char *name, uint64_t expected_time_ns);
/* Opens scope `name` on the calling thread, nested in the scope open there. */
EXPORT void profile_start(const char *name);
/* Closes scope `name` (and any scope left open inside it) on the calling thread. */
EXPORT void profile_end(const char *name);

/* Copy of the data of all threads, merged per root name; caller frees it with profile_snapshot_free. */
EXPORT profiler_snapshot_t *profile_snapshot_create(void);
/* Frees a snapshot; NULL is allowed. */
EXPORT void profile_snapshot_free(profiler_snapshot_t *snap);

/* Number of root entries of a snapshot. */
EXPORT size_t profiler_snapshot_num_roots(const profiler_snapshot_t *snap);
/* Root entry `idx` (borrowed from the snapshot), NULL past the end. */
EXPORT const profiler_snapshot_entry_t *profiler_snapshot_get_root(const profiler_snapshot_t *snap, size_t idx);
/* Number of child scopes of an entry. */
EXPORT size_t profiler_snapshot_entry_num_children(const profiler_snapshot_entry_t *entry);
/* Child entry `idx` (borrowed from the snapshot), NULL past the end. */
EXPORT const profiler_snapshot_entry_t *profiler_snapshot_entry_get_child(const profiler_snapshot_entry_t *entry,
									  size_t idx);
/* Scope name of an entry (the pointer passed to profile_start). */
EXPORT const char *profiler_snapshot_entry_name(const profiler_snapshot_entry_t *entry);
/* Number of completed calls of an entry. */
EXPORT uint64_t profiler_snapshot_entry_count(const profiler_snapshot_entry_t *entry);
/* Shortest, longest and summed call time of an entry in nanoseconds. */
EXPORT void profiler_snapshot_entry_times(const profiler_snapshot_entry_t *entry, uint64_t *min_ns, uint64_t *max_ns,
					  uint64_t *total_ns);

/* Logs the call trees with their times at info level. */
EXPORT void profiler_print(const profiler_snapshot_t *snap);
/* Logs the intervals between successive calls of each scope at info level. */
EXPORT void profiler_print_time_between_calls(const profiler_snapshot_t *snap);
/* Writes the snapshot as gzip-compressed CSV (header row first) to `path` via a temporary file; false on failure. */
EXPORT bool profiler_snapshot_dump_csv_gz(const profiler_snapshot_t *snap, const char *path);

VEVADO_EXTERN_C_END
