#pragma once

class QWidget;

/* Keeps `window` above other windows (or not) without moving, resizing or activating it. */
void SetWindowAlwaysOnTop(QWidget *window, bool onTop);

/* Whether `window` is set to stay above other windows. */
bool IsWindowAlwaysOnTop(QWidget *window);
