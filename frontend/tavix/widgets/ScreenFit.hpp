#pragma once

/* Windows of the service kept inside the screen they show on. */

#include <QRect>

class QWidget;

/* `wanted` no larger than `area` and moved inside it; unchanged when `area` is empty. */
QRect FitInsideArea(const QRect &wanted, const QRect &area);

/* Keeps the top-level `window` inside the available area of its screen whenever it is shown or resized: its size and
 * its minimum and maximum sizes are bounded by the area, and it is moved inside. Shown the first time without a place
 * of its caller's, it is centred on the window of its parent. A form larger than the area gets
 * less room than it asks for, so a window whose form may be taller than a laptop's screen scrolls inside. The
 * watcher is a child of `window`. */
void KeepInsideScreen(QWidget *window);
