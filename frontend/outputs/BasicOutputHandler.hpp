#pragma once

/* The output side of the main window: the engine outputs of one studio (stream, recording, replay buffer, virtual
 * camera), the relays that carry their signals to main-window slots, and helpers both output modes share. */

#include "util/ZOZRef.hpp"

#include <zoz.h>
#include <zoz-encoder.h>
#include <zoz-output.h>
#include <zoz-service.h>
#include <callback/calldata.h>
#include <callback/signal.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QMainWindow;
class StudioContext;
class MultitrackVideoOutput;
struct MultitrackVideoError;

using ZOZEncoder = ZOZRef<zoz_encoder_t, zoz_encoder_get_ref, zoz_encoder_release>;
using ZOZService = ZOZRef<zoz_service_t, zoz_service_get_ref, zoz_service_release>;

/* Process-wide output state, written by the output relays and read by the front-end API without the handler. */
extern std::atomic<bool> streamingActiveFlag;
extern std::atomic<bool> recordingActiveFlag;
extern std::atomic<bool> recordingPausedFlag;
extern std::atomic<bool> replayBufferActiveFlag;
extern std::atomic<bool> virtualCamActiveFlag;

/* One engine signal connection; connecting again first drops the old one, destruction disconnects. */
class OutputSignal {
public:
	OutputSignal() = default;
	OutputSignal(const OutputSignal &) = delete;
	OutputSignal &operator=(const OutputSignal &) = delete;
	~OutputSignal() { Disconnect(); }

	/* Connects `callback` with `data` to `signal` of `handler` (borrowed); a null handler only disconnects. */
	void Connect(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data);
	/* Drops the connection; waits for a call running on another thread. */
	void Disconnect();
	bool Connected() const { return handler != nullptr; }

private:
	signal_handler_t *handler = nullptr;
	const char *signal = nullptr;
	signal_callback_t callback = nullptr;
	void *data = nullptr;
};

/* Abstract owner of the engine outputs of the main window; SimpleOutput and AdvancedOutput derive from it. */
struct BasicOutputHandler {
	ZOZOutput fileOutput;
	ZOZOutput streamOutput;
	ZOZOutput replayBuffer;
	ZOZOutput virtualCam;
	/* Written by the relays on engine threads, read on the UI thread. */
	std::atomic<bool> streamingActive = false;
	std::atomic<bool> recordingActive = false;
	std::atomic<bool> delayActive = false;
	std::atomic<bool> replayBufferActive = false;
	std::atomic<bool> virtualCamActive = false;
	StudioContext &studio;
	/* The studio's window: the parent of the handler's dialogs and the receiver of the relays' queued calls. */
	QMainWindow *mainWindow = nullptr;
	std::unique_ptr<MultitrackVideoOutput> multitrackVideo;
	std::atomic<bool> multitrackVideoActive = false;
	zoz_view_t *virtualCamView = nullptr;
	video_t *virtualCamVideo = nullptr;
	ZOZScene vCamSourceScene;
	zoz_sceneitem_t *vCamSourceSceneItem = nullptr;
	std::string outputType;
	std::string lastError;
	/* Guarded by lastRecordingPathMutex: the file-changed relay swaps it on an output thread. */
	std::string lastRecordingPath;
	std::mutex lastRecordingPathMutex;

	OutputSignal startRecording;
	OutputSignal stopRecording;
	OutputSignal startReplayBuffer;
	OutputSignal stopReplayBuffer;
	OutputSignal startStreaming;
	OutputSignal stopStreaming;
	OutputSignal startVirtualCam;
	OutputSignal stopVirtualCam;
	OutputSignal deactivateVirtualCam;
	OutputSignal streamDelayStarting;
	OutputSignal streamStopping;
	OutputSignal recordStopping;
	OutputSignal recordFileChanged;
	OutputSignal replayBufferStopping;
	OutputSignal replayBufferSaved;

	/* Creates the virtual camera (when available) and the multitrack output (when enabled); throws C strings. */
	explicit BasicOutputHandler(StudioContext &studio);
	virtual ~BasicOutputHandler();

	/* Prepares the stream; `continuation` gets true when StartStreaming may follow; the future is ready once
	 * the set-up is over. */
	virtual std::shared_future<void> SetupStreaming(zoz_service_t *service,
							std::function<void(bool)> continuation) = 0;
	virtual bool StartStreaming(zoz_service_t *service) = 0;
	virtual bool StartRecording() = 0;
	virtual bool StartReplayBuffer() { return false; }
	virtual bool StartVirtualCam();
	/* The stop and active queries both output modes share: the stream through StreamingOutput (a running
	 * multitrack stream is asked to stop), the recording and the replay buffer through fileOutput and
	 * replayBuffer; a handler without such an output stops nothing and reports it inactive. */
	virtual void StopStreaming(bool force = false);
	virtual void StopRecording(bool force = false);
	virtual void StopReplayBuffer(bool force = false);
	virtual void StopVirtualCam();
	virtual bool StreamingActive();
	virtual bool RecordingActive();
	virtual bool ReplayBufferActive();
	virtual bool VirtualCamActive();
	/* Re-applies encoder settings; outputs may be active. */
	virtual void Update() = 0;
	/* Binds encoders to the global video and audio and encoders to outputs; only while no output is active. */
	virtual void SetupOutputs() = 0;
	virtual void UpdateVirtualCamOutputSource();
	virtual void DestroyVirtualCamView();
	virtual void DestroyVirtualCamScene();

	/* The output that carries the stream now (the multitrack one while it runs), new reference or none. */
	ZOZOutput StreamingOutput();
	/* Path of a new recording file (auto-remux turns "mp4" into "mkv" unless `isFFmpeg`); remembered as
	 * lastRecordingPath. */
	std::string GetRecordingFilename(const char *directory, const char *container, bool noSpace, bool overwrite,
					 const char *format, bool isFFmpeg);
	/* Copy of lastRecordingPath (any thread). */
	std::string LastRecordingPath();
	/* True while any of the six activity flags is set. */
	bool Active() const
	{
		return streamingActive || recordingActive || delayActive || replayBufferActive || virtualCamActive ||
		       multitrackVideoActive;
	}

	/* Borrowed outputs, null when this handler has none of that kind. */
	zoz_output_t *StreamOutput() const { return streamOutput.Get(); }
	zoz_output_t *FileOutput() const { return fileOutput.Get(); }
	zoz_output_t *ReplayBufferOutput() const { return replayBuffer.Get(); }
	zoz_output_t *VirtualCamOutput() const { return virtualCam.Get(); }

	/* (Re)connects the four stream relays ("starting", "stopping", "start", "stop") to `handler` (borrowed). */
	void ConnectStreamSignals(signal_handler_t *handler);
	void DisconnectStreamSignals();
	/* Connects the recording relays to fileOutput and the replay relays to replayBuffer. */
	void ConnectRecordingSignals();
	void ConnectReplayBufferSignals();
	/* Creates the replay buffer with the profile's hotkey bindings and connects its relays; throws `failure`. */
	void CreateReplayBuffer(const char *failure);

	/* The relays: engine signal callbacks whose data is the handler; each updates the flags, then invokes the
	 * main-window slot of the same meaning. */
	static void OnStreamDelayStarting(void *data, calldata_t *cd);
	static void OnStreamStopping(void *data, calldata_t *cd);
	static void OnStreamingStart(void *data, calldata_t *cd);
	static void OnStreamingStop(void *data, calldata_t *cd);
	static void OnRecordingStart(void *data, calldata_t *cd);
	static void OnRecordingStop(void *data, calldata_t *cd);
	static void OnRecordStopping(void *data, calldata_t *cd);
	static void OnRecordFileChanged(void *data, calldata_t *cd);
	static void OnReplayBufferStart(void *data, calldata_t *cd);
	static void OnReplayBufferStop(void *data, calldata_t *cd);
	static void OnReplayBufferStopping(void *data, calldata_t *cd);
	static void OnReplayBufferSaved(void *data, calldata_t *cd);
	static void OnVirtualCamStart(void *data, calldata_t *cd);
	static void OnVirtualCamStop(void *data, calldata_t *cd);
	static void OnVirtualCamDeactivate(void *data, calldata_t *cd);

	/* ======== multitrack: the multitrack video stream's set-up and its stream connections ======== */
	/* Prepares a multitrack stream on the global thread pool when multitrack video is enabled; `continuation`
	 * runs exactly once on the UI thread: nothing = take the single-track path, true = multitrack output ready,
	 * false = do not start. The future becomes ready once the continuation has returned. */
	std::shared_future<void> SetupMultitrackVideo(zoz_service_t *service, std::string audio_encoder_id,
						      size_t main_audio_mixer, std::optional<size_t> vod_track_mixer,
						      std::function<void(std::optional<bool>)> continuation);
	/* Settings of the multitrack stream dump file (new reference), or null when the dump is off. */
	zoz_data_t *StreamDumpSettings();
	/* The UI-thread end of a multitrack set-up: shows `error` (and offers the single-track path) or connects the
	 * stream relays to the prepared multitrack output, then runs `continuation` once. */
	void FinishMultitrackVideoSetup(QWidget *parent, zoz_service_t *service,
					const std::optional<MultitrackVideoError> &error,
					const std::function<void(std::optional<bool>)> &continuation);
	/* The multitrack output the four stream connections point at, kept alive while they do: its signal handler
	 * dies with it, and the connections are disconnected later (next set-up, single-track path, destruction). */
	ZOZOutput multitrackSignalOutput;
	/* ======== end of multitrack ======== */

protected:
	/* Applies the profile's network, delay and reconnect settings to the output that carries the stream, calls
	 * `beforeStart` (whether the protocol is of the RTMP family) and starts it; sets lastError on failure. */
	bool StartStreamOutput(zoz_service_t *service, const std::function<void(bool isRtmp)> &beforeStart);
	/* The start of SetupStreaming that both modes share once their encoders are updated: SetupOutputs when no
	 * output is active, the sign-in hook, then the stream output type for `service` (none: the set-up fails). */
	std::optional<std::string> PrepareStreamSetup(zoz_service_t *service);
	/* Gives `continuation` false and returns a future that is already ready: a set-up that ends before it began. */
	static std::shared_future<void> RefuseStreamSetup(const std::function<void(bool)> &continuation);
	/* The single-track end of a stream set-up: keeps streamOutput when it already has `type`, else creates one of
	 * `type` named `name` (a warning and false when that fails); then connects the four stream relays to it. */
	bool PrepareStreamOutput(const std::string &type, const char *name);
	/* Shows the critical box of a failed start on the main window, titled with the translated `titleKey`: the
	 * output's (borrowed) last error, or the generic start failure text when it has none. */
	void ShowStartFailure(zoz_output_t *output, const char *titleKey);
	/* Starts `output` (borrowed); on failure shows ShowStartFailure with `titleKey` and returns false. */
	bool StartOutput(zoz_output_t *output, const char *titleKey);

	/* Lets queued UI-thread work find out whether the handler still exists. */
	std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true);
};

/* The output type id for the service's protocol, or none (reasons are logged). */
std::optional<std::string> GetStreamOutputType(const zoz_service_t *service);
/* Clears the output's audio track 1 when its encoder is named `encoderName`. */
void ClearArchiveAudioTrack(zoz_output_t *output, const char *encoderName);
/* Whether the service (by its "service" setting) offers an archive track. */
bool IsVodTrackService(const char *serviceName);
/* A profile track number (1..6) read from AdvOut/`key`; out of range gives `fallback` with a warning. */
int ClampTrackNumber(const char *key, long long value, int fallback);
