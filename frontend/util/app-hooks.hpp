#pragma once

/* What the helpers and widgets below the application object ask of it. The application object installs the answers
 * when it is built; without them each key is its own text and there is no configuration and no main window. */

#include <util/config-file.h>

class QWidget;

struct AppHooks {
	/* The locale text of `key` (borrowed). */
	const char *(*text)(const char *key) = nullptr;
	/* The user configuration, user.ini (borrowed), null while it is not open. */
	config_t *(*userConfig)() = nullptr;
	/* The studio main window (borrowed), null before it exists and after it is gone. */
	QWidget *(*mainWindow)() = nullptr;
};

/* Replaces the application's answers; safe while other threads ask. */
void SetAppHooks(const AppHooks &hooks);

/* The locale text of `key` (borrowed), the key itself when nothing answers. */
const char *AppText(const char *key);
/* The user configuration (borrowed), null when there is none. */
config_t *AppUserConfig();
/* The studio main window (borrowed), null when there is none. */
QWidget *AppMainWindow();
