#pragma once

/* What the collection loader, writer and teardown use of the transition, quick-transition, projector, preview and
 * clipboard parts of the main window. Each call compiles to nothing while the window lacks the member, so the
 * collection code builds on its own and picks each part up as soon as the window has it. */

#include "ZOZBasic.hpp"

#include <zoz.h>

#include <deque>
#include <memory>

namespace collparts {

template <typename T> T &Deref(T &value)
{
	return value;
}
template <typename T> T &Deref(std::unique_ptr<T> &value)
{
	return *value;
}
template <typename T> T &Deref(std::shared_ptr<T> &value)
{
	return *value;
}

/* The saved transition list (new reference), or an empty array without the transitions part. */
template <typename W> zoz_data_array_t *SaveTransitions(W *w)
{
	if constexpr (requires { w->SaveTransitions(); })
		return w->SaveTransitions();
	else
		return zoz_data_array_create();
}

template <typename W> void LoadTransitions(W *w, zoz_data_array_t *array, zoz_missing_files_t *files)
{
	if constexpr (requires { w->LoadTransitions(array, files); })
		w->LoadTransitions(array, files);
}

/* The listed transition named `name` (borrowed), or null. */
template <typename W> zoz_source_t *FindTransition(W *w, const char *name)
{
	if constexpr (requires { w->FindTransition(name); })
		return w->FindTransition(name);
	else
		return nullptr;
}

/* The default fade transition (borrowed), or null. */
template <typename W> zoz_source_t *FadeTransition(W *w)
{
	if constexpr (requires { w->fadeTransition; })
		return (zoz_source_t *)w->fadeTransition;
	else
		return nullptr;
}

/* One object per quick transition in list order, as the collection file keeps them (new reference). */
template <typename W> zoz_data_array_t *SaveQuickTransitions(W *w)
{
	zoz_data_array_t *array = zoz_data_array_create();
	if constexpr (requires { w->quickTransitions.begin(); }) {
		for (auto &entry : w->quickTransitions) {
			auto &record = Deref(entry);
			zoz_data_t *data = zoz_data_create();
			zoz_data_array_t *hotkeys = zoz_hotkey_save(record.hotkey);
			zoz_data_set_string(data, "name", zoz_source_get_name(record.source));
			zoz_data_set_int(data, "duration", record.duration);
			zoz_data_set_array(data, "hotkeys", hotkeys);
			zoz_data_set_int(data, "id", record.id);
			zoz_data_set_bool(data, "fade_to_black", record.fadeToBlack);
			zoz_data_array_push_back(array, data);
			zoz_data_array_release(hotkeys);
			zoz_data_release(data);
		}
	}
	return array;
}

template <typename W> void LoadQuickTransitions(W *w, zoz_data_array_t *array)
{
	if constexpr (requires { w->LoadQuickTransitions(array); })
		w->LoadQuickTransitions(array);
}

template <typename W> void RebuildQuickTransitionButtons(W *w)
{
	if constexpr (requires { w->RebuildQuickTransitionButtons(); })
		w->RebuildQuickTransitionButtons();
}

template <typename W> void AddDefaultQuickTransitions(W *w)
{
	if constexpr (requires { w->AddDefaultQuickTransitions(); })
		w->AddDefaultQuickTransitions();
}

template <typename W> void RemoveAllQuickTransitions(W *w)
{
	if constexpr (requires { w->RemoveAllQuickTransitions(); })
		w->RemoveAllQuickTransitions();
}

/* The studio-mode program scene (new reference), or null. */
template <typename W> zoz_source_t *ProgramScene(W *w)
{
	if constexpr (requires { zoz_weak_source_get_source(w->programScene); })
		return zoz_weak_source_get_source(w->programScene);
	else
		return nullptr;
}

/* Forgets the studio-mode scenes the transitions part remembers. */
template <typename W> void ClearStudioScenes(W *w)
{
	if constexpr (requires { w->programScene.reset(); })
		w->programScene.reset();
	if constexpr (requires { w->shownPreviewScene.reset(); })
		w->shownPreviewScene.reset();
	if constexpr (requires { w->fadeToBlackScene.reset(); })
		w->fadeToBlackScene.reset();
	if constexpr (requires { w->lastProgramScene.reset(); })
		w->lastProgramScene.reset();
	if constexpr (requires { w->swapScene.reset(); })
		w->swapScene.reset();
}

template <typename W> void ClearClipboards(W *w)
{
	if constexpr (requires { w->clipboard.clear(); })
		w->clipboard.clear();
	if constexpr (requires { w->sourceClipboard.clear(); })
		w->sourceClipboard.clear();
	if constexpr (requires { w->copyFiltersSource.reset(); })
		w->copyFiltersSource.reset();
}

template <typename W> void ResetAudioDevice(W *w, const char *id, const char *device, const char *name, int channel)
{
	if constexpr (requires { w->ResetAudioDevice(id, device, name, channel); })
		w->ResetAudioDevice(id, device, name, channel);
}

template <typename W> void ClearVolumeControls(W *w)
{
	if constexpr (requires { w->ClearVolumeControls(); })
		w->ClearVolumeControls();
}

/* Empties the sources list. */
template <typename T> void ClearSourceTree(T *tree)
{
	if constexpr (requires { tree->Clear(); })
		tree->Clear();
	else if constexpr (requires { tree->GetStm()->Clear(); })
		tree->GetStm()->Clear();
}

/* The open projectors (new reference), an empty array without the projector part. */
template <typename W> zoz_data_array_t *SaveProjectors(W *w)
{
	if constexpr (requires { w->SaveProjectors(); })
		return w->SaveProjectors();
	else
		return zoz_data_array_create();
}

template <typename W> void LoadSavedProjectors(W *w, zoz_data_array_t *array)
{
	if constexpr (requires { w->LoadSavedProjectors(array); })
		w->LoadSavedProjectors(array);
}

template <typename W> void DeleteProjectors(W *w)
{
	if constexpr (requires { w->DeleteProjectors(); })
		w->DeleteProjectors();
}

/* The preview's scaling level (-32..32), derived from its scaling amount when the preview keeps no level. */
template <typename P> int ScalingLevel(P *preview)
{
	if constexpr (requires { preview->GetScalingLevel(); })
		return preview->GetScalingLevel();
	else {
		float amount = preview->GetScalingAmount();
		if (amount <= 0.0f)
			return 0;
		return (int)std::lround(32.0 * std::log(amount) / std::log(8.0));
	}
}

template <typename P> void SetScalingLevel(P *preview, int level)
{
	if constexpr (requires { preview->SetScalingLevel(level); })
		preview->SetScalingLevel(level);
	else {
		level = std::clamp(level, -32, 32);
		preview->SetScalingAmount((float)std::pow(8.0, (double)level / 32.0));
	}
}

/* The preview's scroll offset. */
template <typename P> void ScrollOffset(P *preview, double &x, double &y)
{
	if constexpr (requires { preview->GetScrollX(); })
		x = preview->GetScrollX(), y = preview->GetScrollY();
	else
		x = preview->ScrollX(), y = preview->ScrollY();
}

template <typename P> void SetScrollOffset(P *preview, double x, double y)
{
	if constexpr (requires { preview->SetScrollingOffset((float)x, (float)y); })
		preview->SetScrollingOffset((float)x, (float)y);
	else if constexpr (requires { preview->XScrollBarMoved(0); }) {
		preview->XScrollBarMoved((int)x);
		preview->YScrollBarMoved((int)y);
	}
}

} // namespace collparts
