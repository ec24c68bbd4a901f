#pragma once

/* Audio bitrates offered by each registered audio encoder, and the simple output mode's choice of AAC and Opus
 * encoder per bitrate. The tables are built once per process on first use and only read afterwards. */

#include <map>
#include <string>
#include <vector>

/* The bitrates (kbit/s) of encoder `id`, or those of "ffmpeg_aac" when it offers none; borrowed, valid for the
 * whole process. */
const std::vector<int> &GetAudioEncoderBitrates(const char *id);

/* Bitrate -> AAC encoder id used by the simple output mode; borrowed, valid for the whole process. */
const std::map<int, std::string> &GetAACSimpleEncoderBitrateMap();

/* Bitrate -> Opus encoder id used by the simple output mode; borrowed, valid for the whole process. */
const std::map<int, std::string> &GetOpusSimpleEncoderBitrateMap();

/* The AAC encoder id mapped to exactly `bitrate`, or null; borrowed, valid for the whole process. */
const char *GetAACSimpleEncoderForBitrate(int bitrate);

/* The bitrate of `map` nearest to `bitrate`: itself, else the next larger, else the next smaller, else 192. */
int FindClosestSimpleEncoderBitrate(int bitrate, const std::map<int, std::string> &map);

/* Appends to `bitrates` the bitrates that encoder `id` offers in its "bitrate" property; logs what it cannot read. */
void CollectEncoderBitrates(const char *id, std::vector<int> &bitrates);
