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
#include "util/user-ini-keys.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

// Chooses and opens the profile at startup, and brings a profile's settings up to date.
// InitBasicConfig looks for the profile named at launch, then the configured one, and otherwise
// makes a new one; each way ends in ActivateProfile. ActivateProfile in turn calls
// InitBasicConfigDefaults once profileConfig points to the new file. There, old keys are migrated
// first, then defaults are registered, and last the video sizes are fixed as user values.
bool ZOZBasic::InitBasicConfig()
{
	static const char *const scopeName = "ZOZBasic::InitBasicConfig";
	WindowProfileScope scope(scopeName);

	// The rescan fills the catalogue from disk, which the lookups below depend on.
	RefreshProfiles(true);

	config_t *userConfig = App()->GetUserConfig();
	const char *configured = userConfig ? cfg::get_string(userConfig, user_ini::Basic::Profile) : nullptr;
	std::string configuredName = configured ? configured : "";

	try {
		auto starting = profiles.find(launchOptions.startingProfile);
		auto current = profiles.find(configuredName);
		// A launch name that is not in the catalogue is passed over, and the configured profile is
		// tried next.
		if (!launchOptions.startingProfile.empty() && starting != profiles.end()) {
			ActivateProfile(starting->second, false);
		} else if (current != profiles.end()) {
			ActivateProfile(current->second, false);
		} else {
			/* An empty configured name would make a nameless profile folder: use the untitled name. */
			if (configuredName.empty())
				configuredName = Str("Untitled");
			// SetupNewProfile creates only the folder and the catalogue entry; ActivateProfile
			// creates basic.ini. Either may throw, which ends in the handler below.
			ActivateProfile(SetupNewProfile(configuredName), false);
		}
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		ShowErrorMessage(nullptr, "Failed to open basic.ini: %d", -1);
		return false;
	}
	return true;
}

// Returns true if it changed the configuration; saving is left to the caller.
bool ZOZBasic::MigrateRecordingFormat(const char *section)
{
	config_t *config = profileConfig;
	bool hasFormat2 = config_has_user_value(config, section, "RecFormat2");
	bool hasFormat = config_has_user_value(config, section, "RecFormat");
	if (!hasFormat2 && !hasFormat)
		return false;

	// The newer key wins when both are present, and the older key is only read.
	const char *stored = config_get_string(config, section, hasFormat2 ? "RecFormat2" : "RecFormat");
	std::string format = stored ? stored : "";
	std::string migrated = MigratedRecordingFormat(format);
	// With only the old key present, the value is written to RecFormat2 even if the format itself
	// needs no change.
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
	bool pre19 = userConfig && cfg::get_bool(userConfig, user_ini::General::Pre19Defaults);
	bool pre24_1 = userConfig && cfg::get_bool(userConfig, user_ini::General::Pre24_1Defaults);

	qreal ratio = devicePixelRatioF();
	// The screen size is in logical pixels: 1280x720 at a ratio of 1.5 becomes 1920x1080.
	QSize screenSize = primary->size();
	auto [cx, cy] =
		DefaultBaseSize((uint32_t)(screenSize.width() * ratio), (uint32_t)(screenSize.height() * ratio), pre19);

	bool changed = false;

	/* An old file can hold any number here: only tracks 1-6 exist, and a shift by anything else is undefined. */
	if (cfg::has_user_value(config, basic_ini::AdvOut::FFAudioTrack) &&
	    !cfg::has_user_value(config, basic_ini::AdvOut::Pre22_1Settings)) {
		int64_t track = cfg::get_int(config, basic_ini::AdvOut::FFAudioTrack);
		if (track >= 1 && track <= 6) {
			// Turns a track number into a bit mask: track 1 gives 1, track 3 gives 4.
			cfg::set_uint(config, basic_ini::AdvOut::FFAudioMixes, 1ull << (track - 1));
			// Marks the migration as done, so a later start does not overwrite a mix the user has
			// chosen since.
			cfg::set_bool(config, basic_ini::AdvOut::Pre22_1Settings, true);
			changed = true;
		} else {
			blog(LOG_WARNING, "Ignoring out-of-range AdvOut/FFAudioTrack %lld", (long long)track);
		}
	}

	if (cfg::has_user_value(config, basic_ini::AdvOut::RecTrackIndex) &&
	    !cfg::has_user_value(config, basic_ini::AdvOut::RecTracks)) {
		int64_t track = cfg::get_int(config, basic_ini::AdvOut::RecTrackIndex);
		if (track >= 1 && track <= 6) {
			// The same conversion as above; here the presence of RecTracks is what stops a second
			// run.
			cfg::set_uint(config, basic_ini::AdvOut::RecTracks, 1ull << (track - 1));
			cfg::remove_value(config, basic_ini::AdvOut::RecTrackIndex);
			changed = true;
		} else {
			blog(LOG_WARNING, "Ignoring out-of-range AdvOut/RecTrackIndex %lld", (long long)track);
		}
	}

	if (pre24_1 && !cfg::has_user_value(config, basic_ini::Twitch::AddonChoice)) {
		cfg::set_int(config, basic_ini::Twitch::AddonChoice, 3);
		changed = true;
	}

	if (cfg::has_user_value(config, basic_ini::SimpleOutput::EnforceBitrate) &&
	    !cfg::has_user_value(config, basic_ini::Stream1::IgnoreRecommended) &&
	    !cfg::has_user_value(config, basic_ini::Stream1::MovedOldEnforce)) {
		bool enforce = cfg::get_bool(config, basic_ini::SimpleOutput::EnforceBitrate);
		// The new setting has the opposite sense: an enforced bitrate means that recommendations
		// are not ignored.
		cfg::set_bool(config, basic_ini::Stream1::IgnoreRecommended, !enforce);
		cfg::set_bool(config, basic_ini::Stream1::MovedOldEnforce, true);
		changed = true;
	}

	if (cfg::has_user_value(config, basic_ini::Output::RetryDelay) &&
	    cfg::get_int(config, basic_ini::Output::RetryDelay) < 1) {
		cfg::set_uint(config, basic_ini::Output::RetryDelay, 1);
		changed = true;
	}

	// The |= operator evaluates its right side in any case, so both sections are migrated even if
	// changed is already true.
	changed |= MigrateRecordingFormat("AdvOut");
	changed |= MigrateRecordingFormat("SimpleOutput");

	if (cfg::get_bool(config, basic_ini::AdvOut::Rescale) &&
	    !cfg::has_user_value(config, basic_ini::AdvOut::RescaleFilter))
		cfg::set_int(config, basic_ini::AdvOut::RescaleFilter, 3);
	if (cfg::get_bool(config, basic_ini::AdvOut::RecRescale) &&
	    !cfg::has_user_value(config, basic_ini::AdvOut::RecRescaleFilter))
		cfg::set_int(config, basic_ini::AdvOut::RecRescaleFilter, 3);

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
	// Defaults apply only where the user has no value of their own, so the checks for user values
	// below still tell a new profile from a configured one.
	basic_ini::RegisterDefaults(config, basic_ini::Group::Profile, defaults);

	/* The base and output sizes are stored as the user's own values the first time, so a later screen change keeps
	 * them. */
	bool saveSizes = false;
	// Width and height are written as a pair: if one is missing, the other is replaced too, so
	// that the two belong together.
	if (!cfg::has_user_value(config, basic_ini::Video::BaseCX) ||
	    !cfg::has_user_value(config, basic_ini::Video::BaseCY)) {
		cfg::set_uint(config, basic_ini::Video::BaseCX, cx);
		cfg::set_uint(config, basic_ini::Video::BaseCY, cy);
		saveSizes = true;
	}
	if (!cfg::has_user_value(config, basic_ini::Video::OutputCX) ||
	    !cfg::has_user_value(config, basic_ini::Video::OutputCY)) {
		cfg::set_uint(config, basic_ini::Video::OutputCX, outputCX);
		cfg::set_uint(config, basic_ini::Video::OutputCY, outputCY);
		saveSizes = true;
	}
	if (saveSizes)
		config_save_safe(config, "tmp", nullptr);

	return true;
}
