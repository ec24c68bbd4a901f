/* Scene items in the main window: the selected item, one-click transforms and screenshots. */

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

ZOZSceneItem ZOZBasic::GetCurrentSceneItem()
{
	int row = GetTopSelectedSourceItem();
	return row >= 0 ? ZOZSceneItem(ui->sources->Get(row)) : ZOZSceneItem();
}

int ZOZBasic::GetTopSelectedSourceItem()
{
	QModelIndexList selected = ui->sources->selectionModel()->selectedIndexes();
	return selected.isEmpty() ? -1 : selected.first().row();
}

void ZOZBasic::on_actionRotate90CW_triggered() {}

void ZOZBasic::on_actionRotate90CCW_triggered() {}

void ZOZBasic::on_actionRotate180_triggered() {}

void ZOZBasic::on_actionFlipHorizontal_triggered() {}

void ZOZBasic::on_actionFlipVertical_triggered() {}

void ZOZBasic::on_actionFitToScreen_triggered() {}

void ZOZBasic::on_actionStretchToScreen_triggered() {}

void ZOZBasic::on_actionCenterToScreen_triggered() {}

void ZOZBasic::on_actionVerticalCenter_triggered() {}

void ZOZBasic::on_actionHorizontalCenter_triggered() {}

void ZOZBasic::EditSceneItemName() {}

void ZOZBasic::Screenshot(ZOZSource) {}

void ZOZBasic::ScreenshotSelectedSource() {}

void ZOZBasic::ScreenshotProgram() {}

void ZOZBasic::ScreenshotScene() {}

void ZOZBasic::on_toggleSourceIcons_toggled(bool visible)
{
	ui->sources->iconsVisible = visible;
	ui->sources->GetStm()->RefreshFromCurrentScene();
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "ShowSourceIcons", visible);
}
