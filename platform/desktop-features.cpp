#include "desktop-features.hpp"

int GetWindowsVersionCode()
{
	return 0;
}

bool IsCaptureExclusionSupported()
{
	return false;
}

bool SetAudioDuckingOptOut(bool)
{
	return false;
}

void SetTaskbarOverlayState(int) {}
