#pragma once

/* A started engine with video on a scratch configuration, for the main window's tool-window tests. */

#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"

#include <zoz.h>
#include <zoz-video.h>

#include <gtest/gtest.h>

class ToolWindowsEngine {
public:
	/* Starts the engine on `config`'s folder and resets its video; false on failure. */
	static bool Start(const ScratchConfig &config)
	{
		/* An already migrated configuration: no migration step (and no error box) on a fresh folder. */
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		if (!App()->InitGlobalConfig() || !App()->GetUserConfig())
			return false;
		if (!zoz_startup("en-US", config.path().toUtf8().constData(), nullptr))
			return false;

		zoz_video_info ovi = {};
		ovi.graphics_module = "vevado-opengl";
		ovi.fps_num = 30;
		ovi.fps_den = 1;
		ovi.base_width = ovi.output_width = 640;
		ovi.base_height = ovi.output_height = 360;
		ovi.output_format = VIDEO_FORMAT_BGRA;
		ovi.colorspace = VIDEO_CS_709;
		ovi.range = VIDEO_RANGE_PARTIAL;
		ovi.scale_type = ZOZ_SCALE_BICUBIC;
		return zoz_reset_video(&ovi) == ZOZ_VIDEO_SUCCESS;
	}

	static void Stop() { zoz_shutdown(); }
};
