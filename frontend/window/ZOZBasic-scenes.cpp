/* Scenes in the main window: the scenes list entries, adding, duplicating, renaming and reordering scenes with
 * undo, the scenes list's context menu and layout, and the sources list rows of scene items. */

#include "ZOZBasic.hpp"
#include "SceneTree.hpp"
#include "SignalContainer.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "dialogs/NameDialog.hpp"
#include "components/ZOZMessageBox.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>

#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

#include <memory>
#include <string>
#include <vector>

namespace {

// Puts a new scene into the atomic pointer, which owns one reference to whatever it holds. The new
// reference is taken before the exchange and the old pointer is adopted, so its reference is
// dropped on return. Storing the scene that is already current therefore leaves its count
// unchanged, and null clears the slot.
void StoreCurrentScene(std::atomic<zoz_scene_t *> &current, zoz_scene_t *scene)
{
	ZOZScene previous = ZOZScene::Adopt(current.exchange(scene ? zoz_scene_get_ref(scene) : nullptr));
}

// The lookup covers sources in general, not just scenes, so a scene can't take the name of another
// kind of source either. Adopting the result releases the found reference at once.
bool SourceNameTaken(const char *name)
{
	return ZOZSource::Adopt(zoz_get_source_by_name(name)) != nullptr;
}

// Signal callback that hands the item to AddSceneItem on the window's thread: called at once if
// the signal comes from that thread, queued otherwise. The slot is found by its name and argument
// type as text, so renaming AddSceneItem compiles but breaks this call at run time.
void SceneItemAdded(void *data, calldata_t *params)
{
	auto *item = static_cast<zoz_sceneitem_t *>(calldata_ptr(params, "item"));
	if (item)
		QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "AddSceneItem", Qt::AutoConnection,
					  Q_ARG(ZOZSceneItem, ZOZSceneItem(item)));
}

void SceneReordered(void *data, calldata_t *params)
{
	auto *scene = static_cast<zoz_scene_t *>(calldata_ptr(params, "scene"));
	QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "ReorderSources", Qt::AutoConnection,
				  Q_ARG(ZOZScene, ZOZScene(scene)));
}

void SceneRefreshed(void *data, calldata_t *params)
{
	auto *scene = static_cast<zoz_scene_t *>(calldata_ptr(params, "scene"));
	QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "RefreshSources", Qt::AutoConnection,
				  Q_ARG(ZOZScene, ZOZScene(scene)));
}

struct SelectOnly {
	zoz_sceneitem_t *item;
};

// Selects the one wanted item and deselects the others, going into groups so that their members
// are covered too. With items A, a group holding B and C, and a new D, the calls clear A, B, C and
// the group and set D. Returning true keeps the enumeration going.
bool SelectOnlyItem(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	auto *only = static_cast<SelectOnly *>(param);
	if (zoz_sceneitem_is_group(item))
		zoz_sceneitem_group_enum_items(item, SelectOnlyItem, param);
	zoz_sceneitem_select(item, item == only->item);
	return true;
}

} // namespace

std::vector<ZOZSource> ZOZBasic::AllScenes()
{
	std::vector<ZOZSource> scenes;
	zoz_enum_scenes(
		[](void *param, zoz_source_t *source) {
			static_cast<std::vector<ZOZSource> *>(param)->emplace_back(source);
			return true;
		},
		&scenes);
	return scenes;
}

// Adds list entries for scenes that have none yet and leaves existing entries alone. It works on
// the finished vector from AllScenes, so AddScene doesn't run inside the enumeration callback.
void ZOZBasic::RefreshSceneList()
{
	// Holds back the list's signals, so that inserting entries can't set off a scene switch
	// through on_scenes_currentItemChanged.
	QSignalBlocker blocker(ui->scenes);
	for (const ZOZSource &scene : AllScenes()) {
		bool listed = false;
		for (int i = 0; i < ui->scenes->count() && !listed; i++)
			listed = SceneFromListItem(ui->scenes->item(i)).Get() == zoz_scene_from_source(scene);
		if (!listed)
			AddScene(scene);
	}
}

// Hotkey callback registered by AddScene, with the scene's source as its data. It acts on the
// press and ignores the release, then passes the switch to the window's thread. A source already
// marked as removed is skipped.
void ZOZBasic::SceneHotkey(void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed)
{
	if (!pressed)
		return;
	ZOZBasic *main = ZOZBasic::Instance();
	ZOZSource source(static_cast<zoz_source_t *>(data));
	if (!main || !source || zoz_source_removed(source))
		return;
	QMetaObject::invokeMethod(main, "SetCurrentScene", Qt::AutoConnection, Q_ARG(ZOZSource, source),
				  Q_ARG(bool, false));
}

// Lists a scene once: sources that aren't scenes and scenes already listed are ignored, so
// repeated calls for the same scene do no harm. The new entry carries the scene under UserRole,
// which SceneFromListItem reads, and its signal connections under UserRole + 1.
void ZOZBasic::AddScene(ZOZSource source)
{
	zoz_scene_t *scene = zoz_scene_from_source(source);
	if (!scene)
		return;
	for (int i = 0; i < ui->scenes->count(); i++) {
		if (SceneFromListItem(ui->scenes->item(i)).Get() == scene)
			return;
	}
	static const int containerType = qRegisterMetaType<SignalContainer<ZOZScene>>("SignalContainer<ZOZScene>");
	(void)containerType;

	const char *name = zoz_source_get_name(source);
	auto *entry = new QListWidgetItem(QString::fromUtf8(name));
	entry->setData(Qt::UserRole, QVariant::fromValue(ZOZScene(scene)));
	// The entry goes right below the current one: with row 1 current it becomes row 2. With no
	// current row, currentRow() is -1 and the entry lands at row 0.
	ui->scenes->insertItem(ui->scenes->currentRow() + 1, entry);

	zoz_hotkey_register_source(source, "ZOZBasic.SelectScene", Str("Basic.Hotkeys.SelectScene"), SceneHotkey,
				   source.Get());

	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	SignalContainer<ZOZScene> container;
	container.ref = scene;
	container.handlers.push_back(std::make_shared<ZOZSignal>(handler, "item_add", SceneItemAdded, this));
	container.handlers.push_back(std::make_shared<ZOZSignal>(handler, "reorder", SceneReordered, this));
	container.handlers.push_back(std::make_shared<ZOZSignal>(handler, "refresh", SceneRefreshed, this));
	// The entry's data shares ownership of the connection objects, so they outlive this method and
	// are let go with the entry when RemoveScene deletes it.
	entry->setData(Qt::UserRole + 1, QVariant::fromValue(container));

	// Items that the scene already holds were added before the item_add handler was connected, so
	// they are passed on by hand.
	for (const ZOZSceneItem &item : SceneItems(scene))
		AddSceneItem(item);

	SaveProject();
	if (!saveSuppressionCount)
		blog(LOG_INFO, "User added scene '%s'", name);
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

// Takes the scene's entry out of the list. The project is saved and the event sent even if no
// entry matched.
void ZOZBasic::RemoveScene(ZOZSource source)
{
	zoz_scene_t *scene = zoz_scene_from_source(source);
	for (int i = 0; i < ui->scenes->count(); i++) {
		QListWidgetItem *entry = ui->scenes->item(i);
		if (SceneFromListItem(entry).Get() != scene)
			continue;
		// The sources list shows the current scene's items, so it is emptied before that scene's
		// entry goes.
		if (entry == ui->scenes->currentItem())
			ui->sources->GetStm()->Clear();
		// takeItem hands ownership to the caller, so the entry must be deleted here. The rows
		// below move up by one, which is why the loop stops straight after.
		delete ui->scenes->takeItem(i);
		break;
	}

	SaveProject();
	if (!saveSuppressionCount)
		blog(LOG_INFO, "User Removed scene '%s'", zoz_source_get_name(source));
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

ZOZScene ZOZBasic::SceneFromListItem(QListWidgetItem *item) const
{
	return item ? item->data(Qt::UserRole).value<ZOZScene>() : ZOZScene();
}

// Returns a borrowed pointer: the reference stays with currentScene and goes when
// StoreCurrentScene replaces it. Callers that need the scene for longer must take their own.
zoz_scene_t *ZOZBasic::GetCurrentScene()
{
	return currentScene.load();
}

zoz_source_t *ZOZBasic::GetCurrentSceneSource()
{
	zoz_scene_t *scene = currentScene.load();
	return scene ? zoz_scene_get_source(scene) : nullptr;
}

// Adds the row for a new item if its scene is the one shown; items of other scenes touch no rows.
// Logging and selecting are skipped while saving is suppressed, so a bulk load neither fills the
// log nor changes the selection.
void ZOZBasic::AddSceneItem(ZOZSceneItem item)
{
	if (!item)
		return;
	zoz_scene_t *scene = zoz_sceneitem_get_scene(item);
	if (scene && scene == GetCurrentScene()) {
		// A group can bring members with rows of their own, so the whole tree is rebuilt instead
		// of adding a single row.
		if (zoz_sceneitem_is_group(item))
			ui->sources->GetStm()->RefreshFromCurrentScene();
		else
			ui->sources->GetStm()->Add(item);
	}

	SaveProject();
	if (saveSuppressionCount || !scene)
		return;

	zoz_source_t *source = zoz_sceneitem_get_source(item);
	blog(LOG_INFO, "User added source '%s' (%s) to scene '%s'", zoz_source_get_name(source),
	     zoz_source_get_id(source), zoz_source_get_name(zoz_scene_get_source(scene)));
	SelectOnly only{item.Get()};
	zoz_scene_enum_items(scene, SelectOnlyItem, &only);
}

// Follows a changed item order in the engine. Scenes not on display are skipped, as are signals
// that arrive while the tree has reorders ignored; in both cases nothing is saved here.
void ZOZBasic::ReorderSources(ZOZScene scene)
{
	if (scene.Get() != GetCurrentScene() || ui->sources->IgnoreReorder())
		return;
	ui->sources->GetStm()->ReorderItems();
	SaveProject();
}

void ZOZBasic::RefreshSources(ZOZScene scene)
{
	if (scene.Get() != GetCurrentScene() || ui->sources->IgnoreReorder())
		return;
	ui->sources->GetStm()->RefreshFromCurrentScene();
	SaveProject();
}

std::vector<ZOZSceneItem> ZOZBasic::SceneItems(zoz_scene_t *scene)
{
	std::vector<ZOZSceneItem> items;
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			static_cast<std::vector<ZOZSceneItem> *>(param)->emplace_back(item);
			return true;
		},
		&items);
	return items;
}

// Asks again until the name is neither empty nor taken and then returns true; cancelling returns
// false, and name must not be used then. The proposal is worked out anew for each attempt, so it
// can change between them.
bool ZOZBasic::RequestUnusedName(QWidget *parent, const QString &title, const QString &text,
				 const std::function<QString()> &proposal,
				 const std::function<bool(const char *)> &taken, std::string &name)
{
	for (;;) {
		if (!NameDialog::RequestName(parent, title, text, name, proposal()))
			return false;
		if (name.empty()) {
			ZOZMessageBox::warning(parent, TranslateQStr("NoNameEntered.Title"),
					       TranslateQStr("NoNameEntered.Text"));
			continue;
		}
		if (taken(name.c_str())) {
			ZOZMessageBox::warning(parent, TranslateQStr("NameExists.Title"),
					       TranslateQStr("NameExists.Text"));
			continue;
		}
		return true;
	}
}

void ZOZBasic::on_actionAddScene_triggered()
{
	// Finds the first free numbered name, starting at 2. If the translated format is "Scene %1"
	// and "Scene 2" exists, the result is "Scene 3". The format needs its place marker, since each
	// pass relies on getting a different name.
	auto proposal = []() {
		int i = 2;
		QString format = TranslateQStr("Basic.Main.DefaultSceneName.Text");
		QString proposed = format.arg(i);
		while (SourceNameTaken(proposed.toUtf8().constData()))
			proposed = format.arg(++i);
		return proposed;
	};
	std::string name;
	if (!RequestUnusedName(this, TranslateQStr("Basic.Main.AddSceneDlg.Title"),
			       TranslateQStr("Basic.Main.AddSceneDlg.Text"), proposal, SourceNameTaken, name))
		return;

	// Undo and redo both receive the scene's name and look it up or create it then. They hold no
	// pointer, because redo makes a new scene object.
	auto undo = [](const std::string &data) {
		ZOZSource source = ZOZSource::Adopt(zoz_get_source_by_name(data.c_str()));
		if (source)
			zoz_source_remove(source);
	};
	auto redo = [this](const std::string &data) {
		ZOZScene scene = ZOZScene::Adopt(zoz_scene_create(data.c_str()));
		SetCurrentScene(ZOZSource(zoz_scene_get_source(scene)), true);
	};
	undo_s.add_action(TranslateQStr("Undo.Add").arg(QString::fromUtf8(name.c_str())), undo, redo, name, name,
			  false);

	ZOZScene scene = ZOZScene::Adopt(zoz_scene_create(name.c_str()));
	SetCurrentScene(ZOZSource(zoz_scene_get_source(scene)), false);
}

// Copies the current scene under a new name, switches to the copy and records the action. For
// "Intro" with "Intro 2" already in use, the proposed name is "Intro 3".
void ZOZBasic::DuplicateSelectedScene()
{
	zoz_scene_t *current = GetCurrentScene();
	if (!current)
		return;
	std::string currentName = zoz_source_get_name(zoz_scene_get_source(current));

	/* The number is appended, not formatted in, so a "%" in the scene's name stays as it is. */
	int i = 2;
	QString base = QString::fromUtf8(currentName.c_str()) + " ";
	QString proposal = base + QString::number(i);
	while (SourceNameTaken(proposal.toUtf8().constData()))
		proposal = base + QString::number(++i);

	std::string name;
	if (!RequestUnusedName(
		    this, TranslateQStr("Basic.Main.AddSceneDlg.Title"), TranslateQStr("Basic.Main.AddSceneDlg.Text"),
		    [&proposal]() { return proposal; }, SourceNameTaken, name))
		return;

	ZOZScene copy = ZOZScene::Adopt(zoz_scene_duplicate(current, name.c_str(), ZOZ_SCENE_DUP_REFS));
	if (!copy)
		return;
	SetCurrentScene(ZOZSource(zoz_scene_get_source(copy)), true);

	/* The copy got groups of its own: they go with it. */
	auto undo = [](const std::string &data) {
		ZOZSource source = ZOZSource::Adopt(zoz_get_source_by_name(data.c_str()));
		zoz_scene_t *scene = source ? zoz_scene_from_source(source) : nullptr;
		if (!scene)
			return;
		// The groups are collected with references before the scene is removed, so they can still
		// be reached and removed after it.
		std::vector<ZOZSource> groups;
		for (const ZOZSceneItem &item : SceneItems(scene)) {
			if (zoz_sceneitem_is_group(item))
				groups.emplace_back(zoz_sceneitem_get_source(item));
		}
		zoz_source_remove(source);
		for (const ZOZSource &group : groups)
			zoz_source_remove(group);
	};
	// Redo needs two names: data carries the original scene's name and the captured one is given
	// to the copy. It duplicates the original as it is at that moment, and does nothing if the
	// original no longer exists.
	auto redo = [this, name](const std::string &data) {
		ZOZSource source = ZOZSource::Adopt(zoz_get_source_by_name(data.c_str()));
		zoz_scene_t *original = source ? zoz_scene_from_source(source) : nullptr;
		if (!original)
			return;
		ZOZScene again = ZOZScene::Adopt(zoz_scene_duplicate(original, name.c_str(), ZOZ_SCENE_DUP_REFS));
		if (again)
			SetCurrentScene(ZOZSource(zoz_scene_get_source(again)), true);
	};
	undo_s.add_action(TranslateQStr("Undo.Scene.Duplicate").arg(QString::fromUtf8(name.c_str())), undo, redo, name,
			  currentName, false);
}

// Renames a source with undo and brings the list's current entry into line. A null list is
// allowed: the source is then renamed without touching an entry. The caller must make sure that
// the current entry belongs to the given source.
void RenameListItem(ZOZBasic *parent, QListWidget *list, zoz_source_t *source, const std::string &name)
{
	std::string previousName = zoz_source_get_name(source);
	// An unchanged name has to leave before the lookup below, which would find the source itself
	// and report the name as taken.
	if (name == previousName)
		return;

	QListWidgetItem *entry = list ? list->currentItem() : nullptr;
	bool taken = SourceNameTaken(name.c_str());
	if (taken || name.empty()) {
		// The inline editor may already have written the refused text into the entry, so the old
		// name is put back before the message appears.
		if (entry)
			entry->setText(QString::fromUtf8(previousName.c_str()));
		if (taken)
			ZOZMessageBox::warning(parent, TranslateQStr("NameExists.Title"),
					       TranslateQStr("NameExists.Text"));
		else
			ZOZMessageBox::warning(parent, TranslateQStr("NoNameEntered.Title"),
					       TranslateQStr("NoNameEntered.Text"));
		return;
	}

	// Builds a rename step for a fixed name. The source is found by its UUID, which stays the same
	// across renames, so one function serves both undo with the old name and redo with the new
	// one.
	auto renameTo = [](const std::string &newName) {
		return [newName](const std::string &uuid) {
			ZOZSource target = ZOZSource::Adopt(zoz_get_source_by_uuid(uuid.c_str()));
			if (target)
				zoz_source_set_name(target, newName.c_str());
		};
	};
	std::string uuid = zoz_source_get_uuid(source);
	parent->undo_s.add_action(TranslateQStr("Undo.Rename").arg(QString::fromUtf8(name.c_str())),
				  renameTo(previousName), renameTo(name), uuid, uuid, false);

	if (entry)
		entry->setText(QString::fromUtf8(name.c_str()));
	zoz_source_set_name(source, name.c_str());
}

// Starts inline editing of the current entry. The rename action leaves the dock for the duration
// of the edit, and SceneNameEdited puts it back.
void ZOZBasic::EditSceneName()
{
	QListWidgetItem *entry = ui->scenes->currentItem();
	if (!entry)
		return;
	if (renameSceneAction)
		ui->scenesDock->removeAction(renameSceneAction);
	Qt::ItemFlags flags = entry->flags();
	// editItem needs an editable entry. The flag is taken away again right after the editor opens,
	// so an edit can't be started from the list by other means; the open editor stays.
	entry->setFlags(flags | Qt::ItemIsEditable);
	ui->scenes->editItem(entry);
	entry->setFlags(flags);
}

void ZOZBasic::SceneNameEdited(QWidget *editor)
{
	auto *edit = qobject_cast<QLineEdit *>(editor);
	zoz_scene_t *scene = GetCurrentScene();
	if (!edit || !scene)
		return;
	std::string name = edit->text().trimmed().toUtf8().toStdString();
	RenameListItem(this, ui->scenes, zoz_scene_get_source(scene), name);
	if (renameSceneAction)
		ui->scenesDock->addAction(renameSceneAction);
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

// Moves the current entry by an offset or to a fixed row. invalidIndex is the row from which the
// move would change nothing, such as 0 for moving up.
void ZOZBasic::ChangeSceneIndex(bool relative, int offset, int invalidIndex)
{
	int row = ui->scenes->currentRow();
	if (row == -1 || row == invalidIndex)
		return;

	// Taking and reinserting the current entry would otherwise make the list report other scenes
	// as current and switch to them in passing. With the signals blocked, the current scene is
	// stored by hand at the end.
	QSignalBlocker blocker(ui->scenes);
	QListWidgetItem *entry = ui->scenes->takeItem(row);
	// The count is read after takeItem, so it is one lower and equals the last valid insert
	// position. With four scenes, moving to the bottom passes offset 3, the count is now 3, and
	// the entry goes to the end.
	int target = std::clamp(relative ? row + offset : offset, 0, ui->scenes->count());
	ui->scenes->insertItem(target, entry);
	ui->scenes->setCurrentRow(target);
	entry->setSelected(true);
	StoreCurrentScene(currentScene, SceneFromListItem(entry));
}

void ZOZBasic::on_actionSceneUp_triggered()
{
	ChangeSceneIndex(true, -1, 0);
}

void ZOZBasic::on_actionSceneDown_triggered()
{
	ChangeSceneIndex(true, 1, ui->scenes->count() - 1);
}

void ZOZBasic::MoveSceneToTop()
{
	ChangeSceneIndex(false, 0, 0);
}

void ZOZBasic::MoveSceneToBottom()
{
	ChangeSceneIndex(false, ui->scenes->count() - 1, ui->scenes->count() - 1);
}

// Runs when the list's current entry changes. The scene is stored first, so that code called from
// SetCurrentScene and the event already gets the new one from GetCurrentScene. A null entry clears
// the current scene.
void ZOZBasic::on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
	ZOZSource source;
	if (current) {
		ZOZScene scene = SceneFromListItem(current);
		StoreCurrentScene(currentScene, scene);
		source = scene ? zoz_scene_get_source(scene) : nullptr;
	} else {
		StoreCurrentScene(currentScene, nullptr);
	}

	SetCurrentScene(source, false);

	if (vcamAvailable && vcamConfig.type == VCamOutputType::PreviewOutput && outputHandler)
		outputHandler->UpdateVirtualCamOutputSource();

	OnEvent(ZOZ_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED);
	UpdateContextBar(false);
}

void ZOZBasic::on_scenes_itemDoubleClicked(QListWidgetItem *item)
{
	if (!item || !IsPreviewProgramMode())
		return;
	config_t *userConfig = App()->GetUserConfig();
	if (userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::TransitionOnDoubleClick))
		TransitionClicked();
}

// Walks the rows until one has no widget, which marks the end of the list, and returns null if the
// item has no row.
SourceTreeItem *ZOZBasic::GetItemWidgetFromSceneItem(zoz_sceneitem_t *sceneItem)
{
	/* Items are matched by pointer: a group's members number their ids apart from the scene's own items. */
	for (int row = 0;; row++) {
		SourceTreeItem *widget = ui->sources->GetItemWidget(row);
		if (!widget)
			return nullptr;
		if (ui->sources->Get(row) == sceneItem)
			return widget;
	}
}

/* ---- scenes list context menu and layout ---- */

void ZOZBasic::on_scenes_customContextMenuRequested(const QPoint &pos)
{
	QListWidgetItem *entry = ui->scenes->itemAt(pos);

	QMenu popup(this);
	QMenu order(TranslateQStr("Basic.MainMenu.Edit.Order"), this);

	popup.addAction(TranslateQStr("Add"), this, &ZOZBasic::on_actionAddScene_triggered);

	if (entry) {
		QAction *copyFilters = new QAction(TranslateQStr("Copy.Filters"), &popup);
		connect(copyFilters, &QAction::triggered, this, &ZOZBasic::SceneCopyFilters);
		QAction *pasteFilters = new QAction(TranslateQStr("Paste.Filters"), &popup);
		pasteFilters->setEnabled(ZOZGetStrongRef(copyFiltersSource) != nullptr);
		connect(pasteFilters, &QAction::triggered, this, &ZOZBasic::ScenePasteFilters);

		popup.addSeparator();
		popup.addAction(TranslateQStr("Duplicate"), this, &ZOZBasic::DuplicateSelectedScene);
		popup.addAction(copyFilters);
		popup.addAction(pasteFilters);
		popup.addSeparator();
		if (renameSceneAction)
			popup.addAction(renameSceneAction);
		popup.addAction(ui->actionRemoveScene);
		popup.addSeparator();

		order.addAction(TranslateQStr("Basic.MainMenu.Edit.Order.MoveUp"), this,
				&ZOZBasic::on_actionSceneUp_triggered);
		order.addAction(TranslateQStr("Basic.MainMenu.Edit.Order.MoveDown"), this,
				&ZOZBasic::on_actionSceneDown_triggered);
		order.addSeparator();
		order.addAction(TranslateQStr("Basic.MainMenu.Edit.Order.MoveToTop"), this, &ZOZBasic::MoveSceneToTop);
		order.addAction(TranslateQStr("Basic.MainMenu.Edit.Order.MoveToBottom"), this,
				&ZOZBasic::MoveSceneToBottom);
		popup.addMenu(&order);
		popup.addSeparator();

		// This menu is a member without a parent, so the one from the previous request is deleted
		// before a new one is made. The transition menu below is handled the same way.
		delete sceneProjectorMenu;
		sceneProjectorMenu = new QMenu(TranslateQStr("SceneProjector"));
		AddMonitorActions(sceneProjectorMenu, this, SLOT(OpenSceneProjector()));
		popup.addMenu(sceneProjectorMenu);
		popup.addAction(TranslateQStr("SceneWindow"), this, &ZOZBasic::OpenSceneWindow);
		popup.addAction(TranslateQStr("Screenshot.Scene"), this, &ZOZBasic::ScreenshotScene);
		popup.addSeparator();
		popup.addAction(TranslateQStr("Filters"), this, &ZOZBasic::OpenSceneFilters);
		popup.addSeparator();

		delete perSceneTransitionMenu;
		perSceneTransitionMenu = CreateSceneTransitionOverrideMenu();
		if (perSceneTransitionMenu)
			popup.addMenu(perSceneTransitionMenu);

		zoz_source_t *sceneSource = GetCurrentSceneSource();
		ZOZData privateSettings =
			ZOZData::Adopt(sceneSource ? zoz_source_get_private_settings(sceneSource) : nullptr);
		bool shown = true;
		if (privateSettings) {
			// Sets a default, not a value: a scene without this setting reads as shown, while a
			// stored false is kept.
			zoz_data_set_default_bool(privateSettings, "show_in_multiview", true);
			shown = zoz_data_get_bool(privateSettings, "show_in_multiview");
		}
		QAction *multiview = new QAction(TranslateQStr("ShowInMultiview"), &popup);
		multiview->setCheckable(true);
		multiview->setChecked(shown);
		ZOZSource multiviewSource(sceneSource);
		// The handler holds its own source reference and turns over the stored setting, read
		// afresh at the click, rather than using the action's check mark.
		connect(multiview, &QAction::triggered, this, [multiviewSource]() {
			if (!multiviewSource)
				return;
			ZOZData settings = ZOZData::Adopt(zoz_source_get_private_settings(multiviewSource));
			zoz_data_set_default_bool(settings, "show_in_multiview", true);
			zoz_data_set_bool(settings, "show_in_multiview",
					  !zoz_data_get_bool(settings, "show_in_multiview"));
		});
		popup.addAction(multiview);

		copyFilters->setEnabled(sceneSource && zoz_source_filter_count(sceneSource) > 0);
	}

	popup.addSeparator();
	QAction *layout = popup.addAction(
		TranslateQStr(ui->scenes->GetGridMode() ? "Basic.Main.ListMode" : "Basic.Main.GridMode"));
	connect(layout, &QAction::triggered, this, &ZOZBasic::GridActionClicked);

	// exec blocks until the menu closes, which keeps the menus on the stack alive while they are
	// in use. The cursor position is used because pos is relative to the list, while exec expects
	// screen coordinates.
	popup.exec(QCursor::pos());
}

// Switches between list and grid. setChecked doesn't emit triggered, so the two slots below don't
// run and the setting has to be stored here as well.
void ZOZBasic::GridActionClicked()
{
	bool grid = !ui->scenes->GetGridMode();
	ui->scenes->SetGridMode(grid);
	if (grid)
		ui->actionSceneGridMode->setChecked(true);
	else
		ui->actionSceneListMode->setChecked(true);
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::gridMode, grid);
}

void ZOZBasic::on_actionSceneListMode_triggered()
{
	ui->scenes->SetGridMode(false);
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::gridMode, false);
}

void ZOZBasic::on_actionSceneGridMode_triggered()
{
	ui->scenes->SetGridMode(true);
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::gridMode, true);
}

void ZOZBasic::OpenSceneFilters()
{
	zoz_source_t *source = GetCurrentSceneSource();
	if (source)
		ShowFiltersWindow(source);
}

void ZOZBasic::on_actionSceneFilters_triggered()
{
	zoz_source_t *source = GetCurrentSceneSource();
	if (source)
		OpenFilters(ZOZSource(source));
}
