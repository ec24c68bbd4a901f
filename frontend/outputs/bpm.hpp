#pragma once

/* Broadcast performance metrics carried in a multitrack stream's video keyframes. The multitrack output adds
 * bpm_inject as a packet callback of its stream output and calls bpm_destroy when that output stops. */

#include <zoz-output.h>

#include <cstddef>

/* Packet callback: appends the timestamps, stream frame metrics and track frame metrics payloads to every video
 * keyframe of tracks 0 to 5 (SEI units for H.264/HEVC, metadata OBUs for AV1); other packets pass untouched. */
void bpm_inject(zoz_output_t *output, struct encoder_packet *packet, struct encoder_packet_time *timing, void *param);

/* Forgets what was kept for the output; the caller removes the packet callback first. */
void bpm_destroy(zoz_output_t *output);

/* Number of outputs that have metrics kept (for diagnostics and tests). */
size_t bpm_output_count();
