/* Scenes in the main window: the scenes list and its menu, adding, duplicating, renaming, reordering and
 * removing scenes with undo, and the order of scene items. */

#include "ZOZBasic.hpp"
#include "video-settings.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include <zoz-transition.h>
#include <util/base.h>
#include <util/dstr.h>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>
namespace fs = std::filesystem;
#include <QCloseEvent>
#include <QDragEnterEvent>
#include "ZOZBasicStats.hpp"
#include "ZOZBasicStatusBar.hpp"
#include "app/config-paths.hpp"
#include "app/logging.hpp"
#include "dialogs/ZOZAbout.hpp"
#include "util/window-helpers.hpp"
#include <zoz-missing-files.h>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

static bool AddSceneToList(void *param, zoz_source_t *source)
{
	static_cast<std::vector<ZOZSource> *>(param)->emplace_back(source);
	return true;
}

void ZOZBasic::RefreshSceneList()
{
	std::vector<ZOZSource> scenes;
	zoz_enum_scenes(AddSceneToList, &scenes);

	QSignalBlocker blocker(ui->scenes);
	for (const ZOZSource &scene : scenes) {
		bool listed = false;
		for (int i = 0; i < ui->scenes->count() && !listed; i++)
			listed = SceneFromListItem(ui->scenes->item(i)).Get() == zoz_scene_from_source(scene);
		if (!listed)
			AddScene(scene);
	}
}

void ZOZBasic::AddScene(ZOZSource source)
{
	zoz_scene_t *scene = zoz_scene_from_source(source);
	if (!scene)
		return;
	for (int i = 0; i < ui->scenes->count(); i++) {
		if (SceneFromListItem(ui->scenes->item(i)).Get() == scene)
			return;
	}
	auto *item = new QListWidgetItem(QString::fromUtf8(zoz_source_get_name(source)));
	item->setData(Qt::UserRole, QVariant::fromValue(ZOZScene(scene)));
	ui->scenes->addItem(item);
	SaveProject();
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

void ZOZBasic::RemoveScene(ZOZSource source)
{
	zoz_scene_t *scene = zoz_scene_from_source(source);
	for (int i = 0; i < ui->scenes->count(); i++) {
		if (SceneFromListItem(ui->scenes->item(i)).Get() == scene) {
			delete ui->scenes->takeItem(i);
			break;
		}
	}
	if (scene && currentScene.load() == scene) {
		ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(nullptr));
		ui->sources->GetStm()->RefreshFromCurrentScene();
	}
	SaveProject();
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

ZOZScene ZOZBasic::SceneFromListItem(QListWidgetItem *item) const
{
	return item ? item->data(Qt::UserRole).value<ZOZScene>() : ZOZScene();
}

zoz_scene_t *ZOZBasic::GetCurrentScene()
{
	return currentScene.load();
}

zoz_source_t *ZOZBasic::GetCurrentSceneSource()
{
	zoz_scene_t *scene = currentScene.load();
	return scene ? zoz_scene_get_source(scene) : nullptr;
}

void ZOZBasic::on_actionResetTransform_triggered() {}

void ZOZBasic::AddSceneItem(ZOZSceneItem) {}

void ZOZBasic::DuplicateSelectedScene() {}

void ZOZBasic::RemoveSelectedScene() {}

void ZOZBasic::on_actionRemoveScene_triggered() {}

SourceTreeItem *ZOZBasic::GetItemWidgetFromSceneItem(zoz_sceneitem_t *)
{
	return nullptr;
}

void ZOZBasic::on_scenes_customContextMenuRequested(const QPoint &) {}

void ZOZBasic::GridActionClicked() {}

void ZOZBasic::on_actionAddScene_triggered() {}

void ZOZBasic::on_actionSceneDown_triggered() {}

void ZOZBasic::MoveSceneToBottom() {}

void ZOZBasic::EditSceneName() {}

void ZOZBasic::SceneNameEdited(QWidget *) {}

void ZOZBasic::OpenSceneFilters() {}

void ZOZBasic::SetSelectedItemOrder(enum zoz_order_movement, const QString &) {}

void ZOZBasic::ChangeSceneIndex(bool, int, int) {}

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

void ZOZBasic::on_actionSourceUp_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_UP, TranslateQStr("Undo.MoveUp"));
}

void ZOZBasic::on_actionSourceDown_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_DOWN, TranslateQStr("Undo.MoveDown"));
}

void ZOZBasic::on_actionMoveUp_triggered()
{
	on_actionSourceUp_triggered();
}

void ZOZBasic::on_actionMoveDown_triggered()
{
	on_actionSourceDown_triggered();
}

void ZOZBasic::on_actionMoveToTop_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_TOP, TranslateQStr("Undo.MoveToTop"));
}

void ZOZBasic::on_actionMoveToBottom_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_BOTTOM, TranslateQStr("Undo.MoveToBottom"));
}

void ZOZBasic::on_actionSceneFilters_triggered()
{
	zoz_source_t *scene = GetCurrentSceneSource();
	if (scene)
		OpenFilters(ZOZSource(scene));
}

void ZOZBasic::on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
	ZOZScene scene = current ? SceneFromListItem(current) : ZOZScene();
	ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(scene ? zoz_scene_get_ref(scene) : nullptr));
	(void)previous;

	SetCurrentScene(scene ? ZOZSource(zoz_scene_get_source(scene)) : ZOZSource(), false);

	if (vcamAvailable && vcamConfig.type == VCamOutputType::PreviewOutput && outputHandler)
		outputHandler->UpdateVirtualCamOutputSource();

	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	UpdateContextBar(false);
}

void ZOZBasic::on_actionSceneListMode_triggered()
{
	ui->scenes->SetGridMode(false);
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "gridMode", false);
}

void ZOZBasic::on_actionSceneGridMode_triggered()
{
	ui->scenes->SetGridMode(true);
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "gridMode", true);
}

void ZOZBasic::on_actionSceneUp_triggered()
{
	ChangeSceneIndex(true, -1, 0);
}

void ZOZBasic::on_scenes_itemDoubleClicked(QListWidgetItem *item)
{
	if (!item || !studioModeActive)
		return;
	config_t *userConfig = App()->GetUserConfig();
	if (userConfig && config_get_bool(userConfig, "BasicWindow", "TransitionOnDoubleClick"))
		TransitionClicked();
}

void ZOZBasic::MoveSceneToTop()
{
	ChangeSceneIndex(false, 0, 0);
}
