#pragma once

/* Widths of the five bottom docks and their common height in the default layout. */
struct DockLayoutSizes {
	int scenes;
	int sources;
	int mixer;
	int transitions;
	int controls;
	int height;
};

/* The default layout for a window of `cx` x `cy`: 22.5 % each for scenes and sources, 5 % for transitions, 21 % for
 * controls, the rest for the mixer, and 22.5 % of the height (integer division truncating). */
DockLayoutSizes DefaultDockLayout(int cx, int cy);
