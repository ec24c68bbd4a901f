/* The item records read from the service's JSON, the card's remaining-time text and the list-up AD editor. */

#include "tavix/state/ServiceState.hpp"
#include "tavix/items/ItemItem.hpp"
#include "tavix/items/ItemListUpAdWindow.hpp"
#include "tavix/records/ItemRecords.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Feeds JSON literals to the item records and drives the remaining-time text and the advertising
// editor directly. The record tests send their literals through parse into fromJson, then look at
// the fields or at what toJson writes back. A malformed literal becomes an empty object, so a typo
// shows up as missing values and not as a parse error. The editor tests first put a member into
// the shared ServiceState, because the default texts contain its nick.
QJsonObject parse(const char *json)
{
	return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(ItemRecords, ItemInfoKeepsEveryKeyAndA64BitProduct)
{
	// Both large numbers exceed 32 bits: 5000000001 cut to 32 bits would come back as 705032705.
	// They have to survive reading and writing unchanged.
	ItemInfo info;
	info.fromJson(parse(R"({"item_sn": 4, "item_group_cd": "item0004", "item_nm": "시청인원 증가",
		"item_product_sn": 5000000001, "star_price": 12000, "hold_cnt": 3, "mobile_file_url": "https://x/p.png",
		"item_buy_sn": 7000000002})"));
	EXPECT_EQ(info.item_sn, 4);
	EXPECT_EQ(info.item_product_sn, Q_INT64_C(5000000001));
	EXPECT_EQ(info.item_buy_sn, Q_INT64_C(7000000002));
	EXPECT_EQ(info.hold_cnt, 3);
	const QJsonObject out = info.toJson();
	// The input has 8 keys, so the other 35 are written from fields that it never set. A field
	// added to or removed from toJson changes this count.
	EXPECT_EQ(out.size(), 43);
	for (const char *key : {"item_group_nm", "package_aos_product_id", "push_send_yn", "pc_file_url", "use_cnt"})
		EXPECT_TRUE(out.contains(QLatin1String(key))) << key;
	EXPECT_EQ(out.value("item_product_sn").toInteger(), Q_INT64_C(5000000001));
}

TEST(ItemRecords, ListsReadTheirKeysAndToleratePoorReplies)
{
	RES::ITEM::GuideItemListRes guide;
	// The list is read from guide_item_iist, which is not spelled like the field guide_item_list.
	guide.fromJson(parse(R"({"guide_item_iist": [{"item_sn": 1, "buy_guide_type": 1}, {"item_sn": 2}]})"));
	ASSERT_EQ(guide.guide_item_list.size(), 2);
	EXPECT_EQ(guide.guide_item_list[0]->buy_guide_type, 1);
	// Reading into the same record again must drop the two earlier entries. This reply has no
	// guide_item_iist, and its guide_item_list holds an object where a list would be.
	guide.fromJson(parse(R"({"guide_item_list": {"item_sn": 1}})"));
	EXPECT_TRUE(guide.guide_item_list.isEmpty());

	RES::ITEM::ItemBuyHoleListRes holes;
	// The two keys differ only in the case of one letter. One entry against two shows which key
	// was read: a size of 2 would mean the lower-case one.
	holes.fromJson(parse(R"({"item_buy_hole_List": [{"effect_su": 300, "sum_unused_cnt": 2}],
		"item_buy_hole_list": [{}, {}]})"));
	ASSERT_EQ(holes.item_buy_hole_List.size(), 1);
	EXPECT_EQ(holes.item_buy_hole_List[0]->sum_unused_cnt, 2);

	RES::ITEM::BuyItemInfoRes info;
	// Values of the wrong type do not stop the read: the text leaves item_info null and the number
	// leaves the list empty, while star_cnt still arrives.
	info.fromJson(parse(R"({"star_cnt": 9, "item_info": "no object", "item_product_list": 3})"));
	EXPECT_EQ(info.star_cnt, 9);
	EXPECT_FALSE(info.item_info);
	EXPECT_TRUE(info.item_product_list.isEmpty());
	EXPECT_TRUE(info.toJson().value("item_product_list").isArray());

	RES::ITEM::ItemUserApplyRes apply;
	apply.fromJson(parse(R"({"item_user_apply": [{"item_user_apply_sn": 4000000000, "item_sn": 4}]})"));
	ASSERT_EQ(apply.item_user_apply.size(), 1);
	EXPECT_EQ(apply.item_user_apply[0]->item_user_apply_sn, Q_INT64_C(4000000000));
}

TEST(ItemCard, RemainingTimeTexts)
{
	// 3909 is 3600 + 5 * 60 + 9, hence 01:05:09. From 86400 seconds on the text changes to whole
	// days, rounded down: 90061 is one day plus 3661 seconds and still reads as one day.
	struct Case {
		qint64 seconds;
		const char *text;
	} cases[] = {
		{3909, "남은시간\n01:05:09"},     {3908, "남은시간\n01:05:08"}, {59, "남은시간\n00:00:59"},
		{86399, "남은시간\n23:59:59"},    {86400, "남은기간\n1일"},     {90061, "남은기간\n1일"},
		{3 * 86400 + 5, "남은기간\n3일"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ItemItem::remainingText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

class ListUpAd : public ::testing::Test {
protected:
	void SetUp() override
	{
		auto member = QSharedPointer<MemberGroupItem>::create();
		member->nick = QStringLiteral("호스트");
		ServiceState::instance()->setMember(member);
	}
	void TearDown() override { ServiceState::instance()->setMember(nullptr); }
};

TEST_F(ListUpAd, EmptyFieldsTakeTheNickDefaultsAndCancelKeepsTheGivenTexts)
{
	ItemListUpAdWindow window(nullptr, QString(), QString());
	window.findChild<QPushButton *>("btnOK")->click();
	EXPECT_EQ(window.result(), QDialog::Accepted);
	EXPECT_EQ(window.title, QString::fromUtf8("호스트님의 라이브"));
	EXPECT_EQ(window.content, QString::fromUtf8("지금 가장 핫한 호스트님의 라이브에 참여하세요."));

	// Both ways out must leave title and content as they were passed in, although the title field
	// was edited.
	for (const char *way : {"btnCancle", "bntClose"}) {
		ItemListUpAdWindow other(nullptr, QStringLiteral("t0"), QStringLiteral("c0"));
		other.findChild<QLineEdit *>("leTitle")->setText(QStringLiteral("changed"));
		other.findChild<QPushButton *>(way)->click();
		EXPECT_EQ(other.result(), QDialog::Rejected) << way;
		EXPECT_EQ(other.title, QStringLiteral("t0"));
		EXPECT_EQ(other.content, QStringLiteral("c0"));
	}
}

TEST_F(ListUpAd, ContentIsCutAtTheCursorInOneStep)
{
	ItemListUpAdWindow window(nullptr, QString(), QString());
	auto *title = window.findChild<QLineEdit *>("leTitle");
	title->setText(QString(40, QLatin1Char('t')));
	EXPECT_EQ(title->text().size(), 30);

	auto *edit = window.findChild<QPlainTextEdit *>("teText");
	auto *counter = window.findChild<QLabel *>("lbLength");
	edit->setPlainText(QString(170, QLatin1Char('a')));
	EXPECT_EQ(counter->text(), QStringLiteral("170/180"));
	QTextCursor cursor = edit->textCursor();
	// setPlainText leaves the cursor at the start, so it is moved to the end to make the paste
	// follow the 170 characters.
	cursor.movePosition(QTextCursor::End);
	edit->setTextCursor(cursor);
	/* A paste of 30 characters: the first 10 stay, the surplus before the cursor goes. */
	edit->insertPlainText(QStringLiteral("0123456789") + QString(20, QLatin1Char('x')));
	// 170 + 30 makes 200, which is 20 over the limit of 180. The cursor stands after the paste, so
	// the 20 characters before it, the x run, are removed.
	EXPECT_EQ(edit->toPlainText(), QString(170, QLatin1Char('a')) + QStringLiteral("0123456789"));
	EXPECT_EQ(counter->text(), QStringLiteral("180/180"));

	/* A paste far beyond the limit is cut at once (no recursion per character). */
	edit->insertPlainText(QString(100000, QLatin1Char('z')));
	// The text was already full, so the whole paste goes and the earlier 180 characters stay.
	EXPECT_EQ(edit->toPlainText().size(), 180);
	EXPECT_EQ(edit->toPlainText(), QString(170, QLatin1Char('a')) + QStringLiteral("0123456789"));
}

} // namespace
