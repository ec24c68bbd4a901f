/* Profiles: the catalogue, its menu, creating, duplicating, renaming, removing, importing, exporting and
 * activating a profile. */

#include "ZOZBasic.hpp"
#include "video-settings.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include <zoz-transition.h>
#include <util/base.h>
#include <util/dstr.h>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>
namespace fs = std::filesystem;
#include <QCloseEvent>
#include <QDragEnterEvent>

static fs::path ProfilesFolder()
{
	return App()->userProfilesLocation() / "tavixlive/basic/profiles";
}

void ZOZBasic::RefreshProfiles(bool rescan)
{
	if (rescan) {
		profiles.clear();
		std::error_code ec;
		for (const fs::directory_entry &entry : fs::directory_iterator(ProfilesFolder(), ec)) {
			if (!entry.is_directory(ec))
				continue;
			fs::path ini = entry.path() / "basic.ini";
			if (!fs::exists(ini, ec))
				continue;

			std::string dirName = entry.path().filename().string();
			std::string name = dirName;
			config_t *config = nullptr;
			if (config_open(&config, ini.string().c_str(), CONFIG_OPEN_EXISTING) == CONFIG_SUCCESS) {
				const char *stored = config_get_string(config, "General", "Name");
				if (stored && *stored)
					name = stored;
				config_close(config);
			}
			profiles[name] = ZOZProfile{name, dirName, entry.path().string(), ini.string()};
		}
	}

	for (QAction *action : ui->profileMenu->actions()) {
		if (action->property("profile_name").isValid())
			delete action;
	}
	config_t *userConfig = App()->GetUserConfig();
	const char *current = userConfig ? config_get_string(userConfig, "Basic", "Profile") : nullptr;
	QAction *before = ui->profileMenu->actions().value(0);
	for (const auto &[name, profile] : profiles) {
		auto *action = new QAction(QString::fromStdString(name), ui->profileMenu);
		action->setCheckable(true);
		action->setChecked(current && name == current);
		action->setProperty("profile_name", QString::fromStdString(name));
		action->setProperty("file_name", QString::fromStdString(profile.directoryName));
		ui->profileMenu->insertAction(before, action);
	}
	if (!profiles.empty() && before)
		ui->profileMenu->insertSeparator(before);
}

const ZOZProfile &ZOZBasic::SetupNewProfile(const std::string &name)
{
	if (profiles.count(name))
		throw std::invalid_argument("Profile already exists: " + name);

	std::string dirName;
	if (!MakeSafeDirName(name.c_str(), dirName))
		throw std::invalid_argument("Failed to create safe directory for new profile: " + name);

	fs::path folder = ProfilesFolder() / fs::u8path(dirName);
	std::error_code ec;
	fs::create_directories(folder, ec);
	if (ec)
		throw std::invalid_argument("Failed to create profile directory: " + folder.string());

	fs::path ini = folder / "basic.ini";
	auto [it, inserted] = profiles.emplace(name, ZOZProfile{name, dirName, folder.string(), ini.string()});
	return it->second;
}

void ZOZBasic::ActivateProfile(const ZOZProfile &profile, bool reset)
{
	config_t *config = nullptr;
	if (config_open(&config, profile.profileFile.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		throw std::logic_error("failed to open configuration file of new profile: " + profile.profileFile);

	if (profileConfig)
		config_close(profileConfig);
	profileConfig = config;
	currentProfileName = profile.name;

	config_set_string(profileConfig, "General", "Name", profile.name.c_str());
	config_save_safe(profileConfig, "tmp", nullptr);

	if (config_t *userConfig = App()->GetUserConfig()) {
		config_set_string(userConfig, "Basic", "Profile", profile.name.c_str());
		config_set_string(userConfig, "Basic", "ProfileDir", profile.directoryName.c_str());
		config_save_safe(userConfig, "tmp", nullptr);
	}

	InitBasicConfigDefaults();
	RefreshProfiles(false);
	UpdateTitleBar();

	if (reset) {
		ResetVideo();
		ResetOutputs();
	}
}

const ZOZProfile &ZOZBasic::GetCurrentProfile() const
{
	config_t *userConfig = App()->GetUserConfig();
	const char *name = userConfig ? config_get_string(userConfig, "Basic", "Profile") : nullptr;
	if (!name || !*name)
		throw std::invalid_argument("No current profile name");
	auto it = profiles.find(name);
	if (it == profiles.end())
		throw std::invalid_argument(std::string("No profile named ") + name);
	return it->second;
}

QString ZOZBasic::GetCurrentProfileName() const
{
	return QString::fromStdString(currentProfileName);
}

void ZOZBasic::InitProfileEncoderDefaults() {}

/* profiles and scene collections */
void ZOZBasic::on_actionNewProfile_triggered() {}

void ZOZBasic::on_actionDupProfile_triggered() {}

void ZOZBasic::on_actionRenameProfile_triggered() {}

void ZOZBasic::on_actionRemoveProfile_triggered(bool) {}

void ZOZBasic::on_actionImportProfile_triggered() {}

void ZOZBasic::on_actionExportProfile_triggered() {}

bool ZOZBasic::CreateNewProfile(const QString &)
{
	return false;
}

bool ZOZBasic::CreateDuplicateProfile(const QString &)
{
	return false;
}

void ZOZBasic::DeleteProfile(const QString &) {}
