/* The purchase page and the guide window against the stand-in: products, choice, payment, balance, refusals, a
 * double press and a superseded Init. */

#include "items-fixture.hpp"

#include "tavix/items/ItemBuyWidget.hpp"
#include "tavix/items/ItemInfoWindow.hpp"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

class Purchase : public ItemsFixture {
protected:
	// The wait is for an exact row count, so `rows` must equal the group's number of products: 3
	// for item0004, 2 for item0001.
	void load(ItemBuyWidget &page, const QString &group, int rows)
	{
		page.Init(group);
		ASSERT_TRUE(waitUntil([&] { return page.rows().size() == rows; }));
	}

	// Only the release is sent, with no press before it. sendEvent delivers it before returning,
	// so callers can read `selected` on the next line.
	static void release(QWidget *row, Qt::MouseButton button = Qt::LeftButton)
	{
		QMouseEvent event(QEvent::MouseButtonRelease, QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)), button,
				  button, Qt::NoModifier);
		QApplication::sendEvent(row, &event);
	}

	// Follows the page's row order, so comparisons check the order of the products as well as
	// their text. Each row must have a label called `name`.
	static QStringList texts(const ItemBuyWidget &page, const char *name)
	{
		QStringList out;
		for (const auto &row : page.rows())
			out << row->findChild<QLabel *>(name)->text();
		return out;
	}
};

TEST_F(Purchase, ProductsAreListedAndOneCanBeChosen)
{
	ItemBuyWidget page;
	load(page, QStringLiteral("item0004"), 3);
	EXPECT_EQ(page.findChild<QPushButton *>("btnTip")->text(), QString::fromUtf8("시청인원 증가"));
	EXPECT_EQ(page.itemNumber(), 4);
	EXPECT_EQ(texts(page, "lbCount"), QStringList({QString::fromUtf8("300명 1개"), QString::fromUtf8("500명 1개"),
						       QString::fromUtf8("500명 3개")}));
	EXPECT_EQ(texts(page, "lbPrice"), QStringList({"200", "300", "800"}));
	// The page is never shown, so isVisible() would be false in every row; isHidden() still tells
	// the rows apart.
	EXPECT_TRUE(page.rows()[0]->lbHotPick->isHidden());
	EXPECT_FALSE(page.rows()[1]->lbHotPick->isHidden());

	release(page.rows()[1]);
	EXPECT_EQ(QList<bool>({page.rows()[0]->selected, page.rows()[1]->selected, page.rows()[2]->selected}),
		  QList<bool>({false, true, false}));
	release(page.rows()[2]);
	EXPECT_EQ(QList<bool>({page.rows()[0]->selected, page.rows()[1]->selected, page.rows()[2]->selected}),
		  QList<bool>({false, false, true}));
	release(page.rows()[0], Qt::RightButton);
	EXPECT_FALSE(page.rows()[0]->selected);
	// A second left release on the chosen row clears it, which leaves no choice for the buy step
	// below.
	release(page.rows()[2]);
	EXPECT_FALSE(page.rows()[2]->selected);

	/* Without a choice the buy button sends nothing. */
	page.findChild<QPushButton *>("btnBuy")->click();
	QTest::qWait(200);
	EXPECT_TRUE(requestsTo("payment/item-star-use-proc").isEmpty());

	/* Another item: the rows of the previous one go at once. */
	page.Init(QStringLiteral("item0001"));
	EXPECT_TRUE(page.rows().isEmpty());
	ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 2; }));
	EXPECT_EQ(texts(page, "lbCount"), QStringList({QString::fromUtf8("1개"), QString::fromUtf8("5개")}));
}

TEST_F(Purchase, APaymentLowersTheBalanceOnceAndClosesThePage)
{
	ItemBuyWidget page;
	load(page, QStringLiteral("item0004"), 3);
	QSignalSpy closed(&page, &ItemBuyWidget::closeTriggered);
	release(page.rows()[1]);
	auto *buy = page.findChild<QPushButton *>("btnBuy");
	buy->click();
	buy->click();
	// The direct call does not go through the button, so disabling the button would not be enough
	// to stop this third attempt.
	page.buy();
	ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }));
	QTest::qWait(200);
	EXPECT_EQ(closed.size(), 1);
	const auto paid = requestsTo("payment/item-star-use-proc", "POST");
	ASSERT_EQ(paid.size(), 1);
	const QJsonObject body = paid[0].value("body").toObject();
	// The whole body is compared, so an extra or missing field fails too. Product 402 at 300 stars
	// is the second row, the one released above.
	const QJsonObject expected{{"mode", "buy"},
				   {"action_user_key", double(hostKey())},
				   {"target_code", "ITEM"},
				   {"item_sn", 4},
				   {"item_group_cd", "item0004"},
				   {"item_product_sn", 402},
				   {"use_star", 300},
				   {"bj_user_key", 0},
				   {"vod_key", 0},
				   {"push_type_cd", 0},
				   {"push_send_type_cd", 0},
				   {"push_title", ""},
				   {"push_content", ""},
				   {"nick", ""},
				   {"private_cd", 0}};
	EXPECT_EQ(body, expected);
	// One payment leaves 900; if all three attempts had been paid, 300 would be left.
	EXPECT_EQ(ServiceState::instance()->starCount, 1200 - 300);
	/* The boost bought is held now. */
	EXPECT_EQ(setItems(QJsonObject{}).value("boosts").toObject().value("500").toInt(), 1);
}

TEST_F(Purchase, RefusedPaymentsShowTheMessageAndKeepThePage)
{
	struct Case {
		const char *what;
		int stars;
		const char *scenario;
		const char *message;
	} cases[] = {
		{"too few stars", 50, nullptr, "스타 부족."},
		{"server says star_lack", 5000, "star_lack", "스타 부족."},
		{"invalid request", 5000, "invalid_request", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		setItems(QJsonObject{{"star_cnt", c.stars}});
		ServiceState::instance()->starCount = c.stars;
		ItemBuyWidget page;
		load(page, QStringLiteral("item0001"), 2);
		if (c.scenario) {
			// Set after the products have loaded, so the load itself does not run under the
			// refusal scenario.
			ASSERT_TRUE(standin->setScenario(QString::fromLatin1(c.scenario), 1));
		}
		QSignalSpy closed(&page, &ItemBuyWidget::closeTriggered);
		// The list is kept across the loop's cases; without clearing it, boxes[0] could be the
		// previous case's toast.
		boxes.clear();
		release(page.rows()[0]);
		page.findChild<QPushButton *>("btnBuy")->click();
		ASSERT_TRUE(waitUntil([&] { return !boxes.empty(); }));
		EXPECT_EQ(boxes[0].kind, BTMessageBox::Toast);
		if (c.message) {
			EXPECT_EQ(boxes[0].info.reason, QString::fromUtf8(c.message));
		} else {
			EXPECT_FALSE(boxes[0].info.reason.isEmpty());
		}
		EXPECT_EQ(closed.size(), 0);
		EXPECT_EQ(ServiceState::instance()->starCount, c.stars);
		EXPECT_TRUE(page.rows()[0]->selected);
		EXPECT_TRUE(page.findChild<QPushButton *>("btnBuy")->isEnabled());
	}
}

TEST_F(Purchase, AnInfoReplyOfAnEarlierInitIsDropped)
{
	ItemBuyWidget page;
	page.Init(QStringLiteral("item0001"));
	page.Init(QStringLiteral("item0004"));
	ASSERT_TRUE(waitUntil([&] { return requestsTo("items/buy-item-info/item0004").size() == 1; }));
	ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 3; }));
	// The reply for item0001 may come last. If it were used, the page would have 2 rows (replaced)
	// or 5 (appended) instead of 3.
	QTest::qWait(300);
	ASSERT_EQ(page.rows().size(), 3);
	for (const auto &row : page.rows())
		EXPECT_EQ(row->product->item_sn, 4);
	EXPECT_EQ(page.itemNumber(), 4);
}

TEST_F(Purchase, GuideWindowListsGuidedItemsAndOneItemsNotes)
{
	ItemInfoWindow general;
	general.Init(0);
	EXPECT_EQ(general.findChild<QLabel *>("lbTitle")->text(), QString::fromUtf8("아이템 안내"));
	EXPECT_EQ(general.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 0);
	ASSERT_TRUE(waitUntil([&] { return general.findChildren<ItemInfoItem *>().size() == 4; }));

	ItemInfoWindow use;
	use.Init(4);
	EXPECT_EQ(use.findChild<QLabel *>("lbTitle")->text(), QString::fromUtf8("사용 안내"));
	auto *notes = use.findChild<QLabel *>("lbUseText");
	ASSERT_TRUE(waitUntil([&] { return !notes->text().isEmpty(); }));
	EXPECT_EQ(notes->text(),
		  QString::fromUtf8("•라이브의 최대 시청인원이 늘어납니다.\n\n•사용 후 취소할 수 없습니다.\n\n"
				    "•라이브 종료 시 함께 종료됩니다."));
	EXPECT_EQ(use.findChild<QLabel *>("lbUseDesc")->text(),
		  QString::fromUtf8("라이브의 최대 시청인원을 늘립니다."));

	/* Item 6 has no purchase guide: not listed and its notes are not shown. */
	ItemInfoWindow unguided;
	unguided.Init(6);
	// The empty notes prove something only once the guide reply has been handled, and the four
	// listed entries show that it has.
	ASSERT_TRUE(waitUntil([&] { return unguided.findChildren<ItemInfoItem *>().size() == 4; }));
	EXPECT_TRUE(unguided.findChild<QLabel *>("lbUseText")->text().isEmpty());
	EXPECT_TRUE(requestsTo("items/guide-item-list")
			    .last()
			    .value("headers")
			    .toObject()
			    .value("authorization")
			    .toString()
			    .startsWith("Bearer "));
}

} // namespace
