#pragma once

/* Helpers for cases where an engine object goes while a window still links to it: wait for its destruction without
 * running the UI thread's queued work, and fill freed memory with other data so a stale handle points at garbage. */

#include "util/ZOZRef.hpp"

#include <zoz.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace dockstest {

/* Fills freed memory with other data, as the rest of a running program soon would. Sources are freed on the engine's
 * destroy thread, whose allocator caches take the memory back, so the blocks are made there. They are kept until the
 * scribbler goes. */
class FreedMemoryScribbler {
public:
	FreedMemoryScribbler()
	{
		zoz_queue_task(
			ZOZ_TASK_DESTROY,
			[](void *param) {
				auto *blocks = static_cast<std::vector<void *> *>(param);
				for (size_t size = 16; size <= 1024; size += 8) {
					for (int i = 0; i < 16; i++) {
						void *block = malloc(size);
						memset(block, 0xa5, size);
						blocks->push_back(block);
					}
				}
			},
			&blocks, true);
	}
	~FreedMemoryScribbler()
	{
		for (void *block : blocks)
			free(block);
	}
	FreedMemoryScribbler(const FreedMemoryScribbler &) = delete;
	FreedMemoryScribbler &operator=(const FreedMemoryScribbler &) = delete;

private:
	std::vector<void *> blocks;
};

/* Drops the reference held in `source` and waits until the engine has destroyed the source (the audio thread can hold
 * one a little longer), without running the UI thread's events: what a window queued for itself has not run yet. */
inline bool ReleaseAndWaitDestroyed(ZOZSource &source)
{
	ZOZWeakSource weak = ZOZWeakSource::Adopt(zoz_source_get_weak_source(source));
	source.reset();
	for (int i = 0; i < 2000; i++) {
		if (!ZOZSource::Adopt(zoz_weak_source_get_source(weak))) {
			zoz_wait_for_destroy_queue();
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return false;
}

} // namespace dockstest
