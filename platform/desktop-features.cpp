/*
 * Gives fixed answers, 0 or false, and keeps the overlay state in an atomic integer that several
 * threads may set and read.
 */
#include "desktop-features.hpp"

#include <atomic>

int GetWindowsVersionCode()
{
	return 0;
}

bool IsCaptureExclusionSupported()
{
	return false;
}

bool IsAudioDuckingSupported()
{
	return false;
}

bool SetAudioDuckingOptOut(bool)
{
	return false;
}

namespace {
std::atomic<int> taskbarOverlayState = 0;
}

void SetTaskbarOverlayState(int state)
{
	taskbarOverlayState = state;
}

int GetTaskbarOverlayState()
{
	return taskbarOverlayState;
}
