// The stream output against a real ingest: nginx with its RTMP module records what the engine sends, ffprobe and
// ffmpeg read the recording back.

#include "output-test-fixture.hpp"

#include <algorithm>

using namespace outtest;

namespace {

// Secrets of the push URL that must never reach a log line or a last error.
constexpr const char *kKeyName = "tavixkey5f3a";
constexpr const char *kKeyQuery = "token=hunter2secret";

std::string secret_key()
{
	return std::string(kKeyName) + "?" + kKeyQuery;
}

// Everything one stream needs: encoders, service and the output, released in reverse order.
struct Stream {
	zoz_encoder_t *video = nullptr;
	zoz_encoder_t *audio = nullptr;
	zoz_service_t *service = nullptr;
	zoz_output_t *output = nullptr;

	Stream(const std::string &server, const std::string &key, const char *output_name = "test rtmp")
	{
		video = create_x264("test video");
		audio = create_aac("test audio");
		service = create_custom_service(server, key);
		output = zoz_output_create("rtmp_output", output_name, nullptr, nullptr);
		EXPECT_NE(video, nullptr);
		EXPECT_NE(audio, nullptr);
		EXPECT_NE(service, nullptr);
		EXPECT_NE(output, nullptr);
		if (!output)
			return;
		zoz_output_set_video_encoder(output, video);
		zoz_output_set_audio_encoder(output, audio, 0);
		zoz_output_set_service(output, service);
		zoz_output_set_reconnect_settings(output, 0, 0);
	}

	~Stream()
	{
		if (output && zoz_output_active(output))
			zoz_output_force_stop(output);
		zoz_output_release(output);
		zoz_service_release(service);
		zoz_encoder_release(audio);
		zoz_encoder_release(video);
	}
};

class RtmpOutputTest : public ::testing::Test {
protected:
	void SetUp() override { engine.start(); }
	void TearDown() override { engine.stop(); }

	// Starts `stream`: true when "start" arrived within the bounded wait.
	static bool start_and_wait(Stream &stream, SignalLog &log)
	{
		if (!zoz_output_start(stream.output))
			return false;
		if (log.wait_for("start", 15000))
			return true;
		SignalEvent stop = log.last("stop");
		ADD_FAILURE() << "no start; stop code " << stop.code << " " << stop.last_error;
		return false;
	}

	OutputEngine engine;
};

void expect_no_secret(const std::string &text, const char *where)
{
	EXPECT_EQ(text.find(kKeyName), std::string::npos) << where << ": " << text;
	EXPECT_EQ(text.find("hunter2"), std::string::npos) << where << ": " << text;
}

void expect_no_secret_in_log(LogCapture &log)
{
	for (const char *needle : {kKeyName, "hunter2"})
		for (const auto &line : log.find(needle))
			ADD_FAILURE() << "log line holds a secret: " << line;
}

} // namespace

// A few seconds of the test scene reach nginx as a recording with H.264 + AAC at the canvas size and rate, the
// colour of the scene, signals in order from engine threads, counters that moved, and no secret in any log line.
TEST_F(RtmpOutputTest, StreamIsRecordedByTheIngestWithTheSceneContent)
{
	OUTTEST_REQUIRE_NGINX();
	NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();
	LogCapture logs;

	Stream stream(nginx.url(), secret_key());
	SignalLog signals(stream.output);
	ASSERT_TRUE(start_and_wait(stream, signals));
	EXPECT_TRUE(zoz_output_active(stream.output));

	// About three seconds of frames.
	ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_frames(stream.output) >= 3 * (int)kFps; }, 20000));
	EXPECT_GT(zoz_output_get_total_bytes(stream.output), 10000u);
	EXPECT_GE(zoz_output_get_connect_time_ms(stream.output), 0);
	EXPECT_LT(zoz_output_get_connect_time_ms(stream.output), 10000);
	EXPECT_EQ(zoz_output_get_frames_dropped(stream.output), 0);
	float congestion = zoz_output_get_congestion(stream.output);
	EXPECT_GE(congestion, 0.0f);
	EXPECT_LE(congestion, 1.0f);

	zoz_output_stop(stream.output);
	ASSERT_TRUE(signals.wait_for("deactivate", 15000));
	EXPECT_FALSE(zoz_output_active(stream.output));

	// Order and threads: start before stop, stop before deactivate, never on this thread, and the output
	// already inactive when "stop" arrives.
	auto names = signals.names();
	auto pos = [&](const char *n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
	EXPECT_EQ(signals.count("start"), 1u);
	EXPECT_EQ(signals.count("stop"), 1u);
	EXPECT_LT(pos("start"), pos("stop"));
	EXPECT_LT(pos("stop"), pos("deactivate"));
	for (const auto &e : signals.events())
		EXPECT_NE(e.thread, std::this_thread::get_id()) << e.name;
	SignalEvent stop = signals.last("stop");
	EXPECT_EQ(stop.code, ZOZ_OUTPUT_SUCCESS) << stop.last_error;
	EXPECT_FALSE(stop.active_at_signal);

	// nginx names the recording after the stream name without its query.
	std::string rec = nginx.recording(kKeyName);
	ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(rec); }, 5000)) << nginx.error_log();
	nginx.stop();

	ProbeResult probe = ffprobe(rec);
	ASSERT_TRUE(probe.ok) << rec;
	const ProbeStream *v = probe.first("video");
	const ProbeStream *a = probe.first("audio");
	ASSERT_NE(v, nullptr) << probe.json;
	ASSERT_NE(a, nullptr) << probe.json;
	EXPECT_EQ(v->codec_name, "h264");
	EXPECT_EQ(v->width, (int)kCanvasCx);
	EXPECT_EQ(v->height, (int)kCanvasCy);
	EXPECT_NEAR(v->fps, (double)kFps, 0.5);
	EXPECT_EQ(a->codec_name, "aac");
	EXPECT_EQ(a->sample_rate, (int)kSampleRate);
	EXPECT_EQ(a->channels, 2);
	EXPECT_GE(probe.duration, 2.0) << probe.json;

	Rgb c = decode_center_pixel(rec, 1.0);
	EXPECT_TRUE(color_near(c, kSceneR, kSceneG, kSceneB)) << c.r << "," << c.g << "," << c.b;

	// The preset's B-frames reach the ingest with composition offsets: decoding times only go forward and
	// every sent frame is there once.
	VideoTiming t = video_timing(rec);
	EXPECT_EQ(t.packets, zoz_output_get_total_frames(stream.output));
	EXPECT_EQ(t.with_dts, t.packets);
	EXPECT_GT(t.reordered, 0);
	EXPECT_EQ(t.dts_backwards, 0);
	EXPECT_EQ(t.pts_before_dts, 0);
	EXPECT_EQ(t.pts_repeated, 0);

	expect_no_secret(stop.last_error, "last_error");
	// The log did record the run (so the search above had lines to look at).
	EXPECT_FALSE(logs.find("connected to 127.0.0.1").empty());
	expect_no_secret_in_log(logs);
}

// Stop codes of failed starts: nothing listening gives -2; an empty key or a server that is not an RTMP URL is
// refused with -3 without connecting. The last error explains and never holds the key or its query.
TEST_F(RtmpOutputTest, FailedStartsEndWithTheirStopCode)
{
	const std::string closed = "rtmp://127.0.0.1:" + std::to_string(free_port()) + "/live";
	struct Case {
		const char *what;
		std::string server;
		std::string key;
		int code;
	} cases[] = {
		{"closed port", closed, secret_key(), ZOZ_OUTPUT_CONNECT_FAILED},
		{"empty key", closed, "", ZOZ_OUTPUT_INVALID_STREAM},
		{"http server URL", "http://127.0.0.1/live", secret_key(), ZOZ_OUTPUT_INVALID_STREAM},
		{"URL without host", "rtmp:///live", secret_key(), ZOZ_OUTPUT_INVALID_STREAM},
		{"URL without application", "rtmp://127.0.0.1", secret_key(), ZOZ_OUTPUT_INVALID_STREAM},
	};
	LogCapture logs;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Stream stream(c.server, c.key);
		SignalLog signals(stream.output);
		if (zoz_output_start(stream.output)) {
			ASSERT_TRUE(signals.wait_for("stop", 15000));
			SignalEvent stop = signals.last("stop");
			EXPECT_EQ(stop.code, c.code) << stop.last_error;
			EXPECT_FALSE(stop.last_error.empty());
			expect_no_secret(stop.last_error, "stop last_error");
			EXPECT_EQ(signals.count("start"), 0u);
			EXPECT_FALSE(zoz_output_active(stream.output));
		} else {
			// Refused at once: the code is a refusal one and no signal follows.
			EXPECT_EQ(c.code, ZOZ_OUTPUT_INVALID_STREAM);
		}
		const char *err = zoz_output_get_last_error(stream.output);
		ASSERT_NE(err, nullptr);
		expect_no_secret(err, "zoz_output_get_last_error");
	}
	expect_no_secret_in_log(logs);
}

// The ingest dies and stays down: the core retries as configured, then the stream stops with -5.
TEST_F(RtmpOutputTest, ServerKilledPastTheRetriesStopsWithDisconnected)
{
	OUTTEST_REQUIRE_NGINX();
	NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();
	LogCapture logs;
	Stream stream(nginx.url(), secret_key());
	zoz_output_set_reconnect_settings(stream.output, 2, 1);
	SignalLog signals(stream.output);
	ASSERT_TRUE(start_and_wait(stream, signals));
	ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_bytes(stream.output) > 5000; }, 10000));

	nginx.kill_now();
	ASSERT_TRUE(signals.wait_for("stop", 30000));
	SignalEvent stop = signals.last("stop");
	EXPECT_EQ(stop.code, ZOZ_OUTPUT_DISCONNECTED) << stop.last_error;
	EXPECT_GE(signals.count("reconnect"), 1u);
	EXPECT_EQ(signals.count("reconnect_success"), 0u);
	EXPECT_TRUE(signals.wait_for("deactivate", 10000));
	EXPECT_FALSE(zoz_output_active(stream.output));
	expect_no_secret(stop.last_error, "last_error");
	expect_no_secret_in_log(logs);
}

// The ingest comes back within the retries: "reconnect" then "reconnect_success", data flows again on the new
// connection and the byte counter keeps counting over both connections.
TEST_F(RtmpOutputTest, ServerBackWithinTheRetriesReconnects)
{
	OUTTEST_REQUIRE_NGINX();
	NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();
	Stream stream(nginx.url(), "reconnecting");
	zoz_output_set_reconnect_settings(stream.output, 20, 1);
	SignalLog signals(stream.output);
	ASSERT_TRUE(start_and_wait(stream, signals));
	ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_bytes(stream.output) > 5000; }, 10000));

	nginx.kill_now();
	ASSERT_TRUE(signals.wait_for("reconnect", 15000));
	ASSERT_TRUE(nginx.start()) << nginx.error_log();
	ASSERT_TRUE(signals.wait_for("reconnect_success", 30000)) << signals.last("stop").last_error;
	EXPECT_EQ(signals.count("stop"), 0u);
	EXPECT_TRUE(zoz_output_active(stream.output));

	uint64_t bytes = zoz_output_get_total_bytes(stream.output);
	ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_bytes(stream.output) > bytes + 20000; }, 15000));

	zoz_output_stop(stream.output);
	ASSERT_TRUE(signals.wait_for("stop", 15000));
	EXPECT_EQ(signals.last("stop").code, ZOZ_OUTPUT_SUCCESS);
	std::string rec = nginx.recording("reconnecting");
	nginx.stop();
	// The recording of the second connection starts cleanly (codec headers sent again) and plays.
	ProbeResult probe = ffprobe(rec);
	ASSERT_TRUE(probe.ok) << rec;
	ASSERT_NE(probe.first("video"), nullptr) << probe.json;
	EXPECT_EQ(probe.first("video")->codec_name, "h264");
	EXPECT_NE(probe.first("audio"), nullptr) << probe.json;
}

// The type's properties offer the bind addresses (default first, then the machine's addresses) and the three
// IP families; the settings the studio writes are defaults of the type.
TEST_F(RtmpOutputTest, PropertiesListBindAddressesAndIpFamilies)
{
	zoz_properties_t *props = zoz_get_output_properties("rtmp_output");
	ASSERT_NE(props, nullptr);
	zoz_property_t *bind = zoz_properties_get(props, "bind_ip");
	ASSERT_NE(bind, nullptr);
	ASSERT_GE(zoz_property_list_item_count(bind), 2u);
	EXPECT_STREQ(zoz_property_list_item_string(bind, 0), "default");
	bool loopback = false;
	for (size_t i = 0; i < zoz_property_list_item_count(bind); i++)
		loopback |= strcmp(zoz_property_list_item_string(bind, i), "127.0.0.1") == 0;
	EXPECT_TRUE(loopback);

	zoz_property_t *family = zoz_properties_get(props, "ip_family");
	ASSERT_NE(family, nullptr);
	ASSERT_EQ(zoz_property_list_item_count(family), 3u);
	EXPECT_STREQ(zoz_property_list_item_string(family, 0), "IPv4+IPv6");
	EXPECT_STREQ(zoz_property_list_item_string(family, 1), "IPv4");
	EXPECT_STREQ(zoz_property_list_item_string(family, 2), "IPv6");
	EXPECT_TRUE(zoz_property_enabled(bind));
	EXPECT_TRUE(zoz_property_enabled(family));

	// Two switches are stored but read by nothing: offered greyed out, with the reason from the module's locale.
	for (const char *name : {"new_socket_loop_enabled", "low_latency_mode_enabled"}) {
		SCOPED_TRACE(name);
		zoz_property_t *unused = zoz_properties_get(props, name);
		ASSERT_NE(unused, nullptr);
		EXPECT_EQ(zoz_property_get_type(unused), ZOZ_PROPERTY_BOOL);
		EXPECT_FALSE(zoz_property_enabled(unused));
		const char *reason = zoz_property_long_description(unused);
		ASSERT_NE(reason, nullptr);
		EXPECT_STRNE(reason, "");
		EXPECT_STRNE(reason, "RTMPStream.NotUsedByThisOutput")
			<< "the text is missing from the module's locale";
	}
	zoz_properties_destroy(props);

	zoz_data_t *defaults = zoz_output_defaults("rtmp_output");
	ASSERT_NE(defaults, nullptr);
	EXPECT_STREQ(zoz_data_get_string(defaults, "bind_ip"), "default");
	EXPECT_STREQ(zoz_data_get_string(defaults, "ip_family"), "IPv4+IPv6");
	EXPECT_FALSE(zoz_data_get_bool(defaults, "dyn_bitrate"));
	zoz_data_release(defaults);

	EXPECT_EQ(zoz_get_output_flags("rtmp_output") & ZOZ_OUTPUT_SERVICE, (uint32_t)ZOZ_OUTPUT_SERVICE);
	EXPECT_TRUE(zoz_is_output_protocol_registered("RTMP"));
	EXPECT_TRUE(zoz_is_output_protocol_registered("RTMPS"));
}

// An IPv4-only stream to a host name connects through its IPv4 address.
TEST_F(RtmpOutputTest, Ipv4FamilyConnectsByName)
{
	OUTTEST_REQUIRE_NGINX();
	NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();
	Stream stream("rtmp://localhost:" + std::to_string(nginx.port()) + "/live", "family");
	zoz_data_t *s = zoz_data_create();
	zoz_data_set_string(s, "ip_family", "IPv4");
	zoz_data_set_bool(s, "new_socket_loop_enabled", true);
	zoz_data_set_bool(s, "low_latency_mode_enabled", true);
	zoz_output_update(stream.output, s);
	zoz_data_release(s);
	SignalLog signals(stream.output);
	ASSERT_TRUE(start_and_wait(stream, signals));
	ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_bytes(stream.output) > 5000; }, 10000));
	zoz_output_stop(stream.output);
	ASSERT_TRUE(signals.wait_for("stop", 15000));
	EXPECT_EQ(signals.last("stop").code, ZOZ_OUTPUT_SUCCESS);
}

// A server that accepts the connection but never answers the RTMP handshake: a stop while connecting ends the
// attempt at once with "stop" (and no "start"), well within the connect timeout.
TEST_F(RtmpOutputTest, StopWhileConnectingToASilentServerEndsTheAttempt)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(fd, (sockaddr *)&addr, sizeof(addr)), 0);
	ASSERT_EQ(listen(fd, 4), 0);
	socklen_t len = sizeof(addr);
	getsockname(fd, (sockaddr *)&addr, &len);
	const std::string server = "rtmp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/live";

	Stream stream(server, "silent");
	SignalLog signals(stream.output);
	ASSERT_TRUE(zoz_output_start(stream.output));
	// The kernel completes the TCP connect from the backlog; the handshake then waits for the server.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(signals.count("stop"), 0u);
	zoz_output_stop(stream.output);
	// Bounded below the 10 s connect timeout: only the stop can end the attempt this early.
	ASSERT_TRUE(signals.wait_for("deactivate", 8000));
	EXPECT_EQ(signals.count("start"), 0u);
	EXPECT_EQ(signals.count("stop"), 1u);
	EXPECT_FALSE(zoz_output_active(stream.output));
	close(fd);
}

// An RTMPS ingest whose certificate nobody vouches for (self-signed) is refused with -2 before any RTMP data
// travels over the link.
TEST_F(RtmpOutputTest, RtmpsRefusesAnUnverifiedCertificate)
{
	if (!have_program("openssl"))
		GTEST_SKIP() << "needs the openssl command line tool for a TLS test server";
	TempDir dir;
	int status = 0;
	run_capture("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
		    "/CN=127.0.0.1 -keyout " +
			    dir.file("key.pem") + " -out " + dir.file("cert.pem") + " 2>/dev/null",
		    &status);
	ASSERT_EQ(status, 0);

	const int port = free_port();
	const std::string received = dir.file("received.bin");
	// The server's input stays open (an ended input makes it hang up on the client).
	int input[2];
	ASSERT_EQ(pipe(input), 0);
	pid_t server = fork();
	if (server == 0) {
		int out = open(received.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int null = open("/dev/null", O_RDWR);
		dup2(input[0], 0);
		close(input[1]);
		dup2(out, 1);
		dup2(null, 2);
		std::string accept = "127.0.0.1:" + std::to_string(port);
		execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert",
		       dir.file("cert.pem").c_str(), "-key", dir.file("key.pem").c_str(), (char *)nullptr);
		_exit(127);
	}
	ASSERT_GT(server, 0);
	ASSERT_TRUE(wait_until([&] { return port_accepts(port); }, 10000));

	{
		Stream stream("rtmps://127.0.0.1:" + std::to_string(port) + "/live", secret_key());
		SignalLog signals(stream.output);
		ASSERT_TRUE(zoz_output_start(stream.output));
		ASSERT_TRUE(signals.wait_for("stop", 8000));
		SignalEvent stop = signals.last("stop");
		EXPECT_EQ(stop.code, ZOZ_OUTPUT_CONNECT_FAILED) << stop.last_error;
		EXPECT_EQ(signals.count("start"), 0u);
		expect_no_secret(stop.last_error, "last_error");
	}
	kill(server, SIGTERM);
	waitpid(server, nullptr, 0);
	close(input[0]);
	close(input[1]);
	// The RTMP handshake (1537 bytes) never reached the server.
	EXPECT_LT(std::filesystem::file_size(received), 1537u);
}
