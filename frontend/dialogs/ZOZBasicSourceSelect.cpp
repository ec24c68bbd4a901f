#include "dialogs/ZOZBasicSourceSelect.hpp"

#include "undo/undo_stack.hpp"
#include "util/message-boxes.hpp"
#include "window/ZOZBasic.hpp"

#include <zoz.h>
#include <zoz-scene.h>
#include <util/bmem.h>
#include <util/dstr.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

char *MakeUniqueSourceName(const char *name, const char *format)
{
	if (!name)
		name = "";
	zoz_source_t *existing = zoz_get_source_by_name(name);
	if (!existing)
		return bstrdup(name);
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

struct PasteItemData {
	const SourceCopyInfo *record;
	zoz_source_t *source;
};

static void PasteItemInScene(void *param, zoz_scene_t *scene)
{
	PasteItemData *data = static_cast<PasteItemData *>(param);
	const SourceCopyInfo &record = *data->record;
	zoz_sceneitem_t *item = zoz_scene_add(scene, data->source);
	if (!item)
		return;
	zoz_sceneitem_defer_update_begin(item);
	zoz_sceneitem_set_info2(item, &record.transform);
	zoz_sceneitem_set_crop(item, &record.crop);
	zoz_sceneitem_set_blending_method(item, record.blend_method);
	zoz_sceneitem_set_blending_mode(item, record.blend_mode);
	zoz_sceneitem_defer_update_end(item);
	zoz_sceneitem_set_visible(item, record.visible);
}

/* Whether adding `source` to `scene` would make `scene` (directly or through nested scenes) contain itself. */
static bool WouldNestInItself(zoz_scene_t *scene, zoz_source_t *source)
{
	zoz_source_t *sceneSource = zoz_scene_get_source(scene);
	if (source == sceneSource)
		return true;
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

void PasteCopiedSource(const SourceCopyInfo &record, bool duplicate)
{
	ZOZBasic *main = ZOZBasic::Get();
	zoz_scene_t *scene = main ? main->GetCurrentScene() : nullptr;
	if (!scene)
		return;
	ZOZSource source = ZOZGetStrongRef(record.weak_source);
	if (!source)
		return;

	if (duplicate) {
		char *name = MakeUniqueSourceName(zoz_source_get_name(source), "%s %d");
		ZOZSource copy = ZOZSource::Adopt(zoz_source_duplicate(source, name, false));
		bfree(name);
		if (!copy)
			return;
		source = copy;
	}

	/* The engine refuses cycles too; checking first keeps the paste from logging a failed add. */
	if (WouldNestInItself(scene, source)) {
		blog(LOG_WARNING, "Not pasting '%s': the scene would contain itself", zoz_source_get_name(source));
		return;
	}

	PasteItemData data{&record, source};
	zoz_scene_atomic_update(scene, PasteItemInScene, &data);
}

ZOZBasicSourceSelect::ZOZBasicSourceSelect(QWidget *parent, const char *typeId, undo_stack &undo)
    : QDialog(parent), id(typeId ? typeId : ""), undo_s(undo)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setWindowTitle(QTStr("Basic.SourceSelect"));

	createNew = new QRadioButton(QTStr("Basic.SourceSelect.CreateNew"), this);
	createNew->setChecked(true);
	sourceName = new QLineEdit(this);
	selectExisting = new QRadioButton(QTStr("Basic.SourceSelect.AddExisting"), this);
	sourceList = new QListWidget(this);
	sourceVisible = new QCheckBox(QTStr("Basic.SourceSelect.AddVisible"), this);
	sourceVisible->setChecked(true);
	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

	auto *layout = new QVBoxLayout(this);
	layout->addWidget(createNew);
	layout->addWidget(sourceName);
	layout->addWidget(selectExisting);
	layout->addWidget(sourceList);
	layout->addWidget(sourceVisible);
	layout->addWidget(buttons);

	const char *display = id == "scene" ? nullptr : zoz_source_get_display_name(id.c_str());
	QString base = id == "scene" ? QTStr("Basic.Scene") : QString::fromUtf8(display ? display : id.c_str());
	char *unique = MakeUniqueSourceName(base.toUtf8().constData(), "%s %d");
	sourceName->setText(QString::fromUtf8(unique));
	bfree(unique);
	sourceName->selectAll();

	struct Fill {
		ZOZBasicSourceSelect *dialog;
		zoz_source_t *current;
	} fill{this, nullptr};
	if (ZOZBasic *main = ZOZBasic::Get())
		fill.current = main->GetCurrentSceneSource();
	auto add = [](void *param, zoz_source_t *source) {
		Fill *f = static_cast<Fill *>(param);
		const char *sourceId = zoz_source_get_unversioned_id(source);
		if (source != f->current && sourceId && f->dialog->id == sourceId)
			f->dialog->sourceList->addItem(QString::fromUtf8(zoz_source_get_name(source)));
		return true;
	};
	if (id == "scene")
		zoz_enum_scenes(add, &fill);
	else if (id != "group")
		zoz_enum_sources(add, &fill);
	selectExisting->setEnabled(sourceList->count() > 0);
	sourceList->setEnabled(sourceList->count() > 0);

	connect(buttons, &QDialogButtonBox::accepted, this, &ZOZBasicSourceSelect::Accepted);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ZOZBasicSourceSelect::Accepted()
{
	bool done;
	if (selectExisting->isChecked()) {
		QListWidgetItem *chosen = sourceList->currentItem();
		if (!chosen)
			return;
		done = AddExisting(chosen->text());
	} else {
		done = AddNew();
	}
	if (done)
		accept();
}

bool ZOZBasicSourceSelect::AddExisting(const QString &name)
{
	ZOZBasic *main = ZOZBasic::Get();
	zoz_scene_t *scene = main ? main->GetCurrentScene() : nullptr;
	ZOZSource source = ZOZSource::Adopt(zoz_get_source_by_name(name.toUtf8().constData()));
	if (!scene || !source)
		return false;

	ZOZData undoData = ZOZBasic::BackupScene(scene);
	SourceCopyInfo record;
	record.weak_source = ZOZGetWeakRef(source);
	record.visible = sourceVisible->isChecked();
	zoz_transform_info &t = record.transform;
	t.scale.x = t.scale.y = 1.0f;
	t.alignment = ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP;
	t.bounds_alignment = ZOZ_ALIGN_CENTER;
	t.crop_to_bounds = false;

	size_t before = 0;
	auto count = [](zoz_scene_t *, zoz_sceneitem_t *, void *param) {
		(*static_cast<size_t *>(param))++;
		return true;
	};
	zoz_scene_enum_items(scene, count, &before);
	undo_s.disable();
	PasteCopiedSource(record, false);
	undo_s.enable();
	size_t after = 0;
	zoz_scene_enum_items(scene, count, &after);
	if (after == before) {
		QMessageBox::warning(this, QTStr("Basic.SourceSelect"), QTStr("Basic.SourceSelect.NotAdded"));
		return false;
	}

	ZOZData redoData = ZOZBasic::BackupScene(scene);
	main->CreateSceneUndoRedoAction(QTStr("Undo.Add").arg(name), undoData, redoData);
	return true;
}

bool ZOZBasicSourceSelect::AddNew()
{
	ZOZBasic *main = ZOZBasic::Get();
	zoz_scene_t *scene = main ? main->GetCurrentScene() : nullptr;
	if (!scene)
		return false;

	QString name = sourceName->text().trimmed();
	std::string utf8 = name.toStdString();
	if (name.isEmpty()) {
		QMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
		return false;
	}
	zoz_source_t *existing = zoz_get_source_by_name(utf8.c_str());
	if (existing) {
		zoz_source_release(existing);
		QMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
		return false;
	}

	ZOZData undoData = ZOZBasic::BackupScene(scene);
	undo_s.disable();
	zoz_sceneitem_t *item = nullptr;
	if (id == "group") {
		item = zoz_scene_add_group(scene, utf8.c_str());
		if (item)
			newSource = zoz_sceneitem_get_source(item);
	} else {
		ZOZSource created = ZOZSource::Adopt(zoz_source_create(id.c_str(), utf8.c_str(), nullptr, nullptr));
		if (created) {
			item = zoz_scene_add(scene, created);
			if (item)
				newSource = created;
		}
	}
	if (item)
		zoz_sceneitem_set_visible(item, sourceVisible->isChecked());
	undo_s.enable();
	if (!item) {
		blog(LOG_WARNING, "Could not add a source of type '%s'", id.c_str());
		return false;
	}

	ZOZData redoData = ZOZBasic::BackupScene(scene);
	main->CreateSceneUndoRedoAction(QTStr("Undo.Add").arg(name), undoData, redoData);
	return true;
}
