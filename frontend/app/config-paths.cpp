/*
 * Builds paths below the configuration root, creates the folders the program writes to and carries
 * files of the old basic layout into the profile and scene-collection folders. The path functions
 * choose between the portable root and the user's configuration folder, and the rest builds on
 * them or on the locations held by the application object. Both migrations take an existing target
 * folder as a sign that there is nothing to do, so they have to run before MakeUserProfileDirs
 * creates those folders.
 */
#include "config-paths.hpp"

#include "LaunchOptions.hpp"
#include "ZOZApp.hpp"
#include "util/message-boxes.hpp"

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

static const char *const userDirs[] = {
	"tavixlive/basic",   "tavixlive/logs",    "tavixlive/profiler_data",
	"tavixlive/crashes", "tavixlive/updates", "tavixlive/plugin_config",
};

int GetAppConfigPath(char *path, size_t size, const char *name)
{
	if (!path || !size)
		return -1;

	if (launchOptions.portableMode) {
		int len = name && *name ? snprintf(path, size, "../../config/%s", name)
					: snprintf(path, size, "../../config");
		// snprintf returns the length the whole text needs without its terminator, so a length
		// equal to size is already cut off: "../../config/logs" has 17 characters and needs a size
		// of 18.
		return len >= 0 && (size_t)len < size ? len : -1;
	}
	return os_get_config_path(path, size, name);
}

char *GetAppConfigPathPtr(const char *name)
{
	if (launchOptions.portableMode) {
		std::string path = name && *name ? std::string("../../config/") + name : std::string("../../config");
		// Allocated with bstrdup because callers release the result with bfree, whichever branch
		// made it.
		return bstrdup(path.c_str());
	}
	return os_get_config_path_ptr(name);
}

std::string GetAppConfigPathString(const char *name)
{
	char *path = GetAppConfigPathPtr(name);
	// A std::string must not be built from a null pointer, so a failed lookup becomes an empty
	// string here.
	std::string result = path ? path : "";
	bfree(path);
	return result;
}

bool MakeUserDirs()
{
	char path[512];

	for (const char *dir : userDirs) {
		if (GetAppConfigPath(path, sizeof(path), dir) <= 0)
			return false;
		// A folder that already exists is no error, so this can run at every start; the first real
		// failure ends the loop and keeps the folders made so far.
		if (os_mkdirs(path) == MKDIR_ERROR) {
			ShowErrorMessage(nullptr, "Failed to create directory %s", path);
			return false;
		}
	}
	return true;
}

// Needs the application object with its profile location already set; App() is not checked for
// null here.
static fs::path ProfilesFolder()
{
	return App()->userProfilesLocation() / "tavixlive/basic/profiles";
}

static fs::path ScenesFolder()
{
	return App()->userScenesLocation() / "tavixlive/basic/scenes";
}

static std::string PathText(const fs::path &path)
{
	std::u8string text = path.u8string();
	return std::string(text.begin(), text.end());
}

bool MakeUserProfileDirs()
{
	std::error_code ec;

	fs::path profiles = ProfilesFolder();
	// create_directories also returns false when it had nothing to create, so only a set error
	// code counts as failure.
	if (!fs::exists(profiles, ec) && !fs::create_directories(profiles, ec) && ec) {
		blog(LOG_ERROR, "Failed to create user profile directory '%s'\n%s", PathText(profiles).c_str(),
		     ec.message().c_str());
		return false;
	}

	fs::path scenes = ScenesFolder();
	if (!fs::exists(scenes, ec) && !fs::create_directories(scenes, ec) && ec) {
		blog(LOG_ERROR, "Failed to create user scene collection directory '%s'\n%s", PathText(scenes).c_str(),
		     ec.message().c_str());
		return false;
	}
	return true;
}

// True only when the old folder exists; `out` may be filled even when the result is false.
static bool OldBasicFolder(fs::path &out)
{
	char path[512];
	if (GetAppConfigPath(path, sizeof(path), "tavixlive/basic") <= 0)
		return false;
	out = fs::u8path(path);
	std::error_code ec;
	return fs::exists(out, ec);
}

void MoveBasicToProfiles()
{
	fs::path basic;
	if (!OldBasicFolder(basic))
		return;

	std::error_code ec;
	fs::path profiles = ProfilesFolder();
	if (fs::exists(profiles, ec))
		return;
	if (!fs::create_directories(profiles, ec) && ec) {
		blog(LOG_ERROR, "Failed to create profiles directory for migration from basic profile\n%s",
		     ec.message().c_str());
		return;
	}

	fs::path newProfile = profiles / fs::u8path(Str("Untitled"));
	for (const fs::directory_entry &entry : fs::directory_iterator(basic, ec)) {
		// Sub-folders are skipped, which also keeps the new profiles folder out of the copy when
		// it lies inside this one; scenes.json is left for MoveBasicToSceneCollections.
		if (entry.is_directory(ec) || entry.path().filename() == "scenes.json")
			continue;

		// Created at the first file to copy, so an old folder without such files yields no empty
		// profile.
		if (!fs::exists(newProfile, ec) && !fs::create_directories(newProfile, ec) && ec) {
			blog(LOG_ERROR, "Failed to create profile directory for 'Untitled'\n%s", ec.message().c_str());
			return;
		}

		fs::path target = newProfile / entry.path().filename();
		// The files are copied and the originals stay where they are.
		if (!fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec)) {
			blog(LOG_ERROR, "Failed to copy basic profile file '%s' to new profile 'Untitled'\n%s",
			     PathText(entry.path().filename()).c_str(), ec.message().c_str());
			return;
		}
	}
}

void MoveBasicToSceneCollections()
{
	fs::path basic;
	if (!OldBasicFolder(basic))
		return;

	std::error_code ec;
	fs::path scenes = ScenesFolder();
	if (fs::exists(scenes, ec))
		return;
	if (!fs::create_directories(scenes, ec) && ec) {
		blog(LOG_ERROR,
		     "Failed to create scene collection directory for migration from basic scene collection\n%s",
		     ec.message().c_str());
		return;
	}

	/* A fresh installation has no old collection; that is no error worth a log line. */
	fs::path oldFile = basic / "scenes.json";
	if (!fs::exists(oldFile, ec))
		return;

	fs::path newFile = scenes / fs::u8path(Str("Untitled"));
	newFile.replace_extension(".json");
	// Unlike the profile files, the collection is really moved; when the rename fails, the error
	// is logged.
	fs::rename(oldFile, newFile, ec);
	if (ec)
		blog(LOG_ERROR, "Failed to rename basic scene collection file:\n%s", ec.message().c_str());
}
