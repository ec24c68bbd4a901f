#include "bpm.hpp"

#include <zoz-encoder.h>
#include <util/base.h>

/* No metrics track is kept yet: every keyframe passes through untouched, and the checks below say why a packet
 * is not looked at, so a missing timing record shows in a debug log. */
void bpm_inject(zoz_output_t *output, struct encoder_packet *packet, struct encoder_packet_time *timing, void *)
{
	if (!output || !packet) {
		blog(LOG_DEBUG, "%s: Null pointer arguments supplied, returning", "bpm_inject");
		return;
	}
	if (packet->type != ZOZ_ENCODER_VIDEO || !packet->keyframe)
		return;
	if (!timing) {
		blog(LOG_DEBUG, "%s: Packet timing missing for track %ld, PTS %lld", "bpm_inject",
		     (long)packet->track_idx, (long long)packet->pts);
		return;
	}
	blog(LOG_DEBUG, "%s: BPM metrics track not found!", "bpm_inject");
}

void bpm_destroy(zoz_output_t *) {}
