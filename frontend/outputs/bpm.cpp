/*
 * Appends event times and frame counters to the video keyframes of H.264, HEVC and AV1 outputs, as
 * SEI messages or metadata OBUs behind the encoded data. bpm_inject finds the state for the
 * packet's output and track in a shared table, creating it on first use, then updates and
 * serialises it under that track's lock. Three payloads are wrapped for the codec and the packet
 * receives a new, longer buffer. Counters are sent as changes since the track's previous keyframe,
 * so their state persists between calls until bpm_destroy removes the output.
 */
#include "bpm.hpp"

#include <zoz-encoder.h>
#include <zoz-video.h>
#include <media/obu.h>
#include <media/video-io.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kMaxTracks = 6;

// Each id is the first 16 bytes of one kind of message and tells the receiver how to read what
// follows.
constexpr uint8_t kTimestampsId[16] = {0x0a, 0xec, 0xff, 0xe7, 0x52, 0x72, 0x4e, 0x2f,
				       0xa6, 0x2f, 0xd1, 0x9c, 0xd6, 0x1a, 0x93, 0xb5};
constexpr uint8_t kStreamMetricsId[16] = {0xca, 0x60, 0xe7, 0x1c, 0x6a, 0x8b, 0x43, 0x88,
					  0xa3, 0x77, 0x15, 0x1d, 0xf7, 0xbf, 0x8a, 0xc2};
constexpr uint8_t kTrackMetricsId[16] = {0xf1, 0xfb, 0xc1, 0xd5, 0x10, 0x1e, 0x4f, 0xb5,
					 0xa6, 0x1e, 0xb8, 0xce, 0x3c, 0x07, 0xb8, 0xc0};

// The tag values are written into the messages, so they are part of the wire format and must not
// be renumbered.
enum EventTag : uint8_t { kCts = 1, kFer = 2, kFerc = 3, kPir = 4 };
constexpr uint8_t kRfc3339Form = 0x01;
constexpr uint8_t kSeiUserDataUnregistered = 5;
constexpr uint8_t kAv1MetadataType = 6;

/* Change of one counter between two keyframes of a track; all arithmetic is modulo 2^32. */
struct Counter {
	uint32_t diff = 0;
	uint32_t reference = 0;
	uint32_t current = 0;
};

// A formatted time with its terminating null. SerializeTimestamps leaves out a time that is not
// valid.
struct Time {
	char text[64] = {};
	bool valid = false;
};

// State kept from one keyframe of a track to the next; the mutex is held while it is updated and
// serialised.
struct Track {
	std::mutex mutex;
	bool seen = false; /* a keyframe of this track was counted already */
	Counter input, encoded, skipped, rendered, output, dropped, lagged;
	Time cts, fer, ferc, pir;
};

// The tracks sit behind pointers because a mutex cannot be moved. Entries can thus move when the
// table grows while the Track addresses already handed out stay the same.
struct OutputEntry {
	zoz_output_t *output;
	std::array<std::unique_ptr<Track>, kMaxTracks> tracks;
};

// Guards the table itself, not the contents of a Track. LookupTrack lets go of it before the
// caller takes the track's mutex, so the two are not held together.
std::mutex tableMutex;
std::vector<OutputEntry> table;

/* The timing record holds os_gettime_ns (monotonic) times; the peer wants calendar times, so each is moved by
 * the current distance between the two clocks. */
void FormatTime(Time &t, uint64_t monotonicNs)
{
	struct timespec now = {};
	clock_gettime(CLOCK_REALTIME, &now);
	int64_t realNow = (int64_t)now.tv_sec * 1000000000LL + now.tv_nsec;
	// The event's age on the monotonic clock is subtracted from the current calendar time: an
	// event 20 ms ago becomes now minus 20 ms. The clamp below keeps a negative result from
	// wrapping when it is made unsigned.
	int64_t wall = realNow - ((int64_t)os_gettime_ns() - (int64_t)monotonicNs);
	struct timespec ts = {};
	os_nstime_to_timespec((uint64_t)std::max<int64_t>(wall, 0), &ts);

	memset(t.text, 0, sizeof(t.text));
	struct tm utc = {};
	time_t secs = ts.tv_sec;
	gmtime_r(&secs, &utc);
	size_t len = strftime(t.text, sizeof(t.text), "%Y-%m-%dT%T", &utc);
	// Adds milliseconds, cut rather than rounded: 678,900,000 ns gives ".678Z". With a four-digit
	// year the text has 24 characters.
	snprintf(t.text + len, sizeof(t.text) - len, ".%03ldZ", (long)(ts.tv_nsec / 1000000));
	t.valid = true;
}

// Finds the output's entry or creates one with all its tracks. An index of 6 or more gives null.
// The pointer is used after the table lock is released and is valid only until bpm_destroy erases
// the entry, so callers must not destroy an output while a packet of it is being processed.
Track *LookupTrack(zoz_output_t *output, size_t index)
{
	if (index >= kMaxTracks)
		return nullptr;
	std::lock_guard lock(tableMutex);
	for (auto it = table.rbegin(); it != table.rend(); ++it)
		if (it->output == output)
			return it->tracks[index].get();

	OutputEntry entry{output, {}};
	for (auto &track : entry.tracks)
		track = std::make_unique<Track>();
	table.push_back(std::move(entry));
	return table.back().tracks[index].get();
}

// Samples the counters, turns them into changes since the last keyframe and formats the event
// times. It runs before the codec is checked, so the references move on even for a packet that
// ends up without a message.
bool UpdateMetrics(zoz_output_t *output, const encoder_packet *packet, const encoder_packet_time *timing, Track *track)
{
	if (!packet) {
		blog(LOG_DEBUG, "%s: Null encoder_packet pointer", "update_metrics");
		return false;
	}
	if (!output || !timing || !track) {
		blog(LOG_DEBUG, "%s: Null arguments for track %lu", "update_metrics", (unsigned long)packet->track_idx);
		return false;
	}

	track->output.current = (uint32_t)zoz_output_get_total_frames(output);
	track->dropped.current = (uint32_t)zoz_output_get_frames_dropped(output);
	track->rendered.current = zoz_get_total_frames();
	track->lagged.current = zoz_get_lagged_frames();
	if (video_t *video = packet->encoder ? zoz_encoder_video(packet->encoder) : nullptr) {
		track->input.current = video_output_get_total_frames(video);
		track->skipped.current = video_output_get_skipped_frames(video);
		track->encoded.current = zoz_encoder_get_encoded_frames(packet->encoder);
	} else {
		track->input.current = 0;
		track->skipped.current = 0;
		track->encoded.current = 0;
		blog(LOG_ERROR, "update_metrics(): *video_t==null");
	}

	Counter *counters[] = {&track->input,  &track->encoded, &track->skipped, &track->rendered,
			       &track->output, &track->dropped, &track->lagged};
	/* A track's first keyframe has nothing to compare with, even when its PTS is not 0 (a later start). */
	bool first = packet->pts == 0 || !track->seen;
	if (first)
		blog(LOG_DEBUG, "update_metrics(): Setting diffs to 0");
	for (Counter *c : counters) {
		// Unsigned subtraction stays right across a wrap: reference 4294967290 and current 5 give
		// 11.
		c->diff = first ? 0 : c->current - c->reference;
		c->reference = c->current;
	}
	track->seen = true;

	// Clears what the previous keyframe left, since fer and ferc are set only under conditions and
	// an old time would otherwise be sent again.
	track->cts.valid = track->fer.valid = track->ferc.valid = false;
	FormatTime(track->cts, timing->cts);
	// A time counts only if it is later than the one before it, and ferc only if fer did. With fer
	// missing, just cts and pir are sent.
	if (timing->fer != 0 && timing->fer > timing->cts) {
		FormatTime(track->fer, timing->fer);
		if (timing->ferc != 0 && timing->ferc > timing->fer)
			FormatTime(track->ferc, timing->ferc);
	}
	track->pir.valid = false;
	FormatTime(track->pir, timing->pir);

	const char *name = packet->encoder ? zoz_encoder_get_name(packet->encoder) : nullptr;
	blog(LOG_DEBUG,
	     "BPM: %s, trk %lu: [CTS|FER-CTS|FERC-FER|PIR-CTS]:[%llu ms|%llu ms|%llu us|%llu ms], "
	     "[dts|pts]:[%lld|%lld], "
	     "S[R:O:D:L],R[I:S:O]:%d:%d:%d:%d:%d:%d:%d",
	     name ? name : "", (unsigned long)packet->track_idx, (unsigned long long)(timing->cts / 1000000),
	     (unsigned long long)((timing->fer - timing->cts) / 1000000),
	     (unsigned long long)((timing->ferc - timing->fer) / 1000),
	     (unsigned long long)((timing->pir - timing->cts) / 1000000), (long long)packet->dts,
	     (long long)packet->pts, (int)track->rendered.diff, (int)track->output.diff, (int)track->dropped.diff,
	     (int)track->lagged.diff, (int)track->input.diff, (int)track->skipped.diff, (int)track->encoded.diff);
	return true;
}

// Writes the form byte, the tag and the text with its null, which marks the end for the reader: 27
// bytes for a 24-character time.
void PutTime(std::vector<uint8_t> &out, EventTag tag, const Time &t)
{
	out.push_back(kRfc3339Form);
	out.push_back(tag);
	out.insert(out.end(), t.text, t.text + strlen(t.text) + 1);
}

// Writes the tag and the value in big-endian order, whatever the byte order of the host.
void PutCounter(std::vector<uint8_t> &out, uint8_t tag, uint32_t value)
{
	out.push_back(tag);
	out.push_back((uint8_t)(value >> 24));
	out.push_back((uint8_t)(value >> 16));
	out.push_back((uint8_t)(value >> 8));
	out.push_back((uint8_t)value);
}

std::vector<uint8_t> SerializeTimestamps(const Track &t)
{
	std::vector<uint8_t> out(kTimestampsId, kTimestampsId + 16);
	const Time *times[] = {&t.cts, &t.fer, &t.ferc, &t.pir};
	const EventTag tags[] = {kCts, kFer, kFerc, kPir};
	uint8_t valid = 0;
	for (const Time *time : times)
		valid += time->valid;
	// The low four bits hold the number of times minus one. UpdateMetrics always sets cts and pir,
	// so the count is 2 to 4 and the byte 1 to 3; a count of 0 would wrongly come out as 15.
	out.push_back((uint8_t)((valid - 1) & 0x0F));
	for (size_t i = 0; i < 4; i++)
		if (times[i]->valid)
			PutTime(out, tags[i], *times[i]);
	return out;
}

/* A metrics message with the id `id`: the PIR time, then `counters` tagged from 1 in their order. */
std::vector<uint8_t> SerializeMetrics(const uint8_t (&id)[16], const Track &t, std::initializer_list<uint32_t> counters)
{
	std::vector<uint8_t> out(id, id + 16);
	// The number of times minus one, as in SerializeTimestamps: exactly one time follows.
	out.push_back(0x00);
	PutTime(out, kPir, t.pir);
	out.push_back((uint8_t)(counters.size() - 1));
	uint8_t tag = 0x01;
	for (uint32_t counter : counters)
		PutCounter(out, tag++, counter);
	return out;
}

std::vector<uint8_t> SerializeStreamMetrics(const Track &t)
{
	// The position in this list determines the tag, from 1 for rendered to 4 for output;
	// reordering it changes what the receiver reads.
	return SerializeMetrics(kStreamMetricsId, t, {t.rendered.diff, t.lagged.diff, t.dropped.diff, t.output.diff});
}

std::vector<uint8_t> SerializeTrackMetrics(const Track &t)
{
	return SerializeMetrics(kTrackMetricsId, t, {t.input.diff, t.skipped.diff, t.encoded.diff});
}

// SEI coding of a type or size: a 0xFF for each full 255, then the rest. 300 becomes FF 2D, and
// 255 becomes FF 00.
void PutSeiNumber(std::vector<uint8_t> &out, size_t value)
{
	for (; value >= 255; value -= 255)
		out.push_back(0xFF);
	out.push_back((uint8_t)value);
}

/* One user-data-unregistered SEI message after the NAL header: type, size, escaped payload, stop bit. */
void PutSeiBody(std::vector<uint8_t> &out, const std::vector<uint8_t> &payload)
{
	PutSeiNumber(out, kSeiUserDataUnregistered);
	// The size is that of the payload before escaping; the inserted bytes are not counted.
	PutSeiNumber(out, payload.size());
	int zeros = 0;
	for (uint8_t b : payload) {
		// Two zero bytes followed by a value of 0 to 3 could be mistaken for a start code, so 0x03
		// goes in between: 00 00 01 becomes 00 00 03 01. The count restarts after the insertion.
		if (zeros >= 2 && b <= 3) {
			out.push_back(0x03);
			zeros = 0;
		}
		out.push_back(b);
		zeros = b == 0 ? zeros + 1 : 0;
	}
	out.push_back(0x80);
}

enum class Codec { H264, Av1, Hevc, Other };

Codec CodecOf(const encoder_packet *packet)
{
	const char *codec = packet->encoder ? zoz_encoder_get_codec(packet->encoder) : nullptr;
	if (!codec)
		return Codec::Other;
	if (strcmp(codec, "h264") == 0)
		return Codec::H264;
	if (strcmp(codec, "av1") == 0)
		return Codec::Av1;
	if (strcmp(codec, "hevc") == 0)
		return Codec::Hevc;
	return Codec::Other;
}

// Updates the metrics, builds the messages and replaces the packet's data. The caller must hold
// the track's mutex. On a false return the packet is unchanged.
bool ProcessPacket(zoz_output_t *output, encoder_packet *packet, const encoder_packet_time *timing, Track *track)
{
	if (!track) {
		blog(LOG_DEBUG, "Metrics track for index: %lu had not be initialized",
		     (unsigned long)packet->track_idx);
		return false;
	}
	if (!UpdateMetrics(output, packet, timing, track)) {
		blog(LOG_DEBUG, "update_metrics() for track index: %lu failed", (unsigned long)packet->track_idx);
		return false;
	}

	Codec codec = CodecOf(packet);
	if (codec == Codec::Other)
		return false;

	uint8_t hevcHeader[2] = {};
	// The SEI header borrows layer and temporal id from the packet's first NAL header, so that
	// header must be found behind a start code. The size checks cover the start code plus two
	// header bytes: 3 + 2 or 4 + 2.
	if (codec == Codec::Hevc) {
		const uint8_t *d = packet->data;
		if (packet->size >= 5 && d[0] == 0 && d[1] == 0 && d[2] == 1) {
			hevcHeader[0] = d[3];
			hevcHeader[1] = d[4];
		} else if (packet->size >= 6 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) {
			hevcHeader[0] = d[4];
			hevcHeader[1] = d[5];
		} else {
			blog(LOG_DEBUG,
			     "Annex-B start code not found, we may not generate a valid hevc nal unit header "
			     "for our caption");
			return false;
		}
	}

	std::vector<uint8_t> extra;
	for (const std::vector<uint8_t> &payload :
	     {SerializeTimestamps(*track), SerializeStreamMetrics(*track), SerializeTrackMetrics(*track)}) {
		switch (codec) {
		case Codec::H264:
			// A four-byte start code, then the header of an SEI NAL unit (type 6). Each payload
			// gets a NAL unit of its own.
			extra.insert(extra.end(), {0x00, 0x00, 0x00, 0x01, 0x06});
			PutSeiBody(extra, payload);
			break;
		case Codec::Hevc:
			/* Prefix SEI (type 39) on the packet's layer. */
			extra.insert(extra.end(),
				     {0x00, 0x00, 0x01, (uint8_t)(0x4E | (hevcHeader[0] & 0x01)), hevcHeader[1]});
			PutSeiBody(extra, payload);
			break;
		case Codec::Av1: {
			uint8_t *obu = nullptr;
			size_t obuSize = 0;
			// The OBU is returned in an allocated buffer; its bytes are copied into extra before
			// it is freed.
			metadata_obu(payload.data(), payload.size(), &obu, &obuSize, kAv1MetadataType);
			extra.insert(extra.end(), obu, obu + obuSize);
			bfree(obu);
			break;
		}
		case Codec::Other:
			break;
		}
	}

	/* The engine owns the layout of ref-counted packet data, so the new buffer comes from its allocator. */
	size_t size = packet->size + extra.size();
	uint8_t *data = zoz_encoder_packet_data_alloc(size);
	if (packet->size)
		memcpy(data, packet->data, packet->size);
	memcpy(data + packet->size, extra.data(), extra.size());

	// The old data must be copied before the release, which gives up this packet's hold on it. The
	// saved copy restores the remaining fields, but its data pointer still names the old buffer,
	// so data and size have to be set afterwards.
	encoder_packet kept = *packet;
	zoz_encoder_packet_release(packet);
	*packet = kept;
	packet->data = data;
	packet->size = size;
	return true;
}

} // namespace

void bpm_inject(zoz_output_t *output, struct encoder_packet *packet, struct encoder_packet_time *timing, void *)
{
	if (!output || !packet) {
		blog(LOG_DEBUG, "%s: Null pointer arguments supplied, returning", "bpm_inject");
		return;
	}
	// Other packets pass through untouched, so the counters span whole keyframe intervals.
	if (packet->type != ZOZ_ENCODER_VIDEO || !packet->keyframe)
		return;
	if (!timing) {
		blog(LOG_DEBUG, "%s: Packet timing missing for track %ld, PTS %lld", "bpm_inject",
		     (long)packet->track_idx, (long long)packet->pts);
		return;
	}

	Track *track = LookupTrack(output, packet->track_idx);
	if (!track) {
		blog(LOG_DEBUG, "%s: BPM metrics track not found!", "bpm_inject");
		return;
	}

	bool ok;
	{
		// Held across update and serialisation, so the three messages of a packet describe the
		// same sample. Other tracks are not blocked.
		std::lock_guard lock(track->mutex);
		ok = ProcessPacket(output, packet, timing, track);
	}
	if (!ok)
		blog(LOG_DEBUG, "%s: BPM injection processing failed", "bpm_inject");
}

// Drops the state of an output; an unknown output is ignored. If the same pointer is used again
// later, LookupTrack starts it with fresh tracks.
void bpm_destroy(zoz_output_t *output)
{
	std::lock_guard lock(tableMutex);
	for (auto it = table.rbegin(); it != table.rend(); ++it) {
		if (it->output == output) {
			// erase needs a forward iterator, and base() points one element past the reverse
			// iterator's own, hence the step with next.
			table.erase(std::next(it).base());
			break;
		}
	}
	// Erasing the last entry keeps the vector's storage allocated; swapping with an empty vector
	// gives it up.
	if (table.empty())
		std::vector<OutputEntry>().swap(table);
}

size_t bpm_output_count()
{
	std::lock_guard lock(tableMutex);
	return table.size();
}
