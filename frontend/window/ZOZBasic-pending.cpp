/* Main-window operations whose real bodies live elsewhere or come later; each stays a no-op until its owner
 * moves it into its own file. */

#include "ZOZBasic.hpp"

#include <QCloseEvent>
#include <QDragEnterEvent>

// clang-format off

/* front-end bridge, undo, hotkeys, virtual camera dialog */
void ZOZBasic::UpdateVirtualCamConfig(const VCamConfig &config) { vcamConfig = config; }

/* docks, browser docks */

/* context bar */

/* drag and drop */

/* tool windows, logs and updates */
void ZOZBasic::ReceiveWhatsNewJson() {}
void ZOZBasic::on_actionRemux_triggered() {}
void ZOZBasic::on_autoConfigure_triggered() {}

/* preview, projectors and mixer */
void ZOZBasic::on_scalingMenu_aboutToShow() {}
void ZOZBasic::on_actionScaleWindow_triggered() {}
void ZOZBasic::on_actionScaleCanvas_triggered() {}
void ZOZBasic::on_actionScaleOutput_triggered() {}
void ZOZBasic::on_previewDisabledWidget_customContextMenuRequested() {}
void ZOZBasic::UpdatePreviewOverflowSettings() {}
void ZOZBasic::Nudge(int, int) {}
void ZOZBasic::OpenProjector(zoz_source_t *, int, ProjectorType) {}
void ZOZBasic::OpenSavedProjector(SavedProjectorInfo *) {}
void ZOZBasic::OpenPreviewProjector() {}
void ZOZBasic::OpenSourceProjector() {}
void ZOZBasic::OpenMultiviewProjector() {}
void ZOZBasic::OpenSceneProjector() {}
void ZOZBasic::OpenSourceWindow() {}
void ZOZBasic::OpenSceneWindow() {}
void ZOZBasic::on_vMixerScrollArea_customContextMenuRequested() {}
void ZOZBasic::on_hMixerScrollArea_customContextMenuRequested() {}
void ZOZBasic::StackedMixerAreaContextMenuRequested() {}
void ZOZBasic::on_actionMixerToolbarMenu_triggered() {}

void ZOZBasic::BroadcastButtonClicked() {}

// clang-format on
