// The stream output on an uplink slower than the stream: a relay of our own between the engine and nginx reads at
// half the stream's rate for a while, then at full speed. The output has to drop video instead of letting the
// delay at the ingest grow, keep keyframes and audio, stay on its connection and recover by itself; with dynamic
// bitrate the encoder's rate has to fall for real.

#include "slow-link.hpp"

#include "core/encoder-internal.h"

using namespace outtest;

namespace {

constexpr int kVideoKbps = 1500;
constexpr size_t kSlowRate = 800 * 1000 / 8; // 800 kbit/s for a stream of about 1630 kb/s
constexpr int kWarmMs = 3000;
constexpr int kSlowMs = 8000;
constexpr int kRecoverMs = 4000;

// Bytes of the video packets the encoder produced, with the time each came out.
struct EncoderOutput {
	std::mutex mutex;
	std::vector<std::pair<uint64_t, size_t>> packets;

	static void callback(void *param, encoder_packet *packet, encoder_packet_time *)
	{
		auto *self = static_cast<EncoderOutput *>(param);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->packets.emplace_back(os_gettime_ns(), packet->size);
	}

	// Bytes a second produced between `from` and `to`.
	double rate(uint64_t from, uint64_t to)
	{
		std::lock_guard<std::mutex> lock(mutex);
		size_t bytes = 0;
		for (const auto &p : packets)
			if (p.first >= from && p.first < to)
				bytes += p.second;
		return (double)bytes * 1e9 / (double)(to - from);
	}
};

struct SlowLinkRun {
	LinkReport report;
	std::vector<ArrivedTag> tags;
	uint64_t slow_from = 0, slow_to = 0;
	size_t reconnects = 0;
	size_t stops_while_running = 0;
	int connections = 0;
	long long kbps_in_slow_phase = 0; // the encoder's bitrate setting at the end of the slow phase
	long long kbps_after_stop = 0;
	SignalEvent stop;
	std::string recording;
	EncoderOutput encoded;
};

class CongestionTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		engine.start();
		noise = add_noise_to_program();
		ASSERT_NE(noise, nullptr);
	}
	void TearDown() override
	{
		if (noise) {
			zoz_source_remove(noise);
			zoz_source_release(noise);
		}
		engine.stop();
	}

	static long long kbps_of(zoz_encoder_t *enc)
	{
		zoz_data_t *s = zoz_encoder_get_settings(enc);
		long long kbps = zoz_data_get_int(s, "bitrate");
		zoz_data_release(s);
		return kbps;
	}

	// Streams through the relay: full speed, slow, full speed again, then a stop.
	void run(NginxRtmp &nginx, bool dynamic, SlowLinkRun &out)
	{
		SlowRelay relay(nginx.port(), 0);
		zoz_encoder_t *video = create_x264("congestion video", kVideoKbps);
		zoz_encoder_t *audio = create_aac("congestion audio");
		zoz_service_t *service = create_custom_service(relay.url(), "slowlink");
		zoz_output_t *output = zoz_output_create("rtmp_output", "congestion stream", nullptr, nullptr);
		ASSERT_TRUE(video && audio && service && output);
		zoz_output_set_video_encoder(output, video);
		zoz_output_set_audio_encoder(output, audio, 0);
		zoz_output_set_service(output, service);
		zoz_output_set_reconnect_settings(output, 3, 1);
		zoz_data_t *os = zoz_data_create();
		zoz_data_set_bool(os, "dyn_bitrate", dynamic);
		zoz_output_update(output, os);
		zoz_data_release(os);

		out.recording = nginx.recording("slowlink");
		{
			SignalLog signals(output);
			FlvFollower follower(out.recording);
			ASSERT_TRUE(zoz_output_start(output));
			ASSERT_TRUE(signals.wait_for("start", 15000)) << signals.last("stop").last_error;
			// Joined once the output runs, so that the output still starts the encoder in its own mode.
			EXPECT_TRUE(zoz_encoder_start(video, EncoderOutput::callback, &out.encoded));

			std::vector<LinkSample> samples;
			auto sample_for = [&](int ms) {
				uint64_t end = os_gettime_ns() + (uint64_t)ms * 1000000ULL;
				while (os_gettime_ns() < end) {
					float c = zoz_output_get_congestion(output);
					EXPECT_GE(c, 0.0f);
					EXPECT_LE(c, 1.0f);
					samples.push_back({os_gettime_ns(), c, zoz_output_get_frames_dropped(output)});
					os_sleep_ms(100);
				}
			};
			sample_for(kWarmMs);
			out.slow_from = os_gettime_ns();
			relay.set_rate(kSlowRate);
			sample_for(kSlowMs);
			out.slow_to = os_gettime_ns();
			out.kbps_in_slow_phase = kbps_of(video);
			relay.set_rate(0);
			sample_for(kRecoverMs);
			out.stops_while_running = signals.count("stop");
			const uint64_t stop_at = os_gettime_ns();
			zoz_encoder_stop(video, EncoderOutput::callback, &out.encoded);

			zoz_output_stop(output);
			EXPECT_TRUE(signals.wait_for("deactivate", 15000));
			out.stop = signals.last("stop");
			out.reconnects = signals.count("reconnect");
			out.connections = relay.connections();
			// The ingest writes what it got before the relay goes away.
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			out.tags = follower.tags();
			out.report =
				analyse_link(out.tags, samples, out.slow_from, out.slow_from, out.slow_to, stop_at);
		}
		out.kbps_after_stop = kbps_of(video);
		zoz_output_release(output);
		zoz_service_release(service);
		zoz_encoder_release(audio);
		zoz_encoder_release(video);
	}

	// What holds with or without dynamic bitrate.
	static void expect_bounded_and_recovered(const SlowLinkRun &r)
	{
		print_link_report(stdout, r.report);
		const LinkReport &rep = r.report;
		// Frames went, the figure saw the backlog, and the delay the slow link added stayed bounded.
		EXPECT_GT(rep.dropped, 0);
		EXPECT_GE(rep.congestion_max, 0.5f);
		EXPECT_LT(rep.delay_max, 2.5);
		// One connection from start to stop: no reconnect, no stop while running.
		EXPECT_EQ(r.reconnects, 0u);
		EXPECT_EQ(r.connections, 1);
		EXPECT_EQ(r.stops_while_running, 0u);
		// Back at full speed the delay falls back and stays low.
		EXPECT_GE(rep.recovery, 0.0);
		EXPECT_LT(rep.recovery, kRecoverMs / 1000.0 - 1.5);
		EXPECT_LT(rep.delay_after_max, 1.0);
		// Keyframes (one a second) kept arriving while slow.
		EXPECT_GE(rep.keyframes, kSlowMs / 1000 - 2);
		EXPECT_EQ(r.stop.code, ZOZ_OUTPUT_SUCCESS) << r.stop.last_error;

		// No audio was lost: its timestamps run without a gap over the whole stream.
		uint32_t prev = 0, last = 0;
		bool first = true;
		uint32_t longest_gap = 0, gap_at = 0;
		for (const auto &t : r.tags) {
			if (t.type != 8)
				continue;
			if (!first && t.timestamp - prev > longest_gap) {
				longest_gap = t.timestamp - prev;
				gap_at = prev;
			}
			prev = last = t.timestamp;
			first = false;
		}
		EXPECT_LT(longest_gap, 100u) << "after the audio at " << gap_at << " ms of " << last << " ms";
		EXPECT_GT(last, (uint32_t)(kWarmMs + kSlowMs + kRecoverMs - 2000));
	}

	OutputEngine engine;
	zoz_source_t *noise = nullptr;
};

} // namespace

// Without dynamic bitrate the output thins the video itself; the stop ends the ingest's recording cleanly.
TEST_F(CongestionTest, SlowLinkDropsVideoBoundsTheDelayAndRecovers)
{
	OUTTEST_REQUIRE_NGINX();
	NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();
	SlowLinkRun r;
	run(nginx, false, r);
	if (HasFatalFailure())
		return;
	expect_bounded_and_recovered(r);
	EXPECT_EQ(r.kbps_in_slow_phase, kVideoKbps);

	nginx.stop();
	ProbeResult probe = ffprobe(r.recording);
	ASSERT_TRUE(probe.ok) << r.recording;
	ASSERT_NE(probe.first("video"), nullptr) << probe.json;
	EXPECT_NE(probe.first("audio"), nullptr) << probe.json;
	EXPECT_GE(probe.duration, (kWarmMs + kSlowMs + kRecoverMs) / 1000.0 - 2.0) << probe.json;
	// Every frame the ingest got decodes: the drops never left a frame without its references.
	int status = 0;
	std::string errors = run_capture("ffmpeg -v error -i " + shell_quote(r.recording) + " -f null - 2>&1", &status);
	EXPECT_EQ(status, 0);
	EXPECT_EQ(errors.find("error while decoding"), std::string::npos) << errors;
	EXPECT_EQ(errors.find("reference"), std::string::npos) << errors;
}

// With dynamic bitrate the encoder takes the lower rates it is given: late in the slow phase it produces much less
// than before it, and the configured rate comes back at the stop. (Measured on the encoder's packets: what reaches
// the ingest is thinned by the drops, which take the small disposable frames first.)
TEST_F(CongestionTest, DynamicBitrateLowersWhatTheEncoderProduces)
{
	OUTTEST_REQUIRE_NGINX();
	NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();
	LogCapture logs;
	SlowLinkRun r;
	run(nginx, true, r);
	if (HasFatalFailure())
		return;
	expect_bounded_and_recovered(r);
	EXPECT_LT(r.kbps_in_slow_phase, kVideoKbps);
	EXPECT_GE(r.kbps_in_slow_phase, kVideoKbps / 2);
	EXPECT_EQ(r.kbps_after_stop, kVideoKbps);
	EXPECT_TRUE(logs.find("cannot change while").empty());

	// What the encoder produced in the last second before the slow phase and in its last two seconds.
	double before = r.encoded.rate(r.slow_from - 1000000000ULL, r.slow_from);
	double late = r.encoded.rate(r.slow_to - 2000000000ULL, r.slow_to);
	printf("encoded_bytes_per_s_before=%.0f\nencoded_bytes_per_s_late=%.0f\n", before, late);
	ASSERT_GT(before, 0.0);
	ASSERT_GT(late, 0.0);
	EXPECT_LT(late, before * 0.8) << "before " << before << " bytes a second, late in the slow phase " << late;
}
