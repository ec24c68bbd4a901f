/* The metrics on real encoded streams: x264 through an engine output with the callback registered as the
 * multitrack output does it, and HEVC and AV1 packets made by the ffmpeg command line. The dumps are read back
 * with our own reader and must still decode with ffmpeg. */

#include "bpm-fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

using bpmread::Bytes;
using bpmread::Kind;
using bpmread::Metrics;
using namespace bpmtest;

namespace {

// Units are written back to back with nothing between them, so framing such as start codes or IVF
// headers must already be part of them.
void WriteFile(const std::string &path, const std::vector<Bytes> &units)
{
	std::ofstream f(path, std::ios::binary);
	for (const Bytes &u : units)
		f.write((const char *)u.data(), (std::streamsize)u.size());
}

Bytes ReadFile(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

/* Frames ffmpeg decodes from `path`; -1 when it reports an error. The AV1 decoder's notice about metadata of a
 * type it does not know (our type 6) is expected. */
int DecodedFrames(const std::string &path)
{
	int status = 0;
	std::string log = outtest::run_capture(
		"ffmpeg -nostdin -v error -i " + outtest::shell_quote(path) + " -f null - 2>&1", &status);
	std::string errors;
	size_t start = 0;
	while (start < log.size()) {
		size_t end = log.find('\n', start);
		std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
		start = end == std::string::npos ? log.size() : end + 1;
		if (line.find("Unknown Metadata OBU type 6") == std::string::npos &&
		    line.find("Last message repeated") == std::string::npos && !line.empty())
			errors += line + "\n";
	}
	// ffmpeg can print errors and still exit with 0, so a line left after the filter counts as a
	// failure just as a bad status does.
	if (status != 0 || !errors.empty()) {
		ADD_FAILURE() << errors;
		return -1;
	}
	std::string count = outtest::run_capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
						 "stream=nb_read_frames -of csv=p=0 " +
						 outtest::shell_quote(path) + " 2>/dev/null");
	return atoi(count.c_str());
}

bool HaveEncoder(const char *name)
{
	std::string list = outtest::run_capture("ffmpeg -hide_banner -encoders 2>/dev/null");
	// The spaces on both sides make it match a whole name in the list, not a part of a longer one.
	return list.find(std::string(" ") + name + " ") != std::string::npos;
}

/* Packets of a file as ffprobe's demuxer finds them: (bytes, keyframe). In IVF files ffprobe's position is that
 * of the 12-byte frame header. */
std::vector<std::pair<Bytes, bool>> SplitPackets(const std::string &path)
{
	std::vector<std::pair<Bytes, bool>> packets;
	std::string json =
		outtest::run_capture("ffprobe -v error -show_packets -show_entries packet=pos,size,flags -of json " +
				     outtest::shell_quote(path) + " 2>/dev/null");
	Bytes all = ReadFile(path);
	// The first packet of an IVF file is reported at 32, and its data starts at 32 + 12 = 44.
	size_t skip = all.size() >= 4 && memcmp(all.data(), "DKIF", 4) == 0 ? 12 : 0;
	zoz_data_t *root = zoz_data_create_from_json(json.c_str());
	zoz_data_array_t *list = root ? zoz_data_get_array(root, "packets") : nullptr;
	// A reply that does not parse leaves `list` null and the result empty; the caller's minimum
	// packet count catches that.
	for (size_t i = 0; list && i < zoz_data_array_count(list); i++) {
		zoz_data_t *p = zoz_data_array_item(list, i);
		size_t pos = (size_t)atoll(zoz_data_get_string(p, "pos")) + skip;
		size_t size = (size_t)atoll(zoz_data_get_string(p, "size"));
		bool key = strchr(zoz_data_get_string(p, "flags"), 'K') != nullptr;
		zoz_data_release(p);
		if (pos + size > all.size()) {
			ADD_FAILURE() << "packet " << i << " past the end of " << path;
			break;
		}
		packets.emplace_back(Bytes(all.begin() + (long)pos, all.begin() + (long)(pos + size)), key);
	}
	zoz_data_array_release(list);
	zoz_data_release(root);
	return packets;
}

/* An IVF file with the header of `source` (same size, rate and frame count) around `frames`. */
void WriteIvf(const std::string &path, const std::string &source, const std::vector<Bytes> &frames)
{
	Bytes header = ReadFile(source);
	// The first 32 bytes are the file header. Its frame count stays right as long as the caller
	// passes one frame per source packet.
	header.resize(32);
	std::vector<Bytes> units = {header};
	for (size_t i = 0; i < frames.size(); i++) {
		Bytes frameHeader(12, 0);
		// The size is that of the marked frame, which on keyframes is larger than in the source.
		// Both fields are little-endian: a size of 300 (0x012C) is written as 2C 01 00 00. The
		// eight bytes after it hold the frame's index as its timestamp.
		for (int b = 0; b < 4; b++)
			frameHeader[b] = (uint8_t)(frames[i].size() >> (8 * b));
		for (int b = 0; b < 8; b++)
			frameHeader[4 + b] = (uint8_t)((uint64_t)i >> (8 * b));
		units.push_back(frameHeader);
		units.push_back(frames[i]);
	}
	WriteFile(path, units);
}

} // namespace

TEST(BpmStream, X264KeyframesCarryTheCountsBetweenThem)
{
	if (!outtest::have_program("ffmpeg") || !outtest::have_program("ffprobe"))
		GTEST_SKIP() << "ffmpeg/ffprobe missing";
	outtest::OutputEngine engine;
	engine.start();
	register_types();
	{
		// The sink outlives a single test, so packets captured earlier have to go before this
		// output starts.
		std::lock_guard lock(sink().mutex);
		sink().packets.clear();
	}

	zoz_encoder_t *x264 = outtest::create_x264("metrics x264", 300, "ultrafast");
	ASSERT_NE(x264, nullptr);
	zoz_output_t *output = zoz_output_create("bpm_test_capture", "metrics stream", nullptr, nullptr);
	ASSERT_NE(output, nullptr);
	zoz_output_set_video_encoder(output, x264);
	// Registered before the start, so that the first keyframe already passes through it and sets
	// the zero point of the counters.
	zoz_output_add_packet_callback(output, bpm_inject, nullptr);

	double started = wall_now();
	ASSERT_TRUE(zoz_output_start(output));
	EXPECT_TRUE(outtest::wait_until([] { return sink().keyframes() >= 5; }, 60000));
	/* The parameter sets travel apart from the packets; a raw stream file starts with them. */
	uint8_t *header = nullptr;
	size_t headerSize = 0;
	EXPECT_TRUE(zoz_encoder_get_extra_data(x264, &header, &headerSize));
	Bytes parameterSets = header ? Bytes(header, header + headerSize) : Bytes();
	zoz_output_stop(output);
	// Packets can arrive until the output is inactive, and one reaching the callback after
	// bpm_destroy would create the output's entry anew. Hence the order: stop, wait, remove the
	// callback, destroy, and only then expect no entries.
	EXPECT_TRUE(outtest::wait_until([&] { return !zoz_output_active(output); }, 20000));
	zoz_output_remove_packet_callback(output, bpm_inject, nullptr);
	bpm_destroy(output);
	double ended = wall_now();
	EXPECT_EQ(bpm_output_count(), 0u);

	std::vector<Captured> packets = sink().copy();
	zoz_output_release(output);
	zoz_encoder_release(x264);

	std::vector<Bytes> dump;
	std::vector<size_t> keyIndex;
	std::vector<std::vector<Metrics>> keyMetrics;
	for (const Captured &p : packets) {
		if (p.type != ZOZ_ENCODER_VIDEO)
			continue;
		std::vector<Metrics> found = bpmread::find_in_annexb(p.data.data(), p.data.size(), false);
		if (p.keyframe) {
			// Taken before the push_back below, so it is the keyframe's own index among the video
			// packets; audio was skipped above and does not count.
			keyIndex.push_back(dump.size());
			keyMetrics.push_back(found);
		} else {
			EXPECT_TRUE(found.empty()) << "delta frame " << dump.size();
		}
		dump.push_back(p.data);
	}
	ASSERT_GE(keyMetrics.size(), 4u);

	for (size_t k = 0; k < keyMetrics.size(); k++) {
		SCOPED_TRACE("keyframe " + std::to_string(k));
		const std::vector<Metrics> &m = keyMetrics[k];
		ASSERT_EQ(m.size(), 3u);
		ASSERT_EQ(m[0].kind, Kind::Timestamps);
		ASSERT_EQ(m[1].kind, Kind::StreamMetrics);
		ASSERT_EQ(m[2].kind, Kind::TrackMetrics);

		double cts = bpmread::parse_rfc3339(m[0].time(1));
		double pir = bpmread::parse_rfc3339(m[0].time(4));
		EXPECT_GE(cts, started - 1.0);
		EXPECT_LE(pir, ended + 1.0);
		double last = 0;
		for (const auto &t : m[0].times) {
			double sec = bpmread::parse_rfc3339(t.second);
			EXPECT_GE(sec, last);
			last = sec;
		}
		EXPECT_EQ(m[1].time(4), m[0].time(4));

		uint32_t rendered = m[1].counter(1), dropped = m[1].counter(3), sent = m[1].counter(4);
		uint32_t input = m[2].counter(1), skipped = m[2].counter(2), encoded = m[2].counter(3);
		if (k == 0) {
			for (uint32_t v : {rendered, m[1].counter(2), dropped, sent, input, skipped, encoded})
				EXPECT_EQ(v, 0u);
			continue;
		}
		/* The output counts a frame once it was handed on, so a keyframe sees the frames of the previous
		 * group exactly; the encoder and the canvas run slightly ahead of the output, never by a group. */
		uint32_t group = (uint32_t)(keyIndex[k] - keyIndex[k - 1]);
		// Keyframes at indices 60 and 120 make a group of 60: the earlier keyframe is counted, the
		// current one is not, as it has yet to be handed on.
		EXPECT_EQ(sent, group);
		EXPECT_EQ(dropped, 0u);
		EXPECT_NEAR((double)encoded, group, 5);
		EXPECT_NEAR((double)input, group, 10);
		EXPECT_NEAR((double)rendered, group, 10);
		EXPECT_LE(skipped, input);

		double previousCts = bpmread::parse_rfc3339(keyMetrics[k - 1][0].time(1));
		// At a rate of 30, for example, a group of 60 frames puts the two times 2 s apart.
		EXPECT_NEAR(cts - previousCts, group / (double)outtest::kFps, 0.25);
	}

	outtest::TempDir dir;
	std::string path = dir.file("stream.h264");
	// Counted before the parameter sets go in, which are a unit of the file but no frame. They
	// lead the file because a decoder needs them before the first slice.
	size_t frames = dump.size();
	dump.insert(dump.begin(), parameterSets);
	WriteFile(path, dump);
	EXPECT_EQ(DecodedFrames(path), (int)frames);

	/* ffmpeg's own SEI parser sees the three identifiers once per keyframe. */
	std::string trace = outtest::run_capture("ffmpeg -nostdin -v trace -i " + outtest::shell_quote(path) +
						 " -c copy -bsf:v trace_headers -f null - 2>&1");
	// The filter prints values in decimal, so 0x0a is looked for as "= 10", and the newline keeps
	// 100 from matching.
	for (int firstByte : {0x0a, 0xca, 0xf1}) {
		std::string needle = "= " + std::to_string(firstByte) + "\n";
		size_t count = 0;
		// For each identifier in the trace the text from the next '=' on is compared with the
		// needle and a match adds 1, so identifiers of other SEI messages are passed over.
		for (size_t at = trace.find("uuid_iso_iec_11578[0] "); at != std::string::npos;
		     at = trace.find("uuid_iso_iec_11578[0] ", at + 1))
			count += trace.compare(trace.find('=', at), needle.size(), needle) == 0;
		EXPECT_EQ(count, keyMetrics.size()) << "identifier starting " << firstByte;
	}
}

TEST(BpmStream, HevcAndAv1PacketsFromFfmpegGainReadablePayloads)
{
	if (!outtest::have_program("ffmpeg") || !outtest::have_program("ffprobe"))
		GTEST_SKIP() << "ffmpeg/ffprobe missing";
	// 45 frames with a keyframe interval of 15 give keyframes at 0, 15 and 30, the three asked for
	// after the packet loop. For libx265, scenecut=0 and min-keyint=15 keep further ones from
	// being placed in between.
	struct Case {
		const char *ffmpegEncoder;
		const char *args;
		const char *file;
		const char *testEncoder;
	} cases[] = {
		{"libx265", "-c:v libx265 -x265-params keyint=15:min-keyint=15:scenecut=0:log-level=none -f hevc",
		 "clip.hevc", "bpm_test_hevc"},
		{"libsvtav1", "-c:v libsvtav1 -g 15 -preset 12 -f ivf", "clip.ivf", "bpm_test_av1"},
		{"libaom-av1", "-c:v libaom-av1 -g 15 -cpu-used 8 -f ivf", "clip-aom.ivf", "bpm_test_av1"},
	};

	outtest::OutputEngine engine;
	engine.start();
	register_types();
	zoz_output_t *output = zoz_output_create("bpm_test_capture", "metrics ffmpeg", nullptr, nullptr);
	ASSERT_NE(output, nullptr);
	outtest::TempDir dir;

	size_t ran = 0;
	for (const Case &c : cases) {
		// A missing encoder skips its row; the test as a whole is skipped when no row ran.
		if (!HaveEncoder(c.ffmpegEncoder))
			continue;
		SCOPED_TRACE(c.ffmpegEncoder);
		ran++;
		std::string source = dir.file(c.file);
		int status = 0;
		outtest::run_capture("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=30 -frames:v 45 " +
					     std::string(c.args) + " -y " + outtest::shell_quote(source) + " 2>&1",
				     &status);
		ASSERT_EQ(status, 0);
		std::vector<std::pair<Bytes, bool>> units = SplitPackets(source);
		ASSERT_GE(units.size(), 45u);

		// This encoder encodes nothing here: it goes into the packets so that the callback can
		// tell the codec, while the bytes come from ffmpeg.
		zoz_encoder_t *encoder = zoz_video_encoder_create(c.testEncoder, c.testEncoder, nullptr, nullptr);
		ASSERT_NE(encoder, nullptr);
		std::vector<Bytes> out;
		size_t keyframes = 0;
		bool hevc = strcmp(c.testEncoder, "bpm_test_hevc") == 0;
		for (size_t i = 0; i < units.size(); i++) {
			encoder_packet packet = make_packet(encoder, units[i].first, units[i].second, (int64_t)i);
			encoder_packet_time timing = make_timing(40, 5, 3, 20);
			bpm_inject(output, &packet, &timing, nullptr);
			Bytes bytes(packet.data, packet.data + packet.size);
			zoz_encoder_packet_release(&packet);

			std::vector<Metrics> found = hevc ? bpmread::find_in_annexb(bytes.data(), bytes.size(), true)
							  : bpmread::find_in_av1(bytes.data(), bytes.size());
			if (units[i].second) {
				keyframes++;
				ASSERT_EQ(found.size(), 3u) << "packet " << i;
				EXPECT_EQ(found[0].countByte, 3u);
				EXPECT_EQ(found[2].counters.size(), 3u);
			} else {
				EXPECT_TRUE(found.empty()) << "packet " << i;
				EXPECT_EQ(bytes, units[i].first);
			}
			out.push_back(bytes);
		}
		EXPECT_GE(keyframes, 3u);
		// The next row uses the same output with another encoder, so its counters must begin
		// afresh.
		bpm_destroy(output);
		zoz_encoder_release(encoder);

		std::string marked = dir.file(std::string("marked-") + c.file);
		// Annex-B units carry their own start codes and can simply be joined; AV1 frames need IVF
		// frame headers with their new sizes.
		if (hevc)
			WriteFile(marked, out);
		else
			WriteIvf(marked, source, out);
		// The source file sets the expected count. If both decodes fail they compare equal at -1,
		// but DecodedFrames has recorded the failures itself by then.
		EXPECT_EQ(DecodedFrames(marked), DecodedFrames(source));
	}
	zoz_output_release(output);
	// Comes after the release, because GTEST_SKIP returns from the test at once.
	if (!ran)
		GTEST_SKIP() << "no HEVC or AV1 encoder in ffmpeg";
}
