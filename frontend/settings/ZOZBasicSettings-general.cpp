/*
 * Fills and stores the general and appearance pages of the settings dialog and subscribes to
 * hotkey registration signals. Loading copies values from the user, global and profile configs
 * into the widgets while the loading flag is set; saving writes back mainly the widgets marked as
 * changed and tells the studio about values that act at once. Themes work the other way round:
 * picking one applies it immediately, and saving just records the id of the running theme.
 * LoadAppearanceSettings therefore has to run before a theme is restored or saved, because it sets
 * savedThemeId for both.
 */
#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "settings/a11y-colors.hpp"
#include "settings/settings-helpers.hpp"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "app/locale.hpp"
#include "components/ZOZMessageBox.hpp"
#include "theme/ThemeManager.hpp"
#include "update/UpdateBranches.hpp"
#include "util/message-boxes.hpp"
#include "util/window-helpers.hpp"

#include <desktop-features.hpp>

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"
#include "util/global-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <util/profiler.h>

#include <QGuiApplication>
#include <QStandardItemModel>
#include <QWindow>

#include <algorithm>

namespace {

// One row of the multiview layout list: key is the locale key of its text, data the number kept in
// the user config. Loading finds a row by data and saving writes data, so rows may move but their
// numbers must stay.
struct MultiviewLayoutRow {
	const char *key;
	int data;
};

/* Rows 4 and 5 carry 5 and 4: stored layouts keep the numbers they had before the rows were reordered. */
const MultiviewLayoutRow multiviewLayouts[] = {
	{"Basic.Settings.General.MultiviewLayout.Horizontal.Top", 0},
	{"Basic.Settings.General.MultiviewLayout.Horizontal.Bottom", 1},
	{"Basic.Settings.General.MultiviewLayout.Vertical.Left", 2},
	{"Basic.Settings.General.MultiviewLayout.Vertical.Right", 3},
	{"Basic.Settings.General.MultiviewLayout.Horizontal.18Scene.Top", 5},
	{"Basic.Settings.General.MultiviewLayout.Horizontal.Extended.Top", 4},
	{"Basic.Settings.General.MultiviewLayout.4Scene", 6},
	{"Basic.Settings.General.MultiviewLayout.9Scene", 7},
	{"Basic.Settings.General.MultiviewLayout.16Scene", 8},
	{"Basic.Settings.General.MultiviewLayout.25Scene", 9},
};

/* A user.ini "BasicWindow" switch and its check box. */
struct BasicWindowSwitch {
	// A pointer to a member of the form class lets the table be static; LoadGeneralSettings
	// resolves it against the dialog's own form with ->*.
	QCheckBox *Ui_ZOZBasicSettings::*box;
	const char *key;
};

// Gives null while there is no application object, so callers check the result before using it.
ThemeManager *Themes()
{
	return App() ? App()->GetThemeManager() : nullptr;
}

/* The id of the base theme `theme` belongs to (its own id when it is one). */
QString BaseThemeId(const ZOZTheme *theme)
{
	// GetTheme may have returned null to the caller; an empty id then stands for no base theme.
	if (!theme)
		return QString();
	return theme->isBaseTheme ? theme->id : theme->baseAncestor;
}

} // namespace

/* Replaces a branch's display name and description by the locale's texts for it, when the locale has them. */
void LocalizeBranchTexts(const QString &name, QString &displayName, QString &description)
{
	// The branch name is the last part of the key, so beta looks up
	// Basic.Settings.General.ChannelName.beta. A result that still starts with Basic.Settings.
	// counts as untranslated, and the caller's text stays.
	QString nameKey = QStringLiteral("Basic.Settings.General.ChannelName.") + name;
	QString text = QTStr(nameKey.toUtf8().constData());
	if (!text.startsWith(QLatin1String("Basic.Settings.")))
		displayName = text;

	// Checked apart from the name, so a locale can supply one of the two texts without the other.
	QString descriptionKey = QStringLiteral("Basic.Settings.General.ChannelDescription.") + name;
	text = QTStr(descriptionKey.toUtf8().constData());
	if (!text.startsWith(QLatin1String("Basic.Settings.")))
		description = text;
}

// Prepares what the pages rely on and has to run before they load: it removes controls that cannot
// be used here and starts listening for hotkeys that come and go.
void ZOZBasicSettings::InitGeneralPages()
{
	currentPreset = 0;
	std::copy(std::begin(a11yDefaultColors), std::end(a11yDefaultColors), a11yColors);

	if (launchOptions.updaterDisabled)
		ui->updateSettingsGroupBox->hide();

	// Deleting the box also takes it off the page. The pointer must become null, because loading
	// and saving test it to learn whether the option exists.
	if (!IsCaptureExclusionSupported()) {
		delete ui->hideZOZFromCapture;
		ui->hideZOZFromCapture = nullptr;
	}

	hotkeyConflictIcon = QIcon::fromTheme(QStringLiteral("zoz"), QIcon(QStringLiteral(":/res/images/warning.svg")));

	signal_handler_t *handler = zoz_get_signal_handler();
	if (handler) {
		// The signal may be raised on another thread. AutoConnection runs the rebuild directly on
		// the dialog's thread and queues it from elsewhere, so widgets are touched on their own
		// thread only.
		hotkeyRegistered = std::make_unique<ZOZSignal>(
			handler, "hotkey_register",
			[](void *data, calldata_t *) {
				auto *dialog = static_cast<ZOZBasicSettings *>(data);
				QMetaObject::invokeMethod(
					dialog, [dialog] { dialog->ReloadHotkeys(); }, Qt::AutoConnection);
			},
			this);
		hotkeyUnregistered = std::make_unique<ZOZSignal>(
			handler, "hotkey_unregister",
			[](void *data, calldata_t *params) {
				auto *dialog = static_cast<ZOZBasicSettings *>(data);
				auto *hotkey = static_cast<zoz_hotkey_t *>(calldata_ptr(params, "key"));
				// The id is read while the signal is being handled, as the hotkey may be gone when
				// a queued call runs. Passing it on lets the rebuild leave out this hotkey even if
				// the enumeration still returns it.
				zoz_hotkey_id id = hotkey ? zoz_hotkey_get_id(hotkey) : ZOZ_INVALID_HOTKEY_ID;
				QMetaObject::invokeMethod(
					dialog, [dialog, id] { dialog->ReloadHotkeys(id); }, Qt::AutoConnection);
			},
			this);
	}
}

// Sets the accessible names explicitly, so that screen readers announce these texts instead of the
// check boxes' own labels.
void ZOZBasicSettings::FinishGeneralPages()
{
	ui->snappingEnabled->setAccessibleName(QTStr("Basic.Settings.General.Snapping"));
	ui->systemTrayEnabled->setAccessibleName(QTStr("Basic.Settings.General.SysTray"));
}

/* ---- general page ---- */

void ZOZBasicSettings::FillLanguageList()
{
	ui->language->clear();

	// GetLocaleNames can throw a plain string or a standard exception. Both are logged and leave
	// the list empty: the page still opens, the index stays -1 and saving skips the language.
	LocaleNames locales;
	try {
		locales = GetLocaleNames();
	} catch (const char *error) {
		blog(LOG_ERROR, "Settings: no language list: %s", error);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "Settings: no language list: %s", error.what());
	}

	const std::string current = App() ? App()->GetLocale() : std::string();
	int selected = -1;
	// The display name is the visible text; the locale goes into the item data, which is what
	// SaveGeneralSettings stores.
	for (const auto &[locale, name] : locales) {
		ui->language->addItem(QString::fromStdString(name), QString::fromStdString(locale));
		if (locale == current)
			selected = ui->language->count() - 1;
	}
	/* The first row added becomes current by itself; a running locale that is not listed selects nothing. */
	ui->language->setCurrentIndex(selected);

	/* The combo's current row follows its item through the sort. */
	ui->language->model()->sort(0);
}

void ZOZBasicSettings::FillUpdateChannelList()
{
	ui->updateChannelBox->clear();

	// A missing setting becomes an empty name, which leads to the stable fallback at the end.
	const char *configured = cfg::get_string(App()->GetGlobalConfig(), global_ini::General::UpdateBranch);
	QString configuredName = QString::fromUtf8(configured ? configured : "");
	bool found = false;

	// Item flags can be set only through the standard item model. If the combo had another model,
	// the cast would give null and disabled branches would stay selectable.
	auto *model = qobject_cast<QStandardItemModel *>(ui->updateChannelBox->model());
	for (const UpdateBranch &branch : GetUpdateBranchStore().GetUpdateBranches()) {
		bool isConfigured = branch.name == configuredName;
		if (isConfigured)
			found = true;
		// A hidden branch is still listed while it is the configured one, so the combo can show
		// the present choice. With a hidden beta configured, beta appears, while other hidden
		// branches do not.
		if (!branch.is_visible && !isConfigured)
			continue;

		QString displayName = branch.display_name;
		QString description = branch.description;
		LocalizeBranchTexts(branch.name, displayName, description);
		QString text = displayName + QStringLiteral(" - ") + description;

		// The default note is added to stable only while it is enabled; a disabled branch, stable
		// included, gets the disabled note in front instead.
		if (branch.is_enabled && branch.name == QLatin1String("stable"))
			text += QLatin1Char(' ') + QTStr("Basic.Settings.General.UpdateChannelDefault");
		else if (!branch.is_enabled)
			text = QTStr("Basic.Settings.General.UpdateChannelDisabled") + QLatin1Char(' ') + text;

		ui->updateChannelBox->addItem(text, branch.name);
		// Without flags the user cannot pick the row, but code can still make it current, which
		// happens when a disabled branch is the configured one.
		if (!branch.is_enabled && model)
			model->item(ui->updateChannelBox->count() - 1)->setFlags(Qt::NoItemFlags);
	}

	// An unknown configured branch shows as stable, but the config is not touched here. If stable
	// is not listed either, findData gives -1 and saving skips the channel.
	if (configuredName.isEmpty() || !found)
		configuredName = QStringLiteral("stable");
	ui->updateChannelBox->setCurrentIndex(ui->updateChannelBox->findData(configuredName));
}

// LoadGeneralSettings walks this table, but SaveGeneralSettings names each box itself because
// several need a follow-up call. A new switch therefore needs a row here and a store there, both
// with the same key.
static const BasicWindowSwitch generalSwitches[] = {
	{&Ui_ZOZBasicSettings::warnBeforeStreamStart, "WarnBeforeStartingStream"},
	{&Ui_ZOZBasicSettings::warnBeforeStreamStop, "WarnBeforeStoppingStream"},
	{&Ui_ZOZBasicSettings::warnBeforeRecordStop, "WarnBeforeStoppingRecord"},
	{&Ui_ZOZBasicSettings::hideProjectorCursor, "HideProjectorCursor"},
	{&Ui_ZOZBasicSettings::projectorAlwaysOnTop, "ProjectorAlwaysOnTop"},
	{&Ui_ZOZBasicSettings::recordWhenStreaming, "RecordWhenStreaming"},
	{&Ui_ZOZBasicSettings::keepRecordStreamStops, "KeepRecordingWhenStreamStops"},
	{&Ui_ZOZBasicSettings::replayWhileStreaming, "ReplayBufferWhileStreaming"},
	{&Ui_ZOZBasicSettings::keepReplayStreamStops, "KeepReplayBufferStreamStops"},
	{&Ui_ZOZBasicSettings::systemTrayEnabled, "SysTrayEnabled"},
	{&Ui_ZOZBasicSettings::systemTrayWhenStarted, "SysTrayWhenStarted"},
	{&Ui_ZOZBasicSettings::systemTrayAlways, "SysTrayMinimizeToTray"},
	{&Ui_ZOZBasicSettings::saveProjectors, "SaveProjectors"},
	{&Ui_ZOZBasicSettings::closeProjectors, "CloseExistingProjectors"},
	{&Ui_ZOZBasicSettings::snappingEnabled, "SnappingEnabled"},
	{&Ui_ZOZBasicSettings::screenSnapping, "ScreenSnapping"},
	{&Ui_ZOZBasicSettings::centerSnapping, "CenterSnapping"},
	{&Ui_ZOZBasicSettings::sourceSnapping, "SourceSnapping"},
	{&Ui_ZOZBasicSettings::overflowHide, "OverflowHidden"},
	{&Ui_ZOZBasicSettings::overflowAlwaysVisible, "OverflowAlwaysVisible"},
	{&Ui_ZOZBasicSettings::overflowSelectionHide, "OverflowSelectionHidden"},
	{&Ui_ZOZBasicSettings::previewSafeAreas, "ShowSafeAreas"},
	{&Ui_ZOZBasicSettings::previewSpacingHelpers, "SpacingHelpersEnabled"},
	{&Ui_ZOZBasicSettings::doubleClickSwitch, "TransitionOnDoubleClick"},
	{&Ui_ZOZBasicSettings::studioPortraitLayout, "StudioPortraitLayout"},
	{&Ui_ZOZBasicSettings::prevProgLabelToggle, "StudioModeLabels"},
	{&Ui_ZOZBasicSettings::multiviewMouseSwitch, "MultiviewMouseSwitch"},
	{&Ui_ZOZBasicSettings::multiviewDrawNames, "MultiviewDrawNames"},
	{&Ui_ZOZBasicSettings::multiviewDrawAreas, "MultiviewDrawAreas"},
};

// Can run more than once for one dialog, so the lists are emptied before they are filled and the
// opening language is remembered only the first time.
void ZOZBasicSettings::LoadGeneralSettings()
{
	config_t *user = App()->GetUserConfig();
	config_t *global = App()->GetGlobalConfig();

	// HideZOZWindowWarning returns early while this is set. Without it, a later load that ticks
	// the box from the config would pop up the message, as the slot is connected by then.
	loading = true;
	FillLanguageList();

	ui->enableAutoUpdates->setChecked(cfg::get_bool(global, global_ini::General::EnableAutoUpdates));
	FillUpdateChannelList();

	ui->openStatsOnStartup->setChecked(
		cfg::get_bool(studio.ProfileConfig(), basic_ini::General::OpenStatsOnStartup));

	if (ui->hideZOZFromCapture) {
		ui->hideZOZFromCapture->setChecked(
			cfg::get_bool(user, user_ini::BasicWindow::HideZOZWindowsFromCapture));
		// A unique connection keeps repeated loads from attaching the slot again, which would call
		// it several times for one click.
		connect(ui->hideZOZFromCapture, &QCheckBox::stateChanged, this, &ZOZBasicSettings::HideZOZWindowWarning,
			Qt::UniqueConnection);
	}

	for (const BasicWindowSwitch &s : generalSwitches)
		(ui.get()->*s.box)->setChecked(config_get_bool(user, "BasicWindow", s.key));
	ui->snapDistance->setValue(cfg::get_double(user, user_ini::BasicWindow::SnapDistance));
	ui->automaticSearch->setChecked(cfg::get_bool(user, user_ini::General::AutomaticCollectionSearch));

	/* A reload after a discard fills the list again; it must not grow. */
	ui->multiviewLayout->clear();
	for (const MultiviewLayoutRow &row : multiviewLayouts)
		ui->multiviewLayout->addItem(QTStr(row.key), row.data);
	// The lookup goes by stored number, not by row: a stored 4 selects index 5. A number without a
	// row gives -1, so nothing is selected and saving leaves the stored number alone.
	ui->multiviewLayout->setCurrentIndex(
		ui->multiviewLayout->findData((int)cfg::get_int(user, user_ini::BasicWindow::MultiviewLayout)));

	/* The restart decision compares with the language of the dialog's opening, not with one saved since. */
	if (!property("languageBaselineSet").toBool()) {
		// Taken after the list was filled and sorted, so the index refers to the final order. The
		// dynamic property stays with the dialog and keeps later loads from moving the baseline.
		loadedLanguageIndex = ui->language->currentIndex();
		setProperty("languageBaselineSet", true);
	}

	// While video is active the language is shown but cannot be changed.
	if (zoz_video_active())
		ui->language->setEnabled(false);

	loading = false;
}

// Untouched widgets are mostly left out, so a value that other code changed while the dialog was
// open is not overwritten with a stale one. Refresh calls come after the matching write.
void ZOZBasicSettings::SaveGeneralSettings()
{
	config_t *user = App()->GetUserConfig();
	config_t *global = App()->GetGlobalConfig();
	// The null test is needed for hideZOZFromCapture, which InitGeneralPages may have deleted.
	auto changed = [](QWidget *widget) { return widget && IsWidgetMarkedChanged(widget); };
	// Stores the value and nothing more; switches that must take effect at once are followed by a
	// studio call in their own block or by the multiview refresh at the end.
	auto storeSwitch = [&](QCheckBox *box, const char *key) {
		if (changed(box))
			config_set_bool(user, "BasicWindow", key, box->isChecked());
	};

	// With no row selected the item data is empty, and the index test keeps that from replacing
	// the stored locale.
	if (changed(ui->language) && ui->language->currentIndex() >= 0)
		cfg::set_string(user, user_ini::General::Language,
				ui->language->currentData().toString().toUtf8().constData());

	if (changed(ui->enableAutoUpdates))
		cfg::set_bool(global, global_ini::General::EnableAutoUpdates, ui->enableAutoUpdates->isChecked());

	if (changed(ui->updateChannelBox) && ui->updateChannelBox->currentIndex() >= 0) {
		cfg::set_string(global, global_ini::General::UpdateBranch,
				ui->updateChannelBox->currentData().toString().toUtf8().constData());
		// Only notes that an update check is wanted for the new branch; none is started here.
		updateCheckOnClose = true;
	}

	if (changed(ui->hideZOZFromCapture)) {
		bool hide = ui->hideZOZFromCapture->isChecked();
		cfg::set_bool(user, user_ini::BasicWindow::HideZOZWindowsFromCapture, hide);
		// The refresh is given no value, so the new setting has to be in the config before this
		// call.
		studio.RefreshCaptureExclusion();
		blog(LOG_INFO, "Hide ZOZ windows from screen capture: %s", hide ? "true" : "false");
	}

	if (changed(ui->openStatsOnStartup))
		cfg::set_bool(studio.ProfileConfig(), basic_ini::General::OpenStatsOnStartup,
			      ui->openStatsOnStartup->isChecked());

	storeSwitch(ui->snappingEnabled, "SnappingEnabled");
	storeSwitch(ui->screenSnapping, "ScreenSnapping");
	storeSwitch(ui->centerSnapping, "CenterSnapping");
	storeSwitch(ui->sourceSnapping, "SourceSnapping");
	if (changed(ui->snapDistance))
		cfg::set_double(user, user_ini::BasicWindow::SnapDistance, ui->snapDistance->value());

	// One changed box stores all three overflow options, so the preview is refreshed once with a
	// complete set.
	if (changed(ui->overflowAlwaysVisible) || changed(ui->overflowHide) || changed(ui->overflowSelectionHide)) {
		cfg::set_bool(user, user_ini::BasicWindow::OverflowAlwaysVisible,
			      ui->overflowAlwaysVisible->isChecked());
		cfg::set_bool(user, user_ini::BasicWindow::OverflowHidden, ui->overflowHide->isChecked());
		cfg::set_bool(user, user_ini::BasicWindow::OverflowSelectionHidden,
			      ui->overflowSelectionHide->isChecked());
		studio.RefreshPreviewOverflow();
	}

	if (changed(ui->previewSafeAreas)) {
		cfg::set_bool(user, user_ini::BasicWindow::ShowSafeAreas, ui->previewSafeAreas->isChecked());
		studio.ShowPreviewSafeAreas(cfg::get_bool(user, user_ini::BasicWindow::ShowSafeAreas));
	}

	if (changed(ui->previewSpacingHelpers)) {
		cfg::set_bool(user, user_ini::BasicWindow::SpacingHelpersEnabled,
			      ui->previewSpacingHelpers->isChecked());
		studio.EnablePreviewSpacingHelpers(cfg::get_bool(user, user_ini::BasicWindow::SpacingHelpersEnabled));
	}

	storeSwitch(ui->doubleClickSwitch, "TransitionOnDoubleClick");
	if (changed(ui->automaticSearch))
		cfg::set_bool(user, user_ini::General::AutomaticCollectionSearch, ui->automaticSearch->isChecked());

	// The three warnings are written whether they are marked or not, so after a save their keys
	// hold what the page shows.
	cfg::set_bool(user, user_ini::BasicWindow::WarnBeforeStartingStream, ui->warnBeforeStreamStart->isChecked());
	cfg::set_bool(user, user_ini::BasicWindow::WarnBeforeStoppingStream, ui->warnBeforeStreamStop->isChecked());
	cfg::set_bool(user, user_ini::BasicWindow::WarnBeforeStoppingRecord, ui->warnBeforeRecordStop->isChecked());

	if (changed(ui->hideProjectorCursor)) {
		cfg::set_bool(user, user_ini::BasicWindow::HideProjectorCursor, ui->hideProjectorCursor->isChecked());
		studio.RefreshProjectorCursors();
	}

	if (changed(ui->projectorAlwaysOnTop)) {
		bool onTop = ui->projectorAlwaysOnTop->isChecked();
		cfg::set_bool(user, user_ini::BasicWindow::ProjectorAlwaysOnTop, onTop);
		studio.KeepProjectorsOnTop(onTop);
	}

	storeSwitch(ui->recordWhenStreaming, "RecordWhenStreaming");
	storeSwitch(ui->keepRecordStreamStops, "KeepRecordingWhenStreamStops");
	storeSwitch(ui->replayWhileStreaming, "ReplayBufferWhileStreaming");
	storeSwitch(ui->keepReplayStreamStops, "KeepReplayBufferStreamStops");

	if (changed(ui->systemTrayEnabled)) {
		cfg::set_bool(user, user_ini::BasicWindow::SysTrayEnabled, ui->systemTrayEnabled->isChecked());
		studio.RefreshSystemTray();
	}
	storeSwitch(ui->systemTrayWhenStarted, "SysTrayWhenStarted");
	storeSwitch(ui->systemTrayAlways, "SysTrayMinimizeToTray");
	storeSwitch(ui->saveProjectors, "SaveProjectors");
	storeSwitch(ui->closeProjectors, "CloseExistingProjectors");

	if (changed(ui->studioPortraitLayout)) {
		cfg::set_bool(user, user_ini::BasicWindow::StudioPortraitLayout, ui->studioPortraitLayout->isChecked());
		// Has to follow the write, because ApplyStudioModeLayout reads the orientation from the
		// config and not from the box.
		ApplyStudioModeLayout();
	}
	if (changed(ui->prevProgLabelToggle)) {
		cfg::set_bool(user, user_ini::BasicWindow::StudioModeLabels, ui->prevProgLabelToggle->isChecked());
		ApplyStudioModeLayout();
	}

	bool multiviewChanged = false;
	// Collected in one flag, so that several multiview edits in one save cause a single refresh.
	for (QCheckBox *box : {ui->multiviewMouseSwitch, ui->multiviewDrawNames, ui->multiviewDrawAreas})
		multiviewChanged |= changed(box);
	storeSwitch(ui->multiviewMouseSwitch, "MultiviewMouseSwitch");
	storeSwitch(ui->multiviewDrawNames, "MultiviewDrawNames");
	storeSwitch(ui->multiviewDrawAreas, "MultiviewDrawAreas");
	if (changed(ui->multiviewLayout) && ui->multiviewLayout->currentIndex() >= 0) {
		cfg::set_int(user, user_ini::BasicWindow::MultiviewLayout, ui->multiviewLayout->currentData().toInt());
		multiviewChanged = true;
	}
	if (multiviewChanged)
		studio.RefreshMultiviews();
}

void ZOZBasicSettings::ApplyStudioModeLayout()
{
	bool portrait = cfg::get_bool(App()->GetUserConfig(), user_ini::BasicWindow::StudioPortraitLayout);
	studio.ApplyStudioModeLayout(portrait);
}

void ZOZBasicSettings::HideZOZWindowWarning(int state)
{
	config_t *user = App()->GetUserConfig();
	// The notice is meant for a user who ticks the box for the first time; loading, unticking and
	// an earlier notice all end here.
	if (loading || state == Qt::Unchecked || cfg::get_bool(user, user_ini::General::WarnedAboutHideZOZFromCapture))
		return;

	ZOZMessageBox::information(this, QTStr("Basic.Settings.General.HideZOZWindowsFromCapture"),
				   QTStr("Basic.Settings.General.HideZOZWindowsFromCapture.Message"));
	// Recorded once the message call has returned and saved at once, so discarding the dialog's
	// other changes does not bring the notice back.
	cfg::set_bool(user, user_ini::General::WarnedAboutHideZOZFromCapture, true);
	config_save_safe(user, "tmp", nullptr);
}

/* ---- appearance page ---- */

void ZOZBasicSettings::LoadAppearanceSettings()
{
	ThemeManager *themes = Themes();
	if (!themes)
		return;

	// The id is copied beside the pointer because restoring and saving compare ids and need no
	// theme object from the time of loading.
	savedTheme = themes->GetTheme();
	savedThemeId = savedTheme ? savedTheme->id : QString();
	const QString baseId = BaseThemeId(savedTheme);

	/* Linux has no system high-contrast mode, so hidden base themes are listed only when current. */
	for (const ZOZTheme &theme : themes->GetThemes()) {
		// Variants are left to LoadThemeList, which puts them into the second combo.
		if (!theme.isBaseTheme)
			continue;
		if (!theme.isVisible && theme.id != baseId)
			continue;
		ui->theme->addItem(theme.name, theme.id);
	}

	int idx = ui->theme->findData(baseId);
	if (idx >= 0)
		ui->theme->setCurrentIndex(idx);

	ui->themeVariant->setPlaceholderText(QTStr("Basic.Settings.Appearance.General.NoVariant"));
}

// Lists the variants of the base theme chosen in the first combo. With reload set it returns early
// while that base is also the running theme's base, since the list already fits.
void ZOZBasicSettings::LoadThemeList(bool reload)
{
	static const char *profileName = "ZOZBasicSettings::LoadThemeList";
	profile_start(profileName);
	// The destructor closes the profiler section on each way out, the early returns included.
	struct ProfileEnd {
		~ProfileEnd() { profile_end(profileName); }
	} profileEnd;

	ThemeManager *themes = Themes();
	if (!themes)
		return;

	const ZOZTheme *current = themes->GetTheme();
	const QString currentBase = BaseThemeId(current);
	const QString chosenBase = ui->theme->currentData().toString();
	if (reload && chosenBase == currentBase)
		return;

	// Clearing and refilling can change the current index several times; listeners must not take
	// these steps for a choice.
	QSignalBlocker blocker(ui->themeVariant);
	ui->themeVariant->clear();

	QList<ZOZTheme> sorted = themes->GetThemes().values();
	// Sorting by name without regard to case gives the display order and also decides which
	// variant comes first as a fallback.
	std::sort(sorted.begin(), sorted.end(), [](const ZOZTheme &a, const ZOZTheme &b) {
		return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
	});
	const ZOZTheme *base = themes->LookupTheme(chosenBase);

	QString defaultVariant;
	for (const ZOZTheme &theme : sorted) {
		if (!theme.isVisible || theme.isHighContrast || theme.isBaseTheme || theme.baseAncestor != chosenBase)
			continue;
		ui->themeVariant->addItem(theme.name, theme.id);
		// A variant whose file stem equals its base's is preferred as default. For a base with
		// stem Night and variants with stems Night_Blue and Night, the second is taken.
		if (base && theme.fileStem == base->fileStem)
			defaultVariant = theme.id;
	}

	// Right after a change of base the running theme is not in the new list, so idx is -1 and a
	// default is chosen below.
	int idx = current ? ui->themeVariant->findData(current->id) : -1;
	if (idx >= 0)
		ui->themeVariant->setCurrentIndex(idx);

	ui->themeVariant->setEnabled(ui->themeVariant->count() > 0);
	blocker.unblock();

	// Signals are on again here, so listeners learn of the default. Without a preferred variant
	// the first one in name order is used.
	if (idx < 0 && ui->themeVariant->count() > 0) {
		int def = defaultVariant.isEmpty() ? -1 : ui->themeVariant->findData(defaultVariant);
		ui->themeVariant->setCurrentIndex(def >= 0 ? def : 0);
	}
}

/* Applies the chosen base theme, or its chosen variant, at once. */
static void ApplyChosenTheme(Ui_ZOZBasicSettings *ui)
{
	// A selected variant wins over its base. Picking the base of the running variant again keeps
	// that variant, while a base without variants leaves index -1 and is applied itself.
	QString id = ui->theme->currentData().toString();
	if (ui->themeVariant->currentIndex() >= 0)
		id = ui->themeVariant->currentData().toString();
	if (ThemeManager *themes = Themes())
		themes->ApplyTheme(id);
}

void ZOZBasicSettings::on_theme_activated(int)
{
	// The list must be rebuilt before the theme is applied. Afterwards the chosen and running
	// bases would match, LoadThemeList would return early, and a variant of the old base could be
	// the one applied.
	LoadThemeList(true);
	ApplyChosenTheme(ui.get());
}

void ZOZBasicSettings::on_themeVariant_activated(int)
{
	LoadThemeList(true);
	ApplyChosenTheme(ui.get());
}

// Undoes themes tried out in the dialog. Nothing is applied when the saved theme is already
// running or when none was known on loading.
void ZOZBasicSettings::RestoreSavedTheme()
{
	ThemeManager *themes = Themes();
	if (!themes || savedThemeId.isEmpty())
		return;
	const ZOZTheme *current = themes->GetTheme();
	if (!current || current->id != savedThemeId)
		themes->ApplyTheme(savedThemeId);
}

void ZOZBasicSettings::SaveAppearanceTheme()
{
	ThemeManager *themes = Themes();
	const ZOZTheme *current = themes ? themes->GetTheme() : nullptr;
	// The theme is already in use, so only its id is left to store; returning to the saved theme
	// before saving writes nothing.
	if (!appearanceChanged || !current || current->id == savedThemeId)
		return;
	cfg::set_string(App()->GetUserConfig(), user_ini::Appearance::Theme, current->id.toUtf8().constData());
}
