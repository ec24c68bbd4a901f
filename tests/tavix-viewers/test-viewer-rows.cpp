/* The rows of the viewer window on their own: marks and badges per list, the top-fan sticker rule with whole 64-bit
 * keys, and the click overlay over the whole row. */

#include "tavix/state/ServiceState.hpp"
#include "tavix/chat/UserItemWidgets.hpp"
#include "tavix/widgets/LevelLabel.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The key is above 2^31 - 1 (2147483647), so code that squeezes it into a signed 32-bit integer
// gets -1294967196 and no longer matches the fan.
constexpr qint64 bigKey = 3000000100;

class ViewerRows : public ::testing::Test {
protected:
	// The top-fan keys live in the ServiceState singleton, so TearDown has to set them back to 0
	// or they stay for tests that run later in the same process.
	void SetUp() override { ServiceState::instance()->setTopFanKeys(8000000001, bigKey, 5003); }
	void TearDown() override { ServiceState::instance()->setTopFanKeys(0, 0, 0); }
};

TEST_F(ViewerRows, TheStickerIsTheTopFanPlaceOfTheWholeKey)
{
	// bigKey + 2^32 is 7294967396, which has the same low 32 bits as bigKey. A comparison that
	// drops the high half would give it place 2 instead of 0.
	const std::vector<std::pair<qint64, int>> cases{
		{8000000001, 1}, {bigKey, 2}, {5003, 3}, {bigKey + (qint64(1) << 32), 0}, {42, 0}, {0, 0}};
	for (const auto &[key, place] : cases)
		EXPECT_EQ(topFanSticker(key), place) << key;
	// With all three places at 0, a plain comparison would find key 0 in first place. The {0, 0}
	// case above ran with the places filled and can't show this.
	ServiceState::instance()->setTopFanKeys(0, 0, 0);
	EXPECT_EQ(topFanSticker(0), 0) << "an absent fan matches no viewer";
}

TEST_F(ViewerRows, HiddenViewersLoseTheStickerExceptInTheFanRanking)
{
	TopUserItem top;
	top.user_key = bigKey;
	FanUserItem fan;
	fan.user_key = bigKey;
	VodBjStarItem gift;
	gift.user_key = bigKey;
	// bigKey holds place 2, so a visible viewer gets sticker 2 and a hidden one 0. Both rows are
	// built anew in each pass, so no sticker carries over.
	for (bool hidden : {false, true}) {
		SCOPED_TRACE(hidden);
		top.is_hide_user = gift.is_hide_user = hidden;
		TopUserItemWidget topRow;
		topRow.setData(top, 5);
		EXPECT_EQ(topRow.sticker(), hidden ? 0 : 2);
		GiftUserItemWidget giftRow;
		giftRow.setData(gift);
		EXPECT_EQ(giftRow.sticker(), hidden ? 0 : 2);
	}
	FanUserItemWidget fanRow;
	fanRow.setData(fan, 5);
	EXPECT_EQ(fanRow.sticker(), 2);

	UserListItem viewer;
	viewer.user_key = bigKey;
	// The item's sticker 3 differs from the key's place 2, so the result tells which of the two
	// the row took. The hidden flag must not clear it.
	viewer.fan_level_sticker = 3;
	viewer.is_hide_user = true;
	ViewerUserItemWidget viewerRow;
	viewerRow.setData(viewer);
	EXPECT_EQ(viewerRow.sticker(), 3) << "the viewers list shows the item's own sticker";
}

TEST_F(ViewerRows, MarksAndFanBadgesFollowTheItem)
{
	UserListItem viewer;
	viewer.nick = "<img src=file:///etc/passwd>";
	ViewerUserItemWidget plain;
	plain.setData(viewer);
	// The row is never shown, so isVisible() would be false for every label. isHidden() tells
	// whether the label itself was hidden.
	EXPECT_TRUE(plain.lbFan->isHidden());
	EXPECT_TRUE(plain.lbManager->isHidden());
	EXPECT_TRUE(plain.lbBlock->isHidden());
	EXPECT_TRUE(plain.lbChatBlock->isHidden());
	EXPECT_EQ(plain.lbNick->textFormat(), Qt::PlainText);
	EXPECT_EQ(plain.lbNick->text(), viewer.nick);

	viewer.fan_grade_rank = 15;
	viewer.manager = viewer.block = viewer.chat_block = true;
	ViewerUserItemWidget marked;
	marked.setData(viewer);
	EXPECT_FALSE(marked.lbFan->isHidden());
	EXPECT_EQ(marked.lbFan->text(), QString("F15"));
	EXPECT_FALSE(marked.lbManager->isHidden());
	EXPECT_FALSE(marked.lbBlock->isHidden());
	EXPECT_FALSE(marked.lbChatBlock->isHidden());

	VodBjStarItem gift;
	gift.use_star = 1234567;
	GiftUserItemWidget giftRow;
	giftRow.setData(gift);
	EXPECT_TRUE(giftRow.lbFan->isHidden());
	EXPECT_TRUE(giftRow.lbManager->isHidden());
	EXPECT_TRUE(giftRow.lbBlock->isHidden());
	EXPECT_TRUE(giftRow.lbChatBlock->isHidden());
	EXPECT_EQ(giftRow.lbPoint->text(), QString("1,234,567개"));

	TopUserItem top;
	top.block = true;
	top.use_stars = 5000;
	TopUserItemWidget topRow;
	topRow.setData(top, 4);
	// Just one flag is set on this item and another on the fan item below, which ties each mark to
	// its own flag.
	EXPECT_FALSE(topRow.lbBlock->isHidden());
	EXPECT_TRUE(topRow.lbChatBlock->isHidden());
	EXPECT_TRUE(topRow.lbManager->isHidden());
	EXPECT_EQ(topRow.lbPoint->text(), QString("5,000개"));
	EXPECT_EQ(topRow.lbRank->text(), QString("4"));

	FanUserItem fan;
	fan.chat_block = true;
	FanUserItemWidget fanRow;
	fanRow.setData(fan, 1);
	EXPECT_EQ(fanRow.lbFanLv->text(), QString("F0")) << "the fan ranking shows level 0 too";
	EXPECT_TRUE(fanRow.lbBlock->isHidden());
	EXPECT_FALSE(fanRow.lbChatBlock->isHidden());
	EXPECT_FALSE(fanRow.lbRank->pixmap().isNull());
}

TEST_F(ViewerRows, TheOverlayCoversTheWholeRowAtEverySize)
{
	auto *row = new ViewerUserItemWidget;
	UserItemWidget wrapper(bigKey, true, "닉", "https://example.invalid/p.png", row);
	QSignalSpy spy(&wrapper, &UserItemWidget::clicked);
	wrapper.show();
	// The clicks land 3 pixels inside the bottom right corner: (297, 47), then (897, 57). The
	// second point lies outside an overlay that kept its first size.
	for (QSize size : {QSize(300, 50), QSize(900, 60)}) {
		wrapper.resize(size);
		ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper.overlay()->geometry() == wrapper.rect(); }, 2000));
		QTest::mouseClick(wrapper.overlay(), Qt::LeftButton, {}, QPoint(size.width() - 3, size.height() - 3));
	}
	ASSERT_EQ(spy.size(), 2);
	const QList<QVariant> args = spy.first();
	EXPECT_EQ(args.at(0).toLongLong(), bigKey);
	EXPECT_TRUE(args.at(1).toBool());
	EXPECT_EQ(args.at(2).toString(), QString("닉"));
	EXPECT_EQ(args.at(3).toString(), QString("https://example.invalid/p.png"));
	EXPECT_EQ(wrapper.userKey(), bigKey);
}

} // namespace
