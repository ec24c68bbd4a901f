// A graceful stop keeps the frames the codecs still hold: the tail of a recording reaches the file, audio and
// video end together, and encoders shared with a running output keep going.

#include "output-test-fixture.hpp"

#include <sstream>

using namespace outtest;

namespace {

constexpr double kAacFrameSec = 1024.0 / kSampleRate;
constexpr double kRoundingSec = 0.002; // Matroska keeps milliseconds

struct StreamCount {
	long long frames = -1; // frames ffprobe read from the stream
	double end = 0.0;      // end of the stream's last frame, seconds
};

// Frame count and end time of the first stream of `type` ("v" or "a") in `path`.
StreamCount probe_stream(const std::string &path, const char *type)
{
	StreamCount sc;
	int status = 0;
	std::string out = run_capture("timeout 60 ffprobe -v error -count_frames -select_streams " + std::string(type) +
					      ":0 -show_entries stream=nb_read_frames -of csv=p=0 " +
					      shell_quote(path) + " 2>/dev/null",
				      &status);
	if (status != 0 || out.empty())
		return sc;
	sc.frames = atoll(out.c_str());

	out = run_capture("timeout 60 ffprobe -v error -select_streams " + std::string(type) +
				  ":0 -show_entries packet=pts_time,duration_time -of csv=p=0 " + shell_quote(path) +
				  " 2>/dev/null",
			  &status);
	std::stringstream ss(out);
	for (std::string line; std::getline(ss, line);) {
		double pts = 0.0, duration = 0.0;
		if (sscanf(line.c_str(), "%lf,%lf", &pts, &duration) >= 1)
			sc.end = std::max(sc.end, pts + duration);
	}
	return sc;
}

class StopDrainTest : public EncoderPairTest {
protected:
	// veryfast keeps a lookahead of several frames inside the codec.
	StopDrainTest() : EncoderPairTest("veryfast") {}

	zoz_output_t *create_recording(const std::string &path)
	{
		zoz_data_t *s = zoz_data_create();
		zoz_data_set_string(s, "path", path.c_str());
		zoz_output_t *output = zoz_output_create("ffmpeg_muxer", "drain recording", s, nullptr);
		zoz_data_release(s);
		if (output) {
			zoz_output_set_video_encoder(output, video);
			zoz_output_set_audio_encoder(output, audio, 0);
		}
		return output;
	}
};

TEST_F(StopDrainTest, GracefulStopWritesEveryFrameTheEncoderWasGiven)
{
	const std::string path = dir.file("drain.mkv");
	zoz_output_t *output = create_recording(path);
	ASSERT_NE(output, nullptr);
	SignalLog log(output);

	ASSERT_TRUE(zoz_output_start(output));
	ASSERT_TRUE(log.wait_for("start", 15000));
	// About two seconds of material: 60 frames counted by the encoder.
	ASSERT_TRUE(wait_until([&] { return zoz_encoder_get_encoded_frames(video) >= 2 * kFps; }, 20000));
	zoz_output_stop(output);
	ASSERT_TRUE(log.wait_for("stop", 20000));
	EXPECT_EQ(log.last("stop").code, 0);
	log.disconnect();
	zoz_output_release(output);

	// Every packet the codec produced, its delayed tail included, is one frame in the file.
	const long long encoded = zoz_encoder_get_encoded_frames(video);
	StreamCount v = probe_stream(path, "v");
	StreamCount a = probe_stream(path, "a");
	EXPECT_EQ(v.frames, encoded);
	EXPECT_GE(v.frames, 2 * (long long)kFps);
	// The tail of the video is not cut off: both streams end within one AAC frame (1024 samples) of each other.
	EXPECT_NEAR(a.end, v.end, kAacFrameSec + kRoundingSec);
}

TEST_F(StopDrainTest, SharedEncodersKeepRunningUntilTheirLastOutputStops)
{
	const std::string first_path = dir.file("first.mkv");
	const std::string second_path = dir.file("second.mkv");
	zoz_output_t *first = create_recording(first_path);
	zoz_output_t *second = create_recording(second_path);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	SignalLog first_log(first);
	SignalLog second_log(second);

	ASSERT_TRUE(zoz_output_start(first));
	ASSERT_TRUE(zoz_output_start(second));
	ASSERT_TRUE(first_log.wait_for("start", 15000));
	ASSERT_TRUE(second_log.wait_for("start", 15000));
	ASSERT_TRUE(wait_until([&] { return zoz_encoder_get_encoded_frames(video) >= kFps; }, 20000));

	// The first stop must not end the input the second output still records.
	zoz_output_stop(first);
	ASSERT_TRUE(first_log.wait_for("stop", 20000));
	EXPECT_EQ(first_log.last("stop").code, 0);
	EXPECT_TRUE(zoz_encoder_active(video));
	EXPECT_TRUE(zoz_encoder_active(audio));
	const uint32_t at_first_stop = zoz_encoder_get_encoded_frames(video);
	ASSERT_TRUE(wait_until([&] { return zoz_encoder_get_encoded_frames(video) >= at_first_stop + kFps; }, 20000))
		<< "the shared encoder stopped producing after the first output stopped";

	zoz_output_stop(second);
	ASSERT_TRUE(second_log.wait_for("stop", 20000));
	EXPECT_EQ(second_log.last("stop").code, 0);
	EXPECT_FALSE(zoz_encoder_active(video));
	first_log.disconnect();
	second_log.disconnect();
	zoz_output_release(first);
	zoz_output_release(second);

	// The last output drained the codecs: its file holds every packet and both streams end together.
	StreamCount v = probe_stream(second_path, "v");
	StreamCount a = probe_stream(second_path, "a");
	EXPECT_EQ(v.frames, (long long)zoz_encoder_get_encoded_frames(video));
	EXPECT_NEAR(a.end, v.end, kAacFrameSec + kRoundingSec);
	EXPECT_GT(probe_stream(first_path, "v").frames, 0);
}

} // namespace
