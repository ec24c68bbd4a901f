// Audio capture without a sound server: the device lists hold only "default", listing and creating return
// promptly, and the sources stay silent.

#include "test-capture-support.hpp"

using namespace captest;
using namespace std::chrono_literals;

class AudioCapture : public CaptureEngine {};

TEST_F(AudioCapture, DeviceListsOfTheTypesHoldOnlyDefaultWithoutAServer)
{
	for (const char *id : {"wasapi_input_capture", "wasapi_output_capture"}) {
		SCOPED_TRACE(id);
		zoz_properties_t *props = zoz_get_source_properties(id);
		ASSERT_NE(props, nullptr);

		zoz_property_t *list = zoz_properties_get(props, "device_id");
		ASSERT_NE(list, nullptr);
		EXPECT_EQ(zoz_property_get_type(list), ZOZ_PROPERTY_LIST);
		EXPECT_EQ(zoz_property_list_format(list), ZOZ_COMBO_FORMAT_STRING);
		EXPECT_EQ(list_values(props, "device_id"), std::vector<std::string>{"default"});
		zoz_properties_destroy(props);

		zoz_data_t *defaults = zoz_get_source_defaults(id);
		EXPECT_STREQ(zoz_data_get_string(defaults, "device_id"), "default");
		zoz_data_release(defaults);
		// Capture is not heard on the monitoring device unless the user asks for it.
		EXPECT_FALSE(zoz_get_source_output_flags(id) & ZOZ_SOURCE_MONITOR_BY_DEFAULT);
	}
	// Names come from the module's shipped locale.
	EXPECT_STREQ(zoz_source_get_display_name("wasapi_input_capture"), "Audio Input Capture");
	EXPECT_STREQ(zoz_source_get_display_name("wasapi_output_capture"), "Audio Output Capture");
}

TEST_F(AudioCapture, SourcesAreCreatedAndStaySilentWithoutAServer)
{
	MixProbe mix;
	ASSERT_TRUE(mix.connected);
	struct Case {
		const char *id;
		const char *device;
	};
	const Case cases[] = {
		{"wasapi_input_capture", "default"},
		{"wasapi_output_capture", "default"},
		{"wasapi_input_capture", "alsa_input.missing-device"},
		{"wasapi_output_capture", "alsa_output.missing-device"},
	};
	std::vector<zoz_source_t *> sources;
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.id) + " " + c.device);
		zoz_source_t *source = create(c.id, std::string("{\"device_id\":\"") + c.device + "\"}");
		ASSERT_NE(source, nullptr);
		EXPECT_FALSE(zoz_obj_invalid(source));
		EXPECT_TRUE(zoz_source_get_output_flags(source) & ZOZ_SOURCE_AUDIO);

		// The instance's own list is the same as the type's.
		zoz_properties_t *props = zoz_source_properties(source);
		EXPECT_EQ(list_values(props, "device_id"), std::vector<std::string>{"default"});
		zoz_properties_destroy(props);
		sources.push_back(source);
	}

	// Switching devices (as the audio settings page does) is harmless too.
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "device_id", "another");
	zoz_source_update(sources[0], settings);
	zoz_data_release(settings);

	mix.clear();
	ASSERT_TRUE(wait_until([&] { return mix.count() >= kRate / 5; }, 5s));
	EXPECT_EQ(mix.peak(), 0.0f);
	for (zoz_source_t *source : sources)
		zoz_source_release(source);
}
