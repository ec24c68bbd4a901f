#pragma once

/* A started engine with video on a scratch configuration, for the main window's tool-window tests. */

#include "app-test-util.hpp"
#include "window-watcher.hpp"
#include "../common/test-engine-video.hpp"

#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"

#include <zoz.h>
#include <zoz-video.h>
#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

class ToolWindowsEngine {
public:
	/* Starts the engine on `config`'s folder and resets its video; false on failure. */
	static bool Start(const ScratchConfig &config)
	{
		/* An already migrated configuration: no migration step (and no error box) on a fresh folder. */
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		if (!App()->InitGlobalConfig() || !App()->GetUserConfig())
			return false;
		if (!zoz_startup("en-US", config.path().toUtf8().constData(), nullptr))
			return false;

		return ResetVideo(640, 360) == ZOZ_VIDEO_SUCCESS;
	}

	static void Stop() { zoz_shutdown(); }
};

/* Removes [Links] `setting` from tavix.ini, runs `trigger` from the event loop of `context` and expects the notice
 * that the setting is not set, shown in a box and logged. */
inline void ExpectLinkNotConfigured(QObject *context, const char *setting, const std::function<void()> &trigger)
{
	config_remove_value(App()->GetAppConfig(), "Links", setting);
	LogCapture log;
	MessageBoxAnswer boxes(QMessageBox::Ok);
	QTimer::singleShot(0, context, trigger);
	ASSERT_TRUE(QTest::qWaitFor([&]() { return boxes.titles.size() == 1; }, 5000));
	EXPECT_EQ(boxes.titles[0], QTStr("WebLink.NotConfigured.Title"));
	EXPECT_TRUE(log.Contains(std::string("[Links] ") + setting + " is not set"));
}
