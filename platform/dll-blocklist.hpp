#pragma once

/* The module block list: rows naming libraries that other software injects, and the rule that decides whether a
 * mapped library is refused. On Linux nothing is hooked; the table and the rule stand on their own. */

#include <cstddef>
#include <cstdint>
#include <string_view>

enum BlockMethod : int32_t {
	BlockAlways = 0,
	BlockTimestampEqual = 1,
	BlockTimestampOlder = 2,
	BlockTimestampNewer = 3,
	AllowOnlyTimestamp = 4,
};

struct BlockedModule {
	const wchar_t *name; /* lower case, starting with a backslash, matched at the end of a path */
	size_t nameLength;
	uint32_t timestamp;
	BlockMethod method;
	uint64_t blockedCount;
};

/* The fixed table (33 rows, in report order); borrowed. */
BlockedModule *GetBlockedModules(size_t &count);

/* Whether a module at `path` (any case) with link time stamp `timestamp` is refused by `table`; counts the refusal
 * on the row that decided it. */
bool ShouldBlockModule(BlockedModule *table, size_t count, std::wstring_view path, uint32_t timestamp);

/* Installs the block list; nothing to hook on Linux. */
void InstallDllBlockList();

/* Logs one warning per row that refused anything, in table order. */
void LogBlockedModules();
