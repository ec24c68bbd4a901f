#pragma once

/* The audio bitrate combos of the output pages: one row per bitrate in kbit/s (the row text is the decimal number,
 * rows carry no item data), filled from the encoders' bitrate lists and capped at 320 unless the speaker layout is
 * a surround layout. */

#include <vector>

class QComboBox;

/* True when `layout` names one of the surround speaker layouts ("2.1", "4.0", "4.1", "5.1", "7.1"). */
bool IsSurroundLayout(const char *layout);

/* The listed bitrate nearest to `bitrate`: itself, else the smallest above it (below 10000), else the largest below
 * it, else 192. */
int ClosestListedAudioBitrate(QComboBox *box, int bitrate);

/* Refills the simple mode's bitrate combo from the AAC or Opus bitrate map, keeping the nearest listed value. */
void FillSimpleAudioBitrates(QComboBox *box, bool opus);

/* Refills each track combo with the bitrates both encoders offer, keeping each combo's nearest listed value. */
void FillTrackAudioBitrates(const std::vector<QComboBox *> &boxes, const char *streamEncoderId,
			    const char *recordEncoderId);

/* Removes the rows above 320 (or above the next listed value over 320); a combo whose selection was removed selects
 * the value nearest to 160 and is marked changed. */
void CapAudioBitrates(const std::vector<QComboBox *> &boxes);
