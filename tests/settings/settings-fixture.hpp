#pragma once

/* What the settings suites share: the engine's real stream, encoder and muxer modules with no sound server, and
 * the main window's scratch profile. */

#include "../common/test-engine-video.hpp"
#include "window/ZOZBasic.hpp"
#include "build-modules.hpp"

#include <zoz.h>
#include <zoz-module.h>
#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <cstdlib>
#include <string>

namespace settingstest {

/* Keeps the audio back end off any real sound server (the monitoring widgets take their "unavailable" path). */
inline void WithoutSoundServer()
{
	setenv("PULSE_SERVER", "unix:/nonexistent-tavix-test-pulse", 1);
}

/* Starts the engine on the scratch profile at `config` with no sound server and a 1280x720 NV12 canvas at 30 fps;
 * `started` is set once the engine is up (for the fixture's teardown). */
inline void StartEngineAt720p(const char *config, bool &started)
{
	WithoutSoundServer();
	ASSERT_TRUE(zoz_startup("en-US", config, nullptr));
	started = true;
	ASSERT_EQ(ResetVideo(1280, 720, VIDEO_FORMAT_NV12), ZOZ_VIDEO_SUCCESS);
}

/* Loads the services catalogue, x264, FFmpeg and the outputs from this build, then resets audio to 48 kHz stereo. */
inline void LoadSettingsModules()
{
	LoadBuildModules({"zoz-ffmpeg", "zoz-x264", "zoz-outputs", "rtmp-services"});
	zoz_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
	ASSERT_TRUE(zoz_reset_audio2(&audio));
}

/* Creates the main window's profile under the scratch configuration root `root`; null (with a failure) if it can't. */
inline config_t *OpenProfile(ZOZBasic *main, const QString &root)
{
	QDir().mkpath(root + "/tavixlive/basic/profiles");
	EXPECT_TRUE(main->InitBasicConfig());
	config_t *profile = main->Config();
	EXPECT_NE(profile, nullptr);
	return profile;
}

} // namespace settingstest
