/*
 * Supplies the panels with texts, data files and storage folders, taken from the current module
 * unless SetModuleFoldersForTests has set a root to use instead. An empty root leaves the module's
 * own lookup in place. StorageDirectory builds on ModuleConfigPath, so a replaced configuration
 * root moves the storage folders too.
 */
#include "panel-env.hpp"
#include "panel-rules.hpp"

#include <util/bmem.h>
#include <util/platform.h>
#include <zoz-module.h>

namespace kit::panel {

static std::string configRootOverride;
static std::string dataRootOverride;

void SetModuleFoldersForTests(const std::string &configRoot, const std::string &dataRoot)
{
	configRootOverride = configRoot;
	dataRootOverride = dataRoot;
}

bool ModuleString(const char *key, std::string *out)
{
	const char *text = nullptr;
	// On failure `out` stays untouched, so ModuleText goes by the result and falls back to the
	// key.
	if (!zoz_module_get_string(key, &text) || !text)
		return false;
	*out = text;
	return true;
}

QString ModuleText(const char *key)
{
	std::string text;
	return QString::fromStdString(ModuleString(key, &text) ? text : std::string(key));
}

std::string ModuleConfigPath(const std::string &name)
{
	if (!configRootOverride.empty())
		return configRootOverride + "/" + name;
	char *path = zoz_module_get_config_path(zoz_current_module(), name.c_str());
	std::string result = path ? path : "";
	bfree(path);
	return result;
}

std::string ReadModuleDataFile(const char *name)
{
	char *path = nullptr;
	if (!dataRootOverride.empty()) {
		std::string full = dataRootOverride + "/" + name;
		// Copied with bstrdup so that the one bfree below fits both branches.
		path = bstrdup(full.c_str());
	} else {
		path = zoz_find_module_file(zoz_current_module(), name);
	}
	char *text = path ? os_quick_read_utf8_file(path) : nullptr;
	std::string result = text ? text : "";
	bfree(text);
	bfree(path);
	return result;
}

std::string StorageDirectory(const std::string &storageName)
{
	// Checked before the name becomes part of a path; QCefCookieManagerInternal::Create reports
	// the empty answer as an invalid name.
	if (!ValidStorageName(storageName))
		return std::string();
	std::string dir = ModuleConfigPath(storageName);
	if (dir.empty())
		return dir;
	char *abs = os_get_abs_path_ptr(dir.c_str());
	std::string result = abs ? abs : dir;
	bfree(abs);
	return result;
}

} // namespace kit::panel
