/*
 * Turns the channel's branches.json text into a list of branches for this platform and keeps that
 * list for the whole process. The list comes from a download or, if it is asked for before one was
 * stored, from the cached file. Parsing works on local lists and the mutex guards the shared one,
 * so readers get complete copies.
 */
#include "update/UpdateBranches.hpp"
#include "update/UpdateChannel.hpp"

#include <util/base.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

using nlohmann::json;

namespace {

// Only a missing key yields the fallback. A key with a value of the wrong type makes get throw,
// which rejects the whole text.
template <typename T> T Field(const json &obj, const char *key, T fallback)
{
	auto it = obj.find(key);
	return it == obj.end() ? fallback : it->get<T>();
}

} // namespace

bool ParseUpdateBranchList(const std::string &text, QList<UpdateBranch> &out, std::string &error)
{
	try {
		json j = json::parse(text);
		if (!j.is_array())
			throw json::type_error::create(302, std::string("type must be array, but is ") + j.type_name(),
						       &j);

		// Collected apart from `out`, so a bad entry late in the array leaves the caller's list
		// unchanged.
		QList<UpdateBranch> parsed;
		for (const json &entry : j) {
			if (!entry.is_object())
				throw json::type_error::create(
					302, std::string("type must be object, but is ") + entry.type_name(), &entry);

			UpdateBranch b;
			b.name = QString::fromStdString(Field<std::string>(entry, "name", ""));
			b.display_name = QString::fromStdString(Field<std::string>(entry, "display_name", ""));
			b.description = QString::fromStdString(Field<std::string>(entry, "description", ""));
			b.is_enabled = Field<bool>(entry, "enabled", false);
			b.is_visible = Field<bool>(entry, "visible", false);
			bool windows = Field<bool>(entry, "windows", false);
			// The value is dropped; the read still rejects a "macos" flag that is not a boolean.
			Field<bool>(entry, "macos", false);
			bool hasLinux = entry.contains("linux");
			bool onLinux = Field<bool>(entry, "linux", false);

			// An entry with only "windows": true is taken, while one that adds "linux": false is
			// left out.
			if (hasLinux ? onLinux : windows)
				parsed.append(b);
		}
		out.append(parsed);
		return true;
	} catch (const json::exception &e) {
		error = e.what();
		return false;
	}
}

bool LoadCachedUpdateBranches(QList<UpdateBranch> &out)
{
	std::string path = GetUpdateConfigPath("tavixlive/updates/branches.json");
	std::string error;

	std::ifstream file(path, std::ios::binary);
	if (!file.is_open()) {
		error = "Opening file failed.";
	} else {
		std::stringstream ss;
		ss << file.rdbuf();
		std::string text = ss.str();
		if (text.empty())
			error = "File empty.";
		else
			ParseUpdateBranchList(text, out, error);
	}

	if (!error.empty()) {
		blog(LOG_WARNING, "Loading branches from file failed: %s", error.c_str());
		return false;
	}
	return !out.isEmpty();
}

void UpdateBranchStore::StoreUpdateBranches(const std::string &text)
{
	QList<UpdateBranch> branches;
	std::string error;
	if (!ParseUpdateBranchList(text, branches, error)) {
		blog(LOG_WARNING, "Reading branches JSON response failed: %s", error.c_str());
		return;
	}

	std::lock_guard lock(mutex);
	// A valid text without branches for this platform keeps the earlier list but still counts as
	// loaded, so the cache is not read afterwards. A text that fails to parse returns above and
	// leaves that flag alone.
	if (!branches.isEmpty())
		updateBranches = branches;
	branchesLoaded = true;
}

QList<UpdateBranch> UpdateBranchStore::GetUpdateBranches()
{
	QList<UpdateBranch> result;
	// Comes first, so a search by name finds this enabled entry before any channel entry also
	// called "stable".
	result.append(UpdateBranch{"stable", QString(), QString(), true, true});

	std::lock_guard lock(mutex);
	if (!branchesLoaded) {
		QList<UpdateBranch> cached;
		if (LoadCachedUpdateBranches(cached))
			updateBranches = cached;
		// Set even when loading failed, so a missing or broken cache is tried and logged once
		// until Reset.
		branchesLoaded = true;
	}
	result.append(updateBranches);
	return result;
}

void UpdateBranchStore::Reset()
{
	std::lock_guard lock(mutex);
	updateBranches.clear();
	branchesLoaded = false;
}

UpdateBranchStore &GetUpdateBranchStore()
{
	static UpdateBranchStore store;
	return store;
}
