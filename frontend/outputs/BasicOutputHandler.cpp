/*
 * Holds the stream, recording, replay buffer and virtual camera outputs shared by the output
 * modes, starts and stops them, and relays their signals to the main window. A typical stream
 * start goes through PrepareStreamSetup, PrepareStreamOutput and StartStreamOutput; the engine
 * then answers with signals, whose static callbacks update the atomic flags and invoke window
 * slots by name. StreamingOutput() decides whether the multitrack or the single-track output is
 * meant, so multitrackVideoActive has to be cleared whenever a multitrack stream fails or ends.
 * Work queued to the UI thread checks aliveToken before it uses the handler. The free functions at
 * the end choose an output type for a service and check track settings.
 */
#include "outputs/BasicOutputHandler.hpp"

#include "outputs/MultitrackVideoOutput.hpp"
#include "components/ZOZMessageBox.hpp"
#include "studio/Auth.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "outputs/VCamConfig.hpp"
#include "util/basic-ini-keys.hpp"

#include <QMainWindow>

#include <zoz-audio.h>
#include <zoz-data.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-video.h>
#include <util/base.h>
#include <util/config-file.h>
#include <util/platform.h>

#include <QMetaObject>
#include <QPointer>

#include <cstring>
#include <strings.h>

// Process-wide copies of the handler's state. They are atomic because the relays write them on
// engine output threads while other threads may read them.
std::atomic<bool> streamingActiveFlag = false;
std::atomic<bool> recordingActiveFlag = false;
std::atomic<bool> recordingPausedFlag = false;
std::atomic<bool> replayBufferActiveFlag = false;
std::atomic<bool> virtualCamActiveFlag = false;

// Replaces the previous connection, so connecting twice does not deliver a signal twice. A null
// handler leaves the object disconnected.
void OutputSignal::Connect(signal_handler_t *handler_, const char *signal_, signal_callback_t callback_, void *data_)
{
	Disconnect();
	if (!handler_)
		return;
	/* A reference connection keeps the handler (and its output) alive, so disconnecting later is always safe
	 * even when the output that carried the stream has been let go meanwhile. */
	signal_handler_connect_ref(handler_, signal_, callback_, data_);
	handler = handler_;
	signal = signal_;
	callback = callback_;
	data = data_;
}

// May be called repeatedly: a null `handler` marks the disconnected state. The four stored values
// have to be the ones used to connect, since they identify the connection to be removed.
void OutputSignal::Disconnect()
{
	if (!handler)
		return;
	signal_handler_disconnect(handler, signal, callback, data);
	handler = nullptr;
	signal = nullptr;
	callback = nullptr;
	data = nullptr;
}

// A missing output yields a null handler, which OutputSignal::Connect turns into a plain
// disconnect.
static signal_handler_t *SignalsOf(zoz_output_t *output)
{
	return output ? zoz_output_get_signal_handler(output) : nullptr;
}

// Creates the virtual camera output when one is available and decides whether this handler gets a
// multitrack object. That decision is made once, here, from the profile and the current service.
BasicOutputHandler::BasicOutputHandler(StudioContext &studio) : studio(studio), mainWindow(studio.StudioWindow())
{
	if (studio.VirtualCamAvailable()) {
		virtualCam =
			ZOZOutput::Adopt(zoz_output_create("virtualcam_output", "virtualcam_output", nullptr, nullptr));
		signal_handler_t *handlerSignals = SignalsOf(virtualCam);
		startVirtualCam.Connect(handlerSignals, "start", OnVirtualCamStart, this);
		stopVirtualCam.Connect(handlerSignals, "stop", OnVirtualCamStop, this);
		deactivateVirtualCam.Connect(handlerSignals, "deactivate", OnVirtualCamDeactivate, this);
	}

	config_t *config = studio.ProfileConfig();
	bool multitrack = config && cfg::get_bool(config, basic_ini::Stream1::EnableMultitrackVideo);
	// Without a choice stored by the user, the service decides: multitrack is on only if its
	// settings carry a configuration URL.
	if (config && !cfg::has_user_value(config, basic_ini::Stream1::EnableMultitrackVideo)) {
		multitrack = false;
		if (zoz_service_t *service = studio.StreamService()) {
			zoz_data_t *settings = zoz_service_get_settings(service);
			multitrack =
				settings && zoz_data_has_user_value(settings, "multitrack_video_configuration_url");
			zoz_data_release(settings);
		}
	}
	if (multitrack)
		multitrackVideo = std::make_unique<MultitrackVideoOutput>();
}

// The token is cleared first so that calls still queued to the UI thread give up. The signals go
// next, because their callbacks hold a raw `this`, and the outputs are released last. Destroy the
// handler on the UI thread: the queued calls test the token there without a lock.
BasicOutputHandler::~BasicOutputHandler()
{
	*aliveToken = false;
	replayBufferSaved.Disconnect();
	replayBufferStopping.Disconnect();
	recordFileChanged.Disconnect();
	recordStopping.Disconnect();
	streamStopping.Disconnect();
	streamDelayStarting.Disconnect();
	deactivateVirtualCam.Disconnect();
	stopVirtualCam.Disconnect();
	startVirtualCam.Disconnect();
	stopStreaming.Disconnect();
	startStreaming.Disconnect();
	stopReplayBuffer.Disconnect();
	startReplayBuffer.Disconnect();
	stopRecording.Disconnect();
	startRecording.Disconnect();
	multitrackVideo.reset();
	virtualCam.reset();
	replayBuffer.reset();
	streamOutput.reset();
	fileOutput.reset();
}

// Points the four stream signals at one handler, replacing whatever they were connected to. Both
// the single-track and the multitrack output use this, so one set of callbacks serves either; a
// null handler disconnects all four.
void BasicOutputHandler::ConnectStreamSignals(signal_handler_t *handler)
{
	streamDelayStarting.Connect(handler, "starting", OnStreamDelayStarting, this);
	streamStopping.Connect(handler, "stopping", OnStreamStopping, this);
	startStreaming.Connect(handler, "start", OnStreamingStart, this);
	stopStreaming.Connect(handler, "stop", OnStreamingStop, this);
}

void BasicOutputHandler::DisconnectStreamSignals()
{
	streamDelayStarting.Disconnect();
	streamStopping.Disconnect();
	startStreaming.Disconnect();
	stopStreaming.Disconnect();
}

// Call this after fileOutput has been assigned; a later replacement of the output needs a new
// call, as the connections stay with the old one.
void BasicOutputHandler::ConnectRecordingSignals()
{
	signal_handler_t *handlerSignals = SignalsOf(fileOutput);
	startRecording.Connect(handlerSignals, "start", OnRecordingStart, this);
	stopRecording.Connect(handlerSignals, "stop", OnRecordingStop, this);
	recordStopping.Connect(handlerSignals, "stopping", OnRecordStopping, this);
	recordFileChanged.Connect(handlerSignals, "file_changed", OnRecordFileChanged, this);
}

void BasicOutputHandler::ConnectReplayBufferSignals()
{
	signal_handler_t *handlerSignals = SignalsOf(replayBuffer);
	startReplayBuffer.Connect(handlerSignals, "start", OnReplayBufferStart, this);
	stopReplayBuffer.Connect(handlerSignals, "stop", OnReplayBufferStop, this);
	replayBufferStopping.Connect(handlerSignals, "stopping", OnReplayBufferStopping, this);
	replayBufferSaved.Connect(handlerSignals, "saved", OnReplayBufferSaved, this);
}

// Creates the replay buffer with its saved hotkey, or with none when the profile has no text for
// it. On failure the pointer `failure` itself is thrown, so it has to refer to text that outlives
// the call, such as a literal.
void BasicOutputHandler::CreateReplayBuffer(const char *failure)
{
	const char *hotkeyText = cfg::get_string(studio.ProfileConfig(), basic_ini::Hotkeys::ReplayBuffer);
	zoz_data_t *hotkey = hotkeyText && *hotkeyText ? zoz_data_create_from_json(hotkeyText) : nullptr;
	replayBuffer = ZOZOutput::Adopt(zoz_output_create("replay_buffer", Str("ReplayBuffer"), nullptr, hotkey));
	zoz_data_release(hotkey);
	if (!replayBuffer)
		throw failure;
	ConnectReplayBufferSignals();
}

// Both conditions are needed: the multitrack object can exist while an ordinary stream is running.
// The result may be null when no output has been created yet.
ZOZOutput BasicOutputHandler::StreamingOutput()
{
	if (multitrackVideo && multitrackVideoActive)
		return multitrackVideo->StreamingOutput();
	return streamOutput;
}

// Builds the path and remembers it as the last recording, which OnRecordingStop later checks on
// disk.
std::string BasicOutputHandler::GetRecordingFilename(const char *directory, const char *container, bool noSpace,
						     bool overwrite, const char *format, bool isFFmpeg)
{
	config_t *config = studio.ProfileConfig();
	std::string ext = container ? container : "";
	// A file to be remuxed afterwards is first written as mkv: with AutoRemux on, "mp4" becomes
	// "mkv", while "mov" stays as it is. FFmpeg output keeps its container.
	if (!isFFmpeg && config && cfg::get_bool(config, basic_ini::Video::AutoRemux) && ext == "mp4")
		ext = "mkv";

	std::string path = BuildOutputFilePath(directory, ext.c_str(), noSpace, overwrite, format);
	// The lock is needed because OnRecordFileChanged replaces the path on an engine thread.
	std::lock_guard<std::mutex> lock(lastRecordingPathMutex);
	lastRecordingPath = path;
	return path;
}

// Returns a copy made under the lock; a reference could change while the caller reads it.
std::string BasicOutputHandler::LastRecordingPath()
{
	std::lock_guard<std::mutex> lock(lastRecordingPathMutex);
	return lastRecordingPath;
}

static const char *TextOf(const char *value)
{
	return value ? value : "";
}

// Applies the profile's network, delay and reconnect settings to the output in use and starts it.
// Returns false on failure, with multitrackVideoActive cleared so that later queries no longer
// look at the multitrack output.
bool BasicOutputHandler::StartStreamOutput(zoz_service_t *service, const std::function<void(bool isRtmp)> &beforeStart)
{
	if (streamOutput)
		zoz_output_set_service(streamOutput, service);

	config_t *config = studio.ProfileConfig();
	bool reconnect = cfg::get_bool(config, basic_ini::Output::Reconnect);
	int retryDelay = (int)cfg::get_uint(config, basic_ini::Output::RetryDelay);
	int maxRetries = (int)cfg::get_uint(config, basic_ini::Output::MaxRetries);
	bool useDelay = cfg::get_bool(config, basic_ini::Output::DelayEnable);
	int delaySec = (int)cfg::get_int(config, basic_ini::Output::DelaySec);
	bool preserveDelay = cfg::get_bool(config, basic_ini::Output::DelayPreserve);
	const char *bindIP = TextOf(cfg::get_string(config, basic_ini::Output::BindIP));
	const char *ipFamily = TextOf(cfg::get_string(config, basic_ini::Output::IPFamily));
	bool enableNewSocketLoop = cfg::get_bool(config, basic_ini::Output::NewSocketLoopEnable);
	bool enableLowLatencyMode = cfg::get_bool(config, basic_ini::Output::LowLatencyEnable);
	bool enableDynBitrate = cfg::get_bool(config, basic_ini::Output::DynamicBitrate);

	// Settings that clash with multitrack are checked before the output is changed, so a refusal
	// here leaves its settings as they were.
	if (multitrackVideo && multitrackVideoActive &&
	    !multitrackVideo->CheckIncompatibleSettings(mainWindow, config, service, useDelay, enableNewSocketLoop,
							enableDynBitrate)) {
		multitrackVideoActive = false;
		return false;
	}

	const char *protocol = service ? zoz_service_get_protocol(service) : nullptr;
	// Compares four characters without regard to case, so both "RTMP" and "RTMPS" count as RTMP.
	bool isRtmp = protocol && strncasecmp(protocol, "rtmp", 4) == 0;

	ZOZOutput output = StreamingOutput();
	if (!output) {
		// There is no output to ask for an error, so the text left by an earlier attempt is
		// dropped.
		lastError.clear();
		blog(LOG_WARNING, "Stream output type '%s' failed to start!%s%s", outputType.c_str(), "", "");
		multitrackVideoActive = false;
		return false;
	}

	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "bind_ip", bindIP);
	zoz_data_set_string(settings, "ip_family", ipFamily);
	zoz_data_set_bool(settings, "new_socket_loop_enabled", enableNewSocketLoop);
	zoz_data_set_bool(settings, "low_latency_mode_enabled", enableLowLatencyMode);
	zoz_data_set_bool(settings, "dyn_bitrate", enableDynBitrate);
	zoz_output_update(output, settings);
	zoz_data_release(settings);

	// Disabled features are passed as zero rather than skipped, because the output may be reused
	// and still hold earlier values. With DelayEnable off and DelaySec at 20, the delay set is 0.
	zoz_output_set_delay(output, useDelay ? (uint32_t)delaySec : 0, preserveDelay ? ZOZ_OUTPUT_DELAY_PRESERVE : 0);
	zoz_output_set_reconnect_settings(output, reconnect ? maxRetries : 0, retryDelay);

	// The hook runs after the output has its settings and right before the start, the last point
	// where a caller can still adjust something that depends on the protocol.
	if (beforeStart)
		beforeStart(isRtmp);

	if (zoz_output_start(output)) {
		if (multitrackVideo && multitrackVideoActive)
			multitrackVideo->StartedStreaming();
		return true;
	}

	// The local `output` still refers to the output that failed, so its error can be read even
	// though StreamingOutput() may now return another one.
	multitrackVideoActive = false;
	const char *error = zoz_output_get_last_error(output);
	// A null and an empty error text are treated alike, as no error given.
	bool hasError = error && *error;
	lastError = hasError ? error : "";
	blog(LOG_WARNING, "Stream output type '%s' failed to start!%s%s", zoz_output_get_id(output),
	     hasError ? "  Last Error: " : "", hasError ? error : "");
	return false;
}

// A forced stop goes straight to the output in use, multitrack or not. An ordinary stop of a
// multitrack stream goes through its own object instead.
void BasicOutputHandler::StopStreaming(bool force)
{
	ZOZOutput output = StreamingOutput();
	if (force && output)
		zoz_output_force_stop(output);
	else if (multitrackVideo && multitrackVideoActive)
		multitrackVideo->StopStreaming();
	else if (output)
		zoz_output_stop(output);
}

// Does nothing without an output, so callers need not check whether one was created.
static void StopOutput(zoz_output_t *output, bool force)
{
	if (!output)
		return;
	if (force)
		zoz_output_force_stop(output);
	else
		zoz_output_stop(output);
}

void BasicOutputHandler::StopRecording(bool force)
{
	StopOutput(fileOutput, force);
}

void BasicOutputHandler::StopReplayBuffer(bool force)
{
	StopOutput(replayBuffer, force);
}

// Asks the engine about the output in use instead of reading streamingActive, which changes only
// when a start or stop signal arrives.
bool BasicOutputHandler::StreamingActive()
{
	ZOZOutput output = StreamingOutput();
	return output && zoz_output_active(output);
}

bool BasicOutputHandler::RecordingActive()
{
	return fileOutput && zoz_output_active(fileOutput);
}

bool BasicOutputHandler::ReplayBufferActive()
{
	return replayBuffer && zoz_output_active(replayBuffer);
}

// First step of a stream set-up. An empty result means that no output type fits the service, and
// the caller has to refuse the stream.
std::optional<std::string> BasicOutputHandler::PrepareStreamSetup(zoz_service_t *service)
{
	// While an output is active the set-up is skipped, so that a running recording, for example,
	// is not set up again underneath itself.
	if (!Active())
		SetupOutputs();
	if (std::shared_ptr<Auth> auth = studio.ServiceAuth())
		auth->OnStreamConfig();
	return GetStreamOutputType(service);
}

// Reports the refusal at once on the calling thread and returns a future that is already ready, so
// a caller waiting on it does not block.
std::shared_future<void> BasicOutputHandler::RefuseStreamSetup(const std::function<void(bool)> &continuation)
{
	continuation(false);
	std::promise<void> promise;
	promise.set_value();
	return promise.get_future().share();
}

// Reuses the current output when the type is unchanged and creates a new one otherwise, for
// instance on a change from "rtmp_output" to "ffmpeg_mpegts_muxer".
bool BasicOutputHandler::PrepareStreamOutput(const std::string &type, const char *name)
{
	if (outputType != type || !streamOutput) {
		DisconnectStreamSignals();
		streamOutput = ZOZOutput::Adopt(zoz_output_create(type.c_str(), name, nullptr, nullptr));
		if (!streamOutput) {
			blog(LOG_WARNING, "Creation of stream output type '%s' failed!", type.c_str());
			// Clearing the type keeps it in step with the missing output; the next call tries to
			// create one again.
			outputType.clear();
			return false;
		}
		outputType = type;
	}
	// A reused output is connected again too, since a multitrack set-up in between disconnects
	// these signals or points them elsewhere.
	ConnectStreamSignals(zoz_output_get_signal_handler(streamOutput));
	return true;
}

// Falls back to a generic translated text when the output gives no reason, so the dialog is not
// left blank.
void BasicOutputHandler::ShowStartFailure(zoz_output_t *output, const char *titleKey)
{
	const char *error = zoz_output_get_last_error(output);
	QString text = error && *error ? QString::fromUtf8(error) : TranslateQStr("Output.StartFailedGeneric");
	ZOZMessageBox::critical(mainWindow, TranslateQStr(titleKey), text);
}

bool BasicOutputHandler::StartOutput(zoz_output_t *output, const char *titleKey)
{
	if (zoz_output_start(output))
		return true;
	ShowStartFailure(output, titleKey);
	return false;
}

/* ---- virtual camera ---- */

bool BasicOutputHandler::StartVirtualCam()
{
	if (!studio.VirtualCamAvailable() || !virtualCam)
		return false;

	// The program view can use the main video directly. The other types need a view of their own,
	// whose source is set separately.
	bool program = studio.VirtualCamSetup().type == VCamOutputType::ProgramView;
	if (!virtualCamView && !program)
		virtualCamView = zoz_view_create();

	// Has to follow the creation of the view, because the update returns early without one, and it
	// comes before the start so that the camera begins with its chosen source.
	UpdateVirtualCamOutputSource();

	// The video is kept until DestroyVirtualCamView clears it, so a further start without a
	// teardown in between does not add the view again.
	if (!virtualCamVideo) {
		virtualCamVideo = program ? zoz_get_video() : zoz_view_add(virtualCamView);
		if (!virtualCamVideo)
			return false;
	}

	zoz_output_set_media(virtualCam, virtualCamVideo, zoz_get_audio());
	if (!Active())
		SetupOutputs();

	bool success = zoz_output_start(virtualCam);
	// A failed start tears the view down here instead of leaving that to the "deactivate" signal.
	if (!success) {
		ShowStartFailure(virtualCam, "Output.StartVirtualCamFailed");
		DestroyVirtualCamView();
	}

	studio.LogVirtualCamSetup(true);
	return success;
}

// Only asks the output to stop. The view remains until the "deactivate" signal queues its
// teardown.
void BasicOutputHandler::StopVirtualCam()
{
	if (studio.VirtualCamAvailable() && virtualCam)
		zoz_output_stop(virtualCam);
}

bool BasicOutputHandler::VirtualCamActive()
{
	return studio.VirtualCamAvailable() && virtualCam && zoz_output_active(virtualCam);
}

// Returning false ends the enumeration after the first item. In an empty scene it is not called,
// so the caller has to set its pointer to null beforehand.
static bool FirstItem(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	*static_cast<zoz_sceneitem_t **>(param) = item;
	return false;
}

// Works out which source the camera's view should show and sets it on channel 0. Without a view,
// as before a start or with the program view, there is nothing to update.
void BasicOutputHandler::UpdateVirtualCamOutputSource()
{
	if (!studio.VirtualCamAvailable() || !virtualCamView)
		return;

	ZOZSource wanted;
	switch (studio.VirtualCamSetup().type) {
	case VCamOutputType::Invalid:
	// These types do not use the view's source, so the private scene is dropped and the view is
	// left alone.
	case VCamOutputType::ProgramView:
		DestroyVirtualCamScene();
		return;
	case VCamOutputType::SceneOutput:
		DestroyVirtualCamScene();
		wanted = ZOZSourceAdopt(zoz_get_source_by_name(studio.VirtualCamSetup().scene.c_str()));
		break;
	// A single source is shown through a private scene, which lets it be scaled to fit the
	// picture. The scene is kept between updates, and only its one item is exchanged.
	case VCamOutputType::SourceOutput: {
		ZOZSource source = ZOZSourceAdopt(zoz_get_source_by_name(studio.VirtualCamSetup().source.c_str()));
		if (!vCamSourceScene)
			vCamSourceScene = ZOZScene::Adopt(zoz_scene_create_private("vcam_source"));
		if (!vCamSourceScene)
			break;
		zoz_source_t *sceneSource = zoz_scene_get_source(vCamSourceScene);
		wanted = sceneSource;

		/* The item is looked up again rather than trusted: the engine drops it when its source goes away. */
		vCamSourceSceneItem = nullptr;
		zoz_scene_enum_items(vCamSourceScene, FirstItem, &vCamSourceSceneItem);
		// An item for another source is removed. This also covers a source that was not found,
		// since `source` is then null and differs from the item's.
		if (vCamSourceSceneItem && zoz_sceneitem_get_source(vCamSourceSceneItem) != source.Get()) {
			zoz_sceneitem_remove(vCamSourceSceneItem);
			vCamSourceSceneItem = nullptr;
		}
		// An item that already shows the wanted source stays in place; a new one is added only
		// when none is left.
		if (!vCamSourceSceneItem && source) {
			vCamSourceSceneItem = zoz_scene_add(vCamSourceScene, source);
			if (vCamSourceSceneItem) {
				zoz_sceneitem_set_bounds_type(vCamSourceSceneItem, ZOZ_BOUNDS_SCALE_INNER);
				zoz_sceneitem_set_bounds_alignment(vCamSourceSceneItem, 0);
				// The bounds take the size of the private scene, not of the source, so the source
				// is fitted into the whole picture.
				vec2 size;
				size.x = (float)zoz_source_get_width(sceneSource);
				size.y = (float)zoz_source_get_height(sceneSource);
				zoz_sceneitem_set_bounds(vCamSourceSceneItem, &size);
			}
		}
		break;
	}
	case VCamOutputType::PreviewOutput: {
		DestroyVirtualCamScene();
		// Without a current scene `wanted` stays null, and the comparison below then empties the
		// view's channel.
		zoz_scene_t *scene = studio.ProgramScene();
		if (scene)
			wanted = zoz_scene_get_source(scene);
		break;
	}
	default:
		break;
	}

	// The source is set only when it differs, so repeated updates with the same choice leave the
	// view untouched.
	ZOZSource current = ZOZSourceAdopt(zoz_view_get_source(virtualCamView, 0));
	if (current.Get() != wanted.Get())
		zoz_view_set_source(virtualCamView, 0, wanted);
}

void BasicOutputHandler::DestroyVirtualCamView()
{
	/* Whether a view exists decides, not the current view type: a restart stores the new type before the
	 * stopped camera's teardown runs. */
	virtualCamVideo = nullptr;
	// The view leaves the video mix and gives up its source before it is destroyed. The private
	// scene goes afterwards, because the view may have been showing it.
	if (virtualCamView) {
		zoz_view_remove(virtualCamView);
		zoz_view_set_source(virtualCamView, 0, nullptr);
		zoz_view_destroy(virtualCamView);
		virtualCamView = nullptr;
	}
	DestroyVirtualCamScene();
}

void BasicOutputHandler::DestroyVirtualCamScene()
{
	if (!vCamSourceScene)
		return;
	// The item belongs to the scene, so the pointer is cleared before the scene is released and
	// does not dangle.
	vCamSourceSceneItem = nullptr;
	vCamSourceScene.reset();
}

/* ---- relays (engine output threads) ---- */

static BasicOutputHandler *Handler(void *data)
{
	return static_cast<BasicOutputHandler *>(data);
}

static zoz_output_t *CalldataOutput(calldata_t *cd)
{
	return static_cast<zoz_output_t *>(calldata_ptr(cd, "output"));
}

/* Invokes the stop `slot` with the code and the error text the output reported. */
static void InvokeStopSlot(QObject *main, const char *slot, calldata_t *cd)
{
	// The error text belongs to the signal's call data, which may be gone when a queued slot runs,
	// so it is converted to a QString first. The slot has to accept an int and a QString, as Qt
	// matches name and arguments at run time.
	int code = (int)calldata_int(cd, "code");
	const char *error = calldata_string(cd, "last_error");
	QString lastError = QString::fromUtf8(error ? error : "");
	QMetaObject::invokeMethod(main, slot, Q_ARG(int, code), Q_ARG(QString, lastError));
}

/* The flags are written before the slot is invoked, so a slot that queries the handler sees the new state. */
static void RelayStarted(std::atomic<bool> &handlerFlag, std::atomic<bool> &processFlag, QObject *main,
			 const char *slot)
{
	// The slot is named by text and looked up at run time, so renaming it in the window does not
	// cause a compile error here.
	handlerFlag = true;
	processFlag = true;
	QMetaObject::invokeMethod(main, slot);
}

// Counterpart of RelayStarted for outputs whose stop slot takes only the code; the stream and the
// recording pass the error text too and use InvokeStopSlot.
static void RelayStopped(std::atomic<bool> &handlerFlag, std::atomic<bool> &processFlag, QObject *main,
			 const char *slot, calldata_t *cd)
{
	int code = (int)calldata_int(cd, "code");
	handlerFlag = false;
	processFlag = false;
	QMetaObject::invokeMethod(main, slot, Q_ARG(int, code));
}

// Announces a delayed start only. With no active delay it stays silent, and the window hears of
// the stream through the "start" signal.
void BasicOutputHandler::OnStreamDelayStarting(void *data, calldata_t *cd)
{
	BasicOutputHandler *handler = Handler(data);
	zoz_output_t *output = CalldataOutput(cd);
	int delay = output ? (int)zoz_output_get_active_delay(output) : 0;
	if (!delay)
		return;
	handler->delayActive = true;
	QMetaObject::invokeMethod(handler->mainWindow, "StreamDelayStarting", Q_ARG(int, delay));
}

// Tells the window which kind of stop is under way: with a delay of 20 it invokes
// StreamDelayStopping with 20, and with 0 it invokes StreamStopping.
void BasicOutputHandler::OnStreamStopping(void *data, calldata_t *cd)
{
	BasicOutputHandler *handler = Handler(data);
	zoz_output_t *output = CalldataOutput(cd);
	int delay = output ? (int)zoz_output_get_active_delay(output) : 0;
	if (!delay)
		QMetaObject::invokeMethod(handler->mainWindow, "StreamStopping");
	else
		QMetaObject::invokeMethod(handler->mainWindow, "StreamDelayStopping", Q_ARG(int, delay));
}

void BasicOutputHandler::OnStreamingStart(void *data, calldata_t *)
{
	BasicOutputHandler *handler = Handler(data);
	RelayStarted(handler->streamingActive, streamingActiveFlag, handler->mainWindow, "StreamingStart");
}

// Clears more state than RelayStopped does. Resetting multitrackVideoActive sends
// StreamingOutput() back to the single-track output, and this happens before the slot is invoked,
// so the window sees the stream as ended.
void BasicOutputHandler::OnStreamingStop(void *data, calldata_t *cd)
{
	BasicOutputHandler *handler = Handler(data);
	handler->streamingActive = false;
	handler->delayActive = false;
	handler->multitrackVideoActive = false;
	streamingActiveFlag = false;
	InvokeStopSlot(handler->mainWindow, "StreamingStop", cd);
}

void BasicOutputHandler::OnRecordingStart(void *data, calldata_t *)
{
	BasicOutputHandler *handler = Handler(data);
	RelayStarted(handler->recordingActive, recordingActiveFlag, handler->mainWindow, "RecordingStart");
}

void BasicOutputHandler::OnRecordingStop(void *data, calldata_t *cd)
{
	BasicOutputHandler *handler = Handler(data);
	handler->recordingActive = false;
	recordingActiveFlag = false;
	// A recording can be stopped while paused, so the pause flag is reset along with the active
	// one.
	recordingPausedFlag = false;
	/* A file output opens its file at the first picture it gets (a keyframe of the encoder, which may be one
	 * the stream shares): a recording stopped before then ends without error and without a file, and must not
	 * be reported as saved. */
	const std::string path = handler->LastRecordingPath();
	// The check applies only to a stop reported as a success with a known path. A real error keeps
	// its own code and text and goes through the ordinary relay below.
	if (calldata_int(cd, "code") == ZOZ_OUTPUT_SUCCESS && !path.empty() && !os_file_exists(path.c_str())) {
		blog(LOG_WARNING, "The recording ended before its first picture: nothing was recorded");
		QMetaObject::invokeMethod(handler->mainWindow, "RecordingStop", Q_ARG(int, ZOZ_OUTPUT_ERROR),
					  Q_ARG(QString, TranslateQStr("Output.RecordError.NothingRecorded")));
		return;
	}
	InvokeStopSlot(handler->mainWindow, "RecordingStop", cd);
}

void BasicOutputHandler::OnRecordStopping(void *data, calldata_t *)
{
	QMetaObject::invokeMethod(Handler(data)->mainWindow, "RecordStopping");
}

// Runs when the output moves on to another file. If the last path is "a.mkv" and the next file is
// "b.mkv", the window is told that "a.mkv" is finished, and LastRecordingPath() returns "b.mkv"
// from then on.
void BasicOutputHandler::OnRecordFileChanged(void *data, calldata_t *cd)
{
	BasicOutputHandler *handler = Handler(data);
	const char *next = calldata_string(cd, "next_file");
	QString finished;
	{
		// The old path is read and the new one stored under one lock. The scope ends before the
		// slot is invoked, since a slot run directly could call LastRecordingPath() and block on
		// the same mutex.
		std::lock_guard<std::mutex> lock(handler->lastRecordingPathMutex);
		finished = QString::fromStdString(handler->lastRecordingPath);
		handler->lastRecordingPath = next ? next : "";
	}
	QMetaObject::invokeMethod(handler->mainWindow, "RecordingFileChanged", Q_ARG(QString, finished));
}

void BasicOutputHandler::OnReplayBufferStart(void *data, calldata_t *)
{
	BasicOutputHandler *handler = Handler(data);
	RelayStarted(handler->replayBufferActive, replayBufferActiveFlag, handler->mainWindow, "ReplayBufferStart");
}

void BasicOutputHandler::OnReplayBufferStop(void *data, calldata_t *cd)
{
	BasicOutputHandler *handler = Handler(data);
	RelayStopped(handler->replayBufferActive, replayBufferActiveFlag, handler->mainWindow, "ReplayBufferStop", cd);
}

void BasicOutputHandler::OnReplayBufferStopping(void *data, calldata_t *)
{
	QMetaObject::invokeMethod(Handler(data)->mainWindow, "ReplayBufferStopping");
}

void BasicOutputHandler::OnReplayBufferSaved(void *data, calldata_t *)
{
	// Queued explicitly, so the slot runs from the window's event loop and not inside the output's
	// signal, whichever thread emits it.
	QMetaObject::invokeMethod(Handler(data)->mainWindow, "ReplayBufferSaved", Qt::QueuedConnection);
}

void BasicOutputHandler::OnVirtualCamStart(void *data, calldata_t *)
{
	BasicOutputHandler *handler = Handler(data);
	RelayStarted(handler->virtualCamActive, virtualCamActiveFlag, handler->mainWindow, "OnVirtualCamStart");
}

void BasicOutputHandler::OnVirtualCamStop(void *data, calldata_t *cd)
{
	BasicOutputHandler *handler = Handler(data);
	RelayStopped(handler->virtualCamActive, virtualCamActiveFlag, handler->mainWindow, "OnVirtualCamStop", cd);
}

void BasicOutputHandler::OnVirtualCamDeactivate(void *data, calldata_t *)
{
	/* The view and the private scene belong to the UI thread (StartVirtualCam and the source updates use
	 * them there), so the teardown is queued to it instead of running on this engine thread. */
	BasicOutputHandler *handler = Handler(data);
	// A weak pointer does not prolong the token's life. The queued call gives up both when the
	// token is gone and when the destructor has set it to false.
	std::weak_ptr<bool> alive = handler->aliveToken;
	QMetaObject::invokeMethod(
		handler->mainWindow,
		[handler, alive]() {
			std::shared_ptr<bool> token = alive.lock();
			if (token && *token)
				handler->DestroyVirtualCamView();
		},
		Qt::QueuedConnection);
}

/* ---- free helpers ---- */

static bool RegisteredServiceOutput(const char *id)
{
	// The output has to carry the service flag, as a stream needs one that can be given a service.
	return id && (zoz_get_output_flags(id) & ZOZ_OUTPUT_SERVICE) != 0;
}

// Keeps the first type offered and ends the enumeration by returning false.
static bool FirstOutputType(void *data, const char *id)
{
	*static_cast<std::optional<std::string> *>(data) = std::string(id);
	return false;
}

// Picks the output type in three steps: the service's own preference, the usual output for the
// protocol, then the first one registered for that protocol. An empty result means that no stream
// can be set up, and the reason has been logged.
std::optional<std::string> GetStreamOutputType(const zoz_service_t *service)
{
	const char *protocol = service ? zoz_service_get_protocol(service) : nullptr;
	const char *serviceId = service ? zoz_service_get_id(service) : "";
	if (!protocol) {
		blog(LOG_WARNING, "The service '%s' has no protocol set", serviceId);
		return std::nullopt;
	}
	if (!zoz_is_output_protocol_registered(protocol)) {
		blog(LOG_WARNING, "The protocol '%s' is not registered", protocol);
		return std::nullopt;
	}

	const char *preferred = zoz_service_get_preferred_output_type(service);
	if (preferred) {
		if (RegisteredServiceOutput(preferred))
			return std::string(preferred);
		blog(LOG_WARNING, "The output '%s' is not registered, fallback to another one", preferred);
	}

	const char *fixed = nullptr;
	// The protocol names are compared exactly here. "SRT" leads to "ffmpeg_mpegts_muxer", and a
	// protocol not listed leaves `fixed` null and goes on to the enumeration.
	if (strcmp(protocol, "RTMP") == 0 || strcmp(protocol, "RTMPS") == 0)
		fixed = "rtmp_output";
	else if (strcmp(protocol, "HLS") == 0)
		fixed = "ffmpeg_hls_muxer";
	else if (strcmp(protocol, "SRT") == 0 || strcmp(protocol, "RIST") == 0)
		fixed = "ffmpeg_mpegts_muxer";
	if (fixed && RegisteredServiceOutput(fixed))
		return std::string(fixed);

	std::optional<std::string> found;
	zoz_enum_output_types_with_protocol(protocol, &found, FirstOutputType);
	if (!found)
		blog(LOG_WARNING, "No output compatible with the service '%s' is registered", serviceId);
	return found;
}

// Removes the archive encoder from audio slot 1 of a reused output. The name is compared first, so
// a different encoder in that slot, such as one of a multitrack stream, stays in place.
void ClearArchiveAudioTrack(zoz_output_t *output, const char *encoderName)
{
	if (!output || !encoderName)
		return;
	zoz_encoder_t *encoder = zoz_output_get_audio_encoder(output, 1);
	if (!encoder)
		return;
	const char *name = zoz_encoder_get_name(encoder);
	if (name && strcmp(name, encoderName) == 0)
		zoz_output_set_audio_encoder(output, nullptr, 1);
}

// The comparison ignores case, but the whole name has to match; a null name counts as no match.
bool IsVodTrackService(const char *serviceName)
{
	static const char *const vodServices[] = {"Twitch"};
	if (!serviceName)
		return false;
	for (const char *name : vodServices) {
		if (strcasecmp(name, serviceName) == 0)
			return true;
	}
	return false;
}

// Accepts 1 to 6 and replaces anything else, such as 0 or 7, with `fallback`, which is returned
// unchecked and so has to be a valid track itself. The test is made on the long long before the
// cast: 4294967297 is refused, where an earlier cast to a 32-bit int would have turned it into 1.
int ClampTrackNumber(const char *key, long long value, int fallback)
{
	if (value >= 1 && value <= 6)
		return (int)value;
	blog(LOG_WARNING, "AdvOut/%s is %lld, outside 1..6; using %d", key, value, fallback);
	return fallback;
}
