#pragma once

#include <zoz-frontend-api.h>
#include <zoz-output.h>
#include <util/platform.h>

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class QCloseEvent;
class QGridLayout;
class QHideEvent;
class QLabel;
class QShowEvent;
class QTimer;
class ZOZEventFilter;

/* The statistics frame: CPU, disk, memory, frame rate, render time, skipped and missed frames, output rows. */
class ZOZBasicStats : public QFrame {
	Q_OBJECT

public:
	/* One output's row: status, dropped frames, data sent and bitrate. */
	struct OutputRow {
		QPointer<QLabel> name;
		QPointer<QLabel> status;
		QPointer<QLabel> droppedFrames;
		QPointer<QLabel> megabytesSent;
		QPointer<QLabel> bitrate;

		uint64_t lastBytesSent = 0;
		uint64_t lastBytesSentTime = 0;
		int first_total = 0;
		int first_dropped = 0;
		double kbps = 0.0;
		/* Whether the last reading measured a rate: the output ran at that reading and the one before. */
		bool rateValid = false;
		bool sampledActive = false;

		/* Refreshes the row from `output` (borrowed, may be null). */
		void Update(zoz_output_t *output, bool rec);
	};

	explicit ZOZBasicStats(QWidget *parent = nullptr, bool closable = true);
	~ZOZBasicStats() override;

	/* Takes the engine's current frame counts as the baselines of every statistics frame. */
	static void InitializeFrameCounters();

	/* "count / total (percent%)" and the theme class its percentage calls for. */
	static QString FrameCountText(uint64_t count, uint64_t total, double percent);
	static QString FrameCountClass(double percent);
	/* Theme class of the active frame rate against the configured one. */
	static QString FpsClass(double active, double configured);
	/* Theme class of the render time against the frame time, both in ms. */
	static QString RenderTimeClass(double renderMs, double frameMs);
	/* Free disk bytes as text and theme class. */
	static QString DiskSpaceText(uint64_t bytes);
	static QString DiskSpaceClass(uint64_t bytes);
	/* Bytes sent as MiB or GiB. */
	static QString DataSentText(uint64_t bytes);
	/* A bitrate in kb/s or Mb/s. */
	static QString BitrateText(double kbps);
	/* The time a disk of `freeBytes` lasts at `averageKbps`, as hours and minutes. */
	static QString TimeLeftText(uint64_t freeBytes, double averageKbps);

	/* Refreshes every figure. */
	void Update();
	/* Starts the disk-full estimate of a running recording. */
	void StartRecordTimeLeft();
	/* Stops the disk-full estimate. */
	void StopRecordTimeLeft();

	QList<OutputRow> outputLabels;

	QLabel *cpuUsage = nullptr;
	QLabel *hddSpace = nullptr;
	QLabel *recordTimeLeft = nullptr;
	QLabel *memUsage = nullptr;
	QLabel *fps = nullptr;
	QLabel *renderTime = nullptr;
	QLabel *skippedFrames = nullptr;
	QLabel *missedFrames = nullptr;

	std::vector<double> bitrates;
	uint64_t num_bytes = 0;

public slots:
	/* Estimates the recording time left on the disk. */
	void RecordingTimeLeft();
	/* Counts the frames and dropped frames from now on. */
	void Reset();

protected:
	void closeEvent(QCloseEvent *event) override;
	void showEvent(QShowEvent *event) override;
	void hideEvent(QHideEvent *event) override;

private:
	/* Gives the buttons at least their natural height, whatever the theme allows. */
	void KeepButtonsWhole();
	static void OnFrontendEvent(enum zoz_frontend_event event, void *data);
	void AddOutputRow(const char *nameKey, int row);

	QGridLayout *outputLayout = nullptr;
	os_cpu_usage_info_t *cpu_info = nullptr;
	QTimer *timer = nullptr;
	QTimer *recTimeLeft = nullptr;
	QPointer<ZOZEventFilter> shortcutFilter;
	bool eventsRegistered = false;
};
