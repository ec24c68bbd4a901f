#pragma once

/* Broadcast performance metrics carried in a multitrack stream's video keyframes. The multitrack output adds
 * bpm_inject as a packet callback of its stream output and calls bpm_destroy when that output stops. */

#include <zoz-output.h>

/* Packet callback: looks at each video keyframe of the stream; leaves the packet as it is while no metrics are
 * kept for its track. */
void bpm_inject(zoz_output_t *output, struct encoder_packet *packet, struct encoder_packet_time *timing, void *param);

/* Forgets what was kept for the output; the caller removes the packet callback first. */
void bpm_destroy(zoz_output_t *output);
