/* The viewer-count boost window against the stand-in: holdings, the OK rules, use and end requests, a double press
 * and refusals. */

#include "items-fixture.hpp"

#include "tavix/items/ItemViewPlusWindow.hpp"

#include <QLabel>
#include <QPushButton>

namespace {

class Boost : public ItemsFixture {
protected:
	/* A window whose holdings reply has arrived. */
	std::unique_ptr<ItemViewPlusWindow> open()
	{
		// Counting first lets a test open several windows: the wait is for one more request than
		// before, not for the first one ever.
		const auto before = requestsTo("items/item-buy-hole-list").size();
		auto window = std::make_unique<ItemViewPlusWindow>();
		window->Init(4);
		EXPECT_TRUE(waitUntil([&] { return requestsTo("items/item-buy-hole-list").size() == before + 1; }));
		// The request is recorded before its reply has been handled, so this pause gives the
		// holdings time to reach the labels.
		QTest::qWait(200);
		return window;
	}

	/* Applies a boost of `size` to the live at the stand-in and in the service state, as the cards would. */
	void applyBoost(int size)
	{
		const QJsonObject state = setItems(
			QJsonObject{{"applications",
				     QJsonArray{QJsonObject{{"item_sn", 4}, {"effect_su", size}, {"seconds", 600}}}}});
		const QJsonObject applied = state.value("applications").toArray().last().toObject();
		auto entry = QSharedPointer<ItemUseEnd>::create();
		entry->fromJson(applied);
		ServiceState::instance()->activeItems = {entry};
	}

	static QString label(QWidget *w, const char *name) { return w->findChild<QLabel *>(name)->text(); }
	static void ok(QWidget *w) { w->findChild<QPushButton *>("btnOK")->click(); }
};

TEST_F(Boost, HoldingsAreShownAndTheAppliedSizeIsChosen)
{
	setItems(QJsonObject{{"boosts", QJsonObject{{"300", 2}, {"500", 0}}}});
	auto window = open();
	EXPECT_EQ(label(window.get(), "lbItem300"), QString::fromUtf8("(보유 : 2개)"));
	EXPECT_EQ(label(window.get(), "lbItem500"), QString::fromUtf8("(보유 : 0개)"));
	// 100 is the value for no boost chosen; its row is hidden, so it cannot be picked by hand.
	EXPECT_EQ(window->selectedBoost(), 100);
	EXPECT_TRUE(window->findChild<QFrame *>("frame100")->isHidden());
	window->selectRow(QStringLiteral("frame300"));
	EXPECT_FALSE(window->findChild<QLabel *>("lb300")->pixmap().isNull());
	EXPECT_EQ(window->selectedBoost(), 300);
	const auto request = requestsTo("items/item-buy-hole-list").last();
	EXPECT_EQ(request.value("query").toObject().value("item_sn").toString(), QStringLiteral("4"));

	applyBoost(500);
	// No Init here: the constructor already takes the chosen size from activeItems.
	ItemViewPlusWindow applied;
	EXPECT_EQ(applied.selectedBoost(), 500);
}

TEST_F(Boost, OkWithNothingChosenAndNoBoostSendsNothing)
{
	setItems(QJsonObject{{"boosts", QJsonObject{{"300", 1}, {"500", 1}}}});
	auto window = open();
	ok(window.get());
	QTest::qWait(200);
	EXPECT_TRUE(requestsTo("items/bt-item-use-proc").isEmpty());
	EXPECT_EQ(window->result(), QDialog::Rejected);
	// One notice and no question: with neither a choice nor a running boost there is nothing to
	// use or to end.
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].kind, BTMessageBox::Information);
}

TEST_F(Boost, OkRules)
{
	struct Case {
		const char *what;
		int applied; /* 100: none */
		int held300;
		int held500;
		const char *choose; /* row clicked, null: none */
		bool yes;
		const char *question; /* start of the question asked, null: none */
		int sentEffect;       /* 0: no use request */
		QDialog::DialogCode result;
		bool buy;
	} cases[] = {
		{"apply 300", 100, 1, 0, "frame300", true, nullptr, 300, QDialog::Accepted, false},
		{"apply 500", 100, 0, 2, "frame500", true, nullptr, 500, QDialog::Accepted, false},
		{"switch up 300 to 500", 300, 0, 1, "frame500", true, nullptr, 500, QDialog::Accepted, false},
		{"same size again", 300, 1, 0, "frame300", true, nullptr, 300, QDialog::Accepted, false},
		{"500 not held, buy", 100, 1, 0, "frame500", true, "시청인원 증가 아이템을 구매하시겠습니까?", 0,
		 QDialog::Rejected, true},
		{"300 not held, close", 100, 0, 1, "frame300", false, "시청인원 증가 아이템을 구매하시겠습니까?", 0,
		 QDialog::Rejected, false},
		{"300 under 500, yes", 500, 1, 0, "frame300", true,
		 "현재 라이브에 시청인원 증가 500이 적용되어 있어 시청인원 증가 300은", 0, QDialog::Rejected, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Both sides are reset, because an accepted use or applyBoost in an earlier case could
		// otherwise count as a running boost here.
		ServiceState::instance()->activeItems.clear();
		setItems(QJsonObject{{"boosts", QJsonObject{{"300", c.held300}, {"500", c.held500}}},
				     {"applications", QJsonArray{}}});
		if (c.applied != 100)
			applyBoost(c.applied);
		auto window = open();
		boxes.clear();
		// The reply to any question comes from the case, so the same rule can be tried with yes
		// and with no.
		answer = [&c](BTMessageBox::Kind, const BTMessageBoxInfo &) { return c.yes; };
		const auto before = requestsTo("items/bt-item-use-proc").size();
		if (c.choose)
			window->selectRow(QString::fromLatin1(c.choose));
		ok(window.get());
		if (c.sentEffect) {
			// A case that sends a use ends when the window accepts. The others have no such event,
			// so they wait a fixed time in which an unwanted request would show up.
			ASSERT_TRUE(waitUntil([&] { return window->result() == QDialog::Accepted; }));
		} else {
			QTest::qWait(200);
		}
		const auto sent = requestsTo("items/bt-item-use-proc");
		if (c.sentEffect) {
			ASSERT_EQ(sent.size(), before + 1);
			const QJsonObject body = sent.last().value("body").toObject();
			EXPECT_EQ(body.value("effect_su").toInt(), c.sentEffect);
			EXPECT_EQ(body.value("item_sn").toInt(), 4);
			EXPECT_EQ(body.value("item_group_cd").toString(), QStringLiteral("item0004"));
			// The product follows the chosen size: 401 belongs to 300 and 402 to 500.
			EXPECT_EQ(body.value("item_product_sn").toInt(), c.sentEffect == 300 ? 401 : 402);
			EXPECT_EQ(body.value("mode").toString(), QStringLiteral("use"));
			EXPECT_EQ(body.value("vod_key").toInteger(), ServiceState::instance()->vodKey);
			EXPECT_EQ(body.value("action_user_key").toInteger(), hostKey());
			EXPECT_EQ(body.value("push_type_cd").toInt(), 0);
		} else {
			EXPECT_EQ(sent.size(), before);
		}
		if (c.question) {
			ASSERT_EQ(boxes.size(), 1u);
			EXPECT_EQ(boxes[0].kind, BTMessageBox::Question);
			EXPECT_EQ(boxes[0].info.title, QString::fromUtf8("시청인원 증가"));
			EXPECT_TRUE(boxes[0].info.reason.startsWith(QString::fromUtf8(c.question)));
		}
		// Rejected is also the result of a dialog that was never finished, so for the cases
		// without a request this shows that the window did not accept, not that it closed.
		EXPECT_EQ(window->result(), c.result);
		// Only the case answered with yes for a size not held asks for the purchase page; a no
		// leaves the flag unset.
		EXPECT_EQ(window->buyRequested, c.buy);
	}
}

TEST_F(Boost, EndingAnAppliedBoostReleasesItAndAMissingOneIsRefused)
{
	setItems(QJsonObject{{"boosts", QJsonObject{{"300", 1}}}});
	auto window = open();
	/* A boost was applied elsewhere while the window was open with no size chosen. */
	applyBoost(500);
	// Taken before OK is pressed, since the entry may be gone from activeItems once the boost is
	// released.
	const qint64 applySn = ServiceState::instance()->activeItems[0]->item_user_apply_sn;
	ok(window.get());
	ASSERT_TRUE(waitUntil([&] { return window->result() == QDialog::Accepted; }));
	const auto released = requestsTo(QStringLiteral("items:use/%1").arg(applySn), "DELETE");
	ASSERT_EQ(released.size(), 1);
	EXPECT_TRUE(released[0].value("headers").toObject().value("authorization").toString().startsWith("Bearer "));

	/* The entry went away while the question was open: a notice, nothing sent. */
	ServiceState::instance()->activeItems.clear();
	auto second = open();
	// Applied after open(), so the window still has no size chosen and OK leads to ending the
	// boost.
	applyBoost(500);
	boxes.clear();
	answer = [](BTMessageBox::Kind kind, const BTMessageBoxInfo &) {
		// Emptying the list while the question is being answered means the entry must be looked up
		// again after the answer.
		if (kind == BTMessageBox::Question)
			ServiceState::instance()->activeItems.clear();
		return true;
	};
	ok(second.get());
	QTest::qWait(200);
	int releases = 0;
	// Matches any application number, so a release sent with a wrong number would be counted too.
	// The single hit is the one from the first window.
	for (const QJsonValue &request : standin->requests())
		releases += request.toObject().value("path").toString().contains(QStringLiteral("items:use/")) ? 1 : 0;
	EXPECT_EQ(releases, 1);
	ASSERT_EQ(boxes.size(), 2u);
	EXPECT_EQ(boxes[1].kind, BTMessageBox::Information);
	EXPECT_EQ(second->result(), QDialog::Rejected);
}

TEST_F(Boost, ADoublePressSendsOneUseAndAFailureKeepsTheWindowOpen)
{
	setItems(QJsonObject{{"boosts", QJsonObject{{"300", 3}}}});
	auto window = open();
	window->selectRow(QStringLiteral("frame300"));
	ok(window.get());
	ok(window.get());
	// A disabled button ignores click(), so the slot is also called directly to show that the slot
	// itself refuses a second use.
	window->onOkClicked();
	ASSERT_TRUE(waitUntil([&] { return window->result() == QDialog::Accepted; }));
	// Leaves time for a late second request before the count is taken.
	QTest::qWait(200);
	EXPECT_EQ(requestsTo("items/bt-item-use-proc").size(), 1);

	ServiceState::instance()->activeItems.clear();
	auto failing = open();
	failing->selectRow(QStringLiteral("frame300"));
	// Set after open(), so that the holdings request is already done and the failure meets the use
	// request.
	ASSERT_TRUE(standin->setScenario(QStringLiteral("item_downgrade_error"), 1));
	boxes.clear();
	ok(failing.get());
	ASSERT_TRUE(waitUntil([&] { return !boxes.empty(); }));
	EXPECT_EQ(boxes[0].kind, BTMessageBox::Toast);
	EXPECT_EQ(boxes[0].info.reason, QString::fromUtf8("아이템 다운그레이드 사용을 할 수 없습니다."));
	EXPECT_NE(failing->result(), QDialog::Accepted);
	// The button must work again after the failure, or the user could not retry in the window that
	// stayed open.
	EXPECT_TRUE(failing->findChild<QPushButton *>("btnOK")->isEnabled());
}

} // namespace
