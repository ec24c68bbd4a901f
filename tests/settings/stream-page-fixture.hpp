#pragma once

/* A main window on a scratch profile over the engine with its real stream modules (the service catalogue, the RTMP
 * output and the FFmpeg SRT/RIST output), and the settings dialog opened on it, for the stream page's tests. */

#include <QMenu>

#include "test-docks-fixture.hpp"
#include "settings-fixture.hpp"

#include "settings/ZOZBasicSettings.hpp"
#include "settings/stream-page-helpers.hpp"
#include "ui_ZOZBasicSettings.h"
#include "util/message-boxes.hpp"

#include <util/config-file.h>
#include <zoz-output.h>
#include <zoz-service.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace streampagetest {

class StreamPageTest : public dockstest::MainWindowTest {
protected:
	void StartEngine() override
	{
		settingstest::WithoutSoundServer();
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(dockstest::ResetVideo(), ZOZ_VIDEO_SUCCESS);
		settingstest::LoadSettingsModules();
	}

	void BuildWindow() override { main = std::make_unique<ZOZBasic>(); }

	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		profile = settingstest::OpenProfile(main.get(), config.path());
		ASSERT_NE(profile, nullptr);
		/* A 1280x720, 30 fps output that every catalogue service accepts. */
		config_set_uint(profile, "Video", "BaseCX", 1280);
		config_set_uint(profile, "Video", "BaseCY", 720);
		config_set_uint(profile, "Video", "OutputCX", 1280);
		config_set_uint(profile, "Video", "OutputCY", 720);
		config_set_uint(profile, "Video", "FPSType", 0);
		config_set_string(profile, "Video", "FPSCommon", "30");
		zoz_properties_t *catalogue = zoz_get_service_properties("rtmp_common");
		ASSERT_NE(catalogue, nullptr) << "service catalogue not loaded";
		zoz_properties_destroy(catalogue);
	}

	void TearDown() override
	{
		dialog.reset();
		dockstest::MainWindowTest::TearDown();
	}

	/* Makes a service of `type` from `json` settings the main window's current one. */
	void UseService(const char *type, const char *json)
	{
		zoz_data_t *settings = zoz_data_create_from_json(json);
		zoz_service_t *service = zoz_service_create(type, "default_service", settings, nullptr);
		zoz_data_release(settings);
		ASSERT_NE(service, nullptr);
		main->SetService(service);
		zoz_service_release(service);
	}

	/* Opens the settings dialog on the main window (its construction loads every page). */
	void Open()
	{
		dialog = std::make_unique<ZOZBasicSettings>(*main, main.get());
		QCoreApplication::processEvents();
	}

	Ui_ZOZBasicSettings *Ui() { return dialog->ui.get(); }

	void Apply() { Ui()->buttonBox->button(QDialogButtonBox::Apply)->click(); }

	QString ServiceFile() const { return QString::fromStdString(main->GetCurrentProfile().path + "/service.json"); }

	/* The saved service.json as a JSON object (empty when it is missing). */
	QJsonObject SavedService() const
	{
		QFile file(ServiceFile());
		if (!file.open(QIODevice::ReadOnly))
			return {};
		return QJsonDocument::fromJson(file.readAll()).object();
	}

	/* Selects the service list entry named `text`; false when there is none. */
	bool ChooseService(const QString &text)
	{
		int index = Ui()->service->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (index == -1)
			return false;
		Ui()->service->setCurrentIndex(index);
		QCoreApplication::processEvents();
		return true;
	}

	config_t *profile = nullptr;
	/* Answers every question Yes (a test may switch to No); a box without that button is closed. */
	dockstest::BoxAnswerer boxes{QTStr("Yes"), true};
	std::unique_ptr<ZOZBasicSettings> dialog;
};

} // namespace streampagetest
