#pragma once

/* The studio's settings dialog: loads every page from the profile and the user and global configuration, tracks
 * which pages changed and saves those on OK or Apply. The frame and change tracking live in ZOZBasicSettings.cpp;
 * each group of pages has its loads, saves and slots in its own ZOZBasicSettings-<page>.cpp. The form is
 * ui_ZOZBasicSettings.h, assembled from the fragments in settings/form/. */

#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include <zoz.h>
#include <zoz-hotkey.h>

#include "util/ZOZRef.hpp"
#include "util/ZOZSignal.hpp"

class StudioContext;
class QAbstractButton;
class QCloseEvent;
class QShowEvent;
class SettingsEventFilter;
class Ui_ZOZBasicSettings;

class ZOZBasicSettings : public QDialog {
	Q_OBJECT

	/* ===== frame and change tracking ===== */
	Q_PROPERTY(QIcon generalIcon READ GetGeneralIcon WRITE SetGeneralIcon DESIGNABLE true)
	Q_PROPERTY(QIcon appearanceIcon READ GetAppearanceIcon WRITE SetAppearanceIcon DESIGNABLE true)
	Q_PROPERTY(QIcon outputIcon READ GetOutputIcon WRITE SetOutputIcon DESIGNABLE true)
	Q_PROPERTY(QIcon audioIcon READ GetAudioIcon WRITE SetAudioIcon DESIGNABLE true)
	Q_PROPERTY(QIcon videoIcon READ GetVideoIcon WRITE SetVideoIcon DESIGNABLE true)
	Q_PROPERTY(QIcon hotkeysIcon READ GetHotkeysIcon WRITE SetHotkeysIcon DESIGNABLE true)
	Q_PROPERTY(QIcon accessibilityIcon READ GetAccessibilityIcon WRITE SetAccessibilityIcon DESIGNABLE true)
	Q_PROPERTY(QIcon advancedIcon READ GetAdvancedIcon WRITE SetAdvancedIcon DESIGNABLE true)

public:
	/* A settings dialog on the profile of `studio`, shown over `parent`. */
	ZOZBasicSettings(StudioContext &studio, QWidget *parent);
	~ZOZBasicSettings() override;

	StudioContext &studio;
	std::unique_ptr<Ui_ZOZBasicSettings> ui;

	bool generalChanged = false;
	bool stream1Changed = false;
	bool outputsChanged = false;
	bool audioChanged = false;
	bool videoChanged = false;
	bool hotkeysChanged = false;
	bool a11yChanged = false;
	bool appearanceChanged = false;
	bool advancedChanged = false;
	int pageIndex = 0;
	bool loading = true;

	int loadedSampleRateIndex = 0;
	int loadedChannelIndex = 0;
	bool loadedLowLatencyBuffering = false;
	int loadedLanguageIndex = 0;
	bool loadedBrowserHWAccel = false;

	void EnableApplyButton(bool enable);
	/* Loads every page, or with changedOnly only the pages marked changed (the hotkeys page is built on demand). */
	void LoadSettings(bool changedOnly);
	/* Saves the changed pages and the configuration files, logs the change and decides whether to restart. */
	void SaveSettings();
	/* Asks whether to save or discard unsaved changes; true when the dialog may close. */
	bool QueryChanges();
	/* Warns about output settings that cannot record or stream; false when it warned. */
	bool QueryAllowedToClose();
	/* Whether a close may go on (asking about unsaved changes), then runs the work deferred to closing. */
	bool CanCloseSettings();

	QIcon GetGeneralIcon() const { return generalIcon; }
	QIcon GetAppearanceIcon() const { return appearanceIcon; }
	QIcon GetOutputIcon() const { return outputIcon; }
	QIcon GetAudioIcon() const { return audioIcon; }
	QIcon GetVideoIcon() const { return videoIcon; }
	QIcon GetHotkeysIcon() const { return hotkeysIcon; }
	QIcon GetAccessibilityIcon() const { return accessibilityIcon; }
	QIcon GetAdvancedIcon() const { return advancedIcon; }

protected:
	void closeEvent(QCloseEvent *event) override;
	void showEvent(QShowEvent *event) override;
	void reject() override;

private:
	void HookWidgets();
	void ClearChangedFlags();
	bool AnyPageChanged() const;

	std::vector<ZOZSignal> engineSignals;
	std::unique_ptr<SettingsEventFilter> settingsFilter;
	/* What the last save in this dialog decided about restarting; a discard keeps it in force. */
	bool restartRequiredBySave = false;
	QIcon generalIcon, appearanceIcon, streamIcon, outputIcon, audioIcon, videoIcon, hotkeysIcon, accessibilityIcon,
		advancedIcon;

public slots:
	void on_listWidget_itemSelectionChanged();
	void on_buttonBox_clicked(QAbstractButton *button);
	void SetGeneralIcon(const QIcon &icon);
	void SetAppearanceIcon(const QIcon &icon);
	void SetStreamIcon(const QIcon &icon);
	void SetOutputIcon(const QIcon &icon);
	void SetAudioIcon(const QIcon &icon);
	void SetVideoIcon(const QIcon &icon);
	void SetHotkeysIcon(const QIcon &icon);
	void SetAccessibilityIcon(const QIcon &icon);
	void SetAdvancedIcon(const QIcon &icon);

	void GeneralChanged();
	void Stream1Changed();
	void OutputsChanged();
	void AudioChanged();
	void AudioChangedRestart();
	void VideoChanged();
	void VideoChangedResolution();
	void A11yChanged();
	void AppearanceChanged();
	void AdvancedChanged();
	void AdvancedChangedRestart();
	/* ===== end frame ===== */

	/* ===== general, appearance, accessibility and hotkeys pages ===== */
public:
	/* Constructor-time set-up of these pages (before the first load) and after it. */
	void InitGeneralPages();
	void FinishGeneralPages();
	void LoadGeneralSettings();
	void SaveGeneralSettings();
	void LoadAppearanceSettings();
	void LoadThemeList(bool firstLoad);
	void LoadA11ySettings(bool presetChange);
	void SaveA11ySettings();
	void LoadHotkeySettings(zoz_hotkey_id ignoreKey = ZOZ_INVALID_HOTKEY_ID);
	void SaveHotkeySettings();

	void FillLanguageList();
	void FillUpdateChannelList();
	void ApplyStudioModeLayout();
	/* Puts the theme of the dialog's opening back when another one is applied (Cancel and discard). */
	void RestoreSavedTheme();
	/* Writes Appearance/Theme when the applied theme is not the one of the dialog's opening. */
	void SaveAppearanceTheme();
	void SetDefaultColors();
	void UpdateA11yColors();
	void SearchHotkeys(const QString &text, zoz_key_combination_t filterCombination);
	/* Flags every edit whose combination another (unpaired) hotkey also uses; true when any was flagged. */
	bool ScanDuplicateHotkeys(class QFormLayout *layout);

	bool hotkeysLoaded = false;
	bool updateCheckOnClose = false;
	/* The theme applied when the dialog opened (borrowed from the theme registry). */
	const struct ZOZTheme *savedTheme = nullptr;
	QString savedThemeId;
	/* 0 default, 1 colour-blind, 99 custom; the nine packed colours in key order (SelectRed .. MixerRedActive). */
	int currentPreset = 0;
	uint32_t a11yColors[9] = {};
	/* (registered by the studio itself, widget) per hotkey, in the engine's enumeration order. */
	std::vector<std::pair<bool, QPointer<class ZOZHotkeyWidget>>> hotkeys;
	QIcon hotkeyConflictIcon;
	std::unique_ptr<struct ZOZSignal> hotkeyRegistered;
	std::unique_ptr<struct ZOZSignal> hotkeyUnregistered;

public slots:
	void HotkeysChanged();
	void ReloadHotkeys();
	void ReloadHotkeys(zoz_hotkey_id ignoreKey);
	void HideZOZWindowWarning(int state);

private slots:
	void on_theme_activated(int index);
	void on_themeVariant_activated(int index);
	void on_hotkeyFilterSearch_textChanged(const QString &text);
	void on_hotkeyFilterInput_KeyChanged(zoz_key_combination_t combination);
	void on_hotkeyFilterReset_clicked();
	void on_colorPreset_currentIndexChanged(int index);
	void on_choose1_clicked();
	void on_choose2_clicked();
	void on_choose3_clicked();
	void on_choose4_clicked();
	void on_choose5_clicked();
	void on_choose6_clicked();
	void on_choose7_clicked();
	void on_choose8_clicked();
	void on_choose9_clicked();

private:
	void ChooseA11yColor(int row);
	/* ===== end general ===== */

	/* ===== stream page ===== */
public:
	void InitStreamPage();
	void FinishStreamPage();
	void LoadStreamPage();
	void SaveStreamPage();

	bool twitchAddonChanged = false;
	/* The sign-in being edited (empty unless one was connected or taken over from the main window). */
	std::shared_ptr<class Auth> auth;
	QString lastService;
	QString protocol;
	QString lastCustomServer;
	int prevServiceIndex = -1;
	/* The limits check that follows the page's load: what the profile holds is fitted to the service without a
	 * question, the user having changed nothing. */
	bool fittingLoadedOutput = false;

	void FillServiceList(bool showAll);
	void FillServerList();
	void ApplyServiceChange(bool initial);
	QString DetectProtocol();
	void RefreshMoreInfoButton();
	void RefreshKeyLabelAndLink();
	void RefreshNetworkOptions();
	void ResetServiceSignInWidgets(const std::string &service, bool loading);
	void AccountConnected();
	void ShowSignedInAccount();
	bool ServiceIsCustom() const;
	bool ServiceIsWhip() const;

	/* Service limits, codec checks, VOD track and multitrack video. */
	void RefreshRecommendedLimits();
	bool OutputFitsLimits(const struct zoz_service_resolution *resolutions, size_t count, int maxFps);
	bool VideoCodecAccepted();
	bool AudioCodecAccepted();
	bool CheckServiceCodecs();
	void RefillEncoderLists(bool streamOnly);
	void RefreshVodTrackOption();
	void LockSimpleStreamingFields(bool multitrackOn);
	void LockAdvancedStreamingFields(bool multitrackOn);
	void LockTrackBitrates(bool multitrackOn);

	QPointer<class QCheckBox> simpleVodTrack;
	QPointer<class QCheckBox> vodTrackCheckbox;
	QPointer<QWidget> vodTrackContainer;
	QPointer<class QRadioButton> vodTrack[6];

public slots:
	/* A throw-away service built from the page's current choice (new reference). */
	ZOZRef<zoz_service_t, zoz_service_get_ref, zoz_service_release> SpawnTempService();
	void UpdateMultitrackVideo();
	bool UpdateResFPSLimits();
	void DisplayEnforceWarning(bool checked);
	void UseStreamKeyAdvClicked();
	void on_service_currentIndexChanged(int index);
	void on_server_currentIndexChanged(int index);
	void on_customServer_textChanged(const QString &text);
	void on_useStreamKey_clicked();
	void on_useAuth_toggled();
	void on_show_clicked();
	void on_authPwShow_clicked();
	void on_connectAccount_clicked();
	void on_disconnectAccount_clicked();
	/* ===== end stream ===== */

	/* ===== output page ===== */
public:
	void InitOutputPage();
	void FinishOutputPage();
	void LoadOutputSettings();
	void SaveOutputSettings();
	int SimpleRecordingTrackVede() const;
	int RecordingTrackVede() const;
	int StreamTrackVede() const;

	/* Simple mode. */
	void LoadSimpleOutputPage();
	void FillSimpleOutputLists();
	/* Advanced mode. */
	void LoadAdvancedStreamTab();
	void LoadStreamEncoderView();
	void LoadAdvancedRecordingTab();
	void LoadRecordEncoderView();
	void LoadAudioTrackTab();
	/* A new property view of `encoder`'s settings, starting from `file` of the profile folder when given. */
	class ZOZPropertiesView *CreateEncoderView(const char *encoder, const char *file, bool changed);
	void SaveEncoderViewFile(class ZOZPropertiesView *view, const char *file);
	void ConnectStreamEncoderView();
	void SaveAdvancedOutputSettings();
	std::vector<class QComboBox *> TrackBitrateCombos() const;
	/* Custom FFmpeg output. */
	void LoadFormats();
	void LoadCustomFFmpegOutput();
	void SaveCustomFFmpegOutput();
	void RefillFFmpegCodecLists(const struct FFmpegFormat &format);
	void SetFFmpegCodecControlsEnabled(int type, bool enabled, bool encoderEnabled);

	QString storedX264Preset;
	QString storedQsvPreset;
	QString storedNvencPreset;
	QString storedAmdPreset;
	QString storedAmdAv1Preset;
	int previousQualityIndex = 0;
	QPointer<class QLabel> simpleWarningLabel;
	QPointer<class QLabel> recordWarningLabel;
	QPointer<class ZOZPropertiesView> streamEncoderView;
	QPointer<class ZOZPropertiesView> recordEncoderView;
	std::string loadedStreamEncoder;
	std::string loadedRecordEncoder;

public slots:
	void SimpleStreamingEncoderChanged();
	void SimpleStreamAudioEncoderChanged();
	void SimpleRecordingQualityChanged();
	void SimpleRecordingQualityLosslessWarning(int index);
	void SimpleRecordingEncoderChanged();
	void SimpleReplayBufferChanged();
	void UpdateAutomaticReplayBufferCheckboxes();
	void on_simpleOutputBrowse_clicked();
	void on_advOutEncoder_currentIndexChanged(int index);
	void on_advOutRecEncoder_currentIndexChanged(int index);
	void on_advOutRecPathBrowse_clicked();
	void AdvOutSplitFileChanged();
	void AdvOutRecCheckCodecs();
	void AdvOutRecCheckWarnings();
	void AdvReplayBufferChanged();
	void AdvAudioEncodersChanged();
	void on_advOutFFFormat_currentIndexChanged(int index);
	void on_advOutFFIgnoreCompat_stateChanged(int state);
	void on_advOutFFAEncoder_currentIndexChanged(int index);
	void on_advOutFFVEncoder_currentIndexChanged(int index);
	void on_advOutFFType_currentIndexChanged(int index);
	void on_advOutFFPathBrowse_clicked();
	/* ===== end output ===== */

	/* ===== audio, video and advanced pages ===== */
public:
	void InitAudioVideoAdvancedPages();
	void FinishAudioVideoAdvancedPages();
	void LoadAudioSettings();
	void SaveAudioSettings();
	void LoadVideoSettings();
	void SaveVideoSettings();
	void LoadAdvancedSettings();
	void SaveAdvancedSettings();
	bool CheckResolutionTexts();

	/* Audio page. */
	void LoadAudioDeviceList(class QComboBox *combo, zoz_property_t *deviceProperty, int channel);
	bool AddAudioSourceRows(zoz_source_t *source);

	/* One source's push-to-mute and push-to-talk rows; the layouts own the widgets. */
	struct AudioSourceRow {
		/* The boxes' links to the source's push-to-mute and push-to-talk signals; the source is held weakly. */
		ZOZSourceSignals links;
		QPointer<class SilentUpdateCheckBox> pushToMute;
		QPointer<class SilentUpdateSpinBox> pushToMuteDelay;
		QPointer<class SilentUpdateCheckBox> pushToTalk;
		QPointer<class SilentUpdateSpinBox> pushToTalkDelay;
	};
	std::vector<AudioSourceRow> audioSourceRows;
	int lastChannelSetupIndex = 0;

	/* Video page. */
	void LoadResolutionLists();
	void LoadFPSData();
	void LoadDownscaleFilters();
	void RebuildScaledResolutions(uint32_t baseWidth, uint32_t baseHeight, bool ignoreAllSignals);
	void TakeOutputResolution(const char *text);

	uint32_t lastOutputWidth = 0;
	uint32_t lastOutputHeight = 0;

	/* Advanced page. */
	void LoadColorRanges();
	void LoadColorSpaces();
	void LoadColorFormats();
	void FillAudioMonitoringDevices();
	void FillRendererList();
	void ShowColorFormatWarning();
	void EstimateAdvancedStreamDelay();

public slots:
	void ReloadAudioSources();
	void SurroundWarning(int index);
	void SpeakerLayoutChanged(int index);
	void LowLatencyBufferingChanged(bool checked);
	void UpdateAudioWarnings();
	void RecreateOutputResolutionWidget();
	void UpdateStreamDelayEstimate();

private slots:
	void on_baseResolution_editTextChanged(const QString &text);
	void on_outputResolution_editTextChanged(const QString &text);
	void on_colorFormat_currentIndexChanged(int index);
	void on_colorSpace_currentIndexChanged(int index);
	void on_filenameFormatting_textEdited(const QString &text);
	/* ===== end audio ===== */
};
