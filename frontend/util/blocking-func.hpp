#pragma once

/* The process-wide count of blocking calls that run their own event loop while they wait. */

#include <atomic>

/* Non-zero while a blocking call waits inside its own event loop; changed only by atomic increment and decrement. */
extern std::atomic<int> blocking_func_count;
