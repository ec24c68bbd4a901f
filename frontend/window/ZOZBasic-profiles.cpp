/* Profiles: the catalogue, its menu, creating, duplicating, renaming, removing, importing, exporting and
 * activating a profile, and the per-profile encoder defaults. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "components/ZOZMessageBox.hpp"
#include "docks/browser-panel.hpp"
#include "studio/Auth.hpp"
#include "outputs/encoder-types.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "app/logging.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz.h>
#include <zoz-audio.h>
#include <zoz-encoder.h>
#include <util/base.h>
#include <util/config-file.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/* The files a profile import or export carries, in order; only the first is required for an import. */
constexpr const char *profileFileSet[] = {"basic.ini", "service.json", "streamEncoder.json", "recordEncoder.json"};

// Keeps the catalogue of profiles, a map from profile name to folder and file, in step with the
// folders on disk, the menu and the running program. New, duplicated and renamed profiles first
// get a folder and an entry from SetupNewProfile and then go through ActivateProfile, which swaps
// the open configuration and rebuilds what depends on it. If that throws, DiscardNewProfile takes
// the new folder and entry away again. The inner methods report failure by exception; the menu
// handlers and the methods returning bool catch and log it. The name in the user configuration
// decides which profile is current.
constexpr auto privateFolder = fs::perms::owner_all;
// Files lack the execute bit that owner_all includes; folders need it to be entered.
constexpr auto privateFile = fs::perms::owner_read | fs::perms::owner_write;

/* The UTF-8 text of a path. */
std::string Utf8(const fs::path &path)
{
	// u8string returns char8_t text, so the bytes are copied unchanged into a plain string.
	std::u8string text = path.u8string();
	return std::string(text.begin(), text.end());
}

/* A path from UTF-8 text. */
fs::path PathOf(const std::string &text)
{
	return fs::path(std::u8string(text.begin(), text.end()));
}

// The text ends in a slash, so callers can append a folder name directly.
std::string ProfilesFolderText()
{
	return Utf8(App()->userProfilesLocation()) + "/tavixlive/basic/profiles/";
}

fs::path ProfilesFolder()
{
	return PathOf(ProfilesFolderText());
}

// Empty when there is no user configuration or no stored name; GetCurrentProfile treats that as an
// error.
std::string CurrentProfileSetting()
{
	config_t *userConfig = App()->GetUserConfig();
	const char *name = userConfig ? cfg::get_string(userConfig, user_ini::Basic::Profile) : nullptr;
	return name ? name : "";
}

/* Profile folders hold the stream key: keep them readable by their owner only. */
void RestrictToOwner(const fs::path &path)
{
	// Errors go into ec and are dropped: permissions that cannot be set do not stop the operation
	// that asked for them.
	std::error_code ec;
	if (fs::is_directory(path, ec)) {
		fs::permissions(path, privateFolder, fs::perm_options::replace, ec);
		for (const fs::directory_entry &entry : fs::recursive_directory_iterator(path, ec)) {
			bool folder = entry.is_directory(ec);
			fs::permissions(entry.path(), folder ? privateFolder : privateFile, fs::perm_options::replace,
					ec);
		}
	} else if (fs::exists(path, ec)) {
		fs::permissions(path, privateFile, fs::perm_options::replace, ec);
	}
}

/* Copies the folder of profile `from` into that of `to` recursively, overwriting; throws std::logic_error with
 * `failure`. */
void CopyProfileFolder(const ZOZProfile &from, const ZOZProfile &to, const std::string &failure)
{
	try {
		// The copied basic.ini still holds the old profile's name until ActivateProfile writes the
		// new one.
		fs::copy(PathOf(from.path), PathOf(to.path),
			 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
		RestrictToOwner(PathOf(to.path));
	} catch (const fs::filesystem_error &error) {
		blog(LOG_DEBUG, "%s", error.what());
		// Callers see only the given text; the file system's own message goes to the debug log.
		throw std::logic_error(failure);
	}
}

/* Takes a profile that SetupNewProfile made out again after the operation that needed it failed: its folder and
 * catalogue entry go, and `previous` (when given) is listed again. */
void DiscardNewProfile(ZOZBasic *main, const ZOZProfile &profile, const ZOZProfile *previous = nullptr)
{
	// The callers are inside a catch block and rethrow afterwards, so a folder that cannot be
	// removed must not raise a second exception here.
	std::error_code ec;
	fs::remove_all(PathOf(profile.path), ec);
	main->profiles.erase(profile.name);
	// Does nothing if the previous entry is still listed, as when a rename fails while copying,
	// before the entry was erased.
	if (previous)
		main->profiles.emplace(previous->name, *previous);
	main->OnEvent(ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED);
}

/* Closes a profile configuration handle when the activation leaves, however it leaves. */
struct ConfigCloser {
	config_t *config = nullptr;
	~ConfigCloser()
	{
		if (config)
			config_close(config);
	}
};

} // namespace

// Creates the folder and the catalogue entry, but no basic.ini. Throws if the name is taken or the
// folder cannot be made. The returned reference points into the catalogue and dies with the entry,
// which is why callers that may discard the profile copy it.
const ZOZProfile &ZOZBasic::SetupNewProfile(const std::string &name)
{
	if (profiles.count(name))
		throw std::invalid_argument("Profile already exists: " + name);

	std::string safeName;
	if (!MakeSafeDirName(name.c_str(), safeName))
		throw std::invalid_argument("Failed to create safe directory for new profile: " + name);

	std::string path = ProfilesFolderText() + safeName;
	if (!MakeUniquePath(path, nullptr))
		throw std::invalid_argument("Failed to get closest directory name for new profile: " + name);

	fs::path folder = PathOf(path);
	std::error_code ec;
	// create_directory returns false without an error when the folder already exists, so both
	// results are tested.
	if (!fs::create_directory(folder, ec) || ec) {
		std::string reason = ec ? ec.message() : "it already exists";
		blog(LOG_ERROR, "Failed to create profile directory '%s': %s", path.c_str(), reason.c_str());
		throw std::logic_error("Failed to create profile directory: " + path + "\n" + reason);
	}
	fs::permissions(folder, privateFolder, fs::perm_options::replace, ec);

	// Taken from the final path, since MakeUniquePath may have altered it; the folder name can
	// therefore differ from the profile name.
	std::string directoryName = Utf8(folder.filename());
	std::string profileFile = Utf8(folder / "basic.ini");
	auto [entry, inserted] = profiles.emplace(name, ZOZProfile{name, directoryName, path, profileFile});

	OnEvent(ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED);
	return entry->second;
}

void ZOZBasic::RefreshProfileCache()
{
	// The new catalogue is built apart and swapped in at the end, so a missing profiles folder
	// leaves the old one as it was.
	std::map<std::string, ZOZProfile> found;
	fs::path folder = ProfilesFolder();

	std::error_code ec;
	if (!fs::is_directory(folder, ec)) {
		blog(LOG_WARNING, "Failed to get profiles config path");
		return;
	}

	for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
		if (!entry.is_directory(ec))
			continue;

		fs::path ini = entry.path() / "basic.ini";
		config_t *config = nullptr;
		// A folder without a readable basic.ini is not a profile, and opening it this way does not
		// create the file.
		if (config_open(&config, Utf8(ini).c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
			continue;

		std::string directoryName = Utf8(entry.path().filename());
		const char *stored = cfg::get_string(config, basic_ini::General::Name);
		// The name stored in the file counts; the folder name stands in when there is none.
		std::string name = stored ? stored : directoryName;
		// If two folders hold the same name, the first one met is kept, because emplace does not
		// replace an entry.
		found.emplace(name, ZOZProfile{name, directoryName, Utf8(entry.path()), Utf8(ini)});
		config_close(config);
	}

	profiles = std::move(found);
}

// Rebuilds the menu entries; with rescan false the catalogue in memory is used without reading the
// disk.
void ZOZBasic::RefreshProfiles(bool rescan)
{
	/* A switch runs inside the triggered signal of one of these entries: delete them only later. */
	for (QAction *action : ui->profileMenu->actions()) {
		// Only profile entries carry this property, so the fixed entries of the menu stay.
		if (!action->property("file_name").isValid())
			continue;
		ui->profileMenu->removeAction(action);
		action->deleteLater();
	}

	if (rescan)
		RefreshProfileCache();

	QLocale locale = QLocale::system();
	std::vector<std::pair<QString, std::string>> sorted;
	for (const auto &entry : profiles)
		sorted.emplace_back(locale.toLower(QString::fromStdString(entry.first)), entry.first);
	// Names that differ only in case compare as equal, and the stable sort then keeps their order
	// from the map: "Game" before "game".
	std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
		return QString::localeAwareCompare(a.first, b.first) < 0;
	});

	std::string current = CurrentProfileSetting();
	int added = 0;
	for (const auto &[lowered, name] : sorted) {
		auto found = profiles.find(name);
		if (found == profiles.end()) {
			blog(LOG_ERROR, "No profile with name %s found in profile cache.\n%s", name.c_str(),
			     "not in the catalogue");
			continue;
		}

		QString text = QString::fromStdString(name);
		QAction *action = new QAction(text, this);
		action->setProperty("profile_name", text);
		action->setProperty("file_name", QString::fromStdString(found->second.directoryName));
		connect(action, &QAction::triggered, this, &ZOZBasic::ChangeProfile);
		action->setCheckable(true);
		// The tick follows the user configuration, so a switch has to store the new name there
		// before it calls this.
		action->setChecked(name == current);
		ui->profileMenu->addAction(action);
		added++;
	}

	// The last remaining profile cannot be removed.
	ui->actionRemoveProfile->setEnabled(added > 1);
}

// Throws when no name is stored or the name is not in the catalogue. The result refers to the
// catalogue entry, so callers that go on to erase it take a copy.
const ZOZProfile &ZOZBasic::GetCurrentProfile() const
{
	std::string name = CurrentProfileSetting();
	if (name.empty())
		throw std::invalid_argument("No valid profile name in configuration Basic->Profile");

	auto found = profiles.find(name);
	if (found == profiles.end())
		throw std::invalid_argument("Profile not found in profile list: " + name);
	return found->second;
}

QString ZOZBasic::GetCurrentProfileName() const
{
	return QString::fromStdString(currentProfileName);
}

// Lists the audio settings that differ between the active profile and newConfig; an empty list
// means no restart is needed. A missing channel setup or a zero rate on either side counts as no
// difference, while 44100 against 48000 adds the sample rate.
std::vector<std::string> ZOZBasic::GetRestartRequirements(config_t *newConfig) const
{
	std::vector<std::string> requirements;
	config_t *active = Config();
	if (!active || !newConfig)
		return requirements;

	const char *oldChannels = cfg::get_string(active, basic_ini::Audio::ChannelSetup);
	const char *newChannels = cfg::get_string(newConfig, basic_ini::Audio::ChannelSetup);
	if (oldChannels && newChannels && strcmp(oldChannels, newChannels) != 0)
		requirements.emplace_back(Str("Basic.Settings.Audio.Channels"));

	uint64_t oldRate = cfg::get_uint(active, basic_ini::Audio::SampleRate);
	uint64_t newRate = cfg::get_uint(newConfig, basic_ini::Audio::SampleRate);
	if (oldRate && newRate && oldRate != newRate)
		requirements.emplace_back(Str("Basic.Settings.Audio.SampleRate"));

	return requirements;
}

// Makes the profile the active one. With reset, the encoders' defaults, video, service, outputs,
// hotkeys and monitoring device are rebuilt too; startup, duplicating and renaming go without it.
// If the file cannot be opened, this throws before the running profile is touched.
void ZOZBasic::ActivateProfile(const ZOZProfile &profile, bool reset)
{
	config_t *config = nullptr;
	if (config_open(&config, profile.profileFile.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		throw std::logic_error("failed to open configuration file of new profile: " + profile.profileFile);

	/* The record may live in the catalogue, which the menu rebuild below does not change, but keep copies. */
	const std::string name = profile.name;
	const std::string directoryName = profile.directoryName;

	// Gives new and copied files the catalogue's name, which RefreshProfileCache reads back on the
	// next scan.
	cfg::set_string(config, basic_ini::General::Name, name.c_str());
	config_save_safe(config, "tmp", nullptr);
	RestrictToOwner(PathOf(profile.profileFile));

	// Declared before the swap, so that the old handle stays open until this method returns and is
	// closed on an exception as well.
	ConfigCloser outgoing;
	std::vector<std::string> restartRequirements;
	if (profileConfig) {
		// The login data has to be saved while profileConfig still refers to the outgoing profile.
		Auth::SaveToProfile(*this);
		if (reset) {
			auth.reset();
			DestroyProfileCookieManager();
		}
		// Compares with the settings in use, so it must come before the swap below.
		restartRequirements = GetRestartRequirements(config);
		config_save_safe(profileConfig, "tmp", nullptr);
	}

	outgoing.config = profileConfig;
	profileConfig = config;
	currentProfileName = name;

	if (config_t *userConfig = App()->GetUserConfig()) {
		// Stored at once, so the next start opens this profile and the menu rebuild further down
		// ticks it.
		cfg::set_string(userConfig, user_ini::Basic::Profile, name.c_str());
		cfg::set_string(userConfig, user_ini::Basic::ProfileDir, directoryName.c_str());
		config_save_safe(userConfig, "tmp", nullptr);
	}

	// Works on profileConfig and so has to follow the swap.
	InitBasicConfigDefaults();

	if (reset) {
		// Comes before ResetOutputs, so that the outputs find encoder defaults and no encoder that
		// is not registered.
		InitProfileEncoderDefaults();
		ResetVideo();
		InitService();
		try {
			ResetOutputs();
		} catch (const char *error) {
			// ResetOutputs throws plain text, which handlers for std::exception would not catch;
			// the activation goes on after logging it.
			blog(LOG_ERROR, "%s", error);
		}
		UnregisterHotkeys();
		CreateHotkeys();

		if (zoz_audio_monitoring_available()) {
			const char *device = cfg::get_string(config, basic_ini::Audio::MonitoringDeviceName);
			const char *id = cfg::get_string(config, basic_ini::Audio::MonitoringDeviceId);
			zoz_set_audio_monitoring_device(device, id);
			blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", device ? device : "",
			     id ? id : "");
		}
	}

	RefreshProfiles(false);
	UpdateTitleBar();

	double decayRate = cfg::get_double(config, basic_ini::Audio::MeterDecayRate);
	for (QWidget *widget : findChildren<QWidget *>()) {
		// Only widgets that declare the property are set, since setProperty would add a dynamic
		// property to all the others.
		if (widget->metaObject()->indexOfProperty("peakDecayRate") >= 0)
			widget->setProperty("peakDecayRate", decayRate);
	}

	Auth::LoadFromProfile(*this);
	OnEvent(ZOZ_FRONTEND_EVENT_PROFILE_CHANGED);

	// Asked last, when the switch is complete: with No the new profile stays active and the
	// restart is left to the user.
	if (!restartRequirements.empty()) {
		QStringList texts;
		for (const std::string &text : restartRequirements)
			texts << QString::fromStdString(text);
		QString question = TranslateQStr("LoadProfileNeedsRestart").arg(texts.join("\n"));
		QMessageBox::StandardButton answer = ZOZMessageBox::question(this, TranslateQStr("Restart"), question,
									     QMessageBox::Yes | QMessageBox::No);
		if (answer == QMessageBox::Yes) {
			restartRequested = true;
			close();
		}
	}
}

void ZOZBasic::CreateProfile(const std::string &name, bool useWizard)
{
	// A copy, because DiscardNewProfile erases the catalogue entry that the returned reference
	// points to.
	const ZOZProfile profile = SetupNewProfile(name);

	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::Basic::ConfigOnNewProfile, useWizard);

	try {
		ActivateProfile(profile, true);
	} catch (...) {
		/* Nothing switched: the new folder would otherwise stay in the menu as a profile that never worked. */
		DiscardNewProfile(this, profile);
		throw;
	}

	blog(LOG_INFO, "Created profile '%s' (clean, %s)", profile.name.c_str(), profile.directoryName.c_str());
	blog(LOG_INFO, "%s", logSeparatorLine);

	if (useWizard)
		on_autoConfigure_triggered();
}

void ZOZBasic::DuplicateCurrentProfile(const std::string &name)
{
	const ZOZProfile current = GetCurrentProfile();
	const ZOZProfile profile = SetupNewProfile(name);

	try {
		CopyProfileFolder(current, profile, "Failed to copy files for cloned profile: " + profile.name);
		// No reset: the copy has the same settings as the profile that is already running.
		ActivateProfile(profile, false);
	} catch (...) {
		DiscardNewProfile(this, profile);
		throw;
	}

	blog(LOG_INFO, "Created profile '%s' (duplicate, %s)", profile.name.c_str(), profile.directoryName.c_str());
	blog(LOG_INFO, "%s", logSeparatorLine);
}

// Renames by copying to a new folder, activating that and deleting the old folder last, so the old
// files exist until the new profile works.
void ZOZBasic::RenameCurrentProfile(const std::string &newName)
{
	const ZOZProfile old = GetCurrentProfile();
	const ZOZProfile profile = SetupNewProfile(newName);

	try {
		CopyProfileFolder(old, profile, "Failed to copy files for profile: " + old.name);
		// Erased before the activation, whose menu rebuild would otherwise list the old name too.
		profiles.erase(old.name);
		ActivateProfile(profile, false);
	} catch (...) {
		DiscardNewProfile(this, profile, &old);
		throw;
	}

	// Outside the try block, so a folder that cannot be deleted does not undo a rename that has
	// already taken effect.
	RemoveProfile(old);

	blog(LOG_INFO, "Renamed profile '%s' to '%s' (%s)", old.name.c_str(), profile.name.c_str(),
	     profile.directoryName.c_str());
	blog(LOG_INFO, "%s", logSeparatorLine);
	OnEvent(ZOZ_FRONTEND_EVENT_PROFILE_RENAMED);
}

// Deletes only the folder, and throws if that fails; the catalogue entry is the caller's task.
void ZOZBasic::RemoveProfile(const ZOZProfile &profile)
{
	try {
		fs::remove_all(PathOf(profile.path));
	} catch (const fs::filesystem_error &error) {
		blog(LOG_DEBUG, "%s", error.what());
		throw std::logic_error("Failed to remove profile directory: " + profile.directoryName);
	}

	blog(LOG_INFO, "%s", logSeparatorLine);
	blog(LOG_INFO, "Removed profile '%s' (%s)", profile.name.c_str(), profile.directoryName.c_str());
	blog(LOG_INFO, "%s", logSeparatorLine);
}

void ZOZBasic::ChangeProfile()
{
	QAction *action = qobject_cast<QAction *>(sender());
	if (!action)
		return;

	std::string name = action->property("profile_name").toString().toStdString();
	if (name == CurrentProfileSetting()) {
		// The click has already toggled the checkable entry, so the tick is put back.
		action->setChecked(true);
		return;
	}

	auto found = profiles.find(name);
	if (found == profiles.end()) {
		blog(LOG_ERROR, "%s", ("Selected profile not found: " + name).c_str());
		return;
	}

	try {
		// A copy keeps the record valid for the log lines after the activation, whatever happens
		// to the catalogue meanwhile.
		const ZOZProfile profile = found->second;
		OnEvent(ZOZ_FRONTEND_EVENT_PROFILE_CHANGING);
		ActivateProfile(profile, true);
		blog(LOG_INFO, "Switched to profile '%s' (%s)", profile.name.c_str(), profile.directoryName.c_str());
		blog(LOG_INFO, "%s", logSeparatorLine);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

void ZOZBasic::on_actionNewProfile_triggered()
{
	config_t *userConfig = App()->GetUserConfig();
	NamePrompt prompt;
	prompt.title = Str("AddProfile.Title");
	prompt.text = Str("AddProfile.Text");
	prompt.checkBoxPresent = true;
	prompt.checkBoxText = Str("AddProfile.WizardCheckbox");
	prompt.checkBoxState = userConfig && cfg::get_bool(userConfig, user_ini::Basic::ConfigOnNewProfile);

	// The check refuses names in the catalogue, for which SetupNewProfile would throw.
	NamePromptResult result = PromptForName(
		this, prompt, [this](const NamePromptResult &answer) { return !profiles.count(answer.name); });
	if (!result.accepted)
		return;

	try {
		CreateProfile(result.name, result.checkBoxState);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

void ZOZBasic::on_actionDupProfile_triggered()
{
	NamePrompt prompt;
	prompt.title = Str("AddProfile.Title");
	prompt.text = Str("AddProfile.Text");

	NamePromptResult result = PromptForName(
		this, prompt, [this](const NamePromptResult &answer) { return !profiles.count(answer.name); });
	if (!result.accepted)
		return;

	try {
		DuplicateCurrentProfile(result.name);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

void ZOZBasic::on_actionRenameProfile_triggered()
{
	NamePrompt prompt;
	prompt.title = Str("RenameProfile.Title");
	prompt.text = Str("AddProfile.Text");
	// The prompt starts with the current name, which the check below refuses until it is changed.
	prompt.initialText = CurrentProfileSetting();

	NamePromptResult result = PromptForName(
		this, prompt, [this](const NamePromptResult &answer) { return !profiles.count(answer.name); });
	if (!result.accepted)
		return;

	try {
		RenameCurrentProfile(result.name);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

void ZOZBasic::on_actionRemoveProfile_triggered(bool skipConfirmation)
{
	if (profiles.size() < 2)
		return;

	ZOZProfile current;
	try {
		current = GetCurrentProfile();
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		// The stored name matches no profile: the first one by name is activated instead, and
		// nothing is removed.
		try {
			ActivateProfile(profiles.begin()->second, true);
		} catch (const std::exception &activation) {
			blog(LOG_ERROR, "%s", activation.what());
		}
		return;
	}

	if (!skipConfirmation) {
		QString text = TranslateQStr("ConfirmRemove.Text").arg(QString::fromStdString(current.name));
		QMessageBox::StandardButton answer = ZOZMessageBox::question(this, TranslateQStr("ConfirmRemove.Title"),
									     text, QMessageBox::Yes | QMessageBox::No);
		if (answer != QMessageBox::Yes)
			return;
	}

	OnEvent(ZOZ_FRONTEND_EVENT_PROFILE_CHANGING);
	// Erased first, so that begin() yields another profile: with A and B and A current, B comes
	// next. The size check at the top guarantees that one is left.
	profiles.erase(current.name);

	try {
		const ZOZProfile next = profiles.begin()->second;
		ActivateProfile(next, true);
		// Only after the switch, because ActivateProfile still saves the outgoing configuration
		// into this folder.
		RemoveProfile(current);
		blog(LOG_INFO, "Switched to profile '%s' (%s)", next.name.c_str(), next.directoryName.c_str());
		blog(LOG_INFO, "%s", logSeparatorLine);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

bool ZOZBasic::CreateNewProfile(const QString &name)
{
	try {
		// Callers of this method get no wizard, and learn of a failure only by the return value
		// and the log.
		CreateProfile(name.toStdString(), false);
		return true;
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		return false;
	}
}

bool ZOZBasic::CreateDuplicateProfile(const QString &name)
{
	try {
		DuplicateCurrentProfile(name.toStdString());
		return true;
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		return false;
	}
}

void ZOZBasic::DeleteProfile(const QString &profileName)
{
	std::string name = profileName.toStdString();
	if (name == CurrentProfileSetting()) {
		// The current profile needs a successor, so it takes the menu's path, including the
		// question to the user.
		on_actionRemoveProfile_triggered(false);
		return;
	}

	auto found = profiles.find(name);
	if (found == profiles.end()) {
		blog(LOG_ERROR, "Invalid profile name: %s", name.c_str());
		return;
	}

	const ZOZProfile profile = found->second;
	try {
		RemoveProfile(profile);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		return;
	}

	// The entry goes only after its folder is gone, so a profile whose deletion failed stays
	// listed.
	profiles.erase(name);
	RefreshProfiles(false);
	if (config_t *userConfig = App()->GetUserConfig())
		config_save_safe(userConfig, "tmp", nullptr);
	OnEvent(ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED);
}

void ZOZBasic::on_actionImportProfile_triggered()
{
	QString folder = QFileDialog::getExistingDirectory(
		this, TranslateQStr("Basic.MainMenu.Profile.Import"), QDir::homePath(),
		QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	if (!folder.isEmpty())
		ImportProfile(folder);
}

bool ZOZBasic::ImportProfile(const QString &folder)
{
	// cleanPath drops a trailing slash, after which filename() would be empty: "/home/me/Live/"
	// gives "Live".
	fs::path source = PathOf(QDir::cleanPath(folder).toStdString());
	std::string folderName = Utf8(source.filename());

	/* The folder's own name becomes the profile folder's name: the root folder or "." / ".." would make it
	 * the profiles folder itself or a folder outside it. */
	if (folderName.empty() || folderName == "." || folderName == ".." ||
	    folderName.find_first_of("/\\") != std::string::npos) {
		blog(LOG_WARNING, "Cannot import a profile from folder '%s'", folder.toUtf8().constData());
		ZOZMessageBox::warning(this, TranslateQStr("Basic.MainMenu.Profile.Import"),
				       TranslateQStr("Basic.MainMenu.Profile.Import.InvalidFolder"));
		return false;
	}

	for (const auto &entry : profiles) {
		// Compares folder names, not profile names, since the folder name is what would collide on
		// disk.
		if (entry.second.directoryName == folderName) {
			ZOZMessageBox::warning(this, TranslateQStr("Basic.MainMenu.Profile.Import"),
					       TranslateQStr("Basic.MainMenu.Profile.Exists"));
			return false;
		}
	}

	fs::path target = PathOf(ProfilesFolderText() + folderName);
	std::error_code ec;
	// False without an error means that the folder was already there; undo then leaves it alone.
	bool created = fs::create_directory(target, ec);
	if (ec) {
		blog(LOG_WARNING, "Failed to create profile directory '%s':\n%s", folderName.c_str(),
		     ec.message().c_str());
		return false;
	}
	if (created)
		fs::permissions(target, privateFolder, fs::perm_options::replace, ec);

	/* A failed import leaves nothing behind that a later import would stumble over. */
	auto undo = [&]() {
		if (!created)
			return;
		std::error_code removeError;
		fs::remove_all(target, removeError);
	};

	bool first = true;
	for (const char *file : profileFileSet) {
		fs::path from = source / file;
		bool required = first;
		first = false;

		if (!fs::exists(from, ec)) {
			if (required) {
				blog(LOG_ERROR,
				     "Failed to import profile from directory '%s' - necessary file '%s' not found",
				     folderName.c_str(), file);
				undo();
				return false;
			}
			continue;
		}

		fs::path to = target / file;
		// Without an overwrite option an existing file counts as an error, so files in a folder
		// that was already there are not replaced.
		if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec) {
			std::string reason = ec ? ec.message() : "file exists";
			blog(LOG_WARNING, "Failed to copy import file '%s' for profile '%s':\n%s", file,
			     folderName.c_str(), reason.c_str());
			undo();
			return false;
		}
		fs::permissions(to, privateFile, fs::perm_options::replace, ec);
	}

	// The imported profile exists only on disk so far; the rescan lists it, but it is not
	// activated.
	RefreshProfiles(true);
	return true;
}

void ZOZBasic::on_actionExportProfile_triggered()
{
	/* Taken before asking, as the user sees it now. */
	try {
		// Called only for its exception: without a valid current profile no folder is asked for.
		GetCurrentProfile();
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		return;
	}

	/* The exported files carry the stream key in clear text: say so where the folder is chosen. */
	QString caption = TranslateQStr("Basic.MainMenu.Profile.Export") + QStringLiteral(" - ") +
			  TranslateQStr("Basic.MainMenu.Profile.Export.StreamKey");
	QString folder = QFileDialog::getExistingDirectory(
		this, caption, QDir::homePath(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	if (!folder.isEmpty())
		ExportProfile(folder);
}

bool ZOZBasic::ExportProfile(const QString &folder)
{
	ZOZProfile profile;
	try {
		profile = GetCurrentProfile();
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		return false;
	}

	// The export gets its own subfolder: choosing "/backup" for a profile folder "Live" writes to
	// "/backup/Live".
	fs::path target = PathOf(folder.toStdString()) / PathOf(profile.directoryName);
	std::error_code ec;
	if (!fs::exists(target, ec)) {
		if (!fs::create_directory(target, ec) || ec) {
			blog(LOG_WARNING, "Failed to create export directory '%s':\n%s", Utf8(target).c_str(),
			     ec.message().c_str());
			return false;
		}
		fs::permissions(target, privateFolder, fs::perm_options::replace, ec);
	}

	for (const char *file : profileFileSet) {
		fs::path from = PathOf(profile.path) / file;
		// Files the profile does not have are left out without an error.
		if (!fs::exists(from, ec))
			continue;

		fs::path to = target / file;
		// Unlike the import, this overwrites, so exporting to the same place again renews the
		// files.
		if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec) {
			std::string reason = ec ? ec.message() : "copy failed";
			blog(LOG_WARNING, "Failed to copy export file '%s' for profile '%s'\n%s", file,
			     profile.name.c_str(), reason.c_str());
			return false;
		}
		fs::permissions(to, privateFile, fs::perm_options::replace, ec);
	}
	return true;
}

void ZOZBasic::InitProfileEncoderDefaults()
{
	config_t *config = Config();
	if (!config)
		return;

	config_t *userConfig = App()->GetUserConfig();
	bool pre23 = userConfig && cfg::get_bool(userConfig, user_ini::General::Pre23Defaults);

	basic_ini::Defaults defaults;
	// nvenc becomes the default only if its encoder is registered and the user does not keep the
	// older defaults; otherwise it is x264.
	defaults.simpleEncoder = EncoderTypeRegistered("ffmpeg_nvenc") && !pre23 ? "nvenc" : "x264";
	defaults.aacEncoder = "ffmpeg_aac";
	// CoreAudio_AAC is preferred, then libfdk_aac; ffmpeg_aac remains when neither is registered.
	if (EncoderTypeRegistered("CoreAudio_AAC"))
		defaults.aacEncoder = "CoreAudio_AAC";
	else if (EncoderTypeRegistered("libfdk_aac"))
		defaults.aacEncoder = "libfdk_aac";
	basic_ini::RegisterDefaults(config, basic_ini::Group::Encoders, defaults);

	// Runs after the defaults are registered, because reading a key without a user value returns
	// its default.
	ReplaceUnavailableSimpleEncoders();
}

void ZOZBasic::ReplaceUnavailableSimpleEncoders()
{
	config_t *config = Config();
	if (!config)
		return;

	struct Requirement {
		const char *name;
		const char *type;
		bool registered;
	};
	// Maps the names used in the settings to the encoder types they need; the flags are filled in
	// by the enumeration below.
	Requirement requirements[] = {
		{"qsv", "zoz_qsv11", false},
		{"qsv_av1", "zoz_qsv11_av1", false},
		{"nvenc", "ffmpeg_nvenc", false},
		{"nvenc_av1", "ffmpeg_nvenc", false},
		{"amd", "h264_texture_amf", false},
		{"amd_hevc", "h265_texture_amf", false},
		{"amd_av1", "av1_texture_amf", false},
		{"nvenc_hevc", "ffmpeg_hevc_nvenc", false},
		{"apple_h264", "com.apple.videotoolbox.videoencoder.ave.avc", false},
		{"apple_hevc", "com.apple.videotoolbox.videoencoder.ave.hevc", false},
	};

	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++) {
		for (Requirement &requirement : requirements) {
			if (id && strcmp(id, requirement.type) == 0)
				requirement.registered = true;
		}
	}

	bool changed = false;
	for (const char *key : {"StreamEncoder", "RecEncoder"}) {
		const char *value = config_get_string(config, "SimpleOutput", key);
		if (!value)
			continue;
		for (const Requirement &requirement : requirements) {
			// Names that are not in the table, such as x264, stay as they are. With "amd" stored
			// and no h264_texture_amf registered, the key becomes x264.
			if (strcmp(value, requirement.name) == 0 && !requirement.registered) {
				config_set_string(config, "SimpleOutput", key, "x264");
				changed = true;
				break;
			}
		}
	}

	if (changed)
		config_save_safe(config, "tmp", nullptr);
}
