/*
 * Converts a Streamlabs scene collection, a JSON tree whose root has nodeType "RootNode", into
 * this studio's collection document. ImportCollection reads the file, settles the name and calls
 * ConvertSLCollection, which appends sources first and scenes second to one array inside an
 * SLConverter. The converter remembers the output name given to each Streamlabs id, because the
 * source file links scene items by id and the result links them by name. Platform-specific source
 * types and relative paths are adjusted last, on the finished document.
 */
#include "importers/SLImporter.hpp"

#include "importers/import-support.hpp"

#include <util/platform.h>

#include <cmath>
#include <unordered_map>

namespace {

// A file that cannot be read yields a discarded value, so callers detect it with is_discarded()
// instead of handling an optional.
ImportJson ReadJsonFile(const std::string &path)
{
	std::optional<std::string> text = ReadImportFile(path);
	return text ? ParseImportJson(*text) : ImportJson(ImportJson::value_t::discarded);
}

// Formats a numbered name, so "Cam" and 1 give "Cam(1)"; passed to ImportNames::Unique as its
// naming style.
std::string Numbered(const std::string &base, long n)
{
	return base + "(" + std::to_string(n) + ")";
}

ImportJson ConvertFilters(const ImportJson &node)
{
	ImportJson filters = ImportJson::array();
	for (const ImportJson &filter : ArrayOf(Member(Member(node, "filters"), "items"))) {
		ImportJson copy = ObjectOf(filter);
		// The filter kind is stored under "id" in the result, so "type" overwrites whatever id the
		// copied filter carried.
		copy["id"] = TextOf(Member(filter, "type"));
		filters.push_back(std::move(copy));
	}
	return filters;
}

/* The offset in nanoseconds, held in 64 bits as the engine keeps it (32 bits end at about 2.1 s). */
int64_t SyncOffset(const ImportJson &node)
{
	const ImportJson &offset = Member(node, "syncOffset");
	// Seconds and nanoseconds are summed as doubles: sec 1 and nsec 500000000 give 1.5e9.
	double ns = NumberOf(Member(offset, "sec")) * 1e9 + NumberOf(Member(offset, "nsec"));
	// NaN fails both comparisons below and would reach the cast. Casting NaN or a value outside
	// the 64-bit range is undefined behaviour, hence this test and the clamps, set just inside the
	// limits of about 9.22e18.
	if (std::isnan(ns))
		return 0;
	if (ns >= 9.2e18)
		return INT64_MAX;
	if (ns <= -9.2e18)
		return INT64_MIN;
	return (int64_t)ns;
}

/* Rewrites the type and settings of a "screen_capture" source for the capture types this studio has. */
void ConvertSLScreenCapture(ImportJson &settings, std::string &type)
{
	std::string list = TextOf(Member(settings, "capture_source_list"));
	size_t colon = list.find(':');
	// "monitor:1" gives "monitor". Without a colon, find returns npos and substr takes the whole
	// text.
	std::string kind = list.substr(0, colon);

	if (kind == "game") {
		type = "game_capture";
	} else if (kind == "monitor") {
		type = "monitor_capture";
		/* Monitor capture takes the monitor's index, not the ":1" after the kind. */
		int monitor = 0;
		if (colon != std::string::npos)
			monitor = IntOf(ParseImportJson(list.substr(colon + 1)));
		settings["monitor"] = monitor;
	} else if (kind == "window") {
		type = "window_capture";
		// The values are copied to their new keys before the old ones are cleared; the loop below
		// also clears capture_window_line, so it has to stay after this branch.
		settings["cursor"] = Member(settings, "capture_cursor");
		settings["window"] = TextOf(Member(settings, "capture_window_line"));
		settings["capture_cursor"] = nullptr;
	}
	for (const char *key : {"auto_capture_rules_path", "auto_placeholder_image", "auto_placeholder_message",
				"capture_source_list", "capture_window_line"})
		settings[key] = nullptr;
}

// Conversion state shared by sources and scenes. It keeps a reference to the parsed root, which
// therefore has to outlive it.
struct SLConverter {
	const ImportJson &root;
	ImportJson converted = ImportJson::array();
	ImportNames names;
	// Maps a Streamlabs id to the output name of an object already appended; emplace keeps the
	// first name if an id occurs twice.
	std::unordered_map<std::string, std::string> nameBySlId;
	// Maps scene ids to their original names, filled by the constructor before any conversion so
	// that an item can refer to a scene that comes later in the file.
	std::unordered_map<std::string, std::string> sceneNameById;

	explicit SLConverter(const ImportJson &root) : root(root)
	{
		for (const ImportJson &scene : ArrayOf(Member(Member(root, "scenes"), "items")))
			sceneNameById.emplace(TextOf(Member(scene, "id")), TextOf(Member(scene, "name")));
	}

	void Append(ImportJson object)
	{
		std::string name = TextOf(Member(object, "name"));
		names.Add(name);
		nameBySlId.emplace(TextOf(Member(object, "sl_id")), name);
		// The move comes last because the name and sl_id are read from the object above.
		converted.push_back(std::move(object));
	}

	/* The output name of the source or scene with that id; a scene not converted yet gets the name it will get. */
	std::string ResolveName(const std::string &id)
	{
		auto found = nameBySlId.find(id);
		if (found != nameBySlId.end())
			return found->second;
		auto scene = sceneNameById.find(id);
		if (scene != sceneNameById.end())
			return names.Unique(scene->second, 1, Numbered);
		return std::string();
	}

	void SceneItems(ImportJson &scene, const ImportJson &items)
	{
		// Starts from the scene's own hotkeys so that the items' show and hide actions are added
		// beside them; the merged object is written back after the loop.
		ImportJson hotkeys = scene["hotkeys"];
		ImportJson out = ImportJson::array();
		// Numbers the items from 0 and ends as the next unused id: three items get 0, 1 and 2, and
		// id_counter is 3.
		int counter = 0;
		for (const ImportJson &item : ArrayOf(items)) {
			std::string name = ResolveName(TextOf(Member(item, "sourceId")));
			ConvertSLHotkeys(hotkeys, Member(Member(item, "hotkeys"), "items"), name);
			const ImportJson &crop = Member(item, "crop");
			out.push_back({{"name", name},
				       {"id", counter++},
				       {"pos", {{"x", Member(item, "x")}, {"y", Member(item, "y")}}},
				       {"scale", {{"x", Member(item, "scaleX")}, {"y", Member(item, "scaleY")}}},
				       {"rot", Member(item, "rotation")},
				       {"visible", Member(item, "visible")},
				       {"crop_top", Member(crop, "top")},
				       {"crop_bottom", Member(crop, "bottom")},
				       {"crop_left", Member(crop, "left")},
				       {"crop_right", Member(crop, "right")}});
		}
		scene["hotkeys"] = std::move(hotkeys);
		scene["settings"] = {{"items", std::move(out)}, {"id_counter", counter}};
	}
};

} // namespace

int ConvertSLCollection(const ImportJson &root, const std::string &name, ImportJson &result)
{
	SLConverter c(root);

	// Sources have to be appended before the scenes are processed, since ResolveName finds them
	// only through nameBySlId.
	for (const ImportJson &node : ArrayOf(Member(Member(root, "sources"), "items"))) {
		ImportJson hotkeys = ImportJson::object();
		ConvertSLHotkeys(hotkeys, Member(Member(node, "hotkeys"), "items"), "");
		std::string type = TextOf(Member(node, "type"));
		ImportJson settings = ObjectOf(Member(node, "settings"));
		if (type == "screen_capture")
			ConvertSLScreenCapture(settings, type);
		/* A source saved without a volume is at full volume, not silent. */
		const ImportJson &volume = Member(node, "volume");
		c.Append({{"id", type},
			  {"sl_id", TextOf(Member(node, "id"))},
			  {"name", c.names.Unique(TextOf(Member(node, "name")), 1, Numbered)},
			  {"settings", std::move(settings)},
			  {"filters", ConvertFilters(node)},
			  {"hotkeys", std::move(hotkeys)},
			  {"sync", SyncOffset(node)},
			  {"volume", volume.is_null() ? 1.0 : NumberOf(volume)},
			  {"muted", BoolOf(Member(node, "muted"))},
			  {"monitoring_type", IntOf(Member(node, "monitoringType"))}});
	}

	std::string current;
	for (const ImportJson &node : ArrayOf(Member(Member(root, "scenes"), "items"))) {
		ImportJson hotkeys = ImportJson::object();
		ConvertSLHotkeys(hotkeys, Member(Member(node, "hotkeys"), "items"), "");
		// Scenes draw on the same name set as sources, because a scene item may refer to either by
		// name alone.
		std::string name = c.names.Unique(TextOf(Member(node, "name")), 1, Numbered);
		if (current.empty())
			current = name;
		ImportJson scene{{"filters", ConvertFilters(node)},
				 {"hotkeys", std::move(hotkeys)},
				 {"id", "scene"},
				 {"sl_id", TextOf(Member(node, "id"))},
				 {"volume", 1.0},
				 {"name", name},
				 {"private_settings", ImportJson::object()}};
		// Reads scene["hotkeys"], so the scene has to be built first, and fills in its settings
		// before Append takes the object over.
		c.SceneItems(scene, Member(Member(node, "sceneItems"), "items"));
		c.Append(std::move(scene));
	}

	const ImportJson &transitionsNode = Member(root, "transitions");
	std::string defaultId = TextOf(Member(transitionsNode, "defaultTransitionId"));
	std::string currentTransition;
	ImportJson transitions = ImportJson::array();
	for (const ImportJson &node : ArrayOf(Member(transitionsNode, "transitions"))) {
		transitions.push_back({{"id", Member(node, "type")},
				       {"name", TextOf(Member(node, "name"))},
				       {"settings", Member(node, "settings")},
				       {"duration", IntOf(Member(node, "duration"))}});
		// The default transition is given by id in the source file but by name in the result;
		// without a match the name stays empty.
		if (TextOf(Member(node, "id")) == defaultId)
			currentTransition = TextOf(Member(node, "name"));
	}

	result = {{"sources", std::move(c.converted)},
		  {"transitions", std::move(transitions)},
		  {"current_scene", current},
		  {"current_program_scene", current},
		  {"current_transition", currentTransition},
		  {"name", name.empty() ? std::string("Streamlabs Import") : name}};
	return ImportResult::Success;
}

bool SLImporter::CanImport(const std::string &path)
{
	ImportJson root = ReadJsonFile(path);
	if (root.is_discarded() || root.is_null())
		return false;
	return TextOf(Member(root, "nodeType")) == "RootNode";
}

std::string SLImporter::GetCollectionName(const std::string &path)
{
	size_t separator = path.find_last_of("/\\");
	std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
	std::string file = separator == std::string::npos ? path : path.substr(separator + 1);
	size_t dot = file.rfind('.');
	// The file name without its extension is the collection's id, and manifest.json in the same
	// folder maps ids to display names: for "abc.json" the entry with id "abc" is wanted.
	std::string id = dot == std::string::npos ? file : file.substr(0, dot);

	std::string manifestPath = folder + "manifest.json";
	if (!os_file_exists(manifestPath.c_str()))
		return "Unknown Streamlabs Import";
	ImportJson manifest = ReadJsonFile(manifestPath);
	// When ImportCollection asked for the name, the empty string makes ConvertSLCollection fall
	// back to "Streamlabs Import".
	if (manifest.is_discarded())
		return std::string();
	for (const ImportJson &entry : ArrayOf(Member(manifest, "collections"))) {
		if (TextOf(Member(entry, "id")) == id)
			return TextOf(Member(entry, "name"));
	}
	return "Unknown Streamlabs Import";
}

std::vector<std::string> SLImporter::FindCollectionFiles()
{
	std::vector<std::string> files;
	char folder[512];
	if (os_get_config_path(folder, sizeof(folder), "slzoz-client/SceneCollections/") == -1)
		return files;

	os_dir_t *dir = os_opendir(folder);
	while (struct os_dirent *entry = dir ? os_readdir(dir) : nullptr) {
		std::string name = entry->d_name;
		// The manifest lies in the same folder and also ends in ".json", but it lists the
		// collections and is not one itself.
		if (entry->directory || name.empty() || name[0] == '.' || name == "manifest.json")
			continue;
		// The length test comes first because size() - 5 is unsigned and would wrap for shorter
		// names, making compare throw.
		if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0)
			files.push_back(std::string(folder) + name);
	}
	os_closedir(dir);
	return files;
}

int SLImporter::ImportCollection(const std::string &path, std::string &name, ImportJson &result)
{
	ImportJson root = ReadJsonFile(path);
	if (root.is_discarded())
		return ImportResult::ConversionFailed;

	int code = ImportResult::ConversionFailed;
	if (TextOf(Member(root, "nodeType")) == "RootNode") {
		// A name chosen by the caller wins; the manifest is consulted only when it is empty, and
		// the caller's string is left unchanged.
		std::string collection = name.empty() ? GetCollectionName(path) : name;
		code = ConvertSLCollection(root, collection, result);
	}
	TranslatePlatformSources(result);
	ResolveRelativePaths(result, FolderOfFile(path));
	return code;
}
