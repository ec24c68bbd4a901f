#pragma once

/* The output handler of the simple output mode: stream encoders from the profile's "SimpleOutput" keys, an archive
 * audio encoder for the video-on-demand track, and recording encoders chosen by the recording quality ("Stream"
 * shares the stream encoders, "Small" and "HQ" have their own, "Lossless" records with an FFmpeg output). */

#include "outputs/BasicOutputHandler.hpp"

#include <zoz-audio.h>

#include <string>

/* The engine encoder type id of a simple-mode encoder name; unknown names give x264. */
const char *SimpleEncoderNameToId(const char *name);

/* The constant rate factor a recording of quality `quality` uses for an output of `cx` x `cy`. */
int SimpleRecordingRateFactor(const std::string &quality, bool lowCPUx264, uint32_t cx, uint32_t cy);

/* The muxer settings of a recording: fragmented containers get the fragmenting movflags unless `custom` sets its
 * own. */
std::string SimpleMuxerSettings(const char *container, const char *custom, bool lossless);

struct SimpleOutput : BasicOutputHandler {
	ZOZEncoder audioStreaming;
	ZOZEncoder videoStreaming;
	ZOZEncoder audioRecording;
	ZOZEncoder audioArchive;
	ZOZEncoder videoRecording;
	ZOZEncoder audioTrack[MAX_AUDIO_MIXES];

	std::string videoEncoder;
	std::string videoQuality;
	bool usingRecordingPreset = false;
	bool ffmpegOutput = false;
	bool lowCPUx264 = false;

	/* Creates the encoders and the recording outputs from the profile; throws a C string naming what failed. */
	explicit SimpleOutput(StudioContext &studio);
	~SimpleOutput() override;

	std::shared_future<void> SetupStreaming(zoz_service_t *service,
						std::function<void(bool)> continuation) override;
	bool StartStreaming(zoz_service_t *service) override;
	bool StartRecording() override;
	bool StartReplayBuffer() override;
	void Update() override;
	void SetupOutputs() override;

	/* The profile's audio bitrate snapped to one the stream audio family offers. */
	int GetAudioBitrate() const;
	/* (Re)creates the recording encoders (or the lossless FFmpeg output) from the recording quality. */
	void LoadRecordingPreset();
	/* Applies the recording quality to the recording video and audio encoders. */
	void UpdateRecordingSettings();
	void UpdateRecordingAudioSettings();
	/* Whether the stream carries the archive audio as a second track. */
	bool IsVodTrackEnabled(zoz_service_t *service);
	/* Attaches the recording encoders to the file output and the replay buffer; not while either runs. */
	void UpdateRecording();
	/* Writes path, limits and muxer settings into the replay buffer (`replay`) or the file output. */
	bool ConfigureRecording(bool replay);

	/* The single-track end of SetupStreaming: creates or reuses "simple_stream" of `type`. */
	bool SetupStreamOutput(zoz_service_t *service, const std::string &type);
};
