#pragma once

/* Data files and user folders. */

#include <string>

/* Sets `out` to `dir` followed by `file` (also when nothing is there) and returns whether that path exists. */
bool TryDataFilePath(const char *file, const char *dir, std::string &out);

/* The user's Videos folder: XDG_VIDEOS_DIR (from the environment or ~/.config/user-dirs.dirs), else ~/Videos, else
 * the home folder. */
std::string DefaultVideoFolder();
