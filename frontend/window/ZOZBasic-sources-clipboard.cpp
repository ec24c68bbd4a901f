/* The main window's own clipboards: scene items (pasted as references or duplicates), filters and transforms.
 * Every paste is one undo entry. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "components/VolControl.hpp"
#include "dialogs/ZOZBasicFilters.hpp"
#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "util/message-boxes.hpp"

#include <zoz-scene.h>

/* ---- sources ---- */

void ZOZBasic::on_actionCopySource_triggered()
{
	sourceClipboard.clear();

	for (const QModelIndex &index : ui->sources->selectionModel()->selectedIndexes()) {
		zoz_sceneitem_t *item = ui->sources->Get(index.row());
		if (!item)
			continue;
		SourceCopyInfo copy;
		// A weak reference does not keep the source alive: a source deleted after copying is
		// skipped on paste. Transform, crop, blending and visibility are snapshots that later
		// edits to the item do not change.
		copy.weak_source = ZOZGetWeakRef(zoz_sceneitem_get_source(item));
		zoz_sceneitem_get_info2(item, &copy.transform);
		zoz_sceneitem_get_crop(item, &copy.crop);
		copy.blend_method = zoz_sceneitem_get_blending_method(item);
		copy.blend_mode = zoz_sceneitem_get_blending_mode(item);
		copy.visible = zoz_sceneitem_visible(item);
		sourceClipboard.push_back(std::move(copy));
	}

	UpdateEditMenu();
}

/* Adds the record's source (or a duplicate of it) to the current scene with the record's visibility, transform,
 * crop and blending; nothing when the source is gone. */
static void PasteCopiedSource(ZOZBasic *main, const SourceCopyInfo &record, bool duplicate)
{
	ZOZSource source = ZOZGetStrongRef(record.weak_source);
	if (!source)
		return;
	AddExistingSourceToScene(*main, source, record.visible, duplicate, &record.transform, &record.crop,
				 &record.blend_method, &record.blend_mode);
}

/* Pastes the clipboard into the current scene as one undo entry named by `undoKey`. */
static void PasteClipboard(ZOZBasic *main, const std::deque<SourceCopyInfo> &clipboard, bool duplicate,
			   const char *undoKey)
{
	zoz_scene_t *scene = main->GetCurrentScene();
	if (!scene)
		return;
	/* The records may be pasted into the scene they reference: keep the scene alive across the additions. */
	ZOZScene keep = scene;
	ZOZData undoData = ZOZBasic::BackupScene(scene);

	// Recording is off during the additions so that they make no entries of their own; the whole
	// paste becomes the one entry below. Nothing between disable and enable may return, or
	// recording would stay off.
	main->undo_s.disable();
	// With two records i is 2 and then 1, reading index 1 before index 0, so the first record is
	// added last. Stopping at 1 keeps the unsigned counter from wrapping below zero.
	for (size_t i = clipboard.size(); i > 0; i--) {
		const SourceCopyInfo &record = clipboard[i - 1];
		// A paste by reference leaves out a source whose name belongs to a group already in this
		// scene. Duplicates skip this test, and PasteCopiedSource itself passes over sources that
		// are gone.
		if (!duplicate) {
			ZOZSource source = ZOZGetStrongRef(record.weak_source);
			if (!source || zoz_scene_get_group(scene, zoz_source_get_name(source)))
				continue;
		}
		PasteCopiedSource(main, record, duplicate);
	}
	main->undo_s.enable();

	ZOZData redoData = ZOZBasic::BackupScene(scene);
	const char *name = zoz_source_get_name(zoz_scene_get_source(scene));
	main->CreateSceneUndoRedoAction(QTStr(undoKey).arg(QString::fromUtf8(name ? name : "")), undoData, redoData);
}

void ZOZBasic::on_actionPasteRef_triggered()
{
	PasteClipboard(this, sourceClipboard, false, "Undo.PasteSourceRef");
}

void ZOZBasic::on_actionPasteDup_triggered()
{
	PasteClipboard(this, sourceClipboard, true, "Undo.PasteSource");
}

/* ---- filters ---- */

void ZOZBasic::on_actionCopyFilters_triggered()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return;
	// Just the source is remembered, not its filters: a paste takes the filters it has at that
	// moment, including changes made after the copy.
	copyFiltersSource = ZOZGetWeakRef(zoz_sceneitem_get_source(item));
	ui->actionPasteFilters->setEnabled(true);
}

void ZOZBasic::on_actionPasteFilters_triggered()
{
	ZOZSource source = ZOZGetStrongRef(copyFiltersSource);
	ZOZSceneItem item = GetCurrentSceneItem();
	ZOZSource dstSource = item ? ZOZSource(zoz_sceneitem_get_source(item)) : ZOZSource();
	SourcePasteFilters(source, dstSource);
}

void ZOZBasic::SceneCopyFilters()
{
	// Scenes, scene items and mixer strips share this one clipboard, so filters copied from a
	// mixer strip can be pasted onto a scene.
	copyFiltersSource = ZOZGetWeakRef(GetCurrentSceneSource());
	ui->actionPasteFilters->setEnabled(true);
}

void ZOZBasic::ScenePasteFilters()
{
	ZOZSource source = ZOZGetStrongRef(copyFiltersSource);
	SourcePasteFilters(source, ZOZSource(GetCurrentSceneSource()));
}

/* The mixer strip named by the sender's "volControl" property, or null. */
static VolControl *SendingStrip(QObject *sender)
{
	// sender() is null outside a signal's call, and value() gives null for a missing property or
	// one of another type, so callers check the result.
	return sender ? sender->property("volControl").value<VolControl *>() : nullptr;
}

void ZOZBasic::AudioMixerCopyFilters()
{
	VolControl *vol = SendingStrip(sender());
	if (!vol)
		return;
	copyFiltersSource = ZOZGetWeakRef(vol->GetSource());
	ui->actionPasteFilters->setEnabled(true);
}

void ZOZBasic::AudioMixerPasteFilters()
{
	VolControl *vol = SendingStrip(sender());
	if (!vol)
		return;
	ZOZSource source = ZOZGetStrongRef(copyFiltersSource);
	SourcePasteFilters(source, ZOZSource(vol->GetSource()));
}

void ZOZBasic::SourcePasteFilters(ZOZSource source, ZOZSource dstSource)
{
	if (!source || !dstSource || source == dstSource)
		return;

	// The backups on both sides of the copy are the states undo and redo return to. Adopt takes
	// over the reference the call returns instead of adding one.
	ZOZDataArray undoArray = ZOZDataArray::Adopt(zoz_source_backup_filters(dstSource));
	zoz_source_copy_filters(dstSource, source);
	ZOZDataArray redoArray = ZOZDataArray::Adopt(zoz_source_backup_filters(dstSource));

	QString text = QTStr("Undo.Filters.Paste.Multiple")
			       .arg(QString::fromUtf8(zoz_source_get_name(source)),
				    QString::fromUtf8(zoz_source_get_name(dstSource)));
	CreateFilterPasteUndoRedoAction(text, dstSource, undoArray, redoArray);
}

/* Filter undo data: the filters of `array` for the source with `uuid`, as JSON text. */
static std::string FilterUndoData(const char *uuid, zoz_data_array_t *array)
{
	ZOZData data = ZOZData::Adopt(zoz_data_create());
	/* A source without filters still gets an (empty) array, so restoring it removes the pasted ones. */
	ZOZDataArray empty = ZOZDataArray::Adopt(array ? nullptr : zoz_data_array_create());
	zoz_data_set_array(data, "array", array ? array : empty.Get());
	zoz_data_set_string(data, "uuid", uuid ? uuid : "");
	// The text is copied into the returned string while data still exists.
	const char *json = zoz_data_get_json(data);
	return json ? json : "";
}

void ZOZBasic::CreateFilterPasteUndoRedoAction(const QString &text, zoz_source_t *source, zoz_data_array_t *undoArray,
					       zoz_data_array_t *redoArray)
{
	if (!source)
		return;
	// The entry stores the uuid, not the pointer, because it can outlive the source; restore looks
	// the source up again.
	const char *uuid = zoz_source_get_uuid(source);
	std::string undoData = FilterUndoData(uuid, undoArray);
	std::string redoData = FilterUndoData(uuid, redoArray);

	// One function serves undo and redo, since the JSON it is given decides which filter state
	// comes back.
	auto restore = [this](const std::string &json) {
		ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(json.c_str()));
		if (!data)
			return;
		ZOZDataArray array = ZOZDataArray::Adopt(zoz_data_get_array(data, "array"));
		if (!array)
			array = ZOZDataArray::Adopt(zoz_data_array_create());
		ZOZSource target = ZOZSource::Adopt(zoz_get_source_by_uuid(zoz_data_get_string(data, "uuid")));
		if (!target) {
			blog(LOG_WARNING, "Filter undo: the source is gone");
			return;
		}
		zoz_source_restore_filters(target, array);

		/* The open filters window lists the restored source's filters anew when it can. */
		auto *window = qobject_cast<ZOZBasicFilters *>(filtersWindow.data());
		// Calling by name would fail with a warning if the window had no such method, so the meta
		// object is asked first. It needs the full signature with parentheses; invokeMethod takes
		// the bare name.
		if (window && window->Source() == target &&
		    window->metaObject()->indexOfMethod("ReloadFilterLists()") >= 0)
			QMetaObject::invokeMethod(window, "ReloadFilterLists");
	};
	undo_s.add_action(text, restore, restore, undoData, redoData, false);
}

/* ---- transforms ---- */

void ZOZBasic::on_actionCopyTransform_triggered()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return;
	zoz_sceneitem_get_info2(item, &copiedTransformInfo);
	zoz_sceneitem_get_crop(item, &copiedCropInfo);
	ui->actionPasteTransform->setEnabled(true);
	// The flag tells the paste that the two members hold a copied state, which their values alone
	// cannot show.
	hasCopiedTransform = true;
}

void ZOZBasic::on_actionPasteTransform_triggered()
{
	zoz_scene_t *scene = GetCurrentScene();
	if (!scene || !hasCopiedTransform)
		return;

	ZOZData undoData = ZOZData::Adopt(zoz_scene_save_transform_states(scene, false));
	std::string undoJson = undoData ? zoz_data_get_json(undoData) : "";

	// Without captures the lambda converts to the plain callback the enumeration takes, so the
	// window travels in param. It returns true for skipped items too; false would end the
	// enumeration at the first unselected or locked one.
	auto apply = [](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
		if (!zoz_sceneitem_selected(item) || zoz_sceneitem_locked(item))
			return true;
		ZOZBasic *main = static_cast<ZOZBasic *>(param);
		// Deferring makes transform and crop take effect together; otherwise the item could be
		// updated in between with the new transform and the old crop. Begin and end must stay
		// paired.
		zoz_sceneitem_defer_update_begin(item);
		zoz_sceneitem_set_info2(item, &main->copiedTransformInfo);
		zoz_sceneitem_set_crop(item, &main->copiedCropInfo);
		zoz_sceneitem_defer_update_end(item);
		return true;
	};
	zoz_scene_enum_items(scene, apply, this);

	ZOZData redoData = ZOZData::Adopt(zoz_scene_save_transform_states(scene, false));
	std::string redoJson = redoData ? zoz_data_get_json(redoData) : "";

	const char *name = zoz_source_get_name(zoz_scene_get_source(scene));
	auto restore = [this](const std::string &json) { RestoreTransformStates(json); };
	undo_s.add_action(QTStr("Undo.Transform.Paste").arg(QString::fromUtf8(name ? name : "")), restore, restore,
			  undoJson, redoJson, false);
}
