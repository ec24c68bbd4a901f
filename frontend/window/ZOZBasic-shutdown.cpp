/* The close sequence, the minimise pause of the preview and the destructor. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "dialogs/ZOZAbout.hpp"
#include "docks/browser-panel.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/blocking-func.hpp"
#include "util/message-boxes.hpp"
#include "util/global-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <chrono>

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

/* How long the close sequence lets the outputs finish the way Stop finishes them (encoders drained, files
 * finished, streams ended), and how long it then waits for the ones it had to force. */
static constexpr int outputStopWaitMs = 10000;
static constexpr int outputForceStopWaitMs = 3000;
/* How often a close held back by a stream set-up or a blocking task is tried again. */
static constexpr int closeRetryMs = 1000;

static bool AnyOutputActive(BasicOutputHandler *handler)
{
	return handler->Active() || handler->StreamingActive() || handler->RecordingActive() ||
	       handler->ReplayBufferActive() || handler->VirtualCamActive();
}

/* Waits until no output of `main` is active or `timeoutMs` has passed, handling events when `withEvents`; true when
 * none is active. */
static bool WaitForOutputs(ZOZBasic *main, int timeoutMs, bool withEvents)
{
	auto stopped = [main]() { return !main->outputHandler || !AnyOutputActive(main->outputHandler.get()); };
	if (stopped())
		return true;

	if (!withEvents) {
		QElapsedTimer elapsed;
		elapsed.start();
		while (!stopped() && !elapsed.hasExpired(timeoutMs))
			QThread::msleep(10);
		return stopped();
	}

	QEventLoop loop;
	QElapsedTimer elapsed;
	elapsed.start();
	QTimer poll;
	QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
		if (stopped() || elapsed.hasExpired(timeoutMs))
			loop.quit();
	});
	poll.start(20);
	loop.exec();
	return stopped();
}

/* Stops every active output the way its Stop does and waits for them, so that recordings are finished and streams
 * ended before the scenes they show are torn down; outputs that do not finish in time are forced. */
static void StopOutputsForExit(ZOZBasic *main, bool withEvents)
{
	BasicOutputHandler *handler = main->outputHandler.get();
	if (!handler || !AnyOutputActive(handler))
		return;

	blog(LOG_INFO, "Stopping the active outputs before exit");
	if (handler->StreamingActive())
		handler->StopStreaming(false);
	if (handler->RecordingActive())
		handler->StopRecording(false);
	if (handler->ReplayBufferActive())
		handler->StopReplayBuffer(false);
	if (handler->VirtualCamActive())
		handler->StopVirtualCam();

	/* The window keeps drawing while it waits, but takes no input that could start something new. */
	main->setEnabled(false);
	if (WaitForOutputs(main, outputStopWaitMs, withEvents))
		return;

	blog(LOG_WARNING, "The outputs did not stop within %d ms; forcing them", outputStopWaitMs);
	if ((handler = main->outputHandler.get())) {
		handler->StopStreaming(true);
		handler->StopRecording(true);
		handler->StopReplayBuffer(true);
	}
	if (!WaitForOutputs(main, outputForceStopWaitMs, withEvents))
		blog(LOG_WARNING, "The outputs did not stop; closing without them");
}

void ZOZBasic::closeEvent(QCloseEvent *event)
{
	/* Closes that arrive once the sequence below has begun (the frame passing on its own close, the application's
	 * quit closing every window, a second termination signal) neither ask again nor tear down twice: refused
	 * while it runs, they only let the window go once it has finished. */
	auto closeUnderway = [this, event]() {
		if (closeSequenceDone)
			QWidget::closeEvent(event);
		else
			event->ignore();
	};
	if (closing) {
		closeUnderway();
		return;
	}

	/* A stream still being prepared would start after the outputs were stopped, and a blocking task still holds
	 * the interface: the close is tried again once they are over. A close delivered by the destructor can be
	 * neither put off nor refused. */
	if (!destroying && ((setupStreamingGuard.valid() &&
			     setupStreamingGuard.wait_for(std::chrono::seconds(0)) != std::future_status::ready) ||
			    blocking_func_count.load() > 0)) {
		QTimer::singleShot(closeRetryMs, this, [this]() { close(); });
		event->ignore();
		return;
	}

	if (isVisible()) {
		if (config_t *userConfig = App()->GetUserConfig())
			cfg::set_string(userConfig, user_ini::BasicWindow::geometry,
					saveGeometry().toBase64().constData());
	}

	config_t *userConfig = App()->GetUserConfig();
	if (!destroying && !App()->ClosingOnSignal() && userConfig &&
	    cfg::get_bool(userConfig, user_ini::General::ConfirmOnExit) && OutputsActive() && !clearingFailed) {
		SetShowing(true);
		QMessageBox::StandardButton button = QMessageBox::question(
			this, TranslateQStr("ConfirmExit.Title"), TranslateQStr("ConfirmExit.Text"),
			QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
		/* The question runs its own event loop, in which another close may have run the sequence. */
		if (closing) {
			closeUnderway();
			return;
		}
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

	StopOutputsForExit(this, !destroying);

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
		cfg::set_string(userConfig, user_ini::BasicWindow::DockState, saveState().toBase64().constData());

	SaveBrowserDocks();
	ClearExtraBrowserDocks();
	/* The docks' pages are gone with them: the cookie store is written out and the module's objects are handed
	 * back before the modules are unloaded at exit. */
	ReleaseBrowserPanel();

	OnEvent(ZOZ_FRONTEND_EVENT_CLOSING);

	saveSuppressionCount.fetch_add(1);

	/* Before the sources go: their pages and other listeners still hear of the exit. */
	OnEvent(ZOZ_FRONTEND_EVENT_EXIT);

	ClearSceneData();

	ClearFrontendApi();

	closeSequenceDone = true;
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
	destroying = true;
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
	DestroyPrimitives();

	QCoreApplication::sendPostedEvents();

	if (config_t *globalConfig = App()->GetGlobalConfig()) {
		cfg::set_int(globalConfig, global_ini::General::LastVersion, lastVersionWritten);
		config_save_safe(globalConfig, "tmp", nullptr);
	}
	if (config_t *userConfig = App()->GetUserConfig()) {
		cfg::set_bool(userConfig, user_ini::BasicWindow::PreviewEnabled, previewDisplayEnabled);
		cfg::set_bool(userConfig, user_ini::BasicWindow::AlwaysOnTop, ui->actionAlwaysOnTop->isChecked());
		cfg::set_bool(userConfig, user_ini::BasicWindow::SceneDuplicationMode, sceneDuplicationMode);
		cfg::set_bool(userConfig, user_ini::BasicWindow::SwapScenesMode, swapScenesMode);
		cfg::set_bool(userConfig, user_ini::BasicWindow::EditPropertiesMode, editPropertiesMode);
		cfg::set_bool(userConfig, user_ini::BasicWindow::PreviewProgramMode, studioModeActive);
		cfg::set_bool(userConfig, user_ini::BasicWindow::DocksLocked, ui->lockDocks->isChecked());
		cfg::set_bool(userConfig, user_ini::BasicWindow::SideDocks, ui->sideDocks->isChecked());
		config_save_safe(userConfig, "tmp", nullptr);
	}

	ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(nullptr));
	if (profileConfig) {
		config_close(profileConfig);
		profileConfig = nullptr;
	}
}
