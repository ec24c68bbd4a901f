/* Transitions, quick transitions, studio mode and the show and hide transitions of scene items. */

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

void ZOZBasic::SetCurrentScene(ZOZSource scene, bool force)
{
	if (!studioModeActive)
		TransitionToScene(scene, force);

	zoz_scene_t *sceneData = scene ? zoz_scene_from_source(scene) : nullptr;
	for (int i = 0; i < ui->scenes->count(); i++) {
		QListWidgetItem *item = ui->scenes->item(i);
		if (SceneFromListItem(item).Get() == sceneData) {
			if (ui->scenes->currentItem() != item) {
				QSignalBlocker blocker(ui->scenes);
				ui->scenes->setCurrentItem(item);
			}
			break;
		}
	}

	ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(sceneData ? zoz_scene_get_ref(sceneData) : nullptr));
	ui->sources->GetStm()->RefreshFromCurrentScene();
	UpdateEditMenu();
}

void ZOZBasic::InitDefaultTransitions()
{
	if (!transitions.empty())
		return;

	QSignalBlocker blocker(ui->transitions);
	for (const char *id : {"fade_transition", "cut_transition"}) {
		const char *name = zoz_source_get_display_name(id);
		if (!name)
			continue;
		ZOZSource transition = ZOZSourceAdopt(zoz_source_create_private(id, name, nullptr));
		if (!transition)
			continue;
		transitions.push_back(transition);
		ui->transitions->addItem(QString::fromUtf8(name), QVariant::fromValue(transition));
	}
	if (!transitions.empty()) {
		ui->transitions->setCurrentIndex(0);
		SetTransition(transitions.front());
	}
}

zoz_source_t *ZOZBasic::GetCurrentTransition()
{
	return ui->transitions->currentData().value<ZOZSource>().Get();
}

void ZOZBasic::SetTransition(ZOZSource transition)
{
	if (!transition)
		return;
	ZOZSource previous = currentTransition;
	if (previous == transition)
		return;

	zoz_source_t *shown = previous ? zoz_transition_get_active_source(previous) : nullptr;
	if (previous) {
		zoz_transition_swap_begin(transition, previous);
		zoz_set_output_source(0, transition);
		zoz_transition_swap_end(transition, previous);
	} else {
		zoz_set_output_source(0, transition);
	}
	if (shown)
		zoz_source_release(shown);

	currentTransition = transition;
	for (int i = 0; i < ui->transitions->count(); i++) {
		if (ui->transitions->itemData(i).value<ZOZSource>() == transition) {
			QSignalBlocker blocker(ui->transitions);
			ui->transitions->setCurrentIndex(i);
			break;
		}
	}
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_CHANGED);
}

void ZOZBasic::TransitionToScene(ZOZScene scene, bool force)
{
	TransitionToScene(scene ? ZOZSource(zoz_scene_get_source(scene)) : ZOZSource(), force);
}

void ZOZBasic::TransitionToScene(ZOZSource scene, bool force, bool, int, bool, bool)
{
	zoz_source_t *transition = currentTransition;
	if (!transition || !scene)
		return;
	uint32_t duration = (uint32_t)ui->transitionDuration->value();
	if (force || !loaded)
		zoz_transition_set(transition, scene);
	else if (!zoz_transition_start(transition, ZOZ_TRANSITION_MODE_AUTO, duration, scene))
		zoz_transition_set(transition, scene);
}

void ZOZBasic::TransitionClicked()
{
	if (!studioModeActive)
		return;
	ZOZSource scene(GetCurrentSceneSource());
	TransitionToScene(scene, false);
}

void ZOZBasic::SetPreviewProgramMode(bool enabled)
{
	if (enabled == studioModeActive)
		return;
	studioModeActive = enabled;
	emit PreviewProgramModeChanged(enabled);
	OnEvent(enabled ? ZOZ_FRONTEND_EVENT_STUDIO_MODE_ENABLED : ZOZ_FRONTEND_EVENT_STUDIO_MODE_DISABLED);
	UpdateTitleBar();
}

void ZOZBasic::UpdatePreviewProgramLabels()
{
	config_t *userConfig = App()->GetUserConfig();
	bool labels = userConfig && config_get_bool(userConfig, "BasicWindow", "StudioModeLabels");
	ui->previewLabel->setVisible(studioModeActive && labels);
	zoz_source_t *scene = GetCurrentSceneSource();
	QString text = TranslateQStr("StudioMode.PreviewSceneName");
	text.replace("%1", QString::fromUtf8(scene ? zoz_source_get_name(scene) : ""));
	ui->previewLabel->setText(text);
}

void ZOZBasic::ResizeProgram(uint32_t, uint32_t) {}

/* studio mode and transitions */
void ZOZBasic::ProgramViewContextMenuRequested() {}

void ZOZBasic::OpenStudioProgramProjector() {}

void ZOZBasic::OverrideTransition(ZOZSource) {}

void ZOZBasic::AddTransition(const char *) {}

void ZOZBasic::RenameTransition(ZOZSource) {}

void ZOZBasic::TransitionFullyStopped() {}

void ZOZBasic::TriggerQuickTransition(int) {}

void ZOZBasic::TBarChanged(int) {}

void ZOZBasic::TBarReleased() {}

void ZOZBasic::on_transitionRemove_clicked() {}

void ZOZBasic::on_transitionProps_clicked() {}

void ZOZBasic::ShowTransitionProperties() {}

void ZOZBasic::HideTransitionProperties() {}

void ZOZBasic::EnableTransitionWidgets(bool) {}

void ZOZBasic::EnablePreviewProgram()
{
	SetPreviewProgramMode(true);
}

void ZOZBasic::DisablePreviewProgram()
{
	SetPreviewProgramMode(false);
}

void ZOZBasic::TogglePreviewProgramMode()
{
	SetPreviewProgramMode(!studioModeActive);
}

void ZOZBasic::TransitionStopped()
{
	if (swapScenesMode) {
		ZOZSource scene = ZOZGetStrongRef(swapScene);
		if (scene)
			SetCurrentScene(scene, false);
	}
	EnableTransitionWidgets(true);
	UpdatePreviewProgramLabels();
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_STOPPED);
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	swapScene.reset();
}

void ZOZBasic::on_transitions_currentIndexChanged(int)
{
	ZOZSource transition(GetCurrentTransition());
	SetTransition(transition);
}

void ZOZBasic::on_transitionAdd_clicked()
{
	QMenu menu(this);
	const char *id;
	for (size_t idx = 0; zoz_enum_transition_types(idx, &id); idx++) {
		if (!zoz_is_source_configurable(id))
			continue;
		QString type = QString::fromUtf8(id);
		QAction *action = menu.addAction(QString::fromUtf8(zoz_source_get_display_name(id)));
		connect(action, &QAction::triggered, this,
			[this, type]() { AddTransition(type.toUtf8().constData()); });
	}
	if (!menu.actions().isEmpty())
		menu.exec(QCursor::pos());
}

void ZOZBasic::on_transitionDuration_valueChanged()
{
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_DURATION_CHANGED);
}
