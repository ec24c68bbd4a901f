/* Outputs in the main window: the output handler, the stream service, and starting and stopping streaming,
 * recording, the replay buffer and the virtual camera. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "components/UIValidation.hpp"
#include "components/ZOZMessageBox.hpp"
#include "dialogs/ZOZRemux.hpp"
#include "outputs/AdvancedOutput.hpp"
#include "outputs/MultitrackVideoOutput.hpp"
#include "outputs/SimpleOutput.hpp"
#include "outputs/disk-space.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "auto-remux-target.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/global-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <process-priority.hpp>

#include <zoz-frontend-api.h>
#include <zoz-service.h>
#include <callback/proc.h>
#include <util/base.h>
#include <util/config-file.h>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <optional>
#include <strings.h>

namespace {

// Runs the stream, recording, replay buffer and virtual camera through one output handler, and
// loads and saves the stream service. User actions go through Start and Stop methods that check
// conditions and ask the handler; the window's state changes later, in the methods that report a
// start or stop. Those reports share OnOutputActivated and OnOutputDeactivated, which lock the
// profile menu, hold off sleep and set the process priority while some output runs. The handler
// may be null after a failed reset, so it is tested before use. Finished recordings and saved
// replays may then be remuxed.
std::string ServiceJsonPath(ZOZBasic *main)
{
	try {
		return main->GetCurrentProfile().path + "/service.json";
	} catch (const std::exception &e) {
		blog(LOG_WARNING, "No profile for the stream service: %s", e.what());
		return {};
	}
}

// Compares without regard to case; a missing configuration or mode counts as simple mode.
bool IsAdvancedMode(config_t *config)
{
	const char *mode = config ? cfg::get_string(config, basic_ini::Output::Mode) : nullptr;
	return mode && strcasecmp(mode, "Advanced") == 0;
}

/* Whether the advanced FFmpeg recording writes to a URL rather than a file (no directory to check). */
bool IsFFmpegOutputToURL(config_t *config)
{
	if (!IsAdvancedMode(config))
		return false;
	const char *type = cfg::get_string(config, basic_ini::AdvOut::RecType);
	return type && strcasecmp(type, "FFmpeg") == 0 && !cfg::get_bool(config, basic_ini::AdvOut::FFOutputToFile);
}

// A URL output passes without a directory check. Otherwise the path must be set and the directory
// must already exist, as it is not created here.
bool IsRecordingPathValid(ZOZBasic *main)
{
	if (IsFFmpegOutputToURL(main->Config()))
		return true;
	const char *path = main->GetRecordingOutputPath();
	return path && *path && QDir(QString::fromUtf8(path)).exists();
}

void ShowBadOutputPathError(QWidget *parent)
{
	blog(LOG_ERROR, "Recording stopped because of bad output path");
	ZOZMessageBox::critical(parent, TranslateQStr("Output.BadPath.Title"), TranslateQStr("Output.BadPath.Text"));
}

void ShowLowDiskSpaceError(QWidget *parent)
{
	blog(LOG_ERROR, "Recording stopped because of low disk space");
	ZOZMessageBox::critical(parent, TranslateQStr("Output.RecordNoSpace.Title"),
				TranslateQStr("Output.RecordNoSpace.Msg"));
}

/* Whether the recording directory is known to be short of space; a URL output has no directory to check. */
bool RecordingSpaceLow(ZOZBasic *main)
{
	if (IsFFmpegOutputToURL(main->Config()))
		return false;
	return RecordingDiskSpaceLow(main->GetRecordingOutputPath());
}

/* Whether the profile's recording can pause: it needs encoders of its own (or an FFmpeg output to a URL). */
bool RecordingPausableByProfile(config_t *config)
{
	if (!config)
		return false;
	if (!IsAdvancedMode(config)) {
		const char *quality = cfg::get_string(config, basic_ini::SimpleOutput::RecQuality);
		// In simple mode the "Stream" quality shares the stream's encoders, so pausing the
		// recording would affect the stream as well.
		return !(quality && strcmp(quality, "Stream") == 0);
	}
	const char *type = cfg::get_string(config, basic_ini::AdvOut::RecType);
	if (type && strcasecmp(type, "FFmpeg") == 0)
		return !cfg::get_bool(config, basic_ini::AdvOut::FFOutputToFile);
	const char *encoder = cfg::get_string(config, basic_ini::AdvOut::RecEncoder);
	// In advanced mode the encoder "none" means the recording uses the stream's encoder, so it
	// cannot pause either.
	return !(encoder && strcasecmp(encoder, "none") == 0);
}

/* Sets a tray action's text (and enabled state, unless left alone) while the action exists. */
void SetTrayAction(QAction *action, const char *key, std::optional<bool> enabled = std::nullopt)
{
	if (!action)
		return;
	if (enabled)
		action->setEnabled(*enabled);
	action->setText(TranslateQStr(key));
}

/* A WHIP service carries Opus audio: the simple and advanced stream audio encoders are switched to it. */
void UseOpusForWhip(zoz_service_t *service, config_t *profile)
{
	const char *protocol = zoz_service_get_protocol(service);
	if (!profile || !protocol || strcmp(protocol, "WHIP") != 0)
		return;
	// The two settings hold different kinds of value. Simple mode stores the plain name "opus",
	// while advanced mode stores an encoder id, so its codec is looked up first. An advanced
	// setting that names another Opus encoder is thus kept, and only other codecs are replaced by
	// "ffmpeg_opus".
	const char *simple = cfg::get_string(profile, basic_ini::SimpleOutput::StreamAudioEncoder);
	if (!simple || strcmp(simple, "opus") != 0)
		cfg::set_string(profile, basic_ini::SimpleOutput::StreamAudioEncoder, "opus");
	const char *advanced = cfg::get_string(profile, basic_ini::AdvOut::AudioEncoder);
	const char *codec = advanced ? zoz_get_encoder_codec(advanced) : nullptr;
	if (!codec || strcmp(codec, "opus") != 0)
		cfg::set_string(profile, basic_ini::AdvOut::AudioEncoder, "ffmpeg_opus");
}

/* Applies the global ProcessPriority while outputs run, or Normal again; nothing when it is unset or Normal. */
void ApplyOutputPriority(bool active)
{
	config_t *global = App() ? App()->GetGlobalConfig() : nullptr;
	const char *priority = global ? cfg::get_string(global, global_ini::General::ProcessPriority) : nullptr;
	// With the setting at "Normal" or unset nothing is applied in either direction, so a priority
	// set from outside the program stays as it is.
	if (priority && *priority && strcmp(priority, "Normal") != 0)
		ApplyProcessPriority(active ? priority : "Normal");
}

} // namespace

/* ---- handler and service ---- */

bool ZOZBasic::OutputsActive() const
{
	return outputHandler && outputHandler->Active();
}

// Chooses the handler by output mode. Without a profile it throws a plain string, which
// ResetOutputs catches as `const char *`; another exception type would get past that handler.
std::unique_ptr<BasicOutputHandler> ZOZBasic::CreateOutputHandler()
{
	if (!Config())
		throw "Failed to create outputs: no profile is active";
	if (IsAdvancedMode(Config()))
		return std::make_unique<AdvancedOutput>(*this);
	return std::make_unique<SimpleOutput>(*this);
}

// Rebuilds the output handler from the profile, for example after the output mode has changed. A
// handler that is in use is not replaced but only told to update, so a mode change takes effect at
// a later reset.
void ZOZBasic::ResetOutputs()
{
	// A zero wait only asks whether the stream set-up has finished. A set-up still running counts
	// as use, since its callback works with this handler.
	bool setupPending = setupStreamingGuard.valid() &&
			    setupStreamingGuard.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
	if (outputHandler && (outputHandler->Active() || setupPending)) {
		outputHandler->Update();
		return;
	}

	/* The old handler goes first: its outputs and encoders carry the names the new one is about to use. */
	outputHandler.reset();
	try {
		outputHandler = CreateOutputHandler();
	} catch (const char *error) {
		/* At start-up the application's top level reports it; later this runs inside a slot, where a throw
		 * would end the program, so the window goes on without outputs. */
		if (!loaded)
			throw;
		blog(LOG_ERROR, "%s", error);
		ShowErrorMessage(this, "%s", error);
		// The handler is null from here on, so the controls that depend on it are turned off.
		recordingPausable = false;
		emit ReplayBufEnabled(false);
		return;
	}
	// This is an estimate from the profile alone; RecordingStart replaces it once the real output
	// can be asked.
	recordingPausable = RecordingPausableByProfile(Config());
	emit ReplayBufEnabled(outputHandler->replayBuffer != nullptr);
}

// Creates a default service on first use if none is set. The result can still be null when that
// creation fails, and the member keeps ownership of what is returned.
zoz_service_t *ZOZBasic::GetService()
{
	if (!streamService) {
		streamService =
			ZOZService::Adopt(zoz_service_create("rtmp_common", "default_service", nullptr, nullptr));
		if (!streamService)
			blog(LOG_WARNING, "Failed to create the default stream service");
	}
	return streamService;
}

// A null service is ignored, so the current one cannot be cleared this way.
void ZOZBasic::SetService(zoz_service_t *service)
{
	if (service)
		streamService = service;
}

// Reads the service from the profile's directory and replaces the current one only once the new
// service has been created. On each failure it returns false and leaves streamService unchanged.
bool ZOZBasic::LoadService()
{
	std::string path = ServiceJsonPath(this);
	if (path.empty())
		return false;

	// The "bak" extension names the backup that is tried when the main file cannot be read;
	// SaveService writes its backup under the same extension.
	zoz_data_t *data = zoz_data_create_from_json_file_safe(path.c_str(), "bak");
	if (!data)
		return false;

	// A file without a type is treated as "rtmp_common".
	zoz_data_set_default_string(data, "type", "rtmp_common");
	const char *type = zoz_data_get_string(data, "type");
	zoz_data_t *settings = zoz_data_get_obj(data, "settings");
	zoz_data_t *hotkeys = zoz_data_get_obj(data, "hotkeys");

	zoz_service_t *service = zoz_service_create(type, "default_service", settings, hotkeys);
	// `type` points into `data`, so these objects are released only after the service has been
	// created.
	zoz_data_release(hotkeys);
	zoz_data_release(settings);
	zoz_data_release(data);
	if (!service)
		return false;
	streamService = ZOZService::Adopt(service);
	UseOpusForWhip(streamService, Config());
	return true;
}

// Uses the stored service or else a default one, so false means that not even the default could be
// created.
bool ZOZBasic::InitService()
{
	if (LoadService())
		return true;
	streamService = ZOZService::Adopt(zoz_service_create("rtmp_common", "default_service", nullptr, nullptr));
	return streamService != nullptr;
}

// Saves the type and settings in the form LoadService reads. The text goes to a "tmp" file first
// and the old file is kept as "bak", so an interrupted write does not destroy the stored service.
void ZOZBasic::SaveService()
{
	if (!streamService)
		return;
	std::string path = ServiceJsonPath(this);
	if (path.empty())
		return;

	zoz_data_t *data = zoz_data_create();
	zoz_data_t *settings = zoz_service_get_settings(streamService);
	zoz_data_set_string(data, "type", zoz_service_get_type(streamService));
	zoz_data_set_obj(data, "settings", settings);
	if (!zoz_data_save_json_safe(data, path.c_str(), "tmp", "bak"))
		blog(LOG_WARNING, "Failed to save service");
	zoz_data_release(settings);
	zoz_data_release(data);
}

// Runs its set-up once for a whole period of activity, however many outputs start. If a recording
// starts during a stream, the disabled profile menu ends the second call at once. This keeps the
// sleep inhibition count balanced with the single decrement in OnOutputDeactivated.
void ZOZBasic::OnOutputActivated(bool)
{
	/* A disabled profile menu means another output made the window active already. */
	if (!ui->profileMenu->isEnabled())
		return;
	ui->profileMenu->setEnabled(false);
	ui->autoConfigure->setEnabled(false);
	if (App())
		App()->IncrementSleepInhibition();
	ApplyOutputPriority(true);
	/* The collection remembers the canvas its outputs last ran at. */
	zoz_video_info ovi;
	if (zoz_get_video_info(&ovi)) {
		collectionBaseWidth = ovi.base_width;
		collectionBaseHeight = ovi.base_height;
	}
	ShowOutputActivity(1);
}

// Ends the period of activity once no output is left. It is also called right after a stop
// request, when the output may still be running; then only the activity display is refreshed, and
// the later stop report does the rest.
void ZOZBasic::OnOutputDeactivated()
{
	if (OutputsActive()) {
		// 2 shows a paused recording, 1 a running output and 0 that nothing is active.
		ShowOutputActivity(recordingPausedFlag ? 2 : 1);
		return;
	}
	// An enabled menu means the period has already ended, so a second call does not lower the
	// sleep inhibition count again.
	if (ui->profileMenu->isEnabled())
		return;
	ui->profileMenu->setEnabled(true);
	ui->autoConfigure->setEnabled(true);
	if (App())
		App()->DecrementSleepInhibition();
	ApplyOutputPriority(false);
	ShowOutputActivity(0);
}

/* ---- streaming ---- */

void ZOZBasic::StartStreaming()
{
	/* Nothing starts once the close sequence has stopped the outputs, nor while the settings dialog or the wizard
	 * is open; whoever asked (the service frame has a live waiting for this stream) learns why. */
	auto refuse = [this](StreamRefusal why) {
		blog(LOG_INFO, "Stream start refused (%d)", int(why));
		emit SignalDispatcher::instance()->streamStartRefused(int(why));
	};
	if (closing)
		return refuse(StreamRefusal::Closing);
	if (outputsDisabledCount > 0)
		return refuse(StreamRefusal::OutputsLocked);
	if (!outputHandler)
		return refuse(StreamRefusal::NoOutput);
	// A stream that is already running is no refusal: the request is simply dropped without a
	// signal.
	if (outputHandler->StreamingActive())
		return;
	// Starting a second set-up would replace the future of the first one while it is still
	// working.
	if (setupStreamingGuard.valid() &&
	    setupStreamingGuard.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
		blog(LOG_INFO, "Stream set-up already in progress");
		return refuse(StreamRefusal::SetupRunning);
	}

	// Announced before the set-up begins, because the set-up may take a while and the tray action
	// should not be usable during it.
	emit StreamingPreparing();
	SetTrayAction(sysTrayStream, "Basic.Main.PreparingStream", false);
	ZOZService service = GetService();
	// Called with the result of the set-up. It captures the service by value, so the same service
	// is used for the set-up and the start even if SetService is called in between.
	auto finish = [this, service](bool ready) {
		if (!outputHandler)
			return;
		if (!ready) {
			DisplayStreamStartError();
			return;
		}
		OnEvent(ZOZ_FRONTEND_EVENT_STREAMING_STARTING);
		// The project is saved before the stream starts, so the present scenes are stored should
		// the program end during the broadcast.
		SaveProject();
		emit StreamingStarting(autoStartBroadcast);
		SetTrayAction(sysTrayStream, "Basic.Main.Connecting");
		// True means only that the start is under way; the connection itself is reported through
		// StreamingStart or StreamingStop.
		if (!outputHandler->StartStreaming(service)) {
			DisplayStreamStartError();
			return;
		}
		if (autoStartBroadcast) {
			emit BroadcastStreamStarted(autoStopBroadcast);
			broadcastActive = true;
		}
		// The recording and the replay buffer follow only after the stream start was accepted.
		// StopOutputsStartedWithStream reads the same two settings when the stream is stopped.
		config_t *userConfig = UserConfig();
		if (userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::RecordWhenStreaming))
			StartRecording();
		if (userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::ReplayBufferWhileStreaming))
			StartReplayBuffer();
	};
	// The future is kept so that a further start request and ResetOutputs can tell whether the
	// set-up is still running.
	setupStreamingGuard = outputHandler->SetupStreaming(service, finish);
}

// Shows the handler's last error, looked up as a translation key, or a general message when there
// is none. The controls go back to their idle state first, because the box blocks until it is
// closed.
void ZOZBasic::DisplayStreamStartError()
{
	QString message = outputHandler && !outputHandler->lastError.empty()
				  ? TranslateQStr(outputHandler->lastError.c_str())
				  : TranslateQStr("Output.StartFailedGeneric");
	emit StreamingStopped(false);
	SetTrayAction(sysTrayStream, "Basic.Main.StartStreaming", true);
	ZOZMessageBox::critical(this, TranslateQStr("Output.StartStreamFailed"), message);
}

namespace {

/* Stops the recording and the replay buffer that started with the stream, unless the user keeps them. */
void StopOutputsStartedWithStream(ZOZBasic *main)
{
	config_t *userConfig = UserConfig();
	if (!userConfig)
		return;
	// Both settings are read at the time of the stop, so changing them during a stream counts. A
	// recording the user began by hand is stopped too, as nothing marks how it was started.
	if (cfg::get_bool(userConfig, user_ini::BasicWindow::RecordWhenStreaming) &&
	    !cfg::get_bool(userConfig, user_ini::BasicWindow::KeepRecordingWhenStreamStops))
		main->StopRecording();
	if (cfg::get_bool(userConfig, user_ini::BasicWindow::ReplayBufferWhileStreaming) &&
	    !cfg::get_bool(userConfig, user_ini::BasicWindow::KeepReplayBufferStreamStops) && main->outputHandler &&
	    main->outputHandler->ReplayBufferOutput())
		main->StopReplayBuffer();
}

/* After a stop request the broadcast is no longer active or ready, unless the user keeps it going by hand. */
void ResetBroadcastAfterStop(ZOZBasic *main)
{
	// With automatic start off and no active broadcast, both automatic flags return to true, and
	// the next test then clears the active and ready flags as well. With automatic stop off and a
	// broadcast active, this test and the next both fail, so the broadcast stays active and ready.
	if (!main->autoStartBroadcast && !main->broadcastActive) {
		main->autoStartBroadcast = true;
		main->autoStopBroadcast = true;
		main->broadcastActive = false;
		main->broadcastReady = false;
	}
	if (main->autoStopBroadcast) {
		main->broadcastActive = false;
		main->broadcastReady = false;
	}
	emit main->BroadcastStreamReady(main->broadcastReady);
}

} // namespace

// Passes streamingStopping to the handler, so the first request is an ordinary stop and a second
// one, made while the stream is still stopping, is forced. The outputs that started with the
// stream are then stopped as well.
void ZOZBasic::StopStreaming()
{
	SaveProject();
	if (outputHandler && outputHandler->StreamingActive())
		outputHandler->StopStreaming(streamingStopping);
	ResetBroadcastAfterStop(this);
	OnOutputDeactivated();
	StopOutputsStartedWithStream(this);
}

// Does the same as StopStreaming but forces the stop at once, for example to cut short a stream
// delay.
void ZOZBasic::ForceStopStreaming()
{
	SaveProject();
	if (outputHandler && outputHandler->StreamingActive())
		outputHandler->StopStreaming(true);
	ResetBroadcastAfterStop(this);
	OnOutputDeactivated();
	StopOutputsStartedWithStream(this);
}

void ZOZBasic::StreamActionTriggered()
{
	emit SignalDispatcher::instance()->StreamButtonClicked();
}

void ZOZBasic::RouteStreamButton()
{
	/* Without a service frame to run a live set-up first, a press goes straight to the front-end calls the frame
	 * would make: stop while live or draining a delay, start otherwise. */
	connect(SignalDispatcher::instance(), &SignalDispatcher::StreamButtonClicked, this, [this]() {
		// During a stream delay the output may not count as active yet, so delayActive is tested
		// as well; otherwise a press would try to start a second stream.
		bool live = outputHandler && (outputHandler->StreamingActive() || outputHandler->delayActive);
		QMetaObject::invokeMethod(this, live ? "StopStreaming" : "StartStreaming");
	});
}

// Puts the window into its streaming state when the delay begins. The later StreamingStart calls
// OnOutputActivated again, which then returns at once.
void ZOZBasic::StreamDelayStarting(int sec)
{
	blog(LOG_INFO, "Stream delay of %d seconds starting", sec);
	ui->statusbar->StreamDelayStarting(sec);
	emit StreamingStarted(true);
	SetTrayAction(sysTrayStream, "Basic.Main.StopStreaming", true);
	OnOutputActivated(false);
}

void ZOZBasic::StreamDelayStopping(int sec)
{
	blog(LOG_INFO, "Stream stopping after a delay of %d seconds", sec);
	ui->statusbar->StreamDelayStopping(sec);
	// The argument tells listeners that a delay is still running out; StreamingStop sends false
	// when the stream has really ended.
	emit StreamingStopped(true);
	SetTrayAction(sysTrayStream, "Basic.Main.StartStreaming", true);
	OnEvent(ZOZ_FRONTEND_EVENT_STREAMING_STOPPING);
}

void ZOZBasic::StreamingStart()
{
	// Cleared here so that the first stop request of the new stream is not taken for a forced one.
	streamingStopping = false;
	zoz_output_t *streamOutput = zoz_frontend_get_streaming_output();
	ui->statusbar->StreamStarted(streamOutput);
	// The front-end call returns a reference of its own, which is given back once the status bar
	// has received the output.
	zoz_output_release(streamOutput);
	emit StreamingStarted(false);
	SetTrayAction(sysTrayStream, "Basic.Main.StopStreaming", true);
	OnEvent(ZOZ_FRONTEND_EVENT_STREAMING_STARTED);
	OnOutputActivated(false);
	blog(LOG_INFO, "==== Streaming Start ===============================================");
}

// Marks the stream as stopping, which turns a further StopStreaming call into a forced stop.
void ZOZBasic::StreamStopping()
{
	emit StreamingStopping();
	SetTrayAction(sysTrayStream, "Basic.Main.StoppingStreaming");
	streamingStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_STREAMING_STOPPING);
}

// Turns a stop code into the text to show; an empty string means there is nothing to report. The
// output's own error is added after a blank line, except for codes whose message is complete by
// itself: a disconnect with the error "timeout" gives the message, a blank line and "timeout".
QString ZOZBasic::StreamStopMessage(int code, const QString &lastError, bool multitrackStarted)
{
	const char *key = nullptr;
	bool withError = true;
	switch (code) {
	case ZOZ_OUTPUT_SUCCESS:
		return QString();
	case ZOZ_OUTPUT_BAD_PATH:
		key = "Output.ConnectFail.BadPath";
		withError = false;
		break;
	case ZOZ_OUTPUT_CONNECT_FAILED:
		key = "Output.ConnectFail.ConnectFailed";
		break;
	case ZOZ_OUTPUT_INVALID_STREAM:
		/* A key refused after a multitrack stream had started is a server-side error, not a bad key. */
		if (multitrackStarted)
			return QString("%1\n\n%2").arg(TranslateQStr("Output.ConnectFail.Error"), lastError);
		key = "Output.ConnectFail.InvalidStream";
		withError = false;
		break;
	case ZOZ_OUTPUT_HDR_DISABLED:
		key = "Output.ConnectFail.HdrDisabled";
		withError = false;
		break;
	case ZOZ_OUTPUT_DISCONNECTED:
		key = "Output.ConnectFail.Disconnected";
		break;
	default:
		key = "Output.ConnectFail.Error";
		break;
	}
	QString text = TranslateQStr(key);
	if (withError && !lastError.isEmpty())
		text = QString("%1\n\n%2").arg(text, lastError);
	return text;
}

void ZOZBasic::StreamingStop(int errorcode, QString last_error)
{
	/* A multitrack stream refused by the server with its restart flag set comes back on its own, quietly. */
	bool restart = errorcode == ZOZ_OUTPUT_INVALID_STREAM && outputHandler && outputHandler->multitrackVideo &&
		       outputHandler->multitrackVideo->restartOnError;
	// Treating the restart as a success leaves the message empty, so neither a box nor a warning
	// appears.
	if (restart)
		errorcode = ZOZ_OUTPUT_SUCCESS;

	// Read before the signals below are sent, since the code run by them could change the handler.
	bool multitrackStarted =
		outputHandler && outputHandler->multitrackVideo && outputHandler->multitrackVideo->streamStarted;
	QString message = StreamStopMessage(errorcode, last_error, multitrackStarted);

	// The window is back in its idle state before a box can open, so the controls are right while
	// the box waits.
	streamingStopping = false;
	ui->statusbar->StreamStopped();
	emit StreamingStopped(false);
	SetTrayAction(sysTrayStream, "Basic.Main.StartStreaming", true);
	OnEvent(ZOZ_FRONTEND_EVENT_STREAMING_STOPPED);
	OnOutputDeactivated();
	blog(LOG_INFO, "==== Streaming Stop ================================================");

	if (errorcode == ZOZ_OUTPUT_ENCODE_ERROR) {
		/* While closing, a box would hold the close sequence until someone answers it. */
		if (!closing)
			ShowStreamEncodeError(last_error);
		blog(LOG_WARNING, "Stream stopped with code %d", errorcode);
	} else if (!message.isEmpty()) {
		// When the window is hidden or closing, the tray notice shows only the part before the
		// first blank line and leaves out the technical error.
		if (isVisible() && !closing)
			ZOZMessageBox::information(this, TranslateQStr("Output.ConnectFail.Title"), message);
		else
			ShowTrayMessage(message.section(QStringLiteral("\n\n"), 0, 0), QSystemTrayIcon::Warning);
		blog(LOG_WARNING, "Stream stopped with code %d", errorcode);
	}

	/* This window has no stream-service sign-in that could offer a broadcast flow. */
	if (!broadcastActive)
		emit BroadcastFlowEnabled(false);

	// Queued, so the new start runs after this stop report has returned and the old stream has
	// been fully handled.
	if (restart)
		QMetaObject::invokeMethod(this, "StartStreaming", Qt::QueuedConnection);
}

// Shows encode errors in a box of its own, with the encoder's text filled in when there is one.
void ZOZBasic::ShowStreamEncodeError(const QString &lastError)
{
	QMessageBox box(this);
	box.setIcon(QMessageBox::Information);
	box.setWindowTitle(TranslateQStr("Output.StreamEncodeError.Title"));
	box.setText(lastError.isEmpty() ? TranslateQStr("Output.StreamEncodeError.Msg")
					: TranslateQStr("Output.StreamEncodeError.Msg.LastError").arg(lastError));
	box.addButton(QCoreApplication::translate("QMessageBox", "OK"), QMessageBox::AcceptRole);
	box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
	box.exec();
}

void ZOZBasic::BroadcastButtonClicked()
{
	/* Only a ready broadcast could be started or stopped here, and nothing in this window makes one ready. */
}

bool ZOZBasic::StreamingActive()
{
	return outputHandler && outputHandler->StreamingActive();
}

/* ---- recording ---- */

void ZOZBasic::RecordActionTriggered()
{
	// Starting asks about missing sources, while stopping can ask for confirmation. No is the
	// default answer, so pressing Enter by accident keeps the recording running.
	if (!outputHandler || !outputHandler->RecordingActive()) {
		if (UIValidation::ConfirmNoSources(this))
			StartRecording();
		return;
	}
	config_t *userConfig = UserConfig();
	if (userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::WarnBeforeStoppingRecord) && isVisible()) {
		QMessageBox::StandardButton answer = ZOZMessageBox::question(
			this, TranslateQStr("ConfirmStopRecord.Title"), TranslateQStr("ConfirmStopRecord.Text"),
			QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
		if (answer != QMessageBox::Yes)
			return;
	}
	StopRecording();
}

// Drops the request silently when the program is closing, outputs are locked or a recording is
// running; a bad path or low disk space is reported. The checks come before the starting event, so
// listeners hear of it only when a start is really attempted.
void ZOZBasic::StartRecording()
{
	if (closing || outputsDisabledCount > 0 || !outputHandler || outputHandler->RecordingActive())
		return;
	if (!IsRecordingPathValid(this)) {
		ShowBadOutputPathError(this);
		return;
	}
	if (RecordingSpaceLow(this)) {
		ShowLowDiskSpaceError(this);
		return;
	}
	OnEvent(ZOZ_FRONTEND_EVENT_RECORDING_STARTING);
	SaveProject();
	// The starting event has already gone out, so a failed start sends the stopped signal to
	// return the controls to idle.
	if (!outputHandler->StartRecording())
		emit RecordingStopped();
}

// Passes recordingStopping on, so a second request during a slow stop is forced, just as for the
// stream.
void ZOZBasic::StopRecording()
{
	SaveProject();
	if (outputHandler && outputHandler->RecordingActive())
		outputHandler->StopRecording(recordingStopping);
	OnOutputDeactivated();
}

void ZOZBasic::RecordingStart()
{
	zoz_output_t *output = outputHandler ? outputHandler->FileOutput() : nullptr;
	// The profile must allow pausing and the actual output must support it; either alone is not
	// enough for the pause button.
	recordingPausable = RecordingPausableByProfile(Config()) && output && zoz_output_can_pause(output);
	recordingStopping = false;
	ui->statusbar->RecordingStarted(output);
	emit RecordingStarted(recordingPausable);
	SetTrayAction(sysTrayRecord, "Basic.Main.StopRecording");
	OnEvent(ZOZ_FRONTEND_EVENT_RECORDING_STARTED);
	// Ticks once a second while recording; the active test keeps a timer that is already running
	// from being started again.
	if (diskSpaceTimer && !diskSpaceTimer->isActive())
		diskSpaceTimer->start(1000);
	OnOutputActivated(false);
	blog(LOG_INFO, "==== Recording Start ===============================================");
}

// Sets recordingStopping, which makes the next StopRecording call a forced one.
void ZOZBasic::RecordStopping()
{
	emit RecordingStopping();
	SetTrayAction(sysTrayRecord, "Basic.Main.StoppingRecording");
	recordingStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_RECORDING_STOPPING);
}

// Gives the text for a recording's stop code, or an empty string for a success. RecordingStop uses
// the empty string to choose between the saved notice and an error report. The general message
// joins its parts with line break tags, so it has to be shown as rich text.
QString ZOZBasic::RecordStopMessage(int code, const QString &lastError)
{
	switch (code) {
	case ZOZ_OUTPUT_SUCCESS:
		return QString();
	case ZOZ_OUTPUT_UNSUPPORTED:
		return TranslateQStr("Output.RecordFail.Unsupported");
	case ZOZ_OUTPUT_NO_SPACE:
		return TranslateQStr("Output.RecordNoSpace.Msg");
	case ZOZ_OUTPUT_ENCODE_ERROR:
		if (lastError.isEmpty())
			return TranslateQStr("Output.RecordError.EncodeErrorMsg");
		return TranslateQStr("Output.RecordError.EncodeErrorMsg.LastError").arg(lastError);
	default:
		if (lastError.isEmpty())
			return TranslateQStr("Output.RecordError.Msg");
		return QString("%1<br><br>%2").arg(TranslateQStr("Output.RecordError.Msg"), lastError);
	}
}

namespace {

/* Reports a failed recording or replay buffer stop: a box over the visible window, else a tray notice. */
void ReportRecordStop(ZOZBasic *main, int code, const QString &message, bool visible)
{
	// The tray gets fixed text chosen by the code instead of `message`, which can contain markup
	// and a long error. With the unsupported and no-space codes the text is specific; other codes
	// share the general one.
	if (!visible) {
		const char *key = code == ZOZ_OUTPUT_UNSUPPORTED ? "Output.RecordFail.Unsupported"
				  : code == ZOZ_OUTPUT_NO_SPACE  ? "Output.RecordNoSpace.Msg"
								 : "Output.RecordError.Msg";
		main->ShowTrayMessage(TranslateQStr(key), QSystemTrayIcon::Warning);
		return;
	}
	if (code == ZOZ_OUTPUT_UNSUPPORTED)
		ZOZMessageBox::critical(main, TranslateQStr("Output.RecordFail.Title"), message);
	else if (code == ZOZ_OUTPUT_NO_SPACE)
		ZOZMessageBox::warning(main, TranslateQStr("Output.RecordNoSpace.Title"), message);
	else if (code == ZOZ_OUTPUT_ENCODE_ERROR)
		ZOZMessageBox::warning(main, TranslateQStr("Output.RecordError.Title"), message);
	else
		ZOZMessageBox::critical(main, TranslateQStr("Output.RecordError.Title"), message);
}

} // namespace

// Handles the end of a recording, successful or not. The path is fetched first because the status
// text and the remux both need it.
void ZOZBasic::RecordingStop(int code, QString last_error)
{
	if (outputHandler)
		lastRecordingPath = outputHandler->LastRecordingPath();

	recordingStopping = false;
	recordingPausable = false;
	ui->statusbar->RecordingStopped();
	emit RecordingStopped();
	SetTrayAction(sysTrayRecord, "Basic.Main.StartRecording");
	blog(LOG_INFO, "==== Recording Stop ================================================");

	QString message = RecordStopMessage(code, last_error);
	if (message.isEmpty()) {
		QString text = TranslateQStr("Basic.StatusBar.RecordingSavedTo");
		ShowStatusMessage(text.replace("%1", QString::fromStdString(lastRecordingPath)));
	} else {
		/* While closing, a box would hold the close sequence until someone answers it. */
		ReportRecordStop(this, code, message, isVisible() && !closing);
		blog(LOG_WARNING, "Recording stopped with code %d", code);
	}

	OnEvent(ZOZ_FRONTEND_EVENT_RECORDING_STOPPED);
	if (diskSpaceTimer)
		diskSpaceTimer->stop();
	/* A recording cut short (low disk space, an error) is remuxed as well: what it wrote is worth keeping. */
	AutoRemuxRecording(QString::fromStdString(lastRecordingPath));
	OnOutputDeactivated();
}

// Handles a recording that moves on to a new file while it runs. The parameter hides the member of
// the same name, so the member keeps its value until RecordingStop. The finished part is remuxed
// without showing the dialog.
void ZOZBasic::RecordingFileChanged(QString lastRecordingPath)
{
	QString text = TranslateQStr("Basic.StatusBar.RecordingSavedTo");
	text.replace("%1", lastRecordingPath);
	ShowStatusMessage(text);
	AutoRemuxRecording(lastRecordingPath, true);
}

// The output is asked to pause only after the other tests pass, and a refusal leaves the flag, the
// display and the signals untouched.
void ZOZBasic::PauseRecording()
{
	zoz_output_t *output = outputHandler ? outputHandler->FileOutput() : nullptr;
	if (!output || !recordingPausable || recordingPaused || !zoz_output_pause(output, true))
		return;
	recordingPausedFlag = true;
	ShowOutputActivity(2);
	ui->statusbar->RecordingPaused();
	emit RecordingPaused();
	OnEvent(ZOZ_FRONTEND_EVENT_RECORDING_PAUSED);
	if (replayBufferActiveFlag)
		ShowReplayBufferPauseWarning();
}

// The counterpart of PauseRecording, with the same rule: nothing is announced unless the output
// accepted the change.
void ZOZBasic::UnpauseRecording()
{
	zoz_output_t *output = outputHandler ? outputHandler->FileOutput() : nullptr;
	if (!output || !recordingPausable || !recordingPaused || !zoz_output_pause(output, false))
		return;
	recordingPausedFlag = false;
	ShowOutputActivity(1);
	ui->statusbar->RecordingUnpaused();
	emit RecordingUnpaused();
	OnEvent(ZOZ_FRONTEND_EVENT_RECORDING_UNPAUSED);
}

void ZOZBasic::RecordPauseToggled()
{
	if (recordingPaused)
		UnpauseRecording();
	else
		PauseRecording();
}

bool ZOZBasic::RecordingActive()
{
	return outputHandler && outputHandler->RecordingActive();
}

// Stops the recording and the replay buffer, which both write to the recording directory, when its
// space runs short.
void ZOZBasic::CheckDiskSpaceRemaining()
{
	if (!RecordingSpaceLow(this))
		return;
	StopRecording();
	if (outputHandler && outputHandler->ReplayBufferOutput())
		StopReplayBuffer();
	// Stopped before the box opens, as timers keep firing while a box is open and another box
	// could appear on top of it.
	if (diskSpaceTimer)
		diskSpaceTimer->stop();
	ShowLowDiskSpaceError(this);
}

// Converts a finished recording to another container if the profile asks for it. Advanced FFmpeg
// recordings are left out, and so are files for which AutoRemuxTarget gives no name. `noShow`
// keeps the dialog hidden while the work still runs.
void ZOZBasic::AutoRemuxRecording(const QString &path, bool noShow)
{
	config_t *config = Config();
	/* A recording that failed before it wrote anything leaves no file to remux. */
	if (!config || path.isEmpty() || !cfg::get_bool(config, basic_ini::Video::AutoRemux) ||
	    !QFileInfo::exists(path))
		return;
	bool advanced = IsAdvancedMode(config);
	const char *recType = cfg::get_string(config, basic_ini::AdvOut::RecType);
	if (advanced && recType && strcasecmp(recType, "FFmpeg") == 0)
		return;
	const char *format =
		cfg::get_string(config, advanced ? basic_ini::AdvOut::RecFormat2 : basic_ini::SimpleOutput::RecFormat2);
	zoz_output_t *fileOutput = outputHandler ? outputHandler->FileOutput() : nullptr;
	// The codec comes from the file output's encoder and may influence the target; without an
	// output or encoder it is null.
	zoz_encoder_t *videoEncoder = fileOutput ? zoz_output_get_video_encoder(fileOutput) : nullptr;
	QString target = AutoRemuxTarget(path, QString::fromUtf8(format ? format : ""),
					 videoEncoder ? zoz_encoder_get_codec(videoEncoder) : nullptr);
	if (target.isEmpty())
		return;

	// FindBestFilename may change `output` in place, so the remux uses this string and not
	// `target`.
	std::string output = target.toStdString();
	/* An unrelated file that already has the target's name is kept. */
	FindBestFilename(output, false);

	auto *dialog = new ZOZRemux(QFileInfo(path).absolutePath().toUtf8().constData(), this, true, this);
	if (!noShow)
		dialog->show();
	dialog->startAutoRemux(path, QString::fromStdString(output));
}

/* ---- replay buffer ---- */

void ZOZBasic::StartReplayBuffer()
{
	// ConfirmNoSources stands last because it may open a question, which should not appear when
	// the start would be refused anyway.
	if (closing || outputsDisabledCount > 0 || !outputHandler || !outputHandler->ReplayBufferOutput() ||
	    outputHandler->ReplayBufferActive() || !UIValidation::ConfirmNoSources(this))
		return;
	if (!IsRecordingPathValid(this)) {
		ShowBadOutputPathError(this);
		return;
	}
	if (RecordingSpaceLow(this)) {
		ShowLowDiskSpaceError(this);
		return;
	}
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTING);
	SaveProject();
	if (!outputHandler->StartReplayBuffer()) {
		// As with a recording, the starting event was already sent, so the controls have to be
		// returned to idle.
		emit ReplayBufStopped();
		return;
	}
	if (recordingPausedFlag)
		ShowReplayBufferPauseWarning();
}

// ReplayBufferOutput tells whether a replay buffer is set up, ReplayBufferActive whether it is
// running. Passing replayBufferStopping makes a repeated request a forced stop.
void ZOZBasic::StopReplayBuffer()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	SaveProject();
	if (outputHandler->ReplayBufferActive())
		outputHandler->StopReplayBuffer(replayBufferStopping);
	OnOutputDeactivated();
}

void ZOZBasic::ReplayBufferActionTriggered()
{
	if (outputHandler && outputHandler->ReplayBufferActive())
		StopReplayBuffer();
	else
		StartReplayBuffer();
}

void ZOZBasic::ReplayBufferStart()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	emit ReplayBufStarted();
	SetTrayAction(sysTrayReplayBuffer, "Basic.Main.StopReplayBuffer");
	// Resets the mark left by an earlier stop, so that the next stop request is an ordinary one.
	replayBufferStopping = false;
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTED);
	OnOutputActivated(false);
	blog(LOG_INFO, "==== Replay Buffer Start ===========================================");
}

// Only asks the output to save, through its "save" procedure. The file name is not known at this
// point; ReplayBufferSaved fetches it later.
void ZOZBasic::ReplayBufferSave()
{
	zoz_output_t *output = outputHandler ? outputHandler->ReplayBufferOutput() : nullptr;
	if (!output || !outputHandler->ReplayBufferActive())
		return;
	calldata_t cd;
	calldata_init(&cd);
	proc_handler_call(zoz_output_get_proc_handler(output), "save", &cd);
	calldata_free(&cd);
}

void ZOZBasic::ReplayBufferSaved()
{
	zoz_output_t *output = outputHandler ? outputHandler->ReplayBufferOutput() : nullptr;
	if (!output)
		return;
	calldata_t cd;
	calldata_init(&cd);
	proc_handler_call(zoz_output_get_proc_handler(output), "get_last_replay", &cd);
	const char *path = calldata_string(&cd, "path");
	// The string belongs to `cd`, so it is copied before calldata_free; a missing path becomes an
	// empty string, which AutoRemuxRecording ignores.
	lastReplayPath = path ? path : "";
	calldata_free(&cd);

	QString text = TranslateQStr("Basic.StatusBar.ReplayBufferSavedTo");
	ShowStatusMessage(text.replace("%1", QString::fromStdString(lastReplayPath)));
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_SAVED);
	AutoRemuxRecording(QString::fromStdString(lastReplayPath));
}

void ZOZBasic::ReplayBufferStopping()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	emit ReplayBufStopping();
	SetTrayAction(sysTrayReplayBuffer, "Basic.Main.StoppingReplayBuffer");
	replayBufferStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPING);
}

// Reports failures the same way as a recording does, but `message` never contains an output error.
// The log still records the original code, even where another one is shown.
void ZOZBasic::ReplayBufferStop(int code)
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	replayBufferStopping = false;
	emit ReplayBufStopped();
	SetTrayAction(sysTrayReplayBuffer, "Basic.Main.StartReplayBuffer");
	blog(LOG_INFO, "==== Replay Buffer Stop ============================================");

	if (code != ZOZ_OUTPUT_SUCCESS) {
		/* The replay buffer's stop report carries no error text; encode errors read as plain errors. */
		int shown = code == ZOZ_OUTPUT_ENCODE_ERROR ? ZOZ_OUTPUT_ERROR : code;
		ReportRecordStop(this, shown, RecordStopMessage(shown, QString()), isVisible() && !closing);
		blog(LOG_WARNING, "Replay buffer stopped with code %d", code);
	}
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPED);
	OnOutputDeactivated();
}

// Warns once that a paused recording and the replay buffer affect each other. It is called from
// both sides, when pausing with a running buffer and when starting a buffer during a pause.
void ZOZBasic::ShowReplayBufferPauseWarning()
{
	config_t *userConfig = UserConfig();
	if (!userConfig || cfg::get_bool(userConfig, user_ini::General::WarnedAboutReplayBufferPausing))
		return;

	/* Queued, so the box never opens inside the slot that paused or started. */
	VoidFunc show = [] {
		// The call runs later from the event loop, so the application and its window are looked up
		// then and not captured now.
		ZOZApp *app = App();
		if (!app)
			return;
		QMessageBox box(app->GetMainWindow());
		box.setWindowTitle(TranslateQStr("Output.ReplayBuffer.PauseWarning.Title"));
		box.setText(TranslateQStr("Output.ReplayBuffer.PauseWarning.Text"));
		box.setIcon(QMessageBox::Information);
		box.addButton(QMessageBox::Ok);
		auto *never = new QCheckBox(TranslateQStr("DoNotShowAgain"));
		box.setCheckBox(never);
		box.exec();
		// The check box belongs to `box`, so it is read before the box goes out of scope. The
		// choice is saved to disk at once.
		config_t *config = app->GetUserConfig();
		if (never->isChecked() && config) {
			cfg::set_bool(config, user_ini::General::WarnedAboutReplayBufferPausing, true);
			config_save_safe(config, "tmp", nullptr);
		}
	};
	QMetaObject::invokeMethod(App(), "Exec", Qt::QueuedConnection, Q_ARG(VoidFunc, show));
}

bool ZOZBasic::ReplayBufferActive()
{
	return outputHandler && outputHandler->ReplayBufferActive();
}

/* ---- virtual camera ---- */

void ZOZBasic::StartVirtualCam()
{
	// Needs vcamAvailable besides the usual conditions; requests that fail these tests are dropped
	// without a message.
	if (closing || outputsDisabledCount > 0 || !outputHandler || !vcamAvailable ||
	    outputHandler->VirtualCamActive())
		return;
	SaveProject();
	if (!outputHandler->StartVirtualCam())
		emit VirtualCamStopped();
}

// Asks the camera to stop if it is running, and refreshes the shared output state in either case.
void ZOZBasic::StopVirtualCam()
{
	if (!outputHandler || !vcamAvailable)
		return;
	SaveProject();
	if (outputHandler->VirtualCamActive())
		outputHandler->StopVirtualCam();
	OnOutputDeactivated();
}

void ZOZBasic::OnVirtualCamStart()
{
	if (!outputHandler || !outputHandler->VirtualCamOutput())
		return;
	emit VirtualCamStarted();
	SetTrayAction(sysTrayVirtualCam, "Basic.Main.StopVirtualCam");
	OnEvent(ZOZ_FRONTEND_EVENT_VIRTUALCAM_STARTED);
	OnOutputActivated(false);
	blog(LOG_INFO, "==== Virtual Camera Start ==========================================");
}

void ZOZBasic::OnVirtualCamStop(int)
{
	if (!outputHandler || !outputHandler->VirtualCamOutput())
		return;
	emit VirtualCamStopped();
	SetTrayAction(sysTrayVirtualCam, "Basic.Main.StartVirtualCam");
	OnEvent(ZOZ_FRONTEND_EVENT_VIRTUALCAM_STOPPED);
	OnOutputDeactivated();
	blog(LOG_INFO, "==== Virtual Camera Stop ===========================================");
	// During a restart the camera is started again 100 ms after this report, not from inside it,
	// which gives the output time to finish stopping.
	if (restartingVirtualCam)
		QTimer::singleShot(100, this, &ZOZBasic::RestartingVirtualCam);
}

// Stopping needs no question; only a start asks about missing sources.
void ZOZBasic::VirtualCamActionTriggered()
{
	if (outputHandler && outputHandler->VirtualCamActive())
		StopVirtualCam();
	else if (UIValidation::ConfirmNoSources(this))
		StartVirtualCam();
}

bool ZOZBasic::VirtualCamActive()
{
	return outputHandler && outputHandler->VirtualCamActive();
}

/* ---- recordings folder ---- */

void ZOZBasic::on_actionShow_Recordings_triggered()
{
	config_t *config = Config();
	if (!config)
		return;
	const char *path;
	if (IsAdvancedMode(config)) {
		const char *type = cfg::get_string(config, basic_ini::AdvOut::RecType);
		// Only the exact type "Standard" uses the recorder's own path; other types, or none, use
		// the FFmpeg path.
		path = cfg::get_string(config, type && strcmp(type, "Standard") == 0 ? basic_ini::AdvOut::RecFilePath
										     : basic_ini::AdvOut::FFFilePath);
	} else {
		path = cfg::get_string(config, basic_ini::SimpleOutput::FilePath);
	}
	if (path && *path)
		QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

/* Makes the canvas and the output the size of the current source (rounded up to what encoders take), then
 * fits the item to it. */
void ZOZBasic::ResizeOutputSizeOfSource()
{
	// The canvas size cannot change while video is in use by an output, so the request ends before
	// the question is asked.
	if (zoz_video_active())
		return;

	QMessageBox box(this);
	box.setIcon(QMessageBox::Warning);
	box.setWindowTitle(QTStr("ResizeOutputSizeOfSource"));
	box.setText(QTStr("ResizeOutputSizeOfSource.Text") + "\n\n" + QTStr("ResizeOutputSizeOfSource.Continue"));
	QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
	box.addButton(QTStr("No"), QMessageBox::NoRole);
	box.exec();
	if (box.clickedButton() != yes)
		return;

	// The item is looked up after the answer, so no item has to be kept while the box is open.
	ZOZSceneItem item = GetCurrentSceneItem();
	zoz_source_t *source = item ? zoz_sceneitem_get_source(item) : nullptr;
	if (!source)
		return;
	// Rounds the width up to a multiple of 4 and the height up to a multiple of 2. A width of 1918
	// gives 1921 / 4 = 480, times 4 = 1920; a height of 1079 gives 1080. Sizes that already fit
	// stay the same, and 0 stays 0.
	const uint32_t width = (zoz_source_get_width(source) + 3) / 4 * 4;
	const uint32_t height = (zoz_source_get_height(source) + 1) / 2 * 2;
	/* A source that has no size yet would leave a canvas of nothing. */
	if (!width || !height)
		return;

	cfg::set_uint(profileConfig, basic_ini::Video::BaseCX, width);
	cfg::set_uint(profileConfig, basic_ini::Video::BaseCY, height);
	cfg::set_uint(profileConfig, basic_ini::Video::OutputCX, width);
	cfg::set_uint(profileConfig, basic_ini::Video::OutputCY, height);

	// The order matters: video is reset with the new size, the outputs are then rebuilt on it, and
	// the fit comes last because it reads the canvas size from the running video.
	ResetVideo();
	ResetOutputs();
	config_save_safe(profileConfig, "tmp", nullptr);
	on_actionFitToScreen_triggered();
}
