#pragma once

/* Desktop services that Linux does not offer; each answers "unsupported". */

/* Windows version code (major << 8 | minor); 0 on Linux. */
int GetWindowsVersionCode();

/* Whether windows can be excluded from screen capture; false on Linux. */
bool IsCaptureExclusionSupported();

/* Whether the system lowers other programs' sound while one talks (audio ducking), so that the program can opt out;
 * false on Linux. */
bool IsAudioDuckingSupported();

/* Opts the program's audio out of ducking; false ("not set") on Linux. */
bool SetAudioDuckingOptOut(bool optOut);

/* Taskbar overlay icon (0 none, 1 active, 2 paused); on Linux, where the tray icon shows the state, it is only
 * remembered. */
void SetTaskbarOverlayState(int state);

/* The overlay state last set (0 before any). */
int GetTaskbarOverlayState();
