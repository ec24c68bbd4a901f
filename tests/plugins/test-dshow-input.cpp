// The camera source: its device list matches the machine's capture devices (none on a machine without
// cameras), a camera that is not there leaves the source empty but working, and the "activate" procedure the
// toolbar calls switches the setting "active".

#include "test-capture-support.hpp"

#include "callback/calldata.h"
#include "callback/proc.h"

#include <filesystem>

using namespace captest;
using namespace std::chrono_literals;

namespace {

size_t video_nodes()
{
	size_t n = 0;
	std::error_code ec;
	for (const auto &entry : std::filesystem::directory_iterator("/dev", ec))
		n += entry.path().filename().string().rfind("video", 0) == 0;
	return n;
}

bool activate(zoz_source_t *source, bool active)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_bool(&cd, "active", active);
	bool called = proc_handler_call(zoz_source_get_proc_handler(source), "activate", &cd);
	calldata_free(&cd);
	return called;
}

bool active_setting(zoz_source_t *source)
{
	zoz_data_t *settings = zoz_source_get_settings(source);
	bool active = zoz_data_get_bool(settings, "active");
	zoz_data_release(settings);
	return active;
}

} // namespace

class CameraInput : public CaptureEngine {};

TEST_F(CameraInput, DeviceListFollowsTheMachinesVideoNodes)
{
	zoz_properties_t *props = zoz_get_source_properties("dshow_input");
	ASSERT_NE(props, nullptr);
	std::vector<std::string> devices = list_values(props, "video_device_id");
	zoz_properties_destroy(props);

	// Only capture-capable nodes are listed (a camera often has a metadata node beside it).
	size_t nodes = video_nodes();
	EXPECT_LE(devices.size(), nodes);
	if (nodes == 0) {
		EXPECT_TRUE(devices.empty());
	}
	for (const std::string &id : devices) {
		// "name:path" with the path of a device node after the last ":".
		size_t colon = id.rfind(':');
		ASSERT_NE(colon, std::string::npos) << id;
		EXPECT_EQ(id.compare(colon + 1, 10, "/dev/video"), 0) << id;
	}
}

TEST_F(CameraInput, AbsentCameraLeavesAWorkingEmptySourceThatActivateSwitches)
{
	zoz_source_t *source =
		create("dshow_input",
		       "{\"video_device_id\":\"Missing Camera:/dev/video-missing\",\"resolution\":\"640x480\"}");
	EXPECT_TRUE(active_setting(source));
	show_on_canvas(source);
	uint32_t frames = zoz_get_total_frames();
	ASSERT_TRUE(wait_until([&] { return zoz_get_total_frames() >= frames + 5; }, 5s));
	EXPECT_EQ(zoz_source_get_width(source), 0u);

	// The toolbar's button: the procedure stores the new state in the settings.
	struct Step {
		bool active;
	};
	for (Step step : {Step{false}, Step{true}, Step{false}}) {
		EXPECT_TRUE(activate(source, step.active));
		EXPECT_EQ(active_setting(source), step.active);
	}

	// The instance's properties offer the button with the matching text.
	zoz_properties_t *props = zoz_source_properties(source);
	zoz_property_t *button = zoz_properties_get(props, "activate");
	ASSERT_NE(button, nullptr);
	EXPECT_STREQ(zoz_property_description(button), "Activate");
	zoz_properties_destroy(props);
	zoz_source_release(source);
}
