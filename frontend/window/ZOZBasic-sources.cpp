/* Sources in the main window: engine source events, renaming, the mixer strips, removing selected items with undo,
 * the per-source windows and the global audio devices. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "components/VolControl.hpp"
#include "dialogs/NameDialog.hpp"
#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "util/message-boxes.hpp"

#include <zoz-audio.h>
#include <util/base.h>
#include <util/bmem.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QThread>

#include <algorithm>
#include <cstring>

/* ---- engine source signals ---- */

static bool OnApplicationThread()
{
	return QThread::currentThread() == qApp->thread();
}

void ZOZBasic::SourceCreated(void *data, calldata_t *params)
{
	zoz_source_t *source = (zoz_source_t *)calldata_ptr(params, "source");
	if (!zoz_scene_from_source(source))
		return;
	/* Blocking, so a scene created on another thread is listed when its creation returns; the engine emits this
	 * signal with none of its locks held, so the wait cannot close a cycle with the UI thread. */
	QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "AddScene",
				  OnApplicationThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection,
				  Q_ARG(ZOZSource, ZOZSource(source)));
}

/* Queues `slot` (taking a ZOZSource) on the window `data` with the signal's "source", when `wanted` (if given) takes
 * that source. */
static void QueueSourceSlot(void *data, calldata_t *params, const char *slot, bool (*wanted)(zoz_source_t *))
{
	zoz_source_t *source = (zoz_source_t *)calldata_ptr(params, "source");
	if (wanted && !wanted(source))
		return;
	QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), slot, Q_ARG(ZOZSource, ZOZSource(source)));
}

static bool IsScene(zoz_source_t *source)
{
	return zoz_scene_from_source(source) != nullptr;
}

static bool HasAudio(zoz_source_t *source)
{
	return (zoz_source_get_output_flags(source) & ZOZ_SOURCE_AUDIO) != 0;
}

static bool IsActive(zoz_source_t *source)
{
	return zoz_source_active(source);
}

void ZOZBasic::SourceRemoved(void *data, calldata_t *params)
{
	QueueSourceSlot(data, params, "RemoveScene", IsScene);
}

void ZOZBasic::SourceActivated(void *data, calldata_t *params)
{
	QueueSourceSlot(data, params, "ActivateAudioSource", HasAudio);
}

void ZOZBasic::SourceDeactivated(void *data, calldata_t *params)
{
	QueueSourceSlot(data, params, "DeactivateAudioSource", HasAudio);
}

void ZOZBasic::SourceAudioActivated(void *data, calldata_t *params)
{
	QueueSourceSlot(data, params, "ActivateAudioSource", IsActive);
}

void ZOZBasic::SourceAudioDeactivated(void *data, calldata_t *params)
{
	QueueSourceSlot(data, params, "DeactivateAudioSource", nullptr);
}

void ZOZBasic::SourceRenamed(void *data, calldata_t *params)
{
	zoz_source_t *source = (zoz_source_t *)calldata_ptr(params, "source");
	const char *newName = calldata_string(params, "new_name");
	const char *prevName = calldata_string(params, "prev_name");
	QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "RenameSources", Q_ARG(ZOZSource, ZOZSource(source)),
				  Q_ARG(QString, QString::fromUtf8(newName ? newName : "")),
				  Q_ARG(QString, QString::fromUtf8(prevName ? prevName : "")));
	blog(LOG_INFO, "Source '%s' renamed to '%s'", prevName ? prevName : "", newName ? newName : "");
}

void ZOZBasic::RenameSources(ZOZSource source, QString newName, QString prevName)
{
	for (int i = 0; i < ui->scenes->count(); i++) {
		QListWidgetItem *entry = ui->scenes->item(i);
		if (entry->text() == prevName)
			entry->setText(newName);
	}

	std::string prev = prevName.toStdString();
	if (vcamConfig.type == VCamOutputType::SourceOutput && vcamConfig.source == prev)
		vcamConfig.source = newName.toStdString();
	else if (vcamConfig.type == VCamOutputType::SceneOutput && vcamConfig.scene == prev)
		vcamConfig.scene = newName.toStdString();

	SaveProject();

	/* A renamed scene would refresh the multiview projectors' labels here; this window opens none yet. */

	UpdateContextBar(false);
	UpdatePreviewProgramLabels();
}

/* ---- mixer strips ---- */

bool ZOZBasic::SourceMixerHidden(zoz_source_t *source)
{
	ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(source));
	return priv && zoz_data_get_bool(priv, "mixer_hidden");
}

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

void ZOZBasic::ActivateAudioSource(ZOZSource source)
{
	if (!source || SourceMixerHidden(source))
		return;
	if (!zoz_source_active(source) || !zoz_source_audio_active(source))
		return;

	config_t *userConfig = App()->GetUserConfig();
	bool vertical = userConfig && config_get_bool(userConfig, "BasicWindow", "VerticalVolControl");
	VolControl *vol = new VolControl(source, true, vertical);
	vol->GetSlider()->setEnabled(!SourceVolumeLocked(source));

	if (profileConfig) {
		vol->SetMeterDecayRate(config_get_double(profileConfig, "Audio", "MeterDecayRate"));
		uint64_t type = config_get_uint(profileConfig, "Audio", "PeakMeterType");
		vol->setPeakMeterType(type == 1 ? PeakMeterType::TruePeak : PeakMeterType::SamplePeak);
	}

	vol->setContextMenuPolicy(Qt::CustomContextMenu);
	connect(vol, &QWidget::customContextMenuRequested, this, &ZOZBasic::ShowVolControlMenu);
	connect(vol, &VolControl::ConfigClicked, this, [this, vol]() { ShowVolControlMenuFor(vol); });

	/* After every strip whose name does not compare greater, so equal names keep their arrival order. */
	QString name = vol->objectName();
	auto pos = std::find_if(volumes.begin(), volumes.end(), [&name](VolControl *existing) {
		return QString::localeAwareCompare(existing->objectName(), name) > 0;
	});
	volumes.insert(pos, vol);

	QLayout *layout = vertical ? static_cast<QLayout *>(ui->vVolControlLayout)
				   : static_cast<QLayout *>(ui->hVolControlLayout);
	for (VolControl *strip : volumes) {
		layout->removeWidget(strip);
		layout->addWidget(strip);
	}
}

void ZOZBasic::DeactivateAudioSource(ZOZSource source)
{
	for (auto it = volumes.begin(); it != volumes.end(); ++it) {
		if ((*it)->GetSource() == source) {
			delete *it;
			volumes.erase(it);
			return;
		}
	}
}

void ZOZBasic::ClearVolumeControls()
{
	for (VolControl *vol : volumes)
		delete vol;
	volumes.clear();
}

/* The strip that an action of its menu names in the property "volControl", or null. */
static VolControl *SenderVolControl(QObject *sender)
{
	return sender ? sender->property("volControl").value<VolControl *>() : nullptr;
}

void ZOZBasic::ShowVolControlMenu(const QPoint &)
{
	ShowVolControlMenuFor(qobject_cast<VolControl *>(sender()));
}

void ZOZBasic::ShowVolControlMenuFor(VolControl *vol)
{
	if (!vol)
		return;

	QMenu menu(this);
	auto addEntry = [&](const char *key) {
		QAction *action = menu.addAction(QTStr(key));
		action->setProperty("volControl", QVariant::fromValue<VolControl *>(vol));
		return action;
	};
	QAction *rename = addEntry("Rename");
	menu.addSeparator();
	QAction *copyFilters = addEntry("Copy.Filters");
	QAction *pasteFilters = addEntry("Paste.Filters");
	pasteFilters->setEnabled(ZOZGetStrongRef(copyFiltersSource) != nullptr);
	menu.addSeparator();
	QAction *hide = addEntry("Hide");
	menu.addSeparator();
	QAction *filters = addEntry("Filters");
	QAction *properties = addEntry("Properties");

	connect(rename, &QAction::triggered, this, &ZOZBasic::MixerRenameSource);
	connect(copyFilters, &QAction::triggered, this, &ZOZBasic::AudioMixerCopyFilters);
	connect(pasteFilters, &QAction::triggered, this, &ZOZBasic::AudioMixerPasteFilters);
	connect(hide, &QAction::triggered, this, &ZOZBasic::HideAudioControl);
	connect(filters, &QAction::triggered, this, &ZOZBasic::MixerOpenFilters);
	connect(properties, &QAction::triggered, this, &ZOZBasic::MixerOpenProperties);

	menu.exec(QCursor::pos());
}

void ZOZBasic::MixerRenameSource()
{
	VolControl *vol = SenderVolControl(sender());
	if (!vol)
		return;
	ZOZSource source = vol->GetSource();
	QString current = QString::fromUtf8(zoz_source_get_name(source));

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
	if (!SourceMixerHidden(source))
		return;
	SetSourceMixerHidden(source, false);
	ActivateAudioSource(ZOZSource(source));
}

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

void ZOZBasic::LockVolumeControl(bool lock)
{
	VolControl *vol = SenderVolControl(sender());
	if (!vol)
		return;
	ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(vol->GetSource()));
	if (priv)
		zoz_data_set_bool(priv, "volume_locked", lock);
	vol->GetSlider()->setEnabled(!lock);
}

/* ---- removing sources ---- */

/* Asks the yes/no question of a removal with the main window as parent; true only for "Yes". */
static bool ConfirmRemoval(QWidget *parent, const QString &text)
{
	QMessageBox box(parent);
	box.setText(text);
	QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
	box.setDefaultButton(yes);
	box.addButton(QTStr("No"), QMessageBox::NoRole);
	box.setIcon(QMessageBox::Question);
	box.setWindowTitle(QTStr("ConfirmRemove.Title"));
	box.exec();
	return box.clickedButton() == yes;
}

bool ZOZBasic::QueryRemoveSource(zoz_source_t *source)
{
	if (!source)
		return false;
	if (zoz_source_get_type(source) == ZOZ_SOURCE_TYPE_SCENE && !zoz_source_is_group(source) &&
	    ui->scenes->count() == 1) {
		QMessageBox::information(this, QTStr("FinalScene.Title"), QTStr("FinalScene.Text"));
		return false;
	}
	const char *name = zoz_source_get_name(source);
	return ConfirmRemoval(this, QTStr("ConfirmRemove.Text").arg(QString::fromUtf8(name ? name : "")));
}

static bool CollectSelectedItems(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	auto *items = static_cast<std::vector<ZOZSceneItem> *>(param);
	if (zoz_sceneitem_selected(item)) {
		items->emplace_back(item);
		return true;
	}
	if (zoz_sceneitem_is_group(item))
		zoz_sceneitem_group_enum_items(item, CollectSelectedItems, param);
	return true;
}

void ZOZBasic::on_actionRemoveSource_triggered()
{
	zoz_scene_t *scene = GetCurrentScene();
	if (!scene)
		return;

	std::vector<ZOZSceneItem> items;
	zoz_scene_enum_items(scene, CollectSelectedItems, &items);
	if (items.empty())
		return;

	if (items.size() == 1) {
		zoz_source_t *source = zoz_sceneitem_get_source(items.front());
		if (!source || !QueryRemoveSource(source))
			return;
	} else {
		QString text = QTStr("ConfirmRemove.TextMultiple").arg(QString::number(items.size()));
		if (!ConfirmRemoval(this, text))
			return;
	}

	ZOZData undoData = BackupScene(scene);
	for (const ZOZSceneItem &item : items)
		zoz_sceneitem_remove(item);
	ZOZData redoData = BackupScene(scene);

	QString text;
	if (items.size() > 1) {
		text = QTStr("Undo.Sources.Multi").arg(QString::number(items.size()));
	} else {
		const char *name = zoz_source_get_name(zoz_sceneitem_get_source(items.front()));
		text = QTStr("Undo.Delete").arg(QString::fromUtf8(name ? name : ""));
	}
	CreateSceneUndoRedoAction(text, undoData, redoData);
}

/* ---- per-source windows ---- */

/* The current scene item's source (new reference), none without a selection. */
static ZOZSource CurrentItemSource(ZOZBasic *main)
{
	ZOZSceneItem item = main->GetCurrentSceneItem();
	return item ? ZOZSource(zoz_sceneitem_get_source(item)) : ZOZSource();
}

void ZOZBasic::on_actionSourceProperties_triggered()
{
	if (ZOZSource source = CurrentItemSource(this))
		ShowPropertiesWindow(source);
}

void ZOZBasic::on_sourcePropertiesButton_clicked()
{
	on_actionSourceProperties_triggered();
}

void ZOZBasic::on_actionInteract_triggered()
{
	if (ZOZSource source = CurrentItemSource(this))
		ShowInteractionWindow(source);
}

void ZOZBasic::on_sourceInteractButton_clicked()
{
	on_actionInteract_triggered();
}

void ZOZBasic::on_sourceFiltersButton_clicked()
{
	OpenFilters();
}

void ZOZBasic::OpenFilters(ZOZSource source)
{
	if (!source)
		source = CurrentItemSource(this);
	if (source)
		ShowFiltersWindow(source);
}

void ZOZBasic::OpenProperties(ZOZSource source)
{
	if (!source)
		source = CurrentItemSource(this);
	if (source)
		ShowPropertiesWindow(source);
}

void ZOZBasic::OpenInteraction(ZOZSource source)
{
	if (!source)
		source = CurrentItemSource(this);
	if (source)
		ShowInteractionWindow(source);
}

void ZOZBasic::OpenEditTransform(ZOZSceneItem item)
{
	if (!item)
		item = GetCurrentSceneItem();
	if (item)
		ShowEditTransformWindow(item);
}

void ZOZBasic::on_actionEditTransform_triggered()
{
	OpenEditTransform();
}

/* ---- global audio devices ---- */

void ZOZBasic::ResetAudioDevice(const char *sourceId, const char *deviceId, const char *deviceDesc, int channel)
{
	if (!sourceId || !deviceId || channel < 0)
		return;
	bool disable = strcmp(deviceId, "disabled") == 0;
	ZOZSource source = ZOZSource::Adopt(zoz_get_output_source((uint32_t)channel));

	if (source) {
		if (disable) {
			zoz_set_output_source((uint32_t)channel, nullptr);
			return;
		}
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		const char *current = zoz_data_get_string(settings, "device_id");
		if (strcmp(current ? current : "", deviceId) != 0) {
			zoz_data_set_string(settings, "device_id", deviceId);
			zoz_source_update(source, settings);
		}
		return;
	}
	if (disable)
		return;

	char *name = MakeUniqueSourceName(deviceDesc ? deviceDesc : "", "%s (%d)");
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(settings, "device_id", deviceId);
	source = ZOZSource::Adopt(zoz_source_create(sourceId, name, settings, nullptr));
	bfree(name);
	if (source)
		zoz_set_output_source((uint32_t)channel, source);
}

/* ---- the sources list's context menu ---- */

void ZOZBasic::on_sources_customContextMenuRequested(const QPoint &pos)
{
	if (ui->scenes->count() == 0)
		return;
	QModelIndex index = ui->sources->indexAt(pos);
	CreateSourcePopupMenu(index.isValid() ? index.row() : -1, false);
}

void ZOZBasic::on_actionAddSource_triggered()
{
	AddSourcePopupMenu(QCursor::pos());
}
