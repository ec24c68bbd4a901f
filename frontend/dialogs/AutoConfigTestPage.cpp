/* The wizard's test page: the stage machine that runs the bandwidth and encoder tests one after another on a worker
 * thread, the progress, message and failure reports the workers post to it, and the summary of the results. */

#include "AutoConfig.hpp"
#include "AutoConfigTestVideo.hpp"

#include "outputs/BasicOutputHandler.hpp"
#include "util/message-boxes.hpp"
#include "util/qt-helpers.hpp"
#include "studio/StudioContext.hpp"

#include <zoz-service.h>

#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <graphics/graphics.h>
#include <graphics/vec4.h>
#include <util/bmem.h>
#include <util/rand.h>

/* ---- the test video ---- */

static void RenderTestNoise(void *, uint32_t cx, uint32_t cy)
{
	// Draws random noise over the whole frame, so the encoders under test get a picture that is
	// hard to compress. Without the solid effect nothing is drawn.
	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	if (!solid)
		return;
	gs_eparam_t *randomvals[3] = {gs_effect_get_param_by_name(solid, "randomvals1"),
				      gs_effect_get_param_by_name(solid, "randomvals2"),
				      gs_effect_get_param_by_name(solid, "randomvals3")};
	// New values are rolled on each call, so every frame shows different noise. The third
	// component lies between 10000 and 60000, and a parameter missing from the effect is skipped.
	for (gs_eparam_t *param : randomvals) {
		vec4 r;
		vec4_set(&r, rand_float(1) * 100.0f, rand_float(1) * 100.0f, rand_float(1) * 50000.0f + 10000.0f, 0.0f);
		if (param)
			gs_effect_set_vec4(param, &r);
	}
	while (gs_effect_loop(solid, "Random"))
		gs_draw_sprite(nullptr, 0, cx, cy);
}

// Saves the current video settings and output sources, then leaves only the noise on screen. The
// object works as a scope guard: whatever it takes over here is given back in the destructor.
TestVideoOverride::TestVideoOverride()
{
	zoz_get_video_info(&saved);
	zoz_add_main_render_callback(RenderTestNoise, this);
	for (uint32_t channel = 0; channel < ChannelCount; channel++) {
		// The source has to be stored before its channel is cleared, since this array is the only
		// record of what to put back.
		sources[channel] = ZOZSource::Adopt(zoz_get_output_source(channel));
		zoz_set_output_source(channel, nullptr);
	}
}

// Puts each source back on its own channel, stops the noise and resets the video to the saved
// settings. The callback is removed with the same function and pointer it was registered with.
TestVideoOverride::~TestVideoOverride()
{
	for (uint32_t channel = 0; channel < ChannelCount; channel++)
		zoz_set_output_source(channel, sources[channel]);
	zoz_remove_main_render_callback(RenderTestNoise, this);
	int ret = zoz_reset_video(&saved);
	// A destructor has no return value, so a failed reset is only logged.
	if (ret != ZOZ_VIDEO_SUCCESS)
		blog(LOG_ERROR, "Auto-config wizard: the video settings could not be restored after a test (%d)", ret);
}

// Starts from the saved settings on each call and replaces just the output size and frame rate, so
// successive tests do not build on one another. Returns false if the video reset is refused.
bool TestVideoOverride::SetVideo(int cx, int cy, int fpsNum, int fpsDen)
{
	zoz_video_info ovi = saved;
	ovi.output_width = (uint32_t)cx;
	ovi.output_height = (uint32_t)cy;
	ovi.fps_num = (uint32_t)fpsNum;
	ovi.fps_den = (uint32_t)fpsDen;
	return zoz_reset_video(&ovi) == ZOZ_VIDEO_SUCCESS;
}

/* ---- the page ---- */

AutoConfigTestPage::Durations &AutoConfigTestPage::TestDurations()
{
	// One instance is shared by the whole process and handed out by reference, so a change made by
	// one caller is seen by all later ones.
	static Durations durations;
	return durations;
}

// Builds the widgets by hand. The order in which pages join the stack matters, because other
// methods select them by number: 0 is the running test, 1 the results, 2 the error text.
AutoConfigTestPage::AutoConfigTestPage(StudioContext &studio_, QWidget *parent)
    : QWizardPage(parent), ui(std::make_unique<Form>()), studio(studio_)
{
	setObjectName("AutoConfigTestPage");
	resize(400, 300);
	ui->verticalLayout = new QVBoxLayout(this);
	ui->verticalLayout->setObjectName("verticalLayout");
	ui->verticalLayout->setContentsMargins(0, 0, 0, 0);
	ui->stackedWidget = new QStackedWidget(this);
	ui->stackedWidget->setObjectName("stackedWidget");
	ui->verticalLayout->addWidget(ui->stackedWidget);

	auto *testPage = new QWidget();
	testPage->setObjectName("testPage");
	auto *testLayout = new QVBoxLayout(testPage);
	testLayout->setObjectName("verticalLayout_2");
	ui->progressLabel = new QLabel(testPage);
	ui->progressLabel->setObjectName("progressLabel");
	ui->subProgressLabel = new QLabel(testPage);
	ui->subProgressLabel->setObjectName("subProgressLabel");
	ui->progressBar = new QProgressBar(testPage);
	ui->progressBar->setObjectName("progressBar");
	ui->progressBar->setValue(24);
	testLayout->addWidget(ui->progressLabel);
	testLayout->addWidget(ui->subProgressLabel);
	testLayout->addWidget(ui->progressBar);
	testLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	ui->stackedWidget->addWidget(testPage);

	auto *finishPage = new QWidget();
	finishPage->setObjectName("finishPage");
	ui->finishPageLayout = new QVBoxLayout(finishPage);
	ui->finishPageLayout->setObjectName("finishPageLayout");
	ui->finalResultLabel = new QLabel(QTStr("Basic.AutoConfig.TestPage.Result.Header"), finishPage);
	ui->finalResultLabel->setObjectName("finalResultLabel");
	ui->finalResultLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
	ui->finalResultLabel->setWordWrap(true);
	ui->finalResultLabel_2 = new QLabel(QTStr("Basic.AutoConfig.TestPage.Result.Footer"), finishPage);
	ui->finalResultLabel_2->setObjectName("finalResultLabel_2");
	ui->finalResultLabel_2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	ui->finalResultLabel_2->setWordWrap(true);
	ui->finishPageLayout->addWidget(ui->finalResultLabel);
	ui->finishPageLayout->addWidget(ui->finalResultLabel_2);
	ui->finishPageLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	ui->stackedWidget->addWidget(finishPage);

	auto *errorPage = new QWidget();
	errorPage->setObjectName("errorPage");
	auto *errorLayout = new QVBoxLayout(errorPage);
	errorLayout->setObjectName("verticalLayout_3");
	ui->errorLabel = new QLabel(errorPage);
	ui->errorLabel->setObjectName("errorLabel");
	ui->errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	ui->errorLabel->setWordWrap(true);
	errorLayout->addWidget(ui->errorLabel);
	ui->stackedWidget->addWidget(errorPage);
	ui->stackedWidget->setCurrentIndex(2);

	setTitle(QTStr("Basic.AutoConfig.TestPage"));
	setSubTitle(QTStr("Basic.AutoConfig.TestPage.SubTitle.Testing"));
	setCommitPage(true);
}

AutoConfigTestPage::~AutoConfigTestPage()
{
	// The worker runs methods of this object, so it must be joined before any member goes away.
	// Destroying a std::thread that is still joinable would also terminate the program.
	CancelWorker();
	if (loggedStart)
		blog(LOG_INFO, "\n==== Auto-config wizard testing stopping ========\n");
}

// Asks the running test to stop and blocks until it has returned. Does nothing when no worker is
// active, so it can be called repeatedly.
void AutoConfigTestPage::CancelWorker()
{
	if (!worker.joinable())
		return;
	{
		// The flag is set under the mutex so that a worker about to wait on the condition variable
		// cannot miss both the flag and the notification.
		std::lock_guard<std::mutex> lock(stateLock);
		cancelRequested = true;
	}
	wakeup.notify_all();
	worker.join();
}

// Runs each time the wizard enters the page and resets what an earlier visit left behind. A
// virtual camera needs no tests: it takes the base resolution at 30/1 fps and starts at Done, so
// NextStage goes straight to the results.
void AutoConfigTestPage::initializePage()
{
	AutoConfig *wiz = Wizard();
	if (wiz->type == AutoConfig::Type::VirtualCam) {
		wiz->idealResolutionCX = wiz->baseResolutionCX;
		wiz->idealResolutionCY = wiz->baseResolutionCY;
		wiz->idealFPSNum = 30;
		wiz->idealFPSDen = 1;
		stage = TestStage::Done;
	} else {
		stage = TestStage::NotStarted;
	}

	setSubTitle(QTStr("Basic.AutoConfig.TestPage.SubTitle.Testing"));
	softwareTested = false;
	{
		std::lock_guard<std::mutex> lock(stateLock);
		// Leaving the page sets this flag, and NextStage refuses to go on while it is set, so a
		// new visit has to clear it first.
		cancelRequested = false;
	}

	// ShowResults only appends rows, so the layout is rebuilt here to keep rows from an earlier
	// visit from appearing twice.
	DeleteLayoutRecursively(resultsLayout.data());
	resultsLayout = new QFormLayout();
	resultsLayout->setContentsMargins(0, 0, 0, 0);
	// Index 1 places the rows between the header label and the footer label.
	ui->finishPageLayout->insertLayout(1, resultsLayout);

	ui->stackedWidget->setCurrentIndex(0);

	/* The tests take over the programme and the video: they must not run under a live stream or recording. */
	if (stage != TestStage::Done && studio.OutputsRunning()) {
		// The stage stays at NotStarted on this path, so isComplete() remains false and the wizard
		// cannot be finished from the error page.
		Failure(QTStr("Basic.AutoConfig.TestPage.OutputsActive"));
		return;
	}
	NextStage();
}

void AutoConfigTestPage::cleanupPage()
{
	// QWizard calls this when the user goes back. The test must have ended before the earlier
	// pages can change the wizard's settings.
	CancelWorker();
}

bool AutoConfigTestPage::isComplete() const
{
	return stage == TestStage::Done;
}

int AutoConfigTestPage::nextId() const
{
	// QWizard reads -1 as "no page follows", which makes this the last page.
	return -1;
}

// Any previous worker must have been joined first, because assigning to a joinable std::thread
// terminates the program. NextStage ensures this.
void AutoConfigTestPage::StartWorker(void (AutoConfigTestPage::*body)())
{
	worker = std::thread([this, body]() { (this->*body)(); });
}

// Advances the stage machine by one step on the GUI thread. It is called once by initializePage
// and then through PostNextStage as each test ends.
void AutoConfigTestPage::NextStage()
{
	if (worker.joinable())
		worker.join();
	{
		std::lock_guard<std::mutex> lock(stateLock);
		// A worker may have queued this call just before it was cancelled. Checking the flag stops
		// such a late call from starting another test.
		if (cancelRequested)
			return;
	}
	ui->subProgressLabel->clear();

	AutoConfig *wiz = Wizard();
	// Skipping works by pretending that the stage before the wanted one has just finished. A
	// recording setup is set to StreamEncoder, so the switch starts the recording encoder test;
	// streaming without a bandwidth test is set to Bandwidth, so the stream encoder test comes
	// first.
	if (stage == TestStage::NotStarted) {
		if (!loggedStart) {
			blog(LOG_INFO, "\n==== Auto-config wizard testing commencing ======\n");
			loggedStart = true;
		}
		if (wiz->type != AutoConfig::Type::Streaming)
			stage = TestStage::StreamEncoder;
		else if (!wiz->bandwidthTest)
			stage = TestStage::Bandwidth;
	}

	// Each case label names the stage that has just ended, and its body moves on to the next one.
	// The stage is updated before the worker starts, so the thread never runs under the old value.
	switch (stage) {
	case TestStage::NotStarted:
		stage = TestStage::Bandwidth;
		ui->progressLabel->setText(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth"));
		StartWorker(&AutoConfigTestPage::RunBandwidthTest);
		break;
	case TestStage::Bandwidth:
		stage = TestStage::StreamEncoder;
		ui->progressLabel->setText(QTStr("Basic.AutoConfig.TestPage.TestingStreamEncoder"));
		StartWorker(&AutoConfigTestPage::RunStreamEncoderStage);
		break;
	case TestStage::StreamEncoder:
		stage = TestStage::RecordingEncoder;
		ui->progressLabel->setText(QTStr("Basic.AutoConfig.TestPage.TestingRecordingEncoder"));
		StartWorker(&AutoConfigTestPage::RunRecordingEncoderStage);
		break;
	// Reached after the recording encoder test, and directly when initializePage has already set
	// Done.
	default:
		stage = TestStage::Done;
		ShowResults();
		// Makes QWizard ask isComplete() again; it must follow the change to Done, or the button
		// would stay disabled.
		emit completeChanged();
		break;
	}
}

void AutoConfigTestPage::UpdateMessage(QString message)
{
	ui->subProgressLabel->setText(message);
}

void AutoConfigTestPage::Failure(QString message)
{
	/* A failing worker posts this as its last act: once it has been joined its test objects are gone and the video
	 * and output channels it took over are back, so the error page never shows over a half-restored engine. */
	if (worker.joinable())
		worker.join();
	ui->errorLabel->setText(message);
	ui->stackedWidget->setCurrentIndex(2);
}

void AutoConfigTestPage::Progress(int percentage)
{
	ui->progressBar->setValue(percentage);
}

// Called from a worker, which must not touch widgets. The queued call carries a copy of the text
// and runs in the page's own thread; the slot is found by name at run time, so renaming
// UpdateMessage means changing the string too.
void AutoConfigTestPage::PostMessage(const QString &message)
{
	QMetaObject::invokeMethod(this, "UpdateMessage", Qt::QueuedConnection, Q_ARG(QString, message));
}

void AutoConfigTestPage::PostProgress(int percentage)
{
	QMetaObject::invokeMethod(this, "Progress", Qt::QueuedConnection, Q_ARG(int, percentage));
}

void AutoConfigTestPage::PostFailure(const QString &message)
{
	QMetaObject::invokeMethod(this, "Failure", Qt::QueuedConnection, Q_ARG(QString, message));
}

// NextStage joins the worker, so it cannot run on the worker's own thread. The queued call also
// lets the worker return while the GUI thread waits for it.
void AutoConfigTestPage::PostNextStage()
{
	QMetaObject::invokeMethod(this, "NextStage", Qt::QueuedConnection);
}

/* ---- results ---- */

QString EncoderDisplayName(AutoConfig::Encoder encoder)
{
	switch (encoder) {
	case AutoConfig::Encoder::NVENC:
		return QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.H264");
	case AutoConfig::Encoder::QSV:
		return QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.QSV.H264");
	case AutoConfig::Encoder::AMD:
		return QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.AMD.H264");
	case AutoConfig::Encoder::Apple:
		return QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.Apple.H264");
	case AutoConfig::Encoder::Stream:
		return QTStr("Basic.Settings.Output.Simple.RecordingQuality.Stream");
	// Covers the software encoder and any value without a case of its own.
	default:
		return QTStr("Basic.Settings.Output.Simple.Encoder.Software");
	}
}

QLabel *AutoConfigTestPage::MakeTranslatedLabel(const char *key)
{
	auto *label = new QLabel(QTStr(key), this);
	// Plain text keeps Qt from reading markup characters in a translation as rich text.
	label->setTextFormat(Qt::PlainText);
	return label;
}

// Does more than display: it first fits the measured values to the limits of the chosen service
// and stores them in the wizard, so the rows below show the adjusted values.
void AutoConfigTestPage::ShowResults()
{
	AutoConfig *wiz = Wizard();
	ui->stackedWidget->setCurrentIndex(1);
	setSubTitle(QTStr("Basic.AutoConfig.TestPage.SubTitle.Complete"));

	auto addRow = [this](const char *key, const QString &value) {
		auto *valueLabel = new QLabel(value, this);
		valueLabel->setTextFormat(Qt::PlainText);
		resultsLayout->addRow(MakeTranslatedLabel(key), valueLabel);
	};

	if (wiz->type == AutoConfig::Type::Streaming) {
		// This service exists only to be asked for its limits, and is a custom or a common one to
		// match the user's choice.
		ZOZService service = ZOZService::Adopt(zoz_service_create(
			wiz->customServer ? "rtmp_custom" : "rtmp_common", "temp_service", nullptr, nullptr));
		ZOZData serviceSettings = ZOZData::Adopt(zoz_data_create());
		ZOZData videoSettings = ZOZData::Adopt(zoz_data_create());

		// Taken before the service limits are applied, so it keeps the measured bitrate. A value
		// that is already set is left alone.
		if (wiz->testMultitrackVideo && wiz->multitrackVideoActive && !wiz->multitrackVideoBitrate)
			wiz->multitrackVideoBitrate = wiz->idealBitrate;

		// The bitrate makes a round trip: it goes in here, the service may change it, and it is
		// read back below. If the service could not be created, it comes back unchanged.
		zoz_data_set_int(videoSettings, "bitrate", wiz->idealBitrate);
		zoz_data_set_string(serviceSettings, "service", wiz->serviceName.c_str());
		if (service) {
			zoz_service_update(service, serviceSettings);
			zoz_service_apply_encoder_settings(service, videoSettings, nullptr);

			zoz_service_resolution *resolutions = nullptr;
			size_t count = 0;
			if (zoz_service_get_supported_resolutions(service, &resolutions, &count) && count) {
				std::vector<std::pair<int, int>> sizes;
				for (size_t i = 0; i < count; i++)
					sizes.emplace_back(resolutions[i].cx, resolutions[i].cy);
				int nearest = autoconfig::NearestResolution(wiz->idealResolutionCX,
									    wiz->idealResolutionCY, sizes);
				// With -1 there is no suitable size, and the measured resolution stands.
				if (nearest != -1) {
					wiz->idealResolutionCX = sizes[nearest].first;
					wiz->idealResolutionCY = sizes[nearest].second;
				}
			}
			bfree(resolutions);

			int maxFps = 0;
			// A limit of 0 counts as no limit, and the denominator is checked before dividing.
			// With a limit of 30, 60/1 becomes 30/1; with a limit of 60, 60000/1001 is about 59.94
			// and stays as it is.
			if (zoz_service_get_max_fps(service, &maxFps) && maxFps && wiz->idealFPSDen &&
			    (double)wiz->idealFPSNum / (double)wiz->idealFPSDen > (double)maxFps) {
				wiz->idealFPSNum = maxFps;
				wiz->idealFPSDen = 1;
			}
		}
		wiz->idealBitrate = (int)zoz_data_get_int(videoSettings, "bitrate");

		if (!wiz->customServer)
			addRow("Basic.AutoConfig.StreamPage.Service", QString::fromStdString(wiz->serviceName));
		addRow("Basic.AutoConfig.StreamPage.Server", QString::fromStdString(wiz->serverName));
		addRow("Basic.Settings.Stream.MultitrackVideoLabel", QTStr(wiz->multitrackVideoActive ? "Yes" : "No"));
		// With multitrack video, bitrate, encoder and resolution are shown as automatic in place
		// of the tested values.
		if (wiz->multitrackVideoActive) {
			addRow("Basic.Settings.Output.VideoBitrate", QTStr("Automatic"));
			addRow("Basic.AutoConfig.TestPage.Result.StreamingEncoder", QTStr("Automatic"));
			addRow("Basic.AutoConfig.TestPage.Result.StreamingResolution", QTStr("Automatic"));
		} else {
			addRow("Basic.Settings.Output.VideoBitrate", QString::number(wiz->idealBitrate));
			addRow("Basic.AutoConfig.TestPage.Result.StreamingEncoder",
			       EncoderDisplayName(wiz->streamingEncoder));
		}
	}

	// The encoder row is left out only when both encoder and quality follow the stream, since the
	// quality row already says so.
	if (!(wiz->recordingEncoder == AutoConfig::Encoder::Stream &&
	      wiz->recordingQuality == AutoConfig::Quality::Stream))
		addRow("Basic.AutoConfig.TestPage.Result.RecordingEncoder", EncoderDisplayName(wiz->recordingEncoder));

	QString quality;
	if (wiz->recordingQuality == AutoConfig::Quality::Stream)
		quality = QTStr("Basic.Settings.Output.Simple.RecordingQuality.Stream");
	else if (wiz->recordingQuality == AutoConfig::Quality::High)
		quality = QTStr("Basic.Settings.Output.Simple.RecordingQuality.Small");
	addRow("Basic.Settings.Output.Simple.RecordingQuality", quality);
	addRow("Basic.Settings.Video.BaseResolution",
	       QStringLiteral("%1x%2").arg(wiz->baseResolutionCX).arg(wiz->baseResolutionCY));
	addRow("Basic.Settings.Video.ScaledResolution",
	       QStringLiteral("%1x%2").arg(wiz->idealResolutionCX).arg(wiz->idealResolutionCY));
	addRow("Basic.Settings.Video.FPS", autoconfig::FormatFrameRate(wiz->idealFPSNum, wiz->idealFPSDen));
}
