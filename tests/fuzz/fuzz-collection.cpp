// Collection loader: a scene-collection text is loaded into a headless engine the way the studio loads it (global
// audio devices, sources and groups in one array, the coordinate mode from its version), saved back the way the
// studio saves it, and torn down. Nothing may crash, every name and the saved text must be UTF-8, the teardown must
// leave no source behind, and loading the saved text must save it again unchanged (nothing lost or renamed).
// FUZZ_LOG=1 shows the engine log when replaying an input.

#include "fuzz-support.h"
#include "../collections/strict-utf8.hpp"
#include "zoz.h"
#include "zoz-data.h"
#include "zoz-scene.h"
#include "zoz-source.h"
#include "callback/signal.h"

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

// Keys of the global audio devices and the channels they go to, as the studio saves them in English.
const std::pair<const char *, uint32_t> audio_devices[] = {
	{"DesktopAudioDevice1", 1}, {"DesktopAudioDevice2", 2}, {"AuxAudioDevice1", 3},
	{"AuxAudioDevice2", 4},     {"AuxAudioDevice3", 5},     {"AuxAudioDevice4", 6},
};

// ---- stand-in types: a picture, a sound and a video filter, enough to reach the typed loading paths ----

const char *type_name(void *)
{
	return "Fuzz stand-in";
}

void *type_create(zoz_data_t *, zoz_source_t *)
{
	return new int(0);
}

void type_destroy(void *data)
{
	delete static_cast<int *>(data);
}

uint32_t type_size(void *)
{
	return 64;
}

void register_type(const char *id, enum zoz_source_type type, uint32_t flags)
{
	zoz_source_info info = {};
	info.id = id;
	info.type = type;
	info.output_flags = flags;
	info.get_name = type_name;
	info.create = type_create;
	info.destroy = type_destroy;
	info.get_width = type_size;
	info.get_height = type_size;
	zoz_register_source(&info);
}

// ---- checks ----

bool is_utf8(const std::string &text)
{
	return IsStrictUtf8(text.data(), text.size());
}

// Two compact texts of the writer that agree up to float rounding: a position kept as a fraction of the canvas may
// come back a few units in the last place of a float away.
bool same_collection(const std::string &a, const std::string &b)
{
	auto is_number_char = [](char c) {
		return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e';
	};
	size_t i = 0, j = 0;
	bool in_string = false;
	while (i < a.size() && j < b.size()) {
		if (!in_string && is_number_char(a[i]) && is_number_char(b[j])) {
			size_t i_end = i, j_end = j;
			while (i_end < a.size() && is_number_char(a[i_end]))
				i_end++;
			while (j_end < b.size() && is_number_char(b[j_end]))
				j_end++;
			double x = strtod(a.substr(i, i_end - i).c_str(), nullptr);
			double y = strtod(b.substr(j, j_end - j).c_str(), nullptr);
			if (std::fabs(x - y) > 1e-5 * std::fmax(1.0, std::fmax(std::fabs(x), std::fabs(y))))
				return false;
			i = i_end;
			j = j_end;
			continue;
		}
		if (a[i] != b[j])
			return false;
		if (in_string && a[i] == '\\') {
			if (i + 1 >= a.size() || j + 1 >= b.size() || a[i + 1] != b[j + 1])
				return false;
			i += 2;
			j += 2;
			continue;
		}
		if (a[i] == '"')
			in_string = !in_string;
		i++;
		j++;
	}
	return i == a.size() && j == b.size();
}

void check_saved_text(const char *text)
{
	if (!text)
		abort();
	std::string saved = text;
	if (!is_utf8(saved))
		abort();
	zoz_data_t *again = zoz_data_create_from_json(saved.c_str());
	if (!again)
		abort();
	zoz_data_release(again);
}

// ---- load, save, tear down ----

// The scenes the studio's scene list holds (every scene the engine announces), and the loaded sources that no scene
// shows, which the studio holds with the collection.
std::vector<zoz_source_t *> scene_list;
std::vector<zoz_source_t *> unshown;

void take_loaded(void *param, zoz_source_t *source)
{
	static_cast<std::vector<zoz_source_t *> *>(param)->push_back(zoz_source_get_ref(source));
}

bool collect_shown(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	static_cast<std::set<zoz_source_t *> *>(param)->insert(zoz_sceneitem_get_source(item));
	if (zoz_sceneitem_is_group(item))
		zoz_sceneitem_group_enum_items(item, collect_shown, param);
	return true;
}

bool collect_scene(void *param, zoz_source_t *scene)
{
	zoz_scene_enum_items(zoz_scene_from_source(scene), collect_shown, param);
	return true;
}

void scene_created(void *, calldata_t *params)
{
	auto *source = static_cast<zoz_source_t *>(calldata_ptr(params, "source"));
	if (zoz_scene_from_source(source))
		scene_list.push_back(zoz_source_get_ref(source));
}

void load(zoz_data_t *collection)
{
	zoz_data_t *priv = zoz_get_private_data();
	zoz_data_set_bool(priv, "AbsoluteCoordinates", zoz_data_get_int(collection, "version") < 2);
	zoz_data_release(priv);

	for (const auto &[key, channel] : audio_devices) {
		zoz_data_t *device = zoz_data_get_obj(collection, key);
		if (!device)
			continue;
		zoz_source_t *source = zoz_load_source(device);
		zoz_set_output_source(channel, source);
		zoz_source_release(source);
		zoz_data_release(device);
	}

	zoz_data_array_t *sources = zoz_data_get_array(collection, "sources");
	zoz_data_array_t *groups = zoz_data_get_array(collection, "groups");
	if (sources && groups)
		zoz_data_array_push_back_array(sources, groups);
	std::vector<zoz_source_t *> loaded;
	zoz_load_sources(sources ? sources : groups, take_loaded, &loaded);
	zoz_data_array_release(sources);
	zoz_data_array_release(groups);

	std::set<zoz_source_t *> shown;
	zoz_enum_scenes(collect_scene, &shown);
	for (zoz_source_t *source : loaded) {
		if (zoz_scene_from_source(source) || shown.count(source))
			zoz_source_release(source);
		else
			unshown.push_back(source);
	}

	// Sources that nothing holds go on the destroy thread; the studio's deferred save comes after that.
	while (zoz_wait_for_destroy_queue()) {
	}
}

struct SaveFilter {
	std::vector<zoz_source_t *> channels;
	bool groups;
};

bool save_filter(void *param, zoz_source_t *source)
{
	auto *filter = static_cast<SaveFilter *>(param);
	if (filter->groups)
		return zoz_source_is_group(source);
	for (zoz_source_t *channel : filter->channels) {
		if (channel == source)
			return false;
	}
	return !zoz_source_is_group(source);
}

bool check_name(void *, zoz_source_t *source)
{
	if (!is_utf8(zoz_source_get_name(source)))
		abort();
	return true;
}

// The collection as the studio writes it, in compact text.
std::string save(int64_t version)
{
	zoz_enum_all_sources(check_name, nullptr);

	zoz_data_t *saved = zoz_data_create();
	zoz_data_set_int(saved, "version", version);
	SaveFilter filter;
	for (const auto &[key, channel] : audio_devices) {
		zoz_source_t *source = zoz_get_output_source(channel);
		if (!source)
			continue;
		filter.channels.push_back(source);
		zoz_data_t *device = zoz_save_source(source);
		zoz_data_set_obj(saved, key, device);
		zoz_data_release(device);
	}

	filter.groups = false;
	zoz_data_array_t *sources = zoz_save_sources_filtered(save_filter, &filter);
	filter.groups = true;
	zoz_data_array_t *groups = zoz_save_sources_filtered(save_filter, &filter);
	zoz_data_set_array(saved, "sources", sources);
	zoz_data_set_array(saved, "groups", groups);
	zoz_data_array_release(sources);
	zoz_data_array_release(groups);
	for (zoz_source_t *source : filter.channels)
		zoz_source_release(source);

	check_saved_text(zoz_data_get_json_pretty(saved));
	const char *json = zoz_data_get_json(saved);
	check_saved_text(json);
	std::string text = json;
	zoz_data_release(saved);
	return text;
}

bool remove_source(void *, zoz_source_t *source)
{
	zoz_source_remove(source);
	return true;
}

bool count_source(void *param, zoz_source_t *)
{
	++*static_cast<size_t *>(param);
	return true;
}

// As the studio clears a collection: channels, then every scene, then every source; nothing may survive.
void tear_down()
{
	for (const auto &[key, channel] : audio_devices)
		zoz_set_output_source(channel, nullptr);
	zoz_enum_scenes(remove_source, nullptr);
	zoz_enum_sources(remove_source, nullptr);
	for (zoz_source_t *scene : scene_list)
		zoz_source_release(scene);
	scene_list.clear();
	for (zoz_source_t *source : unshown)
		zoz_source_release(source);
	unshown.clear();
	while (zoz_wait_for_destroy_queue()) {
	}

	size_t left = 0;
	zoz_enum_sources(count_source, &left);
	if (left)
		abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	if (!getenv("FUZZ_LOG"))
		fuzz::silence_engine_log();
	if (!zoz_startup("en-US", nullptr, nullptr))
		abort();
	signal_handler_connect(zoz_get_signal_handler(), "source_create", scene_created, nullptr);
	register_type("fuzz_picture", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
	register_type("fuzz_sound", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_AUDIO);
	register_type("fuzz_filter", ZOZ_SOURCE_TYPE_FILTER, ZOZ_SOURCE_VIDEO);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	zoz_data_t *collection = zoz_data_create_from_json(text.c_str());
	if (!collection)
		return 0;

	// Relative files stay relative; absolute ones are saved as such (the studio's migration needs a video reset).
	int64_t version = zoz_data_get_int(collection, "version") < 2 ? 1 : 2;
	load(collection);
	zoz_data_release(collection);
	std::string first = save(version);
	tear_down();

	zoz_data_t *reread = zoz_data_create_from_json(first.c_str());
	load(reread);
	zoz_data_release(reread);
	std::string second = save(version);
	tear_down();
	if (!same_collection(first, second)) {
		fprintf(stderr, "first:  %s\nsecond: %s\n", first.c_str(), second.c_str());
		abort();
	}
	return 0;
}
