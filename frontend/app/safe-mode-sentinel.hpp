#pragma once

/* The unclean-shutdown sentinel "tavixlive/safe_mode": present from start-up to a normal exit, so a run that
 * crashed or was killed leaves it behind for the next start to find. */

#include <string>

struct LaunchOptions;

/* Path of the sentinel below the configuration root (empty when the root cannot be built). */
std::string SentinelFilePath();

/* Unless the shutdown check is disabled: sets `uncleanShutdown` when the sentinel exists, creates it otherwise,
 * and makes this run responsible for removing it at exit. */
void CheckSafeModeSentinel(LaunchOptions &options);

/* Gives up the responsibility for the sentinel (a second instance must not remove the first one's marker). */
void ReleaseSafeModeSentinel();

/* Removes the sentinel at a normal exit, but only when this run is responsible for it. */
void RemoveSafeModeSentinel();
