/* The stream page: the streaming service from the catalogue (or a custom server or WHIP endpoint), its server, the
 * stream key and credentials, the service's sign-in widgets, and the saving of the new service with service.json and
 * the profile's [Stream1] keys. */

#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "studio/Auth.hpp"
#include "settings/settings-helpers.hpp"
#include "settings/stream-page-helpers.hpp"
#include "app/WebLinkSettings.hpp"

#include "app/ZOZApp.hpp"
#include "components/UrlPushButton.hpp"
#include "components/ZOZMessageBox.hpp"
#include "docks/browser-panel.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "util/property-helpers.hpp"
#include "theme/ThemeManager.hpp"
#include "theme/ZOZTheme.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"

#include <zoz-frontend-api.h>
#include <zoz-properties.h>
#include <util/base.h>
#include <util/config-file.h>

#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStackedWidget>
#include <QUuid>

#include <algorithm>

// Fills the stream page's combos from the rtmp_common properties and turns the widgets back into a
// service object. LoadStreamPage copies the current service and profile into the widgets, the
// change handlers refresh whatever depends on the chosen service or server, and SaveStreamPage
// creates the new service before it writes the page's settings. These steps share protocol,
// lastService, auth and loading. Order matters: ApplyServiceChange compares the choice with
// lastService, which FillServerList then overwrites, and protocol has to be set before
// RefreshNetworkOptions reads it.
const QUuid &CustomServerMarker()
{
	// One shared value, so that the entry added in FillServerList and the comparisons made on
	// load, on save and on a server change agree.
	static const QUuid marker("{241da255-70f2-4bbb-bef7-509695bf8e65}");
	return marker;
}

// Puts the name into fresh settings and runs the "service" property's modified callback on them;
// callers then read what the callback left there. Without properties, the result holds just the
// name.
ZOZData QueryServiceCatalogue(const QString &service)
{
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(settings, "service", service.toUtf8().constData());
	if (zoz_properties_t *props = zoz_get_service_properties("rtmp_common")) {
		zoz_property_modified(zoz_properties_get(props, "service"), settings);
		zoz_properties_destroy(props);
	}
	return settings;
}

// Looks up one text value for a service. A missing value gives an empty string, which callers take
// as "not offered".
QString CatalogueText(const QString &service, const char *name)
{
	ZOZData settings = QueryServiceCatalogue(service);
	const char *value = zoz_data_get_string(settings, name);
	return QString::fromUtf8(value ? value : "");
}

// Rebuilds the combo with Custom first, then the catalogue names, then WHIP, then the show-all
// entry. With names A and B, WHIP offered and showAll false, the indexes are Custom 0, A 1, B 2,
// WHIP 3 and show-all 4. Other methods rely on Custom being at index 0.
void FillServiceCombo(QComboBox *combo, bool showAll, const QString &lastService, bool offerWhip)
{
	QStringList names;
	if (zoz_properties_t *props = zoz_get_service_properties("rtmp_common")) {
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_bool(settings, "show_all", showAll);
		// The callback has to run before the list is read, so that the list can follow the
		// show_all value.
		zoz_property_modified(zoz_properties_get(props, "show_all"), settings);
		zoz_property_t *list = zoz_properties_get(props, "service");
		for (size_t i = 0, count = zoz_property_list_item_count(list); i < count; i++)
			names << QString::fromUtf8(zoz_property_list_item_name(list, i));
		zoz_properties_destroy(props);
	}
	// Sorts the names alone, before the special entries join them; the short list keeps the order
	// the catalogue gives.
	if (showAll)
		names.sort(Qt::CaseInsensitive);

	// Clearing and refilling change the current index, which would otherwise run
	// on_service_currentIndexChanged in the middle of the rebuild. Callers therefore get no change
	// signal from this function.
	QSignalBlocker blocker(combo);
	combo->clear();
	// Catalogue entries carry no item data. That tells them apart from the special entries, whose
	// data holds their kind.
	for (const QString &name : names)
		combo->addItem(name);
	if (offerWhip)
		combo->addItem(QTStr("WHIP"), QVariant(int(WhipEntry)));
	if (!showAll)
		combo->addItem(QTStr("Basic.AutoConfig.StreamPage.Service.ShowAll"), QVariant(int(ShowAllEntry)));
	// Inserting at 0 pushes the entries already added down by one. If lastService is empty or not
	// found, the entry that was added first stays current, now at index 1.
	combo->insertItem(0, QTStr("Basic.AutoConfig.StreamPage.Service.Custom"), QVariant(int(CustomEntry)));

	if (!lastService.isEmpty()) {
		int index = combo->findText(lastService, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (index != -1)
			combo->setCurrentIndex(index);
	}
}

// Returns display name and address pairs for one service, or an empty list when the properties
// can't be had. It runs the lookup itself because it needs the "server" list, which lives in the
// properties that QueryServiceCatalogue destroys.
std::vector<std::pair<QString, QString>> CatalogueServers(const QString &service)
{
	std::vector<std::pair<QString, QString>> servers;
	zoz_properties_t *props = zoz_get_service_properties("rtmp_common");
	if (!props)
		return servers;
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(settings, "service", service.toUtf8().constData());
	// Has to come before the "server" list is fetched, since the callback fits that list to the
	// chosen service.
	zoz_property_modified(zoz_properties_get(props, "service"), settings);
	zoz_property_t *list = zoz_properties_get(props, "server");
	for (size_t i = 0, count = zoz_property_list_item_count(list); i < count; i++) {
		const char *name = zoz_property_list_item_name(list, i);
		const char *address = zoz_property_list_item_string(list, i);
		servers.emplace_back(QString::fromUtf8(name ? name : ""), QString::fromUtf8(address ? address : ""));
	}
	zoz_properties_destroy(props);
	return servers;
}

// Creates a throwaway private service for the name and checks whether its settings then hold a
// configuration address for multitrack video. A default value doesn't count, and a service that
// can't be created counts as not offering it.
bool ServiceOffersMultitrackVideo(const QString &service)
{
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(settings, "service", service.toUtf8().constData());
	ZOZService query =
		ZOZService::Adopt(zoz_service_create_private("rtmp_common", "auto config query service", settings));
	if (!query)
		return false;
	ZOZData current = ZOZData::Adopt(zoz_service_get_settings(query));
	return current && zoz_data_has_user_value(current, "multitrack_video_configuration_url");
}

// Gives an empty string when nothing is selected or the entry has no data.
static QString ComboData(QComboBox *combo)
{
	return combo->currentData().toString();
}

bool ZOZBasicSettings::ServiceIsCustom() const
{
	// Goes by the entry's kind, as its text is translated. The isValid test is needed because
	// missing data converts to 0, which could be mistaken for a kind.
	QVariant data = ui->service->currentData();
	return data.isValid() && data.toInt() == CustomEntry;
}

bool ZOZBasicSettings::ServiceIsWhip() const
{
	QVariant data = ui->service->currentData();
	return data.isValid() && data.toInt() == WhipEntry;
}

// Shares one row gap between the top form and whichever page lies below it, so the seam looks like
// ordinary spacing. A spacing of 6 gives a bottom margin of 3 and a top margin of 3; an odd 7 also
// gives 3 and 3, because the division drops the remainder.
void SplitStreamPageSpacing(QFormLayout *top, QLayout *loginPage, QLayout *keyPage)
{
	int half = top->verticalSpacing() / 2;
	QMargins margins = top->contentsMargins();
	margins.setBottom(half);
	top->setContentsMargins(margins);
	for (QLayout *page : {loginPage, keyPage}) {
		margins = page->contentsMargins();
		margins.setTop(half);
		page->setContentsMargins(margins);
	}
}

void ZOZBasicSettings::InitStreamPage()
{
	// These widgets belong to sign-in and stay hidden until ResetServiceSignInWidgets or
	// ShowSignedInAccount shows the ones that apply.
	ui->connectAccount2->setVisible(false);
	ui->disconnectAccount->setVisible(false);
	ui->bandwidthTestEnable->setVisible(false);
	ui->twitchAddonDropdown->setVisible(false);
	ui->twitchAddonLabel->setVisible(false);
	ui->connectedAccountLabel->setVisible(false);
	ui->connectedAccountText->setVisible(false);

	SplitStreamPageSpacing(ui->topStreamLayout, ui->loginPageLayout, ui->streamkeyPageLayout);

	/* These labels can show service-provided text: links go through the web-address check, not the desktop. */
	for (QLabel *label : {ui->streamKeyLabel, ui->multitrackVideoInfo, ui->enforceSettingsLabel}) {
		// QLabel emits linkActivated only while it doesn't open links itself, so this must be off
		// for the handler below to run.
		label->setOpenExternalLinks(false);
		connect(label, &QLabel::linkActivated, this, [](const QString &link) { OpenWebLink(link); });
	}

	FillServiceList(false);

	// The order is part of the stored format: the profile keeps the index, so None is 0, BTTV 1,
	// FFZ 2 and Both 3. Reordering would change the meaning of saved choices.
	for (const char *key : {"Basic.Settings.Stream.TTVAddon.None", "Basic.Settings.Stream.TTVAddon.BTTV",
				"Basic.Settings.Stream.TTVAddon.FFZ", "Basic.Settings.Stream.TTVAddon.Both"})
		ui->twitchAddonDropdown->addItem(QTStr(key));

	// clicked fires for user actions but not for setChecked, so loading the page doesn't raise the
	// warning. toggled on the next line fires for both, so the limits follow a loaded value too.
	connect(ui->ignoreRecommended, &QCheckBox::clicked, this, &ZOZBasicSettings::DisplayEnforceWarning);
	connect(ui->ignoreRecommended, &QCheckBox::toggled, this, &ZOZBasicSettings::UpdateResFPSLimits);
	for (QCheckBox *box : {ui->enableMultitrackVideo, ui->multitrackVideoMaximumAggregateBitrateAuto,
			       ui->multitrackVideoMaximumVideoTracksAuto, ui->multitrackVideoConfigOverrideEnable})
		connect(box, &QCheckBox::toggled, this, &ZOZBasicSettings::UpdateMultitrackVideo);
}

// The button's slot has no on_ name for Qt to connect automatically, so it is connected by hand
// here.
void ZOZBasicSettings::FinishStreamPage()
{
	connect(ui->useStreamKeyAdv, &QPushButton::clicked, this, &ZOZBasicSettings::UseStreamKeyAdvClicked);
	RefreshNetworkOptions();
}

void ZOZBasicSettings::FillServiceList(bool showAll)
{
	// WHIP is offered only when an output for that protocol is registered.
	FillServiceCombo(ui->service, showAll, lastService, zoz_is_output_protocol_registered("WHIP"));
}

void ZOZBasicSettings::FillServerList()
{
	// Records which service the server list belongs to. ApplyServiceChange must run before this
	// during a service change, or it would see no difference and leave the sign-in widgets of the
	// previous service in place.
	lastService = ui->service->currentText();
	ui->server->clear();
	for (const auto &[name, address] : CatalogueServers(lastService))
		ui->server->addItem(name, address);

	// The marker is stored as the entry's data in place of an address; choosing it reveals the
	// free-text server field.
	if (lastService == "Twitch" || lastService == "Amazon IVS")
		ui->server->addItem(QTStr("Basic.Settings.Stream.SpecifyCustomServer"), CustomServerMarker());
}

// A custom server's protocol comes from its address, with RTMPS considered according to whether an
// output is registered for it. Otherwise the catalogue decides, and RTMP is assumed when it names
// none.
QString ZOZBasicSettings::DetectProtocol()
{
	if (ServiceIsCustom()) {
		return DetectCustomServerProtocol(ui->customServer->text(), zoz_is_output_protocol_registered("RTMPS"));
	}
	QString catalogue = CatalogueText(ui->service->currentText(), "protocol");
	return catalogue.isEmpty() ? QStringLiteral("RTMP") : catalogue;
}

/* Shows the output page's multiple-track stream page for SRT and RIST, else the single-track one. */
static void ChooseStreamTrackPage(Ui_ZOZBasicSettings *ui, const QString &protocol)
{
	QStackedWidget *tracks = ui->advStreamTrackWidget;
	QWidget *multi = ui->streamMultiTracks;
	QWidget *single = ui->streamSingleTracks;
	if (!tracks)
		return;
	// The prefix test ignores case, so "SRT" and "srt" both pick the multiple-track page. An empty
	// protocol picks the single-track page, which the service handler uses for entries other than
	// Custom.
	bool multiTrack =
		protocol.startsWith("srt", Qt::CaseInsensitive) || protocol.startsWith("rist", Qt::CaseInsensitive);
	QWidget *page = multiTrack ? multi : single;
	if (page)
		tracks->setCurrentWidget(page);
}

// Selects the service first, then fills and selects the server, then sets the key, and refreshes
// the dependent widgets last. The loading flag covers all of this so that a restored sign-in
// doesn't mark the page as changed.
void ZOZBasicSettings::LoadStreamPage()
{
	loading = true;

	bool ignoreRecommended = cfg::get_bool(studio.ProfileConfig(), basic_ini::Stream1::IgnoreRecommended);

	zoz_service_t *current = studio.StreamService();
	// With no current service the page loads as an rtmp_common service with empty settings.
	const char *type = current ? zoz_service_get_type(current) : "rtmp_common";
	ZOZData settings = ZOZData::Adopt(current ? zoz_service_get_settings(current) : zoz_data_create());
	const char *stored = current ? zoz_service_get_protocol(current) : nullptr;
	protocol = QString::fromUtf8(stored ? stored : "");

	QString serviceName = QString::fromUtf8(zoz_data_get_string(settings, "service"));
	QString server = QString::fromUtf8(zoz_data_get_string(settings, "server"));
	bool usingCustomServer = zoz_data_get_bool(settings, "using_custom_server");
	bool isCustom = strcmp(type, "rtmp_custom") == 0;
	bool isWhip = strcmp(type, "whip_custom") == 0;

	if (isCustom || isWhip)
		ui->customServer->setText(server);

	if (isCustom) {
		// FillServiceCombo puts Custom at index 0.
		ui->service->setCurrentIndex(0);
		prevServiceIndex = 0;
		lastCustomServer = ui->customServer->text();
		ui->authUsername->setText(QString::fromUtf8(zoz_data_get_string(settings, "username")));
		ui->authPw->setText(QString::fromUtf8(zoz_data_get_string(settings, "password")));
		ui->useAuth->setChecked(zoz_data_get_bool(settings, "use_auth"));
	} else {
		/* A WHIP service is found by its entry's kind: the entry's text is translated. */
		int index = isWhip ? ui->service->findData(QVariant(int(WhipEntry)))
				   : ui->service->findText(serviceName, Qt::MatchExactly | Qt::MatchCaseSensitive);
		// The stored service may be missing from the short list, so it is inserted right after
		// Custom. With no stored name nothing is inserted, and the entry already at index 1 is
		// selected.
		if (index == -1) {
			if (isWhip)
				ui->service->insertItem(1, QTStr("WHIP"), QVariant(int(WhipEntry)));
			else if (!serviceName.isEmpty())
				ui->service->insertItem(1, serviceName);
			index = 1;
		}
		// Qt signals a change only if the index differs from the current one, so the refresh calls
		// further down are made explicitly and don't count on the handler having run.
		ui->service->setCurrentIndex(index);
		prevServiceIndex = index;
		ui->bandwidthTestEnable->setChecked(zoz_data_get_bool(settings, "bwtest"));
		ui->twitchAddonDropdown->setCurrentIndex(
			int(cfg::get_int(studio.ProfileConfig(), basic_ini::Twitch::AddonChoice)));
	}

	config_t *profile = studio.ProfileConfig();
	ui->enableMultitrackVideo->setChecked(cfg::get_bool(profile, basic_ini::Stream1::EnableMultitrackVideo));
	ui->multitrackVideoMaximumAggregateBitrateAuto->setChecked(
		cfg::get_bool(profile, basic_ini::Stream1::MultitrackVideoMaximumAggregateBitrateAuto));
	// The number is set only if the profile holds a user value; otherwise the spin box keeps what
	// it shows. The track count below works the same way.
	if (cfg::has_user_value(profile, basic_ini::Stream1::MultitrackVideoMaximumAggregateBitrate))
		ui->multitrackVideoMaximumAggregateBitrate->setValue(
			int(cfg::get_int(profile, basic_ini::Stream1::MultitrackVideoMaximumAggregateBitrate)));
	ui->multitrackVideoMaximumVideoTracksAuto->setChecked(
		cfg::get_bool(profile, basic_ini::Stream1::MultitrackVideoMaximumVideoTracksAuto));
	if (cfg::has_user_value(profile, basic_ini::Stream1::MultitrackVideoMaximumVideoTracks))
		ui->multitrackVideoMaximumVideoTracks->setValue(
			int(cfg::get_int(profile, basic_ini::Stream1::MultitrackVideoMaximumVideoTracks)));
	ui->multitrackVideoStreamDumpEnable->setChecked(
		cfg::get_bool(profile, basic_ini::Stream1::MultitrackVideoStreamDumpEnabled));
	ui->multitrackVideoConfigOverrideEnable->setChecked(
		cfg::get_bool(profile, basic_ini::Stream1::MultitrackVideoConfigOverrideEnabled));
	if (cfg::has_user_value(profile, basic_ini::Stream1::MultitrackVideoConfigOverride)) {
		const char *json = cfg::get_string(profile, basic_ini::Stream1::MultitrackVideoConfigOverride);
		// The override is stored as a JSON object with the typed text under "text". Unreadable
		// JSON yields an empty object, so the box ends up empty.
		QJsonObject object = QJsonDocument::fromJson(QByteArray(json ? json : "")).object();
		ui->multitrackVideoConfigOverride->setPlainText(object.value("text").toString());
	}

	// The list must belong to the selected service before the stored server is looked up in it.
	FillServerList();

	if (strcmp(type, "rtmp_common") == 0) {
		int index =
			usingCustomServer ? ui->server->findData(CustomServerMarker()) : ui->server->findData(server);
		// A server that the list lacks, or a custom one for a service without the marker entry, is
		// inserted at the top so that the stored address isn't lost. With no stored address, the
		// first server is selected.
		if (index == -1) {
			if (!server.isEmpty())
				ui->server->insertItem(0, server, server);
			index = 0;
		}
		ui->server->setCurrentIndex(index);
	}
	if (usingCustomServer)
		ui->serviceCustomServer->setText(server);

	// Must come before ApplyServiceChange, which looks at whether the key field is empty when it
	// picks the login or the key page during loading.
	ui->key->setText(QString::fromUtf8(zoz_data_get_string(settings, isWhip ? "bearer_token" : "key")));
	/* The selections above ran the change handlers; at load the protocol is the service's own. */
	if (stored && *stored)
		protocol = QString::fromUtf8(stored);

	// FillServerList has already set lastService to this service, so the name comparison would
	// find no change; passing true forces the sign-in widgets to be set up.
	ApplyServiceChange(true);
	RefreshKeyLabelAndLink();
	RefreshMoreInfoButton();
	RefreshVodTrackOption();
	RefreshRecommendedLimits();
	UpdateMultitrackVideo();

	ui->streamPage->setEnabled(!zoz_frontend_streaming_active());
	// Set after the service and its limits are in place, since toggling the box runs
	// UpdateResFPSLimits.
	ui->ignoreRecommended->setChecked(ignoreRecommended);

	loading = false;
	// Queued, so it runs once control is back in the event loop and loading is already false.
	// fittingLoadedOutput marks that one call as part of the load, and Qt drops the call if the
	// dialog is destroyed first.
	QMetaObject::invokeMethod(
		this,
		[this]() {
			fittingLoadedOutput = true;
			UpdateResFPSLimits();
			fittingLoadedOutput = false;
		},
		Qt::QueuedConnection);
}

void ZOZBasicSettings::on_service_currentIndexChanged(int index)
{
	// Show-all is a command, not a service. The refill replaces it with the full list and
	// reselects lastService with signals blocked, and the popup is reopened so the user can go on
	// choosing.
	if (ui->service->currentData().isValid() && ui->service->currentData().toInt() == ShowAllEntry) {
		FillServiceList(true);
		ui->service->showPopup();
		return;
	}

	// Runs while lastService still names the previous service; FillServerList below overwrites it.
	ApplyServiceChange(false);
	RefreshMoreInfoButton();
	FillServerList();
	RefreshKeyLabelAndLink();
	RefreshRecommendedLimits();
	RefreshVodTrackOption();
	// RefreshNetworkOptions reads the protocol member, so it has to be updated first.
	protocol = DetectProtocol();
	RefreshNetworkOptions();
	UpdateMultitrackVideo();

	// The index and custom address are remembered only after both checks accept the choice, so
	// prevServiceIndex keeps pointing at the last accepted service. If the codec check fails, the
	// limits check isn't run.
	if (CheckServiceCodecs() && UpdateResFPSLimits()) {
		prevServiceIndex = index;
		if (index == 0)
			lastCustomServer = ui->customServer->text();
	}

	ChooseStreamTrackPage(ui.get(), ServiceIsCustom() ? protocol : QString());
}

void ZOZBasicSettings::on_customServer_textChanged(const QString &)
{
	RefreshKeyLabelAndLink();
	protocol = DetectProtocol();
	RefreshNetworkOptions();
	UpdateMultitrackVideo();
	// As with the service, a refused address doesn't replace the last accepted one.
	if (CheckServiceCodecs())
		lastCustomServer = ui->customServer->text();
	ChooseStreamTrackPage(ui.get(), protocol);
}

// The free-text server field is shown just while the marker entry is selected; an empty list hides
// it as well.
void ZOZBasicSettings::on_server_currentIndexChanged(int)
{
	bool custom = ui->server->currentData() == QVariant(CustomServerMarker());
	ui->serviceCustomServerLabel->setVisible(custom);
	ui->serviceCustomServer->setVisible(custom);
}

void ZOZBasicSettings::ApplyServiceChange(bool initial)
{
	ui->disconnectAccount->setVisible(false);
	ui->bandwidthTestEnable->setVisible(false);
	ui->twitchAddonDropdown->setVisible(false);
	ui->twitchAddonLabel->setVisible(false);

	QString chosen = ui->service->currentText();
	// Reapplying the same service leaves the sign-in widgets and the multitrack box as the user
	// has them. A real switch sets the box back to the profile's value and drops an unsaved tick.
	if (initial || lastService != chosen) {
		ResetServiceSignInWidgets(chosen.toStdString(), loading);
		ui->enableMultitrackVideo->setChecked(
			cfg::get_bool(studio.ProfileConfig(), basic_ini::Stream1::EnableMultitrackVideo));
		UpdateMultitrackVideo();
	}

	// Shows the whole credentials group for Custom; on_useAuth_toggled below then hides the name
	// and password fields again if authentication is unticked.
	bool custom = ServiceIsCustom();
	for (QWidget *widget : {static_cast<QWidget *>(ui->useAuth), static_cast<QWidget *>(ui->authUsernameLabel),
				static_cast<QWidget *>(ui->authUsername), static_cast<QWidget *>(ui->authPwLabel),
				static_cast<QWidget *>(ui->authPwWidget)})
		widget->setVisible(custom);

	if (custom || ServiceIsWhip()) {
		ui->serverLabel->setVisible(true);
		ui->serverStackedWidget->setVisible(true);
		ui->serverStackedWidget->setCurrentWidget(ui->customPage);
		if (custom)
			on_useAuth_toggled();
	} else {
		ui->serverStackedWidget->setCurrentWidget(ui->servicePage);
	}

	// The page holds its own sign-in, taken over from the studio only if the chosen name contains
	// the sign-in's service name: "Twitch" matches "Twitch" but not "Dacast". Otherwise auth stays
	// null, and saving then clears the studio's sign-in too.
	auth.reset();
	std::shared_ptr<Auth> current = studio.ServiceAuth();
	if (current && chosen.toStdString().find(current->service()) != std::string::npos) {
		auth = current;
		AccountConnected();
	}
}

// Covers three cases: a service with an external login, one that can sign in through the browser
// panel, and no browser panel at all. In streamStackWidget, index 0 is the login page and index 1
// the key page.
void ZOZBasicSettings::ResetServiceSignInWidgets(const std::string &service, bool loadingPage)
{
	// The key field is hidden in favour of the connect button, but useStreamKeyAdv lets the user
	// bring it back.
	if (Auth::LookupExternal(service)) {
		ui->streamKeyWidget->setVisible(false);
		ui->streamKeyLabel->setVisible(false);
		ui->connectAccount2->setVisible(true);
		ui->useStreamKeyAdv->setVisible(true);
		ui->streamStackWidget->setCurrentIndex(1);
	} else if (browserPanel) {
		Auth::Type type = Auth::LookupType(service);
		// A service without sign-in goes straight to the key page. One with sign-in does so only
		// while loading with a key already present; picked by hand, it opens the login page.
		bool keyPage = type == Auth::NoSignIn || (loadingPage && !ui->key->text().isEmpty());
		ui->streamStackWidget->setCurrentIndex(keyPage ? 1 : 0);
		ui->streamKeyWidget->setVisible(true);
		ui->streamKeyLabel->setVisible(true);
		ui->connectAccount2->setVisible(type != Auth::NoSignIn);
		ui->useStreamKeyAdv->setVisible(false);
	} else {
		ui->connectAccount2->setVisible(false);
		ui->useStreamKeyAdv->setVisible(false);
		ui->streamStackWidget->setCurrentIndex(1);
	}
	ui->connectedAccountLabel->setVisible(false);
	ui->connectedAccountText->setVisible(false);
	ui->disconnectAccount->setVisible(false);
}

QString TextWithHelpIcon(const QString &text)
{
	const ThemeManager *themes = App() ? App()->GetThemeManager() : nullptr;
	// Without an app or theme the icon for light themes is used.
	const ZOZTheme *theme = themes ? themes->GetTheme() : nullptr;
	QString icon = theme && theme->isDark ? QStringLiteral(":/res/images/help_light.svg")
					      : QStringLiteral(":/res/images/help.svg");
	QString html = QStringLiteral("<html>%1 <img src='%2' style=' \t\t\t\tvertical-align: bottom;  "
				      "\t\t\t\t' /></html>");
	// The two-argument form fills both places in one pass, so a "%2" inside the translated text
	// isn't replaced by the icon path.
	return html.arg(text, icon);
}

void ZOZBasicSettings::RefreshKeyLabelAndLink()
{
	QString chosen = ui->service->currentText();
	QString link = CatalogueText(chosen, "stream_key_link");
	bool custom = ServiceIsCustom();
	// For Custom the key link is worked out from the typed address, with the catalogue's link
	// passed along.
	if (custom)
		link = CustomServerKeyLink(ui->customServer->text().trimmed(), link);

	// Only the custom branch sets a tooltip, so it is cleared first to keep it from lingering on
	// another service.
	ui->streamKeyLabel->setToolTip(QString());
	if (chosen == "Dacast") {
		ui->streamKeyLabel->setText(QTStr("Basic.AutoConfig.StreamPage.EncoderKey"));
	} else if (ServiceIsWhip()) {
		ui->streamKeyLabel->setText(QTStr("Basic.AutoConfig.StreamPage.BearerToken"));
	} else if (custom) {
		ui->streamKeyLabel->setText(TextWithHelpIcon(QTStr("Basic.AutoConfig.StreamPage.StreamKey")));
		ui->streamKeyLabel->setToolTip(QTStr("Basic.AutoConfig.StreamPage.StreamKey.ToolTip"));
		ui->authUsernameLabel->setText(TextWithHelpIcon(QTStr("Basic.Settings.Stream.Custom.Username")));
		ui->authUsernameLabel->setToolTip(QTStr("Basic.Settings.Stream.Custom.Username.ToolTip"));
		ui->authPwLabel->setText(TextWithHelpIcon(QTStr("Basic.Settings.Stream.Custom.Password")));
		ui->authPwLabel->setToolTip(QTStr("Basic.Settings.Stream.Custom.Password.ToolTip"));
	} else {
		ui->streamKeyLabel->setText(QTStr("Basic.AutoConfig.StreamPage.StreamKey"));
	}

	if (link.isEmpty()) {
		ui->getStreamKeyButton->setVisible(false);
	} else {
		ui->getStreamKeyButton->setTargetUrl(QUrl(link));
		ui->getStreamKeyButton->setVisible(true);
	}
}

void ZOZBasicSettings::RefreshMoreInfoButton()
{
	if (ServiceIsCustom() || ServiceIsWhip()) {
		ui->moreInfoButton->setVisible(false);
		return;
	}
	QString link = CatalogueText(ui->service->currentText(), "more_info_link");
	if (link.isEmpty()) {
		ui->moreInfoButton->setVisible(false);
	} else {
		ui->moreInfoButton->setTargetUrl(QUrl(link));
		ui->moreInfoButton->setVisible(true);
	}
}

// Shows the socket options for protocols containing "RTMP", which includes RTMPS. The test is
// case-sensitive, and an empty protocol hides them and shows the notice instead.
void ZOZBasicSettings::RefreshNetworkOptions()
{
	bool rtmp = protocol.contains("RTMP");
	for (QWidget *widget :
	     std::initializer_list<QWidget *>{ui->bindToIPLabel, ui->bindToIP, ui->dynBitrate, ui->ipFamilyLabel,
					      ui->ipFamily, ui->enableNewSocketLoop, ui->enableLowLatencyMode})
		widget->setVisible(rtmp);
	if (QWidget *notice = ui->advNetworkDisabled)
		notice->setVisible(!rtmp);
}

// Builds a service from the widgets as they stand, saved or not, without hotkeys and without
// handing it to the studio. The returned ZOZService owns it.
ZOZService ZOZBasicSettings::SpawnTempService()
{
	bool custom = ServiceIsCustom();
	bool whip = ServiceIsWhip();
	ZOZData settings = ZOZData::Adopt(zoz_data_create());

	if (custom || whip) {
		zoz_data_set_string(settings, "server", ui->customServer->text().trimmed().toUtf8().constData());
	} else {
		zoz_data_set_string(settings, "service", ui->service->currentText().toUtf8().constData());
		zoz_data_set_string(settings, "server", ComboData(ui->server).toUtf8().constData());
	}
	zoz_data_set_string(settings, whip ? "bearer_token" : "key", ui->key->text().toUtf8().constData());

	const char *type = custom ? "rtmp_custom" : whip ? "whip_custom" : "rtmp_common";
	return ZOZService::Adopt(zoz_service_create(type, "temp_service", settings, nullptr));
}

// Gathers the settings and creates the service first; only if that succeeds are the studio,
// service.json and the profile touched. The early return therefore leaves the previous service and
// profile values unchanged.
void ZOZBasicSettings::SaveStreamPage()
{
	config_t *profile = studio.ProfileConfig();
	bool custom = ServiceIsCustom();
	bool whip = ServiceIsWhip();

	// The bindings are taken from the outgoing service and passed to the new one; without this
	// they would be lost with each save.
	ZOZData hotkeys = ZOZData::Adopt(zoz_hotkeys_save_service(studio.StreamService()));
	ZOZData settings = ZOZData::Adopt(zoz_data_create());

	if (custom || whip) {
		zoz_data_set_string(settings, "server", ui->customServer->text().trimmed().toUtf8().constData());
		zoz_data_set_bool(settings, "use_auth", ui->useAuth->isChecked());
		// Credentials are written only while authentication is ticked, so saving with it unticked
		// drops the stored ones.
		if (ui->useAuth->isChecked()) {
			zoz_data_set_string(settings, "username", ui->authUsername->text().toUtf8().constData());
			zoz_data_set_string(settings, "password", ui->authPw->text().toUtf8().constData());
		}
	} else {
		zoz_data_set_string(settings, "service", ui->service->currentText().toUtf8().constData());
		zoz_data_set_string(settings, "protocol", protocol.toUtf8().constData());
		bool marker = ui->server->currentData() == QVariant(CustomServerMarker());
		// For the marker entry the address comes from the free-text field, and using_custom_server
		// tells LoadStreamPage to select the marker again.
		if (marker) {
			zoz_data_set_bool(settings, "using_custom_server", true);
			zoz_data_set_string(settings, "server", ui->serviceCustomServer->text().toUtf8().constData());
		} else {
			zoz_data_set_string(settings, "server", ComboData(ui->server).toUtf8().constData());
		}
	}
	// The bandwidth test is stored as on only with a Twitch sign-in; for any other service it is
	// written as false.
	bool twitchSignIn = auth && auth->service() == "Twitch";
	zoz_data_set_bool(settings, "bwtest", twitchSignIn && ui->bandwidthTestEnable->isChecked());
	if (whip) {
		zoz_data_set_string(settings, "service", "WHIP");
		zoz_data_set_string(settings, "bearer_token", ui->key->text().toUtf8().constData());
	} else {
		zoz_data_set_string(settings, "key", ui->key->text().toUtf8().constData());
	}

	const char *type = custom ? "rtmp_custom" : whip ? "whip_custom" : "rtmp_common";
	ZOZService created = ZOZService::Adopt(zoz_service_create(type, "default_service", settings, hotkeys));
	if (!created) {
		/* The old service stays in force: nothing of this page is written. */
		blog(LOG_WARNING, "Failed to create the stream service of type '%s'", type);
		ZOZMessageBox::warning(this, QTStr("Basic.Settings.Stream.ServiceFailed.Title"),
				       QTStr("Basic.Settings.Stream.ServiceFailed.Text"));
		return;
	}

	if (auth && auth->service() == "Twitch") {
		int choice = ui->twitchAddonDropdown->currentIndex();
		// Must be read before set_int below creates the value. Going from a stored 1 to 3 sets the
		// flag; a first choice of 2 with nothing stored doesn't.
		bool hadChoice = cfg::has_user_value(profile, basic_ini::Twitch::AddonChoice);
		if (hadChoice && cfg::get_int(profile, basic_ini::Twitch::AddonChoice) != choice)
			twitchAddonChanged = true;
		cfg::set_int(profile, basic_ini::Twitch::AddonChoice, choice);
	}

	studio.SetStreamService(created);
	studio.SaveStreamService();
	// A null auth is passed on as well, which removes the studio's sign-in.
	studio.SetServiceAuth(auth);
	if (auth) {
		auth->BuildUI();
		studio.AnnounceBroadcastFlow(auth->broadcastFlow());
	} else {
		studio.AnnounceBroadcastFlow(false);
	}

	// Read before the box is stored, because the comparison at the end needs the earlier value.
	bool oldMultitrack = cfg::get_bool(profile, basic_ini::Stream1::EnableMultitrackVideo);
	StoreChangedCheckBox(profile, ui->ignoreRecommended, basic_ini::Stream1::IgnoreRecommended);
	// For a service that doesn't offer multitrack video the user value is removed, so the profile
	// falls back to its default.
	if (custom || ServiceOffersMultitrackVideo(ui->service->currentText()))
		StoreChangedCheckBox(profile, ui->enableMultitrackVideo, basic_ini::Stream1::EnableMultitrackVideo);
	else
		cfg::remove_value(profile, basic_ini::Stream1::EnableMultitrackVideo);
	StoreChangedCheckBox(profile, ui->multitrackVideoMaximumAggregateBitrateAuto,
			     basic_ini::Stream1::MultitrackVideoMaximumAggregateBitrateAuto);
	if (IsWidgetMarkedChanged(ui->multitrackVideoMaximumAggregateBitrate))
		cfg::set_int(profile, basic_ini::Stream1::MultitrackVideoMaximumAggregateBitrate,
			     ui->multitrackVideoMaximumAggregateBitrate->value());
	StoreChangedCheckBox(profile, ui->multitrackVideoMaximumVideoTracksAuto,
			     basic_ini::Stream1::MultitrackVideoMaximumVideoTracksAuto);
	if (IsWidgetMarkedChanged(ui->multitrackVideoMaximumVideoTracks))
		cfg::set_int(profile, basic_ini::Stream1::MultitrackVideoMaximumVideoTracks,
			     ui->multitrackVideoMaximumVideoTracks->value());
	StoreChangedCheckBox(profile, ui->multitrackVideoStreamDumpEnable,
			     basic_ini::Stream1::MultitrackVideoStreamDumpEnabled);
	StoreChangedCheckBox(profile, ui->multitrackVideoConfigOverrideEnable,
			     basic_ini::Stream1::MultitrackVideoConfigOverrideEnabled);
	if (IsWidgetMarkedChanged(ui->multitrackVideoConfigOverride)) {
		// Typed text {"a":1} is stored as {"text":"{\"a\":1}"}. Compact JSON escapes line breaks,
		// so text of several lines still fits on one line of the profile.
		QJsonObject object{{"text", ui->multitrackVideoConfigOverride->toPlainText()}};
		QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
		cfg::set_string(profile, basic_ini::Stream1::MultitrackVideoConfigOverride, json.constData());
	}

	if (ui->enableMultitrackVideo->isChecked() != oldMultitrack)
		studio.RebuildOutputs();

	ChooseStreamTrackPage(ui.get(), protocol);
}

void ZOZBasicSettings::on_useStreamKey_clicked()
{
	ui->streamStackWidget->setCurrentIndex(1);
}

// Brings back the key field that ResetServiceSignInWidgets hides for services with an external
// login.
void ZOZBasicSettings::UseStreamKeyAdvClicked()
{
	ui->streamKeyWidget->setVisible(true);
	ui->streamKeyLabel->setVisible(true);
	ui->useStreamKeyAdv->setVisible(false);
}

void ZOZBasicSettings::on_useAuth_toggled()
{
	// For services other than Custom these fields are already hidden by ApplyServiceChange and
	// must stay so.
	if (!ServiceIsCustom())
		return;
	bool use = ui->useAuth->isChecked();
	ui->authUsernameLabel->setVisible(use);
	ui->authUsername->setVisible(use);
	ui->authPwLabel->setVisible(use);
	ui->authPwWidget->setVisible(use);
}

/* Switches `edit` between password and plain echo and names the next action on `button`. */
static void ToggleEcho(QLineEdit *edit, QPushButton *button)
{
	if (edit->echoMode() == QLineEdit::Password) {
		edit->setEchoMode(QLineEdit::Normal);
		button->setText(QTStr("Hide"));
	} else {
		edit->setEchoMode(QLineEdit::Password);
		button->setText(QTStr("Show"));
	}
}

void ZOZBasicSettings::on_show_clicked()
{
	ToggleEcho(ui->key, ui->show);
}

void ZOZBasicSettings::on_authPwShow_clicked()
{
	ToggleEcho(ui->authPw, ui->authPwShow);
}

void ZOZBasicSettings::on_connectAccount_clicked()
{
	std::string service = ui->service->currentText().toStdString();
	OAuth::ResetLoginsForService(service);

	std::shared_ptr<Auth> signedIn;
	for (const OAuth::LoginEntry &entry : OAuth::Logins()) {
		// The search ends at the first entry whose service matches, even if that entry has no
		// login function.
		if (Auth::NameMatches(entry.def.service, service)) {
			if (entry.login)
				signedIn = entry.login(this, service);
			break;
		}
	}
	// A failed login leaves signedIn null, so the page's earlier sign-in is dropped as well.
	auth = signedIn;
	if (auth) {
		AccountConnected();
		ui->useStreamKeyAdv->setVisible(false);
	}
}

void ZOZBasicSettings::on_disconnectAccount_clicked()
{
	QMessageBox::StandardButton answer =
		ZOZMessageBox::question(this, QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title"),
					QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Text"),
					QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
	if (answer != QMessageBox::Yes)
		return;

	std::string service = ui->service->currentText().toStdString();
	// Disconnecting takes effect at once on the studio's sign-in, without waiting for the page to
	// be saved.
	studio.SetServiceAuth(nullptr);
	auth.reset();
	studio.AnnounceBroadcastFlow(false);
	OAuth::ResetLoginsForService(service);

	ui->bandwidthTestEnable->setChecked(false);
	ResetServiceSignInWidgets(service, loading);
	ui->bandwidthTestEnable->setVisible(false);
	ui->twitchAddonDropdown->setVisible(false);
	ui->twitchAddonLabel->setVisible(false);
	// The key may have come from the account, so it goes along with the sign-in.
	ui->key->clear();
	ui->connectedAccountLabel->setVisible(false);
	ui->connectedAccountText->setVisible(false);
}

void ZOZBasicSettings::AccountConnected()
{
	Auth::Type type = Auth::LookupType(ui->service->currentText().toStdString());
	if (type == 1 || type == 2)
		ShowSignedInAccount();
	// Restoring a sign-in during load is not an edit; outside loading it marks the page as changed
	// and enables Apply.
	if (!loading) {
		stream1Changed = true;
		EnableApplyButton(true);
	}
}

void ZOZBasicSettings::ShowSignedInAccount()
{
	// The cast gives null for a sign-in that carries no stream key, or for no sign-in at all. An
	// empty key leaves the field's present text alone.
	if (auto *keyed = qobject_cast<OAuthStreamKey *>(auth.get())) {
		if (!keyed->key().empty())
			ui->key->setText(QString::fromStdString(keyed->key()));
	}
	ui->streamKeyWidget->setVisible(false);
	ui->streamKeyLabel->setVisible(false);
	ui->connectAccount2->setVisible(false);
	ui->useStreamKeyAdv->setVisible(false);
	ui->connectedAccountLabel->setVisible(false);
	ui->connectedAccountText->setVisible(false);
	ui->disconnectAccount->setVisible(true);

	if (auth && auth->service() == "Twitch") {
		ui->bandwidthTestEnable->setVisible(true);
		ui->twitchAddonLabel->setVisible(true);
		ui->twitchAddonDropdown->setVisible(true);
	} else {
		// The box is hidden for other services, so a leftover tick is cleared here.
		ui->bandwidthTestEnable->setChecked(false);
	}
	ui->streamStackWidget->setCurrentIndex(1);
}
