/* Sources in the main window: engine source events, renaming and removing with undo, mixer strips, the
 * source and add-source menus, and copy and paste of sources, filters and transforms. */

#include "ZOZBasic.hpp"
#include <QCloseEvent>
#include <QDragEnterEvent>
#include "ZOZBasicStats.hpp"
#include "ZOZBasicStatusBar.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "app/logging.hpp"
#include "dialogs/ZOZAbout.hpp"
#include "util/message-boxes.hpp"
#include "util/window-helpers.hpp"
#include <zoz-missing-files.h>
#include <util/base.h>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

/* edit menu and filters (scenes and sources) */
void ZOZBasic::on_actionCopySource_triggered() {}

void ZOZBasic::on_actionPasteRef_triggered() {}

void ZOZBasic::on_actionPasteDup_triggered() {}

void ZOZBasic::AudioMixerCopyFilters() {}

void ZOZBasic::AudioMixerPasteFilters() {}

void ZOZBasic::SourcePasteFilters(ZOZSource, ZOZSource) {}

void ZOZBasic::SceneCopyFilters() {}

void ZOZBasic::ScenePasteFilters() {}

void ZOZBasic::on_actionPasteTransform_triggered() {}

/* sources and scene items */
void ZOZBasic::RenameSources(ZOZSource, QString, QString) {}

void ZOZBasic::ActivateAudioSource(ZOZSource) {}

void ZOZBasic::DeactivateAudioSource(ZOZSource) {}

void ZOZBasic::SetDeinterlacingMode() {}

void ZOZBasic::SetDeinterlacingOrder() {}

void ZOZBasic::SetScaleFilter() {}

void ZOZBasic::SetBlendingMethod() {}

void ZOZBasic::SetBlendingMode() {}

void ZOZBasic::MixerRenameSource() {}

void ZOZBasic::on_sourcePropertiesButton_clicked() {}

void ZOZBasic::on_sourceFiltersButton_clicked() {}

void ZOZBasic::on_sourceInteractButton_clicked() {}

void ZOZBasic::on_actionRemoveSource_triggered() {}

void ZOZBasic::on_actionInteract_triggered() {}

void ZOZBasic::on_actionSourceProperties_triggered() {}

void ZOZBasic::OpenFilters(ZOZSource) {}

void ZOZBasic::OpenProperties(ZOZSource) {}

void ZOZBasic::OpenInteraction(ZOZSource) {}

void ZOZBasic::OpenEditTransform(ZOZSceneItem) {}

void ZOZBasic::CreateSourcePopupMenu(int, bool) {}

void ZOZBasic::AddSourcePopupMenu(const QPoint &) {}

void ZOZBasic::on_actionCopyFilters_triggered()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return;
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

void ZOZBasic::on_actionCopyTransform_triggered()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return;
	zoz_sceneitem_get_info2(item, &copiedTransformInfo);
	zoz_sceneitem_get_crop(item, &copiedCropInfo);
	ui->actionPasteTransform->setEnabled(true);
	hasCopiedTransform = true;
}

void ZOZBasic::on_actionEditTransform_triggered()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item)
		ShowEditTransformWindow(item);
}

void ZOZBasic::on_sources_customContextMenuRequested(const QPoint &pos)
{
	if (ui->scenes->count() == 0)
		return;
	QModelIndex index = ui->sources->indexAt(pos);
	CreateSourcePopupMenu(index.row(), false);
}

void ZOZBasic::on_actionAddSource_triggered()
{
	AddSourcePopupMenu(QCursor::pos());
}
