/*
 * Polls the engine's performance counters into the labels of a statistics frame and, during a
 * recording, estimates when the disk will be full. A 2-second timer drives Update, which turns raw
 * counters into text and a warning class through the small formatting functions and hands the
 * stream and recording rows their outputs. Update also leaves behind the free disk space and the
 * valid recording bitrates, which a slower 30-second timer averages into the time left. Frontend
 * events start and stop that second timer, so the callback has to be removed before the frame goes
 * away; eventsRegistered records whether that is still to be done.
 */
#include "ZOZBasicStats.hpp"
#include "ZOZBasic.hpp"

#include "app/ZOZApp.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "util/qt-helpers.hpp"
#include "util/basic-ini-keys.hpp"

#include <zoz.h>
#include <zoz-video.h>
#include <media/video-io.h>
#include <util/config-file.h>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <numeric>
#include <string>

/* Baselines shared by every statistics frame; all-ones means "take the next reading". */
static uint32_t first_encoded = 0xFFFFFFFF;
static uint32_t first_skipped = 0xFFFFFFFF;
static uint32_t first_rendered = 0xFFFFFFFF;
static uint32_t first_lagged = 0xFFFFFFFF;

static constexpr uint64_t KiB = 1024;
static constexpr uint64_t MiB = KiB * 1024;
static constexpr uint64_t GiB = MiB * 1024;
static constexpr uint64_t TiB = GiB * 1024;

static void SetClass(QLabel *label, const QString &cls)
{
	if (label)
		SetStyleClass(label, cls);
}

static int TextWidth(QLabel *label, const QString &text)
{
	return QFontMetrics(label->font()).boundingRect(text).width();
}

/* ---- formatting ---- */

QString ZOZBasicStats::FrameCountText(uint64_t count, uint64_t total, double percent)
{
	// Gives, for example, "5 / 200 (2.5%)" for 5 frames of 200.
	return QStringLiteral("%1 / %2 (%3%)").arg(count).arg(total).arg(QString::number(percent, 'f', 1));
}

QString ZOZBasicStats::FrameCountClass(double percent)
{
	// Both limits are exclusive: exactly 5.0 is still a warning and exactly 1.0 gets no class.
	if (percent > 5.0)
		return QStringLiteral("text-danger");
	if (percent > 1.0)
		return QStringLiteral("text-warning");
	return QString();
}

QString ZOZBasicStats::FpsClass(double active, double configured)
{
	// At a configured 60 fps, below 48 is danger and below 57 is a warning. A configured rate of
	// 0, used when the video info has no denominator, flags nothing.
	if (active < configured * 0.8)
		return QStringLiteral("text-danger");
	if (active < configured * 0.95)
		return QStringLiteral("text-warning");
	return QString();
}

QString ZOZBasicStats::RenderTimeClass(double renderMs, double frameMs)
{
	// The frame interval is the render budget: at 60 fps it is about 16.7 ms, so the warning
	// starts above 12.5 ms and danger above the full interval.
	if (renderMs > frameMs)
		return QStringLiteral("text-danger");
	if (renderMs > frameMs * 0.75)
		return QStringLiteral("text-warning");
	return QString();
}

QString ZOZBasicStats::DiskSpaceText(uint64_t bytes)
{
	// Units are powers of 1024, and the larger unit needs strictly more than one of it: exactly 1
	// GiB still reads "1024.0 MB", while 1.5 GiB reads "1.5 GB".
	double value = double(bytes) / double(MiB);
	QString unit = QStringLiteral(" MB");
	if (bytes > TiB) {
		value = double(bytes) / double(TiB);
		unit = QStringLiteral(" TB");
	} else if (bytes > GiB) {
		value = double(bytes) / double(GiB);
		unit = QStringLiteral(" GB");
	}
	return QString::number(value, 'f', 1) + unit;
}

QString ZOZBasicStats::DiskSpaceClass(uint64_t bytes)
{
	if (bytes < GiB)
		return QStringLiteral("text-danger");
	if (bytes < 5 * GiB)
		return QStringLiteral("text-warning");
	return QString();
}

QString ZOZBasicStats::DataSentText(uint64_t bytes)
{
	double num = double(bytes) / double(MiB);
	QString unit = QStringLiteral("MiB");
	// GiB is the largest unit used here: 1536 MiB becomes "1.5 GiB", and 2 TiB would read "2048.0
	// GiB".
	if (num > 1024.0) {
		num /= 1024.0;
		unit = QStringLiteral("GiB");
	}
	return QStringLiteral("%1 %2").arg(QString::number(num, 'f', 1), unit);
}

QString ZOZBasicStats::BitrateText(double kbps)
{
	QString unit = QStringLiteral("kb/s");
	// Switching only at 10000 keeps usual stream rates exact despite the missing decimals: 6000
	// stays "6000 kb/s", 25000 becomes "25 Mb/s".
	if (kbps >= 10000.0) {
		kbps /= 1000.0;
		unit = QStringLiteral("Mb/s");
	}
	return QStringLiteral("%1 %2").arg(QString::number(kbps, 'f', 0), unit);
}

// The average must not be zero, as it is the divisor; RecordingTimeLeft returns early in that
// case. Example: 9,000,000,000 bytes at 8000 kb/s is 1,000,000 bytes per second, so 9000 seconds,
// shown as 2 hours and 30 minutes.
QString ZOZBasicStats::TimeLeftText(uint64_t freeBytes, double averageKbps)
{
	/* kb/s x 0.125 x 1000 is bytes per second. */
	long long seconds = (long long)(double(freeBytes) / (averageKbps * 0.125 * 1000.0));
	long long hours = seconds / 3600;
	long long minutes = seconds / 60 - hours * 60;
	return QStringLiteral("%1 %2, %3 %4")
		.arg(hours)
		.arg(TranslateQStr("Hours"))
		.arg(minutes)
		.arg(TranslateQStr("Minutes"));
}

/* ---- construction ---- */

ZOZBasicStats::ZOZBasicStats(QWidget *parent, bool closable) : QFrame(parent)
{
	// Has to exist before the Update call further down, which queries it.
	cpu_info = os_cpu_usage_info_start();
	timer = new QTimer(this);
	recTimeLeft = new QTimer(this);
	// One estimate period of 30 seconds holds 15 updates at 2 seconds each.
	bitrates.reserve(15);

	auto *mainLayout = new QVBoxLayout(this);
	auto *topLayout = new QGridLayout();
	outputLayout = new QGridLayout();

	auto newValue = [this]() {
		auto *label = new QLabel(this);
		label->setTextInteractionFlags(Qt::TextSelectableByMouse);
		return label;
	};
	cpuUsage = newValue();
	hddSpace = newValue();
	recordTimeLeft = newValue();
	memUsage = newValue();
	fps = newValue();
	renderTime = newValue();
	missedFrames = newValue();
	skippedFrames = newValue();

	// `col` is the caption's column; the value goes into the one to its right.
	struct TopRow {
		const char *name;
		QLabel *value;
		int row;
		int col;
	};
	const TopRow topRows[] = {
		{"CPUUsage", cpuUsage, 0, 0},
		{"HDDSpaceAvailable", hddSpace, 1, 0},
		{"DiskFullIn", recordTimeLeft, 2, 0},
		{"MemoryUsage", memUsage, 3, 0},
		{"FPS", fps, 0, 2},
		{"AverageTimeToRender", renderTime, 1, 2},
		{"MissedFrames", missedFrames, 2, 2},
		{"SkippedFrames", skippedFrames, 3, 2},
	};
	for (const TopRow &row : topRows) {
		// FPS is shown as it stands; the other names are completed to a "Basic.Stats." translation
		// key.
		QString text = strcmp(row.name, "FPS") == 0
				       ? QStringLiteral("FPS")
				       : TranslateQStr((std::string("Basic.Stats.") + row.name).c_str());
		topLayout->addWidget(new QLabel(text, this), row.row, row.col);
		topLayout->addWidget(row.value, row.row, row.col + 1);
	}

	// Reserving the width of a very long time keeps the grid from shifting when the text changes.
	QString sample = QStringLiteral("%1 %2, %3 %4")
				 .arg(99999)
				 .arg(TranslateQStr("Hours"))
				 .arg(59)
				 .arg(TranslateQStr("Minutes"));
	recordTimeLeft->setMinimumWidth(TextWidth(recordTimeLeft, sample));
	missedFrames->setMinimumWidth(TextWidth(missedFrames, FrameCountText(999999, 999999, 99.99)));

	auto *buttonLayout = new QHBoxLayout();
	auto *resetButton = new QPushButton(TranslateQStr("Reset"), this);
	connect(resetButton, &QPushButton::clicked, this, &ZOZBasicStats::Reset);
	buttonLayout->addStretch();
	buttonLayout->addWidget(resetButton);
	if (closable) {
		auto *closeButton = new QPushButton(TranslateQStr("Close"), this);
		connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
		buttonLayout->addWidget(closeButton);
	}

	const char *headers[] = {"Basic.Settings.Output", "Basic.Stats.Status", "Basic.Stats.DroppedFrames",
				 "Basic.Stats.MegabytesSent", "Basic.Stats.Bitrate"};
	for (int col = 0; col < 5; col++) {
		auto *header = new QLabel(TranslateQStr(headers[col]), this);
		header->setStyleSheet(QStringLiteral("font-weight: bold"));
		outputLayout->addWidget(header, 0, col);
	}
	// The order fixes the indexes: Update and Reset take outputLabels[0] as the stream and
	// outputLabels[1] as the recording.
	AddOutputRow("Basic.Stats.Output.Stream", 1);
	AddOutputRow("Basic.Stats.Output.Recording", 2);

	auto *outputWidget = new QWidget(this);
	auto *outputBox = new QVBoxLayout(outputWidget);
	outputBox->setContentsMargins(0, 0, 0, 0);
	// Nesting the grid in this box reparents its labels from the frame to outputWidget, which is
	// what makes them scroll.
	outputBox->addLayout(outputLayout);
	outputBox->addStretch();
	auto *scroll = new QScrollArea(this);
	scroll->setWidgetResizable(true);
	scroll->setWidget(outputWidget);

	mainLayout->addLayout(topLayout);
	mainLayout->addWidget(scroll);
	mainLayout->addLayout(buttonLayout);

	delete shortcutFilter.data();
	shortcutFilter = CreateShortcutFilter();
	installEventFilter(shortcutFilter);

	resize(800, 280);
	setWindowTitle(TranslateQStr("Basic.Stats"));
	setWindowIcon(QIcon::fromTheme(QStringLiteral("zoz"), QIcon(QStringLiteral(":/res/images/zoz.png"))));
	setWindowModality(Qt::NonModal);
	// Closing deletes the frame, so no pointer to it may be used after that; closeEvent removes
	// the event callback for the same reason.
	setAttribute(Qt::WA_DeleteOnClose, true);

	connect(timer, &QTimer::timeout, this, &ZOZBasicStats::Update);
	timer->setInterval(2000);
	if (isVisible())
		timer->start();
	// Fills the labels once at construction instead of leaving them empty until the first tick. It
	// needs cpu_info and both output rows in place.
	Update();

	connect(recTimeLeft, &QTimer::timeout, this, &ZOZBasicStats::RecordingTimeLeft);
	// Only sets the interval; StartRecordTimeLeft starts this timer.
	recTimeLeft->setInterval(30000);

	ZOZBasic *main = ZOZBasic::Get();
	config_t *conf = main ? main->Config() : nullptr;
	const char *geometry = conf ? cfg::get_string(conf, basic_ini::Stats::geometry) : nullptr;
	// The geometry is stored as base64 text. If the restored rectangle is on no screen, for
	// example after a monitor was unplugged, the window is centred on the primary screen at its
	// restored size.
	if (geometry && *geometry) {
		restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
		if (!IsRectOnAnyScreen(normalGeometry()) && QGuiApplication::primaryScreen())
			setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
							QGuiApplication::primaryScreen()->availableGeometry()));
	}

	if (App())
		connect(App(), &ZOZApp::StyleChanged, this, &ZOZBasicStats::KeepButtonsWhole);

	// Registered last because the callback uses the timers and labels made above. A recording that
	// is already running sent its start event earlier, so its estimate is started by hand here.
	zoz_frontend_add_event_callback(OnFrontendEvent, this);
	eventsRegistered = true;
	if (zoz_frontend_recording_active())
		StartRecordTimeLeft();
}

ZOZBasicStats::~ZOZBasicStats()
{
	// The exit event or closeEvent may have removed the callback already; the flag prevents a
	// second removal.
	if (eventsRegistered)
		zoz_frontend_remove_event_callback(OnFrontendEvent, this);
	delete shortcutFilter.data();
	os_cpu_usage_info_destroy(cpu_info);
}

void ZOZBasicStats::AddOutputRow(const char *nameKey, int row)
{
	OutputRow ol;
	ol.name = new QLabel(TranslateQStr(nameKey), this);
	ol.status = new QLabel(this);
	ol.droppedFrames = new QLabel(this);
	ol.megabytesSent = new QLabel(this);
	ol.bitrate = new QLabel(this);
	outputLayout->addWidget(ol.name, row, 0);
	outputLayout->addWidget(ol.status, row, 1);
	outputLayout->addWidget(ol.droppedFrames, row, 2);
	outputLayout->addWidget(ol.megabytesSent, row, 3);
	outputLayout->addWidget(ol.bitrate, row, 4);
	outputLabels.append(ol);
}

// Static, so it can serve as a plain callback; `data` is the frame that was passed at
// registration, and the same pair must be given to remove it.
void ZOZBasicStats::OnFrontendEvent(enum zoz_frontend_event event, void *data)
{
	auto *stats = static_cast<ZOZBasicStats *>(data);
	switch (event) {
	case ZOZ_FRONTEND_EVENT_RECORDING_STARTED:
		stats->StartRecordTimeLeft();
		break;
	case ZOZ_FRONTEND_EVENT_RECORDING_STOPPED:
		stats->StopRecordTimeLeft();
		break;
	case ZOZ_FRONTEND_EVENT_EXIT:
		zoz_frontend_remove_event_callback(OnFrontendEvent, stats);
		stats->eventsRegistered = false;
		break;
	default:
		break;
	}
}

// Makes the present counter values the zero point directly, where the all-ones baselines leave
// that to the next Update. Without a video output the encoder baselines become 0.
void ZOZBasicStats::InitializeFrameCounters()
{
	video_t *video = zoz_get_video();
	first_encoded = video ? video_output_get_total_frames(video) : 0;
	first_skipped = video ? video_output_get_skipped_frames(video) : 0;
	first_rendered = zoz_get_total_frames();
	first_lagged = zoz_get_lagged_frames();
}

/* ---- updates ---- */

/* Counts since the baselines; a counter that went back (engine restarted) moves its baselines to now. */
static void CountSince(uint32_t total, uint32_t count, uint32_t &firstTotal, uint32_t &firstCount, uint32_t &shownTotal,
		       uint32_t &shownCount)
{
	// All-ones baselines take this branch too. With a first reading of 1000 frames and 4 skipped,
	// both baselines move there and 0 / 0 is shown; a later 1120 and 5 gives 1 / 120. Moving both
	// together keeps the unsigned subtractions from wrapping.
	if (total < firstTotal || count < firstCount) {
		firstTotal = total;
		firstCount = count;
	}
	shownTotal = total - firstTotal;
	shownCount = count - firstCount;
}

void ZOZBasicStats::Update()
{
	// Both outputs are released at the end of this function, so a new early return after this
	// point must release them as well. The one below is taken only when both are null.
	zoz_output_t *strOutput = zoz_frontend_get_streaming_output();
	zoz_output_t *recOutput = zoz_frontend_get_recording_output();
	if (!strOutput && !recOutput)
		return;

	zoz_video_info ovi = {};
	zoz_get_video_info(&ovi);
	double configuredFps = ovi.fps_den ? double(ovi.fps_num) / double(ovi.fps_den) : 0.0;

	double curFps = zoz_get_active_fps();
	fps->setText(QString::number(curFps, 'f', 2));
	SetClass(fps, FpsClass(curFps, configuredFps));

	double usage = os_cpu_usage_info_query(cpu_info);
	cpuUsage->setText(QString::number(usage, 'g', 2) + QStringLiteral("%"));

	ZOZBasic *main = ZOZBasic::Get();
	const char *path = main ? main->GetRecordingOutputPath() : nullptr;
	// Kept in a member because RecordingTimeLeft divides this last reading by the average bitrate.
	num_bytes = path ? os_get_free_disk_space(path) : 0;
	hddSpace->setText(DiskSpaceText(num_bytes));
	SetClass(hddSpace, DiskSpaceClass(num_bytes));

	memUsage->setText(QString::number(double(os_get_proc_resident_size()) / double(MiB), 'f', 1) +
			  QStringLiteral(" MB"));

	double renderMs = double(zoz_get_average_frame_time_ns()) / 1000000.0;
	renderTime->setText(QString::number(renderMs, 'f', 1) + QStringLiteral(" ms"));
	// Milliseconds per frame, the inverse of the rate: 60/1 gives about 16.67. With no rate it is
	// 0, and then any positive render time counts as danger.
	double frameMs = ovi.fps_num ? double(ovi.fps_den) * 1000.0 / double(ovi.fps_num) : 0.0;
	SetClass(renderTime, RenderTimeClass(renderMs, frameMs));

	video_t *video = zoz_get_video();
	uint32_t shownTotal = 0;
	uint32_t shownCount = 0;
	CountSince(video ? video_output_get_total_frames(video) : 0, video ? video_output_get_skipped_frames(video) : 0,
		   first_encoded, first_skipped, shownTotal, shownCount);
	double percent = shownTotal ? double(shownCount) / double(shownTotal) * 100.0 : 0.0;
	skippedFrames->setText(FrameCountText(shownCount, shownTotal, percent));
	SetClass(skippedFrames, FrameCountClass(percent));

	// The same baseline scheme for the frames the engine rendered and those that lagged, separate
	// from the encoder's totals above.
	CountSince(zoz_get_total_frames(), zoz_get_lagged_frames(), first_rendered, first_lagged, shownTotal,
		   shownCount);
	percent = shownTotal ? double(shownCount) / double(shownTotal) * 100.0 : 0.0;
	missedFrames->setText(FrameCountText(shownCount, shownTotal, percent));
	SetClass(missedFrames, FrameCountClass(percent));

	outputLabels[0].Update(strOutput, false);
	outputLabels[1].Update(recOutput, true);

	// Runs after the row update, which sets rateValid and kbps. The first reading of a recording
	// has no valid rate, and its 0 would pull the average down and make the time left too long.
	if (recOutput && zoz_output_active(recOutput) && outputLabels[1].rateValid)
		bitrates.push_back(outputLabels[1].kbps);

	zoz_output_release(strOutput);
	zoz_output_release(recOutput);
}

// Works with a null output, which shows as inactive with zero counts. Each call compares with the
// values the previous call stored, so the rate covers the time between the two calls.
void ZOZBasicStats::OutputRow::Update(zoz_output_t *output, bool rec)
{
	uint64_t totalBytes = output ? zoz_output_get_total_bytes(output) : 0;
	uint64_t curTime = os_gettime_ns();
	uint64_t bytesSent = totalBytes;

	// A total below the last one means the counter started again. Zeroing both values gives a
	// difference of 0 rather than a huge wrapped unsigned number.
	if (bytesSent < lastBytesSent)
		bytesSent = 0;
	if (bytesSent == 0)
		lastBytesSent = 0;

	/* A rate needs two readings of the running output: the first one after it started, or after the window
	 * opened, only takes the starting point (its bytes were sent over some other time than since the last
	 * reading). */
	const bool active = output && zoz_output_active(output);
	// Must read sampledActive before the next line overwrites it, since it still holds the state
	// of the previous call.
	rateValid = active && sampledActive;
	sampledActive = active;
	double timePassed = double(curTime - lastBytesSentTime) / 1000000000.0;
	// Calls less than 10 ms apart, such as a Reset right after a tick, give 0 instead of dividing
	// by almost nothing. Otherwise bytes become kilobits per second: 1,500,000 bytes in 2 seconds
	// is 6000.
	kbps = timePassed < 0.01 || (active && !rateValid)
		       ? 0.0
		       : double((bytesSent - lastBytesSent) * 8) / timePassed / 1000.0;

	QString str = TranslateQStr("Basic.Stats.Status.Inactive");
	QString cls;
	if (output && zoz_output_active(output)) {
		// Reconnecting is only asked of the stream; an active recording has a single state and no
		// class.
		if (rec) {
			str = TranslateQStr("Basic.Stats.Status.Recording");
		} else if (zoz_output_reconnecting(output)) {
			str = TranslateQStr("Basic.Stats.Status.Reconnecting");
			cls = QStringLiteral("text-danger");
		} else {
			str = TranslateQStr("Basic.Stats.Status.Vozo");
			cls = QStringLiteral("text-success");
		}
	}
	if (status) {
		status->setText(str);
		SetClass(status, cls);
	}

	// Shows the counter itself, not bytesSent, which may have been zeroed above for the rate.
	if (megabytesSent)
		megabytesSent->setText(DataSentText(totalBytes));
	if (bitrate)
		bitrate->setText(BitrateText(kbps));

	// The dropped-frames cell of the recording row stays blank.
	if (!rec) {
		int total = output ? zoz_output_get_total_frames(output) : 0;
		int dropped = output ? zoz_output_get_frames_dropped(output) : 0;
		// Unlike CountSince, this falls back to 0, so a restarted stream is counted from its own
		// beginning: after baselines of 5000 and 20, a reading of 300 and 3 shows 3 / 300.
		if (total < first_total || dropped < first_dropped) {
			first_total = 0;
			first_dropped = 0;
		}
		total -= first_total;
		dropped -= first_dropped;
		double percent = total ? double(dropped) / double(total) * 100.0 : 0.0;
		if (droppedFrames) {
			droppedFrames->setText(FrameCountText(uint64_t(dropped), uint64_t(total), percent));
			SetClass(droppedFrames, FrameCountClass(percent));
		}
	}

	lastBytesSent = bytesSent;
	lastBytesSentTime = curTime;
}

void ZOZBasicStats::Reset()
{
	// Restarts the interval, so the next tick comes a full period after the reset.
	timer->start();

	first_encoded = 0xFFFFFFFF;
	first_skipped = 0xFFFFFFFF;
	first_rendered = 0xFFFFFFFF;
	first_lagged = 0xFFFFFFFF;

	// The output rows have no all-ones marker, so their baselines are read here directly, before
	// Update shows the result. A missing output keeps its old ones.
	if (zoz_output_t *output = zoz_frontend_get_streaming_output()) {
		outputLabels[0].first_total = zoz_output_get_total_frames(output);
		outputLabels[0].first_dropped = zoz_output_get_frames_dropped(output);
		zoz_output_release(output);
	}
	if (zoz_output_t *output = zoz_frontend_get_recording_output()) {
		outputLabels[1].first_total = zoz_output_get_total_frames(output);
		outputLabels[1].first_dropped = zoz_output_get_frames_dropped(output);
		zoz_output_release(output);
	}

	Update();
}

/* ---- disk-full estimate ---- */

void ZOZBasicStats::StartRecordTimeLeft()
{
	// Stopping first drops the bitrates of the earlier run, so they do not enter the new average.
	if (recTimeLeft->isActive())
		StopRecordTimeLeft();
	recordTimeLeft->setText(TranslateQStr("Calculating"));
	recTimeLeft->start();
}

void ZOZBasicStats::StopRecordTimeLeft()
{
	if (!recTimeLeft->isActive())
		return;
	bitrates.clear();
	recTimeLeft->stop();
	recordTimeLeft->setText(QString());
}

void ZOZBasicStats::RecordingTimeLeft()
{
	// Without readings the text stays as it was until the next tick.
	if (bitrates.empty())
		return;
	double average = std::accumulate(bitrates.begin(), bitrates.end(), 0.0) / double(bitrates.size());
	// Leaves before the clear below, so the readings are kept and averaged with the next ones.
	if (average == 0.0)
		return;
	bitrates.clear();

	recordTimeLeft->setText(TimeLeftText(num_bytes, average));
	// Lets the label's minimum width grow to what it has now, so a shorter text later does not
	// shrink the column.
	recordTimeLeft->setMinimumWidth(recordTimeLeft->width());
}

/* ---- events ---- */

void ZOZBasicStats::KeepButtonsWhole()
{
	/* The theme's minimum button height is only its font's: where the window (or the floating dock around it) is
	 * short, the layout would squeeze the buttons to it and cut their texts. */
	for (QPushButton *button : findChildren<QPushButton *>())
		button->setMinimumHeight(button->sizeHint().height());
}

void ZOZBasicStats::showEvent(QShowEvent *event)
{
	// Polling runs from show to hide; figures can be up to one interval old when the frame
	// appears.
	timer->start(2000);
	QFrame::showEvent(event);
	KeepButtonsWhole();
}

void ZOZBasicStats::hideEvent(QHideEvent *event)
{
	timer->stop();
	QFrame::hideEvent(event);
}

void ZOZBasicStats::closeEvent(QCloseEvent *event)
{
	ZOZBasic *main = ZOZBasic::Get();
	config_t *conf = main ? main->Config() : nullptr;
	// The geometry is saved only from a visible window.
	if (isVisible() && conf) {
		cfg::set_string(conf, basic_ini::Stats::geometry, saveGeometry().toBase64().constData());
		config_save_safe(conf, "tmp", nullptr);
	}
	// Done before the base handler, as the frame is deleted once the close is accepted. Clearing
	// the flag tells the destructor that nothing is left to remove.
	if (eventsRegistered) {
		zoz_frontend_remove_event_callback(OnFrontendEvent, this);
		eventsRegistered = false;
	}
	QFrame::closeEvent(event);
}
