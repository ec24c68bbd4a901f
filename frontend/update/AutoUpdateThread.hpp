#pragma once

#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

/* Starts a verified updater program; the Linux implementation never starts anything. */
class UpdaterLauncher {
public:
	virtual ~UpdaterLauncher() = default;
	/* Runs the updater made of `verifiedBytes` with an argument vector; false with `error` when not started. */
	virtual bool Launch(const std::string &verifiedBytes, const QString &workingDir, const QStringList &args,
			    QString &error) = 0;
};

/* Replaces the process-wide launcher (null restores the platform one). */
void SetUpdaterLauncher(std::shared_ptr<UpdaterLauncher> launcher);

/* Updater arguments as a vector: "--branch=" for a non-stable branch, the program's own arguments one by one,
 * and "--portable" in portable mode unless an argument already holds it. */
QStringList BuildUpdaterArguments(const QString &branch, const QStringList &programArgs, bool portable);

/* Applies General/UpdateBranch to the branch and manifest URL; false when the branch is no longer listed. */
bool SelectBranchAndManifestUrl(std::string &branch, std::string &manifestUrl);

/* Replacements of the modal questions, so headless runs can answer them (empty members: real dialogs). */
struct UpdatePrompts {
	std::function<void(const QString &title, const QString &text)> info;
	std::function<int(bool manualUpdate, const QString &notes)> queryUpdate;
	std::function<bool()> queryRepair;
};

/* The update check on its own thread; talks to the user only through blocking calls onto the UI thread. */
class AutoUpdateThread : public QThread {
	Q_OBJECT

public:
	AutoUpdateThread(bool manualUpdate, bool repairMode = false);

	/* The main window: parent of the dialogs and receiver of updateCheckFinished and close (borrowed). */
	void SetMainWindow(QWidget *window) { mainWindow = window; }
	/* Aborts the transfers of this check and answers any later question with "cancel". */
	void Cancel() { cancelled = true; }

	/* Once set (the program is closing) no check asks the UI thread anything and all answer "cancel". */
	static void SetClosing(bool closing);
	/* Replaces the modal questions (tests and headless runs). */
	static void SetPrompts(const UpdatePrompts &prompts);

public slots:
	void infoMsg(const QString &title, const QString &text);
	int queryUpdateSlot(bool manualUpdate, const QString &text);
	bool queryRepairSlot();

protected:
	void run() override;

private:
	void Info(const char *titleKey, const char *textKey);
	int QueryUpdate(const QString &notes);
	bool QueryRepair();
	bool MayAsk() const;

	bool manualUpdate;
	bool repairMode;
	QPointer<QWidget> mainWindow;
	std::atomic<bool> cancelled{false};
};
