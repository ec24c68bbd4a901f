/* Secrets are masked before a last error is stored. */

#include "output-test-util.h"

#include <cstring>

using namespace outtest;

TEST(OutputMask, SecretsAreMaskedAndTheRestKept)
{
	struct Case {
		const char *in;
		const char *out;
	};
	const Case cases[] = {
		{"rtmp://host/app/KEY?token=x", "rtmp://host/app/****"},
		{"rtmps://live.example.com:443/app/KEY", "rtmps://live.example.com:443/app/****"},
		{"Could not connect to rtmp://h:1935/live/abc123 (refused)",
		 "Could not connect to rtmp://h:1935/live/**** (refused)"},
		{"rtmp://host/app", "rtmp://host/app"},
		{"rtmp://host/app?secret=1", "rtmp://host/app?****"},
		{"rtmp://user:pw@host/app/k", "rtmp://user:****@host/app/****"},
		{"srt://host:9000?streamid=abc&passphrase=p", "srt://host:9000?****"},
		{"https://ingest.example.com/whip?token=t", "https://ingest.example.com/whip?****"},
		{"https://example.com/path", "https://example.com/path"},
		{"bad key=abcdef, retry", "bad key=****, retry"},
		{"passphrase: hunter2", "passphrase: ****"},
		{"Authorization: Bearer tok.en", "Authorization: Bearer ****"},
		{"keyframe interval 2", "keyframe interval 2"},
		{"disk full", "disk full"},
		{"", ""},
	};
	for (const Case &c : cases) {
		char *masked = zoz_output_mask_secrets(c.in);
		ASSERT_NE(masked, nullptr) << c.in;
		EXPECT_STREQ(masked, c.out) << c.in;
		bfree(masked);
	}
	EXPECT_EQ(zoz_output_mask_secrets(nullptr), nullptr);
}

namespace {

const char *svc_name(void *)
{
	return "mask test service";
}

void *svc_create(zoz_data_t *settings, zoz_service_t *)
{
	zoz_data_addref(settings);
	return settings;
}

void svc_destroy(void *data)
{
	zoz_data_release(static_cast<zoz_data_t *>(data));
}

const char *svc_protocol(void *)
{
	return "RTMP";
}

const char *svc_connect_info(void *data, uint32_t type)
{
	auto *settings = static_cast<zoz_data_t *>(data);
	switch (type) {
	case ZOZ_SERVICE_CONNECT_INFO_SERVER_URL:
		return zoz_data_get_string(settings, "server");
	case ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY:
		return zoz_data_get_string(settings, "key");
	case ZOZ_SERVICE_CONNECT_INFO_PASSWORD:
		return zoz_data_get_string(settings, "password");
	}
	return nullptr;
}

} // namespace

/* The key and password of the output's service are masked wherever the type's text puts them. */
TEST_F(OutputEngine, LastErrorNeverHoldsTheServiceSecrets)
{
	zoz_output_info info = {};
	info.id = "outtest_service_out";
	info.flags = ZOZ_OUTPUT_VIDEO | ZOZ_OUTPUT_SERVICE;
	info.get_name = raw_name;
	info.create = raw_create;
	info.destroy = raw_destroy;
	info.start = raw_start;
	info.stop = raw_stop;
	info.raw_video = raw_video;
	zoz_register_output(&info);

	zoz_service_info svc = {};
	svc.id = "outtest_mask_service";
	svc.get_name = svc_name;
	svc.create = svc_create;
	svc.destroy = svc_destroy;
	svc.get_protocol = svc_protocol;
	svc.get_connect_info = svc_connect_info;
	zoz_register_service(&svc);

	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "server", "rtmp://h/app");
	zoz_data_set_string(settings, "key", "live_8472_Zq");
	zoz_data_set_string(settings, "password", "pa55word");
	zoz_service_t *service = zoz_service_create("outtest_mask_service", "svc", settings, nullptr);
	zoz_data_release(settings);
	ASSERT_NE(service, nullptr);

	zoz_output_t *out = zoz_output_create("outtest_service_out", "out", nullptr, nullptr);
	EXPECT_FALSE(zoz_output_start(out)); /* no service yet */
	zoz_output_set_service(out, service);

	const char *texts[] = {"key live_8472_Zq rejected", "auth pa55word failed", "tcp://h/x?live_8472_Zq",
			       "live_8472_Zq"};
	for (const char *text : texts) {
		zoz_output_set_last_error(out, text);
		const char *stored = zoz_output_get_last_error(out);
		ASSERT_NE(stored, nullptr);
		EXPECT_EQ(strstr(stored, "live_8472_Zq"), nullptr) << stored;
		EXPECT_EQ(strstr(stored, "pa55word"), nullptr) << stored;
		EXPECT_NE(strstr(stored, "****"), nullptr) << stored;
	}
	zoz_output_release(out);
	zoz_service_release(service);
}
