/* The metrics packet callback on packets made by the test: what passes untouched, the H.264 SEI rendering byte
 * for byte, the timestamp entries, HEVC start codes and layer bit, AV1 metadata OBUs, unknown codecs, counters
 * per track and the table kept per output. */

#include "bpm-fixture.hpp"

#include <gtest/gtest.h>

#include <map>

using bpmread::Bytes;
using bpmread::Kind;
using bpmread::Metrics;
using namespace bpmtest;

namespace {

// Inject sends one keyframe through bpm_inject and returns the bytes that come out. The callback
// keeps its tables outside the fixture, so TearDown has to drop them.
class BpmPackets : public testing::Test {
protected:
	// The engine runs before the types are registered, and the types exist before outputs and
	// encoders are created from them. After a failed ASSERT here gtest skips the test body but
	// still runs TearDown.
	void SetUp() override
	{
		engine.start();
		register_types();
		output = zoz_output_create("bpm_test_capture", "metrics capture", nullptr, nullptr);
		ASSERT_NE(output, nullptr);
		for (const char *id : {"bpm_test_h264", "bpm_test_hevc", "bpm_test_av1", "bpm_test_vp9"}) {
			zoz_encoder_t *e = zoz_video_encoder_create(id, id, nullptr, nullptr);
			ASSERT_NE(e, nullptr) << id;
			zoz_encoder_set_video(e, zoz_get_video());
			encoders[id] = e;
		}
	}
	void TearDown() override
	{
		// The tables are found by output pointer and bpm_output_count() spans the process, so they
		// are dropped before the outputs are released. An entry left over would break a later test
		// that expects a count of 0.
		for (zoz_output_t *o : {output, other})
			if (o)
				bpm_destroy(o);
		for (auto &e : encoders)
			zoz_encoder_release(e.second);
		zoz_output_release(output);
		zoz_output_release(other);
		engine.stop();
	}

	/* Runs the callback on a copy of `bytes` and returns the packet's bytes afterwards. */
	Bytes Inject(const char *encoder, const Bytes &bytes, const encoder_packet_time &timing, int64_t pts = 0,
		     size_t track = 0, zoz_output_t *out = nullptr)
	{
		// `encoder` must be an id made in SetUp; operator[] would otherwise insert a null encoder
		// under the new name.
		encoder_packet packet = make_packet(encoders[encoder], bytes, true, pts, track);
		encoder_packet_time t = timing;
		bpm_inject(out ? out : output, &packet, &t, nullptr);
		Bytes result(packet.data, packet.data + packet.size);
		zoz_encoder_packet_release(&packet);
		return result;
	}

	outtest::OutputEngine engine;
	zoz_output_t *output = nullptr;
	zoz_output_t *other = nullptr;
	std::map<std::string, zoz_encoder_t *> encoders;
};

const Bytes kIdrH264 = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x21, 0xff};

bool StartsWith(const Bytes &all, const Bytes &prefix)
{
	return all.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), all.begin());
}

} // namespace

TEST_F(BpmPackets, PacketsOtherThanVideoKeyframesOfKnownTracksPassUntouched)
{
	// Each row breaks one condition and meets the others, so a failing row names the check that no
	// longer holds.
	struct Case {
		const char *what;
		zoz_encoder_type type;
		bool keyframe;
		size_t track;
		bool timing;
	} cases[] = {
		{"audio", ZOZ_ENCODER_AUDIO, true, 0, true},
		{"video delta frame", ZOZ_ENCODER_VIDEO, false, 0, true},
		{"keyframe of track 6", ZOZ_ENCODER_VIDEO, true, 6, true},
		{"keyframe without timing", ZOZ_ENCODER_VIDEO, true, 0, false},
	};
	for (const Case &c : cases) {
		encoder_packet packet =
			make_packet(encoders["bpm_test_h264"], kIdrH264, c.keyframe, 0, c.track, c.type);
		// Comparing the pointer as well shows that the buffer was not even swapped for an equal
		// copy.
		uint8_t *before = packet.data;
		encoder_packet_time timing = make_timing(10, 2, 1, 5);
		bpm_inject(output, &packet, c.timing ? &timing : nullptr, nullptr);
		EXPECT_EQ(packet.data, before) << c.what;
		EXPECT_EQ(Bytes(packet.data, packet.data + packet.size), kIdrH264) << c.what;
		zoz_encoder_packet_release(&packet);
	}
	// Refused packets must not leave a table behind for the output either.
	EXPECT_EQ(bpm_output_count(), 0u);

	encoder_packet packet = make_packet(encoders["bpm_test_h264"], kIdrH264);
	bpm_inject(nullptr, &packet, nullptr, nullptr);
	bpm_inject(output, nullptr, nullptr, nullptr);
	EXPECT_EQ(packet.size, kIdrH264.size());
	zoz_encoder_packet_release(&packet);
}

TEST_F(BpmPackets, H264KeyframeGainsThreeEscapedSeiUnitsAfterItsData)
{
	double before = wall_now();
	Bytes out = Inject("bpm_test_h264", kIdrH264, make_timing(40, 5, 3, 30));
	ASSERT_TRUE(StartsWith(out, kIdrH264));

	std::vector<bpmread::Nal> nals =
		bpmread::split_annexb(out.data() + kIdrH264.size(), out.size() - kIdrH264.size());
	ASSERT_EQ(nals.size(), 3u);
	std::vector<Metrics> found = bpmread::find_in_annexb(out.data(), out.size(), false);
	ASSERT_EQ(found.size(), 3u);
	EXPECT_EQ(found[0].kind, Kind::Timestamps);
	EXPECT_EQ(found[1].kind, Kind::StreamMetrics);
	EXPECT_EQ(found[2].kind, Kind::TrackMetrics);

	/* The first keyframe reports zero counters; their zero bytes are what emulation prevention must escape. */
	for (const Metrics &m : {found[1], found[2]})
		for (const auto &c : m.counters)
			EXPECT_EQ(c.second, 0u) << "counter " << c.first;

	/* The stream metrics unit, byte for byte: size 0x41 counts the unescaped payload. */
	std::string pir = found[0].time(4);
	// The size byte below relies on this length: 16 identifier bytes + 3 + 24 + a closing zero + a
	// count byte + 4 counters of 5 bytes = 65 = 0x41.
	ASSERT_EQ(pir.size(), 24u);
	Bytes expected = {0x06, 0x05, 0x41};
	expected.insert(expected.end(), bpmread::kIds[1], bpmread::kIds[1] + 16);
	expected.insert(expected.end(), {0x00, 0x01, 0x04});
	expected.insert(expected.end(), pir.begin(), pir.end());
	// After two zeros a 0x03 goes in when the next byte is 0x03 or less. Counter 1 at zero, 01 00
	// 00 00 00, becomes 01 00 00 03 00 00, and tag 02 behind it needs another 0x03; tag 04 and the
	// final 0x80 need none. The first 0x03 here follows a single zero and is no escape but the
	// count byte, one less than the four counters.
	expected.insert(expected.end(),
			{0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00,
			 0x03, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0x00, 0x80});
	EXPECT_EQ(nals[1].bytes, expected);
	for (const bpmread::Nal &nal : nals) {
		EXPECT_EQ(nal.startCode, 4u);
		EXPECT_TRUE(bpmread::escaped_cleanly(nal.bytes));
		EXPECT_EQ(nal.bytes.back(), 0x80);
	}

	/* The times are calendar times of the moments in the timing record (CTS 40 ms ago, PIR 10 ms ago). */
	double cts = bpmread::parse_rfc3339(found[0].time(1));
	double pirSec = bpmread::parse_rfc3339(pir);
	EXPECT_NEAR(cts, before - 0.040, 2.0);
	// The 24 characters leave room for milliseconds only, so rounding can shift the distance of 30
	// ms by up to 1 ms.
	EXPECT_NEAR(pirSec - cts, 0.030, 0.0015);
	EXPECT_EQ(found[1].time(4), pir);
	EXPECT_EQ(found[2].time(4), pir);
}

TEST_F(BpmPackets, TimestampEntriesFollowTheOrderOfTheRecord)
{
	struct Case {
		int64_t fer, ferc;
		// One less than the number of entries: tags {1, 4} give 1, all four give 3.
		unsigned countByte;
		std::vector<int> tags;
	} cases[] = {
		{0, 0, 1, {1, 4}},       /* encode request unknown */
		{-5, 3, 1, {1, 4}},      /* request before the frame's time */
		{5, 0, 2, {1, 2, 4}},    /* completion unknown */
		{5, -2, 2, {1, 2, 4}},   /* completion before the request */
		{5, 3, 3, {1, 2, 3, 4}}, /* all four */
	};
	for (const Case &c : cases) {
		// With 5 and 3 the four times lie 50, 45, 42 and 30 ms in the past. An unusable request
		// takes its completion with it, as the -5/3 row shows.
		Bytes out = Inject("bpm_test_h264", kIdrH264, make_timing(50, c.fer, c.ferc, 20));
		std::vector<Metrics> found = bpmread::find_in_annexb(out.data(), out.size(), false);
		ASSERT_EQ(found.size(), 3u);
		EXPECT_EQ(found[0].countByte, c.countByte) << c.fer << "/" << c.ferc;
		std::vector<int> tags;
		double last = 0;
		for (const auto &t : found[0].times) {
			tags.push_back(t.first);
			double sec = bpmread::parse_rfc3339(t.second);
			EXPECT_GE(sec, last) << t.second;
			last = sec;
		}
		EXPECT_EQ(tags, c.tags) << c.fer << "/" << c.ferc;
	}
}

TEST_F(BpmPackets, HevcUnitsFollowTheStartCodeAndLayerOfThePacket)
{
	// The last two fields are the expected header bytes. The low bit of the packet's first header
	// byte is carried over (0x27 has it set, so 0x4E becomes 0x4F), and the second byte is copied
	// whole.
	struct Case {
		Bytes packet;
		uint8_t header0, header1;
	} cases[] = {
		{{0, 0, 1, 0x26, 0x01, 0xaf, 0x10}, 0x4E, 0x01},
		{{0, 0, 0, 1, 0x27, 0x03, 0xaf, 0x10}, 0x4F, 0x03},
	};
	for (const Case &c : cases) {
		Bytes out = Inject("bpm_test_hevc", c.packet, make_timing(30, 5, 3, 20));
		ASSERT_TRUE(StartsWith(out, c.packet));
		auto nals = bpmread::split_annexb(out.data() + c.packet.size(), out.size() - c.packet.size());
		ASSERT_EQ(nals.size(), 3u);
		for (const auto &nal : nals) {
			// Three bytes in both rows, although the second packet itself opens with a four-byte
			// code.
			EXPECT_EQ(nal.startCode, 3u);
			ASSERT_GE(nal.bytes.size(), 3u);
			EXPECT_EQ(nal.bytes[0], c.header0);
			EXPECT_EQ(nal.bytes[1], c.header1);
		}
		std::vector<Metrics> found = bpmread::find_in_annexb(out.data(), out.size(), true);
		ASSERT_EQ(found.size(), 3u);
		EXPECT_EQ(found[2].kind, Kind::TrackMetrics);
	}

	// Capturing starts after the good packets, so messages of theirs cannot satisfy the checks.
	// The packet without a start code must come back unchanged, with the cause and the general
	// failure both logged.
	outtest::LogCapture log;
	Bytes noStartCode = {0x26, 0x01, 0xaf, 0x10, 0x00};
	EXPECT_EQ(Inject("bpm_test_hevc", noStartCode, make_timing(30, 5, 3, 20)), noStartCode);
	EXPECT_FALSE(log.find("Annex-B start code not found").empty());
	EXPECT_FALSE(log.find("BPM injection processing failed").empty());
}

TEST_F(BpmPackets, Av1KeyframeGainsThreeMetadataObus)
{
	/* A temporal delimiter and a padding OBU stand in for the frame. */
	Bytes tu = {0x12, 0x00, 0x7a, 0x02, 0x55, 0x66};
	Bytes out = Inject("bpm_test_av1", tu, make_timing(30, 5, 3, 20));
	ASSERT_TRUE(StartsWith(out, tu));
	bool ok = false;
	std::vector<bpmread::Obu> obus = bpmread::split_obus(out.data(), out.size(), &ok);
	ASSERT_TRUE(ok);
	// The two OBUs given plus three appended; the loop starts at index 2 to pass over the given
	// ones.
	ASSERT_EQ(obus.size(), 5u);
	for (size_t i = 2; i < 5; i++) {
		EXPECT_EQ(obus[i].type, 5u);
		EXPECT_EQ(obus[i].payload[0], 6u); /* metadata type */
	}
	std::vector<Metrics> found = bpmread::find_in_av1(out.data(), out.size());
	ASSERT_EQ(found.size(), 3u);
	EXPECT_EQ(found[0].countByte, 3u);
	EXPECT_EQ(found[1].counters.size(), 4u);
	EXPECT_EQ(found[2].counters.size(), 3u);
}

TEST_F(BpmPackets, OtherCodecsGetNothingAppended)
{
	outtest::LogCapture log;
	Bytes vp9 = {0x82, 0x49, 0x83, 0x42, 0x00};
	EXPECT_EQ(Inject("bpm_test_vp9", vp9, make_timing(30, 5, 3, 20)), vp9);
	EXPECT_FALSE(log.find("BPM injection processing failed").empty());
}

TEST_F(BpmPackets, CountersRunPerTrackBetweenKeyframes)
{
	// The engine keeps rendering during the test, so the count can only be bracketed. The first
	// call takes its baseline between rendered0 and rendered1, the second reads between rendered2
	// and rendered3. With 100, 101, 105 and 106 the difference must lie between 105 - 101 = 4 and
	// 106 - 100 = 6.
	uint32_t rendered0 = zoz_get_total_frames();
	Inject("bpm_test_h264", kIdrH264, make_timing(30, 5, 3, 20), 0, 0);
	uint32_t rendered1 = zoz_get_total_frames();
	ASSERT_TRUE(outtest::wait_until([&] { return zoz_get_total_frames() >= rendered1 + 3; }, 10000));

	uint32_t rendered2 = zoz_get_total_frames();
	Bytes second = Inject("bpm_test_h264", kIdrH264, make_timing(30, 5, 3, 20), 30, 0);
	uint32_t rendered3 = zoz_get_total_frames();
	std::vector<Metrics> found = bpmread::find_in_annexb(second.data(), second.size(), false);
	ASSERT_EQ(found.size(), 3u);
	uint32_t diff = found[1].counter(1);
	EXPECT_GE(diff, rendered2 - rendered1);
	EXPECT_LE(diff, rendered3 - rendered0);

	/* Track 1 starts counting at its own first keyframe, even one with a PTS past 0. */
	Bytes firstOfTrack1 = Inject("bpm_test_h264", kIdrH264, make_timing(30, 5, 3, 20), 90, 1);
	found = bpmread::find_in_annexb(firstOfTrack1.data(), firstOfTrack1.size(), false);
	ASSERT_EQ(found.size(), 3u);
	// A baseline shared with track 0 would show here, as frames have gone by since that track's
	// first keyframe.
	EXPECT_EQ(found[1].counter(1), 0u);
	EXPECT_EQ(found[2].counter(1), 0u);
}

TEST_F(BpmPackets, EachOutputKeepsItsTablesUntilDestroyed)
{
	other = zoz_output_create("bpm_test_capture", "metrics capture 2", nullptr, nullptr);
	ASSERT_NE(other, nullptr);
	Inject("bpm_test_h264", kIdrH264, make_timing(30, 5, 3, 20), 0, 0, output);
	Inject("bpm_test_h264", kIdrH264, make_timing(30, 5, 3, 20), 0, 2, output);
	EXPECT_EQ(bpm_output_count(), 1u);
	Inject("bpm_test_h264", kIdrH264, make_timing(30, 5, 3, 20), 0, 0, other);
	EXPECT_EQ(bpm_output_count(), 2u);

	// The address of a local int serves as an output the callback has never met; destroying it
	// must leave both entries alone.
	int unknown = 0;
	bpm_destroy(reinterpret_cast<zoz_output_t *>(&unknown));
	EXPECT_EQ(bpm_output_count(), 2u);

	bpm_destroy(output);
	EXPECT_EQ(bpm_output_count(), 1u);
	bpm_destroy(other);
	EXPECT_EQ(bpm_output_count(), 0u);

	/* After a stop the next run starts from zero again. */
	ASSERT_TRUE(outtest::wait_until([&] { return zoz_get_total_frames() > 2; }, 10000));
	// More than two frames are rendered by now, so a new table that counted from zero instead of
	// from the current total would report them. The call also makes a new entry, which TearDown
	// removes.
	Bytes again = Inject("bpm_test_h264", kIdrH264, make_timing(30, 5, 3, 20), 300, 0, output);
	std::vector<Metrics> found = bpmread::find_in_annexb(again.data(), again.size(), false);
	ASSERT_EQ(found.size(), 3u);
	EXPECT_EQ(found[1].counter(1), 0u);
}
