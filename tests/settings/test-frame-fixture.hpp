#pragma once

/* A main window on a scratch profile over the engine with its real encoder, muxer, output and service modules, and
 * the settings dialog opened on it without a modal loop, so a test can drive its pages, buttons and close paths. */

/* Before the window headers, which use menus without including them. */
#include <QMenu>

#include "test-docks-fixture.hpp"
#include "settings-fixture.hpp"

#include "app/LaunchOptions.hpp"
#include "settings/ZOZBasicSettings.hpp"
#include "window/ZOZBasic.hpp"

#include "ui_ZOZBasicSettings.h"

#include <zoz.h>
#include <zoz-module.h>
#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <string>

namespace settingsframetest {

/* While alive, answers every modal message box with `button` (rejects it when it has no such button) and keeps the
 * title of each. */
class BoxAnswer {
public:
	explicit BoxAnswer(QMessageBox::StandardButton button_)
	    : button(button_), answerer([this](QMessageBox *box) { Answer(box); })
	{
	}

	QMessageBox::StandardButton button;
	QStringList titles;

private:
	void Answer(QMessageBox *box)
	{
		titles.append(box->windowTitle());
		if (QAbstractButton *b = box->button(button))
			b->click();
		else
			box->reject();
	}

	dockstest::ModalAnswerer<QMessageBox> answerer;
};

class SettingsFrameTest : public dockstest::MainWindowTest {
protected:
	void StartEngine() override
	{
		settingstest::WithoutSoundServer();
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(dockstest::ResetVideo(640, 360), ZOZ_VIDEO_SUCCESS);
		settingstest::LoadSettingsModules();
	}

	void BuildWindow() override { main = std::make_unique<ZOZBasic>(); }

	void SetUp() override
	{
		savedRestart = restartRequested;
		restartRequested = false;
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		profile = settingstest::OpenProfile(main.get(), config.path());
		ASSERT_NE(profile, nullptr);
		recordings = (config.path() + "/recordings").toStdString();
		QDir().mkpath(QString::fromStdString(recordings));
		config_set_string(profile, "SimpleOutput", "FilePath", recordings.c_str());
		config_set_string(profile, "AdvOut", "RecFilePath", recordings.c_str());
		config_set_string(profile, "AdvOut", "FFFilePath", recordings.c_str());
		/* A custom server has no limits to enforce, so no question interrupts the pages' loads. */
		WriteTextFile(QString::fromStdString(main->GetCurrentProfile().path + "/service.json"),
			      R"({"type":"rtmp_custom","settings":{"server":"rtmp://127.0.0.1/live","key":""}})");
		ASSERT_TRUE(main->LoadService());
	}

	void TearDown() override
	{
		dialog.reset();
		dockstest::Settle();
		restartRequested = savedRestart;
		dockstest::MainWindowTest::TearDown();
	}

	/* Builds and shows the dialog (without its modal loop). */
	ZOZBasicSettings *Open()
	{
		dialog = std::make_unique<ZOZBasicSettings>(*main, main.get());
		dialog->show();
		QCoreApplication::processEvents();
		return dialog.get();
	}

	/* Forgets what the opening marked, so a test sees only its own edits. */
	void ClearMarks()
	{
		dialog->generalChanged = dialog->stream1Changed = dialog->outputsChanged = false;
		dialog->audioChanged = dialog->videoChanged = dialog->hotkeysChanged = false;
		dialog->a11yChanged = dialog->appearanceChanged = dialog->advancedChanged = false;
		dialog->EnableApplyButton(false);
	}

	QPushButton *Button(QDialogButtonBox::StandardButton which) { return dialog->ui->buttonBox->button(which); }

	template <typename T> T *Widget(const char *name) { return dialog->findChild<T *>(name); }

	/* The dirty flags of the nine pages in the order of the change log line. */
	std::vector<bool> Flags() const
	{
		return {dialog->generalChanged, dialog->stream1Changed,    dialog->outputsChanged,
			dialog->audioChanged,   dialog->videoChanged,      dialog->hotkeysChanged,
			dialog->a11yChanged,    dialog->appearanceChanged, dialog->advancedChanged};
	}

	bool AnyFlag() const
	{
		for (bool flag : Flags())
			if (flag)
				return true;
		return false;
	}

	/* Moves the combo box to another row (adding one when it has too few). */
	static void ChangeCombo(QComboBox *combo)
	{
		if (combo->count() < 2)
			combo->addItem(QStringLiteral("other"), QStringLiteral("other"));
		combo->setCurrentIndex(combo->currentIndex() == 1 ? 0 : 1);
	}

	/* Answers every message box of the test; a test sets the answer and clears the titles before it acts. */
	BoxAnswer boxes{QMessageBox::Yes};
	std::unique_ptr<ZOZBasicSettings> dialog;
	config_t *profile = nullptr;
	std::string recordings;
	bool savedRestart = false;
};

} // namespace settingsframetest
