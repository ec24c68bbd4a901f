/* Services: the given settings object is kept, connect details, limits and encoder settings. */

#include <gtest/gtest.h>

#include "zoz.h"
#include "zoz-service.h"

#include <cstring>
#include <string>

namespace {

/* "svctest": writes a derived value into its settings and limits bitrates to 3000/128 kb/s. */
struct SvcTest {
	// Borrowed: no reference is taken here and svc_destroy releases none, so svc_key relies on the
	// service keeping the object alive.
	zoz_data_t *settings;
	// A copy refreshed only by svc_update, unlike the key, which is read from the settings on each
	// request.
	std::string url;
};

const char *svc_name(void *)
{
	return "Service test";
}

// Runs on creation and on updates. The "derived" value marks the object that was passed in, so a
// test can tell which one the type works on: a "service" of "Other" leaves "derived:Other" behind.
void svc_update(void *data, zoz_data_t *settings)
{
	auto *svc = static_cast<SvcTest *>(data);
	svc->url = zoz_data_get_string(settings, "server");
	std::string derived = std::string("derived:") + zoz_data_get_string(settings, "service");
	zoz_data_set_string(settings, "derived", derived.c_str());
}

// Calls svc_update itself so that the URL and the derived value exist as soon as creation returns.
void *svc_create(zoz_data_t *settings, zoz_service_t *)
{
	auto *svc = new SvcTest{settings, {}};
	svc_update(svc, settings);
	return svc;
}

void svc_destroy(void *data)
{
	delete static_cast<SvcTest *>(data);
}

void svc_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, "service", "Default");
}

// The pointer refers to the string inside SvcTest, so the next update or the destruction of the
// service can invalidate it.
const char *svc_url(void *data)
{
	return static_cast<SvcTest *>(data)->url.c_str();
}

const char *svc_key(void *data)
{
	return zoz_data_get_string(static_cast<SvcTest *>(data)->settings, "key");
}

const char *svc_protocol(void *)
{
	return "RTMP";
}

const char *svc_output_type(void *)
{
	return "rtmp_output";
}

void svc_max_bitrate(void *, int *video, int *audio)
{
	*video = 3000;
	*audio = 128;
}

// Either object may be null when only one encoder is being set up. Values are only ever lowered:
// 6000 becomes 3000, while 2500 stays as it is.
void svc_apply(void *, zoz_data_t *video, zoz_data_t *audio)
{
	if (video && zoz_data_get_int(video, "bitrate") > 3000)
		zoz_data_set_int(video, "bitrate", 3000);
	if (audio && zoz_data_get_int(audio, "bitrate") > 128)
		zoz_data_set_int(audio, "bitrate", 128);
}

// The array is allocated with bmalloc and handed to the caller, who has to bfree it as the limits
// test does.
void svc_resolutions(void *, zoz_service_resolution **res, size_t *count)
{
	*count = 2;
	*res = static_cast<zoz_service_resolution *>(bmalloc(sizeof(zoz_service_resolution) * 2));
	(*res)[0] = {1920, 1080};
	(*res)[1] = {1280, 720};
}

void svc_max_fps(void *, int *fps)
{
	*fps = 60;
}

// The null entry ends the list, as no count is passed along. The array is static, so callers must
// not free it.
const char *video_codecs[] = {"h264", nullptr};

const char **svc_video_codecs(void *)
{
	return video_codecs;
}

struct ServiceTest : ::testing::Test {
	void SetUp() override
	{
		// Every test gets its own startup and shutdown, and types can be registered only in
		// between. If startup fails, the assertion leaves SetUp and gtest skips the test body.
		ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
		zoz_service_info info = {};
		info.id = "svctest";
		info.get_name = svc_name;
		info.create = svc_create;
		info.destroy = svc_destroy;
		info.update = svc_update;
		info.get_defaults = svc_defaults;
		info.get_url = svc_url;
		info.get_key = svc_key;
		info.get_protocol = svc_protocol;
		info.get_output_type = svc_output_type;
		info.get_max_bitrate = svc_max_bitrate;
		info.apply_encoder_settings = svc_apply;
		info.get_supported_resolutions = svc_resolutions;
		info.get_max_fps = svc_max_fps;
		info.get_supported_video_codecs = svc_video_codecs;
		zoz_register_service(&info);

		// A second type that leaves the limit, codec and encoder callbacks null, so the tests can
		// see what the service functions answer without them.
		zoz_service_info bare = {};
		bare.id = "svctest_bare";
		bare.get_name = svc_name;
		bare.create = svc_create;
		bare.destroy = svc_destroy;
		bare.get_protocol = svc_protocol;
		zoz_register_service(&bare);
	}

	void TearDown() override { zoz_shutdown(); }
};

} // namespace

TEST_F(ServiceTest, KeepsTheGivenSettingsObject)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "service", "Chosen");
	zoz_data_set_string(settings, "server", "rtmp://h/app");
	zoz_service_t *svc = zoz_service_create("svctest", "default_service", settings, nullptr);
	ASSERT_NE(svc, nullptr);

	/* What the type wrote is in the caller's own object, and the service hands out that object. */
	EXPECT_STREQ(zoz_data_get_string(settings, "derived"), "derived:Chosen");
	zoz_data_t *live = zoz_service_get_settings(svc);
	EXPECT_EQ(live, settings);
	// The getter hands out a reference of its own, which has to be given back even though the
	// pointer equals settings.
	zoz_data_release(live);

	zoz_data_t *change = zoz_data_create();
	zoz_data_set_string(change, "service", "Other");
	zoz_data_set_string(change, "server", "rtmp://other/app");
	// The update passes a separate object, yet the new derived value is then expected in the
	// original one: changes are carried into the kept object instead of replacing it.
	zoz_service_update(svc, change);
	zoz_data_release(change);
	EXPECT_STREQ(zoz_data_get_string(settings, "derived"), "derived:Other");
	EXPECT_STREQ(zoz_service_get_url(svc), "rtmp://other/app");
	EXPECT_STREQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_SERVER_URL), "rtmp://other/app");

	zoz_data_release(settings); /* the service keeps its own reference */
	EXPECT_STREQ(zoz_service_get_name(svc), "default_service");
	EXPECT_STREQ(zoz_service_get_type(svc), "svctest");
	zoz_service_release(svc);
}

TEST_F(ServiceTest, UnknownTypeAndWeakReferences)
{
	EXPECT_EQ(zoz_service_create("svctest_missing", "x", nullptr, nullptr), nullptr);

	// No settings are given, so "service" can only come from the default set in svc_defaults.
	zoz_service_t *svc = zoz_service_create_private("svctest", "auto config query service", nullptr);
	ASSERT_NE(svc, nullptr);
	zoz_data_t *settings = zoz_service_get_settings(svc);
	EXPECT_STREQ(zoz_data_get_string(settings, "service"), "Default");
	zoz_data_release(settings);

	zoz_weak_service_t *weak = zoz_service_get_weak_service(svc);
	// Turning the weak reference into a strong one adds a reference. It must be released as well,
	// or the release of svc below would not be the last one and the weak reference would still
	// resolve.
	zoz_service_t *strong = zoz_weak_service_get_service(weak);
	EXPECT_EQ(strong, svc);
	zoz_service_release(strong);
	zoz_service_release(svc);
	EXPECT_EQ(zoz_weak_service_get_service(weak), nullptr);
	zoz_weak_service_release(weak);
}

TEST_F(ServiceTest, ConnectInfoFallsBackToTheSingleGetters)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "server", "rtmp://h/app");
	zoz_data_set_string(settings, "key", "abc?x=1");
	zoz_service_t *svc = zoz_service_create("svctest", "s", settings, nullptr);
	zoz_data_release(settings);

	// The type registers no connect info callback, so the key comes from svc_key. It must arrive
	// whole, including the "?x=1" part. User name and bearer token have no getter to fall back on
	// and read as null.
	EXPECT_STREQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY), "abc?x=1");
	EXPECT_EQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_USERNAME), nullptr);
	EXPECT_EQ(zoz_service_get_connect_info(svc, ZOZ_SERVICE_CONNECT_INFO_BEARER_TOKEN), nullptr);
	EXPECT_TRUE(zoz_service_can_try_to_connect(svc));
	EXPECT_STREQ(zoz_service_get_protocol(svc), "RTMP");
	EXPECT_STREQ(zoz_service_get_preferred_output_type(svc), "rtmp_output");

	zoz_data_t *no_key = zoz_data_create();
	// An empty key, not just an absent one, has to make the service refuse to connect.
	zoz_data_set_string(no_key, "key", "");
	zoz_service_update(svc, no_key);
	zoz_data_release(no_key);
	EXPECT_FALSE(zoz_service_can_try_to_connect(svc));
	zoz_service_release(svc);
}

TEST_F(ServiceTest, LimitsAndEncoderSettings)
{
	zoz_service_t *svc = zoz_service_create("svctest", "s", nullptr, nullptr);
	zoz_service_t *bare = zoz_service_create("svctest_bare", "b", nullptr, nullptr);

	int video = -1, audio = -1;
	zoz_service_get_max_bitrate(svc, &video, &audio);
	EXPECT_EQ(video, 3000);
	EXPECT_EQ(audio, 128);
	// The variables still hold 3000 and 128 from the call above, so the zeros prove that the
	// outputs are written even for a type without limits.
	zoz_service_get_max_bitrate(bare, &video, &audio);
	EXPECT_EQ(video, 0);
	EXPECT_EQ(audio, 0);

	zoz_data_t *v = zoz_data_create();
	zoz_data_t *a = zoz_data_create();
	zoz_data_set_int(v, "bitrate", 6000);
	zoz_data_set_int(a, "bitrate", 320);
	zoz_service_apply_encoder_settings(svc, v, a);
	EXPECT_EQ(zoz_data_get_int(v, "bitrate"), 3000);
	EXPECT_EQ(zoz_data_get_int(a, "bitrate"), 128);
	// Below the cap, so it must not be raised to 3000. The null audio object checks that one
	// encoder can be handled alone.
	zoz_data_set_int(v, "bitrate", 2500);
	zoz_service_apply_encoder_settings(svc, v, nullptr);
	EXPECT_EQ(zoz_data_get_int(v, "bitrate"), 2500);
	zoz_service_apply_encoder_settings(bare, v, a); /* no rules: unchanged */
	EXPECT_EQ(zoz_data_get_int(v, "bitrate"), 2500);
	zoz_data_release(v);
	zoz_data_release(a);

	zoz_service_resolution *res = nullptr;
	size_t count = 0;
	ASSERT_TRUE(zoz_service_get_supported_resolutions(svc, &res, &count));
	ASSERT_EQ(count, 2u);
	EXPECT_EQ(res[1].cx, 1280);
	EXPECT_EQ(res[1].cy, 720);
	bfree(res);
	// The pointer still holds the array freed just above, so the call has to overwrite it with
	// null even though it reports failure.
	EXPECT_FALSE(zoz_service_get_supported_resolutions(bare, &res, &count));
	EXPECT_EQ(res, nullptr);

	int fps = 0;
	EXPECT_TRUE(zoz_service_get_max_fps(svc, &fps));
	EXPECT_EQ(fps, 60);
	EXPECT_FALSE(zoz_service_get_max_fps(bare, &fps));

	const char **codecs = zoz_service_get_supported_video_codecs(svc);
	ASSERT_NE(codecs, nullptr);
	EXPECT_STREQ(codecs[0], "h264");
	EXPECT_EQ(codecs[1], nullptr);
	// The type has no audio codec callback, and null is the answer for that, not an empty list.
	EXPECT_EQ(zoz_service_get_supported_audio_codecs(svc), nullptr);

	zoz_service_release(svc);
	zoz_service_release(bare);
}
