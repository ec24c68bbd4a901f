#pragma once

/* A started engine and main window with stub face-mask and kit source types: the face-mask stub publishes a canned
 * camera list in the description of its property "video_device_ids", both record every update they get, and the kit
 * stub counts presses of its "refreshnocache" button. */

#include "test-docks-fixture.hpp"

#include <zoz-data.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace vedetest {

/* What a stub source has been asked to do. */
struct StubRecord {
	int updates = 0;
	int refreshes = 0;
	std::string lastSettings;
};

/* The stub sources alive, by source; the destroy thread removes entries, hence the lock. */
inline std::mutex stubLock;
inline std::map<zoz_source_t *, StubRecord> stubs;
/* The camera list the face-mask stub publishes. */
inline std::string cameraList;
/* Why the stub's face effects are off, as the face-mask source says it in its properties; empty: they are on. */
inline std::string effectsOffReason;

struct StubSource {
	zoz_source_t *source;
};

inline void *StubCreate(zoz_data_t *, zoz_source_t *source)
{
	std::lock_guard<std::mutex> guard(stubLock);
	stubs[source] = StubRecord();
	return new StubSource{source};
}

inline void StubDestroy(void *data)
{
	auto *stub = static_cast<StubSource *>(data);
	{
		std::lock_guard<std::mutex> guard(stubLock);
		stubs.erase(stub->source);
	}
	delete stub;
}

inline void StubUpdate(void *data, zoz_data_t *settings)
{
	auto *stub = static_cast<StubSource *>(data);
	std::lock_guard<std::mutex> guard(stubLock);
	StubRecord &record = stubs[stub->source];
	record.updates++;
	record.lastSettings = zoz_data_get_json(settings);
}

/* The record of `source` (a copy; empty once the source is gone). */
inline StubRecord RecordOf(zoz_source_t *source)
{
	std::lock_guard<std::mutex> guard(stubLock);
	auto found = stubs.find(source);
	return found == stubs.end() ? StubRecord() : found->second;
}

inline const char *const vedeSliderDefaults[][2] = {
	{"cheek_thinning_mode2", "0"},
	{"eye_enlarging_mode3", "40"},
	{"intensity_chin", "-20"},
	{"intensity_forehead_mode2", "-20"},
	{"intensity_nose_mode2", "50"},
	{"intensity_mouth_mode3", "-10"},
	{"cheek_v", "50"},
	{"blur_level", "70"},
	{"color_level_mode2", "30"},
	{"red_level", "30"},
	{"sharpen", "20"},
};

inline void VedeDefaults(zoz_data_t *settings)
{
	zoz_data_set_default_bool(settings, "isfacesize", true);
	zoz_data_set_default_bool(settings, "isskincorrection", true);
	zoz_data_set_default_bool(settings, "isbundlecorrection", false);
	zoz_data_set_default_int(settings, "bundleCategory", -999);
	zoz_data_set_default_int(settings, "bundleDocn", 0);
	zoz_data_set_default_bool(settings, "isbgstatic", true);
	zoz_data_set_default_int(settings, "col", 1);
	zoz_data_set_default_int(settings, "row", 1);
	for (const auto &entry : vedeSliderDefaults)
		zoz_data_set_default_double(settings, entry[0], atof(entry[1]));
}

inline zoz_properties_t *VedeProperties(void *)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_add_text(props, "video_device_ids", cameraList.c_str(), ZOZ_TEXT_INFO);
	zoz_properties_add_bool(props, "isfacesize", "isfacesize");
	zoz_properties_add_int_slider(props, "cheek_v", "cheek_v", 0, 100, 1);
	if (!effectsOffReason.empty())
		zoz_properties_add_text(props, "face_effects_off", effectsOffReason.c_str(), ZOZ_TEXT_INFO);
	return props;
}

inline void KitDefaults(zoz_data_t *settings)
{
	zoz_data_set_default_int(settings, "width", 800);
	zoz_data_set_default_int(settings, "height", 600);
	zoz_data_set_default_bool(settings, "reroute_audio", false);
	zoz_data_set_default_bool(settings, "shutdown", false);
}

inline bool RefreshClicked(zoz_properties_t *, zoz_property_t *, void *data)
{
	auto *stub = static_cast<StubSource *>(data);
	std::lock_guard<std::mutex> guard(stubLock);
	stubs[stub->source].refreshes++;
	return false;
}

inline zoz_properties_t *KitProperties(void *data, bool withRefresh)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_add_int(props, "width", "Width", 1, 8192, 1);
	zoz_properties_add_int(props, "height", "Height", 1, 8192, 1);
	zoz_properties_add_bool(props, "reroute_audio", "Reroute audio");
	zoz_properties_add_bool(props, "shutdown", "Shutdown when hidden");
	if (withRefresh)
		zoz_properties_add_button2(props, "refreshnocache", "Refresh", RefreshClicked, data);
	return props;
}

/* Registers the stubs: "qlor_vede_source", the kit alert with the reload button and the kit ticker without it. */
inline void RegisterStubTypes()
{
	zoz_source_info vede = dockstest::StandInType("qlor_vede_source", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
	vede.create = StubCreate;
	vede.destroy = StubDestroy;
	vede.update = StubUpdate;
	vede.get_defaults = VedeDefaults;
	vede.get_properties = VedeProperties;
	zoz_register_source(&vede);

	zoz_source_info alert = dockstest::StandInType("tavix_kit_alert", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
	alert.create = StubCreate;
	alert.destroy = StubDestroy;
	alert.update = StubUpdate;
	alert.get_defaults = KitDefaults;
	alert.get_properties = [](void *data) { return KitProperties(data, true); };
	zoz_register_source(&alert);

	zoz_source_info ticker = alert;
	ticker.id = "tavix_kit_ticker";
	ticker.type_data = (void *)"tavix_kit_ticker";
	ticker.get_properties = [](void *data) { return KitProperties(data, false); };
	zoz_register_source(&ticker);
}

/* The main window with the stubs registered and the fixture's scene listed and current. */
class StubTest : public dockstest::MainWindowTest {
protected:
	void RegisterTypes() override
	{
		dockstest::MainWindowTest::RegisterTypes();
		RegisterStubTypes();
	}

	void SetUp() override
	{
		cameraList.clear();
		effectsOffReason.clear();
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		FollowScenes();
		ShowScene();
	}

	/* Adds a new source of `id` named `name` with `settings` (JSON) on top of `target` (the fixture's scene when
	 * null), its creation's update not counted; the item is borrowed. */
	zoz_sceneitem_t *AddItem(const char *id, const char *name, const char *settings = "{}",
				 zoz_scene_t *target = nullptr)
	{
		ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(settings));
		ZOZSource source = MakeSource(id, name, data);
		{
			/* Only the updates after creation count. */
			std::lock_guard<std::mutex> guard(stubLock);
			stubs[source.Get()].updates = 0;
		}
		return zoz_scene_add(target ? target : scene.Get(), source);
	}
};

} // namespace vedetest
