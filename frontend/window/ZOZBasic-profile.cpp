/* The starting profile and the defaults and migrations of a profile's basic.ini. */

#include "ZOZBasic.hpp"
#include "video-settings.hpp"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/message-boxes.hpp"

#include <data-paths.hpp>

#include <util/base.h>
#include "WindowProfileScope.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

bool ZOZBasic::InitBasicConfig()
{
	static const char *const scopeName = "ZOZBasic::InitBasicConfig";
	WindowProfileScope scope(scopeName);

	RefreshProfiles(true);

	config_t *userConfig = App()->GetUserConfig();
	const char *configured = userConfig ? config_get_string(userConfig, "Basic", "Profile") : nullptr;
	std::string configuredName = configured ? configured : "";

	try {
		auto starting = profiles.find(launchOptions.startingProfile);
		auto current = profiles.find(configuredName);
		if (!launchOptions.startingProfile.empty() && starting != profiles.end()) {
			ActivateProfile(starting->second, false);
		} else if (current != profiles.end()) {
			ActivateProfile(current->second, false);
		} else {
			/* An empty configured name would make a nameless profile folder: use the untitled name. */
			if (configuredName.empty())
				configuredName = Str("Untitled");
			ActivateProfile(SetupNewProfile(configuredName), false);
		}
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		ShowErrorMessage(nullptr, "Failed to open basic.ini: %d", -1);
		return false;
	}
	return true;
}

bool ZOZBasic::MigrateRecordingFormat(const char *section)
{
	config_t *config = profileConfig;
	bool hasFormat2 = config_has_user_value(config, section, "RecFormat2");
	bool hasFormat = config_has_user_value(config, section, "RecFormat");
	if (!hasFormat2 && !hasFormat)
		return false;

	const char *stored = config_get_string(config, section, hasFormat2 ? "RecFormat2" : "RecFormat");
	std::string format = stored ? stored : "";
	std::string migrated = MigratedRecordingFormat(format);
	if (migrated == format && hasFormat2)
		return false;

	config_set_string(config, section, "RecFormat2", migrated.c_str());
	return true;
}

bool ZOZBasic::InitBasicConfigDefaults()
{
	QScreen *primary = QGuiApplication::primaryScreen();
	if (!primary) {
		ShowErrorMessage(nullptr,
				 "There appears to be no monitors.  Er, this technically shouldn't be possible.");
		return false;
	}

	config_t *config = profileConfig;
	config_t *userConfig = App()->GetUserConfig();
	bool pre19 = userConfig && config_get_bool(userConfig, "General", "Pre19Defaults");
	bool pre24_1 = userConfig && config_get_bool(userConfig, "General", "Pre24.1Defaults");

	qreal ratio = devicePixelRatioF();
	QSize screenSize = primary->size();
	auto [cx, cy] =
		DefaultBaseSize((uint32_t)(screenSize.width() * ratio), (uint32_t)(screenSize.height() * ratio), pre19);

	bool changed = false;

	/* An old file can hold any number here: only tracks 1-6 exist, and a shift by anything else is undefined. */
	if (config_has_user_value(config, "AdvOut", "FFAudioTrack") &&
	    !config_has_user_value(config, "AdvOut", "Pre22.1Settings")) {
		int64_t track = config_get_int(config, "AdvOut", "FFAudioTrack");
		if (track >= 1 && track <= 6) {
			config_set_uint(config, "AdvOut", "FFAudioMixes", 1ull << (track - 1));
			config_set_bool(config, "AdvOut", "Pre22.1Settings", true);
			changed = true;
		} else {
			blog(LOG_WARNING, "Ignoring out-of-range AdvOut/FFAudioTrack %lld", (long long)track);
		}
	}

	if (config_has_user_value(config, "AdvOut", "RecTrackIndex") &&
	    !config_has_user_value(config, "AdvOut", "RecTracks")) {
		int64_t track = config_get_int(config, "AdvOut", "RecTrackIndex");
		if (track >= 1 && track <= 6) {
			config_set_uint(config, "AdvOut", "RecTracks", 1ull << (track - 1));
			config_remove_value(config, "AdvOut", "RecTrackIndex");
			changed = true;
		} else {
			blog(LOG_WARNING, "Ignoring out-of-range AdvOut/RecTrackIndex %lld", (long long)track);
		}
	}

	if (pre24_1 && !config_has_user_value(config, "Twitch", "AddonChoice")) {
		config_set_int(config, "Twitch", "AddonChoice", 3);
		changed = true;
	}

	if (config_has_user_value(config, "SimpleOutput", "EnforceBitrate") &&
	    !config_has_user_value(config, "Stream1", "IgnoreRecommended") &&
	    !config_has_user_value(config, "Stream1", "MovedOldEnforce")) {
		bool enforce = config_get_bool(config, "SimpleOutput", "EnforceBitrate");
		config_set_bool(config, "Stream1", "IgnoreRecommended", !enforce);
		config_set_bool(config, "Stream1", "MovedOldEnforce", true);
		changed = true;
	}

	if (config_has_user_value(config, "Output", "RetryDelay") &&
	    config_get_int(config, "Output", "RetryDelay") < 1) {
		config_set_uint(config, "Output", "RetryDelay", 1);
		changed = true;
	}

	changed |= MigrateRecordingFormat("AdvOut");
	changed |= MigrateRecordingFormat("SimpleOutput");

	if (config_get_bool(config, "AdvOut", "Rescale") && !config_has_user_value(config, "AdvOut", "RescaleFilter"))
		config_set_int(config, "AdvOut", "RescaleFilter", 3);
	if (config_get_bool(config, "AdvOut", "RecRescale") &&
	    !config_has_user_value(config, "AdvOut", "RecRescaleFilter"))
		config_set_int(config, "AdvOut", "RecRescaleFilter", 3);

	if (changed)
		config_save_safe(config, "tmp", nullptr);

	std::string videoFolder = DefaultVideoFolder();
	auto [outputCX, outputCY] = DefaultOutputSize(cx, cy);

	basic_ini::Defaults defaults;
	defaults.videoFolder = videoFolder.c_str();
	defaults.baseCX = cx;
	defaults.baseCY = cy;
	defaults.outputCX = outputCX;
	defaults.outputCY = outputCY;
	defaults.monitoringDeviceName = Str("Basic.Settings.Advanced.Audio.MonitoringDevice.Default");
	basic_ini::RegisterDefaults(config, basic_ini::Group::Profile, defaults);

	/* The base and output sizes are stored as the user's own values the first time, so a later screen change keeps
	 * them. */
	bool saveSizes = false;
	if (!config_has_user_value(config, "Video", "BaseCX") || !config_has_user_value(config, "Video", "BaseCY")) {
		config_set_uint(config, "Video", "BaseCX", cx);
		config_set_uint(config, "Video", "BaseCY", cy);
		saveSizes = true;
	}
	if (!config_has_user_value(config, "Video", "OutputCX") ||
	    !config_has_user_value(config, "Video", "OutputCY")) {
		config_set_uint(config, "Video", "OutputCX", outputCX);
		config_set_uint(config, "Video", "OutputCY", outputCY);
		saveSizes = true;
	}
	if (saveSizes)
		config_save_safe(config, "tmp", nullptr);

	return true;
}
