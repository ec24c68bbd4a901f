/*
 * Runs the settings dialog from construction to close: it connects the controls to change slots,
 * loads the pages, tracks edits, saves them and decides whether the dialog may close. An edit sets
 * a flag for its page and a "changed" property on the control; saving and discarding then work
 * page by page from those flags, which must stay set until that work is done. The loading flag
 * keeps programmatic fills from counting as edits. Baselines taken at load are compared with the
 * current choices to tell whether a restart is needed. The constructor holds back outputs and
 * suspends hotkeys, and the destructor releases both.
 */
#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "components/WheelScrollFilter.hpp"
#include "components/ZOZMessageBox.hpp"
#include "studio/Auth.hpp"
#include "theme/ThemeManager.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/blocking-func.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZBasicSettings.h"
#include "app/logging.hpp"

#include <zoz.h>
#include <zoz-source.h>
#include <callback/calldata.h>
#include <util/base.h>
#include <util/config-file.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

#include <string>

// Q_INIT_RESOURCE can't be used inside a namespace, so this function stays outside the unnamed one
// below.
static void InitSettingsResources()
{
	Q_INIT_RESOURCE(settings);
	/* The help icons of the stream page's labels and the encoder views live with the property views; nothing
	 * else pulls them out of the static library. */
	Q_INIT_RESOURCE(properties);
}

/* Passes the dialog's key and mouse events to the hotkeys, except Escape, which must reach the dialog to close it. */
class SettingsEventFilter : public QObject {
public:
	SettingsEventFilter() : shortcutFilter(CreateShortcutFilter()) {}

	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
			// Returning false lets the event go on to its target, so Escape ends up in reject().
			if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
				return false;
		}
		// The call goes through QObject, where eventFilter() is public whatever access the derived
		// class gives it; being virtual, it still runs the derived version.
		return static_cast<QObject *>(shortcutFilter.get())->eventFilter(watched, event);
	}

private:
	std::unique_ptr<ZOZEventFilter> shortcutFilter;
};

namespace {

using ChangeSlot = void (ZOZBasicSettings::*)();

// The slot takes no arguments, so one pointer type fits signals that send an int, a bool or a
// string: Qt drops the arguments a slot doesn't take.
struct HookGroup {
	ChangeSlot slot;
	std::vector<QWidget *> widgets;
};

void Append(std::vector<QWidget *> &to, const std::vector<QWidget *> &widgets)
{
	to.insert(to.end(), widgets.begin(), widgets.end());
}

/* Every editable widget of the pages and the change slot of its page, in connection order. */
std::vector<HookGroup> HookGroups(Ui_ZOZBasicSettings *ui)
{
	std::vector<QWidget *> outputs = {ui->outputMode,           ui->simpleOutputPath,     ui->simpleNoSpace,
					  ui->simpleOutRecFormat,   ui->simpleOutputVBitrate, ui->simpleOutStrEncoder,
					  ui->simpleOutStrAEncoder, ui->simpleOutputABitrate, ui->simpleOutAdvanced,
					  ui->simpleOutPreset,      ui->simpleOutCustom,      ui->simpleOutRecQuality,
					  ui->simpleOutRecEncoder,  ui->simpleOutRecAEncoder};
	Append(outputs, {ui->simpleOutRecTrack1, ui->simpleOutRecTrack2, ui->simpleOutRecTrack3, ui->simpleOutRecTrack4,
			 ui->simpleOutRecTrack5, ui->simpleOutRecTrack6});
	Append(outputs, {ui->simpleOutMuxCustom, ui->simpleReplayBuf, ui->simpleRBSecMax, ui->simpleRBMegsMax,
			 ui->advOutEncoder, ui->advOutAEncoder, ui->advOutRescale, ui->advOutRescaleFilter});
	Append(outputs, {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4, ui->advOutTrack5,
			 ui->advOutTrack6});
	Append(outputs, {ui->advOutMultiTrack1, ui->advOutMultiTrack2, ui->advOutMultiTrack3, ui->advOutMultiTrack4,
			 ui->advOutMultiTrack5, ui->advOutMultiTrack6});
	Append(outputs,
	       {ui->advOutRecType, ui->advOutRecPath, ui->advOutNoSpace, ui->advOutRecFormat, ui->advOutRecEncoder,
		ui->advOutRecAEncoder, ui->advOutRecRescale, ui->advOutRecRescaleFilter, ui->advOutMuxCustom,
		ui->advOutSplitFile, ui->advOutSplitFileType, ui->advOutSplitFileTime, ui->advOutSplitFileSize});
	Append(outputs, {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4,
			 ui->advOutRecTrack5, ui->advOutRecTrack6});
	Append(outputs, {ui->flvTrack1, ui->flvTrack2, ui->flvTrack3, ui->flvTrack4, ui->flvTrack5, ui->flvTrack6});
	Append(outputs, {ui->advOutFFType, ui->advOutFFRecPath, ui->advOutFFNoSpace, ui->advOutFFURL,
			 ui->advOutFFFormat, ui->advOutFFMCfg, ui->advOutFFVBitrate, ui->advOutFFVGOPSize,
			 ui->advOutFFUseRescale, ui->advOutFFIgnoreCompat, ui->advOutFFRescale, ui->advOutFFVEncoder,
			 ui->advOutFFVCfg, ui->advOutFFABitrate});
	Append(outputs, {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3, ui->advOutFFTrack4,
			 ui->advOutFFTrack5, ui->advOutFFTrack6});
	Append(outputs, {ui->advOutFFAEncoder, ui->advOutFFACfg});
	Append(outputs, {ui->advOutTrack1Bitrate, ui->advOutTrack1Name, ui->advOutTrack2Bitrate, ui->advOutTrack2Name,
			 ui->advOutTrack3Bitrate, ui->advOutTrack3Name, ui->advOutTrack4Bitrate, ui->advOutTrack4Name,
			 ui->advOutTrack5Bitrate, ui->advOutTrack5Name, ui->advOutTrack6Bitrate, ui->advOutTrack6Name});
	Append(outputs, {ui->advReplayBuf, ui->advRBSecMax, ui->advRBMegsMax});

	std::vector<QWidget *> advanced = {ui->colorFormat, ui->colorSpace, ui->colorRange, ui->sdrWhiteLevel,
					   ui->hdrNominalPeakLevel};
	// The monitoring device box is hooked only where the engine supports audio monitoring.
	if (zoz_audio_monitoring_available())
		advanced.push_back(ui->monitoringDevice);
	Append(advanced, {ui->disableAudioDucking,
			  ui->filenameFormatting,
			  ui->overwriteIfExists,
			  ui->simpleRBPrefix,
			  ui->simpleRBSuffix,
			  ui->streamDelayEnable,
			  ui->streamDelaySec,
			  ui->streamDelayPreserve,
			  ui->reconnectEnable,
			  ui->reconnectRetryDelay,
			  ui->reconnectMaxRetries,
			  ui->processPriority,
			  ui->confirmOnExit,
			  ui->bindToIP,
			  ui->ipFamily,
			  ui->enableNewSocketLoop,
			  ui->enableLowLatencyMode,
			  ui->hotkeyFocusType,
			  ui->autoRemux,
			  ui->dynBitrate});

	// Audio and advanced have two groups each, because some of their controls also show a restart
	// notice. The two resolution boxes have a slot of their own that checks the text before it
	// marks the page.
	return {
		{&ZOZBasicSettings::GeneralChanged,
		 {ui->language,
		  ui->updateChannelBox,
		  ui->enableAutoUpdates,
		  ui->openStatsOnStartup,
		  ui->hideZOZFromCapture,
		  ui->warnBeforeStreamStart,
		  ui->warnBeforeStreamStop,
		  ui->warnBeforeRecordStop,
		  ui->hideProjectorCursor,
		  ui->projectorAlwaysOnTop,
		  ui->recordWhenStreaming,
		  ui->keepRecordStreamStops,
		  ui->replayWhileStreaming,
		  ui->keepReplayStreamStops,
		  ui->systemTrayEnabled,
		  ui->systemTrayWhenStarted,
		  ui->systemTrayAlways,
		  ui->saveProjectors,
		  ui->closeProjectors,
		  ui->snappingEnabled,
		  ui->screenSnapping,
		  ui->centerSnapping,
		  ui->sourceSnapping,
		  ui->snapDistance,
		  ui->overflowHide,
		  ui->overflowAlwaysVisible,
		  ui->overflowSelectionHide,
		  ui->previewSafeAreas,
		  ui->automaticSearch,
		  ui->previewSpacingHelpers,
		  ui->doubleClickSwitch,
		  ui->studioPortraitLayout,
		  ui->prevProgLabelToggle,
		  ui->multiviewMouseSwitch,
		  ui->multiviewDrawNames,
		  ui->multiviewDrawAreas,
		  ui->multiviewLayout}},
		{&ZOZBasicSettings::AppearanceChanged, {ui->theme, ui->themeVariant}},
		{&ZOZBasicSettings::Stream1Changed,
		 {ui->service, ui->server, ui->customServer, ui->serviceCustomServer, ui->key, ui->bandwidthTestEnable,
		  ui->twitchAddonDropdown, ui->useAuth, ui->authUsername, ui->authPw, ui->ignoreRecommended,
		  ui->enableMultitrackVideo, ui->multitrackVideoMaximumAggregateBitrateAuto,
		  ui->multitrackVideoMaximumAggregateBitrate, ui->multitrackVideoMaximumVideoTracksAuto,
		  ui->multitrackVideoMaximumVideoTracks, ui->multitrackVideoStreamDumpEnable,
		  ui->multitrackVideoConfigOverrideEnable, ui->multitrackVideoConfigOverride}},
		{&ZOZBasicSettings::OutputsChanged, outputs},
		{&ZOZBasicSettings::AudioChangedRestart, {ui->channelSetup, ui->sampleRate}},
		{&ZOZBasicSettings::AudioChanged,
		 {ui->meterDecayRate, ui->peakMeterType, ui->desktopAudioDevice1, ui->desktopAudioDevice2,
		  ui->auxAudioDevice1, ui->auxAudioDevice2, ui->auxAudioDevice3, ui->auxAudioDevice4}},
		{&ZOZBasicSettings::VideoChangedResolution, {ui->baseResolution, ui->outputResolution}},
		{&ZOZBasicSettings::VideoChanged,
		 {ui->downscaleFilter, ui->fpsType, ui->fpsCommon, ui->fpsInteger, ui->fpsNumerator,
		  ui->fpsDenominator}},
		{&ZOZBasicSettings::A11yChanged, {ui->colorsGroupBox, ui->colorPreset}},
		{&ZOZBasicSettings::AdvancedChangedRestart, {ui->renderer, ui->adapter, ui->browserHWAccel}},
		{&ZOZBasicSettings::AdvancedChanged, advanced},
	};
}

/* The resolution boxes are edited as text, so their edits (not their rows) are the change. */
bool HookedByEditText(Ui_ZOZBasicSettings *ui, QComboBox *combo)
{
	// The rescale boxes belong to the output page but accept typed sizes as well, so a row signal
	// alone would miss edits.
	for (QComboBox *resolution :
	     {ui->baseResolution, ui->outputResolution, ui->advOutRescale, ui->advOutRecRescale, ui->advOutFFRescale})
		if (combo == resolution)
			return true;
	return false;
}

// Engine callback for new sources and channel changes; data is the dialog. Sources that are null
// or have no audio are ignored. The queued call runs ReloadAudioSources in the dialog's own
// thread, whichever thread raised the signal. The method is found by its name at run time, so
// renaming it means changing this string too.
void SourceAudioChanged(void *data, calldata_t *params)
{
	auto *source = static_cast<zoz_source_t *>(calldata_ptr(params, "source"));
	if (source && (zoz_source_get_output_flags(source) & ZOZ_SOURCE_AUDIO) != 0)
		QMetaObject::invokeMethod(static_cast<ZOZBasicSettings *>(data), "ReloadAudioSources",
					  Qt::QueuedConnection);
}

} // namespace

ZOZBasicSettings::ZOZBasicSettings(StudioContext &studio, QWidget *parent)
    : QDialog(parent), studio(studio), ui(new Ui_ZOZBasicSettings)
{
	// The resources must be registered before setupUi() builds controls that may refer to them.
	InitSettingsResources();
	SetThreadedMessageBoxesEnabled(true);
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	ui->setupUi(this);
	/* The dialog shows the icon it inherits from the main window. */
	setWindowIcon(QIcon());

	/* The stream page has no row: it is loaded and saved with the others but never shown. Moving its page behind
	 * the last one keeps list rows and stack pages aligned. */
	delete ui->listWidget->takeItem(2);
	// Output, for example, was page 3 and becomes page 2, the same number as its row; the stream
	// page ends up last, where no row reaches it.
	if (QWidget *streamPage = ui->settingsPages->widget(2)) {
		ui->settingsPages->removeWidget(streamPage);
		ui->settingsPages->addWidget(streamPage);
	}
	// Moving pages can change the stack's current one, so it is set again from the list. With no
	// row selected the first page is shown.
	ui->settingsPages->setCurrentIndex(ui->listWidget->currentRow() < 0 ? 0 : ui->listWidget->currentRow());

	// Outputs stay disallowed for as long as the dialog exists; the destructor allows them again.
	studio.AllowOutputs(false);
	ui->listWidget->setAttribute(Qt::WA_MacShowFocusRect, false);

	// Hooking comes before loading, so each hooked control already has a "changed" property of
	// false when its page is filled.
	HookWidgets();
	EnableApplyButton(false);

	settingsFilter = std::make_unique<SettingsEventFilter>();
	installEventFilter(settingsFilter.get());

	// The connections live as long as their entries in engineSignals, so clearing that list is
	// what disconnects them.
	signal_handler_t *handler = zoz_get_signal_handler();
	engineSignals.emplace_back(handler, "source_create", SourceAudioChanged, this);
	engineSignals.emplace_back(handler, "channel_change", SourceAudioChanged, this);

	// The Init steps prepare the pages before the stored values are loaded, and the Finish steps
	// run once the values are in place. Keep the load between the two groups.
	InitGeneralPages();
	InitOutputPage();
	InitAudioVideoAdvancedPages();
	InitStreamPage();
	LoadAppearanceSettings();
	LoadSettings(false);
	FinishGeneralPages();
	FinishOutputPage();
	FinishAudioVideoAdvancedPages();
	FinishStreamPage();
	/* Scrolling a page with the wheel leaves the values it passes over as they are. */
	WheelScrollFilter::Install(ui->settingsPages);

	if (App())
		App()->SuspendFocusedHotkeys();

	/* The restart decision and the audio restart notice compare with what the program runs with now. */
	if (auto *channels = ui->channelSetup)
		loadedChannelIndex = channels->currentIndex();
	// Taken after LoadSettings(), when the boxes show the stored values. AudioChangedRestart() and
	// SaveSettings() compare against these indexes.
	if (auto *sampleRate = ui->sampleRate)
		loadedSampleRateIndex = sampleRate->currentIndex();
	if (auto *lowLatency = ui->lowLatencyBuffering)
		loadedLowLatencyBuffering = lowLatency->isChecked();
}

ZOZBasicSettings::~ZOZBasicSettings()
{
	/* No engine callback may reach the dialog while it is taken apart. */
	engineSignals.clear();
	audioSourceRows.clear();

	if (auto *filenameFormatting = ui->filenameFormatting)
		delete filenameFormatting->completer();

	// From here on the constructor's changes to the program are undone: outputs, focus hotkeys and
	// threaded message boxes.
	studio.AllowOutputs(true);
	if (App())
		App()->UpdateHotkeyFocusSetting(true);
	SetThreadedMessageBoxesEnabled(false);
}

// Connects each control to its page's slot through the signal that suits its type. A type with no
// branch here is logged and skipped, so a new kind of control needs a branch before its edits can
// count.
void ZOZBasicSettings::HookWidgets()
{
	for (const HookGroup &group : HookGroups(ui.get())) {
		for (QWidget *widget : group.widgets) {
			if (auto *combo = qobject_cast<QComboBox *>(widget)) {
				if (HookedByEditText(ui.get(), combo))
					connect(combo, &QComboBox::editTextChanged, this, group.slot);
				else
					connect(combo, &QComboBox::currentIndexChanged, this, group.slot);
			} else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
				connect(button, &QAbstractButton::toggled, this, group.slot);
			} else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
				connect(box, &QGroupBox::toggled, this, group.slot);
			} else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
				connect(spin, &QSpinBox::valueChanged, this, group.slot);
			} else if (auto *doubleSpin = qobject_cast<QDoubleSpinBox *>(widget)) {
				connect(doubleSpin, &QDoubleSpinBox::valueChanged, this, group.slot);
			} else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
				connect(edit, &QLineEdit::textChanged, this, group.slot);
			} else if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
				connect(text, &QPlainTextEdit::textChanged, this, group.slot);
			} else {
				blog(LOG_WARNING, "Settings: no change signal for widget '%s'",
				     widget->objectName().toUtf8().constData());
				continue;
			}
			// Gives the property a defined starting value; the change slots set it to true.
			widget->setProperty("changed", QVariant(false));
		}
	}
}

// Loads all these pages, or with changedOnly just the flagged ones, which is how QueryChanges()
// discards edits. The page flags must therefore still be set when it is called that way. Hotkeys
// are not loaded here but on the first visit to their page.
void ZOZBasicSettings::LoadSettings(bool changedOnly)
{
	/* Each page loads behind the loading guard, so filling its widgets marks nothing. */
	auto load = [this](bool wanted, auto &&loadPage) {
		if (!wanted)
			return;
		loading = true;
		loadPage();
		loading = false;
	};

	load(!changedOnly || generalChanged, [this] { LoadGeneralSettings(); });
	load(!changedOnly || stream1Changed, [this] { LoadStreamPage(); });
	load(!changedOnly || outputsChanged, [this] { LoadOutputSettings(); });
	load(!changedOnly || audioChanged, [this] { LoadAudioSettings(); });
	load(!changedOnly || videoChanged, [this] { LoadVideoSettings(); });
	load(!changedOnly || a11yChanged, [this] { LoadA11ySettings(false); });
	if (!changedOnly || appearanceChanged)
		LoadThemeList(false);
	load(!changedOnly || advancedChanged, [this] { LoadAdvancedSettings(); });
	loading = false;
}

// Writes the flagged pages into the configs, applies the video settings, then saves the configs to
// disk. It leaves the page flags set, since the log and the video step read them; the callers
// clear them afterwards.
void ZOZBasicSettings::SaveSettings()
{
	if (generalChanged)
		SaveGeneralSettings();
	if (stream1Changed)
		SaveStreamPage();
	if (outputsChanged)
		SaveOutputSettings();
	if (audioChanged)
		SaveAudioSettings();
	if (videoChanged)
		SaveVideoSettings();
	if (hotkeysChanged)
		SaveHotkeySettings();
	if (a11yChanged)
		SaveA11ySettings();
	if (advancedChanged)
		SaveAdvancedSettings();
	if (appearanceChanged)
		SaveAppearanceTheme();

	// The advanced page counts too, because it holds the color format, space and range.
	if (videoChanged || advancedChanged)
		studio.ApplyVideoSettings();

	// config_save_safe() writes to a temporary file first and then swaps it in, so an interrupted
	// write leaves the old config intact. No backup file is asked for.
	if (studio.ProfileConfig())
		config_save_safe(studio.ProfileConfig(), "tmp", nullptr);
	if (App()) {
		config_save_safe(App()->GetUserConfig(), "tmp", nullptr);
		/* The general and advanced pages also write global.ini; waiting for the exit to save it would lose them
		 * in a crash. */
		config_save_safe(App()->GetGlobalConfig(), "tmp", nullptr);
	}
	studio.SaveProjectChanges();

	// Logs the flagged pages as one list, for example "Settings changed (audio, video)".
	if (AnyPageChanged()) {
		const std::pair<bool, const char *> pages[] = {
			{generalChanged, "general"}, {stream1Changed, "stream 1"},      {outputsChanged, "outputs"},
			{audioChanged, "audio"},     {videoChanged, "video"},           {hotkeysChanged, "hotkeys"},
			{a11yChanged, "a11y"},       {appearanceChanged, "appearance"}, {advancedChanged, "advanced"},
		};
		std::string changed;
		for (const auto &[flag, word] : pages) {
			if (!flag)
				continue;
			if (!changed.empty())
				changed += ", ";
			changed += word;
		}
		blog(LOG_INFO, "Settings changed (%s)", changed.c_str());
		blog(LOG_INFO, "%s", logSeparatorLine);
	}

	/* A restart is needed while a stored choice that only start-up applies differs from the one the program was
	 * started with; a later save that puts it back clears the need again. */
	bool restart = false;
	// Each test compares indexes or states with the baseline, not with the last save. Switching
	// the language, applying, then switching back and applying again ends with no restart.
	if (auto *language = ui->language)
		restart = restart || language->currentIndex() != loadedLanguageIndex;
	if (auto *channels = ui->channelSetup)
		restart = restart || channels->currentIndex() != loadedChannelIndex;
	if (auto *sampleRate = ui->sampleRate)
		restart = restart || sampleRate->currentIndex() != loadedSampleRateIndex;
	if (auto *browserAccel = ui->browserHWAccel)
		restart = restart || browserAccel->isChecked() != loadedBrowserHWAccel;
	// The second copy is the result of the last save; QueryChanges() goes back to it when later
	// edits are discarded.
	restartRequiredBySave = restart;
	restartRequested = restart;
}

// Returns true when the output choices are complete enough to save. Otherwise it shows one
// warning, opens the output page and returns false, and the callers then neither save nor close.
// Only the boxes of the selected output mode are examined.
bool ZOZBasicSettings::QueryAllowedToClose()
{
	// An index of -1 means that nothing is selected in the box.
	auto noCurrentItem = [](QComboBox *combo) { return combo->currentIndex() == -1; };
	auto currentData = [](QComboBox *combo) { return combo->currentData().toString(); };

	bool codecMissing = false;
	bool containerMissing = false;
	bool noTracks = false;

	auto *outputMode = ui->outputMode;
	if (!outputMode || outputMode->currentIndex() == 0) {
		/* With the "same as stream" quality the recording uses the streaming encoders: its own encoder boxes
		 * are hidden and are not asked for. */
		bool ownRecordingEncoders = currentData(ui->simpleOutRecQuality) != "Stream";
		codecMissing = noCurrentItem(ui->simpleOutStrEncoder) || noCurrentItem(ui->simpleOutStrAEncoder) ||
			       (ownRecordingEncoders &&
				(noCurrentItem(ui->simpleOutRecEncoder) || noCurrentItem(ui->simpleOutRecAEncoder)));
		containerMissing = noCurrentItem(ui->simpleOutRecFormat);
		// The recording needs at least one track only if it has its own encoders and its format
		// isn't flv. With an mp4 format, another quality than "Stream" and no track ticked, the
		// warning appears.
		noTracks = SimpleRecordingTrackVede() == 0 && ownRecordingEncoders &&
			   currentData(ui->simpleOutRecFormat) != "flv";
	} else {
		/* The standard recording's encoders and tracks count only while the standard recording type is chosen;
		 * the custom output has its own. */
		auto *recType = ui->advOutRecType;
		// A missing type box or one without a selection counts as the standard recording.
		bool standardRecording = !recType || recType->currentIndex() <= 0;
		codecMissing = noCurrentItem(ui->advOutEncoder) || noCurrentItem(ui->advOutAEncoder) ||
			       (standardRecording &&
				(noCurrentItem(ui->advOutRecEncoder) || noCurrentItem(ui->advOutRecAEncoder)));
		// The stream must have a track whatever the recording type is; the recording's own tracks
		// count under the conditions above.
		noTracks =
			(standardRecording && RecordingTrackVede() == 0 && currentData(ui->advOutRecFormat) != "flv") ||
			StreamTrackVede() == 0;
	}

	const char *title = nullptr;
	const char *text = nullptr;
	// Just the first problem in this order is reported: codec, then container, then tracks. Once
	// it is solved, the next attempt can report another.
	if (codecMissing) {
		title = "CodecCompat.CodecMissingOnExit.Title";
		text = "CodecCompat.CodecMissingOnExit.Text";
	} else if (containerMissing) {
		title = "CodecCompat.ContainerMissingOnExit.Title";
		text = "CodecCompat.ContainerMissingOnExit.Text";
	} else if (noTracks) {
		title = "OutputWarnings.NoTracksSelectedOnExit.Title";
		text = "OutputWarnings.NoTracksSelectedOnExit.Text";
	} else {
		return true;
	}

	/* Show the page the warning is about, so the user can see what to fix. */
	ui->listWidget->setCurrentRow(2);
	ZOZMessageBox::warning(this, QTStr(title), QTStr(text));
	return false;
}

// Resets the page flags and Apply together, so the button never stays enabled with nothing to
// save. The "changed" properties of the controls are left as they are.
void ZOZBasicSettings::ClearChangedFlags()
{
	generalChanged = false;
	stream1Changed = false;
	outputsChanged = false;
	audioChanged = false;
	videoChanged = false;
	hotkeysChanged = false;
	a11yChanged = false;
	appearanceChanged = false;
	advancedChanged = false;
	EnableApplyButton(false);
}

bool ZOZBasicSettings::AnyPageChanged() const
{
	return generalChanged || stream1Changed || outputsChanged || audioChanged || videoChanged || hotkeysChanged ||
	       a11yChanged || appearanceChanged || advancedChanged;
}

// Asks whether to save, discard or go on editing. False means that the dialog must stay open: the
// user cancelled or closed the question, or the output choices were incomplete. On true the edits
// have been saved or dropped and the flags are clear.
bool ZOZBasicSettings::QueryChanges()
{
	QMessageBox::StandardButton button = ZOZMessageBox::question(
		this, QTStr("Basic.Settings.ConfirmTitle"), QTStr("Basic.Settings.Confirm"),
		QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);

	if (button == QMessageBox::Cancel || button == QMessageBox::NoButton)
		return false;

	if (button == QMessageBox::Yes) {
		if (!QueryAllowedToClose())
			return false;
		SaveSettings();
	} else {
		// The theme saved earlier is restored separately, before the changed pages are read again.
		RestoreSavedTheme();

		/* The reload must not move the restart baselines: they stand for what the program runs with. */
		int languageBaseline = loadedLanguageIndex;
		bool browserAccelBaseline = loadedBrowserHWAccel;
		// This needs the page flags, which is why they are cleared only at the end.
		LoadSettings(true);
		loadedLanguageIndex = languageBaseline;
		loadedBrowserHWAccel = browserAccelBaseline;

		/* Discarding drops only the unsaved edits: a restart that an earlier Apply made necessary stays. */
		restartRequested = restartRequiredBySave;
	}

	// Clearing here also stops the close that follows from asking again.
	ClearChangedFlags();
	return true;
}

bool ZOZBasicSettings::CanCloseSettings()
{
	// The question is asked only if some page has unsaved edits.
	bool canClose = !AnyPageChanged() || QueryChanges();

	// This flag and the one below are cleared once handled, because closing through reject()
	// passes through this method twice.
	if (twitchAddonChanged) {
		Auth::SaveToProfile(studio);
		Auth::LoadFromProfile(studio);
		twitchAddonChanged = false;
	}
	if (updateCheckOnClose) {
		studio.CheckForUpdates(false);
		updateCheckOnClose = false;
	}
	return canClose;
}

// OK and Apply share the same check and save; OK then closes as well. Cancel drops the edits
// without a question.
void ZOZBasicSettings::on_buttonBox_clicked(QAbstractButton *button)
{
	QDialogButtonBox::ButtonRole role = ui->buttonBox->buttonRole(button);

	if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::ApplyRole) {
		if (!QueryAllowedToClose())
			return;
		SaveSettings();
		// The flags must be cleared before close(), or closeEvent() would ask about edits that
		// were just saved.
		ClearChangedFlags();
		if (role == QDialogButtonBox::AcceptRole)
			close();
	} else if (role == QDialogButtonBox::RejectRole) {
		RestoreSavedTheme();
		// With the flags cleared, closeEvent() finds nothing to ask about and the unsaved edits go
		// away with the dialog.
		ClearChangedFlags();
		close();
	}
}

// The base version is left out on purpose of order: QDialog's closeEvent() would call reject(),
// which itself calls close().
void ZOZBasicSettings::closeEvent(QCloseEvent *event)
{
	if (!CanCloseSettings())
		event->ignore();
}

// Escape ends up here. When the answer allows closing, close() runs closeEvent() and its check
// again, but the flags are clear by then, so the user is asked once.
void ZOZBasicSettings::reject()
{
	if (CanCloseSettings())
		close();
}

void ZOZBasicSettings::showEvent(QShowEvent *event)
{
	QDialog::showEvent(event);

	QScreen *screen = this->screen();
	if (!screen)
		return;
	// Leaves room for the title bar, which height() doesn't include. With 1040 pixels available
	// and a 30 pixel title bar, a dialog 1100 high is cut to 1010.
	int maxHeight =
		screen->availableGeometry().height() - QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
	if (height() >= maxHeight)
		resize(width(), maxHeight);
}

void ZOZBasicSettings::on_listWidget_itemSelectionChanged()
{
	int row = ui->listWidget->currentRow();
	// Ignores changes made during a load and repeated signals for the page already shown.
	if (loading || row == pageIndex)
		return;

	/* The hotkeys page is built the first time it is shown; building it takes a moment. */
	if (!hotkeysLoaded && row == 5) {
		// The short timer returns to the event loop first, so the page and the busy cursor can
		// appear before the slow build starts. Because the timer is tied to this dialog, it
		// doesn't fire if the dialog is gone by then.
		setCursor(Qt::BusyCursor);
		QTimer::singleShot(1, this, [this]() { LoadHotkeySettings(); });
	}
	pageIndex = row;
}

void ZOZBasicSettings::EnableApplyButton(bool enable)
{
	if (QPushButton *apply = ui->buttonBox->button(QDialogButtonBox::Apply))
		apply->setEnabled(enable);
}

/* ---- page icons (themes set them through the properties) ---- */

static void SetRowIcon(QListWidget *list, int row, const QIcon &icon)
{
	// item() returns null for a row that doesn't exist, and the icon is then skipped. The row
	// numbers in the setters below count the list after the constructor has removed the stream
	// row, so adding or moving a row means renumbering them.
	if (QListWidgetItem *item = list->item(row))
		item->setIcon(icon);
}

void ZOZBasicSettings::SetGeneralIcon(const QIcon &icon)
{
	generalIcon = icon;
	SetRowIcon(ui->listWidget, 0, icon);
}

void ZOZBasicSettings::SetAppearanceIcon(const QIcon &icon)
{
	appearanceIcon = icon;
	SetRowIcon(ui->listWidget, 1, icon);
}

void ZOZBasicSettings::SetStreamIcon(const QIcon &icon)
{
	/* The stream page has no row. */
	streamIcon = icon;
}

void ZOZBasicSettings::SetOutputIcon(const QIcon &icon)
{
	outputIcon = icon;
	SetRowIcon(ui->listWidget, 2, icon);
}

void ZOZBasicSettings::SetAudioIcon(const QIcon &icon)
{
	audioIcon = icon;
	SetRowIcon(ui->listWidget, 3, icon);
}

void ZOZBasicSettings::SetVideoIcon(const QIcon &icon)
{
	videoIcon = icon;
	SetRowIcon(ui->listWidget, 4, icon);
}

void ZOZBasicSettings::SetHotkeysIcon(const QIcon &icon)
{
	hotkeysIcon = icon;
	SetRowIcon(ui->listWidget, 5, icon);
}

void ZOZBasicSettings::SetAccessibilityIcon(const QIcon &icon)
{
	accessibilityIcon = icon;
	SetRowIcon(ui->listWidget, 6, icon);
}

void ZOZBasicSettings::SetAdvancedIcon(const QIcon &icon)
{
	advancedIcon = icon;
	SetRowIcon(ui->listWidget, 7, icon);
}

/* ---- change tracking ---- */

/* The common steps of a change slot: mark the page and the sending widget, enable Apply. */
#define MARK_CHANGED(flag)                                    \
	do {                                                  \
		flag = true;                                  \
		if (QObject *source = sender())               \
			source->setProperty("changed", true); \
		EnableApplyButton(true);                      \
	} while (false)

// The slots from here on ignore signals raised during a load. The control is found through
// sender(), which is set only while a signal is calling the slot; a direct call would mark the
// page but no control.
void ZOZBasicSettings::GeneralChanged()
{
	if (!loading)
		MARK_CHANGED(generalChanged);
}

void ZOZBasicSettings::Stream1Changed()
{
	if (!loading)
		MARK_CHANGED(stream1Changed);
}

// An output edit can also affect the multitrack video controls, so they are updated after the page
// is marked.
void ZOZBasicSettings::OutputsChanged()
{
	if (loading)
		return;
	MARK_CHANGED(outputsChanged);
	UpdateMultitrackVideo();
}

void ZOZBasicSettings::AudioChanged()
{
	if (!loading)
		MARK_CHANGED(audioChanged);
}

// The notice is hidden first, even during a load, and shown again only if a value differs from its
// baseline.
void ZOZBasicSettings::AudioChangedRestart()
{
	auto *message = ui->audioMsg;
	if (message)
		message->hide();
	if (loading)
		return;

	auto *channels = ui->channelSetup;
	auto *sampleRate = ui->sampleRate;
	auto *lowLatency = ui->lowLatencyBuffering;
	// If row 1 was loaded, choosing row 0 shows the notice and going back to row 1 removes it. The
	// page still counts as changed either way. A control that doesn't exist counts as unchanged.
	bool asLoaded = (!channels || channels->currentIndex() == loadedChannelIndex) &&
			(!sampleRate || sampleRate->currentIndex() == loadedSampleRateIndex) &&
			(!lowLatency || lowLatency->isChecked() == loadedLowLatencyBuffering);
	if (message) {
		if (asLoaded) {
			message->setText(QString());
		} else {
			message->setText(QTStr("Basic.Settings.ProgramRestart"));
			message->show();
		}
	}
	MARK_CHANGED(audioChanged);
}

void ZOZBasicSettings::VideoChanged()
{
	if (!loading)
		MARK_CHANGED(videoChanged);
}

// A resolution that doesn't parse marks nothing, so partly typed text alone doesn't enable Apply.
void ZOZBasicSettings::VideoChangedResolution()
{
	if (!loading && CheckResolutionTexts())
		MARK_CHANGED(videoChanged);
}

void ZOZBasicSettings::A11yChanged()
{
	if (!loading)
		MARK_CHANGED(a11yChanged);
}

void ZOZBasicSettings::AppearanceChanged()
{
	if (!loading)
		MARK_CHANGED(appearanceChanged);
}

void ZOZBasicSettings::AdvancedChanged()
{
	if (!loading)
		MARK_CHANGED(advancedChanged);
}

// Unlike the audio notice, this one compares with no baseline: each edit outside a load shows it,
// even one that puts the old value back.
void ZOZBasicSettings::AdvancedChangedRestart()
{
	auto *message = ui->advancedMsg;
	if (message)
		message->hide();
	if (loading)
		return;

	if (message) {
		message->setText(QTStr("Basic.Settings.ProgramRestart"));
		message->show();
	}
	MARK_CHANGED(advancedChanged);
}
