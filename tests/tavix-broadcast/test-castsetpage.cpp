/* The live settings dialog against the stand-in: its load chain, Apply enabling and the saved request bodies. */

#include "cast-fixture.hpp"

#include "tavix/broadcast/CastSetPage.hpp"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Drives the dialog through its load chain and puts chosen settings on the service beforehand. A
// test signs in first, since loading and storing both act for the signed-in host.
class CastSetPageTest : public CastFixture {
protected:
	/* A dialog whose load chain has ended. */
	std::unique_ptr<CastSetPage> loadedDialog()
	{
		// The settings are the last request of the chain that setTopicInfo() starts. Earlier
		// dialogs have asked for them too, so the wait needs the count from before.
		const qsizetype before = requestsTo("/bt-live-stream-setting-info").size();
		auto dialog = std::make_unique<CastSetPage>();
		dialog->setTopicInfo();
		EXPECT_TRUE(waitUntil([&] { return requestsTo("/bt-live-stream-setting-info").size() > before; }));
		QTest::qWait(100);
		return dialog;
	}

	template <class W> W *child(CastSetPage *dialog, const char *name)
	{
		// A missing widget, or one of another class, is reported by its name, which a crash on the
		// null pointer would not tell.
		auto *widget = dialog->findChild<W *>(QString::fromLatin1(name));
		EXPECT_TRUE(widget) << name;
		return widget;
	}

	/* Sets a host's stored settings on the stand-in through the full save. */
	void storeSettings(const std::function<void(REQ::CAST::UserBoilerplateTextReq &)> &edit)
	{
		REQ::CAST::UserBoilerplateTextReq request;
		request.is_boilerplate_text = "N";
		request.kind = "1";
		request.vozo_contest_yn = "N";
		request.vozo_excel_yn = "N";
		request.theme_cd = "T01";
		request.max_viewer = 100;
		// The edit runs last, so a test can replace any of the values set above.
		edit(request);
		bool done = false;
		ApiClient::instance()->user_boilerplate_text_proc(
			request, [&](const RES::CAST::UserBoilerplateTextRes &) { done = true; },
			[&](const QString &message) {
				ADD_FAILURE() << message.toStdString();
				done = true;
			});
		ASSERT_TRUE(waitUntil([&] { return done; }));
	}

	// There must have been at least one request to the endpoint, since last() cannot be used on an
	// empty list.
	QJsonObject lastBody(const QString &endpoint) { return requestsTo(endpoint).last().value("body").toObject(); }
};

} // namespace

TEST_F(CastSetPageTest, LoadsTypeFanLevelsAndTimeLimit)
{
	struct Case {
		const char *kind;
		qint64 minutes;
		const char *typeShown;
		int limitIndex;
		bool limitVisible;
		bool mcButtons;
	};
	// The limit list goes in steps of 30 minutes: 90 gives entry 3 and 30 gives entry 1. Types
	// other than "9" hide the list and show entry 0.
	const Case cases[] = {
		{"9", 90, "대결", 3, true, true},
		{"9", 30, "대결", 1, true, true},
		{"10", 0, "엑셀", 0, false, true},
		{"1", 0, "일반", 0, false, false},
	};
	signIn("tavixdemo", "Demo1234!");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.kind);
		storeSettings([&](REQ::CAST::UserBoilerplateTextReq &r) {
			r.kind = c.kind;
			// The two flags have to match the type: "9" goes with the contest flag and "10" with
			// the excel flag, and "1" sets neither.
			r.vozo_contest_yn = QString::fromLatin1(c.kind) == "9" ? "Y" : "N";
			r.vozo_excel_yn = QString::fromLatin1(c.kind) == "10" ? "Y" : "N";
			r.vozo_broadcast_time = c.minutes;
			r.allow_fan_chatting_level = 7;
		});
		auto dialog = loadedDialog();
		// isVisible() is false for every child of a window that is not shown, so the visibility
		// checks need this.
		dialog->show();
		EXPECT_EQ(child<QComboBox>(dialog.get(), "cbCasttype")->currentText(), QString::fromUtf8(c.typeShown));
		EXPECT_EQ(child<QComboBox>(dialog.get(), "cbVozoLimitShow")->currentIndex(), c.limitIndex);
		EXPECT_EQ(child<QFrame>(dialog.get(), "frame_VozoLimit")->isVisible(), c.limitVisible);
		EXPECT_EQ(child<QPushButton>(dialog.get(), "btnHostReg")->isVisible(), c.mcButtons);
		EXPECT_EQ(child<QFrame>(dialog.get(), "frame_password")->isVisible(), !c.mcButtons);
		auto *fan = child<QComboBox>(dialog.get(), "cbFanLevel");
		EXPECT_EQ(fan->count(), 101) << "150 grades offer the levels 1 to 100";
		EXPECT_EQ(fan->itemText(100), QStringLiteral("FAN 100"));
		// Entry 0 is not a level, which makes 101 entries and puts level 7 at index 7.
		EXPECT_EQ(fan->currentIndex(), 7);
		// Filling the widgets while loading must not count as a change.
		EXPECT_FALSE(child<QPushButton>(dialog.get(), "pushButton_OK")->isEnabled());
	}
}

TEST_F(CastSetPageTest, ApplyEnabling)
{
	// Each change is a function on the dialog, so the same list can be run again on the dialog
	// whose load failed.
	struct Case {
		const char *what;
		std::function<void(CastSetPage *)> change;
	};
	const Case cases[] = {
		{"title", [](CastSetPage *d) { d->findChild<QLineEdit *>("leTitle")->setText("새 제목"); }},
		{"switch", [](CastSetPage *d) { d->findChild<QPushButton *>("btnHostVisit")->click(); }},
		{"fan level", [](CastSetPage *d) { d->findChild<QComboBox *>("cbFanLevel")->setCurrentIndex(3); }},
		{"topic", [](CastSetPage *d) { d->findChild<QComboBox *>("cbTopic")->setCurrentIndex(2); }},
		{"private", [](CastSetPage *d) { d->findChild<QPushButton *>("btnPrivate")->click(); }},
		{"type", [](CastSetPage *d) { d->findChild<QComboBox *>("cbCasttype")->setCurrentIndex(2); }},
	};
	signIn("tavixdemo", "Demo1234!");
	// With an empty stored title, the cases that leave the title alone show that Apply does not
	// wait for one.
	storeSettings([](REQ::CAST::UserBoilerplateTextReq &r) { r.subject = ""; });
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A new dialog for each case keeps an earlier change from turning Apply on.
		auto dialog = loadedDialog();
		auto *ok = child<QPushButton>(dialog.get(), "pushButton_OK");
		EXPECT_FALSE(ok->isEnabled());
		c.change(dialog.get());
		EXPECT_TRUE(ok->isEnabled());
	}

	/* A host without stored settings may apply at once. */
	signIn("tavixrecover", "Recover1234!");
	auto fresh = loadedDialog();
	EXPECT_TRUE(child<QPushButton>(fresh.get(), "pushButton_OK")->isEnabled());

	/* Settings that could not be loaded are not known: nothing the dialog shows may be saved over them. */
	signIn("tavixdemo", "Demo1234!");
	boxes.clear();
	// The error is set for one request to the settings endpoint, so it hits that step of the load
	// chain.
	ASSERT_TRUE(standin->setScenario("server_error", 1, "bt-live-stream-setting-info"));
	auto unloaded = loadedDialog();
	ASSERT_TRUE(waitUntil([&] { return !boxes.empty(); }));
	EXPECT_EQ(boxes.back().info.title, QStringLiteral("방송정보"));
	auto *ok = child<QPushButton>(unloaded.get(), "pushButton_OK");
	EXPECT_FALSE(ok->isEnabled());
	// Here the changes pile up on one dialog, and still neither one of them nor all together may
	// turn Apply on.
	for (const Case &c : cases) {
		c.change(unloaded.get());
		EXPECT_FALSE(ok->isEnabled()) << c.what;
	}
}

TEST_F(CastSetPageTest, FullSaveBodies)
{
	struct Case {
		int typeIndex;
		int limitIndex;
		const char *contest;
		const char *excel;
		qint64 minutes;
		int mcs;
	};
	// The limit is entry 2, 60 minutes, in all three cases, but just the contest type sends it and
	// the others send 0. Two MCs are chosen each time as well, and the plain type drops them.
	const Case cases[] = {
		{1, 2, "Y", "N", 60, 2},
		{2, 2, "N", "Y", 0, 2},
		{0, 2, "N", "N", 0, 0},
	};
	signIn("tavixdemo", "Demo1234!");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.typeIndex);
		auto dialog = loadedDialog();
		child<QComboBox>(dialog.get(), "cbCasttype")->setCurrentIndex(c.typeIndex);
		child<QComboBox>(dialog.get(), "cbVozoLimitShow")->setCurrentIndex(c.limitIndex);
		QList<QSharedPointer<BjListItem>> mcs;
		// The larger key comes first, so the ascending order in the request has to be made by the
		// dialog.
		for (qint64 key : {8589934597LL, 6000000003LL}) {
			auto mc = QSharedPointer<BjListItem>::create();
			mc->user_key = key;
			mcs.append(mc);
		}
		dialog->setChosenMCs(mcs);
		const qsizetype sent = requestsTo("/user-boilerplate-text-proc").size();
		ASSERT_TRUE(dialog->applyCastInfo());
		// applyCastInfo() returns before the service has answered; the dialog is accepted when the
		// save has gone through.
		ASSERT_TRUE(waitUntil([&] { return dialog->result() == QDialog::Accepted; }));
		ASSERT_EQ(requestsTo("/user-boilerplate-text-proc").size(), sent + 1);
		const QJsonObject body = lastBody("/user-boilerplate-text-proc");
		EXPECT_EQ(body.size(), 18);
		EXPECT_EQ(body.value("vozo_contest_yn").toString(), QString::fromLatin1(c.contest));
		EXPECT_EQ(body.value("vozo_excel_yn").toString(), QString::fromLatin1(c.excel));
		EXPECT_EQ(body.value("vozo_broadcast_time").toInteger(), c.minutes);
		/* The stored title is kept: the title box starts from it. */
		EXPECT_EQ(body.value("subject").toString(), QStringLiteral("데모 방송"));
		EXPECT_EQ(body.value("max_viewer").toInt(), 100);
		const QJsonArray contestBj = body.value("contest_bj").toArray();
		ASSERT_EQ(contestBj.size(), c.mcs);
		if (c.mcs) {
			/* Ascending keys, and wide keys are not cut to 32 bits. */
			EXPECT_EQ(contestBj[0].toObject().value("bj_user_key").toInteger(), 6000000003LL);
			EXPECT_EQ(contestBj[1].toObject().value("bj_user_key").toInteger(), 8589934597LL);
		}
		const auto stored = storedSettings();
		EXPECT_EQ(stored->vozo_broadcast_time, c.minutes);
		// The dialog also has to bring the shared settings up to date, which would otherwise keep
		// the value loaded earlier.
		EXPECT_EQ(ServiceState::instance()->streamingInfo->vozo_broadcast_time, c.minutes);
	}
}

TEST_F(CastSetPageTest, LiveUpdateWhileStreaming)
{
	signIn("tavixdemo", "Demo1234!");
	// The live has to run before the dialog is loaded, since its controls are checked for being
	// locked right after that.
	createLive();
	auto dialog = loadedDialog();
	for (const char *name : {"cbCasttype", "cbFanLevel", "cbVozoLimitShow", "btnHostVisit", "btnWatchShow"})
		EXPECT_FALSE(dialog->findChild<QWidget *>(name)->isEnabled()) << name;
	EXPECT_TRUE(child<QLineEdit>(dialog.get(), "leTitle")->isEnabled());
	child<QLineEdit>(dialog.get(), "leTitle")->setText(QStringLiteral("라이브 중"));
	ASSERT_TRUE(dialog->applyCastInfo());
	ASSERT_TRUE(waitUntil([&] { return dialog->result() == QDialog::Accepted; }));
	const QJsonObject body = lastBody("/vozo-setting-update");
	// The live update sends 7 keys where the full save sends 18, and vod_key tells the service
	// which live is meant.
	EXPECT_EQ(body.size(), 7);
	EXPECT_EQ(body.value("vod_key").toInteger(), ServiceState::instance()->vodKey);
	EXPECT_EQ(body.value("subject").toString(), QStringLiteral("라이브 중"));
	// A title changed on air ends up in the stored settings too, not just in the running live.
	EXPECT_EQ(storedSettings()->subject, QStringLiteral("라이브 중"));
}
