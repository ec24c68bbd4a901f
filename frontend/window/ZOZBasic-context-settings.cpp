/* The main window's answers to what settings pages, output handlers and the service's frame ask of it. */

#include "ZOZBasic.hpp"
#include "ZOZProjector.hpp"

#include "studio/Auth.hpp"
#include "studio/StudioSignals.hpp"
#include "util/window-helpers.hpp"

#include "ui_ZOZBasic.h"

#include <QGuiApplication>
#include <QWindow>

// Answers requests from other parts of the program by forwarding them to the main window's own
// methods and fields. Most answers are a single call or field access, so the real work and its
// rules lie in the method called. Signals() differs in that it builds a relay object on first use
// and returns the same one afterwards. The projector and capture methods walk a list of windows
// and apply one setting to each.
QMainWindow *ZOZBasic::StudioWindow()
{
	return this;
}

// Creates the relay on the first call; the early return on later calls keeps the connections from
// being made twice, which would deliver each signal twice. Signals emitted before the first call
// are not passed on.
StudioSignals &ZOZBasic::Signals()
{
	if (studioSignals)
		return *studioSignals;

	// The window is the parent, so Qt deletes the relay along with it and callers must not.
	studioSignals = new StudioSignals(this);
	StudioSignals *out = studioSignals;
	// These connect signal to signal: emitting on the window emits on the relay with no slot
	// between. A new signal in StudioSignals needs its own line here.
	connect(this, &ZOZBasic::StreamingPreparing, out, &StudioSignals::StreamingPreparing);
	connect(this, &ZOZBasic::StreamingStarting, out, &StudioSignals::StreamingStarting);
	connect(this, &ZOZBasic::StreamingStarted, out, &StudioSignals::StreamingStarted);
	connect(this, &ZOZBasic::StreamingStopping, out, &StudioSignals::StreamingStopping);
	connect(this, &ZOZBasic::StreamingStopped, out, &StudioSignals::StreamingStopped);
	connect(this, &ZOZBasic::BroadcastStreamReady, out, &StudioSignals::BroadcastStreamReady);
	connect(this, &ZOZBasic::BroadcastStreamActive, out, &StudioSignals::BroadcastStreamActive);
	connect(this, &ZOZBasic::BroadcastStreamStarted, out, &StudioSignals::BroadcastStreamStarted);
	connect(this, &ZOZBasic::RecordingStarted, out, &StudioSignals::RecordingStarted);
	connect(this, &ZOZBasic::RecordingPaused, out, &StudioSignals::RecordingPaused);
	connect(this, &ZOZBasic::RecordingUnpaused, out, &StudioSignals::RecordingUnpaused);
	connect(this, &ZOZBasic::RecordingStopping, out, &StudioSignals::RecordingStopping);
	connect(this, &ZOZBasic::RecordingStopped, out, &StudioSignals::RecordingStopped);
	return *studioSignals;
}

void ZOZBasic::AnnounceBroadcastFlow(bool enabled)
{
	emit BroadcastFlowEnabled(enabled);
}

BasicOutputHandler *ZOZBasic::Outputs()
{
	return GetOutputHandler();
}

// Hands out a reference to the window's own field, so the caller sees later changes and must not
// keep it beyond the window's life.
const VCamConfig &ZOZBasic::VirtualCamSetup()
{
	return vcamConfig;
}

void ZOZBasic::LogVirtualCamSetup(bool starting)
{
	LogVirtualCamConfig(starting);
}

zoz_scene_t *ZOZBasic::ProgramScene()
{
	return currentScene.load();
}

void ZOZBasic::CheckForUpdates(bool manual)
{
	StartUpdateCheck(manual);
}

// The vector is a copy, but its pointers lead to the window's own controls.
std::vector<VolControl *> ZOZBasic::MixerVolumes()
{
	return volumes;
}

void ZOZBasic::RefreshMeterDecayRate()
{
	UpdateVolumeControlsDecayRate();
}

void ZOZBasic::ResetGlobalAudioDevice(const char *sourceId, const char *deviceId, const char *deviceDesc, int channel)
{
	ResetAudioDevice(sourceId, deviceId, deviceDesc, channel);
}

void ZOZBasic::RefreshPreviewOverflow()
{
	UpdatePreviewOverflowSettings();
}

// Only sets the flag; nothing is redrawn from here.
void ZOZBasic::ShowPreviewSafeAreas(bool show)
{
	showSafeAreas = show;
}

void ZOZBasic::EnablePreviewSpacingHelpers(bool enabled)
{
	spacingHelpersEnabled = enabled;
}

void ZOZBasic::ApplyStudioModeLayout(bool portrait)
{
	// BottomToTop puts the layout's first item at the bottom, LeftToRight puts it on the left.
	ui->previewLayout->setDirection(portrait ? QBoxLayout::BottomToTop : QBoxLayout::LeftToRight);
	UpdatePreviewProgramLabels();
}

void ZOZBasic::RefreshProjectorCursors()
{
	for (ZOZProjector *projector : Projectors())
		projector->UpdateHideCursor();
}

void ZOZBasic::KeepProjectorsOnTop(bool onTop)
{
	for (ZOZProjector *projector : Projectors())
		SetWindowAlwaysOnTop(projector, onTop);
}

void ZOZBasic::RefreshMultiviews()
{
	ZOZProjector::UpdateMultiviewProjectors();
}

void ZOZBasic::RefreshSystemTray()
{
	UpdateSystemTray();
}

// Goes through the whole application's windows, not just this window's children, and skips those
// hidden at the time of the call.
void ZOZBasic::RefreshCaptureExclusion()
{
	for (QWindow *window : QGuiApplication::allWindows())
		if (window->isVisible())
			ApplyCaptureExclusion(window);
}

// The dock needs an object name beforehand, since AddDock() returns without adding a nameless one.
void ZOZBasic::AddStudioDock(QDockWidget *dock, Qt::DockWidgetArea area)
{
	AddDock(dock, area);
}

void ZOZBasic::ShowTrayNotice(const QString &text, QSystemTrayIcon::MessageIcon icon)
{
	ShowTrayMessage(text, icon);
}

ZOZSceneItem ZOZBasic::CurrentSceneItem()
{
	return GetCurrentSceneItem();
}
