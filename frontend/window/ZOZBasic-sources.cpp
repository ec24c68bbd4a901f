/* Sources in the main window: engine source events, renaming, removing selected items with undo,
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
	// SourceCreated relies on this test: a blocking queued call to an object on the caller's own
	// thread would wait for itself and deadlock, so that case has to take the direct connection
	// instead.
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
	// No connection type is given, so Qt decides: a direct call when the signal is raised on the
	// window's thread, a queued one otherwise. Qt keeps a copy of the ZOZSource argument in a
	// queued event, which is why the wrapper is passed and not the bare calldata pointer.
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

// The IsScene test runs in the thread that raises the signal, before anything is queued, so
// removing an ordinary source costs the window no event.
void ZOZBasic::SourceRemoved(void *data, calldata_t *params)
{
	QueueSourceSlot(data, params, "RemoveScene", IsScene);
}

// Pairs with SourceAudioActivated. This signal reports that the source became active, so the
// filter tests its audio flag; the other reports that audio came on, so its filter tests whether
// the source is active. Both lead to the same slot.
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

// Has no filter, unlike its activating counterpart: a source that is already inactive is passed on
// too, so the slot can be queued for a source that SourceDeactivated has reported before.
void ZOZBasic::SourceAudioDeactivated(void *data, calldata_t *params)
{
	QueueSourceSlot(data, params, "DeactivateAudioSource", nullptr);
}

void ZOZBasic::SourceRenamed(void *data, calldata_t *params)
{
	zoz_source_t *source = (zoz_source_t *)calldata_ptr(params, "source");
	// Both names are turned into QStrings before the call is queued, so the slot does not depend
	// on strings owned by the signal's calldata. A null name becomes an empty string.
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
		// Scene entries are found by their displayed text, which is why the old name has to travel
		// along with the signal.
		if (entry->text() == prevName)
			entry->setText(newName);
	}

	// The virtual camera setting holds its target by name, so it must follow the rename before
	// SaveProject runs. Just the field matching the current type is changed: with SceneOutput and
	// scene "A", renaming A to B sets `scene` to "B" and leaves `source` as it was.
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
	// Buttons added by text and role give exec() no standard result code, so the answer is found
	// by comparing the clicked button. Closing the box without choosing "Yes" counts as a refusal.
	return box.clickedButton() == yes;
}

bool ZOZBasic::QueryRemoveSource(zoz_source_t *source)
{
	if (!source)
		return false;
	// The last remaining scene is refused with a notice instead of a question. The group test
	// exempts groups, so a group can still be removed while the list holds one scene.
	if (zoz_source_get_type(source) == ZOZ_SOURCE_TYPE_SCENE && !zoz_source_is_group(source) &&
	    ui->scenes->count() == 1) {
		QMessageBox::information(this, QTStr("FinalScene.Title"), QTStr("FinalScene.Text"));
		return false;
	}
	const char *name = zoz_source_get_name(source);
	return ConfirmRemoval(this, QTStr("ConfirmRemove.Text").arg(QString::fromUtf8(name ? name : "")));
}

// Enumeration callback with the result vector in `param`; returning true keeps the enumeration
// going. A selected group is taken whole and its children are not visited, so a child selected
// inside it is not listed a second time. An unselected group is searched: if it holds a selected
// `a` and an unselected `b`, `a` alone is collected.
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

	// Undo and redo work from two snapshots of the whole scene, so one must be taken before the
	// removal loop and the other after it. The items were collected beforehand, so nothing is
	// removed while the scene is being enumerated.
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

// An empty `source` means the current selection, which is how the filters button calls it. With
// neither a source nor a selection, no window opens. OpenProperties, OpenInteraction and
// OpenEditTransform follow the same pattern.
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
	// The channel is cast to unsigned below, where -1 would become 4294967295, so negative values
	// have to be turned away here.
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
		// An existing source is kept and its device changed in place. If the id is already the
		// wanted one, the update is skipped, so repeating the call leaves a running source
		// undisturbed.
		if (strcmp(current ? current : "", deviceId) != 0) {
			zoz_data_set_string(settings, "device_id", deviceId);
			zoz_source_update(source, settings);
		}
		return;
	}
	if (disable)
		return;

	// The name comes from the engine's allocator and belongs to this function, so it is released
	// with bfree once the source has been created. If creation fails, the channel stays empty.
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
	// A click below the last entry gives an invalid index, passed on as row -1 to ask for the menu
	// without an item.
	CreateSourcePopupMenu(index.isValid() ? index.row() : -1, false);
}

void ZOZBasic::on_actionAddSource_triggered()
{
	AddSourcePopupMenu(QCursor::pos());
}
