/*
 * Remuxes recordings one after another on a worker thread while the dialog stays responsive.
 * beginRemux prepares the queue and startNextJob emits remux for the next entry; the worker runs
 * it and answers with remuxFinished, which records the result and calls startNextJob again until
 * nothing is pending. An automatic dialog gets its job from startAutoRemux, past the queue. The
 * threads share the worker's `working` flag, cleared to end a job, and progressMutex, held by
 * stopRemux to pause the job during its question. Removing leftovers from the recording folders is
 * independent of the dialog.
 */
#include "ZOZRemux.hpp"

#include "app/ZOZApp.hpp"
#include "components/ZOZMessageBox.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"

#include <media/media-remux.h>
#include <util/config-file.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cmath>

/* ---- leftovers ---- */

QStringList ZOZRemux::RecordingFolders(config_t *profile)
{
	QStringList folders;
	if (!profile)
		return folders;
	const struct {
		const char *section, *key;
	} keys[] = {{"SimpleOutput", "FilePath"}, {"AdvOut", "RecFilePath"}, {"AdvOut", "FFFilePath"}};
	for (const auto &key : keys) {
		const char *path = config_get_string(profile, key.section, key.key);
		// cleanPath turns /rec/ and /rec into the same text, so a folder shared by several
		// settings is listed once.
		QString folder = path && *path ? QDir::cleanPath(QString::fromUtf8(path)) : QString();
		if (!folder.isEmpty() && !folders.contains(folder))
			folders.append(folder);
	}
	return folders;
}

size_t ZOZRemux::RemoveLeftovers(const QStringList &folders)
{
	size_t removed = 0;
	for (const QString &folder : folders)
		removed += media_remux_remove_leftovers(folder.toUtf8().constData());
	return removed;
}

/* ---- worker ---- */

bool RemuxWorker::progressCallback(void *data, float percent)
{
	auto *worker = static_cast<RemuxWorker *>(data);
	QMutexLocker lock(&worker->progressMutex);
	/* Reports cross threads as queued signals, so only changes of a tenth of a percent or more are sent. */
	if (!(std::fabs(worker->lastReported - percent) < 0.1f)) {
		// With 12.30 sent last, 12.35 is dropped and 12.45 goes out.
		emit worker->updateProgress(percent);
		worker->lastReported = percent;
	}
	// False asks the job to stop; stopRemux clears the flag under the same mutex.
	return worker->working;
}

void RemuxWorker::remux(const QString &source, const QString &target)
{
	working = true;

	bool success = false;
	media_remux_job_t *job = nullptr;
	// Processing blocks this thread until the job ends; meanwhile progress and the stop request
	// pass through progressCallback.
	if (media_remux_job_create(&job, source.toUtf8().constData(), target.toUtf8().constData()))
		success = media_remux_job_process(job, progressCallback, this);
	media_remux_job_destroy(job);
	// Read before the flag is reset below, or every job would count as stopped.
	const bool stopped = !working;

	// Cleared before the signal, so that the dialog's remuxFinished finds the worker idle.
	working = false;
	// A stopped job is reported as failed even if processing returned true.
	emit remuxFinished(success && !stopped);
}

/* ---- form ---- */

void Ui_ZOZRemux::setupUi(QDialog *dialog)
{
	if (dialog->objectName().isEmpty())
		dialog->setObjectName("ZOZRemux");
	dialog->resize(850, 400);
	dialog->setSizeGripEnabled(true);

	gridLayout = new QGridLayout(dialog);
	gridLayout->setObjectName("gridLayout");

	label = new QLabel(dialog);
	label->setObjectName("label");
	gridLayout->addWidget(label, 0, 0);

	tableView = new QTableView(dialog);
	tableView->setObjectName("tableView");
	tableView->setSelectionMode(QAbstractItemView::NoSelection);
	tableView->horizontalHeader()->setMinimumSectionSize(23);
	tableView->horizontalHeader()->setDefaultSectionSize(23);
	tableView->verticalHeader()->setVisible(false);
	tableView->verticalHeader()->setDefaultSectionSize(24);
	gridLayout->addWidget(tableView, 1, 0);

	progressBar = new QProgressBar(dialog);
	progressBar->setObjectName("progressBar");
	gridLayout->addWidget(progressBar, 2, 0);

	horizontalLayout_4 = new QHBoxLayout();
	horizontalLayout_4->setObjectName("horizontalLayout_4");
	horizontalLayout_4->setSpacing(6);
	buttonBox = new QDialogButtonBox(dialog);
	buttonBox->setObjectName("buttonBox");
	buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Close | QDialogButtonBox::Reset |
				      QDialogButtonBox::RestoreDefaults);
	horizontalLayout_4->addWidget(buttonBox);
	gridLayout->addLayout(horizontalLayout_4, 3, 0);

	dialog->setWindowTitle(QCoreApplication::translate("ZOZRemux", "RemuxRecordings"));
	label->setText(QCoreApplication::translate("ZOZRemux", "Remux.HelpText"));
}

/* ---- dialog ---- */

ZOZRemux::ZOZRemux(const char *recordingsPath, QWidget *parent, bool autoMode_, StudioContext *studio_)
    : QDialog(parent), autoMode(autoMode_), studio(studio_)
{
	ownedModel = std::make_unique<RemuxQueueModel>();
	queueModel = ownedModel.get();
	// Created without a parent, as moveToThread requires; the thread's finished signal deletes it.
	worker = new RemuxWorker();
	ui = std::make_unique<Ui_ZOZRemux>();

	setAcceptDrops(true);
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	ui->setupUi(this);

	ui->progressBar->setVisible(false);
	ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
	ui->buttonBox->button(QDialogButtonBox::RestoreDefaults)->setEnabled(false);

	if (autoMode) {
		resize(280, 40);
		ui->tableView->hide();
		ui->buttonBox->hide();
		ui->label->hide();
	}

	ui->progressBar->setMinimum(0);
	// The range counts tenths of a percent to match updateProgress: 45.6 percent is 456.
	ui->progressBar->setMaximum(1000);
	ui->progressBar->setValue(0);

	const QString startPath = QString::fromUtf8(recordingsPath ? recordingsPath : "");
	sourceDelegate = std::make_unique<RemuxEntryPathItemDelegate>(false, startPath);
	targetDelegate = std::make_unique<RemuxEntryPathItemDelegate>(true, startPath);
	ui->tableView->setModel(queueModel);
	ui->tableView->setItemDelegateForColumn(RemuxSourceColumn, sourceDelegate.get());
	ui->tableView->setItemDelegateForColumn(RemuxTargetColumn, targetDelegate.get());
	ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
	ui->tableView->horizontalHeader()->setSectionResizeMode(RemuxStateColumn, QHeaderView::Fixed);
	ui->tableView->setEditTriggers(QAbstractItemView::CurrentChanged);
	ui->tableView->setTextElideMode(Qt::ElideMiddle);
	ui->tableView->setWordWrap(false);

	QObject *shortcutFilter = CreateShortcutFilter();
	shortcutFilter->setParent(this);
	installEventFilter(shortcutFilter);

	ui->buttonBox->button(QDialogButtonBox::Ok)->setText(TranslateQStr("Remux.Remux"));
	ui->buttonBox->button(QDialogButtonBox::Reset)->setText(TranslateQStr("Remux.ClearFinished"));
	ui->buttonBox->button(QDialogButtonBox::RestoreDefaults)->setText(TranslateQStr("Remux.ClearAll"));
	ui->buttonBox->button(QDialogButtonBox::Reset)->setEnabled(false);

	connect(ui->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &ZOZRemux::beginRemux);
	connect(ui->buttonBox->button(QDialogButtonBox::Reset), &QPushButton::clicked, this, &ZOZRemux::clearFinished);
	connect(ui->buttonBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
		&ZOZRemux::clearAll);
	connect(ui->buttonBox->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &ZOZRemux::close);

	// The worker now lives in another thread, so the connections between it and the dialog deliver
	// through event loops: remux runs on remuxThread, and remuxFinished comes back on the UI
	// thread.
	worker->moveToThread(&remuxThread);
	remuxThread.start();

	connect(worker, &RemuxWorker::updateProgress, this, &ZOZRemux::updateProgress);
	// Deferred deletion still runs as the thread ends, so the worker is gone by the time the
	// destructor's wait returns.
	connect(&remuxThread, &QThread::finished, worker, &QObject::deleteLater);
	connect(worker, &RemuxWorker::remuxFinished, this, &ZOZRemux::remuxFinished);
	connect(this, &ZOZRemux::remux, worker, &RemuxWorker::remux);

	connect(queueModel, &QAbstractItemModel::rowsInserted, this, &ZOZRemux::rowCountChanged);
	connect(queueModel, &QAbstractItemModel::rowsRemoved, this, &ZOZRemux::rowCountChanged);

	QModelIndex index = queueModel->index(0, RemuxSourceColumn);
	QMetaObject::invokeMethod(ui->tableView, "setCurrentIndex", Qt::QueuedConnection,
				  Q_ARG(const QModelIndex &, index));
}

ZOZRemux::~ZOZRemux()
{
	// The result is not used: quit takes effect only when the running slot returns, so wait lasts
	// until the current job has ended. The thread has to be finished before remuxThread is
	// destroyed, because destroying a running QThread aborts the program.
	stopRemux();
	remuxThread.quit();
	remuxThread.wait();
	/* The view outlives these members; it must not paint or edit through them once they are gone. */
	ui->tableView->setModel(nullptr);
	ui->tableView->setItemDelegateForColumn(RemuxSourceColumn, nullptr);
	ui->tableView->setItemDelegateForColumn(RemuxTargetColumn, nullptr);
}

void ZOZRemux::startAutoRemux(const QString &input, const QString &output)
{
	if (input.isEmpty() || output.isEmpty() || !autoMode)
		return;
	ui->progressBar->setVisible(true);
	emit remux(input, output);
	// remuxFinished reads these names; it arrives through this thread's event loop, so it cannot
	// run before they are set.
	autoSource = input;
	autoTarget = output;
}

void ZOZRemux::updateProgress(float percent)
{
	ui->progressBar->setValue(int(percent * 10));
}

// One queued recording makes rowCount 2 while idle, which enables Ok and clear all; clear finished
// also needs an entry that succeeded.
void ZOZRemux::rowCountChanged(const QModelIndex &, int, int)
{
	QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
	QPushButton *reset = ui->buttonBox->button(QDialogButtonBox::Reset);
	QPushButton *clear = ui->buttonBox->button(QDialogButtonBox::RestoreDefaults);
	/* While idle the insertion row is counted as well. */
	if (queueModel->rowCount() > 1) {
		ok->setEnabled(true);
		clear->setEnabled(true);
		reset->setEnabled(queueModel->hasSucceeded());
	} else {
		ok->setEnabled(false);
		clear->setEnabled(false);
		reset->setEnabled(false);
	}
}

void ZOZRemux::clearFinished()
{
	queueModel->removeSucceeded();
}

void ZOZRemux::clearAll()
{
	queueModel->removeAll();
}

void ZOZRemux::beginRemux()
{
	/* During a run Ok is the stop button, also in the moment between two jobs. */
	if (worker->working || queueModel->isProcessing()) {
		stopRemux();
		return;
	}

	// Asked before startProcessing, so any answer but Yes leaves without starting a run.
	const QFileInfoList overwrites = queueModel->collectOverwrites();
	if (!overwrites.isEmpty()) {
		QString message = TranslateQStr("Remux.FileExists") + QStringLiteral("\n\n");
		for (const QFileInfo &file : overwrites)
			message += file.canonicalFilePath() + QLatin1Char('\n');
		if (ZOZMessageBox::question(this, TranslateQStr("Remux.FileExistsTitle"), message,
					    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
			return;
	}

	queueModel->startProcessing();
	ui->progressBar->setVisible(true);
	ui->buttonBox->button(QDialogButtonBox::Ok)->setText(TranslateQStr("Remux.Stop"));
	// Drops are refused during the run and allowed again at the end of startNextJob.
	setAcceptDrops(false);

	startNextJob();
}

// Either hands one job to the worker and returns, or ends the run with a summary. beginRemux calls
// it once and remuxFinished after each job, so the queue has one job in flight at a time.
void ZOZRemux::startNextJob()
{
	// A value left from the previous job could hold back the first report of the next. The worker
	// is idle here, so the field is written without the mutex.
	worker->lastReported = 0.0f;

	QString source, target;
	if (queueModel->takeNextPending(source, target)) {
		emit remux(source, target);
		return;
	}

	queueModel->autoMode = autoMode;
	queueModel->finishProcessing();

	if (!autoMode) {
		/* Entries whose recording does not exist were never run: they are named, not counted as remuxed. */
		QString text = TranslateQStr(queueModel->hasFailed() ? "Remux.FinishedError" : "Remux.Finished");
		const QStringList missing = queueModel->missingSources();
		if (!missing.isEmpty()) {
			const QString list = TranslateQStr("Remux.SourcesMissing") + QStringLiteral("\n\n") +
					     missing.join(QLatin1Char('\n'));
			// One success and two missing recordings give the finished text, a blank line and the
			// list of two. If nothing succeeded or failed, the list stands alone, as no job was
			// run.
			text = queueModel->hasSucceeded() || queueModel->hasFailed()
				       ? text + QStringLiteral("\n\n") + list
				       : list;
		}
		if (missing.isEmpty())
			ZOZMessageBox::information(this, TranslateQStr("Remux.FinishedTitle"), text);
		else
			ZOZMessageBox::warning(this, TranslateQStr("Remux.FinishedTitle"), text);
	}

	// The bar is all that an automatic dialog shows, so it stays until the dialog closes.
	ui->progressBar->setVisible(autoMode);
	ui->buttonBox->button(QDialogButtonBox::Ok)->setText(TranslateQStr("Remux.Remux"));
	ui->buttonBox->button(QDialogButtonBox::RestoreDefaults)->setEnabled(true);
	ui->buttonBox->button(QDialogButtonBox::Reset)->setEnabled(queueModel->hasSucceeded());
	setAcceptDrops(true);
}

void ZOZRemux::remuxFinished(bool success)
{
	ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
	// Recorded before startNextJob, whose summary reads hasSucceeded and hasFailed.
	queueModel->markRunningFinished(success);

	if (autoMode && !autoTarget.isEmpty()) {
		/* An automatic dialog goes away after its one job instead of piling up with its thread. */
		QPointer<ZOZRemux> self(this);
		// The dialog stays for three seconds. close() by itself would just hide it; deleteLater
		// leads to the destructor, which ends the thread.
		QTimer::singleShot(3000, this, [self]() {
			if (!self)
				return;
			self->close();
			self->deleteLater();
		});
		if (studio) {
			/* A failed remux must not read as a finished one. */
			QString text = success ? TranslateQStr("Basic.StatusBar.AutoRemuxedTo").arg(autoTarget)
					       : TranslateQStr("Basic.StatusBar.AutoRemuxFailed").arg(autoSource);
			studio->ShowStatusText(text);
		}
	}

	startNextJob();
}

// Returns true when the caller may go on: nothing is running, or the user agreed to stop. It does
// not wait for the job to end; remuxFinished reports that.
bool ZOZRemux::stopRemux()
{
	if (!worker || !worker->working)
		return true;

	/* Holding the lock pauses the job at its next progress report until the question is answered. */
	QMutexLocker lock(&worker->progressMutex);
	QMessageBox::StandardButton answer = QMessageBox::critical(nullptr, TranslateQStr("Remux.ExitUnfinishedTitle"),
								   TranslateQStr("Remux.ExitUnfinished"),
								   QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
	if (answer == QMessageBox::Yes) {
		// Set while the lock is held, so a waiting progress report returns false as soon as it
		// gets the mutex.
		worker->working = false;
		return true;
	}
	return false;
}

void ZOZRemux::dragEnterEvent(QDragEnterEvent *event)
{
	// A drag that is not accepted here does not lead to dropEvent.
	if (event->mimeData()->hasUrls() && !worker->working)
		event->accept();
}

void ZOZRemux::dropEvent(QDropEvent *event)
{
	QStringList paths;
	for (const QUrl &url : event->mimeData()->urls()) {
		const QString path = url.toLocalFile();
		const QFileInfo info(path);
		if (info.isDir()) {
			// Folders are searched with their subfolders for these six extensions; a file dropped
			// by itself is taken whatever its extension.
			QDirIterator it(path,
					{QStringLiteral("*.flv"), QStringLiteral("*.mp4"), QStringLiteral("*.mov"),
					 QStringLiteral("*.mkv"), QStringLiteral("*.ts"), QStringLiteral("*.m3u8")},
					QDir::Files, QDirIterator::Subdirectories);
			while (it.hasNext())
				paths.append(it.next());
		} else {
			paths.append(info.canonicalFilePath());
		}
	}

	if (paths.isEmpty()) {
		QMessageBox::information(nullptr, TranslateQStr("Remux.NoFilesAddedTitle"),
					 TranslateQStr("Remux.NoFilesAdded"), QMessageBox::Ok);
		return;
	}
	if (!autoMode) {
		// While idle the last row is the insertion row, and the whole list goes to it in one call.
		QModelIndex last = queueModel->index(queueModel->rowCount() - 1, RemuxSourceColumn);
		queueModel->setData(last, paths, RemuxPathListRole);
	}
}

void ZOZRemux::closeEvent(QCloseEvent *event)
{
	// QDialog::closeEvent calls reject, which asks stopRemux again; after a Yes `working` is
	// already false, so the question is not repeated.
	if (stopRemux())
		QDialog::closeEvent(event);
	else
		event->ignore();
}

void ZOZRemux::reject()
{
	// Escape comes here without a close event, so a running job has to be checked for here too.
	if (stopRemux())
		QDialog::reject();
}
