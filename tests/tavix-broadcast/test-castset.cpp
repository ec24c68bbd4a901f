/* The broadcast panel against the stand-in: loading the host's settings, the stream-start gate, and saving. */

#include "cast-fixture.hpp"

#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/broadcast/CastSet.hpp"
#include "tavix/broadcast/CastSetPage.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class CastSetTest : public CastFixture {
protected:
	/* A panel of the signed-in host, with topics and settings loaded. */
	std::unique_ptr<CastSet> loadedPanel()
	{
		// Creating the panel starts the load of the topics. Its three entries are awaited first,
		// so that the stored topic can be selected when the settings arrive.
		auto panel = std::make_unique<CastSet>();
		auto *topics = panel->findChild<QComboBox *>("cbTopic");
		EXPECT_TRUE(waitUntil([&] { return topics->count() == 3; }));
		// Earlier panels of the same test have asked this endpoint too, so the wait below looks
		// for a request beyond this count.
		const int before = int(requestsTo("/bt-live-stream-setting-info").size());
		panel->setCastInfo();
		EXPECT_TRUE(waitUntil([&] {
			return requestsTo("/bt-live-stream-setting-info").size() > before &&
			       ServiceState::instance()->streamingInfo;
		}));
		QTest::qWait(50);
		return panel;
	}

	void setPassword(CastSet *panel, const QString &password)
	{
		// mid() past the end gives an empty string, so "12" fills two boxes and empties the other
		// two, and an empty password clears all four.
		for (int i = 0; i < 4; i++)
			panel->findChild<QLineEdit *>(QStringLiteral("lePwd_%1").arg(i + 1))
				->setText(password.mid(i, 1));
	}

	/* Clicks Apply and waits for the save to be answered (or for nothing to be sent). */
	void apply(CastSet *panel, const QString &endpoint, bool expectSent)
	{
		const qsizetype sent = requestsTo(endpoint).size();
		const size_t shown = boxes.size();
		panel->findChild<QPushButton *>("btnApply")->click();
		// A save has ended when its request is counted and a box is shown, so callers can read
		// boxes.back() afterwards. When nothing should be sent there is no event to wait for, and
		// a fixed pause gives an unwanted request time to appear.
		if (expectSent)
			ASSERT_TRUE(waitUntil(
				[&] { return requestsTo(endpoint).size() == sent + 1 && boxes.size() > shown; }));
		else
			QTest::qWait(200);
		EXPECT_EQ(requestsTo(endpoint).size(), sent + (expectSent ? 1 : 0));
	}
};

} // namespace

TEST_F(CastSetTest, LoadsTheHostsSettingsAndGatesTheStart)
{
	signIn("tavixdemo", "Demo1234!");
	auto panel = loadedPanel();
	// Filling the widgets from the stored settings must not count as a change by the host.
	EXPECT_TRUE(panel->isSaved());
	EXPECT_EQ(panel->findChild<QComboBox *>("cbTopic")->currentText(), QStringLiteral("게임"));
	EXPECT_TRUE(panel->findChild<QPushButton *>("btnWatchShow")->isChecked());
	EXPECT_FALSE(panel->findChild<QPushButton *>("btnHostVisit")->isChecked());
	EXPECT_TRUE(panel->findChild<QPushButton *>("btnGiftListShow")->isChecked());

	EXPECT_TRUE(panel->checkStreamStart());
	EXPECT_TRUE(boxes.empty());

	/* Any unsaved change refuses the start until it is applied. */
	panel->findChild<QPushButton *>("btnGiftVoice")->click();
	EXPECT_FALSE(panel->checkStreamStart());
	ASSERT_FALSE(boxes.empty());
	EXPECT_EQ(boxes.back().info.reason, QStringLiteral("변경된 정보를 저장 후 라이브를 시작해주세요."));

	apply(panel.get(), "/user-boilerplate-text-proc", true);
	EXPECT_EQ(boxes.back().info.subTitle, QStringLiteral("저장 하였습니다."));
	EXPECT_TRUE(panel->checkStreamStart());
	// The value is read back from the service, so it shows that the save arrived and not just that
	// the switch is on.
	EXPECT_EQ(storedSettings()->is_tts, QStringLiteral("Y"));
}

TEST_F(CastSetTest, ApplyKeepsTheStoredTitle)
{
	signIn("tavixdemo", "Demo1234!");
	auto panel = loadedPanel();
	EXPECT_EQ(panel->findChild<QLineEdit *>("leTitle")->text(), QStringLiteral("데모 방송"));
	// The full save sends the title together with the changed switch. If the title box had not
	// been filled from the stored settings, this click and Apply would wipe the title.
	panel->findChild<QPushButton *>("btnGiftVoice")->click();
	apply(panel.get(), "/user-boilerplate-text-proc", true);
	EXPECT_EQ(requestsTo("/user-boilerplate-text-proc").last().value("body").toObject().value("subject").toString(),
		  QStringLiteral("데모 방송"));
	EXPECT_EQ(storedSettings()->subject, QStringLiteral("데모 방송"));
}

TEST_F(CastSetTest, AFailedLoadKeepsApplyOffUntilALoadSucceeds)
{
	signIn("tavixdemo", "Demo1234!");
	/* The host's stored settings, as the dialog may have loaded them meanwhile: the panel's own widgets still
	 * hold defaults. */
	ServiceState::instance()->setUserStreamingInfo(storedSettings());
	// loadAgain is the host's answer to the question whether to load again.
	struct Case {
		const char *what;
		bool loadAgain;
	};
	const Case cases[] = {{"the host closes the offer, then presses Cancel", false},
			      {"the host takes the offer", true}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		auto panel = std::make_unique<CastSet>();
		auto *topics = panel->findChild<QComboBox *>("cbTopic");
		ASSERT_TRUE(waitUntil([&] { return topics->count() == 3; }));
		auto *applyButton = panel->findChild<QPushButton *>("btnApply");
		// The failure is set for one load, so the load after it succeeds.
		ASSERT_TRUE(standin->setScenario("settings_load_fails", 1));
		boxes.clear();
		// The presenter returns this member at the moment the box comes up, so it has to be set
		// before the load starts.
		answer = c.loadAgain;
		const qsizetype loads = requestsTo("/bt-live-stream-setting-info").size();
		panel->setCastInfo();
		ASSERT_TRUE(waitUntil([&] { return !boxes.empty(); }));
		EXPECT_EQ(boxes[0].kind, BTMessageBox::Question) << "the host is offered to load again";
		EXPECT_EQ(boxes[0].info.title, QStringLiteral("방송정보"));
		// After a refusal Apply stays off, and a click on it sends nothing. Cancel then starts the
		// second load, which the other case gets from the answer itself.
		if (!c.loadAgain) {
			EXPECT_FALSE(applyButton->isEnabled());
			apply(panel.get(), "/user-boilerplate-text-proc", false);
			panel->findChild<QPushButton *>("btnCancel")->click();
		}
		// Both cases end with exactly two loads, the failed one and the one that succeeds and
		// turns Apply on.
		ASSERT_TRUE(waitUntil([&] {
			return requestsTo("/bt-live-stream-setting-info").size() == loads + 2 &&
			       applyButton->isEnabled();
		}));
		EXPECT_EQ(boxes.size(), 1u);
		EXPECT_EQ(panel->findChild<QLineEdit *>("leTitle")->text(), QStringLiteral("데모 방송"));
		EXPECT_TRUE(panel->isSaved());
	}
	answer = true;
}

/* A save the service answers only after the studio stopped waiting is stored all the same: the host is told that
 * it is not known, never that it failed. */
TEST_F(CastSetTest, ASaveAnsweredTooLateIsNotCalledFailed)
{
	// dialog picks the settings dialog or the panel, and live picks between the live update and
	// the full save, which go to different endpoints.
	struct Case {
		const char *what;
		bool dialog;
		bool live;
		const char *endpoint;
	};
	const Case cases[] = {
		{"panel, full save", false, false, "/user-boilerplate-text-proc"},
		{"panel, live update", false, true, "/vozo-setting-update"},
		{"dialog, full save", true, false, "/user-boilerplate-text-proc"},
		{"dialog, live update", true, true, "/vozo-setting-update"},
	};
	signIn("tavixdemo", "Demo1234!");
	createLive();
	ServiceState *state = ServiceState::instance();
	int n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The fixture's probe reads this member, so it must be right before the form is built and
		// saved. createLive() left it true.
		live = c.live;
		// A new title for each case ("늦은 저장 1", "늦은 저장 2") keeps the final check from being met by
		// the save of the case before.
		const QString title = QStringLiteral("늦은 저장 %1").arg(++n);
		std::unique_ptr<CastSet> panel;
		std::unique_ptr<CastSetPage> dialog;
		// Panel and dialog both call their title box leTitle, so one pointer serves for either.
		QWidget *form = nullptr;
		if (c.dialog) {
			const qsizetype loads = requestsTo("/bt-live-stream-setting-info").size();
			dialog = std::make_unique<CastSetPage>();
			dialog->setTopicInfo();
			ASSERT_TRUE(
				waitUntil([&] { return requestsTo("/bt-live-stream-setting-info").size() > loads; }));
			// The settings must have reached the dialog before the title is set, or their arrival
			// would overwrite it.
			QTest::qWait(100);
			form = dialog.get();
		} else {
			panel = loadedPanel();
			form = panel.get();
		}
		form->findChild<QLineEdit *>("leTitle")->setText(title);
		state->requestTimeoutMs = 300;
		ASSERT_TRUE(standin->control("POST", "/_control/scenario",
					     {{"name", "settings_save_held"}, {"count", 1}, {"delay_ms", 60000}})
				    .status == 200);
		boxes.clear();
		const qsizetype saves = requestsTo(c.endpoint).size();
		if (dialog)
			dialog->applyCastInfo();
		else
			panel->findChild<QPushButton *>("btnApply")->click();
		ASSERT_TRUE(waitUntil([&] { return !boxes.empty(); }));
		// The normal limit is put back before storedSettings() sends its own request below.
		state->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
		// One request means the studio did not send the save again by itself after giving up.
		EXPECT_EQ(requestsTo(c.endpoint).size(), saves + 1);
		EXPECT_EQ(boxes[0].info.reason, QStringLiteral("저장 여부를 확인하지 못했습니다."));
		EXPECT_FALSE(boxes[0].info.title.contains(QStringLiteral("실패"))) << boxes[0].info.title.toStdString();
		/* The service makes the save once it gets to it. */
		ASSERT_EQ(standin->control("POST", "/_control/held/release").status, 200);
		// Had the save been called failed, this stored title would contradict the message.
		EXPECT_EQ(storedSettings()->subject, title);
	}
}

TEST_F(CastSetTest, NewHostMayStartOnceSaved)
{
	signIn("tavixrecover", "Recover1234!");
	auto panel = loadedPanel();
	// loadedPanel() waits for streamingInfo, so this host has a record as well. An empty one does
	// not count as saved, and the refusal gives another reason than the one for unsaved changes.
	EXPECT_FALSE(panel->isSaved());
	EXPECT_FALSE(panel->checkStreamStart());
	EXPECT_EQ(boxes.back().info.reason, QStringLiteral("라이브 정보를 저장 후 시작해주세요."));

	panel->findChild<QLineEdit *>("leTitle")->setText(QStringLiteral("첫 방송"));
	apply(panel.get(), "/user-boilerplate-text-proc", true);
	/* The empty record's type flags go out as "N": the service takes only "Y" and "N". */
	const QJsonObject body = requestsTo("/user-boilerplate-text-proc").last().value("body").toObject();
	EXPECT_EQ(body.value("vozo_contest_yn").toString(), QStringLiteral("N"));
	EXPECT_EQ(body.value("vozo_excel_yn").toString(), QStringLiteral("N"));
	EXPECT_EQ(boxes.back().info.subTitle, QStringLiteral("저장 하였습니다."));
	EXPECT_TRUE(panel->checkStreamStart()) << "settings stored on the service allow the start";
	const auto stored = storedSettings();
	ASSERT_TRUE(stored);
	EXPECT_EQ(stored->subject, QStringLiteral("첫 방송"));
	// The test picks no topic, so this is the one the panel had selected by itself.
	EXPECT_EQ(stored->theme_cd, QStringLiteral("T01"));
}

TEST_F(CastSetTest, AfterARestartShowsThePrivateModeTheServiceHolds)
{
	signIn("tavixdemo", "Demo1234!");
	{
		auto panel = loadedPanel();
		panel->findChild<QPushButton *>("btnPrivate")->click();
		setPassword(panel.get(), QStringLiteral("4821"));
		apply(panel.get(), "/user-boilerplate-text-proc", true);
		ASSERT_EQ(storedSettings()->passwd, QStringLiteral("4821"));
	}
	/* A new run knows nothing but what the service returns. */
	ServiceState *state = ServiceState::instance();
	// Signing out also resets the private mode, which the next line makes sure of. Otherwise the
	// checks at the end could pass on values left from before.
	state->clearSignIn();
	ASSERT_FALSE(state->privateVozo);
	signIn("tavixdemo", "Demo1234!");
	auto panel = loadedPanel();
	EXPECT_TRUE(panel->findChild<QPushButton *>("btnPrivate")->isChecked());
	QString shown;
	// The boxes are numbered from 1 and hold one character each, so joining them in order gives
	// the password.
	for (int i = 1; i <= 4; i++)
		shown += panel->findChild<QLineEdit *>(QStringLiteral("lePwd_%1").arg(i))->text();
	EXPECT_EQ(shown, QStringLiteral("4821"));
	// Loading has to set the shared state as well as the widgets.
	EXPECT_TRUE(state->privateVozo);
	EXPECT_EQ(state->privatePassword, QStringLiteral("4821"));
	EXPECT_TRUE(panel->checkStreamStart());
}

TEST_F(CastSetTest, PrivatePasswordRules)
{
	// sent tells whether the save may go out, and storedPassword is what the request and the
	// service must then hold.
	struct Case {
		bool live;
		bool privateOn;
		const char *password;
		bool sent;
		const char *storedPassword;
	};
	// The same three cases run off air and on air: two characters are refused, four letters or
	// digits are saved, and switching private off stores an empty password.
	const Case cases[] = {
		{false, true, "12", false, ""}, {false, true, "a1b2", true, "a1b2"}, {false, false, "", true, ""},
		{true, true, "12", false, ""},  {true, true, "9x9x", true, "9x9x"},  {true, false, "", true, ""},
	};
	signIn("tavixdemo", "Demo1234!");
	createLive();
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message()
			     << "live " << c.live << " private " << c.privateOn << " password " << c.password);
		live = c.live;
		auto panel = loadedPanel();
		auto *privateSwitch = panel->findChild<QPushButton *>("btnPrivate");
		// The switch opens as the case before stored it, and a click turns it round. After "a1b2"
		// the panel opens private, so the next case clicks once to make it public; clicking
		// without this check could set the opposite.
		if (privateSwitch->isChecked() != c.privateOn)
			privateSwitch->click();
		setPassword(panel.get(), QString::fromUtf8(c.password));
		const QString endpoint = c.live ? "/vozo-setting-update" : "/user-boilerplate-text-proc";
		apply(panel.get(), endpoint, c.sent);
		// A refused save has no request of its own, so the body and the stored values are not
		// compared.
		if (!c.sent) {
			EXPECT_EQ(boxes.back().info.subTitle, QStringLiteral("비공개 패스워드를 4자리 입력해주세요."));
			continue;
		}
		const QJsonObject body = requestsTo(endpoint).last().value("body").toObject();
		EXPECT_EQ(body.value("passwd").toString(), QString::fromUtf8(c.storedPassword));
		// The request, the service and the shared state all have to agree after a save.
		EXPECT_EQ(storedSettings()->passwd, QString::fromUtf8(c.storedPassword));
		EXPECT_EQ(ServiceState::instance()->privateVozo, c.privateOn);
	}
}

TEST_F(CastSetTest, LiveUpdateAsksBeforeCancellingAnItem)
{
	signIn("tavixdemo", "Demo1234!");
	createLive();
	ServiceState *state = ServiceState::instance();
	// The running item carries just its number. The name in the question comes from the catalogue
	// entry with the same number.
	auto running = QSharedPointer<ItemUseEnd>::create();
	running->item_sn = 2;
	state->activeItems = {running};
	auto catalogue = QSharedPointer<ItemInfo>::create();
	catalogue->item_sn = 2;
	catalogue->item_nm = QStringLiteral("<b>부스터</b>");
	state->items = {catalogue};

	auto panel = loadedPanel();
	// Going private while an item runs on a live is the change that brings up the question.
	panel->findChild<QPushButton *>("btnPrivate")->click();
	setPassword(panel.get(), QStringLiteral("1234"));
	answer = false;
	apply(panel.get(), "/vozo-setting-update", false);
	ASSERT_FALSE(boxes.empty());
	EXPECT_EQ(boxes.back().kind, BTMessageBox::Question);
	// The item's name appears in the text character for character, tags included.
	EXPECT_TRUE(boxes.back().info.reason.startsWith(QStringLiteral("<b>부스터</b> 아이템이 적용된 라이브입니다.")));
	answer = true;
	// The refusal left the switch and the password as they were, so the same click now sends the
	// update.
	apply(panel.get(), "/vozo-setting-update", true);
	state->activeItems.clear();
	state->items.clear();
}

TEST_F(CastSetTest, CountersFavouritesAndEndOfLive)
{
	signIn("tavixdemo", "Demo1234!");
	createLive();
	auto panel = loadedPanel();
	panel->setFavoriteCount();
	auto *favourites = panel->findChild<QLabel *>("lbBookMark");
	EXPECT_TRUE(waitUntil([&] { return favourites->text() == QStringLiteral("128명"); }));
	// The label is read straight after the signal with no wait, so the panel has to update it
	// within the emit. 1000 is shown with a thousands separator.
	emit SignalDispatcher::instance()->changedBookMark(1000);
	EXPECT_EQ(favourites->text(), QStringLiteral("1,000명"));
	// This call makes the panel ask the service for the count, so the label is awaited.
	panel->on_socket_Dn();
	auto *honey = panel->findChild<QLabel *>("lbPointCnt");
	EXPECT_TRUE(waitUntil([&] { return honey->text() == QStringLiteral("50개"); }));
	// The path ends with the key that createLive() stored. The first seven characters, "Bearer ",
	// are compared and not the token itself.
	EXPECT_EQ(requestsTo(QStringLiteral("/vozo-vod-star-use-list/%1").arg(ServiceState::instance()->vodKey))
			  .last()
			  .value("headers")
			  .toObject()
			  .value("authorization")
			  .toString()
			  .left(7),
		  QStringLiteral("Bearer "));

	panel->StreamingStart();
	EXPECT_FALSE(panel->findChild<QPushButton *>("btnHostVisit")->isEnabled());
	EXPECT_FALSE(panel->findChild<QPushButton *>("pushButton")->isEnabled());
	panel->StreamingStop();
	// The zeros are read before the event loop runs again. A wait placed before this line could
	// let the fresh favourites count replace the 0.
	EXPECT_EQ(favourites->text(), QStringLiteral("0"));
	EXPECT_EQ(honey->text(), QStringLiteral("0"));
	EXPECT_TRUE(panel->findChild<QPushButton *>("pushButton")->isEnabled());
	/* The live's counters stay at 0; the host's favourites come back from the service. */
	EXPECT_TRUE(waitUntil([&] { return favourites->text() == QStringLiteral("128명"); }));
	// Read again after the favourites have returned, to show that this counter was not loaded
	// along with them.
	EXPECT_EQ(honey->text(), QStringLiteral("0"));
}
