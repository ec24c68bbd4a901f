#include "ZOZBasicControls.hpp"
#include "ZOZBasic.hpp"

#include <QPushButton>
#include <QVBoxLayout>

static QPushButton *AddButton(QVBoxLayout *layout, const char *key, const char *objectName, bool checkable)
{
	auto *button = new QPushButton(QCoreApplication::translate("ZOZBasic", key));
	button->setObjectName(objectName);
	button->setCheckable(checkable);
	layout->addWidget(button);
	return button;
}

ZOZBasicControls::ZOZBasicControls(ZOZBasic *main) : QFrame(nullptr)
{
	setObjectName("controlsFrame");
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(4, 4, 4, 4);
	layout->setSpacing(2);

	streamButton = AddButton(layout, "Basic.Main.StartStreaming", "streamButton", true);
	recordButton = AddButton(layout, "Basic.Main.StartRecording", "recordButton", true);
	pauseRecordButton = AddButton(layout, "Basic.Main.PauseRecording", "pauseRecordButton", true);
	replayBufferButton = AddButton(layout, "Basic.Main.StartReplayBuffer", "replayBufferButton", true);
	saveReplayBufferButton = AddButton(layout, "Basic.Main.SaveReplay", "saveReplayBufferButton", false);
	virtualCamButton = AddButton(layout, "Basic.Main.StartVirtualCam", "virtualCamButton", true);
	virtualCamConfigButton = AddButton(layout, "Basic.Main.VirtualCamConfig", "virtualCamConfigButton", false);
	modeSwitch = AddButton(layout, "Basic.TogglePreviewProgramMode", "modeSwitch", true);
	settingsButton = AddButton(layout, "Settings", "settingsButton", false);
	exitButton = AddButton(layout, "Exit", "exitButton", false);
	layout->addStretch(1);

	pauseRecordButton->hide();
	replayBufferButton->hide();
	saveReplayBufferButton->hide();
	virtualCamButton->hide();
	virtualCamConfigButton->hide();

	connect(streamButton, &QPushButton::clicked, this, &ZOZBasicControls::StreamButtonClicked);
	connect(recordButton, &QPushButton::clicked, this, &ZOZBasicControls::RecordButtonClicked);
	connect(pauseRecordButton, &QPushButton::clicked, this, &ZOZBasicControls::PauseRecordButtonClicked);
	connect(replayBufferButton, &QPushButton::clicked, this, &ZOZBasicControls::ReplayBufferButtonClicked);
	connect(saveReplayBufferButton, &QPushButton::clicked, this, &ZOZBasicControls::SaveReplayBufferButtonClicked);
	connect(virtualCamButton, &QPushButton::clicked, this, &ZOZBasicControls::VirtualCamButtonClicked);
	connect(virtualCamConfigButton, &QPushButton::clicked, this, &ZOZBasicControls::VirtualCamConfigButtonClicked);
	connect(modeSwitch, &QPushButton::clicked, this, &ZOZBasicControls::StudioModeButtonClicked);
	connect(settingsButton, &QPushButton::clicked, this, &ZOZBasicControls::SettingsButtonClicked);
	connect(exitButton, &QPushButton::clicked, main, &QWidget::close);

	connect(main, &ZOZBasic::StreamingStarted, this, &ZOZBasicControls::StreamingStarted);
	connect(main, &ZOZBasic::StreamingStopped, this, &ZOZBasicControls::StreamingStopped);
	connect(main, &ZOZBasic::RecordingStarted, this, &ZOZBasicControls::RecordingStarted);
	connect(main, &ZOZBasic::RecordingStopped, this, &ZOZBasicControls::RecordingStopped);
	connect(main, &ZOZBasic::ReplayBufEnabled, this, &ZOZBasicControls::ReplayBufferEnabled);
	connect(main, &ZOZBasic::ReplayBufStarted, this, &ZOZBasicControls::ReplayBufferStarted);
	connect(main, &ZOZBasic::ReplayBufStopped, this, &ZOZBasicControls::ReplayBufferStopped);
	connect(main, &ZOZBasic::VirtualCamEnabled, this, &ZOZBasicControls::VirtualCamEnabled);
	connect(main, &ZOZBasic::VirtualCamStarted, this, &ZOZBasicControls::VirtualCamStarted);
	connect(main, &ZOZBasic::VirtualCamStopped, this, &ZOZBasicControls::VirtualCamStopped);
	connect(main, &ZOZBasic::PreviewProgramModeChanged, this, &ZOZBasicControls::StudioModeChanged);
}

void ZOZBasicControls::StreamingStarted()
{
	streamButton->setChecked(true);
	streamButton->setText(QCoreApplication::translate("ZOZBasic", "Basic.Main.StopStreaming"));
}

void ZOZBasicControls::StreamingStopped()
{
	streamButton->setChecked(false);
	streamButton->setText(QCoreApplication::translate("ZOZBasic", "Basic.Main.StartStreaming"));
}

void ZOZBasicControls::RecordingStarted()
{
	recordButton->setChecked(true);
	recordButton->setText(QCoreApplication::translate("ZOZBasic", "Basic.Main.StopRecording"));
}

void ZOZBasicControls::RecordingStopped()
{
	recordButton->setChecked(false);
	recordButton->setText(QCoreApplication::translate("ZOZBasic", "Basic.Main.StartRecording"));
}

void ZOZBasicControls::ReplayBufferEnabled(bool enabled)
{
	replayBufferButton->setVisible(enabled);
}

void ZOZBasicControls::ReplayBufferStarted()
{
	replayBufferButton->setChecked(true);
	saveReplayBufferButton->show();
}

void ZOZBasicControls::ReplayBufferStopped()
{
	replayBufferButton->setChecked(false);
	saveReplayBufferButton->hide();
}

void ZOZBasicControls::VirtualCamEnabled()
{
	virtualCamButton->show();
	virtualCamConfigButton->show();
}

void ZOZBasicControls::VirtualCamStarted()
{
	virtualCamButton->setChecked(true);
}

void ZOZBasicControls::VirtualCamStopped()
{
	virtualCamButton->setChecked(false);
}

void ZOZBasicControls::StudioModeChanged(bool enabled)
{
	modeSwitch->setChecked(enabled);
}
