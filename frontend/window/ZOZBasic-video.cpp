/* Engine video and audio resets from the profile. */

#include "ZOZBasic.hpp"
#include "ZOZBasicStats.hpp"
#include "WindowProfileScope.hpp"
#include "video-settings.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/global-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-audio.h>
#include <util/base.h>

#include <algorithm>
#include <cmath>

// Rebuilds the engine's video and audio from the active profile, so a profile has to be open
// first. The renderer comes from the global configuration; the adapter index and the low-latency
// audio choice come from the user configuration. The video reset refuses while an output runs,
// gathers the settings in one structure, repairs unusable sizes there and in the profile, and
// hands the structure to the engine. After a success it passes the new sizes to the preview, the
// program view, the statistics and the migrate action, then to the signal listeners.
int ZOZBasic::ResetVideo()
{
	static const char *const scopeName = "ZOZBasic::ResetVideo";
	WindowProfileScope scope(scopeName);

	if (OutputsActive())
		return ZOZ_VIDEO_CURRENTLY_ACTIVE;

	config_t *config = profileConfig;
	config_t *globalConfig = App()->GetGlobalConfig();
	config_t *userConfig = App()->GetUserConfig();

	zoz_video_info ovi = {};
	ovi.graphics_module = GraphicsModuleForRenderer(
		globalConfig ? cfg::get_string(globalConfig, global_ini::Video::Renderer) : nullptr);
	ConfigFPS(config, ovi.fps_num, ovi.fps_den);
	ovi.base_width = (uint32_t)cfg::get_uint(config, basic_ini::Video::BaseCX);
	ovi.base_height = (uint32_t)cfg::get_uint(config, basic_ini::Video::BaseCY);
	ovi.output_width = (uint32_t)cfg::get_uint(config, basic_ini::Video::OutputCX);
	ovi.output_height = (uint32_t)cfg::get_uint(config, basic_ini::Video::OutputCY);
	ovi.output_format = VideoFormatFromName(cfg::get_string(config, basic_ini::Video::ColorFormat));
	ovi.adapter = userConfig ? (uint32_t)cfg::get_uint(userConfig, user_ini::Video::AdapterIdx) : 0;
	ovi.gpu_conversion = true;
	ovi.colorspace = ColorSpaceFromName(cfg::get_string(config, basic_ini::Video::ColorSpace));
	ovi.range = ColorRangeFromName(cfg::get_string(config, basic_ini::Video::ColorRange));
	ovi.scale_type = ScaleTypeFromName(cfg::get_string(config, basic_ini::Video::ScaleType));

	// One side below 32 replaces both, so the pair keeps a sensible shape: 1920 x 16 becomes 1920
	// x 1080. The profile gets the same values, so later readers of BaseCX and BaseCY agree with
	// the engine.
	if (ovi.base_width < 32 || ovi.base_height < 32) {
		ovi.base_width = 1920;
		ovi.base_height = 1080;
		cfg::set_uint(config, basic_ini::Video::BaseCX, 1920);
		cfg::set_uint(config, basic_ini::Video::BaseCY, 1080);
	}
	// This has to follow the base check, because it copies a base size that is already repaired. A
	// base of 2560 x 1440 with an output of 0 x 0 gives an output of 2560 x 1440, which means no
	// rescaling.
	if (ovi.output_width < 32 || ovi.output_height < 32) {
		ovi.output_width = ovi.base_width;
		ovi.output_height = ovi.base_height;
		cfg::set_uint(config, basic_ini::Video::OutputCX, ovi.base_width);
		cfg::set_uint(config, basic_ini::Video::OutputCY, ovi.base_height);
	}

	int ret = zoz_reset_video(&ovi);
	if (ret == ZOZ_VIDEO_CURRENTLY_ACTIVE) {
		blog(LOG_WARNING, "Tried to reset when already active");
		return ret;
	}
	// Any failure leaves before the widgets are touched, so they keep the geometry of the previous
	// canvas.
	if (ret != ZOZ_VIDEO_SUCCESS)
		return ret;

	ResizePreview(ovi.base_width, ovi.base_height);
	if (programView)
		ResizeProgram(ovi.base_width, ovi.base_height);

	zoz_set_video_levels((float)cfg::get_uint(config, basic_ini::Video::SdrWhiteLevel),
			     (float)cfg::get_uint(config, basic_ini::Video::HdrNominalPeakLevel));

	if (statsDock) {
		for (ZOZBasicStats *stats : statsDock->findChildren<ZOZBasicStats *>())
			stats->InitializeFrameCounters();
	}

	/* Migrating is offered while the collection is absolute or was migrated against another base size. */
	ui->actionRemigrateSceneCollection->setEnabled(
		absoluteCoordinates ||
		(migrationBaseWidth && migrationBaseHeight &&
		 (migrationBaseWidth != ovi.base_width || migrationBaseHeight != ovi.base_height)));

	// Emitted last, so that listeners find the preview and the program view already resized.
	emit CanvasResized(ovi.base_width, ovi.base_height);
	emit OutputResized(ovi.output_width, ovi.output_height);
	return ret;
}

bool ZOZBasic::ResetAudio()
{
	static const char *const scopeName = "ZOZBasic::ResetAudio";
	WindowProfileScope scope(scopeName);

	zoz_audio_info2 ai = {};
	ai.samples_per_sec = (uint32_t)cfg::get_uint(profileConfig, basic_ini::Audio::SampleRate);
	ai.speakers = SpeakerLayoutFromName(cfg::get_string(profileConfig, basic_ini::Audio::ChannelSetup));

	config_t *userConfig = App()->GetUserConfig();
	// Without this setting both buffering fields keep the zero and false of the initialiser above.
	if (userConfig && cfg::get_bool(userConfig, user_ini::Audio::LowLatencyAudioBuffering)) {
		ai.max_buffering_ms = 20;
		ai.fixed_buffering = true;
	}
	return zoz_reset_audio2(&ai);
}
