#include "safe-mode-sentinel.hpp"

#include "LaunchOptions.hpp"
#include "config-paths.hpp"

#include <util/platform.h>

static bool sentinelOwned = false;

std::string SentinelFilePath()
{
	return GetAppConfigPathString("tavixlive/safe_mode");
}

void CheckSafeModeSentinel(LaunchOptions &options)
{
	sentinelOwned = false;
	if (options.shutdownCheckDisabled)
		return;

	std::string path = SentinelFilePath();
	if (path.empty())
		return;

	/* A sentinel left by a crashed run becomes this run's own, so a clean exit clears it; a second instance gives
	 * it up again once it learns the first one is still running. */
	if (os_file_exists(path.c_str())) {
		options.uncleanShutdown = true;
	} else {
		/* On the very first start the folder is not there yet; without it a crash of that run would go unseen.
		 */
		std::string folder = GetAppConfigPathString("tavixlive");
		if (!folder.empty())
			os_mkdirs(folder.c_str());
		os_quick_write_utf8_file(path.c_str(), nullptr, 0, false);
	}
	sentinelOwned = true;
}

void ReleaseSafeModeSentinel()
{
	sentinelOwned = false;
}

void RemoveSafeModeSentinel()
{
	if (!sentinelOwned)
		return;
	std::string path = SentinelFilePath();
	if (!path.empty())
		os_unlink(path.c_str());
	sentinelOwned = false;
}
