/*
 * Forwards questions about the main window to function pointers held in one static record. Until
 * SetStudioWindowHooks fills it, and for an unset pointer or a null window, the getters answer
 * null or an empty icon and StudioWindowShowScene does nothing.
 */
#include "components/studio-window-hooks.hpp"

static StudioWindowHooks windowHooks;

void SetStudioWindowHooks(const StudioWindowHooks &hooks)
{
	// The whole record is replaced: a pointer left unset in `hooks` drops its earlier answer.
	windowHooks = hooks;
}

QWidget *ShownStudioWindow()
{
	return windowHooks.shown ? windowHooks.shown() : nullptr;
}

QWidget *LatestStudioWindow()
{
	return windowHooks.latest ? windowHooks.latest() : nullptr;
}

undo_stack *StudioWindowUndoStack(QWidget *window)
{
	return window && windowHooks.undoStack ? windowHooks.undoStack(window) : nullptr;
}

config_t *StudioWindowProfileConfig(QWidget *window)
{
	return window && windowHooks.profileConfig ? windowHooks.profileConfig(window) : nullptr;
}

QIcon StudioWindowSourceTypeIcon(QWidget *window, const char *id)
{
	return window && windowHooks.sourceTypeIcon ? windowHooks.sourceTypeIcon(window, id) : QIcon();
}

zoz_source_t *StudioWindowCurrentScene(QWidget *window)
{
	return window && windowHooks.currentScene ? windowHooks.currentScene(window) : nullptr;
}

void StudioWindowShowScene(QWidget *window, zoz_source_t *scene)
{
	if (window && windowHooks.showScene)
		windowHooks.showScene(window, scene);
}
