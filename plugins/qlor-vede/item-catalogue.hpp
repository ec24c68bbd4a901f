#pragma once

/* The face engine's resource folder turned into paths: models and default bundles at fixed places under
 * "<resource_path>/assets/", one folder per item category and the bundle names found in each. */

#include <array>
#include <string>
#include <vector>

/* "<resource_path>/", written by the worker before the face engine is set up. */
extern std::string resourceRoot;
/* Bundle file names per category 1 to 15 (index 0 is category 1), in folder listing order. */
extern std::array<std::vector<std::string>, 15> categoryBundles;

std::string AssetsRoot();
std::string BeautyBundlePath();
std::string MakeupBundlePath();
std::string FxaaBundlePath();
std::string BodySlimBundlePath();
std::string TongueModelPath();
std::string FaceProcessorModelPath();
std::string GreenSegModelPath();
std::string HairSegModelPath();
std::string HumanProcessorModelPath();
std::string HandProcessorModelPath();
std::string ControllerCppBundlePath();
std::string ControllerConfigBundlePath();
std::string GreenScreenBundlePath();
std::string ColorConfigPath();

/* Folder of an item category 0 to 14; empty for any other category. */
std::string CategoryFolder(int category);
/* Appends the names of the files in `folder` whose extension equals `extension`, ignoring case. */
void ScanBundleFolder(const std::string &folder, std::vector<std::string> &list, const char *extension);
void ScanBundles(const std::string &folder, std::vector<std::string> &list);
/* Fills every still empty category list from its folder. */
void FillCatalogue();

/* True for an existing absolute folder: the only kind the face engine reads its resources from (and writes its key
 * colour file to), since the path comes from settings an imported scene collection can carry. */
bool UsableResourceFolder(const std::string &path);
/* Why the face engine cannot run from the resource folder `path`, as a sentence for the user; empty when it can:
 * the folder is usable and holds every model and default bundle. */
std::string FaceEngineProblem(const std::string &path);

/* Appends the whole file to `buffer`; true also for an empty file. */
bool ReadWholeFile(const std::string &path, std::vector<char> &buffer);
/* Sets `buffer` to the whole file; false for a missing or empty file. */
bool ReadWholeFileStream(const std::string &path, std::vector<char> &buffer);
