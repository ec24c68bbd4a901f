#pragma once

/* A main window whose active profile was chosen by the start-up code on a scratch configuration, with the
 * front-end events it raises recorded. */

#include "test-docks-fixture.hpp"

#include "ui_ZOZBasic.h"

#include <zoz-frontend-api.h>

#include <QAction>
#include <QDir>
#include <QMenu>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

namespace profilestest {

namespace fs = std::filesystem;

class ProfilesTest : public dockstest::MainWindowTest {
protected:
	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		QDir().mkpath(ProfilesFolder());
		ASSERT_TRUE(main->InitBasicConfig());
		main->saveSuppressionCount = 0;
		zoz_frontend_add_event_callback(RecordEvent, this);
	}

	void TearDown() override
	{
		zoz_frontend_remove_event_callback(RecordEvent, this);
		dockstest::MainWindowTest::TearDown();
	}

	/* Records the profile events only: a reset also raises events of other concerns. */
	static void RecordEvent(enum zoz_frontend_event event, void *data)
	{
		switch (event) {
		case ZOZ_FRONTEND_EVENT_PROFILE_CHANGED:
		case ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED:
		case ZOZ_FRONTEND_EVENT_PROFILE_CHANGING:
		case ZOZ_FRONTEND_EVENT_PROFILE_RENAMED:
			static_cast<ProfilesTest *>(data)->events.push_back(event);
			break;
		default:
			break;
		}
	}

	/* Runs the Remove entry's slot without its confirmation. */
	void RemoveActiveProfile()
	{
		QMetaObject::invokeMethod(main.get(), "on_actionRemoveProfile_triggered", Qt::DirectConnection,
					  Q_ARG(bool, true));
	}

	QString ProfilesFolder() const { return config.path() + "/tavixlive/basic/profiles"; }
	std::string ProfileFolder(const char *directory) const
	{
		return (ProfilesFolder() + "/" + directory).toStdString();
	}

	std::string CurrentSetting(const char *key) const
	{
		const char *value = config_get_string(App()->GetUserConfig(), "Basic", key);
		return value ? value : "";
	}

	/* The profile entries of the Profile menu, in menu order. */
	QStringList MenuEntries() const
	{
		QStringList names;
		for (QAction *action : main->ui->profileMenu->actions()) {
			if (action->property("file_name").isValid())
				names << action->text();
		}
		return names;
	}

	QAction *MenuEntry(const QString &name) const
	{
		for (QAction *action : main->ui->profileMenu->actions()) {
			if (action->property("file_name").isValid() && action->text() == name)
				return action;
		}
		return nullptr;
	}

	/* Names of the files directly in `folder`, sorted. */
	static std::vector<std::string> FilesIn(const std::string &folder)
	{
		std::vector<std::string> names;
		std::error_code ec;
		for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec))
			names.push_back(entry.path().filename().string());
		std::sort(names.begin(), names.end());
		return names;
	}

	static unsigned Permissions(const std::string &path)
	{
		return (unsigned)fs::status(path).permissions() & 0777u;
	}

	std::vector<int> events;
};

} // namespace profilestest
