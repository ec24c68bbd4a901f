#pragma once

/* What the widgets of this folder ask of the studio main window. The main window installs the answers when it is
 * built; until then there is no window. A `window` passed below is one that ShownStudioWindow or LatestStudioWindow
 * returned. */

#include <zoz.h>
#include <util/config-file.h>

#include <QIcon>

class QWidget;
class undo_stack;

struct StudioWindowHooks {
	/* The main window the application shows. */
	QWidget *(*shown)() = nullptr;
	/* The main window built last. */
	QWidget *(*latest)() = nullptr;
	undo_stack *(*undoStack)(QWidget *window) = nullptr;
	config_t *(*profileConfig)(QWidget *window) = nullptr;
	QIcon (*sourceTypeIcon)(QWidget *window, const char *id) = nullptr;
	zoz_source_t *(*currentScene)(QWidget *window) = nullptr;
	void (*showScene)(QWidget *window, zoz_source_t *scene) = nullptr;
};

/* Replaces the main window's answers. */
void SetStudioWindowHooks(const StudioWindowHooks &hooks);

/* The main window the application shows (borrowed), null when there is none. */
QWidget *ShownStudioWindow();
/* The main window built last (borrowed), null when there is none. */
QWidget *LatestStudioWindow();
/* The edit history of `window` (borrowed). */
undo_stack *StudioWindowUndoStack(QWidget *window);
/* The active profile's basic.ini of `window` (borrowed). */
config_t *StudioWindowProfileConfig(QWidget *window);
/* The theme's icon of the source type `id` in `window`. */
QIcon StudioWindowSourceTypeIcon(QWidget *window, const char *id);
/* The current scene of `window` (borrowed), null when there is none. */
zoz_source_t *StudioWindowCurrentScene(QWidget *window);
/* Makes `scene` (borrowed) the current scene of `window` and brings its context bar up to date. */
void StudioWindowShowScene(QWidget *window, zoz_source_t *scene);
