// The replay buffer: a save writes the last N seconds from a keyframe, names files without overwriting, and reports
// them through "saved" and "get_last_replay".

#include "output-test-fixture.hpp"

#include <algorithm>

using namespace outtest;

namespace {

class ReplayBufferTest : public EncoderPairTest {
protected:
	zoz_output_t *create_replay(int max_time_sec)
	{
		zoz_data_t *s = zoz_data_create();
		zoz_data_set_string(s, "directory", dir.path.c_str());
		zoz_data_set_string(s, "format", "Replay %CCYY-%MM-%DD %hh-%mm-%ss");
		zoz_data_set_string(s, "extension", "mkv");
		zoz_data_set_bool(s, "allow_spaces", false);
		zoz_data_set_int(s, "max_time_sec", max_time_sec);
		zoz_data_set_int(s, "max_size_mb", 512);
		zoz_output_t *out = zoz_output_create("replay_buffer", "ReplayBuffer", s, nullptr);
		zoz_data_release(s);
		if (out) {
			zoz_output_set_video_encoder(out, video);
			zoz_output_set_audio_encoder(out, audio, 0);
		}
		return out;
	}

	static std::string last_replay(zoz_output_t *out)
	{
		calldata_t cd = {};
		const char *path = nullptr;
		std::string result = "<no procedure>";
		if (proc_handler_call(zoz_output_get_proc_handler(out), "get_last_replay", &cd))
			result = calldata_get_string(&cd, "path", &path) && path ? path : "<no path>";
		calldata_free(&cd);
		return result;
	}

	static void save(zoz_output_t *out)
	{
		calldata_t cd = {};
		EXPECT_TRUE(proc_handler_call(zoz_output_get_proc_handler(out), "save", &cd));
		calldata_free(&cd);
	}
};

struct SavedCounter {
	std::atomic<int> count{0};
	static void on_saved(void *data, calldata_t *) { static_cast<SavedCounter *>(data)->count++; }
};

int video_frames(const std::string &path)
{
	int status = 0;
	std::string out = run_capture("timeout 60 ffprobe -v error -count_frames -select_streams v:0 -show_entries "
				      "stream=nb_read_frames -of csv=p=0 " +
					      shell_quote(path) + " 2>/dev/null",
				      &status);
	return status == 0 && !out.empty() ? atoi(out.c_str()) : -1;
}

} // namespace

TEST_F(ReplayBufferTest, SaveWritesTheLastSecondsAndReportsThePath)
{
	constexpr int kSeconds = 2;
	zoz_output_t *out = create_replay(kSeconds);
	ASSERT_NE(out, nullptr);
	SavedCounter saved;
	signal_handler_t *sh = zoz_output_get_signal_handler(out);
	signal_handler_connect(sh, "saved", SavedCounter::on_saved, &saved);
	SignalLog log(out);

	EXPECT_EQ(last_replay(out), "");
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start", 15000));
	// Let more than twice the buffer length go by, so the save must drop the oldest part.
	os_sleep_ms((kSeconds * 2 + 1) * 1000);

	save(out);
	ASSERT_TRUE(wait_until([&] { return saved.count.load() == 1; }, 10000));
	std::string first = last_replay(out);
	save(out);
	ASSERT_TRUE(wait_until([&] { return saved.count.load() == 2; }, 10000));
	std::string second = last_replay(out);

	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("stop", 15000));
	EXPECT_EQ(log.last("stop").code, 0);

	// Both saves are kept under their own names in the folder, without spaces.
	EXPECT_NE(first, second);
	for (const std::string &path : {first, second}) {
		SCOPED_TRACE(path);
		ASSERT_TRUE(std::filesystem::exists(path));
		EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir.path));
		EXPECT_EQ(std::filesystem::path(path).extension(), ".mkv");
		EXPECT_EQ(std::filesystem::path(path).filename().string().find(' '), std::string::npos);

		// With a keyframe every second the file holds exactly the last N seconds of pictures.
		EXPECT_NEAR(video_frames(path), kSeconds * (int)kFps, 1);
		ProbeResult probe = ffprobe(path);
		ASSERT_TRUE(probe.ok);
		EXPECT_NEAR(probe.duration, kSeconds, 0.1);
		ASSERT_NE(probe.first("audio"), nullptr);
		EXPECT_EQ(probe.first("video")->width, (int)kCanvasCx);
	}

	signal_handler_disconnect(sh, "saved", SavedCounter::on_saved, &saved);
	log.disconnect();
	zoz_output_release(out);
}
