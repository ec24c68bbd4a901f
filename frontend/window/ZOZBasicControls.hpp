#pragma once

#include <QFrame>

class QPushButton;
class ZOZBasic;

/* The controls dock's frame: streaming, recording, replay buffer, virtual camera, studio mode and settings buttons. */
class ZOZBasicControls : public QFrame {
	Q_OBJECT

public:
	explicit ZOZBasicControls(ZOZBasic *main);

	QPushButton *streamButton;
	QPushButton *recordButton;
	QPushButton *pauseRecordButton;
	QPushButton *replayBufferButton;
	QPushButton *saveReplayBufferButton;
	QPushButton *virtualCamButton;
	QPushButton *virtualCamConfigButton;
	QPushButton *modeSwitch;
	QPushButton *settingsButton;
	QPushButton *exitButton;

signals:
	void StreamButtonClicked();
	void StartStreamMenuActionClicked();
	void StopStreamMenuActionClicked();
	void ForceStopStreamMenuActionClicked();
	void BroadcastButtonClicked();
	void RecordButtonClicked();
	void PauseRecordButtonClicked();
	void ReplayBufferButtonClicked();
	void SaveReplayBufferButtonClicked();
	void VirtualCamButtonClicked();
	void VirtualCamConfigButtonClicked();
	void StudioModeButtonClicked();
	void SettingsButtonClicked();

private slots:
	void StreamingStarted();
	void StreamingStopped();
	void RecordingStarted();
	void RecordingStopped();
	void ReplayBufferEnabled(bool enabled);
	void ReplayBufferStarted();
	void ReplayBufferStopped();
	void VirtualCamEnabled();
	void VirtualCamStarted();
	void VirtualCamStopped();
	void StudioModeChanged(bool enabled);
};
