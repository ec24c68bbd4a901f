/*
 * Runs the settings dialog against made-up capture and output types, so that tests can compare its
 * widgets with known lists. SetUp brings up engine, types and window through the base fixture and
 * then loads a profile from the scratch folder. Tests put values into that profile and sources on
 * the output channels, and only then call Open, which builds the dialog from them. Read and
 * DeviceOf show what a save left behind. TearDown works backwards: dialog, channels, then the base
 * fixture.
 */
#pragma once

/* The settings dialog over a main window with a scratch profile: fake capture types with fixed device lists, a fake
 * "rtmp_output" whose network lists are known, an audio source type for the push-to-talk rows, and helpers that
 * read the profile, user and global configuration back. */

#include "test-docks-fixture.hpp"

#include "settings/ZOZBasicSettings.hpp"
#include "ui_ZOZBasicSettings.h"

#include <zoz-properties.h>
#include <util/config-file.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include <memory>
#include <string>

namespace avtest {

// The caller owns the returned object. "device_id" is also the setting that PutDevice writes and
// DeviceOf reads, so a device listed here can be matched with a source.
inline zoz_properties_t *InputDeviceProperties(void *)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *list =
		zoz_properties_add_list(props, "device_id", "Device", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(list, "Default", "default");
	zoz_property_list_add_string(list, "Mic A", "mic-a");
	zoz_property_list_add_string(list, "Mic B", "mic-b");
	return props;
}

inline zoz_properties_t *RtmpOutputProperties(void *)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *bind =
		zoz_properties_add_list(props, "bind_ip", "Bind", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(bind, "Default", "default");
	zoz_property_list_add_string(bind, "lo: 127.0.0.1", "127.0.0.1");
	zoz_property_t *family =
		zoz_properties_add_list(props, "ip_family", "Family", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(family, "IPv4 and IPv6", "IPv4+IPv6");
	zoz_property_list_add_string(family, "IPv4 only", "IPv4");
	zoz_property_list_add_string(family, "IPv6 only", "IPv6");
	return props;
}

inline const char *RtmpOutputName(void *)
{
	return "RTMP";
}

inline void *RtmpOutputCreate(zoz_data_t *, zoz_output_t *)
{
	// No state is kept: the value is just a non-null pointer that no other callback looks at, so
	// destroy has nothing to free.
	return (void *)1;
}

inline void RtmpOutputDestroy(void *) {}

inline bool RtmpOutputStart(void *)
{
	// Starting reports failure, so this output is of use only for its property lists.
	return false;
}

inline void RtmpOutputStop(void *, uint64_t) {}

inline void RtmpOutputPacket(void *, encoder_packet *) {}

class SettingsDialogTest : public dockstest::MainWindowTest {
protected:
	void StartEngine() override
	{
		/* No sound server: the monitoring widgets take their "unavailable" path. */
		hadPulse = qEnvironmentVariableIsSet("PULSE_SERVER");
		// qgetenv gives an empty array for an unset variable as well as for an empty one; hadPulse
		// keeps the two apart for StopEngine.
		savedPulse = qgetenv("PULSE_SERVER");
		// Has to be set before the engine starts, so that nothing in it connects to the sound
		// server of the machine.
		qputenv("PULSE_SERVER", "unix:/nonexistent/tavix-settings-test-no-sound-server");
		dockstest::MainWindowTest::StartEngine();
		zoz_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
		// A failed ASSERT only leaves this function; SetUp finds out through HasFatalFailure.
		ASSERT_TRUE(zoz_reset_audio2(&audio));
	}

	void StopEngine() override
	{
		// The engine stops before the variable is restored, so it does not see the real server
		// while it runs.
		dockstest::MainWindowTest::StopEngine();
		if (hadPulse)
			qputenv("PULSE_SERVER", savedPulse);
		else
			qunsetenv("PULSE_SERVER");
	}

	/* Input capture lists three devices; output capture offers no properties at all. */
	void RegisterTypes() override
	{
		zoz_source_info input =
			dockstest::StandInType("wasapi_input_capture", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_AUDIO);
		input.get_properties = InputDeviceProperties;
		zoz_register_source(&input);

		zoz_source_info output =
			dockstest::StandInType("wasapi_output_capture", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_AUDIO);
		zoz_register_source(&output);

		zoz_source_info video = dockstest::StandInType("test_video", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
		zoz_register_source(&video);

		// Zeroed first, so callbacks that are not set below stay null.
		zoz_output_info rtmp = {};
		rtmp.id = "rtmp_output";
		rtmp.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED;
		rtmp.get_name = RtmpOutputName;
		rtmp.create = RtmpOutputCreate;
		rtmp.destroy = RtmpOutputDestroy;
		rtmp.start = RtmpOutputStart;
		rtmp.stop = RtmpOutputStop;
		rtmp.encoded_packet = RtmpOutputPacket;
		rtmp.get_properties = RtmpOutputProperties;
		zoz_register_output(&rtmp);
	}

	void BuildWindow() override { main = std::make_unique<ZOZBasic>(); }

	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		// After a failure in the base fixture the window may not exist, and the lines below use
		// it.
		if (HasFatalFailure())
			return;
		QDir().mkpath(config.path() + "/tavixlive/basic/profiles");
		ASSERT_TRUE(main->InitBasicConfig());
		// Borrowed from the window and not freed here; it must not be used after the window is
		// gone.
		profile = main->Config();
		ASSERT_NE(profile, nullptr);
	}

	void TearDown() override
	{
		// The dialog was built on the window, so it has to go before the base fixture takes the
		// window down.
		dialog.reset();
		// Empties the channels tests put devices on while the engine is still running.
		for (uint32_t channel = 1; channel <= 6; channel++)
			zoz_set_output_source(channel, nullptr);
		dockstest::MainWindowTest::TearDown();
	}

	/* Builds the dialog from the configuration as it is now. */
	void Open()
	{
		dialog = std::make_unique<ZOZBasicSettings>(*main, main.get());
		// Lets work that the constructor queued run before a test looks at the widgets.
		QApplication::processEvents();
	}

	Ui_ZOZBasicSettings &ui() { return *dialog->ui; }

	bool ApplyEnabled()
	{
		QPushButton *apply = dialog->ui->buttonBox->button(QDialogButtonBox::Apply);
		return apply && apply->isEnabled();
	}

	/* A source of `id` on output channel `channel` whose "device_id" is `device`. */
	ZOZSource PutDevice(const char *id, uint32_t channel, const char *device)
	{
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_string(settings, "device_id", device);
		ZOZSource source = MakeSource(id, ("device " + std::to_string(channel)).c_str(), settings);
		zoz_set_output_source(channel, source);
		// The handle lets a test keep the source alive after its channel has been emptied. For
		// channel 3 the source is named "device 3".
		return source;
	}

	static std::string DeviceOf(uint32_t channel)
	{
		ZOZSource source = ZOZSource::Adopt(zoz_get_output_source(channel));
		if (!source)
			return "<none>";
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		const char *id = zoz_data_get_string(settings, "device_id");
		return id ? id : "";
	}

	static std::string Read(config_t *file, const char *section, const char *name)
	{
		// Asked first so that a key nobody wrote reads as "<unset>" and not as its default.
		if (!config_has_user_value(file, section, name))
			return "<unset>";
		const char *value = config_get_string(file, section, name);
		return value ? value : "";
	}

	config_t *profile = nullptr;
	std::unique_ptr<ZOZBasicSettings> dialog;

private:
	bool hadPulse = false;
	QByteArray savedPulse;
};

} // namespace avtest
