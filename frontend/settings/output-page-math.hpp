#pragma once

/* Figures of the output page that do not depend on its widgets: the replay buffer's memory estimate and limit, and
 * the profile key that holds the simple mode's preset for each encoder. */

#include <cstdint>

/* Megabytes a replay buffer of `seconds` at `videoKbps` + `audioKbps` holds, truncated, at least 1. */
int64_t ReplayBufferEstimateMB(int64_t seconds, int64_t videoKbps, int64_t audioKbps);

/* Three quarters of `totalMemoryBytes` in MiB, or 8192 when the size is unknown (0). */
int64_t ReplayBufferLimitMB(uint64_t totalMemoryBytes);

/* The "SimpleOutput" key of the preset of simple-mode encoder `encoder` ("Preset" for software and unknown ones). */
const char *SimplePresetKey(const char *encoder);

/* Whether a protocol name carries several audio tracks in one stream ("srt" or "rist", any case). */
bool ProtocolTakesMultipleTracks(const char *protocol);
