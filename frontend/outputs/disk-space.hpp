#pragma once

/* The free-space rule of recordings and the replay buffer: at least 50 MiB in the recording directory. */

#include <cstdint>

/* Bytes a recording directory must keep free before and while recording. */
constexpr uint64_t kMinRecordingFreeSpace = 52428800;

/* Free bytes in a directory, or UINT64_MAX when the figure cannot be read. */
using FreeDiskSpaceQuery = uint64_t (*)(const char *dir);

/* Replaces the free-space query (for tests); null restores the engine's. */
void SetFreeDiskSpaceQuery(FreeDiskSpaceQuery query);

/* Whether `dir` is known to have less than kMinRecordingFreeSpace free; an empty directory or an unreadable figure
 * is never "low". */
bool RecordingDiskSpaceLow(const char *dir);
