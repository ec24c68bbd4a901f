/*
 * Decides whether a module path is refused, by comparing its end with the rows of a table, and
 * counts refusals in the rows themselves. GetBlockedModules hands out the one built-in table,
 * whose counters LogBlockedModules later reports. ShouldBlockModule works on whatever table the
 * caller passes, so it can be used with other rows too.
 */
#include "dll-blocklist.hpp"

#include <util/base.h>

#include <cwchar>
#include <mutex>
#include <string>

// The second field, nameLength, starts as 0 and is filled in by GetBlockedModules; the last is the
// refusal counter.
#define ROW_ALWAYS(name)                   \
	{                                  \
		name, 0, 0, BlockAlways, 0 \
	}
#define ROW_OLDER(name, ts)                         \
	{                                           \
		name, 0, ts, BlockTimestampOlder, 0 \
	}

// The leading backslash makes a row match a whole file name: "\\hookdll.dll" does not match a path
// ending in "myhookdll.dll".
static BlockedModule blockedModules[] = {
	ROW_ALWAYS(L"\\dbroverlayiconbackuped.dll"),
	ROW_ALWAYS(L"\\rtsshooks.dll"),
	ROW_ALWAYS(L"\\axonoverlay.dll"),
	ROW_ALWAYS(L"\\action_x64.dll"),
	ROW_ALWAYS(L"\\atkdx11disp.dll"),
	ROW_ALWAYS(L"\\sendori.dll"),
	ROW_ALWAYS(L"\\asproxy64.dll"),
	ROW_ALWAYS(L"\\nahimicmsidevprops.dll"),
	ROW_ALWAYS(L"\\nahimicmsiosd.dll"),
	ROW_ALWAYS(L"\\fraps64.dll"),
	ROW_ALWAYS(L"\\gtii-osd64.dll"),
	ROW_ALWAYS(L"\\gtii-osd64-vk.dll"),
	ROW_ALWAYS(L"\\pxshw10_x64.dll"),
	ROW_ALWAYS(L"\\wintab32.dll"),
	ROW_OLDER(L"\\mc_trans_video_imagescaler.dll", 1455495131),
	ROW_ALWAYS(L"\\wslbscr64.dll"),
	ROW_ALWAYS(L"\\easyhook64.dll"),
	ROW_ALWAYS(L"\\rtsultramonhook.dll"),
	ROW_ALWAYS(L"\\hookdll.dll"),
	ROW_ALWAYS(L"\\coresync_x64.dll"),
	ROW_ALWAYS(L"\\f_sps.dll"),
	ROW_ALWAYS(L"\\t_prevent64.dll"),
	ROW_ALWAYS(L"\\bdcam64.dll"),
	ROW_ALWAYS(L"\\ctxdsendpoints64.dll"),
	ROW_ALWAYS(L"\\unitycapturefilter64bit.dll"),
	ROW_OLDER(L"\\vseefacecamera64bit.dll", 1666993098),
	ROW_OLDER(L"\\vozo3dvirtualcam\\lib64_new2.dll", 1678695956),
	ROW_ALWAYS(L"\\vozo3dvirtualcam\\lib64_new.dll"),
	ROW_ALWAYS(L"\\vozo3dvirtualcam\\lib64.dll"),
	ROW_OLDER(L"\\vmc_camerafilter64bit.dll", 1671349891),
	ROW_OLDER(L"\\holisticmotioncapturefilter64bit.dll", 1680044549),
	ROW_OLDER(L"\\streamdeckplugin.dll", 1706745600),
	ROW_ALWAYS(L"\\lsvcam.dll"),
};

BlockedModule *GetBlockedModules(size_t &count)
{
	static std::once_flag lengthsOnce;
	// The lengths are written once even when several threads ask for the table at the same time.
	std::call_once(lengthsOnce, [] {
		for (BlockedModule &row : blockedModules)
			row.nameLength = wcslen(row.name);
	});
	count = sizeof(blockedModules) / sizeof(blockedModules[0]);
	return blockedModules;
}

static bool EndsWith(const std::wstring &path, const BlockedModule &row)
{
	// A length of 0 means not yet measured, so a caller's own table may leave it out.
	size_t len = row.nameLength ? row.nameLength : wcslen(row.name);
	return path.size() >= len && path.compare(path.size() - len, len, row.name) == 0;
}

bool ShouldBlockModule(BlockedModule *table, size_t count, std::wstring_view path, uint32_t timestamp)
{
	std::wstring lower(path);
	// Only the letters A to Z are lowered, independent of the locale; row names must already be
	// lower case to match.
	for (wchar_t &c : lower) {
		if (c >= L'A' && c <= L'Z')
			c = c - L'A' + L'a';
	}

	// An allow-only row with another time stamp does not refuse at once, since a later row may
	// list the right one. The first such row is remembered and gets the count.
	BlockedModule *allowOnlyRow = nullptr;
	for (size_t i = 0; i < count; i++) {
		BlockedModule &row = table[i];
		if (!EndsWith(lower, row))
			continue;

		bool block = false;
		switch (row.method) {
		case BlockAlways:
			block = true;
			break;
		case BlockTimestampEqual:
			block = timestamp == row.timestamp;
			break;
		case BlockTimestampOlder:
			// The limit itself passes: for a row with 1706745600, the stamp 1706745599 is refused
			// and 1706745600 is not.
			block = timestamp < row.timestamp;
			break;
		case BlockTimestampNewer:
			block = timestamp > row.timestamp;
			break;
		case AllowOnlyTimestamp:
			// A matching stamp ends the search, so rows further down can no longer refuse the
			// module; a blocking row further up already has.
			if (timestamp == row.timestamp)
				return false;
			if (!allowOnlyRow)
				allowOnlyRow = &row;
			break;
		}
		if (block) {
			row.blockedCount++;
			return true;
		}
	}

	if (allowOnlyRow) {
		allowOnlyRow->blockedCount++;
		return true;
	}
	return false;
}

void InstallDllBlockList()
{
	size_t count;
	// Called for its side effect of measuring the row names; the count is not needed.
	GetBlockedModules(count);
}

void LogBlockedModules()
{
	size_t count;
	BlockedModule *table = GetBlockedModules(count);
	for (size_t i = 0; i < count; i++) {
		const BlockedModule &row = table[i];
		if (row.blockedCount)
			blog(LOG_WARNING, "Blocked loading of '%ls' %llu time%s.", row.name,
			     (unsigned long long)row.blockedCount, row.blockedCount == 1 ? "" : "s");
	}
}
