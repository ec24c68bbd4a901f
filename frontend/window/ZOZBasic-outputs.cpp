/* Outputs in the main window: the output handler, the stream service, and starting and stopping streaming,
 * recording, the replay buffer and the virtual camera. */

#include "ZOZBasic.hpp"
#include "video-settings.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include <zoz-transition.h>
#include <util/base.h>
#include <util/dstr.h>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>
namespace fs = std::filesystem;
#include <QCloseEvent>
#include <QDragEnterEvent>
#include "ZOZBasicStats.hpp"
#include "ZOZBasicStatusBar.hpp"
#include "app/config-paths.hpp"
#include "app/logging.hpp"
#include "dialogs/ZOZAbout.hpp"
#include "util/window-helpers.hpp"
#include <zoz-missing-files.h>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

bool ZOZBasic::OutputsActive() const
{
	return outputHandler && outputHandler->Active();
}

void ZOZBasic::ResetOutputs() {}

zoz_service_t *ZOZBasic::GetService()
{
	return streamService;
}

void ZOZBasic::SetService(zoz_service_t *service)
{
	streamService = service;
}

bool ZOZBasic::LoadService()
{
	return true;
}

bool ZOZBasic::InitService()
{
	return LoadService();
}

void ZOZBasic::SaveService() {}

/* outputs */
void ZOZBasic::RecordActionTriggered() {}

void ZOZBasic::RecordPauseToggled() {}

void ZOZBasic::StartRecording() {}

void ZOZBasic::StopRecording() {}

void ZOZBasic::RecordingStart() {}

void ZOZBasic::RecordingStop(int, QString) {}

void ZOZBasic::PauseRecording() {}

void ZOZBasic::UnpauseRecording() {}

void ZOZBasic::CheckDiskSpaceRemaining() {}

void ZOZBasic::ShowReplayBufferPauseWarning() {}

void ZOZBasic::StartReplayBuffer() {}

void ZOZBasic::ReplayBufferSave() {}

void ZOZBasic::ReplayBufferSaved() {}

void ZOZBasic::ReplayBufferStop(int) {}

void ZOZBasic::ReplayBufferActionTriggered() {}

void ZOZBasic::DisplayStreamStartError() {}

void ZOZBasic::StartStreaming() {}

void ZOZBasic::StopStreaming() {}

void ZOZBasic::ForceStopStreaming() {}

void ZOZBasic::StreamDelayStarting(int) {}

void ZOZBasic::StreamDelayStopping(int) {}

void ZOZBasic::StreamingStart() {}

void ZOZBasic::StreamingStop(int, QString) {}

void ZOZBasic::StreamActionTriggered() {}

void ZOZBasic::StartVirtualCam() {}

void ZOZBasic::StopVirtualCam() {}

void ZOZBasic::OnVirtualCamStop(int) {}

void ZOZBasic::RestartVirtualCam(const VCamConfig &) {}

void ZOZBasic::RestartingVirtualCam() {}

void ZOZBasic::VirtualCamActionTriggered() {}

void ZOZBasic::AutoRemuxRecording(const QString &, bool) {}

void ZOZBasic::OnOutputActivated(bool) {}

void ZOZBasic::OnOutputDeactivated() {}

void ZOZBasic::on_actionShow_Recordings_triggered()
{
	config_t *config = Config();
	if (!config)
		return;
	const char *mode = config_get_string(config, "Output", "Mode");
	const char *path;
	if (mode && strcmp(mode, "Advanced") == 0) {
		const char *type = config_get_string(config, "AdvOut", "RecType");
		path = config_get_string(config, "AdvOut",
					 type && strcmp(type, "Standard") == 0 ? "RecFilePath" : "FFFilePath");
	} else {
		path = config_get_string(config, "SimpleOutput", "FilePath");
	}
	if (path && *path)
		QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

void ZOZBasic::RecordStopping()
{
	emit RecordingStopping();
	recordingStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_RECORDING_STOPPING);
}

void ZOZBasic::RecordingFileChanged(QString lastRecordingPath)
{
	QString text = TranslateQStr("Basic.StatusBar.RecordingSavedTo");
	text.replace("%1", lastRecordingPath);
	ShowStatusMessage(text);
	AutoRemuxRecording(lastRecordingPath, true);
}

bool ZOZBasic::RecordingActive()
{
	return outputHandler && outputHandler->RecordingActive();
}

void ZOZBasic::StopReplayBuffer()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	SaveProject();
	if (outputHandler->ReplayBufferActive())
		outputHandler->StopReplayBuffer(replayBufferStopping);
	OnOutputDeactivated();
}

void ZOZBasic::ReplayBufferStart()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	emit ReplayBufStarted();
	replayBufferStopping = false;
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTED);
	OnOutputActivated(false);
	blog(LOG_INFO, "==== Replay Buffer Start ===========================================");
}

void ZOZBasic::ReplayBufferStopping()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	emit ReplayBufStopping();
	replayBufferStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPING);
}

bool ZOZBasic::ReplayBufferActive()
{
	return outputHandler && outputHandler->ReplayBufferActive();
}

void ZOZBasic::StreamStopping()
{
	emit StreamingStopping();
	streamingStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_STREAMING_STOPPING);
}

bool ZOZBasic::StreamingActive()
{
	return outputHandler && outputHandler->StreamingActive();
}

void ZOZBasic::OnVirtualCamStart()
{
	if (!outputHandler || !outputHandler->VirtualCamOutput())
		return;
	emit VirtualCamStarted();
	OnEvent(ZOZ_FRONTEND_EVENT_VIRTUALCAM_STARTED);
	OnOutputActivated(false);
	blog(LOG_INFO, "==== Virtual Camera Start ==========================================");
}

bool ZOZBasic::VirtualCamActive()
{
	return outputHandler && outputHandler->VirtualCamActive();
}
