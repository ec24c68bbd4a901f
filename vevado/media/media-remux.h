#pragma once

/* Rewrites a recording into another container by copying its packets, without re-encoding. */

#include "util/c99defs.h"

#include <stddef.h>

VEVADO_EXTERN_C_BEGIN

struct media_remux_job;
typedef struct media_remux_job media_remux_job_t;

/* Progress callback: `percent` runs from 0 to 100; returning false cancels the job. */
typedef bool (*media_remux_progress_callback)(void *data, float percent);

/* Opens `in_filename` and prepares a copy into `out_filename` (mp4 or mov); stores the job in *job (caller
 * destroys) and returns false with *job NULL when the input cannot be read or the output format is unknown. */
EXPORT bool media_remux_job_create(media_remux_job_t **job, const char *in_filename, const char *out_filename);
/* Copies every packet into a temporary file beside the target and renames it into place only on success;
 * reports progress through `callback` (may be NULL); on failure or cancel the partial file is deleted. */
EXPORT bool media_remux_job_process(media_remux_job_t *job, media_remux_progress_callback callback, void *data);
/* Removes the temporary files that jobs which are no longer running (a killed process) left in `folder`; files
 * of other names and those of running jobs are kept. Returns how many were removed. */
EXPORT size_t media_remux_remove_leftovers(const char *folder);
/* Frees a job; NULL is ignored. */
EXPORT void media_remux_job_destroy(media_remux_job_t *job);

VEVADO_EXTERN_C_END
