#pragma once

/* A main window on a scratch profile over the engine with its real encoder and muxer modules (x264, FFmpeg AAC and
 * Opus, the FFmpeg muxers), for tests of the settings dialog's output page: the dialog is built on that window,
 * reads its basic.ini and writes back into it. */

#include <QMenu>

#include "test-docks-fixture.hpp"
#include "settings-fixture.hpp"

#include "settings/ZOZBasicSettings.hpp"
#include "ui_ZOZBasicSettings.h"
#include "util/message-boxes.hpp"

#include <zoz-encoder.h>
#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>

#include <memory>
#include <string>

namespace outputsettingstest {

class OutputSettingsTest : public dockstest::MainWindowTest {
protected:
	/* An advanced-mode profile: x264 and AAC for the stream, the recording on the stream's encoders, into mkv. */
	void UseAdvancedMode()
	{
		config_set_string(profile, "Output", "Mode", "Advanced");
		config_set_string(profile, "AdvOut", "Encoder", "zoz_x264");
		config_set_string(profile, "AdvOut", "AudioEncoder", "ffmpeg_aac");
		config_set_string(profile, "AdvOut", "RecEncoder", "none");
		config_set_string(profile, "AdvOut", "RecAudioEncoder", "none");
		config_set_string(profile, "AdvOut", "RecFormat2", "mkv");
		config_set_int(profile, "AdvOut", "RecTracks", 1);
	}

	void StartEngine() override
	{
		settingstest::WithoutSoundServer();
		dockstest::MainWindowTest::StartEngine();
		if (HasFatalFailure())
			return;
		settingstest::LoadSettingsModules();
	}

	void RegisterTypes() override {}

	void BuildWindow() override { main = std::make_unique<ZOZBasic>(); }

	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		profile = settingstest::OpenProfile(main.get(), config.path());
		ASSERT_NE(profile, nullptr);
		ASSERT_TRUE(zoz_get_encoder_codec("zoz_x264")) << "the x264 module did not load";
	}

	void TearDown() override
	{
		dialog.reset();
		dockstest::MainWindowTest::TearDown();
	}

	/* Builds the dialog on the profile as it stands. */
	ZOZBasicSettings &Open()
	{
		dialog = std::make_unique<ZOZBasicSettings>(*main, main.get());
		QCoreApplication::processEvents();
		return *dialog;
	}

	Ui_ZOZBasicSettings &Ui() { return *dialog->ui; }

	std::string ProfileFile(const char *name) const { return main->GetCurrentProfile().path + "/" + name; }

	std::string Get(const char *section, const char *name) const
	{
		const char *value = config_get_string(profile, section, name);
		return value ? value : "";
	}
	bool Has(const char *section, const char *name) const { return config_has_user_value(profile, section, name); }

	/* Selects the row of `combo` whose item data is `data`; fails the test when there is none. */
	static void Choose(QComboBox *combo, const char *data)
	{
		int row = combo->findData(QString::fromUtf8(data));
		ASSERT_NE(row, -1) << combo->objectName().toStdString() << " has no row " << data;
		combo->setCurrentIndex(row);
	}

	/* Whether row `row` of `combo` can be chosen. */
	static bool RowEnabled(QComboBox *combo, int row)
	{
		auto *model = qobject_cast<QStandardItemModel *>(combo->model());
		return model && model->item(row) && (model->item(row)->flags() & Qt::ItemIsEnabled);
	}

	/* Runs what the last change queued (roll-backs of refused choices). */
	static void ProcessEvents()
	{
		for (int i = 0; i < 3; i++)
			QCoreApplication::processEvents();
	}

	static QString Data(QComboBox *combo)
	{
		return combo->currentIndex() == -1 ? QString() : combo->currentData().toString();
	}

	/* The text of the warning label the page shows in `layout`, empty when there is none. */
	static QString WarningIn(QLayout *layout, QString *cls = nullptr)
	{
		for (int i = 0; i < layout->count(); i++) {
			if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget())) {
				if (cls)
					*cls = label->property("class").toString();
				return label->text();
			}
		}
		return QString();
	}

	/* Accepts every message box (the stream page may ask about the service's limits while loading); a test
	 * switches it to a button with AnswerWith. */
	dockstest::BoxRecorder boxes;
	config_t *profile = nullptr;
	std::unique_ptr<ZOZBasicSettings> dialog;
};

} // namespace outputsettingstest
