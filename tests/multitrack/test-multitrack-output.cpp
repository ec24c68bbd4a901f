/* Preparing a multitrack stream with the real encoders and outputs: the RTMP service built from the layout, the
 * frame-rate divisors, refused layouts, the audio-channel check, the incompatible-settings box, and the stream
 * dump read back with our own FLV reader (one video track per rendition). */

#include "golive-fixture.hpp"

#include "app-test-util.hpp"
#include "app/ZOZApp.hpp"
#include "flv-reader.hpp"
#include "output-test-fixture.hpp"
#include "outputs/MultitrackVideoError.hpp"
#include "outputs/MultitrackVideoOutput.hpp"
#include "util/message-boxes.hpp"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <set>
#include <string>

using golivetest::BoxRecorder;
using golivetest::FakeConfigServer;
using golivetest::PumpUntil;
using nlohmann::json;
using Kind = MultitrackVideoError::Type;

namespace {

/* A layout for the test canvas: two x264 renditions, one AAC track, RTMP and RTMPS endpoints. */
json BaseLayout()
{
	// Returned by value, so a test may alter its copy freely. The order matters: tests address the
	// renditions by index, and the second asks for 15 frames per second against 30, which gives it
	// a divisor of 2. The RTMP template carries a query of its own so that merging it into the key
	// can be checked. Nothing is expected to answer on port 1.
	return json::parse(R"({
		"meta": {"service": "IVS", "schema_version": "2024-06-04", "config_id": "cfg-7"},
		"ingest_endpoints": [
			{"protocol": "RTMP", "url_template": "rtmp://127.0.0.1:1/app/{stream_key}?ingest=1"},
			{"protocol": "RTMPS", "url_template": "rtmps://127.0.0.1:1/app/{stream_key}"}],
		"encoder_configurations": [
			{"type": "zoz_x264", "width": 320, "height": 240, "framerate": {"numerator": 30, "denominator": 1},
			 "settings": {"bitrate": 400, "rate_control": "CBR", "preset": "ultrafast", "keyint_sec": 1}},
			{"type": "zoz_x264", "width": 160, "height": 120, "framerate": {"numerator": 15, "denominator": 1},
			 "settings": {"bitrate": 150, "rate_control": "CBR", "preset": "ultrafast", "keyint_sec": 1}}],
		"audio_configurations": {"vozo": [{"codec": "aac", "track_id": 1, "channels": 2,
			"settings": {"bitrate": 96}}]}})");
}

// The key has a query part on purpose, to be merged with the one from the endpoint template. The
// configuration URL may be empty when the service is not used to fetch a layout.
ZOZService MakeService(const std::string &config_url, const char *server = "rtmp://127.0.0.1:1/live")
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "server", server);
	zoz_data_set_string(settings, "key", "user-key?k=9");
	zoz_data_set_string(settings, "multitrack_video_configuration_url", config_url.c_str());
	ZOZService service = ZOZService::Adopt(zoz_service_create("rtmp_custom", "test service", settings, nullptr));
	// The local reference to the settings ends here; the caller is left with just the returned
	// service to look after.
	zoz_data_release(settings);
	return service;
}

std::string ServiceSetting(zoz_service_t *service, const char *name)
{
	zoz_data_t *settings = zoz_service_get_settings(service);
	// Copied into a std::string before the release below, because the returned pointer belongs to
	// the settings object.
	std::string value = zoz_data_get_string(settings, name);
	zoz_data_release(settings);
	return value;
}

// Prepares the application, the engine and a local layout server for each test. Tests call
// Prepare(), which turns a thrown MultitrackVideoError into a return value, so success and refusal
// can both be checked with plain assertions.
class MultitrackOutputTest : public testing::Test {
protected:
	void SetUp() override
	{
		/* The box texts are checked in their translated form. */
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		// The order counts: the ini file has to be on disk before the global config is read, and
		// the locale must be loaded before any test compares a text with QTStr(). A failed
		// assertion in SetUp keeps the test body from running.
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_TRUE(App()->InitLocale());
		engine.start();
		ASSERT_TRUE(server.Ready());
	}
	void TearDown() override
	{
		/* Objects released later still need the engine. */
		PumpUntil([]() { return false; }, 50);
		engine.stop();
	}

	/* Prepares from the layout served as "file/<name>"; the error when it fails. */
	std::optional<MultitrackVideoError> Prepare(MultitrackVideoOutput &output, const json &layout,
						    zoz_data_t *dump = nullptr, const char *name = "layout")
	{
		// The layout is not handed over directly. It is published on the local server, and the
		// service carries its URL, so preparing goes through the same fetch and parse as a live
		// start.
		server.Serve(name, layout.dump());
		ZOZService service = MakeService(server.Url((std::string("file/") + name).c_str()).toStdString());
		try {
			output.PrepareStreaming(nullptr, "test", service, std::nullopt, QStringLiteral("user-key?k=9"),
						"ffmpeg_aac", std::nullopt, std::nullopt, std::nullopt, dump, 0,
						std::nullopt, std::nullopt);
		} catch (const MultitrackVideoError &error) {
			// Other exception types are not caught and fail the test, so a returned error is known
			// to be one meant for the user.
			return error;
		}
		return std::nullopt;
	}

	// Members are destroyed in reverse order: the server goes first, then the engine, and the
	// scratch config directory last.
	ScratchConfig config;
	outtest::OutputEngine engine;
	FakeConfigServer server;
};

} // namespace

TEST(MultitrackHelpers, FrameRateDivisorTable)
{
	struct Case {
		// Canvas rate cn/cd and wanted rate n/d; an empty divisor means the pair is refused.
		uint32_t cn, cd, n, d;
		std::optional<uint32_t> divisor;
	};
	// The divisor is the canvas rate over the wanted rate. 60 over 24 is 2.5 and gives 2;
	// 30000/1001 over 30 is just under 1 and still gives 1, not 0. A zero canvas numerator, wanted
	// numerator or wanted denominator gives no divisor. In the last row 4000000000 times
	// 4000000000 is 1.6e19, which still fits 64 unsigned bits, and the result is capped at
	// UINT32_MAX.
	const Case cases[] = {
		{60, 1, 30, 1, 2u},           {30, 1, 30, 1, 1u},          {60, 1, 24, 1, 2u},
		{120, 1, 30, 1, 4u},          {30000, 1001, 30, 1, 1u},    {60, 1, 0, 1, std::nullopt},
		{60, 1, 30, 0, std::nullopt}, {0, 1, 30, 1, std::nullopt}, {4000000000u, 1, 1, 4000000000u, UINT32_MAX},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.cn << "/" << c.cd << " <- " << c.n << "/" << c.d);
		EXPECT_EQ(FrameRateDivisor(c.cn, c.cd, c.n, c.d), c.divisor);
	}
}

TEST(MultitrackHelpers, SpeakerLayouts)
{
	struct Case {
		// Kept as an int so that values outside the enumeration can be tried too.
		int layout;
		uint32_t channels;
		const char *name;
	};
	// For 0, 7 and 9 the channel count is 0 while the name still falls back to "Stereo". The
	// count, not the name, is what tells them from real stereo, which has 2.
	const Case cases[] = {{0, 0, "Stereo"}, {1, 1, "Mono"}, {2, 2, "Stereo"}, {3, 3, "2.1"}, {4, 4, "4.0"},
			      {5, 5, "4.1"},    {6, 6, "5.1"},  {7, 0, "Stereo"}, {8, 8, "7.1"}, {9, 0, "Stereo"}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.layout);
		EXPECT_EQ(ChannelsOfSpeakerLayout((speaker_layout)c.layout), c.channels);
		EXPECT_STREQ(SpeakerLayoutName((speaker_layout)c.layout), c.name);
	}
}

TEST_F(MultitrackOutputTest, ServiceFromLayoutChoosesEndpointAndComposesKey)
{
	// The authentication key goes to the second endpoint, and a null pointer leaves it unset. A
	// row that wants the key used must therefore make the second endpoint the chosen one.
	auto endpoints = [](const char *first_protocol, const char *first_url, const char *second_protocol,
			    const char *second_url, const char *auth = nullptr) {
		GoVozoConfig config;
		config.meta.config_id = "cid";
		config.ingest_endpoints.push_back({first_protocol, first_url, std::nullopt});
		config.ingest_endpoints.push_back(
			{second_protocol, second_url, auth ? std::optional<std::string>(auth) : std::nullopt});
		return config;
	};

	// In custom, no value means that no custom URL is in use, while an empty string is a custom
	// URL left blank, which is refused. In rtmps, no value means no preference, and the first
	// usable endpoint in the list is taken.
	struct Case {
		const char *name;
		GoVozoConfig config;
		std::optional<std::string> custom;
		std::optional<bool> rtmps;
		const char *server; /* null: a warning error with `error` */
		const char *key;
		const char *error;
	};
	GoVozoConfig noConfigId = endpoints("RTMP", "rtmp://a/app/{stream_key}", "RTMPS", "rtmps://b/app/{stream_key}");
	// Without a config id the key must end after the user's own query, with no empty
	// clientConfigId added.
	noConfigId.meta.config_id.clear();
	const Case cases[] = {
		{"rtmps wanted", endpoints("RTMP", "rtmp://a/app/{stream_key}", "RTMPS", "rtmps://b/app/{stream_key}"),
		 std::nullopt, true, "rtmps://b/app", "user?k=9&clientConfigId=cid", nullptr},
		{"rtmp wanted", endpoints("RTMP", "rtmp://a/app/{stream_key}", "RTMPS", "rtmps://b/app/{stream_key}"),
		 std::nullopt, false, "rtmp://a/app", "user?k=9&clientConfigId=cid", nullptr},
		{"no preference", endpoints("RTMPS", "rtmps://b/app/{stream_key}", "RTMP", "rtmp://a/app/{stream_key}"),
		 std::nullopt, std::nullopt, "rtmps://b/app", "user?k=9&clientConfigId=cid", nullptr},
		{"template query first", endpoints("SRT", "srt://x", "rtmp", "rtmp://a/app/{stream_key}?t=1&u=2"),
		 std::nullopt, std::nullopt, "rtmp://a/app", "user?t=1&u=2&k=9&clientConfigId=cid", nullptr},
		{"endpoint key replaces the user's",
		 endpoints("SRT", "srt://x", "RTMP", "rtmp://a/app/{stream_key}", "override"), std::nullopt,
		 std::nullopt, "rtmp://a/app", "override?k=9&clientConfigId=cid", nullptr},
		{"custom url", endpoints("RTMP", "rtmp://a/app/{stream_key}", "RTMPS", "rtmps://b/app/{stream_key}"),
		 std::string("rtmp://custom/live?c=3"), std::nullopt, "rtmp://custom/live?c=3",
		 "user?c=3&k=9&clientConfigId=cid", nullptr},
		{"no config id", noConfigId, std::nullopt, false, "rtmp://a/app", "user?k=9", nullptr},
		{"empty custom url", endpoints("RTMP", "rtmp://a/{stream_key}", "RTMPS", "rtmps://b/{stream_key}"),
		 std::string(), std::nullopt, nullptr, nullptr, "FailedToStartStream.NoCustomRTMPURLInSettings"},
		{"no rtmp endpoint", endpoints("SRT", "srt://x", "HLS", "https://h/{stream_key}"), std::nullopt,
		 std::nullopt, nullptr, nullptr, "FailedToStartStream.NoRTMPURLInConfig"},
		{"rtmp protocol with web url", endpoints("RTMP", "https://evil/{stream_key}", "SRT", "srt://x"),
		 std::nullopt, std::nullopt, nullptr, nullptr, "FailedToStartStream.NoRTMPURLInConfig"},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		try {
			ZOZService service =
				CreateMultitrackService(c.config, c.custom, QStringLiteral("user?k=9"), c.rtmps);
			// Reaching this line means nothing was thrown, which is wrong for a row without a
			// server. Stopping here also keeps the null pointers out of the string comparisons
			// below.
			ASSERT_NE(c.server, nullptr) << "expected a failure";
			ASSERT_TRUE(service);
			EXPECT_STREQ(zoz_service_get_id(service), "rtmp_custom");
			EXPECT_STREQ(zoz_service_get_name(service), "multitrack video service");
			EXPECT_EQ(ServiceSetting(service, "server"), c.server);
			EXPECT_EQ(ServiceSetting(service, "key"), c.key);
		} catch (const MultitrackVideoError &error) {
			// The reverse case: a throw in a row that names a server ends the test and prints the
			// message.
			ASSERT_EQ(c.server, nullptr) << error.error.toStdString();
			EXPECT_EQ((int)error.type, (int)Kind::Warning);
			// The table holds the locale key, and the error carries the translated text.
			EXPECT_EQ(error.error, QTStr(c.error));
		}
	}
}

TEST_F(MultitrackOutputTest, PreparedStreamHasOneEncoderPerRenditionAndRefusesASecondPrepare)
{
	MultitrackVideoOutput output;
	LogCapture log;
	ASSERT_FALSE(Prepare(output, BaseLayout()).has_value());

	// Held until the end of the test, to be compared with the output found after the second
	// Prepare().
	ZOZOutput stream = output.StreamingOutput();
	ASSERT_TRUE(stream);
	EXPECT_STREQ(zoz_output_get_id(stream), "rtmp_output");
	EXPECT_STREQ(zoz_output_get_name(stream), "rtmp multitrack video");

	zoz_encoder_t *full = zoz_output_get_video_encoder2(stream, 0);
	zoz_encoder_t *half = zoz_output_get_video_encoder2(stream, 1);
	ASSERT_NE(full, nullptr);
	ASSERT_NE(half, nullptr);
	// An empty third slot shows that there are no more encoders than the two renditions.
	EXPECT_EQ(zoz_output_get_video_encoder2(stream, 2), nullptr);
	EXPECT_STREQ(zoz_encoder_get_name(full), "multitrack video video encoder 0");
	EXPECT_STREQ(zoz_encoder_get_name(half), "multitrack video video encoder 1");
	EXPECT_EQ(zoz_encoder_get_width(half), 160u);
	EXPECT_EQ(zoz_encoder_get_frame_rate_divisor(full), 1u);
	// 30 over 15 gives 2: this rendition takes every second frame.
	EXPECT_EQ(zoz_encoder_get_frame_rate_divisor(half), 2u);
	zoz_data_t *settings = zoz_encoder_get_settings(full);
	// The layout does not mention this setting, so preparing adds it, while the layout's own
	// bitrate below is kept.
	EXPECT_TRUE(zoz_data_get_bool(settings, "disable_scenecut"));
	EXPECT_EQ(zoz_data_get_int(settings, "bitrate"), 400);
	zoz_data_release(settings);

	zoz_encoder_t *audio = zoz_output_get_audio_encoder(stream, 0);
	ASSERT_NE(audio, nullptr);
	EXPECT_STREQ(zoz_encoder_get_name(audio), "multitrack video live audio 0");

	zoz_service_t *service = zoz_output_get_service(stream);
	ASSERT_NE(service, nullptr);
	EXPECT_EQ(ServiceSetting(service, "server"), "rtmp://127.0.0.1:1/app");
	// The template's "ingest=1" comes before the user's "k=9", and the config id is added last.
	EXPECT_EQ(ServiceSetting(service, "key"), "user-key?ingest=1&k=9&clientConfigId=cfg-7");
	EXPECT_TRUE(log.Contains("Enhanced broadcasting config_id: 'cfg-7'"));

	// A second call while prepared is not an error for the caller: it logs, returns normally and
	// leaves the first output in place, as the pointer comparison shows.
	ASSERT_FALSE(Prepare(output, BaseLayout()).has_value());
	EXPECT_TRUE(log.Contains("Tried to prepare multitrack video output while it's already active"));
	EXPECT_EQ(output.StreamingOutput().Get(), stream.Get());
}

TEST_F(MultitrackOutputTest, RefusedLayoutsLeaveNothingPrepared)
{
	// The general message for a bad rate or size. It is translated here, after SetUp has loaded
	// the locale.
	const QString fallback =
		QTStr("FailedToStartStream.FallbackToDefault").arg(QTStr("Basic.Settings.Stream.MultitrackVideoLabel"));
	struct Case {
		const char *name;
		std::function<void(json &)> change;
		QString text;
	};
	// Some rows spoil the second encoder rather than the first. By then the first one is valid, so
	// the refusal must also leave nothing behind from a half-finished preparation.
	const Case cases[] = {
		{"no encoders", [](json &l) { l["encoder_configurations"] = json::array(); },
		 QTStr("FailedToStartStream.MissingEncoderConfigs")},
		{"no live audio", [](json &l) { l["audio_configurations"]["vozo"] = json::array(); },
		 QTStr("FailedToStartStream.MissingEncoderConfigs")},
		{"unknown encoder", [](json &l) { l["encoder_configurations"][1]["type"] = "no_such_encoder"; },
		 QTStr("FailedToStartStream.EncoderNotAvailable").arg(QStringLiteral("no_such_encoder"))},
		{"audio encoder as video", [](json &l) { l["encoder_configurations"][0]["type"] = "ffmpeg_aac"; },
		 QTStr("FailedToStartStream.EncoderNotAvailable").arg(QStringLiteral("ffmpeg_aac"))},
		{"zero frame rate numerator",
		 [](json &l) {
			 // nlohmann::json turns a braced list of pairs that start with a string into an
			 // object, so this replaces the whole frame rate.
			 l["encoder_configurations"][0]["framerate"] = {{"numerator", 0}, {"denominator", 1}};
		 },
		 fallback},
		{"zero frame rate denominator",
		 [](json &l) {
			 l["encoder_configurations"][1]["framerate"] = {{"numerator", 30}, {"denominator", 0}};
		 },
		 fallback},
		{"zero width", [](json &l) { l["encoder_configurations"][0]["width"] = 0; }, fallback},
		{"huge height", [](json &l) { l["encoder_configurations"][0]["height"] = 100000; }, fallback},
		{"no rtmp endpoint", [](json &l) { l["ingest_endpoints"] = json::array(); },
		 QTStr("FailedToStartStream.NoRTMPURLInConfig")},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Each change is applied to a new layout and a new output, so the rows do not affect one
		// another.
		json layout = BaseLayout();
		c.change(layout);
		MultitrackVideoOutput output;
		std::optional<MultitrackVideoError> error = Prepare(output, layout);
		// Ends the test if nothing was refused, before the error is dereferenced.
		ASSERT_TRUE(error.has_value());
		EXPECT_EQ((int)error->type, (int)Kind::Warning);
		EXPECT_EQ(error->error, c.text);
		EXPECT_FALSE(output.StreamingOutput());
	}

	/* Sizes above the canvas only warn. */
	LogCapture log;
	json larger = BaseLayout();
	larger["encoder_configurations"][0]["width"] = 640;
	// A missing frame rate is accepted with a log line, unlike the zero numerator or denominator
	// refused above.
	larger["encoder_configurations"][0].erase("framerate");
	MultitrackVideoOutput output;
	EXPECT_FALSE(Prepare(output, larger).has_value());
	EXPECT_TRUE(log.Contains("Requested resolution exceeds canvas/available resolution for encoder 0"));
	EXPECT_TRUE(log.Contains("`framerate` not specified for encoder 0"));
}

TEST_F(MultitrackOutputTest, AudioChannelCheck)
{
	struct Case {
		speaker_layout studio;
		int channels;
		bool refused;
	};
	// In these rows the start is refused where the studio has more channels than the layout, 6
	// against 2 and 2 against 1. Layouts with as many or more channels pass without a question,
	// even with 7.
	const Case cases[] = {
		{SPEAKERS_5POINT1, 2, true}, {SPEAKERS_STEREO, 6, false}, {SPEAKERS_STEREO, 2, false},
		{SPEAKERS_STEREO, 1, true},  {SPEAKERS_STEREO, 7, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "studio " << (int)c.studio << ", config " << c.channels);
		zoz_audio_info2 audio = {outtest::kSampleRate, c.studio, 0, false};
		// The studio's speaker layout has to be in place before Prepare(), since the check
		// compares it with the layout's channel count.
		ASSERT_TRUE(zoz_reset_audio2(&audio));

		json layout = BaseLayout();
		layout["audio_configurations"]["vozo"][0]["channels"] = c.channels;
		LogCapture log;
		// Has to exist before Prepare(), because the box opens during that call and this answers
		// it.
		BoxRecorder boxes(QStringLiteral("Cancel"));
		// Declared inside the loop, so it is destroyed before the next row resets the audio.
		MultitrackVideoOutput output;
		std::optional<MultitrackVideoError> error = Prepare(output, layout);
		EXPECT_EQ(error.has_value(), c.refused);
		if (c.refused) {
			// Cancel, not Warning: the start ended by the user's answer to the box.
			EXPECT_EQ((int)error->type, (int)Kind::Cancel);
			ASSERT_EQ(boxes.texts.size(), 1);
			EXPECT_EQ(boxes.titles.front(), QTStr("MultitrackVideo.IncompatibleSettings.Title"));
			EXPECT_TRUE(log.Contains("Attempted to start stream with incompatible audio channel setting. "
						 "Action taken: cancel"));
			EXPECT_FALSE(output.StreamingOutput());
		} else {
			EXPECT_EQ(boxes.texts.size(), 0);
		}
	}
}

TEST_F(MultitrackOutputTest, IncompatibleSettingsChoices)
{
	outtest::TempDir dir;
	config_t *profile = config_create((dir.path + "/basic.ini").c_str());
	ASSERT_NE(profile, nullptr);

	// The three flags are what the profile has switched on. The answer is the button to press,
	// given as a locale key, as the literal "Cancel", or empty when no box is expected.
	struct Case {
		bool delay, socket, dynamic;
		const char *answer;
		bool starts;
		bool profileWritten;
		const char *expectedList;
	};
	// The answers differ in how far they reach. Disabling clears the flags for this start and
	// leaves the profile alone, updating clears them in the profile too, and cancelling drops the
	// prepared stream. With nothing switched on there is no question and the start goes ahead.
	const Case cases[] = {
		{false, false, false, "", true, false, nullptr},
		{false, false, true, "MultitrackVideo.IncompatibleSettings.DisableAndStartStreaming", true, false,
		 " 1. Basic.Settings.Output.DynamicBitrate.Beta\n"},
		{true, true, true, "MultitrackVideo.IncompatibleSettings.UpdateAndStartStreaming", true, true, nullptr},
		{true, false, false, "Cancel", false, false, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.answer);
		// Written again for every row, because the updating row clears the profile's values.
		config_set_bool(profile, "Output", "DelayEnable", c.delay);
		config_set_bool(profile, "Output", "NewSocketLoopEnable", c.socket);
		config_set_bool(profile, "Output", "DynamicBitrate", c.dynamic);

		MultitrackVideoOutput output;
		ASSERT_FALSE(Prepare(output, BaseLayout()).has_value());
		// The check changes these through references, so it gets copies and the row keeps the
		// original values for the comparisons below.
		bool delay = c.delay, socket = c.socket, dynamic = c.dynamic;
		QString answer = QString::fromUtf8(c.answer);
		// The box is answered by its visible button text, so locale keys are translated first;
		// "Cancel" and the empty answer stay as they are.
		if (answer.startsWith(QLatin1String("Multitrack")))
			answer = QTStr(c.answer);
		BoxRecorder boxes(answer);
		ZOZService service = MakeService("");
		bool starts = output.CheckIncompatibleSettings(nullptr, profile, service, delay, socket, dynamic);

		EXPECT_EQ(starts, c.starts);
		// One box covers all the settings together: three switched on still give one question.
		EXPECT_EQ(boxes.texts.size(), (c.delay || c.socket || c.dynamic) ? 1 : 0);
		if (c.starts) {
			EXPECT_FALSE(delay || socket || dynamic);
			EXPECT_TRUE(output.StreamingOutput());
		} else {
			// After a cancel the output may go away a little later through the event loop, so wait
			// for it instead of checking at once.
			EXPECT_TRUE(PumpUntil([&]() { return !output.StreamingOutput(); }));
		}
		bool anyStillOn = config_get_bool(profile, "Output", "DelayEnable") ||
				  config_get_bool(profile, "Output", "NewSocketLoopEnable") ||
				  config_get_bool(profile, "Output", "DynamicBitrate");
		if (c.profileWritten)
			EXPECT_FALSE(anyStillOn);
		else
			EXPECT_EQ(anyStillOn, c.delay || c.socket || c.dynamic);
		if (c.expectedList && !boxes.texts.isEmpty()) {
			QString list =
				QStringLiteral(" 1. %1\n").arg(QTStr("Basic.Settings.Output.DynamicBitrate.Beta"));
			// The box shows translated names, so the expected lines are built from translations.
			// The number in front ties the setting to the line that tells where to find it.
			EXPECT_TRUE(boxes.texts.front().contains(list));
			QString where = QStringLiteral(" 1. [%1 → %2 → %3]\n")
						.arg(QTStr("Settings"), QTStr("Basic.Settings.Advanced"),
						     QTStr("Basic.Settings.Advanced.Network"));
			EXPECT_TRUE(boxes.texts.front().contains(where));
		}
	}
	config_close(profile);
}

TEST_F(MultitrackOutputTest, StreamDumpCarriesOneVideoTrackPerRendition)
{
	outtest::TempDir dir;
	std::string path = dir.path + "/dump.flv";
	zoz_data_t *dump = zoz_data_create();
	zoz_data_set_string(dump, "path", path.c_str());

	MultitrackVideoOutput output;
	LogCapture log;
	// Passing the dump settings is what gives the output a file to record to; they are released
	// after Prepare() has used them.
	ASSERT_FALSE(Prepare(output, BaseLayout(), dump).has_value());
	zoz_data_release(dump);

	/* The stream itself never connects (port 1); the dump runs on its own once started. */
	output.StartedStreaming();
	EXPECT_TRUE(log.Contains("MultitrackVideoOutput: starting recording"));
	// The first text is also the beginning of the failure message, so finding it alone would not
	// prove that recording started.
	EXPECT_FALSE(log.Contains("MultitrackVideoOutput: starting recording failed"));
	// A new QFileInfo is made at each poll because the class caches file details, and a kept one
	// could go on reporting the old size. Waiting for more than 60000 bytes makes sure real media
	// data has been written.
	ASSERT_TRUE(PumpUntil([&]() { return QFileInfo(QString::fromStdString(path)).size() > 60000; }, 60000));

	output.StopStreaming();
	// Stopping finishes in the background. The file is read only after this message, when the
	// recording has ended.
	ASSERT_TRUE(PumpUntil([&]() { return log.Contains("MultitrackVideoOutput: recording stopped"); }, 60000));
	EXPECT_FALSE(output.streamStarted);

	flvread::File file = flvread::read_file(path);
	ASSERT_TRUE(file.ok) << file.error;
	// A set, as a track number comes back with each of its frames and what matters is which tracks
	// occur.
	std::set<int> videoTracks;
	size_t audioTags = 0;
	for (const flvread::Tag &tag : file.tags) {
		// Tracks are collected per video item, since a tag holds a list of them.
		for (const flvread::VideoItem &item : tag.video)
			videoTracks.insert(item.track);
		if (tag.type == flvread::kAudio)
			audioTags++;
	}
	// Comparing the whole set also rules out a stray extra track, not just a missing one.
	EXPECT_EQ(videoTracks, (std::set<int>{0, 1}));
	// The number of audio tags depends on how long the recording ran, so only their presence is
	// checked.
	EXPECT_GT(audioTags, 0u);
}
