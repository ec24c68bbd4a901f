#pragma once

#include <functional>

/* Whether a live is running (the studio's stream output is active). */
bool castLiveRunning();
/* Replaces the question asked by castLiveRunning (for windowless runs and tests); empty restores it. */
void setCastLiveProbe(std::function<bool()> probe);
