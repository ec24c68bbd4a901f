#pragma once

/* The output handler of the advanced output mode: separately configured stream and recording encoders, six audio
 * tracks per purpose, the FFmpeg custom output, the replay buffer and the stream's archive track. */

#include "outputs/BasicOutputHandler.hpp"

#include <zoz-data.h>

#include <array>
#include <optional>

/* The encoder settings file `fileName` of the current profile as a new data object (empty when unreadable). */
zoz_data_t *LoadEncoderSettings(const char *fileName);

struct AdvancedOutput : BasicOutputHandler {
	ZOZEncoder streamAudioEnc;
	ZOZEncoder streamArchiveEnc;
	std::array<ZOZEncoder, 6> streamTrack;
	std::array<ZOZEncoder, 6> recordTrack;
	ZOZEncoder videoStreaming;
	ZOZEncoder videoRecording;
	bool ffmpegOutput = false;
	bool ffmpegRecording = false;
	bool useStreamEncoder = false;
	bool useStreamAudioEncoder = false;
	bool usesBitrate = false;

	/* Creates the encoders and the recording outputs from the profile; throws a C string naming what failed. */
	explicit AdvancedOutput(StudioContext &studio);
	~AdvancedOutput() override;

	std::shared_future<void> SetupStreaming(zoz_service_t *service,
						std::function<void(bool)> continuation) override;
	bool StartStreaming(zoz_service_t *service) override;
	bool StartRecording() override;
	bool StartReplayBuffer() override;
	void Update() override;
	void SetupOutputs() override;

	void UpdateStreamSettings();
	void UpdateRecordingSettings();
	void UpdateAudioSettings();
	/* Whether the service's protocol streams several audio tracks (SRT, RIST). */
	bool AllowsMultiTrack();
	/* The mixer index of the archive track, when the profile and the service enable one. */
	std::optional<size_t> VodTrackMixerIdx(zoz_service_t *service);
	/* Track<i+1>Bitrate snapped to what encoder `id` offers. */
	int GetAudioBitrate(size_t i, const char *id) const;
	void ConfigureStreaming();
	void ConfigureRecording();
	void SetupFFmpeg();

	/* The single-track end of SetupStreaming: creates or reuses "adv_stream" of `type` and binds encoders. */
	bool SetupStreamOutput(const std::string &type, bool multiTrack, int64_t trackMask);
	/* Encoder refresh shared by StartRecording and StartReplayBuffer. */
	void PrepareRecordingEncoders();
};
