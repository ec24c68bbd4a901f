#pragma once

/* What the browser panels take from their module: texts, data files and the configuration folder. */

#include <QString>

#include <string>

namespace kit::panel {

/* The module's text for `key`; false when the locale has none. */
bool ModuleString(const char *key, std::string *out);
/* The module's text for `key`, or the key itself. */
QString ModuleText(const char *key);
/* Path of `name` inside the module's configuration folder; empty without one. */
std::string ModuleConfigPath(const std::string &name);
/* Absolute folder of the storage name inside the module's configuration folder; empty when the name is refused. */
std::string StorageDirectory(const std::string &storageName);
/* Contents of the module's data file `name`; empty when missing. */
std::string ReadModuleDataFile(const char *name);

/* Replaces the module's configuration and data folders (tests run the panels without a loaded module). */
void SetModuleFoldersForTests(const std::string &configRoot, const std::string &dataRoot);

} // namespace kit::panel
