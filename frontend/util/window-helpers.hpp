#pragma once

#include <QRect>

class QWidget;

/* Keeps `window` above other windows (or not) without moving, resizing or activating it. */
void SetWindowAlwaysOnTop(QWidget *window, bool onTop);

/* Whether `window` is set to stay above other windows. */
bool IsWindowAlwaysOnTop(QWidget *window);

/* Whether translucent top-level windows are blended over what lies below them: on X only while a compositing
 * manager runs (without one they show black where they are transparent); always on other platforms. */
bool TranslucentWindowsSupported();

/* Sends the place of the top-level `window` to the window system again `delayMs` after it is asked (once it showed,
 * say), unless a mouse button is held: a busy window manager can leave a new window where it put it itself, or drop
 * a move asked of it while it was still placing the window, and the window is then taken to be where it was asked
 * to be. The move goes out twice (one pixel aside, then back), so that the window system is told even where the
 * window is thought to be there already. */
void ReassertWindowPlace(QWidget *window, int delayMs);

/* Where `widget` lies on the screen, from the place its top-level window holds itself at: the window system's answer
 * to a move the window made itself (brought back inside the screen, say) can come late and then as no move at all, so
 * a place read through the window system's last answer (mapToGlobal) would stay where the window was before. */
QRect ScreenRectHeldBy(QWidget *widget);
