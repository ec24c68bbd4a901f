/*
 * Compares a directory's free bytes, read through a swappable atomic query, with the recording
 * minimum: 52428799 bytes is low, 52428800 is enough.
 */
#include "outputs/disk-space.hpp"

#include <util/platform.h>

#include <atomic>

namespace {

std::atomic<FreeDiskSpaceQuery> freeSpaceQuery = nullptr;

} // namespace

void SetFreeDiskSpaceQuery(FreeDiskSpaceQuery query)
{
	freeSpaceQuery = query;
}

bool RecordingDiskSpaceLow(const char *dir)
{
	if (!dir || !*dir)
		return false;
	FreeDiskSpaceQuery query = freeSpaceQuery.load();
	uint64_t free = query ? query(dir) : os_get_free_disk_space(dir);
	return free != UINT64_MAX && free < kMinRecordingFreeSpace;
}
