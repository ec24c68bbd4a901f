// The "rtmp-services" module: the custom server and the catalogue service with its properties and limits.

#include "test-plugin-engine.hpp"

#include "zoz-service.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises the two service types of the module through the engine's service and property calls,
// without opening a stream: `rtmp_custom` is set up from a server address, `rtmp_common` from a
// catalogue entry. Every test runs in an engine started for it alone and shut down afterwards, so
// what a test creates has to be released in its body, before TearDown(). Settings go in as JSON.
// Results are read back from the service, from the property lists, or from the settings object a
// callback or the service itself wrote into.
struct RtmpServices : ::testing::Test {
	void SetUp() override
	{
		// A fatal assertion in start_engine() returns only from that function, but GoogleTest then
		// skips the test body and still runs TearDown().
		plugengine::start_engine("unix:/nonexistent/tavix-test-no-sound-server",
					 "/tmp/tavix-rtmp-services-test", {"rtmp-services"}, 48000);
	}
	void TearDown() override { plugengine::stop_engine(); }

	// The caller owns the returned service and checks it for null, as nothing is asserted here.
	// The settings reference is given up at once, so a test that has to read the settings
	// afterwards must create its service directly.
	static zoz_service_t *create(const char *id, const std::string &json)
	{
		zoz_data_t *settings = zoz_data_create_from_json(json.c_str());
		zoz_service_t *svc = zoz_service_create(id, "test_service", settings, nullptr);
		zoz_data_release(settings);
		return svc;
	}
};

// The names are copied into strings, so a result taken before a modified callback refills the list
// can still be compared with one taken after it.
std::vector<std::string> list_names(zoz_property_t *p)
{
	std::vector<std::string> names;
	for (size_t i = 0; i < zoz_property_list_item_count(p); i++)
		names.push_back(zoz_property_list_item_name(p, i));
	return names;
}

// A std::string must not be built from a null pointer. With the replacement text a missing URL
// fails its prefix check and shows up in the message instead of crashing the test.
std::string str(const char *s)
{
	return s ? s : "(null)";
}

} // namespace

TEST_F(RtmpServices, CustomServerProtocolFromTheUrl)
{
	struct Case {
		const char *server;
		const char *protocol;
		const char *output;
	};
	const Case cases[] = {
		{"rtmp://h/app", "RTMP", "rtmp_output"},
		{"  rtmps://h:443/app  ", "RTMPS", "rtmp_output"},
		{"RTMP://H/app", "RTMP", "rtmp_output"},
		{"srt://h:9000?streamid=x", "SRT", "ffmpeg_mpegts_muxer"},
		{"rist://h:1968", "RIST", "ffmpeg_mpegts_muxer"},
		{"https://h/live/index.m3u8", "HLS", "ffmpeg_hls_muxer"},
		{"", "RTMP", "rtmp_output"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.server);
		// The address is pasted into the JSON without escaping, so a row must not contain quotes
		// or backslashes.
		zoz_service_t *svc =
			create("rtmp_custom", std::string("{\"server\":\"") + c.server + "\",\"key\":\"k\"}");
		ASSERT_NE(svc, nullptr);
		EXPECT_STREQ(zoz_service_get_protocol(svc), c.protocol);
		EXPECT_STREQ(zoz_service_get_preferred_output_type(svc), c.output);
		zoz_service_release(svc);
	}
}

TEST_F(RtmpServices, CustomServerConnectDetails)
{
	// In a raw string `\n` stays two characters until the JSON parser makes a line break of it.
	// Trimming therefore has to remove a leading space and, at the end, a space followed by a line
	// break.
	zoz_service_t *svc =
		create("rtmp_custom", R"({"server":" rtmp://ingest.example:1935/live \n","key":"abc?token=1&x=2",
		"username":"u","password":"p"})");
	ASSERT_NE(svc, nullptr);
	/* Trimmed, the port kept; the key keeps its query. */
	EXPECT_STREQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_SERVER_URL),
		     "rtmp://ingest.example:1935/live");
	EXPECT_STREQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY), "abc?token=1&x=2");
	/* Credentials only with authentication on. */
	EXPECT_EQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_USERNAME), nullptr);
	EXPECT_EQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_PASSWORD), nullptr);
	EXPECT_TRUE(zoz_service_can_try_to_connect(svc));

	// The change does not repeat the username and password, yet both are expected below: an update
	// merges into the settings given at creation instead of replacing them.
	zoz_data_t *change = zoz_data_create_from_json(R"({"use_auth":true,"key":""})");
	zoz_service_update(svc, change);
	zoz_data_release(change);
	EXPECT_STREQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_USERNAME), "u");
	EXPECT_STREQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_PASSWORD), "p");
	EXPECT_FALSE(zoz_service_can_try_to_connect(svc)); /* no key */

	/* No limits on a custom server. */
	int video = -1, audio = -1;
	// Starting from -1 tells a zero the service wrote from a variable it never touched.
	zoz_service_get_max_bitrate(svc, &video, &audio);
	EXPECT_EQ(video, 0);
	EXPECT_EQ(audio, 0);
	zoz_service_release(svc);

	zoz_properties_t *props = zoz_get_service_properties("rtmp_custom");
	ASSERT_NE(props, nullptr);
	zoz_data_t *settings = zoz_data_create_from_json(R"({"use_auth":true})");
	zoz_property_t *use_auth = zoz_properties_get(props, "use_auth");
	ASSERT_NE(use_auth, nullptr);
	// Visibility follows when the modified callback runs with the settings, so each new value of
	// `use_auth` is followed by such a call before `password` is looked at.
	zoz_property_modified(use_auth, settings);
	EXPECT_TRUE(zoz_property_visible(zoz_properties_get(props, "password")));
	zoz_data_set_bool(settings, "use_auth", false);
	zoz_property_modified(use_auth, settings);
	EXPECT_FALSE(zoz_property_visible(zoz_properties_get(props, "password")));
	zoz_data_release(settings);
	zoz_properties_destroy(props);
}

TEST_F(RtmpServices, CatalogueListsTheServiceFirstAndShowAllAddsTheRest)
{
	zoz_properties_t *props = zoz_get_service_properties("rtmp_common");
	ASSERT_NE(props, nullptr);
	zoz_property_t *service = zoz_properties_get(props, "service");
	ASSERT_NE(service, nullptr);
	std::vector<std::string> common = list_names(service);
	ASSERT_FALSE(common.empty());
	EXPECT_EQ(common[0], "Tavix");

	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_bool(settings, "show_all", true);
	// The callback refills the list of the same `service` property, so the pointer fetched earlier
	// is simply read again.
	zoz_property_modified(zoz_properties_get(props, "show_all"), settings);
	std::vector<std::string> all = list_names(service);
	EXPECT_GT(all.size(), common.size());
	EXPECT_EQ(all[0], "Tavix");
	for (const char *name : {"Twitch", "Amazon IVS", "Dacast"})
		EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
	zoz_data_release(settings);
	zoz_properties_destroy(props);
}

/* Choosing a service fills its servers and writes its values into the caller's settings. */
TEST_F(RtmpServices, ServiceModifiedFillsServersAndWritesLinks)
{
	zoz_properties_t *props = zoz_get_service_properties("rtmp_common");
	zoz_property_t *service = zoz_properties_get(props, "service");
	zoz_property_t *server = zoz_properties_get(props, "server");

	zoz_data_t *settings = zoz_data_create_from_json(R"({"service":"Tavix"})");
	zoz_property_modified(service, settings);
	ASSERT_GE(zoz_property_list_item_count(server), 1u);
	// rfind() with position 0 can match only at the start, which makes this a "begins with" test:
	// it gives 0 on a match and npos otherwise.
	EXPECT_EQ(std::string(zoz_property_list_item_string(server, 0)).rfind("rtmp://", 0), 0u);
	EXPECT_TRUE(zoz_data_has_user_value(settings, "more_info_link"));
	EXPECT_TRUE(zoz_data_has_user_value(settings, "stream_key_link"));
	EXPECT_STREQ(zoz_data_get_string(settings, "protocol"), "RTMP");

	/* Values of the previous choice do not linger. */
	zoz_data_set_string(settings, "service", "Twitch");
	zoz_property_modified(service, settings);
	// The settings object is the one the first choice wrote its links into, so this key can be
	// gone only because the callback erased it.
	EXPECT_FALSE(zoz_data_has_user_value(settings, "more_info_link"));
	EXPECT_FALSE(zoz_data_has_user_value(settings, "multitrack_video_configuration_url"));
	EXPECT_STREQ(zoz_property_list_item_string(server, 0), "auto");
	zoz_data_release(settings);

	// A fresh object, so the RTMPS read below cannot be left over from an earlier choice.
	settings = zoz_data_create_from_json(R"({"service":"Amazon IVS"})");
	zoz_property_modified(service, settings);
	// Only the beginning is fixed for this entry, whereas the first server of the entry before had
	// to be exactly "auto".
	EXPECT_EQ(std::string(zoz_property_list_item_string(server, 0)).rfind("auto", 0), 0u);
	EXPECT_STREQ(zoz_data_get_string(settings, "protocol"), "RTMPS");
	zoz_data_release(settings);
	zoz_properties_destroy(props);

	/* The ingest refresh procedures need the network and are not offered. */
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_int(&cd, "seconds", 3);
	EXPECT_FALSE(proc_handler_call(zoz_get_proc_handler(), "twitch_ingests_refresh", &cd));
	EXPECT_FALSE(proc_handler_call(zoz_get_proc_handler(), "amazon_ivs_ingests_refresh", &cd));
	calldata_free(&cd);
}

TEST_F(RtmpServices, CatalogueServiceConnectDetailsAndLimits)
{
	zoz_data_t *settings = zoz_data_create_from_json(R"({"service":"Tavix","key":"live_key"})");
	// Created without the create() helper, which would drop the settings reference this test still
	// reads from.
	zoz_service_t *svc = zoz_service_create("rtmp_common", "default_service", settings, nullptr);
	ASSERT_NE(svc, nullptr);
	/* Written into the very object the caller gave. */
	EXPECT_TRUE(zoz_data_has_user_value(settings, "stream_key_link"));
	EXPECT_STREQ(zoz_service_get_protocol(svc), "RTMP");
	EXPECT_STREQ(zoz_service_get_preferred_output_type(svc), "rtmp_output");
	EXPECT_EQ(str(zoz_service_get_url(svc)).rfind("rtmp://", 0), 0u) << str(zoz_service_get_url(svc));
	EXPECT_STREQ(zoz_service_get_key(svc), "live_key");
	EXPECT_TRUE(zoz_service_can_try_to_connect(svc));

	int video = 0, audio = 0;
	// The limits are read from the service and then serve as the expected results of the clamping
	// below. This works while the video limit lies between 1000 and 50000 and the audio limit is
	// no higher than 640, because the sample bitrates have to fall on the intended side of them.
	zoz_service_get_max_bitrate(svc, &video, &audio);
	EXPECT_GT(video, 0);
	EXPECT_GT(audio, 0);

	/* Bitrates above the maximum come down to it; lower ones stay. */
	zoz_data_t *v = zoz_data_create_from_json(R"({"bitrate":50000,"keyint_sec":0})");
	zoz_data_t *a = zoz_data_create_from_json(R"({"bitrate":640})");
	zoz_service_apply_encoder_settings(svc, v, a);
	EXPECT_EQ(zoz_data_get_int(v, "bitrate"), video);
	EXPECT_EQ(zoz_data_get_int(a, "bitrate"), audio);
	EXPECT_GT(zoz_data_get_int(v, "keyint_sec"), 0);
	zoz_data_set_int(v, "bitrate", 1000);
	// Null leaves the audio side out; the video settings are still handled.
	zoz_service_apply_encoder_settings(svc, v, nullptr);
	EXPECT_EQ(zoz_data_get_int(v, "bitrate"), 1000);
	zoz_data_release(v);
	zoz_data_release(a);

	zoz_service_resolution *res = nullptr;
	size_t count = 0;
	ASSERT_TRUE(zoz_service_get_supported_resolutions(svc, &res, &count));
	ASSERT_GT(count, 0u);
	EXPECT_EQ(res[0].cx, 1920);
	EXPECT_EQ(res[0].cy, 1080);
	// The array was handed over to the caller and comes from the engine's allocator, hence bfree()
	// and not free().
	bfree(res);
	int fps = 0;
	EXPECT_TRUE(zoz_service_get_max_fps(svc, &fps));
	EXPECT_EQ(fps, 60);
	const char **codecs = zoz_service_get_supported_video_codecs(svc);
	ASSERT_NE(codecs, nullptr);
	EXPECT_STREQ(codecs[0], "h264");

	/* A chosen server that is a placeholder resolves to a real one; a custom server is used as given. */
	zoz_data_t *change = zoz_data_create_from_json(R"({"service":"Twitch","server":"auto"})");
	zoz_service_update(svc, change);
	zoz_data_release(change);
	EXPECT_EQ(str(zoz_service_get_url(svc)).rfind("rtmp://", 0), 0u) << str(zoz_service_get_url(svc));
	// The entry is still Twitch from the update before. With `using_custom_server` on, the given
	// address wins over that entry's servers, its port 1936 included.
	change = zoz_data_create_from_json(R"({"server":"rtmp://mine:1936/app","using_custom_server":true})");
	zoz_service_update(svc, change);
	zoz_data_release(change);
	EXPECT_STREQ(zoz_service_get_url(svc), "rtmp://mine:1936/app");

	zoz_service_release(svc);
	zoz_data_release(settings);
}

/* A live the service created streams to a custom server built from its push address; its keyframe interval is the
 * one the service's entry recommends, not the encoder's default of 250 frames. */
TEST_F(RtmpServices, CustomServerTakesItsEntrysKeyframeInterval)
{
	struct Case {
		const char *what;
		const char *settings;
		const char *encoder;
		long long keyint;
	};
	// Where an interval of 2 is recommended, a missing or zero `keyint_sec` becomes 2, 10 comes
	// down to 2, and 1 stays because it is already shorter. With the `service` member left out, or
	// naming an entry the catalogue does not have, nothing is recommended and the encoder keeps
	// its 0.
	const Case cases[] = {
		{"the live's push address, no interval", R"({"server":"rtmp://127.0.0.1/live","key":"k","service":""})",
		 R"({"bitrate":50000})", 2},
		{"the live's push address, interval too long", R"({"server":"rtmp://127.0.0.1/live","service":""})",
		 R"({"keyint_sec":10})", 2},
		{"the live's push address, shorter interval kept", R"({"server":"rtmp://127.0.0.1/live","service":""})",
		 R"({"keyint_sec":1})", 1},
		{"a named entry", R"({"server":"rtmp://127.0.0.1/live","service":"Twitch"})", R"({"keyint_sec":0})", 2},
		{"a server typed in", R"({"server":"rtmp://127.0.0.1/live","key":"k"})", R"({"keyint_sec":0})", 0},
		{"an unknown entry", R"({"server":"rtmp://127.0.0.1/live","service":"Nowhere TV"})",
		 R"({"keyint_sec":0})", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		zoz_service_t *svc = create("rtmp_custom", c.settings);
		ASSERT_NE(svc, nullptr);
		zoz_data_t *v = zoz_data_create_from_json(c.encoder);
		zoz_service_apply_encoder_settings(svc, v, nullptr);
		EXPECT_EQ(zoz_data_get_int(v, "keyint_sec"), c.keyint);
		// Only the first row sets a bitrate. For the others a missing key counts as 50000, so a
		// limit written by the service would show up as a different number in every row.
		EXPECT_EQ(zoz_data_has_user_value(v, "bitrate") ? zoz_data_get_int(v, "bitrate") : 50000, 50000)
			<< "no bitrate limit comes with the interval";
		zoz_data_release(v);
		zoz_service_release(svc);
	}
}

TEST_F(RtmpServices, UnknownCatalogueServiceHasNoLimits)
{
	zoz_service_t *svc = create("rtmp_common", R"({"service":"Nowhere TV","server":"rtmp://n/app","key":"k"})");
	ASSERT_NE(svc, nullptr);
	int video = -1, audio = -1;
	zoz_service_get_max_bitrate(svc, &video, &audio);
	EXPECT_EQ(video, 0);
	EXPECT_EQ(audio, 0);
	zoz_data_t *v = zoz_data_create_from_json(R"({"bitrate":50000})");
	zoz_service_apply_encoder_settings(svc, v, nullptr);
	// Zero means "no limit" and must not be used as a maximum, or this bitrate would come down to
	// 0.
	EXPECT_EQ(zoz_data_get_int(v, "bitrate"), 50000);
	zoz_data_release(v);
	// An unknown entry has no servers to offer, so the address in the settings is used as it
	// stands.
	EXPECT_STREQ(zoz_service_get_url(svc), "rtmp://n/app");
	zoz_service_release(svc);
}
