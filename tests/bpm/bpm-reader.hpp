#pragma once

/* Our own reader of the metrics as a receiver sees them: Annex-B NAL units and AV1 OBUs split from a stream,
 * emulation prevention undone, user-data-unregistered SEI messages and type-6 metadata OBUs found, and the three
 * payloads (timestamps, stream frame metrics, track frame metrics) decoded into tagged times and counters. */

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace bpmread {

using Bytes = std::vector<uint8_t>;

enum class Kind { Timestamps, StreamMetrics, TrackMetrics };

inline const uint8_t kIds[3][16] = {
	{0x0a, 0xec, 0xff, 0xe7, 0x52, 0x72, 0x4e, 0x2f, 0xa6, 0x2f, 0xd1, 0x9c, 0xd6, 0x1a, 0x93, 0xb5},
	{0xca, 0x60, 0xe7, 0x1c, 0x6a, 0x8b, 0x43, 0x88, 0xa3, 0x77, 0x15, 0x1d, 0xf7, 0xbf, 0x8a, 0xc2},
	{0xf1, 0xfb, 0xc1, 0xd5, 0x10, 0x1e, 0x4f, 0xb5, 0xa6, 0x1e, 0xb8, 0xce, 0x3c, 0x07, 0xb8, 0xc0}};

/* One NAL unit: the bytes after its start code (header included, still escaped) and that start code's length. */
struct Nal {
	Bytes bytes;
	size_t startCode = 0;
};

/* Splits an Annex-B stream at its 3- and 4-byte start codes. */
inline std::vector<Nal> split_annexb(const uint8_t *d, size_t n)
{
	std::vector<Nal> nals;
	std::vector<std::pair<size_t, size_t>> starts; /* (start-code position, its length) */
	for (size_t i = 0; i + 3 <= n; i++) {
		if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
			bool four = i > 0 && d[i - 1] == 0;
			starts.emplace_back(four ? i - 1 : i, four ? 4 : 3);
			i += 2;
		}
	}
	for (size_t k = 0; k < starts.size(); k++) {
		size_t begin = starts[k].first + starts[k].second;
		size_t end = k + 1 < starts.size() ? starts[k + 1].first : n;
		nals.push_back({Bytes(d + begin, d + end), starts[k].second});
	}
	return nals;
}

/* Removes every 0x03 that follows two zero bytes. */
inline Bytes unescape(const Bytes &in, size_t from = 0)
{
	Bytes out;
	int zeros = 0;
	for (size_t i = from; i < in.size(); i++) {
		if (zeros >= 2 && in[i] == 0x03) {
			zeros = 0;
			continue;
		}
		out.push_back(in[i]);
		zeros = in[i] == 0 ? zeros + 1 : 0;
	}
	return out;
}

/* True when the escaped bytes hold no forbidden 00 00 0x (x <= 3) sequence. */
inline bool escaped_cleanly(const Bytes &in)
{
	for (size_t i = 0; i + 2 < in.size(); i++)
		if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] <= 2)
			return false;
	return true;
}

struct SeiMessage {
	unsigned type = 0;
	Bytes payload;
};

/* SEI messages of one NAL unit whose header is `headerLen` bytes (1 for H.264, 2 for HEVC). */
inline std::vector<SeiMessage> parse_sei(const Nal &nal, size_t headerLen)
{
	std::vector<SeiMessage> msgs;
	Bytes rbsp = unescape(nal.bytes, headerLen);
	size_t p = 0;
	auto number = [&](unsigned &value) {
		value = 0;
		while (p < rbsp.size() && rbsp[p] == 0xFF)
			value += 255, p++;
		if (p >= rbsp.size())
			return false;
		value += rbsp[p++];
		return true;
	};
	/* Messages run until the stop bit byte. */
	while (p < rbsp.size() && rbsp[p] != 0x80) {
		SeiMessage m;
		unsigned size = 0;
		if (!number(m.type) || !number(size) || p + size > rbsp.size())
			break;
		m.payload.assign(rbsp.begin() + (long)p, rbsp.begin() + (long)(p + size));
		p += size;
		msgs.push_back(std::move(m));
	}
	return msgs;
}

inline bool read_leb128(const uint8_t *d, size_t n, size_t &p, uint64_t &value)
{
	value = 0;
	for (int i = 0; i < 8 && p < n; i++) {
		uint8_t b = d[p++];
		value |= (uint64_t)(b & 0x7F) << (7 * i);
		if (!(b & 0x80))
			return true;
	}
	return false;
}

struct Obu {
	unsigned type = 0;
	Bytes payload;
};

/* Splits a low-overhead AV1 stream (every OBU with a size field) into OBUs. */
inline std::vector<Obu> split_obus(const uint8_t *d, size_t n, bool *ok = nullptr)
{
	std::vector<Obu> obus;
	size_t p = 0;
	bool good = true;
	while (p < n) {
		uint8_t header = d[p++];
		if (header & 0x80 || !(header & 0x02)) {
			good = false;
			break;
		}
		if (header & 0x04)
			p++; /* extension byte */
		uint64_t size = 0;
		if (!read_leb128(d, n, p, size) || p + size > n) {
			good = false;
			break;
		}
		obus.push_back({(unsigned)((header >> 3) & 0x0F), Bytes(d + p, d + p + size)});
		p += size;
	}
	if (ok)
		*ok = good;
	return obus;
}

/* The user data of a metadata OBU of `type`: after the metadata type, without the trailing-bits byte. */
inline bool metadata_payload(const Obu &obu, uint64_t type, Bytes &payload)
{
	size_t p = 0;
	uint64_t metadataType = 0;
	if (obu.type != 5 || !read_leb128(obu.payload.data(), obu.payload.size(), p, metadataType) ||
	    metadataType != type || obu.payload.empty() || obu.payload.back() != 0x80)
		return false;
	payload.assign(obu.payload.begin() + (long)p, obu.payload.end() - 1);
	return true;
}

/* One decoded payload: its times (event tag, RFC 3339 text) and counters (tag, value), in stream order. */
struct Metrics {
	Kind kind = Kind::Timestamps;
	unsigned countByte = 0;
	std::vector<std::pair<int, std::string>> times;
	std::vector<std::pair<int, uint32_t>> counters;

	uint32_t counter(int tag) const
	{
		for (const auto &c : counters)
			if (c.first == tag)
				return c.second;
		return 0xFFFFFFFFu;
	}
	std::string time(int tag) const
	{
		for (const auto &t : times)
			if (t.first == tag)
				return t.second;
		return std::string();
	}
};

/* Decodes a user-data payload carrying one of the three identifiers; false for anything else or bad syntax. */
inline bool decode(const Bytes &payload, Metrics &m)
{
	if (payload.size() < 17)
		return false;
	int kind = -1;
	for (int i = 0; i < 3; i++)
		if (memcmp(payload.data(), kIds[i], 16) == 0)
			kind = i;
	if (kind < 0)
		return false;
	m = Metrics();
	m.kind = (Kind)kind;
	size_t p = 16;
	auto readTime = [&]() {
		if (p + 2 > payload.size() || payload[p] != 0x01)
			return false;
		int tag = payload[p + 1];
		p += 2;
		size_t end = p;
		while (end < payload.size() && payload[end] != 0)
			end++;
		if (end >= payload.size())
			return false;
		m.times.emplace_back(tag, std::string((const char *)payload.data() + p, end - p));
		p = end + 1;
		return true;
	};
	m.countByte = payload[p++];
	unsigned times = m.kind == Kind::Timestamps ? (m.countByte & 0x0F) + 1 : m.countByte + 1;
	for (unsigned i = 0; i < times; i++)
		if (!readTime())
			return false;
	if (m.kind == Kind::Timestamps)
		return p == payload.size();
	if (p >= payload.size())
		return false;
	unsigned counters = payload[p++] + 1u;
	for (unsigned i = 0; i < counters; i++) {
		if (p + 5 > payload.size())
			return false;
		uint32_t v = (uint32_t)payload[p + 1] << 24 | (uint32_t)payload[p + 2] << 16 |
			     (uint32_t)payload[p + 3] << 8 | payload[p + 4];
		m.counters.emplace_back(payload[p], v);
		p += 5;
	}
	return p == payload.size();
}

/* Every metrics payload found in one H.264 or HEVC access unit, in order. */
inline std::vector<Metrics> find_in_annexb(const uint8_t *d, size_t n, bool hevc)
{
	std::vector<Metrics> found;
	for (const Nal &nal : split_annexb(d, n)) {
		if (nal.bytes.empty())
			continue;
		bool sei =
			hevc ? nal.bytes.size() >= 2 && ((nal.bytes[0] >> 1) & 0x3F) == 39 : (nal.bytes[0] & 0x1F) == 6;
		if (!sei)
			continue;
		for (const SeiMessage &msg : parse_sei(nal, hevc ? 2 : 1)) {
			Metrics m;
			if (msg.type == 5 && decode(msg.payload, m))
				found.push_back(m);
		}
	}
	return found;
}

/* Every metrics payload found in the type-6 metadata OBUs of one AV1 temporal unit, in order. */
inline std::vector<Metrics> find_in_av1(const uint8_t *d, size_t n)
{
	std::vector<Metrics> found;
	for (const Obu &obu : split_obus(d, n)) {
		Bytes payload;
		Metrics m;
		if (metadata_payload(obu, 6, payload) && decode(payload, m))
			found.push_back(m);
	}
	return found;
}

/* Seconds since the epoch of an RFC 3339 "YYYY-MM-DDTHH:MM:SS.mmmZ" text; -1 when it has another form. */
inline double parse_rfc3339(const std::string &text)
{
	int y, mo, d, h, mi, s, ms;
	char z = 0;
	if (text.size() != 24 ||
	    sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &z) != 8 || z != 'Z')
		return -1;
	struct tm t = {};
	t.tm_year = y - 1900;
	t.tm_mon = mo - 1;
	t.tm_mday = d;
	t.tm_hour = h;
	t.tm_min = mi;
	t.tm_sec = s;
	return (double)timegm(&t) + ms / 1000.0;
}

} // namespace bpmread
