/* Transitions: the transition list, choosing and overriding the transition on channel 0, transitioning to a scene,
 * making a scene current, per-scene overrides, saving and loading; and the show and hide transitions of items. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "app/LaunchOptions.hpp"
#include "util/message-boxes.hpp"

#include <zoz-missing-files.h>
#include <zoz-transition.h>
#include <util/base.h>

#include <QCursor>
#include <QMenu>
#include <QSpinBox>
#include <QWidgetAction>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

/* ---- stop signals ---- */

/* The windows that may still receive stop signals; the relay member adds and removes its window. */
static std::mutex relayMutex;
// Pointers in this set are compared, not followed, so a signal arriving late for a window already
// gone is simply ignored.
static std::set<ZOZBasic *> relayWindows;

// The relay is a member of the window, so registration follows the window's lifetime without any
// explicit call.
ZOZBasic::TransitionStopRelay::TransitionStopRelay(ZOZBasic *main_) : main(main_)
{
	std::lock_guard<std::mutex> lock(relayMutex);
	relayWindows.insert(main);
}

ZOZBasic::TransitionStopRelay::~TransitionStopRelay()
{
	// Waits for a QueueOnWindow call in progress. Once the entry is erased, no engine thread can
	// queue on this window any more.
	std::lock_guard<std::mutex> lock(relayMutex);
	relayWindows.erase(main);
}

/* Queues `slot` on the window `data` while it lives; engine threads call this. */
static void QueueOnWindow(void *data, const char *slot)
{
	// The lock is held across the queuing, so the window cannot leave the set between the test and
	// the call. As the connection is queued, the slot itself does not run under the lock.
	std::lock_guard<std::mutex> lock(relayMutex);
	ZOZBasic *main = static_cast<ZOZBasic *>(data);
	if (relayWindows.count(main))
		QMetaObject::invokeMethod(main, slot, Qt::QueuedConnection);
}

// The slot is named by a string that Qt resolves at run time: renaming TransitionStopped without
// changing it here would still build, but the call would fail.
static void TransitionVideoStopped(void *data, calldata_t *)
{
	QueueOnWindow(data, "TransitionStopped");
}

static void TransitionFullyStoppedSignal(void *data, calldata_t *)
{
	QueueOnWindow(data, "TransitionFullyStopped");
}

void ZOZBasic::ConnectTransitionStopSignals(zoz_source_t *transition)
{
	// Each transition put in the list needs this first. TransitionStopped unlocks the widgets and
	// TransitionFullyStopped ends an override, so without the signals both would stay as they were
	// when the transition started.
	signal_handler_t *handler = zoz_source_get_signal_handler(transition);
	signal_handler_connect(handler, "transition_video_stop", TransitionVideoStopped, this);
	signal_handler_connect(handler, "transition_stop", TransitionFullyStoppedSignal, this);
}

/* ---- the list ---- */

void ZOZBasic::AddTransitionToList(zoz_source_t *transition)
{
	// The list is kept twice, in the vector and in the combo box's item data, and removal has to
	// drop both. Adding to an empty combo box also selects the entry, which puts it on channel 0
	// through on_transitions_currentIndexChanged.
	ZOZSource ref(transition);
	transitions.push_back(ref);
	ui->transitions->addItem(QString::fromUtf8(zoz_source_get_name(transition)), QVariant::fromValue(ref));
}

QSpinBox *ZOZBasic::CreateTransitionDurationBox(QWidget *parent, int duration)
{
	QSpinBox *box = new QSpinBox(parent);
	box->setMinimum(50);
	box->setSuffix(" ms");
	// Set before the value, because a spin box starts with a maximum of 99 and would cut 300 down
	// to that. Durations outside 50 to 20000 are clamped by setValue.
	box->setMaximum(20000);
	box->setSingleStep(50);
	box->setValue(duration);
	return box;
}

void ZOZBasic::InitDefaultTransitions()
{
	/* A new list is being built: kept objects of the previous collection must not be written into this one. */
	safeModeTransitionData.clear();

	// Gathered first and listed afterwards: the first entry added is selected at once, and by then
	// the signals are connected and the fade and cut pointers are set.
	std::vector<ZOZSource> created;
	const char *id;
	for (size_t idx = 0; zoz_enum_transition_types(idx, &id); idx++) {
		// Types with settings are left to the user, who adds them through
		// on_transitionAdd_clicked.
		if (zoz_is_source_configurable(id))
			continue;
		const char *name = zoz_source_get_display_name(id);
		// The display name becomes the transition's name, which is how TBarChanged finds the fade
		// again.
		ZOZSource transition = ZOZSource::Adopt(zoz_source_create_private(id, name ? name : id, nullptr));
		if (!transition)
			continue;
		ConnectTransitionStopSignals(transition);
		if (strcmp(id, "fade_transition") == 0)
			fadeTransition = transition;
		else if (strcmp(id, "cut_transition") == 0)
			cutTransition = transition;
		created.push_back(transition);
	}
	for (const ZOZSource &transition : created)
		AddTransitionToList(transition);
}

ZOZSource ZOZBasic::GetCurrentTransition()
{
	// An empty combo box gives an invalid variant, which turns into a null source.
	return ui->transitions->currentData().value<ZOZSource>();
}

zoz_source_t *ZOZBasic::FindTransition(const char *name)
{
	// Compares exact names and returns the first match. The pointer is borrowed from the list, so
	// a caller that keeps it wraps it in a ZOZSource.
	if (!name)
		return nullptr;
	for (int i = 0; i < ui->transitions->count(); i++) {
		ZOZSource transition = ui->transitions->itemData(i).value<ZOZSource>();
		if (!transition)
			continue;
		const char *trName = zoz_source_get_name(transition);
		if (trName && strcmp(trName, name) == 0)
			return transition;
	}
	return nullptr;
}

ZOZSource ZOZBasic::GetOverrideTransition(ZOZSource scene)
{
	if (!scene)
		return ZOZSource();
	// A scene stores its override by name. An empty name, or one that no longer matches a listed
	// transition, means no override.
	zoz_data_t *data = zoz_source_get_private_settings(scene);
	const char *name = zoz_data_get_string(data, "transition");
	ZOZSource result = (name && *name) ? ZOZSource(FindTransition(name)) : ZOZSource();
	// Released after the lookup, because the name's text belongs to this data.
	zoz_data_release(data);
	return result;
}

void ZOZBasic::SetTransition(ZOZSource transition)
{
	ZOZSource old = ZOZSource::Adopt(zoz_get_output_source(0));

	if (old && transition) {
		// The begin and end calls hand what the old transition is showing over to the new one, so
		// the output does not lose its scene while channel 0 changes.
		zoz_transition_swap_begin(transition, old);
		if (GetCurrentTransition() != transition) {
			for (int i = 0; i < ui->transitions->count(); i++) {
				if (ui->transitions->itemData(i).value<ZOZSource>() == transition) {
					// Selecting the entry would otherwise call SetTransition again through
					// on_transitions_currentIndexChanged.
					QSignalBlocker blocker(ui->transitions);
					ui->transitions->setCurrentIndex(i);
					break;
				}
			}
		}
		zoz_set_output_source(0, transition);
		zoz_transition_swap_end(transition, old);
	} else {
		// With one side missing there is no state to hand over.
		zoz_set_output_source(0, transition);
	}

	// A fixed transition sets its own length, so the duration box is hidden for it.
	bool fixed = transition && zoz_transition_fixed(transition);
	ui->transitionDurationLabel->setVisible(!fixed);
	ui->transitionDuration->setVisible(!fixed);

	bool configurable = transition && zoz_source_configurable(transition);
	ui->transitionRemove->setEnabled(configurable);
	ui->transitionProps->setEnabled(configurable);

	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_CHANGED);
}

void ZOZBasic::OverrideTransition(ZOZSource transition)
{
	// Changes channel 0 without touching the combo box or raising an event, so
	// GetCurrentTransition still names the one to return to. Callers keep overridingTransition in
	// step.
	ZOZSource old = ZOZSource::Adopt(zoz_get_output_source(0));
	// Swapping a transition with itself is avoided.
	if (old == transition)
		return;
	if (old && transition)
		zoz_transition_swap_begin(transition, old);
	zoz_set_output_source(0, transition);
	if (old && transition)
		zoz_transition_swap_end(transition, old);
}

void ZOZBasic::TransitionFullyStopped()
{
	// Waits for "transition_stop", not for the earlier handler's "transition_video_stop", before
	// channel 0 goes back to the transition chosen in the list.
	if (overridingTransition) {
		OverrideTransition(GetCurrentTransition());
		overridingTransition = false;
	}
}

void ZOZBasic::TransitionStopped()
{
	// TransitionToScene kept the former program scene in swapScene. In studio mode SetCurrentScene
	// now puts it in the preview, which completes the swap.
	if (swapScenesMode) {
		ZOZSource scene = ZOZGetStrongRef(swapScene);
		if (scene)
			SetCurrentScene(scene, false);
	}
	// Undoes the lock that TransitionToScene set just before the start.
	EnableTransitionWidgets(true);
	UpdatePreviewProgramLabels();
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_STOPPED);
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	// Cleared in any case, so a scene remembered for this transition is not swapped in after a
	// later one.
	swapScene.reset();
}

/* ---- transitioning ---- */

void ZOZBasic::TransitionToScene(ZOZScene scene, bool force)
{
	// A null scene becomes a null source, which the other overload ignores.
	TransitionToScene(scene ? ZOZSource(zoz_scene_get_source(scene)) : ZOZSource(), force);
}

void ZOZBasic::TransitionToScene(ZOZSource source, bool force, bool quickTransition, int quickDuration, bool black,
				 bool manual)
{
	// Sets up the program in stages: it notes the scenes involved, duplicates the scene if asked,
	// picks transition, duration and destination, and starts. A forced call stops after setting
	// the scene directly. Anything that is not a scene is ignored.
	zoz_scene_t *scene = source ? zoz_scene_from_source(source) : nullptr;
	if (!scene)
		return;

	/* The duplicate made for studio mode; released when this handle goes out of scope. */
	ZOZScene duplicate;
	/* A duplicate carries none of the scene's private settings, so the override is read from the original. */
	ZOZSource original = source;

	if (previewProgramMode) {
		// While the T-bar is in use the saved scene must stay the one from before the drag, as
		// cancelling returns to it.
		if (!tBarActive)
			lastProgramScene = programScene;
		programScene = ZOZGetWeakRef(source);

		if (!force && !black) {
			ZOZSource last = ZOZGetStrongRef(lastProgramScene);
			// Without duplication the program already shows this very scene. With it, the program
			// holds an older copy, so sending the same scene again brings the preview's changes
			// across.
			if (!sceneDuplicationMode && last == source)
				return;
			zoz_scene_t *current = currentScene.load();
			zoz_source_t *currentSource = current ? zoz_scene_get_source(current) : nullptr;
			// The former program scene is remembered for TransitionStopped, unless the preview
			// already shows it and there is nothing to swap.
			if (swapScenesMode && last && last.Get() != currentSource)
				swapScene = lastProgramScene;
		}

		if (sceneDuplicationMode) {
			// A new duplicate for each transition freezes what the program shows, so later changes
			// to the arrangement in the preview stay there. If duplicating fails, the original
			// scene is used.
			duplicate = ZOZScene::Adopt(zoz_scene_duplicate(
				scene, zoz_source_get_name(source),
				editPropertiesMode ? ZOZ_SCENE_DUP_PRIVATE_COPY : ZOZ_SCENE_DUP_PRIVATE_REFS));
			if (duplicate)
				source = ZOZSource(zoz_scene_get_source(duplicate));
		}
	}

	ZOZSource transition = ZOZSource::Adopt(zoz_get_output_source(0));
	if (!transition)
		return;

	if (previewProgramMode) {
		// In studio mode a transition under way is not interrupted: progress 0.4 returns here, 0
		// or 1 counts as idle.
		float t = zoz_transition_get_time(transition);
		if (t > 0.0f && t < 1.0f)
			return;

		if (!black) {
			blog(LOG_INFO,
			     manual ? "User started manual transition to scene '%s'"
				    : "User switched Program to scene '%s'",
			     zoz_source_get_name(source));
		} else if (fadeToBlackScene) {
			// Logged before the toggle below, so a scene still kept here means the program is
			// black and is coming back.
			blog(LOG_INFO, "User faded from black to scene '%s'", zoz_source_get_name(fadeToBlackScene));
		} else {
			ZOZSource active = ZOZSource::Adopt(zoz_transition_get_active_source(transition));
			blog(LOG_INFO, "User faded from scene '%s' to black",
			     active ? zoz_source_get_name(active) : "");
		}
	}

	if (force) {
		// A direct set involves no start and brings no stop signal, so the event is raised here
		// and the widgets are not locked.
		zoz_transition_set(transition, source);
		OnEvent(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
		return;
	}

	// The lowest of three choices: the scene's override duration replaces it, and a quick
	// transition's duration replaces both.
	int duration = ui->transitionDuration->value();

	ZOZSource override = GetOverrideTransition(original);
	// A quick transition keeps its own choice, and an override already on channel 0, such as the
	// one TBarChanged installs, is not replaced.
	if (override && !overridingTransition && !quickTransition) {
		zoz_data_t *data = zoz_source_get_private_settings(original);
		// The default matches the one in CreateSceneTransitionOverrideMenu, so a scene whose
		// duration was never changed runs for the 300 ms its menu shows.
		zoz_data_set_default_int(data, "transition_duration", 300);
		duration = (int)zoz_data_get_int(data, "transition_duration");
		zoz_data_release(data);
		OverrideTransition(override);
		// Tells TransitionFullyStopped to put the listed transition back at the end.
		overridingTransition = true;
		transition = override;
	}

	ZOZSource destination;
	// Black works as a toggle. The first call keeps the scene and leaves the destination null,
	// which is black; the second goes to the kept scene and forgets it. A normal transition also
	// forgets it, so the next black call fades out again.
	if (black && !fadeToBlackScene) {
		fadeToBlackScene = source;
	} else if (black) {
		destination = fadeToBlackScene;
		fadeToBlackScene.reset();
	} else {
		fadeToBlackScene.reset();
		destination = source;
	}

	if (quickTransition)
		duration = quickDuration;

	// Locked before the start, so the unlocking by a stop signal, queued to this thread, cannot
	// come first.
	EnableTransitionWidgets(false);

	bool started = zoz_transition_start(transition, manual ? ZOZ_TRANSITION_MODE_MANUAL : ZOZ_TRANSITION_MODE_AUTO,
					    (uint32_t)duration, destination);
	if (!started) {
		// TransitionFullyStopped will not come either, so the listed transition is put back on
		// channel 0 here.
		if (overridingTransition) {
			OverrideTransition(GetCurrentTransition());
			overridingTransition = false;
		}
		/* No stop signal follows a refused start, so nothing else would unlock the widgets. */
		EnableTransitionWidgets(true);
	}
}

void ZOZBasic::SetCurrentScene(ZOZSource scene, bool force)
{
	// In studio mode this changes the preview alone and moves its showing count to the new scene;
	// otherwise the scene goes to the output through TransitionToScene. Both ways then bring the
	// scene list and currentScene into line.
	if (previewProgramMode) {
		ZOZSource shown = ZOZGetStrongRef(shownPreviewScene);
		if (shown != scene) {
			// The new scene is counted before the old one is let go, so a source used by both does
			// not drop to zero and get hidden in between.
			if (scene)
				zoz_source_inc_showing(scene);
			if (shown)
				zoz_source_dec_showing(shown);
			shownPreviewScene = ZOZGetWeakRef(scene);
		}
	} else {
		TransitionToScene(scene, force);
	}

	zoz_scene_t *current = currentScene.load();
	zoz_source_t *currentSource = current ? zoz_scene_get_source(current) : nullptr;
	// Skipped when the scene is already current. A scene not found in the list leaves currentScene
	// and the selection as they are.
	if (currentSource != scene.Get()) {
		for (int i = 0; i < ui->scenes->count(); i++) {
			QListWidgetItem *item = ui->scenes->item(i);
			ZOZScene itemScene = SceneFromListItem(item);
			if (!itemScene || zoz_scene_get_source(itemScene) != scene.Get())
				continue;

			{
				// Keeps the selection change from running the list's own handlers while the switch
				// is being made here.
				QSignalBlocker blocker(ui->scenes);
				/* currentScene holds a reference of its own (the scene list's code releases it). */
				ZOZScene previous =
					ZOZScene::Adopt(currentScene.exchange(zoz_scene_get_ref(itemScene.Get())));
				ui->scenes->setCurrentItem(item);
			}
			// Has to follow the exchange above, since the source list refreshes from currentScene.
			ui->sources->GetStm()->RefreshFromCurrentScene();
			UpdateEditMenu();

			// A virtual camera set to show the preview has to follow the scene.
			if (vcamAvailable && vcamConfig.type == VCamOutputType::PreviewOutput && outputHandler)
				outputHandler->UpdateVirtualCamOutputSource();
			OnEvent(ZOZ_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED);
			break;
		}
	}

	UpdateContextBar(true);
	UpdatePreviewProgramLabels();

	if (scene) {
		// For the log, a switch counts as the user's when it was not forced and saving is not held
		// back at the moment.
		bool userSwitched = !force && saveSuppressionCount.load() == 0;
		blog(LOG_INFO, "%s to scene '%s'", userSwitched ? "User switched" : "Switched",
		     zoz_source_get_name(scene));
	}
}

/* ---- the dock's controls ---- */

void ZOZBasic::EnableTransitionWidgets(bool enable)
{
	// Called with false before a start and with true from TransitionStopped, a refused start or
	// ResetTBar. The properties button also needs a configurable transition, so true does not
	// always enable it.
	ui->transitions->setEnabled(enable);

	ZOZSource transition = GetCurrentTransition();
	ui->transitionProps->setEnabled(enable && transition && zoz_source_configurable(transition));

	if (!previewProgramMode || !transitionControls)
		return;

	const QList<QPushButton *> buttons =
		transitionControls->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
	QLayout *layout = transitionControls->layout();
	for (QPushButton *button : buttons) {
		/* Only the buttons placed directly in the column (not those of its two nested rows) follow. */
		if (layout && layout->indexOf(button) >= 0)
			button->setEnabled(enable);
	}
	// Handled apart, because this button sits in a nested row that the loop above passes over.
	if (transitionButton)
		transitionButton->setEnabled(enable);
}

void ZOZBasic::on_transitions_currentIndexChanged(int)
{
	// Runs for changes made by code too: selecting a new entry, or removing the current one, puts
	// the resulting choice on channel 0.
	SetTransition(GetCurrentTransition());
}

void ZOZBasic::on_transitionAdd_clicked()
{
	QMenu menu(this);
	const char *id;
	for (size_t idx = 0; zoz_enum_transition_types(idx, &id); idx++) {
		if (!zoz_is_source_configurable(id))
			continue;
		// Copied into a string the action can keep, since `id` is overwritten on each pass of the
		// loop.
		QString type = QString::fromUtf8(id);
		QAction *action = menu.addAction(QString::fromUtf8(zoz_source_get_display_name(id)));
		connect(action, &QAction::triggered, this,
			[this, type]() { AddTransition(type.toUtf8().constData()); });
	}
	if (!menu.actions().isEmpty())
		menu.exec(QCursor::pos());
}

void ZOZBasic::AddTransition(const char *id)
{
	if (!id)
		return;
	const char *displayName = zoz_source_get_display_name(id);
	QString baseName = QString::fromUtf8(displayName ? displayName : id);

	// Offers the type's name, then numbered ones from 2 until one is free: with "Wipe" and "Wipe
	// (2)" taken, it proposes "Wipe (3)".
	auto proposal = [this, &baseName]() {
		QString proposed = baseName;
		for (int n = 2; FindTransition(proposed.toUtf8().constData()); n++)
			proposed = baseName + QString(" (%1)").arg(n);
		return proposed;
	};
	std::string name;
	if (!RequestUnusedName(
		    this, QTStr("TransitionNameDlg.Title"), QTStr("TransitionNameDlg.Text"), proposal,
		    [this](const char *taken) { return FindTransition(taken) != nullptr; }, name))
		return;

	ZOZSource transition = ZOZSource::Adopt(zoz_source_create_private(id, name.c_str(), nullptr));
	if (!transition)
		return;
	ConnectTransitionStopSignals(transition);
	AddTransitionToList(transition);
	// Choosing the new entry also puts it on channel 0, through
	// on_transitions_currentIndexChanged.
	ui->transitions->setCurrentIndex(ui->transitions->count() - 1);
	ShowPropertiesWindow(transition);
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_LIST_CHANGED);
	RemoveQuickTransitionButtons();
	RebuildQuickTransitionButtons();
}

void ZOZBasic::on_transitionRemove_clicked()
{
	ZOZSource transition = GetCurrentTransition();
	// The built-in transitions, which are not configurable, cannot be removed; for the rest
	// QueryRemoveSource has the last word.
	if (!transition || !zoz_source_configurable(transition) || !QueryRemoveSource(transition))
		return;

	// Looked up by the source and not taken from the combo box's current index, which may have
	// changed during the question.
	int index = -1;
	for (int i = 0; i < ui->transitions->count(); i++) {
		if (ui->transitions->itemData(i).value<ZOZSource>() == transition) {
			index = i;
			break;
		}
	}
	if (index < 0)
		return;

	// Goes backwards so that erasing an entry does not shift those still to be visited. Quick
	// transitions using the removed one go with it, each giving up its button and hotkey.
	for (size_t i = quickTransitions.size(); i > 0; i--) {
		QuickTransition *qt = quickTransitions[i - 1].get();
		if (qt->source != transition)
			continue;
		if (qt->button)
			qt->button->deleteLater();
		zoz_hotkey_unregister(qt->hotkey);
		quickTransitions.erase(quickTransitions.begin() + (ptrdiff_t)(i - 1));
	}

	// The local handle keeps the transition alive until this method returns, so both lists can
	// drop it in turn.
	for (auto it = transitions.begin(); it != transitions.end(); ++it) {
		if (*it == transition) {
			transitions.erase(it);
			break;
		}
	}
	// If this was the chosen entry, the combo box selects another, and SetTransition swaps that
	// one in on channel 0.
	ui->transitions->removeItem(index);

	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_LIST_CHANGED);
	RemoveQuickTransitionButtons();
	RebuildQuickTransitionButtons();
}

void ZOZBasic::RenameTransition(ZOZSource transition)
{
	if (!transition)
		return;
	QString initial = QString::fromUtf8(zoz_source_get_name(transition));

	std::string name;
	if (!RequestUnusedName(
		    this, QTStr("TransitionNameDlg.Title"), QTStr("TransitionNameDlg.Text"),
		    [&initial]() { return initial; },
		    [this](const char *taken) { return FindTransition(taken) != nullptr; }, name))
		return;

	zoz_source_set_name(transition, name.c_str());
	// The combo box holds a copy of the name, so its text is changed as well. FindTransition reads
	// the source's own name and needs nothing more.
	for (int i = 0; i < ui->transitions->count(); i++) {
		if (ui->transitions->itemData(i).value<ZOZSource>() == transition) {
			ui->transitions->setItemText(i, QString::fromStdString(name));
			break;
		}
	}
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_LIST_CHANGED);
	RemoveQuickTransitionButtons();
	RebuildQuickTransitionButtons();
}

void ZOZBasic::on_transitionProps_clicked()
{
	ZOZSource transition = GetCurrentTransition();
	if (!transition || !zoz_source_configurable(transition))
		return;

	QMenu menu(this);
	QAction *rename = menu.addAction(QTStr("Rename"));
	connect(rename, &QAction::triggered, this, [this, transition]() { RenameTransition(transition); });
	QAction *properties = menu.addAction(QTStr("Properties"));
	connect(properties, &QAction::triggered, this, [this, transition]() { ShowPropertiesWindow(transition); });
	menu.exec(QCursor::pos());
}

void ZOZBasic::on_transitionDuration_valueChanged()
{
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_DURATION_CHANGED);
}

/* ---- per-scene override ---- */

QMenu *ZOZBasic::CreateSceneTransitionOverrideMenu()
{
	// Builds the menu from the current scene's private settings. It has no parent, so the caller
	// has to dispose of it.
	ZOZSource scene(GetCurrentSceneSource());
	QMenu *menu = new QMenu(QTStr("TransitionOverride"));

	std::string current;
	int duration = 300;
	if (scene) {
		zoz_data_t *data = zoz_source_get_private_settings(scene);
		zoz_data_set_default_int(data, "transition_duration", 300);
		const char *name = zoz_data_get_string(data, "transition");
		current = name ? name : "";
		duration = (int)zoz_data_get_int(data, "transition_duration");
		zoz_data_release(data);
	}

	QSpinBox *box = CreateTransitionDurationBox(menu, duration);
	// Connected after the box has its value, so opening the menu writes nothing. The scene is
	// looked up at each change, not kept from when the menu was built.
	connect(box, &QSpinBox::valueChanged, this, [this](int value) {
		zoz_source_t *source = GetCurrentSceneSource();
		if (!source)
			return;
		zoz_data_t *data = zoz_source_get_private_settings(source);
		zoz_data_set_int(data, "transition_duration", value);
		zoz_data_release(data);
	});

	// Index -1 stands for None and stores an empty name, which GetOverrideTransition reads as no
	// override.
	auto setTransition = [this](QAction *action) {
		int index = action->property("transition_index").toInt();
		zoz_source_t *source = GetCurrentSceneSource();
		if (!source)
			return;
		std::string name;
		if (index >= 0) {
			ZOZSource transition = ui->transitions->itemData(index).value<ZOZSource>();
			if (!transition)
				return;
			name = zoz_source_get_name(transition);
		}
		zoz_data_t *data = zoz_source_get_private_settings(source);
		zoz_data_set_string(data, "transition", name.c_str());
		zoz_data_release(data);
	};

	// Starts at -1 to put the None entry ahead of the listed transitions.
	for (int i = -1; i < ui->transitions->count(); i++) {
		std::string name;
		if (i >= 0) {
			ZOZSource transition = ui->transitions->itemData(i).value<ZOZSource>();
			if (!transition)
				continue;
			const char *trName = zoz_source_get_name(transition);
			name = trName ? trName : "";
		}
		QAction *action = menu->addAction(name.empty() ? QTStr("None") : QString::fromStdString(name));
		action->setProperty("transition_index", i);
		action->setCheckable(true);
		// Compared by name, so None is checked when nothing is stored, and no entry is when the
		// stored name is not in the list.
		action->setChecked(name == current);
		connect(action, &QAction::triggered, this, [setTransition, action]() { setTransition(action); });
	}

	QWidgetAction *boxAction = new QWidgetAction(menu);
	boxAction->setDefaultWidget(box);
	menu->addSeparator();
	menu->addAction(boxAction);
	return menu;
}

/* ---- saving and loading ---- */

zoz_data_array_t *ZOZBasic::SaveTransitions()
{
	zoz_data_array_t *array = zoz_data_array_create();
	for (int i = 0; i < ui->transitions->count(); i++) {
		ZOZSource transition = ui->transitions->itemData(i).value<ZOZSource>();
		// Transitions that are not configurable are left out; InitDefaultTransitions makes them
		// afresh.
		if (!transition || !zoz_source_configurable(transition))
			continue;
		zoz_data_t *entry = zoz_data_create();
		zoz_data_t *settings = zoz_source_get_settings(transition);
		zoz_data_set_string(entry, "name", zoz_source_get_name(transition));
		zoz_data_set_string(entry, "id", zoz_obj_get_id(transition));
		zoz_data_set_obj(entry, "settings", settings);
		zoz_data_array_push_back(array, entry);
		// The array and the entry hold references of their own, so the local ones are given back
		// on each pass. The array itself goes to the caller.
		zoz_data_release(settings);
		zoz_data_release(entry);
	}
	// Entries that could not be loaded are written after the loaded ones, just as they were read.
	for (const ZOZData &kept : safeModeTransitionData)
		zoz_data_array_push_back(array, kept);
	return array;
}

void ZOZBasic::LoadTransitions(zoz_data_array_t *array, zoz_missing_files_t *missingFiles)
{
	// Starts empty on each load, so SaveTransitions does not write entries kept from an earlier
	// one.
	safeModeTransitionData.clear();

	size_t count = array ? zoz_data_array_count(array) : 0;
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *entry = zoz_data_array_item(array, i);
		const char *name = zoz_data_get_string(entry, "name");
		const char *id = zoz_data_get_string(entry, "id");
		zoz_data_t *settings = zoz_data_get_obj(entry, "settings");

		ZOZSource transition = ZOZSource::Adopt(zoz_source_create_private(id, name, settings));
		if (transition && !zoz_obj_invalid(transition)) {
			ConnectTransitionStopSignals(transition);
			AddTransitionToList(transition);
			// Each loaded transition is selected in turn, so the last one that loads ends up on
			// channel 0.
			ui->transitions->setCurrentIndex(ui->transitions->count() - 1);
			if (missingFiles) {
				zoz_missing_files_t *files = zoz_source_get_missing_files(transition);
				if (files) {
					// The list is destroyed after the append, which has taken over its entries.
					zoz_missing_files_append(missingFiles, files);
					zoz_missing_files_destroy(files);
				}
			}
			zoz_data_release(settings);
			zoz_data_release(entry);
			continue;
		}

		/* A transition whose type is not available this run is written back unchanged rather than lost: a
		 * plug-in that fails to load once must not erase the user's transitions from the collection. */
		if (!launchOptions.safeMode && !launchOptions.onlyBundledPlugins)
			blog(LOG_WARNING, "Transition '%s' of unavailable type '%s' kept unlisted", name ? name : "",
			     id ? id : "");
		// The handle takes over the entry's reference, which is why the entry is not released on
		// this path while the settings are.
		safeModeTransitionData.push_back(ZOZData::Adopt(entry));
		zoz_data_release(settings);
	}
}

/* ---- show and hide transitions of scene items ---- */

void ZOZBasic::AddVisibilityTransitionUndo(zoz_sceneitem_t *item, bool show, const std::string &before,
					   const std::string &after)
{
	// Choosing what was already set leaves no entry in the undo history.
	if (before == after)
		return;
	zoz_scene_t *scene = zoz_sceneitem_get_scene(item);
	// Scene and item are remembered by UUID and id, not by pointer, so the action still finds them
	// after an undo has deleted and rebuilt them. If either is gone it does nothing.
	std::string sceneUuid = zoz_source_get_uuid(zoz_scene_get_source(scene));
	int64_t id = zoz_sceneitem_get_id(item);

	// Serves both undo and redo: it loads whichever text it is given, the state before or the one
	// after.
	auto apply = [sceneUuid, id, show](const std::string &data) {
		ZOZSource source = ZOZSourceAdopt(zoz_get_source_by_uuid(sceneUuid.c_str()));
		zoz_scene_t *scene = source ? zoz_scene_from_source(source) : nullptr;
		zoz_sceneitem_t *found = scene ? zoz_scene_find_sceneitem_by_id(scene, id) : nullptr;
		if (!found)
			return;
		zoz_data_t *settings = zoz_data_create_from_json(data.c_str());
		zoz_sceneitem_transition_load(found, settings, show);
		zoz_data_release(settings);
	};

	QString text = QTStr(show ? "Undo.ShowTransition" : "Undo.HideTransition");
	text.replace("%1", QString::fromUtf8(zoz_source_get_name(zoz_sceneitem_get_source(item))));
	undo_s.add_action(text, apply, apply, before, after, false);
}

/* The JSON text of one direction's transition state of `item`. */
static std::string SaveItemTransition(zoz_sceneitem_t *item, bool show)
{
	zoz_data_t *data = zoz_sceneitem_transition_save(item, show);
	// The text belongs to the data, so it is copied before the release. No data gives an empty
	// string.
	std::string json = data ? zoz_data_get_json(data) : "";
	zoz_data_release(data);
	return json;
}

void ZOZBasic::SetVisibilityTransition(const QString &id, bool show)
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return;
	// Taken before any change; the state after is read at the end, and the two make up the undo
	// entry.
	std::string before = SaveItemTransition(item, show);

	if (id.isEmpty()) {
		// None clears the transition and sets the duration to 0, so the next one chosen starts
		// from the dock's duration.
		zoz_sceneitem_set_transition(item, show, nullptr);
		zoz_sceneitem_set_transition_duration(item, show, 0);
	} else {
		QByteArray typeId = id.toUtf8();
		zoz_source_t *transition = zoz_sceneitem_get_transition(item, show);
		// Choosing the type already in use keeps the transition and its settings, and just opens
		// its properties.
		if (!transition || strcmp(zoz_obj_get_id(transition), typeId.constData()) != 0) {
			QString name = QString::fromUtf8(zoz_source_get_name(zoz_sceneitem_get_source(item))) + " " +
				       QTStr(show ? "ShowTransition" : "HideTransition");
			ZOZSource created = ZOZSource::Adopt(
				zoz_source_create_private(typeId.constData(), name.toUtf8().constData(), nullptr));
			zoz_sceneitem_set_transition(item, show, created);
			// A duration set earlier survives a change of type.
			if ((int)zoz_sceneitem_get_transition_duration(item, show) < 1)
				zoz_sceneitem_set_transition_duration(item, show,
								      (uint32_t)ui->transitionDuration->value());
			// Fetched again because `created` ends with this block; the pointer is borrowed from
			// the item.
			transition = zoz_sceneitem_get_transition(item, show);
		}
		if (transition && zoz_source_configurable(transition))
			ShowPropertiesWindow(transition);
	}

	// Recorded without waiting for the properties window, so this entry covers the choice of
	// transition and not what is edited there later.
	AddVisibilityTransitionUndo(item, show, before, SaveItemTransition(item, show));
}

void ZOZBasic::PasteShowHideTransition(zoz_sceneitem_t *item, bool show, zoz_source_t *transition, int duration)
{
	if (!item || !transition)
		return;
	std::string before = SaveItemTransition(item, show);

	// Every paste makes a private duplicate, so changing one item's transition leaves the copied
	// one and other pasted ones alone.
	ZOZSource copy = ZOZSource::Adopt(zoz_source_duplicate(transition, zoz_source_get_name(transition), true));
	zoz_sceneitem_set_transition(item, show, copy);
	zoz_sceneitem_set_transition_duration(item, show, (uint32_t)std::max(duration, 0));

	AddVisibilityTransitionUndo(item, show, before, SaveItemTransition(item, show));
}

QMenu *ZOZBasic::CreateVisibilityTransitionMenu(bool visible)
{
	// Returns null when no item is selected, and otherwise a menu without a parent that the caller
	// has to dispose of.
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return nullptr;

	QMenu *menu = new QMenu(QTStr(visible ? "ShowTransition" : "HideTransition"));
	zoz_source_t *transition = zoz_sceneitem_get_transition(item, visible);
	const char *currentId = transition ? zoz_obj_get_id(transition) : nullptr;
	int duration = (int)zoz_sceneitem_get_transition_duration(item, visible);
	// An item without a duration of its own shows the dock's; it is not stored until the box is
	// changed.
	if (duration < 1)
		duration = ui->transitionDuration->value();

	QSpinBox *box = CreateTransitionDurationBox(menu, duration);
	// Applies to the item selected when the value changes, which is looked up anew each time.
	connect(box, &QSpinBox::valueChanged, this, [this, visible](int value) {
		ZOZSceneItem selected = GetCurrentSceneItem();
		if (selected)
			zoz_sceneitem_set_transition_duration(selected, visible, (uint32_t)value);
	});

	auto addEntry = [this, menu, visible](const QString &text, const QString &id, bool checked) {
		QAction *action = menu->addAction(text);
		action->setProperty("transition_id", id);
		action->setCheckable(true);
		action->setChecked(checked);
		connect(action, &QAction::triggered, this,
			[this, id, visible]() { SetVisibilityTransition(id, visible); });
	};
	addEntry(QTStr("None"), QString(), !transition);
	const char *id;
	// Both plain and configurable types are offered here, unlike in on_transitionAdd_clicked,
	// since an item gets a transition of its own.
	for (size_t idx = 0; zoz_enum_transition_types(idx, &id); idx++) {
		const char *name = zoz_source_get_display_name(id);
		addEntry(QString::fromUtf8(name ? name : id), QString::fromUtf8(id),
			 currentId && strcmp(currentId, id) == 0);
	}

	QWidgetAction *boxAction = new QWidgetAction(menu);
	boxAction->setDefaultWidget(box);
	menu->addSeparator();
	menu->addAction(boxAction);

	if (transition && zoz_is_source_configurable(currentId)) {
		menu->addSeparator();
		QAction *properties = menu->addAction(QTStr("Properties"));
		connect(properties, &QAction::triggered, this,
			visible ? &ZOZBasic::ShowTransitionProperties : &ZOZBasic::HideTransitionProperties);
	}

	menu->addSeparator();
	QAction *copy = menu->addAction(QTStr("Copy"));
	copy->setEnabled(transition != nullptr);
	connect(copy, &QAction::triggered, this, [this, visible]() {
		ZOZSceneItem selected = GetCurrentSceneItem();
		if (!selected)
			return;
		zoz_source_t *source = zoz_sceneitem_get_transition(selected, visible);
		// Held weakly, so copying does not keep a transition alive; once the original is gone,
		// pasting does nothing.
		copiedVisibilityTransition = ZOZGetWeakRef(source);
		copiedVisibilityTransitionDuration = (int)zoz_sceneitem_get_transition_duration(selected, visible);
	});

	QAction *paste = menu->addAction(QTStr("Paste"));
	// Enabled according to the state when the menu is built; the handler tests again on the click.
	paste->setEnabled((bool)ZOZGetStrongRef(copiedVisibilityTransition));
	connect(paste, &QAction::triggered, this, [this, visible]() {
		ZOZSource copied = ZOZGetStrongRef(copiedVisibilityTransition);
		if (!copied)
			return;
		// Goes to each selected item, and each gets its own duplicate and its own undo entry.
		const QModelIndexList rows = ui->sources->selectionModel()->selectedIndexes();
		for (const QModelIndex &index : rows) {
			ZOZSceneItem selected = ui->sources->SceneItemAt(index.row());
			if (selected)
				PasteShowHideTransition(selected, visible, copied, copiedVisibilityTransitionDuration);
		}
	});
	return menu;
}

/* The selected item's show (`show`) or hide transition, or null (borrowed). */
static zoz_source_t *SelectedItemTransition(ZOZBasic *main, bool show)
{
	// The item handle ends on return, so the pointer is good for as long as the item itself keeps
	// this transition.
	ZOZSceneItem item = main->GetCurrentSceneItem();
	return item ? zoz_sceneitem_get_transition(item, show) : nullptr;
}

void ZOZBasic::ShowTransitionProperties()
{
	if (zoz_source_t *transition = SelectedItemTransition(this, true))
		ShowPropertiesWindow(transition);
}

void ZOZBasic::HideTransitionProperties()
{
	if (zoz_source_t *transition = SelectedItemTransition(this, false))
		ShowPropertiesWindow(transition);
}
