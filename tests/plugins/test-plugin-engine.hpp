#pragma once

// What the plugin test helpers share: the engine started with a set of modules from the build's module folder,
// private sources made from JSON settings and the media fixture folder.

#include <gtest/gtest.h>

#include "../common/test-engine-video.hpp"

#include "zoz.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "zoz-audio.h"
#include "build-modules.hpp"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace plugengine {

constexpr uint32_t kCanvasCx = 64;
constexpr uint32_t kCanvasCy = 48;

// Starts the engine in `scratch` with `modules` loaded, video at 30 fps on the BGRA canvas and audio at `rate`
// stereo; `pulse_server` points the sound client at a server that does not exist.
inline void start_engine(const char *pulse_server, const char *scratch, std::initializer_list<const char *> modules,
			 uint32_t rate)
{
	setenv("PULSE_SERVER", pulse_server, 1);
	ASSERT_TRUE(zoz_startup("en-US", scratch, nullptr));
	EXPECT_EQ(LoadBuildModules(modules), 0u);

	ASSERT_EQ(ResetVideo(kCanvasCx, kCanvasCy, VIDEO_FORMAT_BGRA), ZOZ_VIDEO_SUCCESS);
	zoz_audio_info2 audio = {rate, SPEAKERS_STEREO, 0, false};
	ASSERT_TRUE(zoz_reset_audio2(&audio));
}

// Shuts the engine down and forgets the sound server setting start_engine() made.
inline void stop_engine()
{
	zoz_shutdown();
	unsetenv("PULSE_SERVER");
}

// A private source of type `id` named `name` with settings given as JSON (empty: none); new reference.
inline zoz_source_t *create_source(const char *id, const std::string &json, const char *name)
{
	zoz_data_t *settings = json.empty() ? nullptr : zoz_data_create_from_json(json.c_str());
	if (!json.empty()) {
		EXPECT_NE(settings, nullptr) << json;
	}
	zoz_source_t *source = zoz_source_create_private(id, name, settings);
	zoz_data_release(settings);
	EXPECT_NE(source, nullptr);
	return source;
}

// The folder the media fixtures are made in, created when missing.
inline std::string media_dir()
{
	std::filesystem::create_directories(TEST_MEDIA_DIR);
	return TEST_MEDIA_DIR;
}

} // namespace plugengine
