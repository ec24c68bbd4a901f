// Several video renditions on one stream: the stream output sends them over one RTMP connection while the FLV
// dump writes the same tags to a file; our FLV tag reader checks every track in the dump and in the ingest's
// recording.

#include "output-test-fixture.hpp"
#include "flv-reader.hpp"

#include <cmath>
#include <map>

using namespace outtest;

namespace {

struct TrackStats {
	size_t sequence_headers = 0;
	size_t frames = 0;
	size_t keyframes = 0;
	bool first_frame_key = false;
	bool dts_monotonic = true;
	bool on_frame_grid = true; // every step is a whole number of frame times (frames may be skipped)
	uint32_t first_ts = 0;
	uint32_t last_ts = 0;
	std::string fourcc;
};

std::map<uint8_t, TrackStats> video_tracks(const flvread::File &f)
{
	std::map<uint8_t, TrackStats> tracks;
	for (const auto &tag : f.tags) {
		for (const auto &item : tag.video) {
			TrackStats &t = tracks[item.track];
			t.fourcc = item.fourcc;
			if (item.sequence_header) {
				t.sequence_headers++;
				continue;
			}
			if (item.end_of_sequence)
				continue;
			if (t.frames == 0) {
				t.first_frame_key = item.keyframe;
				t.first_ts = tag.timestamp;
			} else if (tag.timestamp <= t.last_ts) {
				t.dts_monotonic = false;
			} else {
				double step = (double)(tag.timestamp - t.last_ts);
				double frames = std::round(step * kFps / 1000.0);
				if (frames < 1.0 || std::abs(step - frames * 1000.0 / kFps) > 1.5)
					t.on_frame_grid = false;
			}
			t.last_ts = tag.timestamp;
			t.frames++;
			t.keyframes += item.keyframe;
		}
	}
	return tracks;
}

std::map<int, size_t> audio_tags(const flvread::File &f)
{
	std::map<int, size_t> n;
	for (const auto &tag : f.tags)
		if (tag.type == flvread::kAudio)
			n[flvread::audio_track(tag)]++;
	return n;
}

class MultitrackTest : public ::testing::Test {
protected:
	void SetUp() override { engine.start(); }
	void TearDown() override { engine.stop(); }
	OutputEngine engine;
};

// Two renditions (canvas size and half size) of one encoder group and two audio tracks (live and archive) stream
// together: the dump and the ingest both hold every track, each starting with its configuration and a keyframe, with
// timestamps that only grow and cover the streamed time at the canvas frame rate.
TEST_F(MultitrackTest, TwoRenditionsReachTheIngestAndTheDump)
{
	OUTTEST_REQUIRE_NGINX();
	NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();
	TempDir dir;
	const std::string dump_path = dir.file("dump.flv");

	zoz_encoder_group_t *group = zoz_encoder_group_create();
	ASSERT_NE(group, nullptr);
	zoz_encoder_t *full = create_x264("multitrack video video encoder 0", 800);
	zoz_encoder_t *half = create_x264("multitrack video video encoder 1", 300);
	ASSERT_NE(full, nullptr);
	ASSERT_NE(half, nullptr);
	zoz_encoder_set_scaled_size(half, kCanvasCx / 2, kCanvasCy / 2);
	ASSERT_TRUE(zoz_encoder_group_add(group, full));
	ASSERT_TRUE(zoz_encoder_group_add(group, half));
	zoz_encoder_t *audio = create_aac("multitrack video live audio 0");
	zoz_encoder_t *vod = create_aac("multitrack video vod audio 0", 96, 1);
	ASSERT_NE(audio, nullptr);
	ASSERT_NE(vod, nullptr);
	zoz_service_t *service = create_custom_service(nginx.url(), "multitrack");

	zoz_output_t *stream = zoz_output_create("rtmp_output", "rtmp multitrack video", nullptr, nullptr);
	zoz_data_t *ds = zoz_data_create();
	zoz_data_set_string(ds, "path", dump_path.c_str());
	zoz_output_t *dump = zoz_output_create("flv_output", "flv multitrack video", ds, nullptr);
	zoz_data_release(ds);
	ASSERT_NE(stream, nullptr);
	ASSERT_NE(dump, nullptr);
	for (zoz_output_t *out : {stream, dump}) {
		zoz_output_set_video_encoder2(out, full, 0);
		zoz_output_set_video_encoder2(out, half, 1);
		zoz_output_set_audio_encoder(out, audio, 0);
		zoz_output_set_audio_encoder(out, vod, 1);
	}
	zoz_output_set_service(stream, service);
	zoz_output_set_reconnect_settings(stream, 0, 0);

	{
		SignalLog stream_signals(stream);
		SignalLog dump_signals(dump);
		ASSERT_TRUE(zoz_output_start(stream));
		ASSERT_TRUE(stream_signals.wait_for("start", 15000)) << stream_signals.last("stop").last_error;
		ASSERT_TRUE(zoz_output_start(dump));
		ASSERT_TRUE(dump_signals.wait_for("start", 15000)) << dump_signals.last("stop").last_error;

		ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_frames(dump) >= 3 * (int)kFps; }, 20000));
		zoz_output_stop(dump);
		zoz_output_stop(stream);
		ASSERT_TRUE(dump_signals.wait_for("stop", 15000));
		ASSERT_TRUE(stream_signals.wait_for("stop", 15000));
		EXPECT_EQ(stream_signals.last("stop").code, ZOZ_OUTPUT_SUCCESS)
			<< stream_signals.last("stop").last_error;
		EXPECT_EQ(dump_signals.last("stop").code, ZOZ_OUTPUT_SUCCESS) << dump_signals.last("stop").last_error;
		EXPECT_GT(zoz_output_get_total_bytes(stream), 10000u);
	}
	std::string rec = nginx.recording("multitrack");
	ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(rec); }, 5000));
	nginx.stop();

	// nginx does not know the extended tags: it records them as they came but keeps none of their codec
	// configurations and starts its file at the first classic keyframe, so the recording's extra track is
	// checked for frames and timing only.
	struct Source {
		const char *what;
		std::string path;
		bool extra_tracks_complete;
	} sources[] = {{"dump", dump_path, true}, {"ingest recording", rec, false}};
	for (const Source &src : sources) {
		SCOPED_TRACE(src.what);
		flvread::File f = flvread::read_file(src.path);
		ASSERT_TRUE(f.ok) << f.error;
		// Both audio tracks (live and archive), about 47 AAC frames a second each.
		auto audio_per_track = audio_tags(f);
		EXPECT_EQ(audio_per_track.count(-1), 0u);
		EXPECT_GT(audio_per_track[0], 100u);
		EXPECT_GT(audio_per_track[1], 100u);
		auto tracks = video_tracks(f);
		ASSERT_EQ(tracks.size(), 2u);
		for (uint8_t id : {0, 1}) {
			SCOPED_TRACE("track " + std::to_string(id));
			ASSERT_TRUE(tracks.count(id));
			const TrackStats &t = tracks[id];
			EXPECT_EQ(t.fourcc, "avc1");
			EXPECT_GE(t.frames, 2u * kFps);
			if (id == 0 || src.extra_tracks_complete) {
				EXPECT_GE(t.sequence_headers, 1u);
				EXPECT_TRUE(t.first_frame_key);
			}
			EXPECT_GE(t.keyframes, 2u); // 1 s keyframe interval over about three seconds
			EXPECT_TRUE(t.dts_monotonic);
			EXPECT_TRUE(t.on_frame_grid);
		}
		// Both renditions start together (one encoder group).
		if (src.extra_tracks_complete) {
			EXPECT_EQ(tracks[0].first_ts, tracks[1].first_ts);
		}

		// The first track is plain AVC, so a stock reader plays it at the canvas size.
		ProbeResult probe = ffprobe(src.path);
		ASSERT_TRUE(probe.ok);
		ASSERT_NE(probe.first("video"), nullptr) << probe.json;
		EXPECT_EQ(probe.first("video")->codec_name, "h264");
		EXPECT_EQ(probe.first("video")->width, (int)kCanvasCx);
		EXPECT_EQ(probe.first("video")->height, (int)kCanvasCy);
	}

	zoz_output_release(dump);
	zoz_output_release(stream);
	zoz_service_release(service);
	zoz_encoder_release(vod);
	zoz_encoder_release(audio);
	zoz_encoder_release(half);
	zoz_encoder_release(full);
	zoz_encoder_group_destroy(group);
}

// A dump whose folder does not exist ends with the bad-path code and says which file it could not open.
TEST_F(MultitrackTest, DumpToAMissingFolderStopsWithBadPath)
{
	TempDir dir;
	const std::string path = dir.file("missing/dump.flv");
	zoz_encoder_t *video = create_x264("dump video");
	zoz_encoder_t *audio = create_aac("dump audio");
	zoz_data_t *ds = zoz_data_create();
	zoz_data_set_string(ds, "path", path.c_str());
	zoz_output_t *dump = zoz_output_create("flv_output", "flv multitrack video", ds, nullptr);
	zoz_data_release(ds);
	ASSERT_NE(dump, nullptr);
	zoz_output_set_video_encoder(dump, video);
	zoz_output_set_audio_encoder(dump, audio, 0);
	{
		SignalLog signals(dump);
		ASSERT_TRUE(zoz_output_start(dump));
		ASSERT_TRUE(signals.wait_for("stop", 10000));
		EXPECT_EQ(signals.last("stop").code, ZOZ_OUTPUT_BAD_PATH);
		EXPECT_NE(signals.last("stop").last_error.find("dump.flv"), std::string::npos);
		EXPECT_EQ(signals.count("start"), 0u);
	}
	EXPECT_FALSE(std::filesystem::exists(path));
	zoz_output_release(dump);
	zoz_encoder_release(audio);
	zoz_encoder_release(video);
}

} // namespace
