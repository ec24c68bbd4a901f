#pragma once

/* A main window on a scratch profile over the engine with its real output modules (x264, FFmpeg muxers, RTMP),
 * plus small fake types: a service whose protocol and preferred output come from its settings, a stream output
 * that records what it was given, a virtual camera output and an audio encoder with a fixed bitrate list. */

/* Before the window headers, which use menus without including them. */
#include <QMenu>

#include "output-test-fixture.hpp"
#include "test-docks-fixture.hpp"

#include "outputs/AdvancedOutput.hpp"

#include <zoz-properties.h>
#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace outhandlertest {

/* ---- a service whose "protocol" and "output_type" settings are what it reports ---- */

struct FakeService {
	zoz_data_t *settings;

	static const char *Name(void *) { return "Fake service"; }
	static void *Create(zoz_data_t *settings, zoz_service_t *) { return new FakeService{settings}; }
	static void Destroy(void *data) { delete static_cast<FakeService *>(data); }
	static const char *Text(void *data, const char *key)
	{
		const char *value = zoz_data_get_string(static_cast<FakeService *>(data)->settings, key);
		return value && *value ? value : nullptr;
	}
	static const char *Protocol(void *data) { return Text(data, "protocol"); }
	static const char *OutputType(void *data) { return Text(data, "output_type"); }
	static const char *Url(void *data) { return Text(data, "server"); }
	static const char *Key(void *data) { return Text(data, "key"); }
};

/* ---- outputs that never send anything: an encoded service output, whose start succeeds after data capture begins,
 * and a raw video output standing in for the virtual camera ---- */

struct FakeOutput {
	zoz_output_t *output;

	static void *Create(zoz_data_t *, zoz_output_t *output) { return new FakeOutput{output}; }
	static void Destroy(void *data) { delete static_cast<FakeOutput *>(data); }
	static zoz_output_t *Of(void *data) { return static_cast<FakeOutput *>(data)->output; }
	static void Stop(void *data, uint64_t) { zoz_output_end_data_capture(Of(data)); }
};

struct FakeStreamOutput : FakeOutput {
	static const char *Name(void *) { return "Fake stream output"; }
	static bool Start(void *data)
	{
		zoz_output_t *output = Of(data);
		if (!zoz_output_can_begin_data_capture(output) || !zoz_output_initialize_encoders(output))
			return false;
		return zoz_output_begin_data_capture(output);
	}
	static void Packet(void *, encoder_packet *) {}
};

struct FakeVirtualCam : FakeOutput {
	static const char *Name(void *) { return "Fake virtual camera"; }
	static bool Start(void *data)
	{
		zoz_output_t *output = Of(data);
		return zoz_output_can_begin_data_capture(output) && zoz_output_begin_data_capture(output);
	}
	static void Video(void *, video_data *) {}
};

/* An output type `id` with the callbacks the fake output T shares with the others. */
template <typename T> zoz_output_info FakeOutputType(const char *id, uint32_t flags)
{
	zoz_output_info info = {};
	info.id = id;
	info.flags = flags;
	info.get_name = T::Name;
	info.create = T::Create;
	info.destroy = T::Destroy;
	info.start = T::Start;
	info.stop = T::Stop;
	return info;
}

/* ---- an AAC encoder type offering exactly 64, 96 and 128 kbit/s ---- */

inline const char *FakeAacName(void *)
{
	return "Fake list AAC";
}
inline void *FakeAacCreate(zoz_data_t *, zoz_encoder_t *)
{
	return (void *)1;
}
inline void FakeAacDestroy(void *) {}
inline bool FakeAacEncode(void *, encoder_frame *, encoder_packet *, bool *received)
{
	*received = false;
	return true;
}
inline size_t FakeAacFrameSize(void *)
{
	return 1024;
}
inline zoz_properties_t *FakeAacProperties(void *)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *list =
		zoz_properties_add_list(props, "bitrate", "Bitrate", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_INT);
	for (int value : {64, 96, 128})
		zoz_property_list_add_int(list, std::to_string(value).c_str(), value);
	return props;
}

inline void RegisterFakeTypes()
{
	zoz_service_info service = {};
	service.id = "fake_service";
	service.get_name = FakeService::Name;
	service.create = FakeService::Create;
	service.destroy = FakeService::Destroy;
	service.get_protocol = FakeService::Protocol;
	service.get_output_type = FakeService::OutputType;
	service.get_url = FakeService::Url;
	service.get_key = FakeService::Key;
	zoz_register_service(&service);

	zoz_output_info stream = FakeOutputType<FakeStreamOutput>(
		"fake_stream_output", ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_SERVICE | ZOZ_OUTPUT_MULTI_TRACK);
	stream.protocols = "FAKE";
	stream.encoded_packet = FakeStreamOutput::Packet;
	zoz_register_output(&stream);

	/* Lower-case "rtmp" is only ever found by enumerating the types that list it. */
	zoz_output_info lower = stream;
	lower.id = "fake_lowercase_rtmp_output";
	lower.protocols = "rtmp";
	zoz_register_output(&lower);

	/* Speaks a protocol but is no service output, so it is never a preferred choice. */
	zoz_output_info plain = stream;
	plain.id = "fake_plain_output";
	plain.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED;
	plain.protocols = "PLAIN";
	zoz_register_output(&plain);

	zoz_encoder_info aac = {};
	aac.id = "fake_list_aac";
	aac.type = ZOZ_ENCODER_AUDIO;
	aac.codec = "aac";
	aac.get_name = FakeAacName;
	aac.create = FakeAacCreate;
	aac.destroy = FakeAacDestroy;
	aac.encode = FakeAacEncode;
	aac.get_frame_size = FakeAacFrameSize;
	aac.get_properties = FakeAacProperties;
	zoz_register_encoder(&aac);
}

inline void RegisterFakeVirtualCam()
{
	zoz_output_info vcam = FakeOutputType<FakeVirtualCam>("virtualcam_output", ZOZ_OUTPUT_VIDEO);
	vcam.raw_video = FakeVirtualCam::Video;
	zoz_register_output(&vcam);
}

/* A fake service with the given protocol, preferred output and extra settings (JSON); new reference. */
inline ZOZService MakeFakeService(const char *protocol, const char *outputType = "", const char *extraJson = "{}")
{
	zoz_data_t *settings = zoz_data_create_from_json(extraJson);
	zoz_data_set_string(settings, "protocol", protocol ? protocol : "");
	zoz_data_set_string(settings, "output_type", outputType ? outputType : "");
	zoz_service_t *service = zoz_service_create("fake_service", "fake service", settings, nullptr);
	zoz_data_release(settings);
	return ZOZService::Adopt(service);
}

/* While alive, presses OK on every modal message box that opens, so a failing start cannot hang a test. */
using BoxCloser = dockstest::BoxRecorder;

/* Runs the Qt event loop until `cond` holds or `timeoutMs` passed. */
inline bool ProcessUntil(const std::function<bool()> &cond, int timeoutMs = 10000)
{
	return outtest::wait_until(
		[&] {
			QCoreApplication::processEvents();
			return cond();
		},
		timeoutMs);
}

class OutputsHandlerTest : public dockstest::MainWindowTest {
protected:
	/* Whether the engine gets a "virtualcam_output" type before the main window is built. */
	virtual bool WithVirtualCam() const { return false; }

	/* Whether the engine's programme shows a scene with a colour source and a tone (else nothing at all). */
	virtual bool WithScene() const { return true; }

	/* The output tests' engine: real encoder, muxer and RTMP modules, their video and audio. */
	void StartEngine() override { engine.start({}, WithScene()); }
	void StopEngine() override
	{
		QCoreApplication::processEvents();
		engine.stop();
	}

	void RegisterTypes() override
	{
		RegisterFakeTypes();
		if (WithVirtualCam())
			RegisterFakeVirtualCam();
	}

	/* Neither shown nor given a scene: the handler tests need the window's profile and outputs only. */
	void BuildWindow() override { main = std::make_unique<ZOZBasic>(); }

	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		QDir().mkpath(config.path() + "/tavixlive/basic/profiles");
		ASSERT_TRUE(main->InitBasicConfig());
		main->vcamAvailable = (zoz_get_output_flags("virtualcam_output") & ZOZ_OUTPUT_VIDEO) != 0;

		profile = main->Config();
		ASSERT_NE(profile, nullptr);
		config_set_string(profile, "Output", "Mode", "Advanced");
		config_set_string(profile, "AdvOut", "Encoder", "zoz_x264");
		config_set_string(profile, "AdvOut", "AudioEncoder", "ffmpeg_aac");
		config_set_string(profile, "AdvOut", "RecAudioEncoder", "ffmpeg_aac");
		config_set_string(profile, "AdvOut", "RecFilePath", recordings.path.c_str());
		config_set_string(profile, "AdvOut", "FFFilePath", recordings.path.c_str());
		config_set_string(profile, "SimpleOutput", "FilePath", recordings.path.c_str());
		/* The tests read files back at once: no remux behind their back unless a test asks for it. */
		config_set_bool(profile, "Video", "AutoRemux", false);
		WriteStreamEncoderSettings(
			R"({"rate_control":"CBR","bitrate":600,"preset":"ultrafast","keyint_sec":1})");
	}

	void TearDown() override
	{
		if (main && main->outputHandler)
			StopEverything();
		dockstest::MainWindowTest::TearDown();
	}

	/* Stops whatever the handler runs and waits (bounded) until it is idle. */
	void StopEverything()
	{
		BasicOutputHandler *handler = main->outputHandler.get();
		if (handler->StreamingActive())
			handler->StopStreaming(true);
		if (handler->RecordingActive())
			handler->StopRecording(true);
		if (handler->ReplayBufferActive())
			handler->StopReplayBuffer(true);
		if (handler->VirtualCamActive())
			handler->StopVirtualCam();
		ProcessUntil([&] { return !handler->Active(); });
	}

	void WriteStreamEncoderSettings(const char *json)
	{
		WriteTextFile(QString::fromStdString(main->GetCurrentProfile().path + "/streamEncoder.json"), json);
	}

	/* A new advanced handler built from the profile as it stands (the main window keeps it). */
	AdvancedOutput *MakeAdvanced()
	{
		main->outputHandler.reset();
		main->outputHandler = std::make_unique<AdvancedOutput>(*main);
		return static_cast<AdvancedOutput *>(main->outputHandler.get());
	}

	/* A failed start shows a modal box; answering it keeps a failing test from hanging. */
	BoxCloser boxes;
	outtest::OutputEngine engine;
	outtest::TempDir recordings;
	config_t *profile = nullptr;
};

} // namespace outhandlertest
