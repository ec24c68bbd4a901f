#pragma once

/* A started engine with video on a scratch configuration, for the main window's tool-window tests. */

#include "app-test-util.hpp"
#include "../common/test-engine-video.hpp"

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

		return ResetVideo(640, 360) == ZOZ_VIDEO_SUCCESS;
	}

	static void Stop() { zoz_shutdown(); }
};
