/* The main window's log tools: the log viewer, reading log and crash files, uploading them and showing the reply. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "app/logging.hpp"
#include "dialogs/ZOZLogReply.hpp"
#include "dialogs/ZOZLogViewer.hpp"
#include "components/ZOZMessageBox.hpp"
#include "net/RemoteTextThread.hpp"
#include "app/WebLinkSettings.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"

#include <zoz-data.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <string>

// Shows the current log and uploads log or crash files to a configurable address. An upload passes
// through three stages: UploadLogFile reads the file and disables both log menus, a
// RemoteTextThread sends the text, and a finishing slot enables the menus and opens the reply. Log
// and crash uploads differ only in the slot they connect and the flag given to the reply dialog.
// One thread member serves both kinds, so a new upload waits for the previous thread first.
static WebLinkSetting uploadUrl("LogUploadUrl");

void ZOZBasic::SetLogUploadUrl(const QString &url)
{
	uploadUrl.SetOverride(url);
}

QString ZOZBasic::LogUploadUrl()
{
	return uploadUrl.Address();
}

void ZOZBasic::on_actionViewCurrentLog_triggered()
{
	// The viewer is created on first use and then reused. If the folder or the log name is not
	// available, it is created with an empty file name.
	if (!logViewer) {
		char folder[512];
		QString file;
		if (GetAppConfigPath(folder, sizeof(folder), "tavixlive/logs") > 0 && !currentLogName.empty())
			file = QString::fromUtf8(folder) + "/" + QString::fromStdString(currentLogName);
		logViewer = new ZOZLogViewer(nullptr, App()->GetUserConfig(), file);
	}

	logViewer->show();
	// Clears only the minimized bit and keeps the others, so a maximized viewer comes back
	// maximized.
	logViewer->setWindowState((logViewer->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
	logViewer->activateWindow();
	logViewer->raise();
}

// Returns the whole file as text that the caller must release with bfree, or null when the folder
// cannot be found or the file cannot be read.
char *ZOZBasic::ReadLogFile(const char *subdir, const char *file)
{
	char folder[512];
	if (GetAppConfigPath(folder, sizeof(folder), subdir) <= 0)
		return nullptr;

	std::string path = std::string(folder) + "/" + file;
	char *text = os_quick_read_utf8_file(path.c_str());
	if (!text)
		blog(LOG_WARNING, "Failed to read log file %s", path.c_str());
	return text;
}

void ZOZBasic::UploadLogFile(const char *subdir, const char *file, bool crash)
{
	/* Nothing leaves the machine for an address that is not set. */
	const QString address = LogUploadUrl();
	if (address.isEmpty()) {
		ShowWebLinkNotConfigured(this, "LogUploadUrl");
		return;
	}

	char *text = ReadLogFile(subdir, file);
	// A missing file and an empty one both end here, before the menus are disabled, so nothing has
	// to be undone.
	if (!text || !*text) {
		bfree(text);
		return;
	}

	ui->menuLogFiles->setEnabled(false);
	ui->menuCrashLogs->setEnabled(false);

	std::string body = "ZOZ " + GetAppVersionString(false) + " log file uploaded at " + CurrentDateTimeString() +
			   "\n\n" + text;
	// `body` already holds its own copy of the text.
	bfree(text);

	if (logUploadThread)
		logUploadThread->wait();

	// Replacing the thread object deletes the old one, and Qt does not allow a running QThread to
	// be destroyed; the wait above makes sure it has finished.
	auto *thread = new RemoteTextThread(address.toStdString(), "text/plain", std::move(body));
	logUploadThread.reset(thread);

	if (crash)
		connect(thread, &RemoteTextThread::Result, this, &ZOZBasic::crashUploadFinished);
	else
		connect(thread, &RemoteTextThread::Result, this, &ZOZBasic::logUploadFinished);

	thread->start(QThread::InheritPriority);
}

/* Enables the log menus again; true when there is a reply to show, else shows the error. */
static bool UploadFinished(ZOZBasic *main, Ui_ZOZBasic *ui, const QString &text, const QString &error)
{
	ui->menuLogFiles->setEnabled(true);
	ui->menuCrashLogs->setEnabled(true);

	if (!text.isEmpty())
		return true;
	// The menus are enabled before this box opens, because it blocks until it is answered.
	ZOZMessageBox::critical(main, QTStr("LogReturnDialog.ErrorUploadingLog"), error);
	return false;
}

void ZOZBasic::logUploadFinished(const QString &text, const QString &error)
{
	if (UploadFinished(this, ui.get(), text, error))
		openLogDialog(text, false);
}

void ZOZBasic::crashUploadFinished(const QString &text, const QString &error)
{
	if (UploadFinished(this, ui.get(), text, error))
		openLogDialog(text, true);
}

void ZOZBasic::openLogDialog(const QString &text, const bool crash)
{
	zoz_data_t *data = zoz_data_create_from_json(text.toUtf8().constData());
	const char *url = data ? zoz_data_get_string(data, "url") : nullptr;
	// `url` points into `data`, so it is copied into a QString before the release. A reply that is
	// not JSON leaves `data` null and the address empty.
	QString address = QString::fromUtf8(url ? url : "");
	zoz_data_release(data);

	/* A reply without an address is no upload: say so instead of showing an empty address. */
	if (address.isEmpty()) {
		// The raw reply is shown as the error text, as it may explain why the upload was not
		// accepted.
		ZOZMessageBox::critical(this, QTStr("LogReturnDialog.ErrorUploadingLog"), text);
		return;
	}

	ZOZLogReply reply(this, address, crash);
	reply.exec();
}
