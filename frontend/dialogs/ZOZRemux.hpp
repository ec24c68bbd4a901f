#pragma once

/* The remux dialog: rewrites recordings into MP4 (or MOV) without re-encoding, one after another, on a worker thread
 * of its own; manual with a queue, or automatic for one file after a recording stops. */

#include "RemuxQueueModel.hpp"

#include <QDialog>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

struct config_data;
typedef struct config_data config_t;
class QDialogButtonBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QTableView;
class StudioContext;

class RemuxWorker : public QObject {
	Q_OBJECT

	friend class ZOZRemux;

public:
	/* Held by the progress report and by whoever asks whether to stop the job, which pauses the job meanwhile. */
	QMutex progressMutex;
	/* True while a job runs; cleared by the dialog to cancel it. */
	std::atomic<bool> working = false;
	/* The last progress value emitted, in percent. */
	float lastReported = 0.0f;

signals:
	void updateProgress(float percent);
	void remuxFinished(bool success);

private slots:
	void remux(const QString &source, const QString &target);

private:
	static bool progressCallback(void *data, float percent);
};

struct Ui_ZOZRemux {
	QGridLayout *gridLayout;
	QLabel *label;
	QTableView *tableView;
	QProgressBar *progressBar;
	QHBoxLayout *horizontalLayout_4;
	QDialogButtonBox *buttonBox;

	void setupUi(QDialog *dialog);
};

class ZOZRemux : public QDialog {
	Q_OBJECT

public:
	/* `recordingsPath` (UTF-8) is where the path editors' file dialogs start; `autoMode` shows only a progress bar
	 * for one job started with startAutoRemux; an automatic one tells the outcome in the status bar of `studio`,
	 * when given. */
	explicit ZOZRemux(const char *recordingsPath, QWidget *parent = nullptr, bool autoMode = false,
			  StudioContext *studio = nullptr);
	~ZOZRemux() override;

	/* Remuxes `input` into `output` in automatic mode; does nothing otherwise or with an empty path. */
	void startAutoRemux(const QString &input, const QString &output);

	/* The folders that `profile` records into (simple, advanced standard and advanced FFmpeg), each once. */
	static QStringList RecordingFolders(config_t *profile);
	/* Removes the temporary files that killed remuxes left in `folders`; returns how many went. */
	static size_t RemoveLeftovers(const QStringList &folders);

	/* The queue shown in the table. */
	RemuxQueueModel *model() const { return queueModel; }
	/* The worker that runs the jobs (null once its thread has ended). */
	RemuxWorker *remuxWorker() const { return worker; }
	/* The dialog's form. */
	Ui_ZOZRemux *form() const { return ui.get(); }

protected:
	void closeEvent(QCloseEvent *event) override;
	void dragEnterEvent(QDragEnterEvent *event) override;
	void dropEvent(QDropEvent *event) override;
	void reject() override;

signals:
	void remux(const QString &source, const QString &target);

private slots:
	void rowCountChanged(const QModelIndex &parent, int first, int last);

public slots:
	void updateProgress(float percent);
	void remuxFinished(bool success);
	void beginRemux();
	bool stopRemux();
	void clearFinished();
	void clearAll();

private:
	void startNextJob();

	QPointer<RemuxQueueModel> queueModel;
	QThread remuxThread;
	QPointer<RemuxWorker> worker;
	std::unique_ptr<Ui_ZOZRemux> ui;
	bool autoMode;
	StudioContext *studio;
	QString autoTarget;
	QString autoSource;
	std::unique_ptr<RemuxQueueModel> ownedModel;
	std::unique_ptr<RemuxEntryPathItemDelegate> sourceDelegate;
	std::unique_ptr<RemuxEntryPathItemDelegate> targetDelegate;
};
