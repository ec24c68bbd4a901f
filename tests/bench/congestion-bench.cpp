// Congestion benchmark (not run by ctest): the engine streams random pixels with x264 CBR to a local nginx through
// a relay of our own that reads at full speed, then slower than the stream, then at full speed again. Prints the
// delay the slow phase added at the ingest, the congestion figure, dropped frames, freezes, keyframes, recovery
// and how long the stop took, as key=value lines.
//
//   congestion-bench [--kbps 2500] [--limit-kbit 1300] [--warm 5] [--slow 25] [--recover 10] [--dyn] [--trace]

#include "slow-link.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace outtest;

namespace {

// Returns the word after the first match of the name. The loop ends one short of argc, so an
// option given last with no value after it falls back to the default instead of reading past the
// arguments.
const char *arg(int argc, char **argv, const char *name, const char *def)
{
	for (int i = 1; i + 1 < argc; i++)
		if (strcmp(argv[i], name) == 0)
			return argv[i + 1];
	return def;
}

bool flag(int argc, char **argv, const char *name)
{
	for (int i = 1; i < argc; i++)
		if (strcmp(argv[i], name) == 0)
			return true;
	return false;
}

} // namespace

// Exit status 2 means nginx cannot be used on this machine and 1 that the setup or the stream
// start failed. Once the phases have run the result is 0 however poor the figures are. The phases
// take 5 + 25 + 10 = 40 seconds by default.
int main(int argc, char **argv)
{
	const int kbps = atoi(arg(argc, argv, "--kbps", "2500"));
	const int limit_kbit = atoi(arg(argc, argv, "--limit-kbit", "1300"));
	const int warm = atoi(arg(argc, argv, "--warm", "5"));
	const int slow = atoi(arg(argc, argv, "--slow", "25"));
	const int recover = atoi(arg(argc, argv, "--recover", "10"));
	const bool dyn = flag(argc, argv, "--dyn");
	if (!nginx_missing_reason().empty()) {
		fprintf(stderr, "congestion-bench: %s\n", nginx_missing_reason().c_str());
		return 2;
	}

	NginxRtmp nginx;
	if (!nginx.start()) {
		fprintf(stderr, "congestion-bench: nginx did not start\n%s", nginx.error_log().c_str());
		return 1;
	}
	SlowRelay relay(nginx.port(), 0);

	OutputEngine engine;
	engine.start();
	// Random pixels hardly compress, so the encoder has enough to fill its constant bitrate and
	// the stream stays above the slow link's rate.
	zoz_source_t *noise = add_noise_to_program();

	zoz_data_t *vs = zoz_data_create();
	zoz_data_set_int(vs, "bitrate", kbps);
	zoz_data_set_string(vs, "rate_control", "CBR");
	zoz_data_set_string(vs, "preset", "veryfast");
	zoz_data_set_int(vs, "keyint_sec", 2);
	zoz_encoder_t *video = zoz_video_encoder_create("zoz_x264", "bench video", vs, nullptr);
	zoz_data_release(vs);
	zoz_encoder_t *audio = create_aac("bench audio");
	// The service points at the relay, not at nginx, so changing the relay's rate throttles the
	// whole stream.
	zoz_service_t *service = create_custom_service(relay.url(), "bench");
	zoz_output_t *output = zoz_output_create("rtmp_output", "bench stream", nullptr, nullptr);
	if (!video || !audio || !service || !output || !noise) {
		fprintf(stderr, "congestion-bench: could not create the pipeline\n");
		return 1;
	}
	zoz_encoder_set_video(video, zoz_get_video());
	zoz_output_set_video_encoder(output, video);
	zoz_output_set_audio_encoder(output, audio, 0);
	zoz_output_set_service(output, service);
	zoz_output_set_reconnect_settings(output, 5, 1);
	zoz_data_t *os = zoz_data_create();
	zoz_data_set_bool(os, "dyn_bitrate", dyn);
	zoz_output_update(output, os);
	zoz_data_release(os);

	int reconnects = 0;
	{
		// Both listeners exist before the output starts, so an early signal is not missed, and the
		// inner block destroys them before the output is released.
		SignalLog signals(output);
		FlvFollower follower(nginx.recording("bench"));
		if (!zoz_output_start(output) || !signals.wait_for("start", 15000)) {
			fprintf(stderr, "congestion-bench: the stream did not start: %s\n",
				signals.last("stop").last_error.c_str());
			return 1;
		}

		std::vector<LinkSample> samples;
		// Polls until an absolute time, about ten samples a second. It can overrun by one sleep,
		// which is why the phase boundaries below are read from the clock again instead of being
		// added up.
		auto sample_until = [&](uint64_t end) {
			while (os_gettime_ns() < end) {
				samples.push_back({os_gettime_ns(), zoz_output_get_congestion(output),
						   zoz_output_get_frames_dropped(output)});
				os_sleep_ms(100);
			}
		};
		const uint64_t t0 = os_gettime_ns();
		sample_until(t0 + (uint64_t)warm * 1000000000ULL);
		const uint64_t slow_from = os_gettime_ns();
		// Kilobits to bytes per second: 1300 becomes 162500. The cast comes first so the
		// multiplication is done in size_t.
		relay.set_rate((size_t)limit_kbit * 1000 / 8);
		sample_until(slow_from + (uint64_t)slow * 1000000000ULL);
		const uint64_t slow_to = os_gettime_ns();
		// Zero lifts the limit.
		relay.set_rate(0);
		sample_until(slow_to + (uint64_t)recover * 1000000000ULL);

		// Read before the stop, to show whether the bitrate setting moved from the requested one
		// during the run.
		zoz_data_t *es = zoz_encoder_get_settings(video);
		const long long kbps_at_end = zoz_data_get_int(es, "bitrate");
		zoz_data_release(es);

		const uint64_t stop_at = os_gettime_ns();
		zoz_output_stop(output);
		// After 20 seconds without the signal the run goes on, and the stop time and code are
		// printed as -1 and -999.
		bool stopped = signals.wait_for("stop", 20000);
		const double stop_s = (double)(os_gettime_ns() - stop_at) / 1e9;
		os_sleep_ms(300);

		LinkReport report = analyse_link(follower.tags(), samples, slow_from, slow_from, slow_to, stop_at);
		// Trace times count from the start of the slow phase. The signed subtraction makes warm-up
		// entries negative, such as -2.00, where unsigned values would wrap.
		if (flag(argc, argv, "--trace")) {
			// Time line of the slow phase on standard error: congestion readings and the video that
			// arrived.
			for (const auto &smp : samples)
				fprintf(stderr, "trace sample t=%.2f congestion=%.2f dropped=%d\n",
					(double)((int64_t)smp.ns - (int64_t)slow_from) / 1e9, smp.congestion,
					smp.dropped);
			// Tag type 9 is video in FLV.
			for (const auto &t : follower.tags())
				if (t.type == 9)
					fprintf(stderr, "trace video t=%.2f ts=%u key=%d\n",
						(double)((int64_t)t.seen_ns - (int64_t)slow_from) / 1e9, t.timestamp,
						t.keyframe);
		}
		reconnects = (int)signals.count("reconnect");
		printf("video_kbps=%d\nlink_kbit=%d\nslow_seconds=%d\ndynamic_bitrate=%d\n", kbps, limit_kbit, slow,
		       dyn);
		print_link_report(stdout, report);
		printf("reconnects=%d\nrelay_connections=%d\nvideo_kbps_setting_before_stop=%lld\n", reconnects,
		       relay.connections(), kbps_at_end);
		printf("stop_seconds=%.2f\nstop_code=%lld\n", stopped ? stop_s : -1.0,
		       stopped ? signals.last("stop").code : -999);
		fflush(stdout);
	}

	// The output goes first because it uses the service and both encoders; the engine stops only
	// after everything created in it is released.
	zoz_output_release(output);
	zoz_service_release(service);
	zoz_encoder_release(audio);
	zoz_encoder_release(video);
	zoz_source_remove(noise);
	zoz_source_release(noise);
	engine.stop();
	nginx.stop();
	return 0;
}
