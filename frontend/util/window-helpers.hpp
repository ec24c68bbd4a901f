#pragma once

class QWidget;

/* Keeps `window` above other windows (or not) without moving, resizing or activating it. */
void SetWindowAlwaysOnTop(QWidget *window, bool onTop);

/* Whether `window` is set to stay above other windows. */
bool IsWindowAlwaysOnTop(QWidget *window);

/* Whether translucent top-level windows are blended over what lies below them: on X only while a compositing
 * manager runs (without one they show black where they are transparent); always on other platforms. */
bool TranslucentWindowsSupported();
