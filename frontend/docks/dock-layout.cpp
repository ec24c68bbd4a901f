/*
 * Splits the window in integer steps; at 1920 wide the mixer gets 1920 - 864 - 403 - 96 = 557.
 */
#include "docks/dock-layout.hpp"

DockLayoutSizes DefaultDockLayout(int cx, int cy)
{
	DockLayoutSizes sizes;
	sizes.scenes = cx * 225 / 1000;
	sizes.sources = sizes.scenes;
	sizes.transitions = cx * 5 / 100;
	sizes.controls = cx * 21 / 100;
	sizes.mixer = cx - sizes.scenes * 2 - sizes.controls - sizes.transitions;
	sizes.height = cy * 225 / 1000;
	return sizes;
}
