/*
 * Joins data file paths and finds the folder for videos. The search tries the environment, then
 * the user-dirs file, then Videos below the home folder, and takes the first that is an existing
 * folder. The home folder is the last resort and is returned without that test.
 */
#include "data-paths.hpp"

#include <util/platform.h>

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

bool TryDataFilePath(const char *file, const char *dir, std::string &out)
{
	// Null counts as empty text. No separator is inserted, so `dir` has to end with its own slash.
	out = std::string(dir ? dir : "") + (file ? file : "");
	return os_file_exists(out.c_str());
}

static std::string HomeFolder()
{
	const char *home = getenv("HOME");
	if (home && *home)
		return home;
	// Without a usable HOME, the account entry of the real user id decides.
	struct passwd *pw = getpwuid(getuid());
	return pw && pw->pw_dir ? pw->pw_dir : "/";
}

static bool IsFolder(const std::string &path)
{
	struct stat st;
	return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* user-dirs.dirs lines read XDG_VIDEOS_DIR="$HOME/Videos"; only $HOME is expanded there. */
static std::string VideosFromUserDirs(const std::string &home)
{
	const char *configHome = getenv("XDG_CONFIG_HOME");
	std::string file =
		(configHome && *configHome ? std::string(configHome) : home + "/.config") + "/user-dirs.dirs";
	std::ifstream in(file);
	std::string line;
	const std::string key = "XDG_VIDEOS_DIR=";
	while (std::getline(in, line)) {
		// The key must start the line, so commented-out entries are skipped. The first match is
		// final.
		if (line.compare(0, key.size(), key) != 0)
			continue;
		std::string value = line.substr(key.size());
		if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
			value = value.substr(1, value.size() - 2);
		// With the home folder /home/u, "$HOME/Videos" becomes "/home/u/Videos".
		if (value.compare(0, 5, "$HOME") == 0)
			value = home + value.substr(5);
		return value;
	}
	return std::string();
}

std::string DefaultVideoFolder()
{
	std::string home = HomeFolder();

	const char *env = getenv("XDG_VIDEOS_DIR");
	if (env && IsFolder(env))
		return env;

	std::string fromFile = VideosFromUserDirs(home);
	if (IsFolder(fromFile))
		return fromFile;

	std::string videos = home + "/Videos";
	if (IsFolder(videos))
		return videos;
	return home;
}
