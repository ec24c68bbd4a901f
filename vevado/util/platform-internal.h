#pragma once

/* Hooks of the platform layer for the engine's own tests. */

#include "c99defs.h"
#include <time.h>

VEVADO_EXTERN_C_BEGIN

/* Steps of os_safe_replace_file that the fault hook can make fail. */
enum os_safe_write_step {
	OS_SAFE_WRITE_NO_FAULT = 0,
	OS_SAFE_WRITE_OPEN_TEMP = 1,
	OS_SAFE_WRITE_WRITE_TEMP = 2,
	OS_SAFE_WRITE_SYNC_TEMP = 3,
	OS_SAFE_WRITE_CLOSE_TEMP = 4,
	OS_SAFE_WRITE_LINK_BACKUP = 5,
	OS_SAFE_WRITE_RENAME_TEMP = 6,
	OS_SAFE_WRITE_RENAME_BACKUP = 7,
	OS_SAFE_WRITE_STEP_COUNT = 8,
};

/* Makes the given step of every following os_safe_replace_file call fail with EIO (0 clears it). */
EXPORT void os_set_safe_write_fault(int step);

/* os_generate_formatted_filename for a fixed calendar time `t` instead of the current time; caller frees. */
EXPORT char *os_generate_formatted_filename_tm(const char *extension, bool space, const char *format,
					       const struct tm *t);

/* Writes all `size` bytes to `fd`, retrying short and interrupted writes; false on any other error. */
bool os_write_all(int fd, const void *data, size_t size);

VEVADO_EXTERN_C_END
