// The null output runs encoders without a destination (the setup wizard's encoder test).

#include "output-test-fixture.hpp"

#include <dirent.h>
#include <sched.h>

#include <fstream>
#include <map>

using namespace outtest;

namespace {

// Each thread of this process: id -> name.
std::map<int, std::string> process_threads()
{
	std::map<int, std::string> threads;
	DIR *dir = opendir("/proc/self/task");
	if (!dir)
		return threads;
	while (dirent *entry = readdir(dir)) {
		int tid = atoi(entry->d_name);
		if (tid <= 0)
			continue;
		std::ifstream comm("/proc/self/task/" + std::string(entry->d_name) + "/comm");
		std::string name;
		std::getline(comm, name);
		threads[tid] = name;
	}
	closedir(dir);
	return threads;
}

class NullOutputTest : public ::testing::Test {
protected:
	void SetUp() override { engine.start(); }
	void TearDown() override { engine.stop(); }
	OutputEngine engine;
};

// Created as the wizard creates it, it takes the packets of both encoders, counts the frames and the bytes it
// was handed, and stops cleanly.
TEST_F(NullOutputTest, CountsFramesAndStops)
{
	zoz_encoder_t *video = zoz_video_encoder_create("zoz_x264", "test_x264", nullptr, nullptr);
	zoz_encoder_t *audio = zoz_audio_encoder_create("ffmpeg_aac", "test_aac", nullptr, 0, nullptr);
	zoz_output_t *out = zoz_output_create("null_output", "null", nullptr, nullptr);
	ASSERT_NE(video, nullptr);
	ASSERT_NE(audio, nullptr);
	ASSERT_NE(out, nullptr);
	EXPECT_STREQ(zoz_output_get_name(out), "null");
	zoz_encoder_set_video(video, zoz_get_video());
	zoz_encoder_set_audio(audio, zoz_get_audio());
	zoz_output_set_video_encoder(out, video);
	zoz_output_set_audio_encoder(out, audio, 0);

	{
		SignalLog signals(out);
		ASSERT_TRUE(zoz_output_start(out));
		ASSERT_TRUE(signals.wait_for("start", 10000)) << signals.last("stop").last_error;
		ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_frames(out) >= (int)kFps; }, 15000));

		// The encoding threads (the engine's and libx264's own, started while the output started) give way to
		// the render loop when it wakes; the render loop and the caller keep the normal policy.
		int batch_workers = 0;
		for (const auto &[tid, name] : process_threads()) {
			int policy = sched_getscheduler(tid);
			if (name.rfind("encoder: ", 0) == 0)
				EXPECT_EQ(policy, SCHED_BATCH) << name;
			else if (name.rfind("vevado: graphic", 0) == 0)
				EXPECT_EQ(policy, SCHED_OTHER) << name;
			else if (policy == SCHED_BATCH)
				batch_workers++;
		}
		EXPECT_GT(batch_workers, 0) << "libx264's threads";
		EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
		EXPECT_GT(zoz_output_get_total_bytes(out), 0u);
		EXPECT_GE(zoz_encoder_get_encoded_frames(video), (uint32_t)kFps);
		zoz_output_stop(out);
		ASSERT_TRUE(signals.wait_for("deactivate", 10000));
		EXPECT_EQ(signals.last("stop").code, ZOZ_OUTPUT_SUCCESS);
	}
	EXPECT_FALSE(zoz_output_active(out));
	EXPECT_FALSE(zoz_encoder_active(video));

	zoz_output_release(out);
	zoz_encoder_release(audio);
	zoz_encoder_release(video);
}

} // namespace
