#pragma once

// A small FLV tag reader for the tests: walks the tags of a file and decodes the video tag headers, both the
// classic AVC form and the extended form with FourCC codecs and several tracks in one tag.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace flvread {

enum TagType : uint8_t { kAudio = 8, kVideo = 9, kScript = 18 };

// One video frame (or sequence header) of one track, as found in a video tag.
struct VideoItem {
	uint8_t track = 0;
	bool keyframe = false;
	bool sequence_header = false;
	bool end_of_sequence = false;
	bool extended = false; // extended header with a FourCC
	std::string fourcc;    // "avc1" for classic AVC tags
	int32_t cts = 0;       // composition offset, ms
	size_t size = 0;       // payload bytes (NAL units or configuration record)
	const uint8_t *data = nullptr;
};

struct Tag {
	uint8_t type = 0;
	uint32_t timestamp = 0; // ms
	std::vector<uint8_t> body;
	std::vector<VideoItem> video; // filled for video tags
	uint32_t prev_size_after = 0; // the PreviousTagSize field following the tag
};

struct File {
	bool ok = false;
	std::string error;
	bool has_audio_flag = false;
	bool has_video_flag = false;
	std::vector<Tag> tags;
};

inline uint32_t be24(const uint8_t *p)
{
	return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}
inline uint32_t be32(const uint8_t *p)
{
	return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline int32_t sbe24(const uint8_t *p)
{
	uint32_t v = be24(p);
	return (v & 0x800000) ? (int32_t)(v | 0xFF000000u) : (int32_t)v;
}

// Decodes the items of a video tag body; false when it is malformed.
inline bool parse_video(Tag &tag, std::string &error)
{
	const std::vector<uint8_t> &b = tag.body;
	if (b.empty()) {
		error = "empty video tag";
		return false;
	}
	const uint8_t *p = b.data();
	const uint8_t *end = p + b.size();
	uint8_t first = *p++;
	if (!(first & 0x80)) {
		// Classic: frame type, codec id 7 (AVC), packet type, composition time.
		VideoItem item;
		item.fourcc = "avc1";
		item.keyframe = ((first >> 4) & 7) == 1;
		if ((first & 0x0F) != 7 || end - p < 4) {
			error = "classic video tag that is not AVC";
			return false;
		}
		uint8_t pkt = *p++;
		item.sequence_header = pkt == 0;
		item.end_of_sequence = pkt == 2;
		item.cts = sbe24(p);
		p += 3;
		item.data = p;
		item.size = (size_t)(end - p);
		tag.video.push_back(item);
		return true;
	}

	// Extended header: frame type, packet type, then for multitrack tags the track layout
	// (0 one track, 1 many tracks of one codec, 2 many tracks of many codecs).
	uint8_t frame_type = (first >> 4) & 7;
	uint8_t packet_type = first & 0x0F;
	bool multitrack = packet_type == 6;
	uint8_t layout = 0;
	if (multitrack) {
		if (end - p < 1) {
			error = "short multitrack header";
			return false;
		}
		layout = *p >> 4;
		packet_type = *p & 0x0F;
		p++;
		if (layout > 2) {
			error = "unknown multitrack layout";
			return false;
		}
	}
	std::string fourcc;
	if (!multitrack || layout != 2) {
		if (end - p < 4) {
			error = "short FourCC";
			return false;
		}
		fourcc.assign((const char *)p, 4);
		p += 4;
	}

	do {
		VideoItem item;
		item.extended = true;
		item.keyframe = frame_type == 1;
		item.sequence_header = packet_type == 0;
		item.end_of_sequence = packet_type == 2;
		if (multitrack && layout == 2) {
			if (end - p < 4) {
				error = "short track FourCC";
				return false;
			}
			fourcc.assign((const char *)p, 4);
			p += 4;
		}
		item.fourcc = fourcc;
		size_t size = (size_t)(end - p);
		if (multitrack) {
			if (end - p < 1) {
				error = "short track id";
				return false;
			}
			item.track = *p++;
			size = (size_t)(end - p);
			if (layout != 0) {
				if (end - p < 3) {
					error = "short track size";
					return false;
				}
				size = be24(p);
				p += 3;
			}
		}
		if ((size_t)(end - p) < size) {
			error = "track size beyond the tag";
			return false;
		}
		const uint8_t *q = p;
		size_t n = size;
		if (packet_type == 1) { // coded frames with a composition offset
			if (n < 3) {
				error = "short composition time";
				return false;
			}
			item.cts = sbe24(q);
			q += 3;
			n -= 3;
		}
		item.data = q;
		item.size = n;
		tag.video.push_back(item);
		p += size;
	} while (multitrack && layout != 0 && p < end);
	return true;
}

// Track of an audio tag: 0 for the classic AAC form, the track id of the extended one-track form, -1 otherwise.
inline int audio_track(const Tag &tag)
{
	const std::vector<uint8_t> &b = tag.body;
	if (tag.type != kAudio || b.empty())
		return -1;
	if ((b[0] >> 4) == 10)
		return 0;
	// Extended: sound format 9, packet type 5 (multitrack), layout/packet byte, FourCC, track id.
	if ((b[0] >> 4) == 9 && (b[0] & 0x0F) == 5 && b.size() >= 7 && (b[1] >> 4) == 0)
		return b[6];
	return -1;
}

// Reads and decodes a whole FLV file.
inline File read_file(const std::string &path)
{
	File f;
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (d.size() < 13 || d[0] != 'F' || d[1] != 'L' || d[2] != 'V') {
		f.error = "no FLV header";
		return f;
	}
	f.has_audio_flag = (d[4] & 4) != 0;
	f.has_video_flag = (d[4] & 1) != 0;
	size_t pos = be32(&d[5]) + 4;
	while (pos + 11 <= d.size()) {
		Tag t;
		t.type = d[pos] & 0x1F;
		uint32_t size = be24(&d[pos + 1]);
		t.timestamp = be24(&d[pos + 4]) | (uint32_t)d[pos + 7] << 24;
		if (pos + 11 + size + 4 > d.size())
			break; // a tag cut short at the end of a recording that was still being written
		t.body.assign(d.begin() + (long)pos + 11, d.begin() + (long)(pos + 11 + size));
		t.prev_size_after = be32(&d[pos + 11 + size]);
		pos += 11 + size + 4;
		f.tags.push_back(std::move(t));
		Tag &last = f.tags.back();
		if (last.type == kVideo && !parse_video(last, f.error))
			return f;
	}
	f.ok = true;
	return f;
}

} // namespace flvread
