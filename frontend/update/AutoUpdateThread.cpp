/*
 * Runs one update check on a worker thread: it refreshes the branch list, picks a manifest,
 * decides whether there is something to install, fetches the updater, asks the user and hands the
 * verified bytes to a launcher. Each download goes through FetchSignedFile, which throws a
 * std::string on most failures, so run() has one place that logs and reports them. Questions
 * travel to the thread that owns the object by blocking queued calls, while the worker waits for
 * the answer. The prompts, the launcher and the closing flag are shared by the whole process and
 * guarded by mutexes or an atomic.
 */
#include "update/AutoUpdateThread.hpp"
#include "update/UpdateBranches.hpp"
#include "update/UpdateChannel.hpp"
#include "update/UpdateManifest.hpp"
#include "update/ZOZUpdate.hpp"
#include "util/global-ini-keys.hpp"

#include <util/base.h>
#include <zoz.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QMessageBox>

#include <mutex>

namespace {

const std::string manualUpdateHeader = "X-ZOZ2-ManualUpdate: 1";

std::atomic<bool> closingFlag{false};
std::mutex promptsMutex;
UpdatePrompts prompts;

std::mutex launcherMutex;
std::shared_ptr<UpdaterLauncher> launcher;

/* Downloaded programs are never run on this platform; the check stops here with the files verified. */
class RefusingLauncher : public UpdaterLauncher {
public:
	bool Launch(const std::string &, const QString &, const QStringList &, QString &error) override
	{
		error = "starting the updater is not supported on this platform";
		return false;
	}
};

// Creates the refusing launcher on first use and again after a null was set. The returned
// shared_ptr keeps the launcher alive during Launch even if another thread replaces it meanwhile.
std::shared_ptr<UpdaterLauncher> CurrentLauncher()
{
	std::lock_guard lock(launcherMutex);
	if (!launcher)
		launcher = std::make_shared<RefusingLauncher>();
	return launcher;
}

// Returns a copy, so the callbacks run without the mutex held and may call SetPrompts themselves.
UpdatePrompts CurrentPrompts()
{
	std::lock_guard lock(promptsMutex);
	return prompts;
}

QString Tr(const char *key)
{
	return QCoreApplication::translate("ZOZBasic", key);
}

void SaveGlobal(config_t *cfg)
{
	if (cfg)
		config_save_safe(cfg, "tmp", nullptr);
}

} // namespace

void SetUpdaterLauncher(std::shared_ptr<UpdaterLauncher> newLauncher)
{
	std::lock_guard lock(launcherMutex);
	launcher = std::move(newLauncher);
}

// For branch "beta", program argument "--multi" and portable mode the result is "--branch=beta",
// "--multi", "--portable". Arguments stay separate list items, so one with spaces needs no quoting
// here.
QStringList BuildUpdaterArguments(const QString &branch, const QStringList &programArgs, bool portable)
{
	QStringList args;
	if (branch != "stable")
		args.append("--branch=" + branch);
	args.append(programArgs);

	bool hasPortable = false;
	for (const QString &a : args)
		hasPortable = hasPortable || a.contains("--portable");
	if (portable && !hasPortable)
		args.append("--portable");
	return args;
}

// With no configured branch both outputs keep the caller's defaults. An enabled "beta" gives the
// branch "beta" and a URL ending in "manifest_beta.json". A branch that is listed but disabled
// also returns true with the defaults untouched, so the check uses stable while the user's setting
// stays as it is.
bool SelectBranchAndManifestUrl(std::string &branch, std::string &manifestUrl)
{
	UpdateChannelSettings settings = GetUpdateChannelSettings();
	config_t *cfg = settings.globalConfig;
	if (!cfg || !cfg::has_user_value(cfg, global_ini::General::UpdateBranch))
		return true;

	const char *configured = cfg::get_string(cfg, global_ini::General::UpdateBranch);
	QString wanted = QString::fromUtf8(configured ? configured : "");

	for (const UpdateBranch &b : GetUpdateBranchStore().GetUpdateBranches()) {
		if (b.name != wanted)
			continue;
		if (b.is_enabled) {
			branch = b.name.toStdString();
			if (branch != "stable")
				manifestUrl = settings.baseUrl + "manifest_" + branch + ".json";
		}
		return true;
	}
	return false;
}

void AutoUpdateThread::SetClosing(bool closing)
{
	closingFlag = closing;
}

void AutoUpdateThread::SetPrompts(const UpdatePrompts &newPrompts)
{
	std::lock_guard lock(promptsMutex);
	prompts = newPrompts;
}

AutoUpdateThread::AutoUpdateThread(bool manualUpdate_, bool repairMode_)
    : manualUpdate(manualUpdate_), repairMode(repairMode_)
{
}

void AutoUpdateThread::infoMsg(const QString &title, const QString &text)
{
	UpdatePrompts p = CurrentPrompts();
	if (p.info) {
		p.info(title, text);
		return;
	}
	QMessageBox::information(mainWindow.data(), title, text);
}

int AutoUpdateThread::queryUpdateSlot(bool manual, const QString &text)
{
	UpdatePrompts p = CurrentPrompts();
	if (p.queryUpdate)
		return p.queryUpdate(manual, text);
	ZOZUpdate dialog(mainWindow.data(), manual, text);
	return dialog.exec();
}

bool AutoUpdateThread::queryRepairSlot()
{
	UpdatePrompts p = CurrentPrompts();
	if (p.queryRepair)
		return p.queryRepair();
	QMessageBox box(QMessageBox::Question, Tr("Updater.RepairConfirm.Title"), Tr("Updater.RepairConfirm.Text"),
			QMessageBox::Yes | QMessageBox::Cancel, mainWindow.data());
	box.setDefaultButton(QMessageBox::NoButton);
	return box.exec() == QMessageBox::Yes;
}

// Tested on the worker before each question is posted, because a blocking queued call cannot be
// abandoned once it waits.
bool AutoUpdateThread::MayAsk() const
{
	/* A closing main window may be waiting for this thread: asking it would wait forever. */
	return !closingFlag && !cancelled;
}

// Must be called from run(): a blocking queued call made on the thread that owns this object would
// deadlock. The same holds for QueryUpdate and QueryRepair.
void AutoUpdateThread::Info(const char *titleKey, const char *textKey)
{
	if (!MayAsk())
		return;
	QMetaObject::invokeMethod(this, "infoMsg", Qt::BlockingQueuedConnection, Q_ARG(QString, Tr(titleKey)),
				  Q_ARG(QString, Tr(textKey)));
}

int AutoUpdateThread::QueryUpdate(const QString &notes)
{
	// Also the answer when the question may not be asked, so a cancelled or closing check behaves
	// as if the user chose later.
	int choice = ZOZUpdate::UpdateLater;
	if (!MayAsk())
		return choice;
	QMetaObject::invokeMethod(this, "queryUpdateSlot", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, choice),
				  Q_ARG(bool, manualUpdate), Q_ARG(QString, notes));
	return choice;
}

bool AutoUpdateThread::QueryRepair()
{
	bool yes = false;
	if (!MayAsk())
		return false;
	QMetaObject::invokeMethod(this, "queryRepairSlot", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, yes));
	return yes;
}

void AutoUpdateThread::run()
{
	UpdateChannelSettings settings = GetUpdateChannelSettings();
	config_t *cfg = settings.globalConfig;
	bool userTold = false;

	/* The main window re-enables its update actions however the check ends. */
	struct FinishNotice {
		QPointer<QWidget> window;
		~FinishNotice()
		{
			// The method is looked up first, so a window without it is skipped. The call is
			// queued, so the ending worker never waits for the UI thread.
			if (window && window->metaObject()->indexOfMethod("updateCheckFinished()") >= 0)
				QMetaObject::invokeMethod(window.data(), "updateCheckFinished", Qt::QueuedConnection);
		}
	} finishNotice{mainWindow};

	try {
		std::string branch = "stable";
		std::string manifestUrl = settings.baseUrl + "manifest.json";
		std::string text;

		// A 404 only skips the refresh and leaves the known branches in use; other failures throw
		// and end the check.
		if (FetchSignedFile("branches", "tavixlive/updates/branches.json", settings.baseUrl + "branches.json",
				    &text, {}, &cancelled))
			GetUpdateBranchStore().StoreUpdateBranches(text);

		// The setting is put back to "stable" and the check goes on: branch and manifestUrl were
		// not changed, so they still name the stable manifest.
		if (!SelectBranchAndManifestUrl(branch, manifestUrl)) {
			if (cfg) {
				cfg::set_string(cfg, global_ini::General::UpdateBranch, "stable");
				SaveGlobal(cfg);
			}
			Info("Updater.BranchNotFound.Title", "Updater.BranchNotFound.Text");
		}

		std::vector<std::string> headers;
		if (manualUpdate)
			headers.emplace_back(manualUpdateHeader);

		text.clear();
		if (!FetchSignedFile("manifest", "tavixlive/updates/manifest.json", manifestUrl, &text, headers,
				     &cancelled))
			throw std::string("The manifest file does not exist");

		bool updatesAvailable = false;
		std::string notes, versionText;
		if (!ParseUpdateManifest(text, updatesAvailable, notes, versionText, branch))
			throw std::string("Failed to parse manifest");

		if (!updatesAvailable && !repairMode) {
			if (manualUpdate)
				Info("Updater.NoUpdatesAvailable.Title", "Updater.NoUpdatesAvailable.Text");
			return;
		}
		// Repair needs an installation that is already current, so the user is told about the
		// update instead. Past this point there is either an update without repair mode or a
		// repair without an update.
		if (updatesAvailable && repairMode) {
			Info("Updater.RepairButUpdatesAvailable.Title", "Updater.RepairButUpdatesAvailable.Text");
			return;
		}

		// Only an automatic check honours the skipped version; a manual one offers it again.
		if (!manualUpdate && !repairMode && cfg &&
		    cfg::has_user_value(cfg, global_ini::General::SkipUpdateVersion)) {
			const char *skip = cfg::get_string(cfg, global_ini::General::SkipUpdateVersion);
			if (skip && versionText == skip)
				return;
		}

		std::string updaterFile = "tavixlive/updates/" + settings.updaterFileName;
		// No output string is passed, as this step only brings the cached file up to date; the
		// bytes are read from the cache after the user agrees.
		if (!FetchSignedFile("updater", updaterFile, settings.baseUrl + settings.updaterFileName, nullptr, {},
				     &cancelled))
			throw std::string("The updater file does not exist");

		if (repairMode) {
			if (!QueryRepair())
				return;
		} else {
			int choice = QueryUpdate(QString::fromStdString(notes));
			if (choice == ZOZUpdate::UpdateLater) {
				// Only an automatic check records the time of the postponement.
				if (!manualUpdate && cfg) {
					cfg::set_int(cfg, global_ini::General::LastUpdateCheck,
						     QDateTime::currentSecsSinceEpoch());
					SaveGlobal(cfg);
				}
				return;
			}
			if (choice == ZOZUpdate::UpdateSkip) {
				if (cfg) {
					cfg::set_string(cfg, global_ini::General::SkipUpdateVersion,
							versionText.c_str());
					SaveGlobal(cfg);
				}
				return;
			}
		}

		/* The bytes handed to the launcher are read and verified again now: the cache is user-writable and may
		 * have changed since the download (or come from an earlier run after a 304). */
		std::string updaterBytes;
		if (!ReadVerifiedCachedFile("updater", updaterFile, updaterBytes)) {
			Info("Updater.FailedToLaunch", "Updater.FailedToLaunch");
			// Stops the handler below from showing a second message for the same failure.
			userTold = true;
			throw std::string("The cached updater failed verification");
		}

		QStringList programArgs;
		zoz_cmdline_args cmd = zoz_get_cmdline_args();
		// Starts at 1 to leave out the program's own name.
		for (int i = 1; i < cmd.argc; i++)
			programArgs.append(QString::fromUtf8(cmd.argv[i]));
		QStringList args =
			BuildUpdaterArguments(QString::fromStdString(branch), programArgs, settings.portableMode);

		QString error;
		if (!CurrentLauncher()->Launch(updaterBytes, QCoreApplication::applicationDirPath(), args, error)) {
			Info("Updater.FailedToLaunch", "Updater.FailedToLaunch");
			userTold = true;
			throw FormatString("Can't launch updater '%s': %s", updaterFile.c_str(),
					   error.toUtf8().constData());
		}

		if (cfg) {
			// Reached only after a successful launch. Replaces an earlier skipped version and
			// saves before the window is asked to close.
			cfg::set_int(cfg, global_ini::General::LastUpdateCheck, 0);
			cfg::set_string(cfg, global_ini::General::SkipUpdateVersion, "0");
			SaveGlobal(cfg);
		}
		if (mainWindow)
			QMetaObject::invokeMethod(mainWindow.data(), "close", Qt::QueuedConnection);
	} catch (const std::string &msg) {
		blog(LOG_WARNING, "%s: %s", "AutoUpdateThread::run", msg.c_str());
		/* A manual check always ends with an answer, also when the channel fails. */
		if (manualUpdate && !userTold)
			Info("Updater.CheckFailed.Title", "Updater.CheckFailed.Text");
	}
}
