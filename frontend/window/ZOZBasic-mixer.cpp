/* The main window's audio mixer: the strip list, hiding and locking strips, the strip, area and toolbar menus, the
 * horizontal and vertical layouts and the meters' decay rate. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "components/VolControl.hpp"
#include "dialogs/NameDialog.hpp"
#include "util/message-boxes.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <util/config-file.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>

// Keeps one volume strip for each active, unhidden audio source and offers the menus that act on
// strips. ActivateAudioSource and DeactivateAudioSource add and remove strips in `volumes`, a list
// sorted by name that the layout is made to match. The hidden and locked flags live in the
// source's private settings, so they outlast the strip. Menu actions carry their strip in a
// property, which the slots read back through sender(). Changing the layout direction destroys the
// strips and creates them again from their sources.
bool ZOZBasic::SourceMixerHidden(zoz_source_t *source)
{
	ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(source));
	return priv && zoz_data_get_bool(priv, "mixer_hidden");
}

// Writes the flag straight into the settings object the source hands out. The strip itself is not
// touched, so callers follow this with ActivateAudioSource or DeactivateAudioSource.
void ZOZBasic::SetSourceMixerHidden(zoz_source_t *source, bool hidden)
{
	ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(source));
	if (priv)
		zoz_data_set_bool(priv, "mixer_hidden", hidden);
}

static bool SourceVolumeLocked(zoz_source_t *source)
{
	ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(source));
	return priv && zoz_data_get_bool(priv, "volume_locked");
}

// Reads the stored layout direction; without a user configuration the strips are horizontal.
static bool VerticalStrips()
{
	config_t *userConfig = App()->GetUserConfig();
	return userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::VerticalVolControl);
}

/* Takes `strip` out of the mixer now and deletes it once control is back in the event loop: a strip may be deleted
 * from inside its own context menu. */
static void DisposeStrip(VolControl *strip)
{
	if (QWidget *parent = strip->parentWidget()) {
		if (QLayout *layout = parent->layout())
			layout->removeWidget(strip);
	}
	// Hiding takes the strip off the screen at once, since the deferred deletion may come
	// noticeably later.
	strip->hide();
	strip->deleteLater();
}

// Creates the strip for a source, or does nothing if the source is null, hidden, inactive or
// already has one. It can therefore be called repeatedly for the same source. The hidden flag must
// be cleared before the call for a strip to appear.
void ZOZBasic::ActivateAudioSource(ZOZSource source)
{
	if (!source || SourceMixerHidden(source))
		return;
	if (!zoz_source_active(source) || !zoz_source_audio_active(source))
		return;
	/* The engine reports both activation and audio activation; a source gets one strip. */
	for (VolControl *strip : volumes) {
		if (strip->GetSource() == source)
			return;
	}

	bool vertical = VerticalStrips();
	VolControl *vol = new VolControl(source, true, vertical);
	// The lock is a stored flag, so a strip that is created again starts with its slider disabled
	// if the source was locked.
	vol->EnableSlider(!SourceVolumeLocked(source));

	config_t *profile = Config();
	if (profile) {
		vol->SetMeterDecayRate(cfg::get_double(profile, basic_ini::Audio::MeterDecayRate));
		// Only the value 1 selects the true peak meter; other values fall back to sample peak.
		uint64_t type = cfg::get_uint(profile, basic_ini::Audio::PeakMeterType);
		vol->setPeakMeterType(type == 1 ? PeakMeterType::TruePeak : PeakMeterType::SamplePeak);
	}

	vol->setContextMenuPolicy(Qt::CustomContextMenu);
	connect(vol, &QWidget::customContextMenuRequested, this, &ZOZBasic::ShowVolControlMenu);
	connect(vol, &VolControl::ConfigClicked, this, [this, vol]() { ShowVolControlMenuFor(vol); });

	/* After every strip whose name does not compare greater, so equal names keep their arrival order. */
	QString name = vol->objectName();
	// With strips "Desktop" and "Mic", a new "Game" stops at "Mic", the first name that sorts
	// after it, and is inserted before it.
	auto pos = std::find_if(volumes.begin(), volumes.end(), [&name](VolControl *existing) {
		return QString::localeAwareCompare(existing->objectName(), name) > 0;
	});
	volumes.insert(pos, vol);

	QLayout *layout = vertical ? static_cast<QLayout *>(ui->vVolControlLayout)
				   : static_cast<QLayout *>(ui->hVolControlLayout);
	// addWidget appends at the end, so taking each strip out and adding it again in list order
	// leaves the layout in the order of `volumes`.
	for (VolControl *strip : volumes) {
		layout->removeWidget(strip);
		layout->addWidget(strip);
	}
}

void ZOZBasic::DeactivateAudioSource(ZOZSource source)
{
	for (auto it = volumes.begin(); it != volumes.end(); ++it) {
		if ((*it)->GetSource() == source) {
			// The pointer is taken before the erase, which invalidates `it`; the loop must not go
			// on after that, hence the return.
			VolControl *strip = *it;
			volumes.erase(it);
			DisposeStrip(strip);
			return;
		}
	}
}

void ZOZBasic::ClearVolumeControls()
{
	for (VolControl *vol : volumes)
		DisposeStrip(vol);
	volumes.clear();
}

// Brings existing strips in line with the profile's decay rate; new strips read the same value
// when they are created.
void ZOZBasic::UpdateVolumeControlsDecayRate()
{
	config_t *profile = Config();
	if (!profile)
		return;
	double rate = cfg::get_double(profile, basic_ini::Audio::MeterDecayRate);
	for (VolControl *vol : volumes)
		vol->SetMeterDecayRate(rate);
}

// Switches the page and its minimum size only: page 1 is vertical, page 0 horizontal. The strips
// are moved by ToggleVolControlLayout.
void ZOZBasic::ToggleMixerLayout(bool vertical)
{
	if (vertical) {
		ui->stackedMixerArea->setMinimumSize(180, 220);
		ui->stackedMixerArea->setCurrentIndex(1);
	} else {
		ui->stackedMixerArea->setMinimumSize(160, 0);
		ui->stackedMixerArea->setCurrentIndex(0);
	}
}

// A strip's direction is fixed when it is constructed, so the strips are built anew. The new
// direction is stored first because ActivateAudioSource reads it back through VerticalStrips.
void ZOZBasic::ToggleVolControlLayout()
{
	bool vertical = !VerticalStrips();
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::VerticalVolControl, vertical);
	ToggleMixerLayout(vertical);

	// The sources are collected before the strips go, as `volumes` is the only list of them here.
	std::vector<ZOZSource> sources;
	for (VolControl *vol : volumes)
		sources.emplace_back(vol->GetSource());
	ClearVolumeControls();

	// Each source passes the usual checks again, so one that has become inactive in the meantime
	// gets no strip.
	for (const ZOZSource &source : sources)
		ActivateAudioSource(source);
}

/* ---- menus ---- */

/* The strip that an action of its menu names in the property "volControl", or null. */
static VolControl *SenderVolControl(QObject *sender)
{
	return sender ? sender->property("volControl").value<VolControl *>() : nullptr;
}

// Qt calls this with the strip as sender(), so the strip is found that way and the position is not
// needed; the menu opens at the cursor.
void ZOZBasic::ShowVolControlMenu(const QPoint &)
{
	ShowVolControlMenuFor(qobject_cast<VolControl *>(sender()));
}

void ZOZBasic::ShowVolControlMenuFor(VolControl *vol)
{
	if (!vol)
		return;
	zoz_source_t *source = vol->GetSource();

	QMenu menu;
	// Ties an action to this strip, which is how the slot learns which strip was meant. Entries
	// that do not concern a single strip are created without it.
	auto stripAction = [&](const char *key) {
		QAction *action = new QAction(QTStr(key), &menu);
		action->setProperty("volControl", QVariant::fromValue<VolControl *>(vol));
		return action;
	};

	QAction *lockAction = stripAction("LockVolume");
	lockAction->setCheckable(true);
	// The check marks are set before the signals are connected. Done the other way round, merely
	// opening the menu could run LockVolumeControl or switch the layout.
	lockAction->setChecked(SourceVolumeLocked(source));
	QAction *hideAction = stripAction("Hide");
	QAction *unhideAllAction = new QAction(QTStr("UnhideAll"), &menu);
	QAction *renameAction = stripAction("Rename");
	QAction *copyFiltersAction = stripAction("Copy.Filters");
	copyFiltersAction->setEnabled(zoz_source_filter_count(source) > 0);
	QAction *pasteFiltersAction = stripAction("Paste.Filters");
	// Pasting is offered only while the source that filters were copied from still exists.
	pasteFiltersAction->setEnabled(ZOZGetStrongRef(copyFiltersSource) != nullptr);
	QAction *filtersAction = stripAction("Filters");
	QAction *propertiesAction = stripAction("Properties");
	QAction *advPropAction = new QAction(QTStr("Basic.MainMenu.Edit.AdvAudio"), &menu);
	QAction *toggleLayoutAction = new QAction(QTStr("VerticalLayout"), &menu);
	toggleLayoutAction->setCheckable(true);
	toggleLayoutAction->setChecked(VerticalStrips());

	// Direct connections run the slots while the menu and its actions exist, which sender()
	// depends on; both are gone when this method returns.
	connect(lockAction, &QAction::toggled, this, &ZOZBasic::LockVolumeControl, Qt::DirectConnection);
	connect(hideAction, &QAction::triggered, this, &ZOZBasic::HideAudioControl, Qt::DirectConnection);
	connect(unhideAllAction, &QAction::triggered, this, &ZOZBasic::UnhideAllAudioControls, Qt::DirectConnection);
	connect(renameAction, &QAction::triggered, this, &ZOZBasic::MixerRenameSource, Qt::DirectConnection);
	connect(copyFiltersAction, &QAction::triggered, this, &ZOZBasic::AudioMixerCopyFilters, Qt::DirectConnection);
	connect(pasteFiltersAction, &QAction::triggered, this, &ZOZBasic::AudioMixerPasteFilters, Qt::DirectConnection);
	connect(filtersAction, &QAction::triggered, this, &ZOZBasic::MixerOpenFilters, Qt::DirectConnection);
	connect(propertiesAction, &QAction::triggered, this, &ZOZBasic::MixerOpenProperties, Qt::DirectConnection);
	connect(advPropAction, &QAction::triggered, this, &ZOZBasic::on_actionAdvAudioProperties_triggered,
		Qt::DirectConnection);
	connect(toggleLayoutAction, &QAction::changed, this, &ZOZBasic::ToggleVolControlLayout, Qt::DirectConnection);

	menu.addAction(lockAction);
	menu.addSeparator();
	menu.addAction(unhideAllAction);
	menu.addAction(hideAction);
	menu.addAction(renameAction);
	menu.addSeparator();
	menu.addAction(copyFiltersAction);
	menu.addAction(pasteFiltersAction);
	menu.addSeparator();
	menu.addAction(toggleLayoutAction);
	menu.addSeparator();
	menu.addAction(filtersAction);
	menu.addAction(propertiesAction);
	menu.addAction(advPropAction);

	/* Hide and VerticalLayout delete the strip while the menu runs: only a strip still alive is touched after. */
	QPointer<VolControl> strip(vol);
	// The strip knows its menu only while the menu is open, since the menu is a local object.
	vol->SetContextMenu(&menu);
	menu.exec(QCursor::pos());
	if (strip)
		strip->SetContextMenu(nullptr);
}

/* Fills `menu` with the entries the mixer area and the toolbar share. */
static QAction *AddLayoutEntries(ZOZBasic *main, QMenu &menu)
{
	QAction *unhideAllAction = menu.addAction(QTStr("UnhideAll"));
	QObject::connect(unhideAllAction, SIGNAL(triggered()), main, SLOT(UnhideAllAudioControls()),
			 Qt::DirectConnection);
	menu.addSeparator();

	config_t *userConfig = App()->GetUserConfig();
	QAction *toggleLayoutAction = menu.addAction(QTStr("VerticalLayout"));
	toggleLayoutAction->setCheckable(true);
	// Set before the connection below, for the same reason as in the strip menu: the change would
	// otherwise switch the layout.
	toggleLayoutAction->setChecked(userConfig &&
				       cfg::get_bool(userConfig, user_ini::BasicWindow::VerticalVolControl));
	QObject::connect(toggleLayoutAction, &QAction::changed, main, &ZOZBasic::ToggleVolControlLayout,
			 Qt::DirectConnection);
	return toggleLayoutAction;
}

void ZOZBasic::StackedMixerAreaContextMenuRequested()
{
	QMenu menu;
	AddLayoutEntries(this, menu);
	menu.addSeparator();
	QAction *advPropAction = menu.addAction(QTStr("Basic.MainMenu.Edit.AdvAudio"));
	connect(advPropAction, &QAction::triggered, this, &ZOZBasic::on_actionAdvAudioProperties_triggered,
		Qt::DirectConnection);
	menu.exec(QCursor::pos());
}

void ZOZBasic::on_hMixerScrollArea_customContextMenuRequested()
{
	StackedMixerAreaContextMenuRequested();
}

void ZOZBasic::on_vMixerScrollArea_customContextMenuRequested()
{
	StackedMixerAreaContextMenuRequested();
}

void ZOZBasic::on_actionMixerToolbarMenu_triggered()
{
	QMenu menu;
	AddLayoutEntries(this, menu);
	menu.exec(QCursor::pos());
}

/* ---- strip actions ---- */

void ZOZBasic::MixerRenameSource()
{
	VolControl *vol = SenderVolControl(sender());
	if (!vol)
		return;
	// The source is held for the whole dialog, because the strip may be deleted while the dialog
	// runs its own event loop.
	ZOZSource source = vol->GetSource();
	QString current = QString::fromUtf8(zoz_source_get_name(source));

	// Asks again after an empty or taken name and ends only on a cancel or a successful rename.
	// `name` starts empty on each round, while `current` still offers the present name.
	for (;;) {
		std::string name;
		if (!NameDialog::RequestName(this, QTStr("Basic.Main.MixerRename.Title"),
					     QTStr("Basic.Main.MixerRename.Text"), name, current))
			return;
		if (name.empty()) {
			QMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
			continue;
		}
		ZOZSource existing = ZOZSource::Adopt(zoz_get_source_by_name(name.c_str()));
		if (existing) {
			QMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
			continue;
		}
		zoz_source_set_name(source, name.c_str());
		return;
	}
}

void ZOZBasic::MixerOpenFilters()
{
	VolControl *vol = SenderVolControl(sender());
	if (vol && vol->GetSource())
		ShowFiltersWindow(vol->GetSource());
}

void ZOZBasic::MixerOpenProperties()
{
	VolControl *vol = SenderVolControl(sender());
	if (vol && vol->GetSource())
		ShowPropertiesWindow(vol->GetSource());
}

// Stores the hidden flag and then removes the strip. The flag comes first, so an activation report
// arriving in between cannot bring the strip back.
void ZOZBasic::HideAudioControl()
{
	VolControl *vol = SenderVolControl(sender());
	if (!vol)
		return;
	ZOZSource source = vol->GetSource();
	if (!SourceMixerHidden(source)) {
		SetSourceMixerHidden(source, true);
		DeactivateAudioSource(source);
	}
}

void ZOZBasic::UnhideAllAudioControlsCallback(zoz_source_t *source)
{
	/* An inactive source stays hidden: it would get no strip now, and unhiding it would lose the setting. */
	if (!zoz_source_active(source) || !SourceMixerHidden(source))
		return;
	// ActivateAudioSource refuses hidden sources, so the flag has to be cleared before it is
	// called.
	SetSourceMixerHidden(source, false);
	ActivateAudioSource(ZOZSource(source));
}

// Hides or unhides the source of the item selected in the source list, so it also reaches a source
// that has no strip to open a menu on.
void ZOZBasic::ToggleHideMixer()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return;
	ZOZSource source = zoz_sceneitem_get_source(item);
	if (!SourceMixerHidden(source)) {
		SetSourceMixerHidden(source, true);
		DeactivateAudioSource(source);
	} else {
		SetSourceMixerHidden(source, false);
		ActivateAudioSource(source);
	}
}

// Stores the lock with the source and applies it to the open strip's slider; the stored flag is
// what ActivateAudioSource reads for a new strip.
void ZOZBasic::LockVolumeControl(bool lock)
{
	VolControl *vol = SenderVolControl(sender());
	if (!vol)
		return;
	ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(vol->GetSource()));
	if (priv)
		zoz_data_set_bool(priv, "volume_locked", lock);
	vol->EnableSlider(!lock);
}
