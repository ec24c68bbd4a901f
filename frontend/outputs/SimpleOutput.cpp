#include "outputs/SimpleOutput.hpp"

#include "outputs/MultitrackVideoOutput.hpp"
#include "outputs/audio-encoders.hpp"
#include "settings/encoder-types.hpp"
#include "util/file-names.hpp"
#include "window/ZOZBasic.hpp"

#include <zoz-audio.h>
#include <zoz-data.h>
#include <zoz-video.h>
#include <util/base.h>
#include <util/config-file.h>

#include <cstring>
#include <strings.h>

namespace {

const char *Text(const char *value)
{
	return value ? value : "";
}

/* The engine encoder id of the simple mode's "StreamEncoder" choice; unknown choices fall back to x264. */
std::string SimpleVideoEncoderId(const char *choice)
{
	if (!choice || !*choice || strcmp(choice, "x264") == 0)
		return "zoz_x264";
	if (EncoderTypeRegistered(choice))
		return choice;
	blog(LOG_WARNING, "Simple output: video encoder '%s' is not available; using x264", choice);
	return "zoz_x264";
}

std::string SimpleAudioEncoderId(const char *choice, int bitrate)
{
	if (choice && strcmp(choice, "opus") == 0)
		return "ffmpeg_opus";
	const char *aac = GetAACSimpleEncoderForBitrate(bitrate);
	return aac ? aac : "ffmpeg_aac";
}

} // namespace

SimpleOutput::SimpleOutput(ZOZBasic *main) : BasicOutputHandler(main)
{
	config_t *config = main->Config();
	const char *recFormat = Text(config_get_string(config, "SimpleOutput", "RecFormat2"));
	const char *quality = config_get_string(config, "SimpleOutput", "RecQuality");
	if (quality && strcmp(quality, "Stream") != 0)
		blog(LOG_INFO, "Simple output: recording quality '%s' records with the stream encoders", quality);

	std::string videoId = SimpleVideoEncoderId(config_get_string(config, "SimpleOutput", "StreamEncoder"));
	videoStreaming =
		ZOZEncoder::Adopt(zoz_video_encoder_create(videoId.c_str(), "simple_video_stream", nullptr, nullptr));
	if (!videoStreaming)
		throw "Failed to create streaming video encoder (simple output)";

	int abitrate = (int)config_get_uint(config, "SimpleOutput", "ABitrate");
	std::string audioId =
		SimpleAudioEncoderId(config_get_string(config, "SimpleOutput", "StreamAudioEncoder"), abitrate);
	audioStreaming = ZOZEncoder::Adopt(
		zoz_audio_encoder_create(audioId.c_str(), "simple_audio_stream", nullptr, 0, nullptr));
	if (!audioStreaming)
		throw "Failed to create streaming audio encoder (simple output)";

	bool hybrid = strcmp(recFormat, "hybrid_mp4") == 0;
	fileOutput = ZOZOutput::Adopt(
		zoz_output_create(hybrid ? "mp4_output" : "ffmpeg_muxer", "simple_file_output", nullptr, nullptr));
	if (!fileOutput)
		throw "Failed to create recording output (simple output)";
	ConnectRecordingSignals();

	if (config_get_bool(config, "SimpleOutput", "RecRB"))
		CreateReplayBuffer("Failed to create replay buffer output (simple output)");
}

SimpleOutput::~SimpleOutput()
{
	audioStreaming.reset();
	videoStreaming.reset();
}

void SimpleOutput::Update()
{
	config_t *config = mainWindow->Config();
	int vbitrate = (int)config_get_uint(config, "SimpleOutput", "VBitrate");
	int abitrate = (int)config_get_uint(config, "SimpleOutput", "ABitrate");
	bool ignoreRecommended = config_get_bool(config, "Stream1", "IgnoreRecommended");

	zoz_data_t *video = zoz_data_create();
	zoz_data_t *audio = zoz_data_create();
	zoz_data_set_string(video, "rate_control", "CBR");
	zoz_data_set_int(video, "bitrate", vbitrate);
	if (const char *preset = config_get_string(config, "SimpleOutput", "Preset"))
		zoz_data_set_string(video, "preset", preset);
	zoz_data_set_string(audio, "rate_control", "CBR");
	zoz_data_set_int(audio, "bitrate", abitrate);

	if (zoz_service_t *service = mainWindow->GetService()) {
		zoz_service_apply_encoder_settings(service, video, audio);
		if (ignoreRecommended) {
			zoz_data_set_int(video, "bitrate", vbitrate);
			zoz_data_set_int(audio, "bitrate", abitrate);
		}
	}

	zoz_encoder_update(videoStreaming, video);
	zoz_encoder_update(audioStreaming, audio);
	zoz_data_release(video);
	zoz_data_release(audio);
}

void SimpleOutput::SetupOutputs()
{
	zoz_encoder_set_video(videoStreaming, zoz_get_video());
	zoz_encoder_set_audio(audioStreaming, zoz_get_audio());
	for (zoz_output_t *output : {streamOutput.Get(), fileOutput.Get(), replayBuffer.Get()}) {
		if (!output)
			continue;
		zoz_output_set_video_encoder(output, videoStreaming);
		zoz_output_set_audio_encoder(output, audioStreaming, 0);
	}
}

std::shared_future<void> SimpleOutput::SetupStreaming(zoz_service_t *service, std::function<void(bool)> continuation)
{
	Update();
	std::optional<std::string> type = PrepareStreamSetup(service);
	if (!type)
		return RefuseStreamSetup(continuation);

	auto step = [this, type = *type, continuation = std::move(continuation)](std::optional<bool> decided) {
		continuation(decided ? *decided : SetupStreamOutput(type));
	};
	return SetupMultitrackVideo(service, zoz_encoder_get_id(audioStreaming), 0, std::nullopt, std::move(step));
}

bool SimpleOutput::SetupStreamOutput(const std::string &type)
{
	if (!PrepareStreamOutput(type, "simple_stream"))
		return false;
	zoz_output_set_video_encoder(streamOutput, videoStreaming);
	zoz_output_set_audio_encoder(streamOutput, audioStreaming, 0);
	return true;
}

bool SimpleOutput::StartStreaming(zoz_service_t *service)
{
	return StartStreamOutput(service, nullptr);
}

bool SimpleOutput::StartRecording()
{
	Update();
	if (!Active())
		SetupOutputs();
	config_t *config = mainWindow->Config();
	const char *folder = config_get_string(config, "SimpleOutput", "FilePath");
	const char *container = Text(config_get_string(config, "SimpleOutput", "RecFormat2"));
	bool noSpace = config_get_bool(config, "SimpleOutput", "FileNameWithoutSpace");
	const char *format = Text(config_get_string(config, "Output", "FilenameFormatting"));
	bool overwrite = config_get_bool(config, "Output", "OverwriteIfExists");

	std::string path = GetRecordingFilename(folder, container, noSpace, overwrite, format, false);
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "path", path.c_str());
	zoz_output_update(fileOutput, settings);
	zoz_data_release(settings);
	return StartOutput(fileOutput, "Output.StartRecordingFailed");
}

bool SimpleOutput::StartReplayBuffer()
{
	if (!replayBuffer)
		return false;
	Update();
	if (!Active())
		SetupOutputs();
	config_t *config = mainWindow->Config();
	const char *folder = Text(config_get_string(config, "SimpleOutput", "FilePath"));
	const char *container = Text(config_get_string(config, "SimpleOutput", "RecFormat2"));
	bool noSpace = config_get_bool(config, "SimpleOutput", "FileNameWithoutSpace");
	const char *format = Text(config_get_string(config, "Output", "FilenameFormatting"));
	std::string pattern = AddFilenamePrefixSuffix(format, config_get_string(config, "SimpleOutput", "RecRBPrefix"),
						      config_get_string(config, "SimpleOutput", "RecRBSuffix"));

	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "directory", folder);
	zoz_data_set_string(settings, "format", pattern.c_str());
	zoz_data_set_string(settings, "extension", ContainerFileExtension(container).c_str());
	zoz_data_set_bool(settings, "allow_spaces", !noSpace);
	zoz_data_set_int(settings, "max_time_sec", config_get_int(config, "SimpleOutput", "RecRBTime"));
	/* The simple mode's encoders are always bitrate-controlled, so only time limits the buffer. */
	zoz_data_set_int(settings, "max_size_mb", 0);
	zoz_output_update(replayBuffer, settings);
	zoz_data_release(settings);
	return StartOutput(replayBuffer, "Output.StartReplayFailed");
}
