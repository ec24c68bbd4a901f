#pragma once

#include <zoz.h>

/* The output side of the main window: streaming, recording, replay buffer and virtual camera. */
struct BasicOutputHandler {
	virtual ~BasicOutputHandler() = default;

	/* Borrowed outputs, null when this handler has none of that kind. */
	virtual zoz_output_t *StreamOutput() const { return nullptr; }
	virtual zoz_output_t *FileOutput() const { return nullptr; }
	virtual zoz_output_t *ReplayBufferOutput() const { return nullptr; }
	virtual zoz_output_t *VirtualCamOutput() const { return nullptr; }

	virtual bool StreamingActive() const { return false; }
	virtual bool RecordingActive() const { return false; }
	virtual bool ReplayBufferActive() const { return false; }
	virtual bool VirtualCamActive() const { return false; }
	/* True while any output runs (video reset refuses then). */
	bool Active() const
	{
		return StreamingActive() || RecordingActive() || ReplayBufferActive() || VirtualCamActive();
	}

	virtual void StopReplayBuffer(bool /*force*/) {}
	virtual void UpdateVirtualCamOutputSource() {}

	/* ======== multitrack ("multitrack" adds its declarations here) ======== */
	/* ======== end of multitrack ======== */
};
