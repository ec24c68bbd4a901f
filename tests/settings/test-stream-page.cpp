/* The settings dialog's stream page over the real service catalogue: what it loads from the main window's service
 * and the profile, what it writes to service.json and [Stream1], protocol detection, the recommended limits and the
 * refusal paths. */

#include "stream-page-fixture.hpp"

#include "studio/Auth.hpp"
#include "util/message-boxes.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <sys/stat.h>

using namespace streampagetest;

namespace {

// A text that occurs nowhere else in the tests' input, so finding it in the captured log can only
// mean that the key field leaked there. The same value is followed into service.json and the live
// service.
const char *const SecretKey = "live_sk_7731_Qz";

} // namespace

// The service is put in place before the dialog opens because the page fills its fields from it
// while loading. The second half then edits the loaded page, so the check for an unchanged page
// has to come between the two.
TEST_F(StreamPageTest, CustomServerLoadsWithItsCredentialsAndTheirRowsFollowUseAuth)
{
	UseService("rtmp_custom",
		   R"({"server":"rtmp://127.0.0.1/live","key":"k1","use_auth":true,"username":"ann","password":"pw"})");
	Open();

	EXPECT_TRUE(dialog->ServiceIsCustom());
	EXPECT_EQ(Ui()->customServer->text(), "rtmp://127.0.0.1/live");
	EXPECT_EQ(Ui()->key->text(), "k1");
	EXPECT_EQ(Ui()->authUsername->text(), "ann");
	EXPECT_EQ(Ui()->authPw->text(), "pw");
	EXPECT_TRUE(Ui()->useAuth->isChecked());
	EXPECT_EQ(Ui()->serverStackedWidget->currentWidget(), Ui()->customPage);
	EXPECT_FALSE(Ui()->authUsername->isHidden());
	// Filling a line edit or a check box emits the same change signals as a user's edit, so this
	// catches a load that lets them through to the change flag.
	EXPECT_FALSE(dialog->stream1Changed) << "loading marked the page changed";

	Ui()->useAuth->setChecked(false);
	// The casts give the braced list one element type. isHidden() reads the widget's own hidden
	// flag, so the result does not depend on whether the dialog or its page is on screen.
	for (QWidget *widget :
	     {static_cast<QWidget *>(Ui()->authUsernameLabel), static_cast<QWidget *>(Ui()->authUsername),
	      static_cast<QWidget *>(Ui()->authPwLabel), static_cast<QWidget *>(Ui()->authPwWidget)})
		EXPECT_TRUE(widget->isHidden()) << widget->objectName().toStdString();
	EXPECT_TRUE(dialog->stream1Changed);
}

TEST_F(StreamPageTest, CatalogueChoiceIsSavedToAPrivateServiceFile)
{
	UseService("rtmp_custom", R"({"server":"rtmp://127.0.0.1/live","key":"old"})");
	Open();

	ASSERT_TRUE(ChooseService("Tavix"));
	// Leaving the custom service swaps the address field for the server list; the next steps work
	// on that list.
	ASSERT_EQ(Ui()->serverStackedWidget->currentWidget(), Ui()->servicePage);
	// The row is found by its label while the file must hold the address behind it: "Busan" is
	// saved as the ingest-busan address. findText gives -1 for a missing row, and selecting -1
	// would clear the choice.
	int busan = Ui()->server->findText("Busan");
	ASSERT_NE(busan, -1);
	Ui()->server->setCurrentIndex(busan);
	Ui()->key->setText(SecretKey);
	Apply();

	QJsonObject saved = SavedService();
	EXPECT_EQ(saved.value("type").toString(), "rtmp_common");
	QJsonObject settings = saved.value("settings").toObject();
	EXPECT_EQ(settings.value("service").toString(), "Tavix");
	EXPECT_EQ(settings.value("server").toString(), "rtmp://ingest-busan.tavix.invalid/live");
	EXPECT_EQ(settings.value("key").toString(), SecretKey);
	EXPECT_EQ(settings.value("protocol").toString(), "RTMP");
	// The custom-server key must be absent altogether, whereas the bandwidth-test check accepts an
	// absent key as well as a stored false, because toBool() on a missing value gives false.
	EXPECT_FALSE(settings.contains("using_custom_server"));
	EXPECT_FALSE(settings.value("bwtest").toBool());

	struct stat info = {};
	ASSERT_EQ(stat(ServiceFile().toUtf8().constData(), &info), 0);
	// The mask drops the file-type bits from st_mode. 0600 leaves reading and writing to the owner
	// and nothing to group or others.
	EXPECT_EQ(info.st_mode & 0777, 0600u) << "service.json holds the stream key";

	/* The main window streams with the new service at once. */
	zoz_service_t *current = main->GetService();
	EXPECT_STREQ(zoz_service_get_type(current), "rtmp_common");
	EXPECT_STREQ(zoz_service_get_connect_info(current, ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY), SecretKey);
}

// A service that the catalogue no longer lists must not be replaced by some other row just because
// the page was opened and saved.
TEST_F(StreamPageTest, SavedServiceNameAndServerMissingFromTheCatalogueAreKept)
{
	UseService("rtmp_common", R"({"service":"Gone Service","server":"rtmp://gone.invalid/app","key":"k"})");
	Open();

	// The unknown name becomes the second service row and its address the first server row, both
	// selected, so the rows hold the stored values and a save has something to write back.
	EXPECT_EQ(Ui()->service->currentIndex(), 1);
	EXPECT_EQ(Ui()->service->currentText(), "Gone Service");
	EXPECT_EQ(Ui()->server->currentIndex(), 0);
	EXPECT_EQ(Ui()->server->currentData().toString(), "rtmp://gone.invalid/app");

	/* Saving something else on the page keeps both values. */
	Ui()->key->setText("k2");
	Apply();
	QJsonObject settings = SavedService().value("settings").toObject();
	EXPECT_EQ(settings.value("service").toString(), "Gone Service");
	EXPECT_EQ(settings.value("server").toString(), "rtmp://gone.invalid/app");
	EXPECT_EQ(settings.value("key").toString(), "k2");
}

TEST_F(StreamPageTest, SpecifyingACustomServerForACatalogueServiceIsSavedAsSuch)
{
	UseService("rtmp_common", R"({"service":"Twitch","server":"auto","key":"k"})");
	Open();

	// The entry is recognised by a marker in its item data, not by its label. The marker stands
	// for "use the address typed below" and is not itself an address.
	int marker = Ui()->server->findData(CustomServerMarker());
	ASSERT_NE(marker, -1) << "Twitch offers the custom-server entry";
	EXPECT_TRUE(Ui()->serviceCustomServer->isHidden());
	Ui()->server->setCurrentIndex(marker);
	EXPECT_FALSE(Ui()->serviceCustomServer->isHidden());
	Ui()->serviceCustomServer->setText("rtmp://127.0.0.1:1935/app");
	Apply();

	// The typed address takes the place of the list's value under "server", and the extra flag is
	// what lets a later load tell it from a catalogue address.
	QJsonObject settings = SavedService().value("settings").toObject();
	EXPECT_TRUE(settings.value("using_custom_server").toBool());
	EXPECT_EQ(settings.value("server").toString(), "rtmp://127.0.0.1:1935/app");
	EXPECT_FALSE(SavedService().value("settings").toObject().value("server").toString().contains("241da255"));

	/* Reopening shows the same choice. */
	dialog.reset();
	// The first dialog is destroyed beforehand, so the fields of the new one can get their values
	// only from the saved service.
	Open();
	EXPECT_EQ(Ui()->server->currentData(), QVariant(CustomServerMarker()));
	EXPECT_EQ(Ui()->serviceCustomServer->text(), "rtmp://127.0.0.1:1935/app");

	/* A service without the entry does not offer it. */
	ASSERT_TRUE(ChooseService("Tavix"));
	EXPECT_EQ(Ui()->server->findData(CustomServerMarker()), -1);
}

TEST_F(StreamPageTest, CustomAddressDecidesProtocolNetworkOptionsAndStreamTracks)
{
	UseService("rtmp_custom", R"({"server":"rtmp://127.0.0.1/live","key":"k"})");
	Open();
	// findChild gives null when the dialog has no widget of that name; the checks in the loop are
	// skipped in that case instead of dereferencing null.
	QStackedWidget *tracks = dialog->findChild<QStackedWidget *>("advStreamTrackWidget");
	QWidget *multi = dialog->findChild<QWidget *>("streamMultiTracks");
	QWidget *bindToIP = dialog->findChild<QWidget *>("bindToIP");

	struct Case {
		const char *address;
		const char *protocol;
	} cases[] = {
		{"rtmp://127.0.0.1/live", "RTMP"}, {"rtmps://127.0.0.1/live", "RTMPS"}, {"srt://127.0.0.1:9000", "SRT"},
		{"rist://127.0.0.1:9000", "RIST"}, {"SRT://127.0.0.1:9000", "RTMP"},    {"", "RTMP"},
	};
	for (const Case &c : cases) {
		Ui()->customServer->setText(c.address);
		EXPECT_EQ(dialog->protocol, c.protocol) << c.address;
		// "RTMPS" contains "RTMP", so both RTMP forms count here. For SRT and RIST the
		// bind-address row is hidden and the stream tracks switch to the multi-track page.
		bool rtmp = QString(c.protocol).contains("RTMP");
		if (bindToIP)
			EXPECT_EQ(bindToIP->isHidden(), !rtmp) << c.address;
		if (tracks && multi)
			EXPECT_EQ(tracks->currentWidget() == multi, !rtmp) << c.address;
	}
}

// Choosing the show-all row is a command rather than a service: the list is refilled and the
// earlier service must be selected again.
TEST_F(StreamPageTest, ShowAllListsEveryServiceSortedAndKeepsTheChoice)
{
	UseService("rtmp_common", R"({"service":"Tavix","server":"rtmp://ingest-seoul.tavix.invalid/live"})");
	Open();
	ASSERT_EQ(Ui()->service->findText("Dacast"), -1) << "the short list holds only common services";
	// Special rows carry a number as item data, 1 for show-all, while plain service rows carry
	// none. That keeps the lookup independent of the translated label.
	int showAll = Ui()->service->findData(QVariant(1));
	ASSERT_NE(showAll, -1);

	Ui()->service->setCurrentIndex(showAll);
	// Closes the drop-down list in case the choice opened it; the call does nothing when no list
	// is open.
	Ui()->service->hidePopup();

	EXPECT_EQ(Ui()->service->currentText(), "Tavix");
	EXPECT_EQ(Ui()->service->findData(QVariant(1)), -1) << "the show-all entry is gone";
	QStringList names;
	for (int i = 0; i < Ui()->service->count(); i++) {
		// Rows with item data are special entries placed outside the alphabetical order, so they
		// are left out before the order is compared.
		if (!Ui()->service->itemData(i).isValid())
			names << Ui()->service->itemText(i);
	}
	QStringList sorted = names;
	// The comparison ignores case, so the expected order does not put every capital letter ahead
	// of the small ones.
	sorted.sort(Qt::CaseInsensitive);
	EXPECT_EQ(names, sorted);
	EXPECT_TRUE(names.contains("Dacast"));
	EXPECT_TRUE(names.contains("Amazon IVS"));
}

TEST_F(StreamPageTest, KeyLabelAndLinksFollowTheService)
{
	UseService("rtmp_common", R"({"service":"Tavix","server":"rtmp://ingest-seoul.tavix.invalid/live"})");
	Open();
	EXPECT_FALSE(Ui()->getStreamKeyButton->isHidden());
	EXPECT_EQ(Ui()->getStreamKeyButton->targetUrl().toString(), "https://www.tavix.invalid/studio/stream-key");
	EXPECT_FALSE(Ui()->moreInfoButton->isHidden());
	EXPECT_EQ(Ui()->streamKeyLabel->text(), QTStr("Basic.AutoConfig.StreamPage.StreamKey"));

	// Switching to a service without these links must hide both buttons again, or they would keep
	// leading to the previous service's pages.
	ASSERT_TRUE(ChooseService("Twitch"));
	EXPECT_TRUE(Ui()->getStreamKeyButton->isHidden());
	EXPECT_TRUE(Ui()->moreInfoButton->isHidden());

	Ui()->service->setCurrentIndex(0);
	EXPECT_TRUE(Ui()->moreInfoButton->isHidden());
	// In this row the label also carries a help link around or beside its caption, so the text is
	// searched for its parts instead of being compared whole.
	EXPECT_TRUE(Ui()->streamKeyLabel->text().contains(QTStr("Basic.AutoConfig.StreamPage.StreamKey")));
	EXPECT_TRUE(Ui()->streamKeyLabel->text().contains("help"));
	// With this property off, a QLabel does not open a clicked link itself but emits
	// linkActivated, which leaves the decision to the program.
	EXPECT_FALSE(Ui()->streamKeyLabel->openExternalLinks()) << "links go through the web-address check";
}

TEST_F(StreamPageTest, KeyStaysMaskedUntilShownAndIsNeverLogged)
{
	UseService("rtmp_common", R"({"service":"Tavix","server":"rtmp://ingest-seoul.tavix.invalid/live"})");
	// Capturing begins before the dialog opens, so messages from loading, editing and saving are
	// all included.
	LogCapture log;
	Open();
	EXPECT_EQ(Ui()->key->echoMode(), QLineEdit::Password);
	EXPECT_EQ(Ui()->authPw->echoMode(), QLineEdit::Password);

	// The button's caption names what the next click does: "Hide" while the key is readable,
	// "Show" while it is masked.
	Ui()->show->click();
	EXPECT_EQ(Ui()->key->echoMode(), QLineEdit::Normal);
	EXPECT_EQ(Ui()->show->text(), QTStr("Hide"));
	Ui()->show->click();
	EXPECT_EQ(Ui()->key->echoMode(), QLineEdit::Password);
	EXPECT_EQ(Ui()->show->text(), QTStr("Show"));

	Ui()->key->setText(SecretKey);
	Apply();
	// The dialog is destroyed before the log is searched, so anything written during its teardown
	// is searched too.
	dialog.reset();
	EXPECT_FALSE(log.Contains(SecretKey));
}

TEST_F(StreamPageTest, MultitrackSwitchResetsOutputsOnlyWhenItChanges)
{
	UseService("rtmp_custom", R"({"server":"rtmp://127.0.0.1/live","key":"k"})");
	main->ResetOutputs();
	// Without an output handler there would be nothing to reset, and a count of zero further down
	// would prove nothing.
	ASSERT_NE(main->GetOutputHandler(), nullptr);
	Open();

	/* Every output reset ends by announcing the replay buffer's availability. */
	QSignalSpy resets(main.get(), &ZOZBasic::ReplayBufEnabled);
	Ui()->key->setText("k2");
	Apply();
	EXPECT_EQ(resets.count(), 0) << "saving without a multitrack change reset the outputs";
	// A read of the value would give false for a missing key as well as for a stored false; this
	// asks whether the key was written at all.
	EXPECT_FALSE(config_has_user_value(profile, "Stream1", "EnableMultitrackVideo"));

	Ui()->enableMultitrackVideo->setChecked(true);
	Apply();
	EXPECT_EQ(resets.count(), 1);
	EXPECT_TRUE(config_get_bool(profile, "Stream1", "EnableMultitrackVideo"));
}

TEST_F(StreamPageTest, MultitrackKeysRoundTripAndTheSwitchIsDroppedForServicesWithoutIt)
{
	config_set_bool(profile, "Stream1", "EnableMultitrackVideo", true);
	config_set_int(profile, "Stream1", "MultitrackVideoMaximumAggregateBitrate", 9000);
	// The override is stored as a JSON object with the user's text in its "text" member, so quotes
	// and line breaks fit into one profile value. Here {"text":"{\"a\":1}"} loads as {"a":1}.
	config_set_string(profile, "Stream1", "MultitrackVideoConfigOverride", R"({"text":"{\"a\":1}"})");
	UseService("rtmp_custom", R"({"server":"rtmp://127.0.0.1/live","key":"k"})");
	Open();
	EXPECT_EQ(Ui()->multitrackVideoMaximumAggregateBitrate->value(), 9000);
	EXPECT_EQ(Ui()->multitrackVideoConfigOverride->toPlainText(), R"({"a":1})");

	// The new text is not valid JSON by itself, which shows that it is carried as a plain string
	// and not parsed on saving.
	Ui()->multitrackVideoConfigOverride->setPlainText("line \"two\"");
	Ui()->multitrackVideoMaximumVideoTracks->setValue(3);
	Apply();
	// The stored value is parsed before the comparison, so the test does not depend on the spacing
	// or escaping chosen by the writer.
	QJsonObject override =
		QJsonDocument::fromJson(config_get_string(profile, "Stream1", "MultitrackVideoConfigOverride"))
			.object();
	EXPECT_EQ(override.value("text").toString(), "line \"two\"");
	EXPECT_EQ(config_get_int(profile, "Stream1", "MultitrackVideoMaximumVideoTracks"), 3);

	/* A catalogue service without a multitrack configuration drops the switch. */
	ASSERT_TRUE(ChooseService("Twitch"));
	EXPECT_FALSE(Ui()->enableMultitrackVideo->isChecked());
	EXPECT_TRUE(Ui()->multitrackVideoGroupBox->isHidden());
	Apply();
	// The switch is removed from the profile instead of being stored as false.
	EXPECT_FALSE(config_has_user_value(profile, "Stream1", "EnableMultitrackVideo"));
}

TEST_F(StreamPageTest, RecommendedLimitsShowOnlyWhatTheServiceSets)
{
	UseService("rtmp_common", R"({"service":"YouTube - RTMPS","server":"rtmps://a.rtmps.youtube.com:443/live2"})");
	config_set_bool(profile, "Stream1", "IgnoreRecommended", true);
	Open();
	// A service without limits yields an empty text, yet the stored choice to ignore
	// recommendations is still loaded into its check box.
	EXPECT_EQ(Ui()->enforceSettingsLabel->text(), "");
	EXPECT_TRUE(Ui()->ignoreRecommended->isChecked());

	ASSERT_TRUE(ChooseService("Twitch"));
	// Each limit that is set adds one line, in the order video bitrate, audio bitrate, frame rate.
	// The numbers 6000, 320 and 60 come from the catalogue, so changing that entry changes this
	// text.
	EXPECT_EQ(Ui()->enforceSettingsLabel->text(),
		  QTStr("Basic.Settings.Stream.Recommended.MaxVideoBitrate").arg(6000) + "<br>" +
			  QTStr("Basic.Settings.Stream.Recommended.MaxAudioBitrate").arg(320) + "<br>" +
			  QTStr("Basic.Settings.Stream.Recommended.MaxFPS").arg(60));

	Ui()->service->setCurrentIndex(0);
	EXPECT_TRUE(Ui()->enforceSettingsLabel->isHidden());
	EXPECT_TRUE(Ui()->ignoreRecommended->isHidden());
}

TEST_F(StreamPageTest, EnforcedResolutionIsOfferedAndTakenOnYes)
{
	config_set_uint(profile, "Video", "BaseCX", 1366);
	config_set_uint(profile, "Video", "BaseCY", 768);
	config_set_uint(profile, "Video", "OutputCX", 1366);
	config_set_uint(profile, "Video", "OutputCY", 768);
	UseService("rtmp_custom", R"({"server":"rtmp://127.0.0.1/live","key":"k"})");
	Open();
	ASSERT_EQ(Ui()->outputResolution->currentText(), "1366x768");

	ASSERT_TRUE(ChooseService("Tavix"));
	// No answer is prepared here, so the fixture's default reply is used, and the outcome below
	// shows that it accepts.
	EXPECT_EQ(boxes.asked, 1);
	// The service allows a fixed set of three sizes, so free text is switched off. 1366x768 is not
	// among them and gives way to 1280x720, which also marks the video page for saving.
	EXPECT_FALSE(Ui()->outputResolution->isEditable());
	EXPECT_EQ(Ui()->outputResolution->count(), 3);
	EXPECT_EQ(Ui()->outputResolution->currentText(), "1280x720");
	EXPECT_TRUE(dialog->videoChanged);
}

TEST_F(StreamPageTest, OpeningOnAFreshProfilesOutputAsksNothingAndTakesTheNearestAllowed)
{
	/* What a fresh profile takes beside a 1366x768 screen, which the service does not list. */
	config_set_uint(profile, "Video", "BaseCX", 1366);
	config_set_uint(profile, "Video", "BaseCY", 768);
	// 1366 / 1.25 = 1092.8 and 768 / 1.25 = 614.4, cut down to 1092x614.
	config_set_uint(profile, "Video", "OutputCX", 1092);
	config_set_uint(profile, "Video", "OutputCY", 614);
	// The restricting service is already the saved one, so the size is adjusted while the dialog
	// loads and not in answer to a choice by the user.
	UseService("rtmp_common", R"({"service":"Tavix","server":"rtmp://ingest-seoul.tavix.invalid/live","key":"k"})");
	Open();
	// Lets queued calls run, so a question put off until after loading would be counted as well.
	QCoreApplication::processEvents();
	EXPECT_EQ(boxes.asked, 0) << "the dialog asked about a change nobody made";
	EXPECT_EQ(Ui()->outputResolution->currentText(), "1280x720");
	EXPECT_TRUE(dialog->videoChanged);
	Apply();
	EXPECT_EQ(config_get_uint(profile, "Video", "OutputCX"), 1280u);
	EXPECT_EQ(config_get_uint(profile, "Video", "OutputCY"), 720u);
	EXPECT_EQ(boxes.asked, 0);
}

TEST_F(StreamPageTest, RefusingTheEnforcedResolutionGoesBackToThePreviousService)
{
	config_set_uint(profile, "Video", "BaseCX", 1366);
	config_set_uint(profile, "Video", "BaseCY", 768);
	config_set_uint(profile, "Video", "OutputCX", 1366);
	config_set_uint(profile, "Video", "OutputCY", 768);
	UseService("rtmp_custom", R"({"server":"rtmp://127.0.0.1/live","key":"k"})");
	Open();

	// The reply has to be set first, because the question is raised by the choice of the service.
	boxes.AnswerWith(QTStr("No"));
	ASSERT_TRUE(ChooseService("Tavix"));
	// The return to the previous service may come after the choice has returned, hence the wait.
	// The page was custom before the choice too, so the count is needed to show that the question
	// was really asked.
	ASSERT_TRUE(dockstest::WaitFor([&] { return boxes.asked >= 1 && dialog->ServiceIsCustom(); }));
	EXPECT_EQ(Ui()->outputResolution->currentText(), "1366x768");
	// The custom service takes any size, so going back must also undo the switch to a fixed list.
	EXPECT_TRUE(Ui()->outputResolution->isEditable());
}

TEST_F(StreamPageTest, EmptySignInRegistriesLeaveTheKeyPageAndDisconnectStillClearsTheKey)
{
	UseService("rtmp_common", R"({"service":"Twitch","server":"auto","key":"abc"})");
	Open();
	EXPECT_EQ(Ui()->streamStackWidget->currentIndex(), 1);
	EXPECT_FALSE(Ui()->streamKeyWidget->isHidden());
	EXPECT_TRUE(Ui()->connectAccount2->isHidden());
	EXPECT_TRUE(Ui()->bandwidthTestEnable->isHidden());

	// click() works whether or not the button is showing. With no sign-in registered for the
	// service, it must leave both the sign-in and the typed key alone.
	Ui()->connectAccount->click();
	EXPECT_FALSE(dialog->auth);
	EXPECT_EQ(Ui()->key->text(), "abc");

	Ui()->disconnectAccount->click();
	// One question in total: disconnecting asks for confirmation, and the connect attempt before
	// it asked nothing.
	EXPECT_EQ(boxes.asked, 1);
	EXPECT_TRUE(Ui()->key->text().isEmpty());
	EXPECT_FALSE(main->auth);
}

TEST_F(StreamPageTest, VodTrackOptionExistsOnlyForTwitch)
{
	UseService("rtmp_common", R"({"service":"Twitch","server":"auto","key":"k"})");
	config_set_bool(profile, "AdvOut", "VodTrackEnabled", true);
	config_set_int(profile, "AdvOut", "VodTrackIndex", 3);
	Open();
	ASSERT_TRUE(dialog->vodTrackCheckbox);
	// A QPointer turns null when its widget is deleted, so the later comparison fails after a
	// rebuild even if the new check box were given the old one's address.
	QPointer<QCheckBox> first = dialog->vodTrackCheckbox;
	EXPECT_TRUE(dialog->vodTrackCheckbox->isChecked());
	// The profile counts tracks from 1 and the array from 0, so a stored index of 3 selects
	// vodTrack[2].
	ASSERT_TRUE(dialog->vodTrack[2]);
	EXPECT_TRUE(dialog->vodTrack[2]->isChecked());
	EXPECT_FALSE(dialog->vodTrack[0]->isChecked());

	dialog->RefreshVodTrackOption();
	EXPECT_EQ(dialog->vodTrackCheckbox, first) << "asked twice, the widgets were built twice";

	Ui()->service->setCurrentIndex(0);
	// The members read as null once the option is removed for another service, so code that uses
	// them has to test them first.
	EXPECT_FALSE(dialog->vodTrackCheckbox);
	EXPECT_FALSE(dialog->vodTrackContainer);
	EXPECT_FALSE(dialog->simpleVodTrack);
}

namespace {

/* A WHIP-speaking output so that the service list offers the WHIP entry; its service type does not exist. */
const char *FakeWhipName(void *)
{
	return "Fake WHIP output";
}
void *FakeWhipCreate(zoz_data_t *, zoz_output_t *)
{
	// A non-null token with no memory behind it. None of the callbacks reads the pointer, and
	// destroying it does nothing.
	return (void *)1;
}
void FakeWhipDestroy(void *) {}
bool FakeWhipStart(void *)
{
	return false;
}
void FakeWhipStop(void *, uint64_t) {}
void FakeWhipPacket(void *, encoder_packet *) {}

} // namespace

TEST_F(StreamPageTest, AServiceThatCannotBeCreatedKeepsTheOldOneAndSaysSo)
{
	// Clearing the structure leaves the callbacks that are not set below as null.
	zoz_output_info whip = {};
	whip.id = "fake_whip_output";
	whip.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_SERVICE;
	whip.protocols = "WHIP";
	whip.get_name = FakeWhipName;
	whip.create = FakeWhipCreate;
	whip.destroy = FakeWhipDestroy;
	whip.start = FakeWhipStart;
	whip.stop = FakeWhipStop;
	whip.encoded_packet = FakeWhipPacket;
	// Registration comes before the dialog opens, so that the WHIP entry is there when the service
	// list is built.
	zoz_register_output(&whip);

	UseService("rtmp_custom", R"({"server":"rtmp://127.0.0.1/live","key":"old"})");
	main->SaveService();
	// The lambda is called on the spot so that its file is closed again before Apply. It yields an
	// empty array if the file cannot be opened.
	QByteArray savedBefore = [&] {
		QFile file(ServiceFile());
		return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
	}();
	zoz_service_t *before = main->GetService();
	Open();

	int whipEntry = Ui()->service->findData(QVariant(3));
	ASSERT_NE(whipEntry, -1);
	Ui()->service->setCurrentIndex(whipEntry);
	EXPECT_TRUE(dialog->ServiceIsWhip());
	EXPECT_EQ(Ui()->streamKeyLabel->text(), QTStr("Basic.AutoConfig.StreamPage.BearerToken"));
	Ui()->customServer->setText("https://127.0.0.1/whip");
	Ui()->key->setText("token");
	// An unrelated change on the same page. It shows that a failed service stops the whole save
	// and does not leave the profile half updated.
	Ui()->ignoreRecommended->setChecked(true);

	// Earlier steps may have raised boxes, so only the increase caused by Apply is checked.
	int asked = boxes.asked;
	Apply();
	EXPECT_EQ(boxes.asked, asked + 1) << "the failure went unreported";
	// Comparing the pointers shows that the main window still holds the very same service, not a
	// fresh one with equal settings.
	EXPECT_EQ(main->GetService(), before);
	QFile file(ServiceFile());
	ASSERT_TRUE(file.open(QIODevice::ReadOnly));
	EXPECT_EQ(file.readAll(), savedBefore);
	EXPECT_FALSE(config_has_user_value(profile, "Stream1", "IgnoreRecommended"));
}

TEST_F(StreamPageTest, AudioFallbackSwapsAacAndOpus)
{
	EXPECT_EQ(FallbackAudioEncoder("ffmpeg_aac"), "ffmpeg_opus");
	EXPECT_EQ(FallbackAudioEncoder("ffmpeg_opus"), "ffmpeg_aac");
	// An encoder that is neither of the two gets the AAC one, so the result is a usable name for
	// unknown input too.
	EXPECT_EQ(FallbackAudioEncoder("no_such_encoder"), "ffmpeg_aac");
}
