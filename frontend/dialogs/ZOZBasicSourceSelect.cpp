/*
 * Offers a source type either as a new source or as a choice among existing ones, and adds the
 * result to the current scene. The free functions do the adding and also serve callers without a
 * dialog; the dialog methods gather the input, call them and record an undo entry. Insertions from
 * both routes pass through InsertSource, which applies the item's properties in one scene update.
 * Undo entries hold uuids and item ids instead of pointers, since scenes, sources and items may be
 * gone or replaced when an entry runs.
 */
#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "ui_ZOZBasicSourceSelect.h"

#include "app/ZOZApp.hpp"
#include "components/ZOZMessageBox.hpp"
#include "undo/undo_stack.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"

#include <zoz.h>
#include <zoz-audio.h>
#include <zoz-scene.h>
#include <zoz-video.h>
#include <util/bmem.h>
#include <util/dstr.h>

#include <QPushButton>

#include <cstring>

// Returns a newly allocated string that the caller frees with bfree. `format` must take the name
// and then a number: with "%s %d" and both "Cam" and "Cam 2" in use, the result is "Cam 3". A free
// name is returned unchanged, and null counts as "".
char *MakeUniqueSourceName(const char *name, const char *format)
{
	if (!name)
		name = "";
	zoz_source_t *existing = zoz_get_source_by_name(name);
	if (!existing)
		return bstrdup(name);
	// The lookup returns a new reference, so each hit has to be released, in the loop as well.
	zoz_source_release(existing);

	struct dstr candidate = {0};
	for (int n = 2;; n++) {
		dstr_printf(&candidate, format, name, n);
		existing = zoz_get_source_by_name(candidate.array);
		if (!existing)
			break;
		zoz_source_release(existing);
	}
	return candidate.array;
}

// Scenes and groups have fixed translated names. Other ids are first mapped to the latest version
// of their type, and an unknown type gives an empty string.
QString GetSourceTypeDisplayName(const char *id)
{
	if (strcmp(id, "scene") == 0)
		return QTStr("Basic.Scene");
	if (strcmp(id, "group") == 0)
		return QTStr("Group");
	const char *latest = zoz_get_latest_input_type_id(id);
	const char *display = latest ? zoz_source_get_display_name(latest) : nullptr;
	return QString::fromUtf8(display ? display : "");
}

static bool SourceNameTaken(const QString &name)
{
	zoz_source_t *existing = zoz_get_source_by_name(name.toUtf8().constData());
	if (!existing)
		return false;
	zoz_source_release(existing);
	return true;
}

// Tries the plain display name first and then counts from 2: if "Image" and "Image 2" are taken,
// it proposes "Image 3". The name is not reserved, so another source may take it before it is
// used.
QString MakeProposedSourceName(const char *id)
{
	QString display = GetSourceTypeDisplayName(id);
	QString name = display;
	for (int n = 2; SourceNameTaken(name); n++)
		name = QStringLiteral("%1 %2").arg(display).arg(n);
	return name;
}

/* Whether adding `source` to `scene` would make `scene` (directly or through nested scenes) contain itself. */
static bool WouldNestInItself(zoz_scene_t *scene, zoz_source_t *source)
{
	zoz_source_t *sceneSource = zoz_scene_get_source(scene);
	// A scene offered to itself is the direct case and needs no search.
	if (source == sceneSource)
		return true;
	// Scenes and groups are the sources that hold items; for anything else both lookups give null
	// and there is nothing to search.
	zoz_scene_t *inner = zoz_scene_from_source(source);
	if (!inner)
		inner = zoz_group_from_source(source);
	if (!inner)
		return false;

	struct Search {
		zoz_source_t *needle;
		bool found = false;
	} search{sceneSource};
	auto visit = [](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
		Search *s = static_cast<Search *>(param);
		zoz_source_t *itemSource = zoz_sceneitem_get_source(item);
		zoz_scene_t *nested = zoz_scene_from_source(itemSource);
		if (!nested)
			nested = zoz_group_from_source(itemSource);
		if (itemSource == s->needle || (nested && WouldNestInItself(nested, s->needle))) {
			s->found = true;
			return false;
		}
		return true;
	};
	zoz_scene_enum_items(inner, visit, &search);
	return search.found;
}

namespace {

// Carries the arguments through the update callback's single pointer. The pointers are borrowed
// for the duration of the call, and a null one leaves that property of the new item as the engine
// set it. `item` is the result and stays empty when the add fails.
struct InsertData {
	zoz_source_t *source;
	bool visible;
	const zoz_transform_info *transform;
	const zoz_sceneitem_crop *crop;
	const enum zoz_blending_method *blendMethod;
	const enum zoz_blending_type *blendMode;
	ZOZSceneItem item;
};

void InsertInScene(void *param, zoz_scene_t *scene)
{
	InsertData *data = static_cast<InsertData *>(param);
	zoz_sceneitem_t *item = zoz_scene_add(scene, data->source);
	if (!item)
		return;
	if (data->transform)
		zoz_sceneitem_set_info2(item, data->transform);
	if (data->crop)
		zoz_sceneitem_set_crop(item, data->crop);
	if (data->blendMethod)
		zoz_sceneitem_set_blending_method(item, *data->blendMethod);
	if (data->blendMode)
		zoz_sceneitem_set_blending_mode(item, *data->blendMode);
	// Set in either case, so a hidden item is already hidden when the update ends.
	zoz_sceneitem_set_visible(item, data->visible);
	data->item = item;
}

/* Adds `data.source` to `scene` in one atomic update with the graphics context entered. */
ZOZSceneItem InsertSource(zoz_scene_t *scene, InsertData &data)
{
	zoz_enter_graphics();
	// `data` belongs to the caller and its item is read right after this call, so this relies on
	// the callback having run by the time the update returns.
	zoz_scene_atomic_update(scene, InsertInScene, &data);
	zoz_leave_graphics();
	return data.item;
}

zoz_scene_t *CurrentScene(StudioContext &studio)
{
	return studio.CurrentScene();
}

/* The scene recorded by uuid (new reference), null when it is gone. */
ZOZSource FindScene(const std::string &uuid)
{
	ZOZSource scene = ZOZSource::Adopt(zoz_get_source_by_uuid(uuid.c_str()));
	// A uuid can belong to a source that is not a scene; that counts as not found, so callers may
	// treat the result as a scene.
	if (scene && !zoz_scene_from_source(scene))
		return nullptr;
	return scene;
}

/* Makes the recorded scene current in `studio`; false when it is gone. */
bool MakeSceneCurrent(StudioContext *studio, const std::string &uuid)
{
	ZOZSource scene = FindScene(uuid);
	if (!studio || !scene)
		return false;
	studio->SwitchToScene(scene, true);
	return true;
}

} // namespace

ZOZSceneItem AddExistingSourceToScene(StudioContext &studio, zoz_source_t *source, bool visible, bool duplicate,
				      const zoz_transform_info *transform, const zoz_sceneitem_crop *crop,
				      const enum zoz_blending_method *blendMethod,
				      const enum zoz_blending_type *blendMode)
{
	zoz_scene_t *scene = CurrentScene(studio);
	if (!scene || !source)
		return nullptr;
	/* The records may name the scene itself: keep it alive across the addition. */
	ZOZScene keep = scene;

	// Holds its own reference, which keeps the source, or its duplicate, alive until the scene has
	// its item.
	ZOZSource added = source;
	if (duplicate) {
		// The duplicate needs a name of its own: copying "Cam" while that name is in use gives
		// "Cam 2" if that is free. The allocated name is freed once the duplicate has been made.
		char *name = MakeUniqueSourceName(zoz_source_get_name(source), "%s %d");
		added = ZOZSource::Adopt(zoz_source_duplicate(source, name, false));
		bfree(name);
		if (!added)
			return nullptr;
	}

	/* The engine refuses cycles too; checking first keeps it from logging a failed add. */
	if (WouldNestInItself(scene, added)) {
		blog(LOG_WARNING, "Not adding '%s': the scene would contain itself", zoz_source_get_name(added));
		return nullptr;
	}

	InsertData data{added, visible, transform, crop, blendMethod, blendMode, {}};
	return InsertSource(scene, data);
}

// Looks the source up by name and holds the reference while it is added; an unknown name gives an
// empty item.
ZOZSceneItem AddExistingSourceToScene(StudioContext &studio, const char *name, bool visible)
{
	ZOZSource source = ZOZSource::Adopt(zoz_get_source_by_name(name));
	if (!source)
		return nullptr;
	return AddExistingSourceToScene(studio, source, visible);
}

// `parent` also decides whether the name is checked: with a window, a taken name brings up a
// message and nothing is created, while null skips both, as a redo does. The out arguments are
// written only on success.
bool AddNewSourceToScene(StudioContext &studio, QWidget *parent, const char *id, const char *name, bool visible,
			 ZOZSource &newSource, ZOZSceneItem &newItem)
{
	zoz_scene_t *scene = CurrentScene(studio);
	if (!scene)
		return false;

	if (parent && SourceNameTaken(QString::fromUtf8(name))) {
		ZOZMessageBox::information(parent, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
		return false;
	}

	const char *latest = zoz_get_latest_input_type_id(id);
	if (!latest)
		return false;
	ZOZSource source = ZOZSource::Adopt(zoz_source_create(latest, name, nullptr, nullptr));
	if (!source)
		return false;

	InsertData data{source, visible, nullptr, nullptr, nullptr, nullptr, {}};
	ZOZSceneItem item = InsertSource(scene, data);
	if (!item) {
		/* Nothing holds the source: let it go instead of leaving an orphan behind. */
		zoz_source_remove(source);
		return false;
	}

	newSource = source;
	newItem = item;
	// Types that ask for monitoring by default start with monitor-only audio.
	if (zoz_source_get_output_flags(source) & ZOZ_SOURCE_MONITOR_BY_DEFAULT)
		zoz_source_set_monitoring_type(source, ZOZ_MONITORING_TYPE_MONITOR_ONLY);
	return true;
}

// Records a creation that has already happened; nothing is created here. `redoData` is JSON with
// "id", "name", "visible" and "item_id", and `create` repeats the creation from the first three
// during a redo.
void RecordSourceCreation(StudioContext &studio, const QString &name, zoz_source_t *scene, zoz_source_t *source,
			  const std::string &redoData,
			  std::function<bool(const char *, const char *, bool, ZOZSource &, ZOZSceneItem &)> create)
{
	/* The entry lives on the studio's own undo stack, so the studio outlives it. */
	StudioContext *main = &studio;
	std::string sceneUuid = zoz_source_get_uuid(scene);
	/* The source is found again by its uuid, never by its name, which another source may share; a redo makes a
	 * new source and so a new uuid. */
	auto sourceUuid = std::make_shared<std::string>(zoz_source_get_uuid(source));

	// Both closures share one uuid string, so the value a redo writes is what the following undo
	// looks up. A source that is already gone is skipped, and the scene is still made current.
	auto undoFn = [main, sceneUuid, sourceUuid](const std::string &) {
		ZOZSource created = ZOZSource::Adopt(zoz_get_source_by_uuid(sourceUuid->c_str()));
		if (created)
			zoz_source_remove(created);
		MakeSceneCurrent(main, sceneUuid);
	};
	auto redoFn = [main, sceneUuid, sourceUuid, create](const std::string &data) {
		// The scene must be current first, because `create` adds to whichever scene is current. If
		// the recorded scene is gone, the redo does nothing.
		if (!MakeSceneCurrent(main, sceneUuid))
			return;
		ZOZData dat = ZOZData::Adopt(zoz_data_create_from_json(data.c_str()));
		if (!dat)
			return;
		ZOZSource created;
		ZOZSceneItem item;
		if (!create(zoz_data_get_string(dat, "id"), zoz_data_get_string(dat, "name"),
			    zoz_data_get_bool(dat, "visible"), created, item))
			return;
		// Gives the new item the id of the original one, so entries that look items up by id can
		// find it again.
		zoz_sceneitem_set_id(item, zoz_data_get_int(dat, "item_id"));
		*sourceUuid = zoz_source_get_uuid(created);
	};

	// The undo data is the source's name, which undoFn ignores; redoFn does read its data.
	studio.UndoStack().add_action(QTStr("Undo.Add").arg(name), undoFn, redoFn, zoz_source_get_name(source),
				      redoData, false);
}

/* ---- the dialog ---- */

ZOZBasicSourceSelect::ZOZBasicSourceSelect(StudioContext &studio_, QWidget *parent, const char *typeId)
    : QDialog(parent), ui(new Ui_ZOZBasicSourceSelect), id(typeId ? typeId : ""), studio(studio_)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	ui->setupUi(this);

	ui->sourceName->setText(MakeProposedSourceName(id));
	ui->sourceName->setFocus();
	// Selects the proposed name so that typing replaces it.
	ui->sourceName->selectAll();

	ZOZEventFilter *filter = CreateShortcutFilter();
	filter->setParent(this);
	installEventFilter(filter);

	QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
	// The three handlers keep OK in step with the choice: creating needs no row, using an existing
	// source needs a selected one.
	connect(ui->createNew, &QAbstractButton::pressed, ui->createNew, [ok]() {
		if (!ok->isEnabled())
			ok->setEnabled(true);
	});
	connect(ui->selectExisting, &QAbstractButton::pressed, ui->selectExisting, [this, ok]() {
		bool selected = !ui->sourceList->selectedItems().isEmpty();
		if (ok->isEnabled() != selected)
			ok->setEnabled(selected);
	});
	connect(ui->sourceList, &QListWidget::itemSelectionChanged, ui->sourceList, [ok]() {
		if (!ok->isEnabled())
			ok->setEnabled(true);
	});

	zoz_source_t *current = studio.CurrentSceneSource();
	zoz_scene_t *currentScene = studio.CurrentScene();

	if (strcmp(id, "scene") == 0) {
		// A scene cannot be created from here, only picked, so the new-source controls are off and
		// OK waits for a selection. The current scene is left out of the list because it cannot
		// contain itself.
		ui->selectExisting->setChecked(true);
		ui->createNew->setEnabled(false);
		ui->sourceName->setEnabled(false);
		ok->setEnabled(false);
		for (zoz_source_t *sceneSource : studio.SceneListSources()) {
			if (sceneSource != current)
				ui->sourceList->addItem(QString::fromUtf8(zoz_source_get_name(sceneSource)));
		}
	} else {
		// Bundles what the enumeration callback needs, since a lambda passed as a plain function
		// pointer cannot capture.
		struct Fill {
			ZOZBasicSourceSelect *dialog;
			zoz_scene_t *scene;
			bool groups;
		} fill{this, currentScene, strcmp(id, "group") == 0};
		auto add = [](void *param, zoz_source_t *source) {
			Fill *f = static_cast<Fill *>(param);
			// The unversioned id is compared, so sources made by different versions of one type
			// are listed together.
			const char *sourceId = zoz_source_get_unversioned_id(source);
			if (!sourceId || strcmp(sourceId, f->dialog->id) != 0)
				return true;
			const char *name = zoz_source_get_name(source);
			// Groups already in the current scene are skipped; for other types the hidden sources
			// are. Returning true continues the enumeration with the next source.
			if (f->groups ? (f->scene && zoz_scene_get_group(f->scene, name))
				      : zoz_source_is_hidden(source))
				return true;
			f->dialog->ui->sourceList->addItem(QString::fromUtf8(name));
			return true;
		};
		zoz_enum_sources(add, &fill);
	}
}

ZOZBasicSourceSelect::~ZOZBasicSourceSelect() = default;

// Keeps the list current while the dialog is open; a null source or one of another type is
// ignored.
void ZOZBasicSourceSelect::SourceAdded(ZOZSource source)
{
	const char *sourceId = source ? zoz_source_get_unversioned_id(source) : nullptr;
	if (sourceId && strcmp(sourceId, id) == 0)
		ui->sourceList->addItem(QString::fromUtf8(zoz_source_get_name(source)));
}

void ZOZBasicSourceSelect::SourceRemoved(ZOZSource source)
{
	const char *sourceId = source ? zoz_source_get_unversioned_id(source) : nullptr;
	if (!sourceId || strcmp(sourceId, id) != 0)
		return;
	QList<QListWidgetItem *> rows =
		ui->sourceList->findItems(QString::fromUtf8(zoz_source_get_name(source)), Qt::MatchFixedString);
	// Deleting a QListWidgetItem also takes it out of its list. One row at most is removed per
	// call.
	if (!rows.isEmpty())
		delete rows.first();
}

void ZOZBasicSourceSelect::on_buttonBox_accepted()
{
	// Both paths close the dialog themselves, and only on success, so after a failure the user can
	// correct the input.
	if (ui->selectExisting->isChecked())
		AddExisting();
	else
		AddNew();
}

void ZOZBasicSourceSelect::on_buttonBox_rejected()
{
	reject();
}

// Adds the source named in the current row and records an entry that removes or re-adds just the
// item. The source itself is not removed by the undo.
void ZOZBasicSourceSelect::AddExisting()
{
	QListWidgetItem *row = ui->sourceList->currentItem();
	if (!row)
		return;
	bool visible = ui->sourceVisible->isChecked();
	std::string name = row->text().toStdString();

	ZOZSceneItem item = AddExistingSourceToScene(studio, name.c_str(), visible);
	if (!item) {
		/* Nothing was added (the source is gone or would contain the scene): record nothing, stay open. */
		ZOZMessageBox::warning(this, QTStr("Basic.SourceSelect"), QTStr("Basic.SourceSelect.NotAdded"));
		return;
	}

	// The scene is taken from the item, so the entry names the scene that really received it.
	zoz_scene_t *scene = zoz_sceneitem_get_scene(item);
	std::string sceneUuid = zoz_source_get_uuid(zoz_scene_get_source(scene));
	/* The entry removes the item it added, found by its id, never whichever item is on top at undo time. */
	auto itemId = std::make_shared<int64_t>(zoz_sceneitem_get_id(item));

	/* The entry lives on the studio's own undo stack, so the studio outlives it. */
	StudioContext *main = &studio;
	auto undoFn = [main, sceneUuid, itemId](const std::string &) {
		if (!MakeSceneCurrent(main, sceneUuid))
			return;
		ZOZSource sceneSource = FindScene(sceneUuid);
		zoz_sceneitem_t *added = zoz_scene_find_sceneitem_by_id(zoz_scene_from_source(sceneSource), *itemId);
		// The item may have been deleted since; then the undo only switches to the scene.
		if (added)
			zoz_sceneitem_remove(added);
	};
	auto redoFn = [main, sceneUuid, itemId, name, visible](const std::string &) {
		if (!MakeSceneCurrent(main, sceneUuid))
			return;
		ZOZSceneItem again = AddExistingSourceToScene(*main, name.c_str(), visible);
		// Re-adding makes a new item with its own id. If item 7 was undone and the redo produced
		// item 9, storing 9 lets the next undo remove the right one.
		if (again)
			*itemId = zoz_sceneitem_get_id(again);
	};
	// Both data strings are empty because the closures hold everything they need.
	studio.UndoStack().add_action(QTStr("Undo.Add").arg(row->text()), undoFn, redoFn, "", "", false);
	accept();
}

void ZOZBasicSourceSelect::AddNew()
{
	QString name = ui->sourceName->text();
	if (name.isEmpty()) {
		ZOZMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
		return;
	}

	bool visible = ui->sourceVisible->isChecked();
	ZOZSceneItem item;
	// Passing the dialog as parent turns on the check for a taken name. After a failure
	// createdSource is unchanged and the dialog stays open.
	if (!AddNewSourceToScene(studio, this, id, name.toUtf8().constData(), visible, createdSource, item))
		return;

	zoz_source_t *scene = zoz_scene_get_source(zoz_sceneitem_get_scene(item));
	// These keys are the ones the redo in RecordSourceCreation reads, so both places must change
	// together.
	ZOZData redo = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(redo, "id", id);
	zoz_data_set_int(redo, "item_id", zoz_sceneitem_get_id(item));
	zoz_data_set_string(redo, "name", name.toUtf8().constData());
	zoz_data_set_bool(redo, "visible", visible);

	// The null parent lets a redo run without a message box, after this dialog is gone. Only the
	// studio is captured; the other values come from the redo data.
	auto create = [main = &studio](const char *typeId, const char *sourceName, bool show, ZOZSource &source,
				       ZOZSceneItem &newItem) {
		return AddNewSourceToScene(*main, nullptr, typeId, sourceName, show, source, newItem);
	};
	RecordSourceCreation(studio, name, scene, createdSource, zoz_data_get_json(redo), create);
	accept();
}
