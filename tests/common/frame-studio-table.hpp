#pragma once

// The studio's side of the front-end API as the service frame uses it, for the suites that run the frame without a
// main window: a stream output that is active from start to stop (counted), the profile's output size and the
// streaming service handed over. There is no real stream output, so the frame's status strip has nothing to watch.

#include "fake-table.hpp"

#include <util/config-file.h>
#include <zoz.h>

struct StudioTable : fake_table {
	bool active = false;
	int starts = 0;
	int stops = 0;
	config_t *profile = nullptr;
	zoz_service_t *service = nullptr;

	~StudioTable() override { zoz_service_release(service); }
	void zoz_frontend_streaming_start(void) override
	{
		starts++;
		active = true;
	}
	void zoz_frontend_streaming_stop(void) override
	{
		stops++;
		active = false;
	}
	bool zoz_frontend_streaming_active(void) override { return active; }
	zoz_output_t *zoz_frontend_get_streaming_output(void) override { return nullptr; }
	config_t *zoz_frontend_get_profile_config(void) override { return profile; }
	zoz_service_t *zoz_frontend_get_streaming_service(void) override { return service; }
	void zoz_frontend_set_streaming_service(zoz_service_t *next) override
	{
		zoz_service_t *ref = zoz_service_get_ref(next);
		zoz_service_release(service);
		service = ref;
	}
};
