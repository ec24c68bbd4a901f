/* The close sequence, the minimise pause of the preview and the destructor. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "dialogs/ZOZAbout.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"

#include <util/base.h>

#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

/* The version written as General/LastVersion: 31.0.3 packed as major.minor.patch (8/8/16 bits). */
static constexpr uint32_t lastVersionWritten = 520093699;
static_assert(lastVersionWritten == ((31u << 24) | (0u << 16) | 3u), "packed version");

/* How long the close sequence waits for a worker thread before it leaves it behind. */
static constexpr unsigned long workerWaitMs = 5000;

/* Waits a bounded time for a worker; one that does not end (a stalled transfer) is logged and left to finish on
 * its own instead of hanging the exit. */
static void WaitForWorker(std::unique_ptr<QThread> &thread, const char *what)
{
	if (!thread || !thread->isRunning())
		return;
	if (!thread->wait(workerWaitMs)) {
		blog(LOG_WARNING, "The %s thread did not finish; leaving it behind", what);
		QThread *orphan = thread.release();
		QObject::connect(orphan, &QThread::finished, orphan, &QObject::deleteLater);
	}
}

void ZOZBasic::closeEvent(QCloseEvent *event)
{
	if (isVisible()) {
		if (config_t *userConfig = App()->GetUserConfig())
			config_set_string(userConfig, "BasicWindow", "geometry", saveGeometry().toBase64().constData());
	}

	config_t *userConfig = App()->GetUserConfig();
	if (userConfig && config_get_bool(userConfig, "General", "ConfirmOnExit") && OutputsActive() &&
	    !clearingFailed) {
		SetShowing(true);
		QMessageBox::StandardButton button = QMessageBox::question(
			this, TranslateQStr("ConfirmExit.Title"), TranslateQStr("ConfirmExit.Text"),
			QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
		if (button == QMessageBox::No) {
			event->ignore();
			restartRequested = false;
			return;
		}
	}

	if (remuxDialog && !remuxDialog->close()) {
		event->ignore();
		restartRequested = false;
		return;
	}

	QWidget::closeEvent(event);
	if (!event->isAccepted())
		return;

	blog(LOG_INFO, "==== Shutting down ==================================================");
	closing = true;

	ui->preview->DestroyDisplay();

	WaitForWorker(whatsNewFetchThread, "what's new fetch");
	WaitForWorker(whatsNewBrowserThread, "what's new browser");
	WaitForWorker(updateThread, "update check");
	WaitForWorker(logUploadThread, "log upload");
	WaitForWorker(devicePropertiesThread, "device properties");
	devicePropertiesThread.reset();

	QCoreApplication::sendPostedEvents();

	DisconnectEngineSignals();

	if (saveSuppressionCount.load() == 0) {
		projectChanged = true;
		SaveProjectDeferred();
	}

	if (userConfig)
		config_set_string(userConfig, "BasicWindow", "DockState", saveState().toBase64().constData());

	SaveBrowserDocks();
	ClearExtraBrowserDocks();

	OnEvent(ZOZ_FRONTEND_EVENT_CLOSING);

	saveSuppressionCount.fetch_add(1);

	ClearSceneData();

	OnEvent(ZOZ_FRONTEND_EVENT_EXIT);

	ClearFrontendApi();

	QMetaObject::invokeMethod(App(), "quit", Qt::QueuedConnection);
}

void ZOZBasic::changeEvent(QEvent *event)
{
	if (event->type() == QEvent::WindowStateChange) {
		auto *stateEvent = static_cast<QWindowStateChangeEvent *>(event);
		if (isMinimized()) {
			if (previewDisplayEnabled)
				EnablePreviewDisplay(false);
		} else if ((stateEvent->oldState() & Qt::WindowMinimized) && isVisible() && previewDisplayEnabled) {
			EnablePreviewDisplay(true);
		}
	}
	ZOZMainWindow::changeEvent(event);
}

ZOZBasic::~ZOZBasic()
{
	QCoreApplication::sendPostedEvents();
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

	WaitForWorker(updateThread, "update check");
	WaitForWorker(patronJsonThread, "supporters");

	delete sourceContextMenu;
	delete sceneContextMenu;
	delete shortcutFilter;
	delete programView;
	delete cpuUsageRefreshTimer;

	os_cpu_usage_info_destroy(cpuUsageHandle);
	cpuUsageHandle = nullptr;
	zoz_hotkey_set_callback_routing_func(nullptr, nullptr);
	ClearHotkeys();

	outputHandler.reset();
	streamService = nullptr;

	delete interactionWindow;
	delete propertiesWindow;
	delete filtersWindow;
	delete transformWindow;
	delete advAudioWindow;
	delete aboutDialog;
	delete remuxDialog;

	if (zoz_display_t *display = ui->preview->GetDisplay())
		zoz_display_remove_draw_callback(display, ZOZBasic::RenderMain, this);

	QCoreApplication::sendPostedEvents();

	if (config_t *globalConfig = App()->GetGlobalConfig()) {
		config_set_int(globalConfig, "General", "LastVersion", lastVersionWritten);
		config_save_safe(globalConfig, "tmp", nullptr);
	}
	if (config_t *userConfig = App()->GetUserConfig()) {
		config_set_bool(userConfig, "BasicWindow", "PreviewEnabled", previewDisplayEnabled);
		config_set_bool(userConfig, "BasicWindow", "AlwaysOnTop", ui->actionAlwaysOnTop->isChecked());
		config_set_bool(userConfig, "BasicWindow", "SceneDuplicationMode", sceneDuplicationMode);
		config_set_bool(userConfig, "BasicWindow", "SwapScenesMode", swapScenesMode);
		config_set_bool(userConfig, "BasicWindow", "EditPropertiesMode", editPropertiesMode);
		config_set_bool(userConfig, "BasicWindow", "PreviewProgramMode", studioModeActive);
		config_set_bool(userConfig, "BasicWindow", "DocksLocked", ui->lockDocks->isChecked());
		config_set_bool(userConfig, "BasicWindow", "SideDocks", ui->sideDocks->isChecked());
		config_save_safe(userConfig, "tmp", nullptr);
	}

	ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(nullptr));
	if (profileConfig) {
		config_close(profileConfig);
		profileConfig = nullptr;
	}
}
