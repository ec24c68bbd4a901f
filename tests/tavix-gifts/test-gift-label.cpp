/* The compact number form, the character-safe cut, and the effect strip: recipient shown only in versus and excel
 * lives, ghost senders, the item sentence, and viewer text kept as plain text. */

#include "gifts-fixture.hpp"

#include "tavix/state/FormatNumber.hpp"
#include "tavix/effects/EffectLabelWidget.hpp"

#include <QFrame>
#include <QLabel>

#include <limits>

TEST(CompactNumber, FollowsTheSuffixTable)
{
	// Values are cut to one decimal and a trailing .0 is dropped, so 12345 gives 12.3K and 1000
	// gives 1K. The suffix is chosen before rounding: 999950 is still below a million, so its
	// 999.95 rounds up to 1000K instead of turning into 1M.
	const struct {
		qint64 value;
		const char *text;
	} cases[] = {
		{0, "0"},
		{999, "999"},
		{1000, "1K"},
		{1500, "1.5K"},
		{12345, "12.3K"},
		{999950, "1000K"},
		{1000000, "1M"},
		{2500000000LL, "2.5G"},
		{1000000000000000000LL, "1E"},
		{std::numeric_limits<qint64>::max(), "9.2E"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(formatCompactNumber(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(FirstCharacters, NeverSplitsACharacter)
{
	// The emoji is the eighth character but takes two UTF-16 units, the eighth and ninth. Cutting
	// at eight QString units would leave half a surrogate pair.
	const QString emoji = QString::fromUtf8("가나다라마바사😀아자");
	EXPECT_EQ(firstCharacters(emoji, 8), QString::fromUtf8("가나다라마바사😀"));
	EXPECT_EQ(firstCharacters(QString::fromUtf8("😀😀😀"), 2), QString::fromUtf8("😀😀"));
	EXPECT_EQ(firstCharacters(QStringLiteral("abc"), 8), QStringLiteral("abc"));
	EXPECT_EQ(firstCharacters(QString(), 8), QString());
}

class EffectLabel : public GiftsFixture {
protected:
	EffectLabelWidget label;
};

TEST_F(EffectLabel, DonationShowsCompactCountAndComboBadge)
{
	// The last two arguments are the gift count, 1500, and the combo, 3.
	auto m = donation(QStringLiteral("후원자"), QString(), 1500, 3);
	m->recipientName = QStringLiteral("받는사람");
	label.setMessage(*m);
	EXPECT_EQ(label.lbNick->text(), QStringLiteral("후원자"));
	EXPECT_EQ(label.lbPoint->text(), QStringLiteral("1.5K개 후원"));
	EXPECT_EQ(label.lbCombo->text(), QStringLiteral("3"));
	// The label is not shown here, so isVisible() would be false for its children whatever their
	// state; isHidden() tells whether the child itself was hidden.
	EXPECT_FALSE(label.frameCombo->isHidden());
	EXPECT_TRUE(label.lbName->isHidden()) << "a live of kind 1 names no recipient";
	EXPECT_EQ(label.itemIcon, QStringLiteral(":/tavix/point_ic.png"));
}

TEST_F(EffectLabel, RecipientShownInVersusAndExcelLivesOnly)
{
	auto m = donation(QStringLiteral("후원자"), QString());
	// Eight characters come before the emoji, so the cut falls just ahead of it. The name used
	// further down has seven, which makes the emoji the last one kept.
	m->recipientName = QString::fromUtf8("열두글자받는사람😀이름끝");
	// One label goes through the kinds in this order, so after 9 and 10 it must hide names that it
	// was showing.
	for (const char *kind : {"9", "10", "1", "11"}) {
		setLiveSettings(QString::fromLatin1(kind));
		label.setMessage(*m);
		const bool named = QByteArray(kind) == "9" || QByteArray(kind) == "10";
		EXPECT_EQ(!label.lbName->isHidden(), named) << kind;
		EXPECT_EQ(!label.lbName2->isHidden(), named) << kind;
		if (named) {
			EXPECT_EQ(label.lbName->text(), QString::fromUtf8("열두글자받는사람")) << kind;
		}
	}
	setLiveSettings(QStringLiteral("9"));
	m->recipientName = QString::fromUtf8("받는사람받는사😀끝");
	label.setMessage(*m);
	EXPECT_EQ(label.lbName->text(), QString::fromUtf8("받는사람받는사😀")) << "the cut keeps whole characters";
}

TEST_F(EffectLabel, GhostSenderNeverShowsTheRealName)
{
	auto m = donation(QStringLiteral("진짜이름"), QString());
	m->ghost = true;
	m->ghostNick = QStringLiteral("익명");
	m->ghostProfileUrl = QStringLiteral("http://127.0.0.1:9/ghost.png");
	m->profileUrl = QStringLiteral("http://127.0.0.1:9/real.png");
	label.setMessage(*m);
	EXPECT_EQ(label.lbNick->text(), QStringLiteral("익명"));
}

TEST_F(EffectLabel, ItemGiftAfterDonationShowsItemSentenceWithoutBadge)
{
	label.setMessage(*donation(QStringLiteral("a"), QString(), 5, 2));
	// The donation before this left a combo badge and the point icon on the same label; the item
	// gift has to replace both.
	label.setMessage(*itemGift(QStringLiteral("b"), QStringLiteral("리스트업")));
	EXPECT_EQ(label.lbPoint->text(), QStringLiteral("리스트업 아이템을 선물하였습니다."));
	EXPECT_TRUE(label.frameCombo->isHidden());
	EXPECT_EQ(label.itemIcon, QStringLiteral(":/tavix/item_ic.png"));
	EXPECT_FALSE(label.lbItem->pixmap().isNull()) << "the item icon is a resource of the program";
}

TEST_F(EffectLabel, ViewerTextIsPlainText)
{
	auto m = donation(QStringLiteral("<img src=\"file:///etc/passwd\"><b>x</b>"), QString());
	m->recipientName = QStringLiteral("<i>r</i>");
	setLiveSettings(QStringLiteral("9"));
	label.setMessage(*m);
	// QLabel guesses the format by default and would render such markup. The text() check below
	// returns the raw string in either format, so this is the check that proves nothing is
	// rendered.
	for (QLabel *l : {label.lbNick, label.lbName, label.lbPoint})
		EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
	EXPECT_EQ(label.lbNick->text(), m->nick);
}
