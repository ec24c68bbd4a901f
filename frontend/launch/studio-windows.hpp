#pragma once

class ZOZApp;

/* Builds the service frame and the studio main window, runs the window's start-up and shows the frame; throws a
 * text when the start-up fails. */
bool CreateStudioWindows(ZOZApp *app);

/* Makes ZOZInit of the application build the windows with CreateStudioWindows. */
void InstallStudioWindows();
