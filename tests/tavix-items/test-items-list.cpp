/* The item list page against the stand-in: cards, countdowns and expiry, the use rules, the use requests, a double
 * press, failures, a superseded load and the web shop. */

#include "items-fixture.hpp"

#include "tavix/items/ItemItem.hpp"
#include "tavix/items/ItemListUpAdWindow.hpp"
#include "tavix/items/ItemListWidget.hpp"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

class ItemList : public ItemsFixture {
protected:
	/* Loads the page and waits for its cards and their application replies. */
	void load(ItemListWidget &page, int cards = 5)
	{
		// A test may load several pages, so requests from earlier ones are subtracted from the
		// wait below.
		const int before = int(requestsTo("items/item-user-apply").size());
		page.Init(QStringLiteral("after"));
		// A failed ASSERT leaves only this helper; the calling test goes on, which is why callers
		// check the card they look up.
		ASSERT_TRUE(waitUntil([&] { return page.cardList().size() == cards; }));
		// The page asks for the applications of every card separately, so five cards mean five
		// more requests.
		ASSERT_TRUE(waitUntil([&] { return requestsTo("items/item-user-apply").size() == before + cards; }));
		// The requests are recorded before their replies are handled; the pause lets activeItems
		// and the overlays settle.
		QTest::qWait(100);
	}

	// Returns null when no card has the number. Null entries in the card list are skipped.
	ItemItem *card(ItemListWidget &page, int itemSn)
	{
		for (const auto &c : page.cardList())
			if (c && c->itemSn() == itemSn)
				return c;
		return nullptr;
	}

	static QString text(QWidget *w, const char *name) { return w->findChild<QLabel *>(name)->text(); }
};

TEST_F(ItemList, CardsShowTheItemsAndFillTheServiceState)
{
	setItems(QJsonObject{{"holds", QJsonObject{{"1", 2}, {"3", 0}}}});
	ItemListWidget page;
	// Set before the load, since the page shows the balance with thousands separators: 12345
	// becomes 12,345.
	ServiceState::instance()->starCount = 12345;
	load(page);
	EXPECT_EQ(page.findChild<QLabel *>("lbPoint")->text(), QStringLiteral("12,345"));
	ASSERT_EQ(ServiceState::instance()->items.size(), 5);
	EXPECT_TRUE(ServiceState::instance()->activeItems.isEmpty());

	ItemItem *basic = card(page, 1);
	ASSERT_TRUE(basic);
	EXPECT_EQ(text(basic, "lbName"), QString::fromUtf8("리스트업 Basic"));
	EXPECT_EQ(text(basic, "lbCount"), QString::fromUtf8("2개"));
	EXPECT_EQ(text(basic, "lbPrice"), QStringLiteral("100"));
	// The page is never shown, so isVisible() would be false for both buttons. isHidden() tells
	// which one the card itself has hidden: two held items offer use, none held offers buy.
	EXPECT_FALSE(basic->findChild<QPushButton *>("btnUse")->isHidden());
	EXPECT_TRUE(basic->findChild<QPushButton *>("btnBuy")->isHidden());
	ItemItem *premium = card(page, 3);
	ASSERT_TRUE(premium);
	EXPECT_TRUE(premium->findChild<QPushButton *>("btnUse")->isHidden());
	EXPECT_FALSE(premium->findChild<QPushButton *>("btnBuy")->isHidden());
	// Names come from the service, so markup in them must appear as plain characters.
	EXPECT_EQ(basic->findChild<QLabel *>("lbName")->textFormat(), Qt::PlainText);

	/* The buy button asks the dialog for the purchase page of the card's group. */
	QSignalSpy purchase(&page, &ItemListWidget::purchaseItemTriggered);
	premium->findChild<QPushButton *>("btnBuy")->click();
	ASSERT_EQ(purchase.size(), 1);
	EXPECT_EQ(purchase[0][0].toString(), QStringLiteral("item0003"));

	const auto request = requestsTo("items/host-live-item-list").last();
	EXPECT_EQ(request.value("query").toObject().value("vozo_mode").toString(), QStringLiteral("after"));
	EXPECT_TRUE(request.value("headers").toObject().value("authorization").toString().startsWith("Bearer "));
}

TEST_F(ItemList, ASupersededLoadAddsNothing)
{
	ItemListWidget page;
	page.Init(QStringLiteral("after"));
	// Started before the first reply can be handled, so two loads are under way at once.
	page.Init(QStringLiteral("after"));
	ASSERT_TRUE(waitUntil([&] { return requestsTo("items/host-live-item-list").size() == 2; }));
	ASSERT_TRUE(waitUntil([&] { return page.cardList().size() == 5; }));
	// Gives the reply to the first load time to arrive; if it were used, there would be ten cards
	// and ten items.
	QTest::qWait(300);
	EXPECT_EQ(page.cardList().size(), 5);
	EXPECT_EQ(ServiceState::instance()->items.size(), 5);
}

TEST_F(ItemList, RunningApplicationsCountDownFromTheLatestEnd)
{
	/* The reply lists the long application first; the last one ends soon. The card follows the latest end. */
	setItems(QJsonObject{
		{"applications",
		 QJsonArray{QJsonObject{{"item_sn", 1}, {"seconds", 3909}}, QJsonObject{{"item_sn", 1}, {"seconds", 2}},
			    QJsonObject{{"item_sn", 4}, {"effect_su", 500}, {"seconds", 90061}}}}});
	ItemListWidget page;
	load(page);
	ItemItem *basic = card(page, 1);
	ASSERT_TRUE(basic);
	/* All three run; on a loaded machine the two-second one may have ended already. */
	const auto active = ServiceState::instance()->activeItems.size();
	EXPECT_TRUE(active == 3 || active == 2) << active;
	// The size comes from effect_su of the running application of item 4.
	EXPECT_EQ(ServiceState::instance()->activeViewPlusCount(), 500);
	auto *overlay = basic->picture()->lbEnd;
	EXPECT_FALSE(overlay->isHidden());
	// The overlay is visible before it has a text, so the test waits for the first countdown text.
	ASSERT_TRUE(waitUntil([&] { return !overlay->text().isEmpty(); }, 10000));
	/* About an hour and five minutes left (a loaded machine may show a few seconds less than 01:05:09). */
	EXPECT_TRUE(overlay->text().startsWith(QString::fromUtf8("남은시간\n01:0"))) << overlay->text().toStdString();
	/* After the short one has ended the overlay still runs. */
	QTest::qWait(3000);
	EXPECT_FALSE(overlay->isHidden());
	EXPECT_TRUE(ServiceState::instance()->hasActiveItem(1));
	// The prefix accepts 01:00:00 to 01:09:59. Starting from 3909 seconds, that leaves 309 seconds
	// for the waits above.
	EXPECT_TRUE(overlay->text().startsWith(QString::fromUtf8("남은시간\n01:0")));
	ItemItem *boost = card(page, 4);
	ASSERT_TRUE(boost);
	// 90061 seconds stay above one day for another 3661 seconds, so waiting cannot change this
	// text.
	EXPECT_EQ(boost->picture()->lbEnd->text(), QString::fromUtf8("남은기간\n1일"));
}

TEST_F(ItemList, AnEndingApplicationLeavesTheActiveList)
{
	setItems(QJsonObject{{"applications", QJsonArray{QJsonObject{{"item_sn", 3}, {"seconds", 3}}}}});
	ItemListWidget page;
	load(page);
	ItemItem *premium = card(page, 3);
	ASSERT_TRUE(premium);
	EXPECT_TRUE(ServiceState::instance()->hasActiveItem(3));
	EXPECT_FALSE(premium->picture()->lbState->isHidden());
	EXPECT_FALSE(premium->picture()->lbState->pixmap().isNull());
	// The application lasts three seconds; six leave room for a slow machine, and the expiry must
	// come from the page's own countdown, as nothing is reloaded.
	ASSERT_TRUE(waitUntil([&] { return !ServiceState::instance()->hasActiveItem(3); }, 6000));
	EXPECT_TRUE(premium->picture()->lbEnd->isHidden());
	EXPECT_TRUE(premium->picture()->lbState->isHidden());
	/* Nothing was applied for the other cards. */
	EXPECT_TRUE(card(page, 1)->picture()->lbEnd->isHidden());
}

TEST_F(ItemList, RulesRefuseWithTheirNoticesAndSendNothing)
{
	// A private live refuses the three list-ups, each with its own text. A running Premium refuses
	// Basic and AD with a shared text and a second Premium with another.
	struct Case {
		const char *what;
		bool privateLive;
		bool premiumRunning;
		int itemSn;
		const char *reasonStart; /* null: the use goes ahead */
	} cases[] = {
		{"basic in a private live", true, false, 1, "비공개 라이브는 리스트업 Basic 아이템을"},
		{"AD in a private live", true, false, 2, "비공개 라이브는 리스트업 AD 아이템을"},
		{"premium in a private live", true, false, 3, "비공개 라이브는 리스트업 Premium 아이템을"},
		{"basic under premium", false, true, 1, "리스트업 Premium이 적용된 라이브는"},
		{"AD under premium", false, true, 2, "리스트업 Premium이 적용된 라이브는"},
		{"premium under premium", false, true, 3, "리스트업 Premium은 유효시간 내 다시"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// One of each item is held, so a refusal cannot come from missing stock. The applications
		// are always written, as an empty list where none should run, to clear those of the case
		// before.
		setItems(QJsonObject{
			{"holds", QJsonObject{{"1", 1}, {"2", 1}, {"3", 1}}},
			{"applications",
			 c.premiumRunning ? QJsonArray{QJsonObject{{"item_sn", 3}, {"seconds", 600}}} : QJsonArray{}}});
		// ServiceState outlives the page, so the flag is written in every case, also when it is
		// false.
		ServiceState::instance()->privateVozo = c.privateLive;
		ItemListWidget page;
		load(page);
		boxes.clear();
		const auto sent = requestsTo("items/bt-item-use-proc").size();
		card(page, c.itemSn)->findChild<QPushButton *>("btnUse")->click();
		ASSERT_EQ(boxesOf(BTMessageBox::Information).size(), 1u);
		EXPECT_TRUE(boxesOf(BTMessageBox::Information)[0].reason.startsWith(QString::fromUtf8(c.reasonStart)));
		EXPECT_EQ(boxesOf(BTMessageBox::Information)[0].okText, QString::fromUtf8("닫기"));
		EXPECT_EQ(requestsTo("items/bt-item-use-proc").size(), sent);
	}
}

TEST_F(ItemList, UseRequestsCarryTheItemsValues)
{
	// Only items 2 and 6 open the advertising window. Item 6 gets empty fields, so the default
	// texts built from the host's nick have to be sent; items 1 and 3 send empty texts.
	struct Case {
		int itemSn;
		const char *title; /* typed into the advertising window; null: no window */
		const char *content;
		int pushType;
		int pushSendType;
		const char *sentTitle;
		const char *sentContent;
	} cases[] = {
		{1, nullptr, nullptr, 1, 1, "", ""},
		{2, "오늘 밤 9시", "놀러 오세요", 1, 2, "오늘 밤 9시", "놀러 오세요"},
		{6, "", "", 2, 2, "타빅스데모님의 라이브", "지금 가장 핫한 타빅스데모님의 라이브에 참여하세요."},
		/* Last: a running Premium refuses the other list-ups. */
		{3, nullptr, nullptr, 1, 1, "", ""},
	};
	// Set once for the whole loop: one of each is enough, as each item is used a single time.
	setItems(QJsonObject{{"holds", QJsonObject{{"1", 1}, {"2", 1}, {"3", 1}, {"6", 1}}}});
	for (const Case &c : cases) {
		SCOPED_TRACE(c.itemSn);
		ItemListWidget page;
		load(page);
		QSignalSpy reload(&page, &ItemListWidget::reflashTriggered);
		if (c.title) {
			const QString title = QString::fromUtf8(c.title), content = QString::fromUtf8(c.content);
			// Registered before the click, because the window runs its modal loop inside click()
			// and the test could not reach it afterwards.
			whenModalOpens<ItemListUpAdWindow>([title, content](ItemListUpAdWindow *window) {
				window->findChild<QLineEdit *>("leTitle")->setText(title);
				window->findChild<QPlainTextEdit *>("teText")->setPlainText(content);
				window->findChild<QPushButton *>("btnOK")->click();
			});
		}
		boxes.clear();
		const auto before = requestsTo("items/bt-item-use-proc").size();
		card(page, c.itemSn)->findChild<QPushButton *>("btnUse")->click();
		// The page asks for a reload when the use has been answered, so the request has been
		// recorded by then.
		ASSERT_TRUE(waitUntil([&] { return reload.size() == 1; }));
		const auto sent = requestsTo("items/bt-item-use-proc");
		ASSERT_EQ(sent.size(), before + 1);
		const QJsonObject body = sent.last().value("body").toObject();
		// The expected codes come from the loaded record, which ties the request to the item list
		// and not to numbers repeated in the test.
		const QSharedPointer<ItemInfo> record = ServiceState::instance()->itemInfoByType(c.itemSn);
		EXPECT_EQ(body.value("mode").toString(), QStringLiteral("use"));
		EXPECT_EQ(body.value("gift_mode").toString(), QStringLiteral("N"));
		EXPECT_EQ(body.value("action_user_key").toInteger(), hostKey());
		EXPECT_EQ(body.value("item_sn").toInt(), c.itemSn);
		EXPECT_EQ(body.value("item_group_cd").toString(), record->item_group_cd);
		EXPECT_EQ(body.value("item_product_sn").toInteger(), record->item_product_sn);
		EXPECT_EQ(body.value("effect_su").toInt(), 0);
		EXPECT_EQ(body.value("vod_key").toInteger(), ServiceState::instance()->vodKey);
		EXPECT_EQ(body.value("target_user_key").toInteger(), 0);
		EXPECT_EQ(body.value("push_type_cd").toInt(), c.pushType);
		EXPECT_EQ(body.value("push_send_type_cd").toInt(), c.pushSendType);
		EXPECT_EQ(body.value("push_title").toString(), QString::fromUtf8(c.sentTitle));
		EXPECT_EQ(body.value("push_content").toString(), QString::fromUtf8(c.sentContent));
		EXPECT_EQ(body.value("nick").toString(), QString());
		EXPECT_EQ(body.value("private_cd").toInt(), 0);
		ASSERT_EQ(boxesOf(BTMessageBox::Toast).size(), 1u);
		EXPECT_EQ(boxesOf(BTMessageBox::Toast)[0].reason,
			  record->item_nm + QString::fromUtf8(" 아이템을 사용하였습니다."));
	}
}

TEST_F(ItemList, CancelledAdvertisingSendsNothingAndDirectPushIgnoresTheLiveRules)
{
	// A private live and a running Premium would each refuse items 1 to 3. Item 6 must still get
	// as far as its advertising window.
	setItems(QJsonObject{{"holds", QJsonObject{{"2", 1}, {"6", 1}}},
			     {"applications", QJsonArray{QJsonObject{{"item_sn", 3}, {"seconds", 600}}}}});
	ServiceState::instance()->privateVozo = true;
	ItemListWidget page;
	load(page);
	QSignalSpy reload(&page, &ItemListWidget::reflashTriggered);
	bool opened = false;
	whenModalOpens<ItemListUpAdWindow>([&opened](ItemListUpAdWindow *window) {
		opened = true;
		window->findChild<QPushButton *>("btnCancle")->click();
	});
	card(page, 6)->findChild<QPushButton *>("btnUse")->click();
	// Checked right after the click, since the window opens and is cancelled before click()
	// returns.
	EXPECT_TRUE(opened);
	QTest::qWait(200);
	EXPECT_TRUE(requestsTo("items/bt-item-use-proc").isEmpty());
	EXPECT_EQ(reload.size(), 0);
	EXPECT_TRUE(boxes.empty());

	/* Numbers without a use action do nothing. */
	for (int other : {0, 5, 7})
		page.on_useItemTriggered(other, 0, QString());
	EXPECT_TRUE(boxes.empty());
}

TEST_F(ItemList, ADoublePressSendsOneUse)
{
	setItems(QJsonObject{{"holds", QJsonObject{{"1", 3}}}});
	ItemListWidget page;
	load(page);
	QSignalSpy reload(&page, &ItemListWidget::reflashTriggered);
	auto *use = card(page, 1)->findChild<QPushButton *>("btnUse");
	use->click();
	use->click();
	// The flag is raised during the click, before any reply, and this is what turns the second
	// press away.
	EXPECT_TRUE(page.useInFlight());
	ASSERT_TRUE(waitUntil([&] { return reload.size() == 1; }));
	// Lets a second request or a second reload signal show up before they are counted.
	QTest::qWait(300);
	EXPECT_EQ(requestsTo("items/bt-item-use-proc").size(), 1);
	EXPECT_EQ(reload.size(), 1);
	/* The use took one of three. */
	EXPECT_EQ(setItems(QJsonObject{}).value("holds").toObject().value("1").toInt(), 2);
}

TEST_F(ItemList, RefusedUsesShowTheServiceMessageAndReload)
{
	struct Case {
		const char *scenario;
		const char *message;
	} cases[] = {
		{"not_item_stock", "보유 아이템이 없습니다."},
		{"item_downgrade_error", "아이템 다운그레이드 사용을 할 수 없습니다."},
	};
	// Five are held, so the no-stock answer comes from the scenario and not from the count. The
	// card still offers use, as it would when its number is out of date.
	setItems(QJsonObject{{"holds", QJsonObject{{"1", 5}}}});
	for (const Case &c : cases) {
		SCOPED_TRACE(c.scenario);
		ItemListWidget page;
		load(page);
		ASSERT_TRUE(standin->setScenario(QString::fromLatin1(c.scenario), 1));
		QSignalSpy reload(&page, &ItemListWidget::reflashTriggered);
		boxes.clear();
		card(page, 1)->findChild<QPushButton *>("btnUse")->click();
		// A refused use asks for a reload too, which brings the cards back in line with the
		// service.
		ASSERT_TRUE(waitUntil([&] { return reload.size() == 1; }));
		ASSERT_EQ(boxes.size(), 1u);
		EXPECT_EQ(boxes[0].kind, BTMessageBox::Toast);
		EXPECT_EQ(boxes[0].info.reason, QString::fromUtf8(c.message));
		// Must be down again after a refusal, or the page would ignore later presses.
		EXPECT_FALSE(page.useInFlight());
	}
}

TEST_F(ItemList, PagesOfAnotherLiveModeIgnoreUses)
{
	setItems(QJsonObject{{"holds", QJsonObject{{"1", 1}}}});
	ItemListWidget page;
	load(page);
	// Switches a page that was loaded for "after" to another mode. The slot is then called
	// directly with values of an item that is held, so the mode is the only thing that can block
	// the use.
	page.Init(QStringLiteral("before"));
	page.on_useItemTriggered(1, 101, QStringLiteral("item0001"));
	QTest::qWait(200);
	EXPECT_TRUE(boxes.empty());
	EXPECT_TRUE(requestsTo("items/bt-item-use-proc").isEmpty());
}

// Takes the place of the browser. QDesktopServices calls the handler's slot by name, so the class
// needs Q_OBJECT, and because it is declared in a .cpp the generated moc code is included at the
// end.
class UrlCatcher : public QObject {
	Q_OBJECT
public slots:
	void open(const QUrl &url) { urls << url; }

public:
	QList<QUrl> urls;
};

TEST_F(ItemList, TheWebShopOpensInTheBrowserAndClosesTheDialog)
{
	UrlCatcher catcher;
	// Diverts https links to the catcher, so the click starts no real browser.
	QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
	ItemListWidget page;
	QSignalSpy closed(&page, &ItemListWidget::closeTriggered);
	page.findChild<QPushButton *>("pushButton")->click();
	// The handler applies to the whole process. It is removed before the checks, because a failing
	// ASSERT would leave the test early and keep it registered.
	QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
	ASSERT_EQ(catcher.urls.size(), 1);
	EXPECT_EQ(catcher.urls[0], QUrl(QStringLiteral("https://shop.example.test/stores")));
	EXPECT_EQ(closed.size(), 1);
}

} // namespace

#include "test-items-list.moc"
