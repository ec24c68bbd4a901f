#pragma once

#include <QFrame>
#include <QPointer>
#include <QPushButton>

class QAction;
class QMenu;
class ZOZBasic;

/* A push button whose checked state only the program changes: a click never flips it. */
class NonCheckableButton : public QPushButton {
	Q_OBJECT

public:
	explicit NonCheckableButton(QWidget *parent = nullptr) : QPushButton(parent) {}

protected:
	void nextCheckState() override {}
};

/* The controls dock's panel: streaming, broadcast, recording, replay buffer, virtual camera, studio mode and
 * settings buttons, following the main window's output state. */
class ZOZBasicControls : public QFrame {
	Q_OBJECT

public:
	explicit ZOZBasicControls(ZOZBasic *main);
	~ZOZBasicControls() override;

	NonCheckableButton *streamButton;
	NonCheckableButton *broadcastButton;
	NonCheckableButton *recordButton;
	QPushButton *pauseRecordButton;
	NonCheckableButton *replayBufferButton;
	QPushButton *saveReplayButton;
	NonCheckableButton *virtualCamButton;
	QPushButton *virtualCamConfigButton;
	NonCheckableButton *modeSwitch;
	QPushButton *settingsButton;
	/* Closes the main window (kept below the settings button, where users and scripts find it). */
	QPushButton *exitButton;

	/* The stream menu offered around delayed streams (owned; attached to the stream button only then). */
	QMenu *streamMenu;

signals:
	void StreamButtonClicked();
	void BroadcastButtonClicked();
	void RecordButtonClicked();
	void PauseRecordButtonClicked();
	void ReplayBufferButtonClicked();
	void SaveReplayBufferButtonClicked();
	void VirtualCamButtonClicked();
	void VirtualCamConfigButtonClicked();
	void StudioModeButtonClicked();
	void SettingsButtonClicked();
	void StartStreamMenuActionClicked();
	void StopStreamMenuActionClicked();
	void ForceStopStreamMenuActionClicked();

private slots:
	void StreamingPreparing();
	void StreamingStarting(bool broadcastAutoStart);
	void StreamingStarted(bool withDelay);
	void StreamingStopping();
	void StreamingStopped(bool withDelay);
	void BroadcastStreamReady(bool ready);
	void BroadcastStreamActive();
	void BroadcastStreamStarted(bool autoStop);
	void RecordingStarted(bool pausable);
	void RecordingPaused();
	void RecordingUnpaused();
	void RecordingStopping();
	void RecordingStopped();
	void ReplayBufferStarted();
	void ReplayBufferStopping();
	void ReplayBufferStopped();
	void VirtualCamStarted();
	void VirtualCamStopped();
	void UpdateStudioModeState(bool enabled);
	void EnableBroadcastFlow(bool enabled);
	void EnableReplayBufferButtons(bool enabled);
	void EnableVirtualCamButtons();

protected:
	void changeEvent(QEvent *event) override;
	void showEvent(QShowEvent *event) override;

private:
	void SetBroadcastState(const char *state);
	/* Sets the panel's minimum width to what its widest text in any state needs. */
	void FitWidthToTexts();

	QPointer<QAction> startStreamAction;
	QPointer<QAction> stopStreamAction;
};
