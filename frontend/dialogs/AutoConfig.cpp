/* The wizard window: its shared record, the start page, the page flow, and the saving of the results on Finish. */

#include "AutoConfig.hpp"

#include "app/ZOZApp.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "studio/Auth.hpp"
#include "settings/stream-page-helpers.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/blocking-func.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "util/basic-ini-keys.hpp"

#include <callback/calldata.h>
#include <util/config-file.h>
#include <zoz-hotkey.h>
#include <zoz-properties.h>
#include <zoz-service.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QCheckBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

/* ---- start page ---- */

AutoConfigStartPage::AutoConfigStartPage(StudioContext &studio_, QWidget *parent) : QWizardPage(parent), studio(studio_)
{
	setObjectName("AutoConfigStartPage");
	resize(400, 300);
	auto *layout = new QVBoxLayout(this);
	layout->setObjectName("verticalLayout");

	auto *streaming = new QRadioButton(QTStr("Basic.AutoConfig.StartPage.PrioritizeStreaming"), this);
	streaming->setObjectName("prioritizeStreaming");
	// setChecked does not emit clicked, so the wizard's `type` keeps its initial value until the
	// user clicks a button.
	streaming->setChecked(true);
	auto *recording = new QRadioButton(QTStr("Basic.AutoConfig.StartPage.PrioritizeRecording"), this);
	recording->setObjectName("prioritizeRecording");
	layout->addWidget(streaming);
	layout->addWidget(recording);
	layout->addItem(new QSpacerItem(40, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

	QFont bold = font();
	bold.setBold(true);
	auto *info = new QLabel(QTStr("Basic.AutoConfig.Info"), this);
	info->setObjectName("label_2");
	info->setFont(bold);
	info->setWordWrap(true);
	layout->addWidget(info);
	layout->addItem(new QSpacerItem(5, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
	auto *anytime = new QLabel(QTStr("Basic.AutoConfig.RunAnytime"), this);
	anytime->setObjectName("label");
	anytime->setFont(bold);
	anytime->setWordWrap(true);
	layout->addWidget(anytime);
	layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Fixed));

	connect(streaming, &QRadioButton::clicked, this, &AutoConfigStartPage::on_prioritizeStreaming_clicked);
	connect(recording, &QRadioButton::clicked, this, &AutoConfigStartPage::on_prioritizeRecording_clicked);

	setTitle(QTStr("Basic.AutoConfig.StartPage"));
	setSubTitle(QTStr("Basic.AutoConfig.StartPage.SubTitle"));

	if (studio.VirtualCamAvailable()) {
		auto *vcam = new QRadioButton(QTStr("Basic.AutoConfig.StartPage.PrioritizeVirtualCam"), this);
		vcam->setObjectName("prioritizeVirtualCam");
		// Index 2 is the place right after the two radio buttons at 0 and 1, ahead of the spacer.
		// As a sibling of theirs the button joins their exclusive group.
		layout->insertWidget(2, vcam);
		connect(vcam, &QRadioButton::clicked, this, &AutoConfigStartPage::PrioritizeVCam);
	}
}

int AutoConfigStartPage::nextId() const
{
	// Read from the current `type`, so the path follows the button clicked last. The virtual
	// camera choice skips the video page and goes straight to the test.
	return Wizard()->type == AutoConfig::Type::VirtualCam ? AutoConfig::TestPage : AutoConfig::VideoPage;
}

void AutoConfigStartPage::on_prioritizeStreaming_clicked()
{
	Wizard()->type = AutoConfig::Type::Streaming;
}

void AutoConfigStartPage::on_prioritizeRecording_clicked()
{
	Wizard()->type = AutoConfig::Type::Recording;
}

void AutoConfigStartPage::PrioritizeVCam()
{
	Wizard()->type = AutoConfig::Type::VirtualCam;
}

/* ---- the wizard ---- */

static void RefreshIngests()
{
	proc_handler_t *handler = zoz_get_proc_handler();
	if (!handler)
		return;
	calldata_t data;
	calldata_init(&data);
	// One parameter block serves both calls, so it is freed only after the second.
	calldata_set_int(&data, "seconds", 5);
	proc_handler_call(handler, "twitch_ingests_refresh", &data);
	proc_handler_call(handler, "amazon_ivs_ingests_refresh", &data);
	calldata_free(&data);
}

/* The first entry of the catalogue's server list for `serviceName` (empty when there is none). */
static std::string FirstServer(const char *serviceName)
{
	std::vector<std::pair<QString, QString>> servers = CatalogueServers(QString::fromUtf8(serviceName));
	return servers.empty() ? std::string() : servers.front().second.toStdString();
}

AutoConfig::AutoConfig(StudioContext &studio_, QWidget *parent) : QWizard(parent), studio(studio_)
{
	setObjectName("AutoConfig");
	SetThreadedMessageBoxesEnabled(true);
	RefreshIngests();

	// Outputs stay barred for as long as the wizard exists; the destructor allows them again.
	studio.AllowOutputs(false);

	ZOZEventFilter *filter = CreateShortcutFilter();
	if (filter) {
		filter->setParent(this);
		installEventFilter(filter);
	}

	std::string serviceType;
	// Adopt takes over the reference that LoadServiceSettings returns. Without a saved service the
	// result is null and `serviceType` stays empty, which makes `customServer` false below.
	ZOZData saved = ZOZData::Adopt(LoadServiceSettings(serviceType));
	if (saved) {
		const char *text = zoz_data_get_string(saved, "service");
		serviceName = text ? text : "";
		text = zoz_data_get_string(saved, "server");
		server = text ? text : "";
		text = zoz_data_get_string(saved, "key");
		key = text ? text : "";
	}

	setWizardStyle(QWizard::ModernStyle);

	streamPage = new AutoConfigStreamPage(studio);
	setPage(StartPage, new AutoConfigStartPage(studio));
	setPage(VideoPage, new AutoConfigVideoPage());
	setPage(StreamPage, streamPage);
	setPage(TestPage, new AutoConfigTestPage(studio));
	setWindowTitle(QTStr("Basic.AutoConfig"));
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	zoz_video_info ovi = {};
	if (zoz_get_video_info(&ovi)) {
		baseResolutionCX = (int)ovi.base_width;
		baseResolutionCY = (int)ovi.base_height;
	}

	// The two tests differ: Twitch needs exactly "auto", while for Amazon IVS any first entry that
	// begins with "auto" counts. rfind with position 0 looks only at the start of the text.
	twitchAuto = FirstServer("Twitch") == "auto";
	amazonIVSAuto = FirstServer("Amazon IVS").rfind("auto", 0) == 0;
	customServer = serviceType == "rtmp_custom";

	QComboBox *serviceList = streamPage->ui->service;
	{
		// Selecting the saved service must not set off the combo box's handlers halfway through
		// the setup; the three Update calls after this block do the work once instead.
		QSignalBlocker block(serviceList);
		if (!serviceName.empty()) {
			QString name = QString::fromStdString(serviceName);
			int index = serviceList->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
			// A saved service the list does not offer is added on top, so the user's choice is
			// shown and not silently replaced by another.
			if (index == -1) {
				serviceList->insertItem(0, name);
				index = 0;
			}
			serviceList->setCurrentIndex(index);
		}
	}
	streamPage->UpdateServerList();
	streamPage->UpdateKeyLink();
	streamPage->UpdateMoreInfoLink();
	streamPage->lastService.clear();

	if (customServer) {
		streamPage->ui->customServer->setText(QString::fromStdString(server));
		int index = serviceList->findData(QVariant(2), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (index != -1)
			serviceList->setCurrentIndex(index);
	} else {
		QComboBox *servers = streamPage->ui->server;
		int index = servers->findData(QString::fromStdString(server), Qt::UserRole,
					      Qt::MatchExactly | Qt::MatchCaseSensitive);
		// A saved server that is not in the list falls back to the first row.
		servers->setCurrentIndex(index == -1 ? 0 : index);
	}

	if (!key.empty())
		streamPage->ui->key->setText(QString::fromStdString(key));

	const char *id;
	// The enumeration ends when the call returns false. One match among the three ids is enough to
	// offer hardware encoding.
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++) {
		if (strcmp(id, "ffmpeg_nvenc") == 0)
			nvencAvailable = true;
		else if (strcmp(id, "zoz_qsv11") == 0)
			qsvAvailable = true;
		else if (strcmp(id, "h264_texture_amf") == 0)
			amdAvailable = true;
	}
	hardwareEncodingAvailable = nvencAvailable || qsvAvailable || amdAvailable;

	config_t *profile = studio.ProfileConfig();
	if (profile) {
		streamPage->ui->bitrate->setValue((int)cfg::get_int(profile, basic_ini::SimpleOutput::VBitrate));
		// A profile in which the user never set this counts as on, but the box is ticked only if a
		// hardware encoder was found too. This is why the encoder loop has to run first.
		bool multitrack = cfg::has_user_value(profile, basic_ini::Stream1::EnableMultitrackVideo)
					  ? cfg::get_bool(profile, basic_ini::Stream1::EnableMultitrackVideo)
					  : true;
		streamPage->ui->useMultitrackVideo->setChecked(multitrack && hardwareEncodingAvailable);
	} else {
		streamPage->ui->useMultitrackVideo->setChecked(false);
	}

	streamPage->ServiceChanged();

	if (hardwareEncodingAvailable) {
		// Ticked at the start if NVENC is there or the processor has few cores: with only QSV, a
		// machine with 4 physical cores starts ticked and one with 8 does not.
		streamPage->ui->preferHardware->setChecked(nvencAvailable || appleAvailable ||
							   os_get_physical_cores() <= 4);
	} else {
		delete streamPage->ui->preferHardware;
		// Nulled because the page outlives the deleted box; code that reads `preferHardware` has
		// to check for null.
		streamPage->ui->preferHardware = nullptr;
	}

	setOptions(QWizard::WizardOptions());
	setButtonText(QWizard::FinishButton, QTStr("Basic.AutoConfig.ApplySettings"));
	setButtonText(QWizard::BackButton, QTStr("Back"));
	setButtonText(QWizard::NextButton, QTStr("Next"));
	setButtonText(QWizard::CancelButton, QTStr("Cancel"));

	/* Pages change their contents (results, errors, rows shown for a service) after they were laid out. */
	for (int id : pageIds())
		page(id)->installEventFilter(this);
	// The event filter sees layout changes within the shown page; this connection covers the
	// switch to another page.
	connect(this, &QWizard::currentIdChanged, this, &AutoConfig::scheduleFit);
}

void AutoConfig::showEvent(QShowEvent *event)
{
	QWizard::showEvent(event);
	// FitToContents returns early while the window is hidden, so the first real fit has to be
	// asked for here.
	scheduleFit();
}

bool AutoConfig::eventFilter(QObject *watched, QEvent *event)
{
	// Requests from pages that are not shown are ignored, as each page is fitted when it becomes
	// current. The event itself is always passed on.
	if (event->type() == QEvent::LayoutRequest && watched == currentPage())
		scheduleFit();
	return QWizard::eventFilter(watched, event);
}

void AutoConfig::scheduleFit()
{
	// Several requests in a row end in a single fit. The zero timer fires once control is back in
	// the event loop, after the handlers that are changing the page have finished, and with `this`
	// as its context it is dropped if the wizard is destroyed first.
	if (fitPending)
		return;
	fitPending = true;
	QTimer::singleShot(0, this, [this] {
		// Cleared before the fit, so that layout requests caused by the fit's own resize can
		// schedule another.
		fitPending = false;
		FitToContents();
	});
}

/* The height `widget` needs at `width` (word-wrapped texts need more the narrower they are). */
static int NeededHeight(QWidget *widget, int width)
{
	const int wanted = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
	// The minimum hint is a floor: a layout may report a lower height for a width than its widgets
	// can be squeezed to.
	return std::max(wanted, widget->minimumSizeHint().height());
}

/* How many pixels of height the wizard lacks when `extraWidth` wider: what its contents (header, page, buttons) need
 * beyond what they have, or what the page or a button lacks when it was squeezed instead. */
static int MissingHeight(QWizard *wizard, QWidget *contents, int extraWidth)
{
	QWizardPage *page = wizard->currentPage();
	// All of the extra width is taken to reach the page. A page 300 high that needs 340 gives 40;
	// a result of zero or less means that nothing is lacking.
	int missing = NeededHeight(page, page->width() + extraWidth) - page->height();
	if (contents)
		missing =
			std::max(missing, NeededHeight(contents, contents->width() + extraWidth) - contents->height());
	for (QWizard::WizardButton which :
	     {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton, QWizard::CancelButton}) {
		// Hidden buttons are left out, as their size says nothing about the visible row. The extra
		// width does not enter here, because a button's wanted height does not depend on it.
		QAbstractButton *shown = wizard->button(which);
		if (shown && shown->isVisible())
			missing = std::max(missing, shown->sizeHint().height() - shown->height());
	}
	return missing;
}

void AutoConfig::FitToContents()
{
	QWizardPage *shown = currentPage();
	if (!shown || !isVisible())
		return;
	// Brings the layout up to date first; otherwise the size hints read below could still describe
	// the page before its last change.
	if (QLayout *layout = shown->layout())
		layout->activate();
	/* The wizard lays its header, page and buttons out in a widget of its own that holds the page. */
	QWidget *contents = nullptr;
	// If no child holds the page, `contents` stays null and only the page and the buttons are
	// measured.
	for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
		if (child->isAncestorOf(shown))
			contents = child;
	const QRect room = screen() ? screen()->availableGeometry() : QRect();
	// The screen's free area has to hold the frame too, while resize() counts only the inside.
	// With 1080 pixels free and 30 of decoration, the inside may be 1050 high.
	const QSize decoration = frameGeometry().size() - size();
	const int maxHeight = room.isValid() ? room.height() - decoration.height() : QWIDGETSIZE_MAX;
	const int maxWidth = room.isValid() ? room.width() - decoration.width() : QWIDGETSIZE_MAX;

	QSize target = size();
	/* A row that grew wider after the page was laid out (a help icon on a label, another service's rows) would be
	 * cut at the window's edge: the window grows to the width the page needs, as far as the screen allows. */
	int missingWidth = shown->minimumSizeHint().width() - shown->width();
	if (contents)
		missingWidth = std::max(missingWidth, contents->minimumSizeHint().width() - contents->width());
	if (missingWidth > 0)
		target.setWidth(std::min(maxWidth, target.width() + missingWidth));
	int missing = MissingHeight(this, contents, target.width() - width());
	// Too tall for the screen, the window is widened in steps of 100, since wrapped text gets
	// shorter as it gets wider. With a limit of 700, a height of 600 and 150 missing, 750 is too
	// much; if the wider window lacks only 90, 690 fits and the loop ends. It also ends at
	// `maxWidth`, which each step comes closer to.
	while (missing > 0 && target.height() + missing > maxHeight && target.width() < maxWidth) {
		target.setWidth(std::min(maxWidth, target.width() + 100));
		missing = MissingHeight(this, contents, target.width() - width());
	}
	// The height only ever grows here. What still does not fit at full width is cut off at
	// `maxHeight`.
	if (missing > 0)
		target.setHeight(std::min(maxHeight, target.height() + missing));
	// Without a change there is no resize, and so no new layout request that would start the next
	// fit.
	if (target != size())
		resize(target);
	/* Kept on the screen: a window grown past its bottom or right edge (here, or by the wizard itself when a page
	 * came in that needs more room) moves up or left. */
	if (room.isValid()) {
		// The order matters: right and bottom are pulled in first, left and top are corrected
		// last, so a window larger than the screen keeps its top left corner visible. On a screen
		// spanning 0 to 1919, a frame from 1500 to 2099 moves to 1320 to 1919.
		QRect frame = frameGeometry();
		frame.moveRight(std::min(frame.right(), room.right()));
		frame.moveBottom(std::min(frame.bottom(), room.bottom()));
		frame.moveLeft(std::max(frame.left(), room.left()));
		frame.moveTop(std::max(frame.top(), room.top()));
		if (frame.topLeft() != frameGeometry().topLeft())
			move(frame.topLeft());
	}
}

AutoConfig::~AutoConfig()
{
	/* The test page's worker must have stopped before the outputs may start again. */
	if (auto *test = qobject_cast<AutoConfigTestPage *>(page(TestPage)))
		test->cleanupPage();
	// Takes back what the constructor set, whether the wizard was finished or cancelled.
	studio.AllowOutputs(true);
	SetThreadedMessageBoxesEnabled(false);
}

void AutoConfig::done(int result)
{
	// The base class closes the dialog first. A cancelled wizard returns right after that, with
	// nothing saved.
	QWizard::done(result);
	if (result != QDialog::Accepted)
		return;
	// Stream settings come first because they only change the profile in memory; SaveSettings,
	// which runs for every type, writes it to disk at its end. In the reverse order they would
	// miss that write.
	if (type == Type::Streaming)
		SaveStreamSettings();
	SaveSettings();
}

zoz_data_t *AutoConfig::LoadServiceSettings(std::string &type)
{
	// Returns a reference the caller must release, or null when there is no profile path, no file
	// or no readable JSON. In those cases `type` is left as it was.
	std::string path;
	try {
		path = studio.ProfilePath() + "/service.json";
	} catch (const std::exception &) {
		return nullptr;
	}
	std::error_code error;
	if (!std::filesystem::exists(path, error)) {
		if (error)
			blog(LOG_WARNING, "Auto-config wizard: cannot check the profile's service file: %s",
			     error.message().c_str());
		return nullptr;
	}
	zoz_data_t *data = zoz_data_create_from_json_file_safe(path.c_str(), "bak");
	if (!data)
		return nullptr;
	// A file without a type counts as a catalogue service, not as a custom server.
	zoz_data_set_default_string(data, "type", "rtmp_common");
	type = zoz_data_get_string(data, "type");
	// The settings are returned after their parent is released, so they need the reference taken
	// here. `type` is already a copy and does not depend on the parent either.
	zoz_data_t *settings = zoz_data_get_obj(data, "settings");
	zoz_data_release(data);
	return settings;
}

const char *AutoConfig::EncoderProfileName(Encoder encoder)
{
	switch (encoder) {
	case Encoder::NVENC:
		return "nvenc";
	case Encoder::QSV:
		return "qsv";
	case Encoder::AMD:
		return "amd";
	case Encoder::Apple:
		return "apple_h264";
	// Every encoder without a case of its own ends up as x264, Encoder::Stream included;
	// SaveSettings therefore filters that value out before calling.
	default:
		return "x264";
	}
}

void AutoConfig::SaveStreamSettings()
{
	// Taken from the old service before it is replaced, so that its hotkeys carry over to the new
	// one.
	ZOZData hotkeys = ZOZData::Adopt(zoz_hotkeys_save_service(studio.StreamService()));
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	// A custom server has no catalogue name, so only its address and key are stored.
	if (!customServer)
		zoz_data_set_string(settings, "service", serviceName.c_str());
	zoz_data_set_string(settings, "server", server.c_str());
	zoz_data_set_string(settings, "key", key.c_str());

	ZOZService newService = ZOZService::Adopt(
		zoz_service_create(customServer ? "rtmp_custom" : "rtmp_common", "default_service", settings, hotkeys));
	// Leaving here keeps the old service, its file and the stream keys of the profile untouched;
	// done() still goes on to SaveSettings.
	if (!newService) {
		blog(LOG_WARNING, "Auto-config wizard: the new streaming service could not be created");
		return;
	}

	// The new service must be in place before SaveStreamService is called, and the file must be
	// written before its permissions can be narrowed.
	studio.SetStreamService(newService);
	studio.SaveStreamService();
	/* The file holds the stream key: readable by the user only. */
	try {
		std::string path = studio.ProfilePath() + "/service.json";
		chmod(path.c_str(), S_IRUSR | S_IWUSR);
	} catch (const std::exception &) {
	}

	// An empty pointer is passed on when the stream page holds no login.
	studio.ApplyServiceAuth(streamPage ? streamPage->auth : std::shared_ptr<Auth>());

	config_t *profile = studio.ProfileConfig();
	cfg::set_int(profile, basic_ini::SimpleOutput::VBitrate, idealBitrate);
	cfg::set_string(profile, basic_ini::SimpleOutput::StreamEncoder, EncoderProfileName(streamingEncoder));
	// Removed rather than written as false, so that the key reads as its default again.
	cfg::remove_value(profile, basic_ini::SimpleOutput::UseAdvanced);
	cfg::set_bool(profile, basic_ini::Stream1::EnableMultitrackVideo, multitrackVideoActive);
	if (multitrackTargetBitrate)
		cfg::set_int(profile, basic_ini::Stream1::MultitrackVideoTargetBitrate, *multitrackTargetBitrate);
	else
		cfg::remove_value(profile, basic_ini::Stream1::MultitrackVideoTargetBitrate);

	if (multitrackVideoBitrate) {
		// A measured bitrate of at least 90% of the target counts as reaching it: 9500 of 10000
		// switches the limit to automatic, while 8000 of 10000 is stored as a fixed limit. Without
		// a target, or with a target of 0, there is nothing to divide by and the measured value is
		// stored.
		if (multitrackTargetBitrate && *multitrackTargetBitrate > 0 &&
		    (double)*multitrackVideoBitrate / (double)*multitrackTargetBitrate >= 0.9) {
			cfg::set_bool(profile, basic_ini::Stream1::MultitrackVideoMaximumAggregateBitrateAuto, true);
		} else {
			cfg::set_bool(profile, basic_ini::Stream1::MultitrackVideoMaximumAggregateBitrateAuto, false);
			cfg::set_int(profile, basic_ini::Stream1::MultitrackVideoMaximumAggregateBitrate,
				     *multitrackVideoBitrate);
		}
	}
}

void AutoConfig::SaveSettings()
{
	config_t *profile = studio.ProfileConfig();

	// Encoder::Stream leaves the stored recording encoder alone; passed to EncoderProfileName it
	// would be written as x264.
	if (recordingEncoder != Encoder::Stream)
		cfg::set_string(profile, basic_ini::SimpleOutput::RecEncoder, EncoderProfileName(recordingEncoder));
	cfg::set_string(profile, basic_ini::Output::Mode, "Simple");
	cfg::set_string(profile, basic_ini::SimpleOutput::RecQuality,
			recordingQuality == Quality::High ? "Small" : "Stream");
	cfg::set_int(profile, basic_ini::Video::BaseCX, baseResolutionCX);
	cfg::set_int(profile, basic_ini::Video::BaseCY, baseResolutionCY);
	cfg::set_int(profile, basic_ini::Video::OutputCX, idealResolutionCX);
	cfg::set_int(profile, basic_ini::Video::OutputCY, idealResolutionCY);
	// UseCurrent keeps the frame rate keys of the profile. Otherwise the rate is stored as text,
	// so 60 becomes "60".
	if (fpsType != FPSType::UseCurrent) {
		cfg::set_uint(profile, basic_ini::Video::FPSType, 0);
		cfg::set_string(profile, basic_ini::Video::FPSCommon, std::to_string(idealFPSNum).c_str());
	}

	// Called only after the sizes and the frame rate are in the profile; the outputs are rebuilt
	// last, on top of the new video settings.
	studio.ApplyVideoSettings();
	studio.RebuildOutputs();
	// The one write for both save functions: the bitrate and encoder set by SaveStreamSettings
	// reach the disk here as well.
	config_save_safe(profile, "tmp", nullptr);
}
