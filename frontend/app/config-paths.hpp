#pragma once

/* Where the program keeps its files: the configuration root (the user's configuration folder, or "../../config"
 * in portable mode), the product folder "tavixlive" below it, and the one-time moves of the old basic layout. */

#include <cstddef>
#include <cstdint>
#include <string>

/* Packed version as stored in configuration files: major << 24 | minor << 16 | patch. */
constexpr uint32_t PackConfigVersion(uint32_t major, uint32_t minor, uint32_t patch)
{
	return (major << 24) | (minor << 16) | patch;
}

/* Writes the path of `name` (NULL: the root itself) below the configuration root into `path`; returns its length,
 * 0 or less on failure (also when it does not fit). */
int GetAppConfigPath(char *path, size_t size, const char *name);

/* Same path as GetAppConfigPath without a size limit; caller frees with bfree; NULL on failure. */
char *GetAppConfigPathPtr(const char *name);

/* GetAppConfigPathPtr as a std::string (empty on failure). */
std::string GetAppConfigPathString(const char *name);

/* Creates the six sub-folders of "tavixlive" below the root; false (with an error box for a folder that cannot be
 * created) on failure. */
bool MakeUserDirs();

/* Creates the profiles and scene-collection folders below the configured locations; false (logged) on failure. */
bool MakeUserProfileDirs();

/* Moves the files of the old single-profile folder "tavixlive/basic" into the profile "Untitled" (once). */
void MoveBasicToProfiles();

/* Moves the old "tavixlive/basic/scenes.json" into the scene-collection folder as "Untitled.json" (once). */
void MoveBasicToSceneCollections();
