#pragma once

/* The output handler of the simple output mode, in its least form: one stream video encoder and one audio encoder
 * from the profile's "SimpleOutput" keys, shared by the stream, the recording and the replay buffer. */

#include "outputs/BasicOutputHandler.hpp"

struct SimpleOutput : BasicOutputHandler {
	ZOZEncoder videoStreaming;
	ZOZEncoder audioStreaming;

	/* Creates the encoders and the recording outputs from the profile; throws a C string naming what failed. */
	explicit SimpleOutput(ZOZBasic *main);
	~SimpleOutput() override;

	std::shared_future<void> SetupStreaming(zoz_service_t *service,
						std::function<void(bool)> continuation) override;
	bool StartStreaming(zoz_service_t *service) override;
	bool StartRecording() override;
	bool StartReplayBuffer() override;
	void Update() override;
	void SetupOutputs() override;

	/* The single-track end of SetupStreaming: creates or reuses "simple_stream" of `type`. */
	bool SetupStreamOutput(const std::string &type);
};
