/* The wizard's stream page: the service from the catalogue (or a custom server), its server and key, the bandwidth
 * test and its regions, the hardware and multitrack choices; and, on Next, the copy of all of it into the wizard's
 * record with the service's bitrate limit and the multitrack probe. */

#include "AutoConfig.hpp"

#include "app/ZOZApp.hpp"
#include "components/UrlPushButton.hpp"
#include "components/ZOZMessageBox.hpp"
#include "docks/browser-panel.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "outputs/GoVozoClient.hpp"
#include "outputs/MultitrackVideoError.hpp"
#include "studio/Auth.hpp"
#include "settings/stream-page-helpers.hpp"
#include "util/message-boxes.hpp"
#include "app/WebLinkSettings.hpp"
#include "studio/StudioContext.hpp"
#include "util/basic-ini-keys.hpp"

#include <util/config-file.h>
#include <zoz-properties.h>
#include <zoz-service.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

// A null string becomes an empty QString, which SetLinkButton takes as "no link", so callers need
// no null check of their own.
static QString SettingText(zoz_data_t *settings, const char *name)
{
	const char *value = zoz_data_get_string(settings, name);
	return QString::fromUtf8(value ? value : "");
}

/* Points `button` at `link` when it is a web address the desktop may open; hides it otherwise. */
static void SetLinkButton(UrlPushButton *button, const QString &link)
{
	QUrl url(link);
	if (link.isEmpty() || !UrlPushButton::IsOpenable(url)) {
		// A service without a link is normal and stays silent; only a link that was given but
		// refused is logged, without its text.
		if (!link.isEmpty())
			blog(LOG_WARNING, "Auto-config wizard: a service link that is not a web address was ignored");
		button->setVisible(false);
		return;
	}
	button->setTargetUrl(url);
	button->setVisible(true);
}

/* Tells the user that no browser opened `url`, with the address to open by hand. */
static void ShowBrowserNotOpened(QWidget *parent, const QUrl &url)
{
	blog(LOG_WARNING, "Auto-config wizard: no web browser could be opened");
	ZOZMessageBox::warning(parent, QTStr("WebLink.OpenFailed.Title"),
			       QTStr("WebLink.OpenFailed.Text").arg(url.toString()));
}

// Builds the widgets first, hides those that belong to a later state, fills the service list and
// connects the signals last. Wizard() is still null here, because the page joins its wizard after
// construction, so slots that can run before that must check it.
AutoConfigStreamPage::AutoConfigStreamPage(StudioContext &studio_, QWidget *parent)
    : QWizardPage(parent), ui(std::make_unique<Form>()), studio(studio_)
{
	BuildForm();

	ui->bitrateLabel->setVisible(false);
	ui->bitrate->setVisible(false);
	ui->connectAccount2->setVisible(false);
	ui->disconnectAccount->setVisible(false);
	ui->useMultitrackVideo->setVisible(false);
	ui->connectedAccountLabel->setVisible(false);
	ui->connectedAccountText->setVisible(false);

	SplitStreamPageSpacing(ui->topLayout, ui->loginPageLayout, ui->streamkeyPageLayout);

	setTitle(QTStr("Basic.AutoConfig.StreamPage"));
	setSubTitle(QTStr("Basic.AutoConfig.StreamPage.SubTitle"));

	// Filled before the connections below, so choosing the initial entry runs none of the slots;
	// they first run on a later change or an explicit call.
	FillServiceList(false);

	connect(ui->service, &QComboBox::currentIndexChanged, this, &AutoConfigStreamPage::ServiceChanged);
	// Typing a custom address counts as a change of service, because whether the page is complete
	// depends on that field being filled.
	connect(ui->customServer, &QLineEdit::textChanged, this, &AutoConfigStreamPage::ServiceChanged);
	connect(ui->customServer, &QLineEdit::textChanged, this, &AutoConfigStreamPage::UpdateKeyLink);
	connect(ui->customServer, &QLineEdit::editingFinished, this, &AutoConfigStreamPage::UpdateKeyLink);
	// The test box decides whether the server, bitrate and region rows are shown, so toggling it
	// lays the page out again.
	connect(ui->doBandwidthTest, &QCheckBox::toggled, this, &AutoConfigStreamPage::ServiceChanged);
	// Qt runs slots in the order of their connection: a new choice passes through ServiceChanged
	// first, then the server list, the key link and the info link.
	connect(ui->service, &QComboBox::currentIndexChanged, this, &AutoConfigStreamPage::UpdateServerList);
	connect(ui->service, &QComboBox::currentIndexChanged, this, &AutoConfigStreamPage::UpdateKeyLink);
	connect(ui->service, &QComboBox::currentIndexChanged, this, &AutoConfigStreamPage::UpdateMoreInfoLink);
	// Brings back the key row that reset_service_ui_fields hides for services with an external
	// sign-in, for users who would rather enter a key.
	connect(ui->useStreamKeyAdv, &QPushButton::clicked, this, [this]() {
		ui->streamKeyWidget->setVisible(true);
		ui->streamKeyLabel->setVisible(true);
		ui->useStreamKeyAdv->setVisible(false);
	});
	connect(ui->key, &QLineEdit::textChanged, this, &AutoConfigStreamPage::UpdateCompleted);
	// The region boxes count towards completeness, since a test limited to regions needs at least
	// one of them.
	for (QCheckBox *box : {ui->regionUS, ui->regionEU, ui->regionAsia, ui->regionOther})
		connect(box, &QCheckBox::toggled, this, &AutoConfigStreamPage::UpdateCompleted);
}

AutoConfigStreamPage::~AutoConfigStreamPage() = default;

// Creates the whole page in code and leaves every pointer in `ui` set, which the other methods
// rely on without checking. The widgets are owned by their Qt parents; `ui` merely points at them.
// The order in which pages are added to the two stacked widgets matters, because the rest of the
// class switches them by index.
void AutoConfigStreamPage::BuildForm()
{
	setObjectName("AutoConfigStreamPage");
	resize(726, 407);
	auto configureForm = [](QFormLayout *layout) {
		layout->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
		layout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
	};

	auto *outer = new QVBoxLayout(this);
	outer->setObjectName("verticalLayout");
	outer->setSpacing(0);
	outer->setContentsMargins(0, 0, 0, 0);

	auto *top = new QFrame(this);
	top->setObjectName("widget");
	top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
	outer->addWidget(top);
	ui->topLayout = new QFormLayout(top);
	ui->topLayout->setObjectName("topLayout");
	configureForm(ui->topLayout);
	// Only the top and bottom margins change; the left and right ones keep the style's values.
	ui->topLayout->setContentsMargins(ui->topLayout->contentsMargins().left(), 0,
					  ui->topLayout->contentsMargins().right(), 12);
	// The spacer gives the label column a minimum width of 87 pixels, the same width that the rows
	// of the login page use.
	ui->topLayout->setItem(0, QFormLayout::LabelRole, new QSpacerItem(87, 0, QSizePolicy::Fixed));
	auto *serviceLabel = new QLabel(QTStr("Basic.AutoConfig.StreamPage.Service"), top);
	serviceLabel->setObjectName("serviceLabel");
	auto *serviceWidget = new QFrame(top);
	serviceWidget->setObjectName("serviceWidget");
	auto *serviceLayout = new QHBoxLayout(serviceWidget);
	serviceLayout->setObjectName("serviceWidgetLayout");
	serviceLayout->setContentsMargins(0, 0, 0, 0);
	ui->service = new QComboBox(serviceWidget);
	ui->service->setObjectName("service");
	serviceLayout->addWidget(ui->service);
	ui->moreInfoButton = new UrlPushButton(serviceWidget);
	ui->moreInfoButton->setObjectName("moreInfoButton");
	ui->moreInfoButton->setText(QTStr("Basic.AutoConfig.StreamPage.MoreInfo"));
	serviceLayout->addWidget(ui->moreInfoButton);
	serviceLabel->setBuddy(ui->service);
	ui->topLayout->setWidget(1, QFormLayout::LabelRole, serviceLabel);
	ui->topLayout->setWidget(1, QFormLayout::FieldRole, serviceWidget);
	ui->topLayout->setItem(2, QFormLayout::FieldRole,
			       new QSpacerItem(12, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));

	ui->stackedWidget = new QStackedWidget(this);
	ui->stackedWidget->setObjectName("stackedWidget");
	outer->addWidget(ui->stackedWidget);

	// The login page offers the two ways on: signing in, or switching to the key page.
	auto *loginPage = new QWidget();
	loginPage->setObjectName("loginPage");
	ui->loginPageLayout = new QFormLayout(loginPage);
	ui->loginPageLayout->setObjectName("loginPageLayout");
	configureForm(ui->loginPageLayout);
	ui->connectAccount = new QPushButton(QTStr("Basic.AutoConfig.StreamPage.ConnectAccount"), loginPage);
	ui->connectAccount->setObjectName("connectAccount");
	auto *row0 = new QHBoxLayout();
	row0->setObjectName("horizontalLayout");
	row0->addWidget(ui->connectAccount);
	row0->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding));
	ui->loginPageLayout->setItem(0, QFormLayout::LabelRole, new QSpacerItem(87, 17, QSizePolicy::Fixed));
	ui->loginPageLayout->setLayout(0, QFormLayout::FieldRole, row0);
	ui->useStreamKey = new QPushButton(QTStr("Basic.AutoConfig.StreamPage.UseStreamKey"), loginPage);
	ui->useStreamKey->setObjectName("useStreamKey");
	auto *row1 = new QHBoxLayout();
	row1->setObjectName("horizontalLayout_5");
	row1->addWidget(ui->useStreamKey);
	row1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding));
	ui->loginPageLayout->setItem(1, QFormLayout::LabelRole, new QSpacerItem(87, 17, QSizePolicy::Fixed));
	ui->loginPageLayout->setLayout(1, QFormLayout::FieldRole, row1);
	// Added first and therefore index 0, which UpdateCompleted treats as unfinished whatever else
	// is filled in.
	ui->stackedWidget->addWidget(loginPage);

	auto *keyPage = new QWidget();
	keyPage->setObjectName("streamkeyPage");
	ui->streamkeyPageLayout = new QFormLayout(keyPage);
	ui->streamkeyPageLayout->setObjectName("streamkeyPageLayout");
	configureForm(ui->streamkeyPageLayout);
	QFormLayout *form = ui->streamkeyPageLayout;

	ui->serverLabel = new QLabel(QTStr("Basic.AutoConfig.StreamPage.Server"), keyPage);
	ui->serverLabel->setObjectName("serverLabel");
	ui->serverStackedWidget = new QStackedWidget(keyPage);
	ui->serverStackedWidget->setObjectName("serverStackedWidget");
	auto *servicePage = new QWidget();
	servicePage->setObjectName("servicePage");
	auto *servicePageLayout = new QHBoxLayout(servicePage);
	servicePageLayout->setContentsMargins(0, 0, 0, 0);
	ui->server = new QComboBox(servicePage);
	ui->server->setObjectName("server");
	servicePageLayout->addWidget(ui->server);
	auto *customPage = new QWidget();
	customPage->setObjectName("customPage");
	auto *customPageLayout = new QHBoxLayout(customPage);
	customPageLayout->setContentsMargins(0, 0, 0, 0);
	ui->customServer = new QLineEdit(customPage);
	ui->customServer->setObjectName("customServer");
	customPageLayout->addWidget(ui->customServer);
	// Index 0 is the list of catalogue servers and index 1 the free address field; ServiceChanged
	// picks between them.
	ui->serverStackedWidget->addWidget(servicePage);
	ui->serverStackedWidget->addWidget(customPage);
	// Row 0 is just the starting place: ServiceChanged takes this row out and puts it back
	// elsewhere, or leaves it out.
	form->setWidget(0, QFormLayout::LabelRole, ui->serverLabel);
	// A fixed height keeps the stack to one row, so it does not take spare height from the form.
	ui->serverStackedWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
	form->setWidget(0, QFormLayout::FieldRole, ui->serverStackedWidget);

	ui->streamKeyLabel = new QLabel(QTStr("Basic.AutoConfig.StreamPage.StreamKey"), keyPage);
	ui->streamKeyLabel->setObjectName("streamKeyLabel");
	/* Links in the label go through the handler below, which opens web addresses only. */
	ui->streamKeyLabel->setOpenExternalLinks(false);
	ui->streamKeyWidget = new QFrame(keyPage);
	ui->streamKeyWidget->setObjectName("streamKeyWidget");
	auto *keyLayout = new QHBoxLayout(ui->streamKeyWidget);
	keyLayout->setContentsMargins(0, 0, 0, 0);
	ui->key = new QLineEdit(ui->streamKeyWidget);
	ui->key->setObjectName("key");
	// The key starts masked; on_show_clicked switches this echo mode back and forth.
	ui->key->setEchoMode(QLineEdit::Password);
	keyLayout->addWidget(ui->key);
	ui->show = new QPushButton(QTStr("Show"), ui->streamKeyWidget);
	ui->show->setObjectName("show");
	keyLayout->addWidget(ui->show);
	ui->streamKeyButton = new UrlPushButton(ui->streamKeyWidget);
	ui->streamKeyButton->setObjectName("streamKeyButton");
	ui->streamKeyButton->setText(QTStr("Basic.AutoConfig.StreamPage.GetStreamKey"));
	keyLayout->addWidget(ui->streamKeyButton);
	ui->streamKeyLabel->setBuddy(ui->key);
	form->setWidget(1, QFormLayout::LabelRole, ui->streamKeyLabel);
	form->setWidget(1, QFormLayout::FieldRole, ui->streamKeyWidget);

	ui->connectAccount2 = new QPushButton(QTStr("Basic.AutoConfig.StreamPage.ConnectAccount"), keyPage);
	ui->connectAccount2->setObjectName("connectAccount2");
	ui->connectAccount2->setCursor(Qt::PointingHandCursor);
	form->setWidget(2, QFormLayout::FieldRole, ui->connectAccount2);

	ui->connectedAccountLabel = new QLabel(QTStr("Basic.AutoConfig.StreamPage.ConnectedAccount"), keyPage);
	ui->connectedAccountLabel->setObjectName("connectedAccountLabel");
	ui->connectedAccountText = new QLabel(QTStr("Auth.LoadingChannel.Title"), keyPage);
	ui->connectedAccountText->setObjectName("connectedAccountText");
	QFont bold = ui->connectedAccountText->font();
	bold.setBold(true);
	ui->connectedAccountText->setFont(bold);
	ui->disconnectAccount = new QPushButton(QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount"), keyPage);
	ui->disconnectAccount->setObjectName("disconnectAccount");
	auto *accountRow = new QHBoxLayout();
	accountRow->setObjectName("horizontalLayout_6");
	accountRow->setContentsMargins(7, 0, 7, 0);
	accountRow->addWidget(ui->connectedAccountText);
	accountRow->addWidget(ui->disconnectAccount);
	form->setWidget(3, QFormLayout::LabelRole, ui->connectedAccountLabel);
	form->setLayout(3, QFormLayout::FieldRole, accountRow);

	ui->useStreamKeyAdv = new QPushButton(QTStr("Basic.AutoConfig.StreamPage.UseStreamKeyAdvanced"), keyPage);
	ui->useStreamKeyAdv->setObjectName("useStreamKeyAdv");
	form->setItem(4, QFormLayout::LabelRole, new QSpacerItem(40, 0, QSizePolicy::Expanding));
	form->setWidget(4, QFormLayout::FieldRole, ui->useStreamKeyAdv);

	ui->bitrateLabel = new QLabel(QTStr("Basic.Settings.Output.VideoBitrate"), keyPage);
	ui->bitrateLabel->setObjectName("bitrateLabel");
	ui->bitrate = new QSpinBox(keyPage);
	ui->bitrate->setObjectName("bitrate");
	// The range has to come before the value, because a new spin box stops at 99 and would cut the
	// default bitrate down to that.
	ui->bitrate->setRange(500, 51000);
	ui->bitrate->setValue((int)basic_ini::SimpleOutput::VBitrate.value);
	ui->bitrateLabel->setBuddy(ui->bitrate);
	form->setWidget(5, QFormLayout::LabelRole, ui->bitrateLabel);
	form->setWidget(5, QFormLayout::FieldRole, ui->bitrate);

	ui->preferHardware = new QCheckBox(QTStr("Basic.AutoConfig.StreamPage.PreferHardwareEncoding"), keyPage);
	ui->preferHardware->setObjectName("preferHardware");
	// Set before anything is connected, so on_preferHardware_clicked does not run for this initial
	// state.
	ui->preferHardware->setChecked(true);
	ui->preferHardware->setToolTip(QTStr("Basic.AutoConfig.StreamPage.PreferHardwareEncoding.ToolTip"));
	form->setWidget(6, QFormLayout::FieldRole, ui->preferHardware);

	ui->doBandwidthTest = new QCheckBox(QTStr("Basic.AutoConfig.StreamPage.PerformBandwidthTest"), keyPage);
	ui->doBandwidthTest->setObjectName("doBandwidthTest");
	ui->doBandwidthTest->setChecked(true);
	form->setWidget(7, QFormLayout::FieldRole, ui->doBandwidthTest);

	ui->useMultitrackVideo = new QCheckBox(QTStr("Basic.AutoConfig.StreamPage.UseMultitrackVideo"), keyPage);
	ui->useMultitrackVideo->setObjectName("useMultitrackVideo");
	ui->useMultitrackVideo->setChecked(true);
	form->setWidget(8, QFormLayout::FieldRole, ui->useMultitrackVideo);

	ui->multitrackVideoInfo = new QLabel(QTStr("MultitrackVideo.Info"), keyPage);
	ui->multitrackVideoInfo->setObjectName("multitrackVideoInfo");
	// Rich text means that inserted names are read as markup, so ServiceChanged escapes all
	// outside text before it sets this label.
	ui->multitrackVideoInfo->setTextFormat(Qt::RichText);
	ui->multitrackVideoInfo->setWordWrap(true);
	ui->multitrackVideoInfo->setOpenExternalLinks(false);
	/* A wrapped note takes the field's whole width and the height its lines need at that width. */
	QSizePolicy notePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	notePolicy.setHeightForWidth(true);
	ui->multitrackVideoInfo->setSizePolicy(notePolicy);
	ui->multitrackVideoInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	form->setWidget(9, QFormLayout::FieldRole, ui->multitrackVideoInfo);
	form->setItem(10, QFormLayout::FieldRole, new QSpacerItem(6, 6));

	ui->region = new QGroupBox(QTStr("BandwidthTest.Region"), keyPage);
	ui->region->setObjectName("region");
	auto *grid = new QGridLayout(ui->region);
	grid->setObjectName("gridLayout");
	ui->regionUS = new QCheckBox(QTStr("BandwidthTest.Region.US"), ui->region);
	ui->regionUS->setObjectName("regionUS");
	ui->regionEU = new QCheckBox(QTStr("BandwidthTest.Region.EU"), ui->region);
	ui->regionEU->setObjectName("regionEU");
	ui->regionAsia = new QCheckBox(QTStr("BandwidthTest.Region.Asia"), ui->region);
	ui->regionAsia->setObjectName("regionAsia");
	ui->regionOther = new QCheckBox(QTStr("BandwidthTest.Region.Other"), ui->region);
	ui->regionOther->setObjectName("regionOther");
	grid->addWidget(ui->regionUS, 0, 0);
	grid->addWidget(ui->regionEU, 0, 1);
	grid->addWidget(ui->regionAsia, 2, 0);
	grid->addWidget(ui->regionOther, 2, 1);
	form->setWidget(11, QFormLayout::FieldRole, ui->region);
	/* Height the rows do not need stays below them. */
	form->setItem(12, QFormLayout::SpanningRole,
		      new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

	// Added second and therefore index 1, the page shown unless a sign-in is offered first.
	ui->stackedWidget->addWidget(keyPage);
	ui->stackedWidget->setCurrentIndex(1);
	ui->serverStackedWidget->setCurrentIndex(0);

	/* Rich-text labels open web addresses only. */
	auto openWebLink = [this](const QString &link) {
		QUrl url(link);
		if (UrlPushButton::IsOpenable(url) && !QDesktopServices::openUrl(url))
			ShowBrowserNotOpened(this, url);
	};
	for (UrlPushButton *button : {ui->streamKeyButton, ui->moreInfoButton})
		connect(button, &UrlPushButton::openFailed, this,
			[this](const QUrl &url) { ShowBrowserNotOpened(this, url); });
	// A label emits linkActivated only while opening external links is off; with it on, Qt would
	// open the link itself and pass by the IsOpenable check.
	connect(ui->streamKeyLabel, &QLabel::linkActivated, this, openWebLink);
	connect(ui->multitrackVideoInfo, &QLabel::linkActivated, this, openWebLink);

	// The on_..._clicked slots are connected by hand. Their names match the object names, so
	// calling QMetaObject::connectSlotsByName as well would run each of them twice.
	connect(ui->show, &QPushButton::clicked, this, &AutoConfigStreamPage::on_show_clicked);
	connect(ui->connectAccount, &QPushButton::clicked, this, &AutoConfigStreamPage::on_connectAccount_clicked);
	// Forwards to the login page's button, so both buttons share one handler. This works while
	// that page is hidden, but click() does nothing on a disabled button.
	connect(ui->connectAccount2, &QPushButton::clicked, ui->connectAccount, &QPushButton::click);
	connect(ui->disconnectAccount, &QPushButton::clicked, this,
		&AutoConfigStreamPage::on_disconnectAccount_clicked);
	connect(ui->useStreamKey, &QPushButton::clicked, this, &AutoConfigStreamPage::on_useStreamKey_clicked);
	connect(ui->preferHardware, &QCheckBox::clicked, this, &AutoConfigStreamPage::on_preferHardware_clicked);
}

// Returns the cached flag; UpdateCompleted computes it and emits completeChanged, which makes the
// wizard ask again.
bool AutoConfigStreamPage::isComplete() const
{
	return ready;
}

// The test page follows even without a bandwidth test, because the encoders are tested there as
// well.
int AutoConfigStreamPage::nextId() const
{
	return AutoConfig::TestPage;
}

bool AutoConfigStreamPage::IsCustomService() const
{
	// Compares the item's data rather than its text, so the result does not depend on the
	// translation of the entry.
	return ui->service->currentData().toInt() == CustomEntry;
}

void AutoConfigStreamPage::FillServiceList(bool showAll)
{
	FillServiceCombo(ui->service, showAll, lastService, false);
}

void AutoConfigStreamPage::UpdateServerList()
{
	// The "show all" entry is a command, not a service: it refills the list with everything and
	// opens it again for a real choice. Returning here also keeps the entry out of lastService.
	if (ui->service->currentData().toInt() == ShowAllEntry) {
		FillServiceList(true);
		ui->service->showPopup();
		return;
	}

	// Remembered so that the next FillServiceList can hand the last real service to
	// FillServiceCombo.
	lastService = ui->service->currentText();
	ui->server->clear();
	// The address travels as item data beside the visible name; validatePage reads both back from
	// the current item.
	for (const auto &[name, address] : CatalogueServers(lastService))
		ui->server->addItem(name, address);
}

// Brings the page in line with the chosen service, the custom address and the test box, and sets
// the wizard's testRegions. It runs for changes of any of the three, so it must give the same
// layout when repeated for an unchanged service. The steps build on each other: general fields are
// reset first, the server row is moved next, a connected account is shown after that, and
// completeness comes last.
void AutoConfigStreamPage::ServiceChanged()
{
	// UpdateServerList, which runs next for the same signal, replaces the list; laying out the
	// page for this entry would be pointless.
	if (ui->service->currentData().toInt() == ShowAllEntry)
		return;

	// Null until the page belongs to a wizard, hence the checks on `wiz` below.
	AutoConfig *wiz = Wizard();
	QString serviceText = ui->service->currentText();
	bool regionBased = serviceText == "Twitch";
	bool showMultitrack = serviceText == "Twitch";
	bool testBandwidth = ui->doBandwidthTest->isChecked();
	bool custom = IsCustomService();

	QString multitrackName = QTStr("Basic.Settings.Stream.MultitrackVideoLabel");
	bool disclaimerSet = false;
	if (!custom) {
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_string(settings, "service", serviceText.toUtf8().constData());
		// A temporary service given nothing but the name; its settings are then read back for the
		// multitrack texts that go with that service.
		ZOZService temp =
			ZOZService::Adopt(zoz_service_create_private("rtmp_common", "temp service", settings));
		ZOZData current = temp ? ZOZData::Adopt(zoz_service_get_settings(temp)) : ZOZData();
		// Overrides the general label only when the settings really carry a name, not when they
		// would return a default.
		if (current && zoz_data_has_user_value(current, "multitrack_video_name"))
			multitrackName = SettingText(current, "multitrack_video_name");
		if (current && zoz_data_has_user_value(current, "multitrack_video_disclaimer")) {
			/* Shown as plain text: the catalogue's words, not markup. */
			ui->multitrackVideoInfo->setText(
				SettingText(current, "multitrack_video_disclaimer").toHtmlEscaped());
			disclaimerSet = true;
		}
	}
	// Without a disclaimer from the service, the general note is used, with both inserted names
	// escaped for the rich-text label.
	if (!disclaimerSet)
		ui->multitrackVideoInfo->setText(
			QTStr("MultitrackVideo.Info").arg(multitrackName.toHtmlEscaped(), serviceText.toHtmlEscaped()));

	ui->multitrackVideoInfo->setVisible(showMultitrack);
	ui->useMultitrackVideo->setVisible(showMultitrack);
	ui->useMultitrackVideo->setText(QTStr("Basic.AutoConfig.StreamPage.UseMultitrackVideo").arg(multitrackName));
	// Multitrack video is offered but greyed out without hardware encoding, and also while there
	// is no wizard to ask.
	bool hardware = wiz && wiz->hardwareEncodingAvailable;
	ui->multitrackVideoInfo->setEnabled(hardware);
	ui->useMultitrackVideo->setEnabled(hardware);

	std::string serviceName = serviceText.toStdString();
	// Has to run before ShowConnectedAccount further down: it hides the account widgets and may
	// show the key row, which would undo the signed-in view.
	reset_service_ui_fields(serviceName);

	// With the automatic server choice there is no list to narrow by region, so the region boxes
	// are dropped for Twitch too.
	if (serviceText == "Twitch" && wiz && wiz->twitchAuto)
		regionBased = false;

	QFormLayout *form = ui->streamkeyPageLayout;
	int row = -1;
	QFormLayout::ItemRole role;
	form->getWidgetPosition(ui->serverStackedWidget, &row, &role);
	// The row is -1 when the previous run left the server row out, as it does for a catalogue
	// service with the bandwidth test on; there is then nothing to take.
	if (row != -1) {
		/* The widgets stay; only their layout items go. */
		QFormLayout::TakeRowResult taken = form->takeRow(row);
		delete taken.labelItem;
		delete taken.fieldItem;
	}
	if (custom) {
		// Row numbers here and below count the form after the server row was taken out above. A
		// custom server needs its address even with the test on, so its row is put back in either
		// case.
		form->insertRow(1, ui->serverLabel, ui->serverStackedWidget);
		ui->region->setVisible(false);
		ui->serverStackedWidget->setCurrentIndex(1);
		ui->serverLabel->setVisible(true);
		ui->serverStackedWidget->setVisible(true);
	} else {
		// With the test on, the user does not pick a server, so the row stays out of the form and
		// its widgets are hidden below; otherwise they would float outside the layout.
		if (!testBandwidth)
			form->insertRow(2, ui->serverLabel, ui->serverStackedWidget);
		ui->region->setVisible(regionBased && testBandwidth);
		ui->serverStackedWidget->setCurrentIndex(0);
		ui->serverLabel->setHidden(testBandwidth);
		ui->serverStackedWidget->setHidden(testBandwidth);
	}

	// Must be set before UpdateCompleted runs at the end, which reads it to decide whether a
	// region is required.
	if (wiz)
		wiz->testRegions = regionBased && testBandwidth;

	// The bitrate box is for users who skip the test; with the test on, validatePage starts from
	// 10000 instead of the box's value.
	ui->bitrateLabel->setHidden(testBandwidth);
	ui->bitrate->setHidden(testBandwidth);

	std::shared_ptr<Auth> account = studio.ServiceAuth();
	// Matches when the account's service name occurs anywhere in the list name, so variants of a
	// service share one account.
	if (account && serviceName.find(account->service()) != std::string::npos) {
		auth = account;
		ShowConnectedAccount();
	}

	UpdateCompleted();
}

void AutoConfigStreamPage::UpdateMoreInfoLink()
{
	if (IsCustomService()) {
		ui->moreInfoButton->hide();
		return;
	}
	// The catalogue is asked by the visible service name; an entry without a link hides the button
	// through SetLinkButton.
	ZOZData settings = QueryServiceCatalogue(ui->service->currentText());
	SetLinkButton(ui->moreInfoButton, SettingText(settings, "more_info_link"));
}

void AutoConfigStreamPage::UpdateKeyLink()
{
	QString serviceText = ui->service->currentText();
	QString customUrl = ui->customServer->text().trimmed();
	ZOZData settings = QueryServiceCatalogue(serviceText);
	QString link = SettingText(settings, "stream_key_link");
	bool custom = IsCustomService();

	// For a custom server the link also depends on the typed address, which is why the constructor
	// connects that field to this slot.
	if (custom)
		link = CustomServerKeyLink(customUrl, link);

	// One label serves three cases, so each branch sets both text and tooltip; otherwise the help
	// tooltip of a custom server would remain after switching to a catalogue service.
	if (serviceText == "Dacast") {
		ui->streamKeyLabel->setText(QTStr("Basic.AutoConfig.StreamPage.EncoderKey"));
		ui->streamKeyLabel->setToolTip(QString());
	} else if (!custom) {
		ui->streamKeyLabel->setText(QTStr("Basic.AutoConfig.StreamPage.StreamKey"));
		ui->streamKeyLabel->setToolTip(QString());
	} else {
		ui->streamKeyLabel->setText(TextWithHelpIcon(QTStr("Basic.AutoConfig.StreamPage.StreamKey")));
		ui->streamKeyLabel->setToolTip(QTStr("Basic.AutoConfig.StreamPage.StreamKey.ToolTip"));
	}

	SetLinkButton(ui->streamKeyButton, link);
}

void AutoConfigStreamPage::on_show_clicked()
{
	if (ui->key->echoMode() == QLineEdit::Password) {
		ui->key->setEchoMode(QLineEdit::Normal);
		// The button names what the next press does, not the current state.
		ui->show->setText(QTStr("Hide"));
	} else {
		ui->key->setEchoMode(QLineEdit::Password);
		ui->show->setText(QTStr("Show"));
	}
}

// Couples the multitrack box to the hardware box. It listens to clicked, not toggled, so changing
// the box from code does not run it.
void AutoConfigStreamPage::on_preferHardware_clicked()
{
	if (!ui->preferHardware)
		return;
	config_t *profile = studio.ProfileConfig();
	// Multitrack counts as wanted unless the profile holds an explicit value, so a profile without
	// one gets the box ticked.
	bool multitrack = true;
	if (profile && cfg::has_user_value(profile, basic_ini::Stream1::EnableMultitrackVideo))
		multitrack = cfg::get_bool(profile, basic_ini::Stream1::EnableMultitrackVideo);
	bool checked = ui->preferHardware->isChecked();
	ui->useMultitrackVideo->setEnabled(checked);
	ui->multitrackVideoInfo->setEnabled(checked);
	// Unticking hardware also unticks multitrack; ticking it again restores the profile's choice.
	// With a saved "false", the box becomes usable but stays unticked.
	ui->useMultitrackVideo->setChecked(checked && multitrack);
}

void AutoConfigStreamPage::on_useStreamKey_clicked()
{
	ui->stackedWidget->setCurrentIndex(1);
	// Needed because page index 0 counts as unfinished: leaving it can complete the page at once
	// when an account is already connected.
	UpdateCompleted();
}

// Recomputes `ready` from the widgets and tells the wizard to update its Next button. A custom
// server needs an address but no key. A catalogue service needs a key or a connected account and,
// when regions are tested, at least one ticked region.
void AutoConfigStreamPage::UpdateCompleted()
{
	bool custom = IsCustomService();
	if (ui->stackedWidget->currentIndex() == 0 || (ui->key->text().isEmpty() && !auth && !custom)) {
		ready = false;
	} else if (custom) {
		ready = !ui->customServer->text().isEmpty();
	} else {
		AutoConfig *wiz = Wizard();
		bool regions = ui->regionUS->isChecked() || ui->regionEU->isChecked() || ui->regionAsia->isChecked() ||
			       ui->regionOther->isChecked();
		// Without a region test the boxes are ignored: with all four unticked the page is complete
		// if testRegions is false and incomplete if it is true.
		ready = !(wiz && wiz->testRegions) || regions;
	}
	emit completeChanged();
}

// Sets the sign-in and key widgets to the signed-out state for `service`, in three cases: an
// external sign-in, a sign-in through the browser panel, or neither. Callers that hold a connected
// account must call ShowConnectedAccount afterwards.
void AutoConfigStreamPage::reset_service_ui_fields(std::string &service)
{
	// An external sign-in puts the connect button first and hides the key row; the "use stream
	// key" button brings it back.
	if (Auth::LookupExternal(service)) {
		ui->streamKeyWidget->setVisible(false);
		ui->streamKeyLabel->setVisible(false);
		ui->connectAccount2->setVisible(true);
		ui->useStreamKeyAdv->setVisible(true);
		ui->stackedWidget->setCurrentIndex(1);
	} else if (browserPanel) {
		Auth::Type type = Auth::LookupType(service);
		// The login page appears only for a service with a sign-in and an empty key box; a key
		// already typed keeps the user on the key page.
		ui->stackedWidget->setCurrentIndex(type == Auth::NoSignIn || !ui->key->text().isEmpty() ? 1 : 0);
		ui->streamKeyWidget->setVisible(true);
		ui->streamKeyLabel->setVisible(true);
		ui->connectAccount2->setVisible(type != Auth::NoSignIn);
		ui->useStreamKeyAdv->setVisible(false);
	} else {
		// Without a browser panel no sign-in can be offered, so both alternative buttons go and
		// the current page stays as it is.
		ui->connectAccount2->setVisible(false);
		ui->useStreamKeyAdv->setVisible(false);
	}
	// Applies to all three cases, which is why even a connected account disappears until
	// ShowConnectedAccount runs again.
	ui->connectedAccountLabel->setVisible(false);
	ui->connectedAccountText->setVisible(false);
	ui->disconnectAccount->setVisible(false);
}

void AutoConfigStreamPage::on_connectAccount_clicked()
{
	std::string serviceText = ui->service->currentText().toStdString();
	OAuth::ResetLoginsForService(serviceText);
	// Dropped before the new attempt, so a failed or cancelled sign-in leaves no older account
	// behind that could pass for the new one.
	auth.reset();
	for (const OAuth::LoginEntry &entry : OAuth::Logins()) {
		// The first entry whose name matches ends the search, even if it has no login function;
		// `auth` then stays null and the page keeps its signed-out look.
		if (Auth::NameMatches(entry.def.service, serviceText)) {
			if (entry.login)
				auth = entry.login(this, serviceText);
			break;
		}
	}
	if (auth) {
		ShowConnectedAccount();
		ui->useStreamKeyAdv->setVisible(false);
	}
}

// Switches the key page to the signed-in view: the key row and the connect button go, the
// disconnect button comes. For sign-in types other than 1 and 2 it returns without touching
// anything.
void AutoConfigStreamPage::ShowConnectedAccount()
{
	Auth::Type type = Auth::LookupType(ui->service->currentText().toStdString());
	if (type != 1 && type != 2)
		return;
	if (auth) {
		// The account's key goes into the same box a user would type in, so validatePage reads it
		// from one place. An account without a key leaves the box unchanged.
		if (auto *keyed = dynamic_cast<OAuthStreamKey *>(auth.get()); keyed && !keyed->key().empty())
			ui->key->setText(QString::fromStdString(keyed->key()));
		ui->streamKeyWidget->setVisible(false);
		ui->streamKeyLabel->setVisible(false);
		ui->connectAccount2->setVisible(false);
		ui->disconnectAccount->setVisible(true);
		ui->useStreamKeyAdv->setVisible(false);
		ui->connectedAccountLabel->setVisible(false);
		ui->connectedAccountText->setVisible(false);
	}
	ui->stackedWidget->setCurrentIndex(1);
	// An account can stand in for the key, so completeness may change without any text being
	// edited.
	UpdateCompleted();
}

void AutoConfigStreamPage::on_disconnectAccount_clicked()
{
	QMessageBox::StandardButton button =
		ZOZMessageBox::question(this, QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title"),
					QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Text"),
					QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
	if (button == QMessageBox::No)
		return;
	// The studio has to let go of the account too, or the next ServiceChanged would fetch it
	// through ServiceAuth and show it as connected again.
	studio.SetServiceAuth(nullptr);
	auth.reset();
	std::string serviceText = ui->service->currentText().toStdString();
	OAuth::ResetLoginsForService(serviceText);
	// Runs while the key box is still filled, which keeps the key page in front, because that
	// method picks the page by whether a key is present.
	reset_service_ui_fields(serviceText);
	// Shown again explicitly, since the reset hides the key row for services with an external
	// sign-in.
	ui->streamKeyWidget->setVisible(true);
	ui->streamKeyLabel->setVisible(true);
	// The key may have come from the account. Clearing it after auth.reset() lets UpdateCompleted,
	// run by the text change, see neither key nor account, so Next is disabled.
	ui->key->clear();
	ui->connectedAccountLabel->setVisible(false);
	ui->connectedAccountText->setVisible(false);
	UpdateKeyLink();
}

/* ---- Next ---- */

bool AutoConfigStreamPage::validatePage()
{
	// Runs on Next and copies the page into the wizard's record; returning false keeps the user
	// here. The order matters: the service's bitrate limit is applied before the bitrates are
	// stored, and the multitrack probe comes later because it reads the stored key and may replace
	// those bitrates.
	AutoConfig *wiz = Wizard();

	/* Every press of Next starts from what the page shows now: no multitrack result of an earlier visit stays. */
	wiz->multitrackTargetBitrate.reset();
	wiz->multitrackVideoBitrate.reset();
	wiz->multitrackVideoActive = false;
	wiz->testMultitrackVideo = false;
	wiz->serviceConfigServers.clear();

	wiz->customServer = IsCustomService();

	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	if (!wiz->customServer)
		zoz_data_set_string(settings, "service", ui->service->currentText().toUtf8().constData());
	ZOZService temp = ZOZService::Adopt(zoz_service_create(wiz->customServer ? "rtmp_custom" : "rtmp_common",
							       "temp_service", settings, nullptr));

	// With the test on, 10000 is a high starting point that the service may cut; without it, the
	// user's own figure is the starting point.
	int bitrate = ui->doBandwidthTest->isChecked() ? 10000 : ui->bitrate->value();
	if (!ui->doBandwidthTest->isChecked())
		wiz->idealBitrate = bitrate;

	// The bitrate makes a round trip: it is put into encoder settings, the service may adjust
	// them, and the result is read back below. If the service cuts 10000 to 6000, both bitrates in
	// the record become 6000; if the service could not be created, 10000 stays.
	ZOZData video = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_int(video, "bitrate", bitrate);
	if (temp)
		zoz_service_apply_encoder_settings(temp, video, nullptr);

	if (wiz->customServer) {
		// A custom server has no display name, so its trimmed address serves as both name and
		// address.
		wiz->server = ui->customServer->text().trimmed().toStdString();
		wiz->serverName = wiz->server;
	} else {
		wiz->serverName = ui->server->currentText().toStdString();
		wiz->server = ui->server->currentData().toString().toStdString();
	}

	wiz->bandwidthTest = ui->doBandwidthTest->isChecked();
	wiz->startingBitrate = (int)zoz_data_get_int(video, "bitrate");
	// Starts equal to the starting bitrate, so there is a usable value even if no test changes it.
	wiz->idealBitrate = wiz->startingBitrate;
	wiz->regionUS = ui->regionUS->isChecked();
	wiz->regionEU = ui->regionEU->isChecked();
	wiz->regionAsia = ui->regionAsia->isChecked();
	wiz->regionOther = ui->regionOther->isChecked();
	wiz->serviceName = ui->service->currentText().toStdString();
	if (ui->preferHardware)
		wiz->preferHardware = ui->preferHardware->isChecked();
	wiz->key = ui->key->text().toStdString();

	// The custom case is checked first, so the text of the custom entry plays no part; the other
	// kinds are told apart by the exact catalogue name.
	if (wiz->customServer)
		wiz->service = AutoConfig::Service::Other;
	else if (wiz->serviceName == "Twitch")
		wiz->service = AutoConfig::Service::Twitch;
	else if (wiz->serviceName == "Amazon IVS")
		wiz->service = AutoConfig::Service::AmazonIVS;
	else
		wiz->service = AutoConfig::Service::Other;

	if (wiz->service == AutoConfig::Service::Twitch) {
		wiz->testMultitrackVideo = ui->useMultitrackVideo->isChecked();
		// The multitrack wish stays recorded even when the probe finds nothing or cannot run;
		// success shows in multitrackVideoActive.
		if (wiz->testMultitrackVideo && temp)
			RunMultitrackProbe(temp);
	}

	// For this kind, BandwidthTestKey adds a test marker for the restreaming service alone. Other
	// services get the plain key, so the test could appear as a real broadcast, and the user is
	// asked first. Twitch and Amazon IVS keys are marked and need no question.
	if (wiz->service == AutoConfig::Service::Other && wiz->bandwidthTest) {
		QMessageBox::StandardButton button =
			ZOZMessageBox::question(this, QTStr("Basic.AutoConfig.StreamPage.StreamWarning.Title"),
						QTStr("Basic.AutoConfig.StreamPage.StreamWarning.Text"),
						QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
		// The fields already written can stay, because the next press of Next writes or resets
		// them again.
		if (button == QMessageBox::No)
			return false;
	}
	return true;
}

// Asks the multitrack configuration service for its ingest servers and encoder bitrates and puts
// them into the wizard's record. It expects validatePage to have stored the key and the ordinary
// bitrates and to have cleared old results.
void AutoConfigStreamPage::RunMultitrackProbe(zoz_service_t *service)
{
	AutoConfig *wiz = Wizard();
	// Multitrack is optional here: a MultitrackVideoError ends the probe quietly, and the bitrates
	// set by validatePage remain in force.
	try {
		GoVozoPostData postData =
			BuildGoVozoPostData(QString::fromStdString(wiz->key), std::nullopt, std::nullopt, false);

		QString multitrackName = QTStr("Basic.Settings.Stream.MultitrackVideoLabel");
		ZOZData current = ZOZData::Adopt(zoz_service_get_settings(service));
		if (current && zoz_data_has_user_value(current, "multitrack_video_name"))
			multitrackName = SettingText(current, "multitrack_video_name");

		QString url = GetGoVozoConfigUrl(service);
		GoVozoConfig config = RequestGoVozoConfig(this, url, postData, multitrackName);

		for (const auto &endpoint : config.ingest_endpoints) {
			// Comparing the first four letters without regard to case accepts both RTMP and RTMPS
			// and skips other protocols.
			if (QString::fromStdString(endpoint.protocol).left(4).compare("RTMP", Qt::CaseInsensitive) != 0)
				continue;
			std::string address = endpoint.url_template;
			// The template ends in a placeholder for the key, which is not part of the server
			// address: "host/app/{stream_key}" becomes "host/app". A template without it is used
			// whole.
			size_t cut = address.find("/{stream_key}");
			if (cut != std::string::npos)
				address.resize(cut);
			// The endpoint's address doubles as its name in the server list.
			wiz->serviceConfigServers.push_back({address, address});
		}

		// All tracks share one uplink, so their bitrates are added: 6000, 2500 and 1000 make 9500.
		// Encoders whose bitrate is absent or not an integer add nothing.
		int sum = 0;
		for (const auto &encoder : config.encoder_configurations) {
			auto it = encoder.settings.find("bitrate");
			if (it != encoder.settings.end() && it->is_number_integer())
				sum += it->get<int>();
		}
		// A sum of 0 means the configuration gave no usable bitrate; the single-track values then
		// stay and multitrack is not marked active, though servers found above are kept.
		if (sum > 0) {
			wiz->startingBitrate = sum;
			wiz->idealBitrate = sum;
			wiz->multitrackTargetBitrate = sum;
			wiz->multitrackVideoActive = true;
		}
	} catch (const MultitrackVideoError &) {
	}
}
