/* The chat rows and the chat panel on their own: row styling by honour score, role and ghost persona, plain-text
 * rendering of viewer text, the input rules, the list limit, font sizes, notices and the routing of gifts. */

#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/chat/ChatListModel.hpp"
#include "tavix/chat/ChatListWidget.hpp"
#include "tavix/chat/ChatRows.hpp"
#include "tavix/login/OverlayClickableWidget.hpp"
#include "tavix/moderation/NameCardWindow.hpp"
#include "tavix/widgets/LevelLabel.hpp"

#include "tavix/widgets/BTMessageBox.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QStyleOptionViewItem>
#include <QTextDocument>

namespace {

// Builds a record as a row receives it. The defaults give an ordinary viewer's line, and the ghost
// fields and fan level keep the record's own defaults unless a test sets them.
QSharedPointer<ChatMessage> talk(const QString &text, int honour = 0, int role = 0)
{
	auto m = QSharedPointer<ChatMessage>::create();
	m->text = text;
	m->nick = QStringLiteral("viewer");
	m->userKey = QStringLiteral("8000000001");
	m->honorScore = honour;
	m->chatRole = role;
	return m;
}

UserPtr user(qint64 key, const QString &nick, int honour = 0)
{
	auto u = QSharedPointer<User>::create();
	u->userKey = QString::number(key);
	u->nick = nick;
	// The score sits from bit 11 upwards: 50 becomes 102400, and the panel has to get 50 back out
	// of it.
	u->levelWord = honour << 11;
	return u;
}

UserChannelPtr channel(int role = 0, int fanLevel = 0)
{
	auto c = QSharedPointer<UserChannel>::create();
	// The role starts at bit 2 and the fan level at bit 4, so channel(1, 12) gives 4 + 192 = 196.
	// A role above 3 would spill into the fan level: role 4 would read as fan level 1.
	c->flagsWord = (role << 2) | (fanLevel << 4);
	return c;
}

/* The chat server's serialized list of `items` (strings and numbers), as the gift payloads come. */
QString serialized(const QStringList &items)
{
	QString body;
	// Each item becomes a "5", its length as three upper-case hex digits, and its text: "star"
	// gives "5004star", a 25-character address starts with "5019", and an empty item is "5000".
	// Upper-casing happens before the text is put in, so the text keeps its case. Lengths above
	// 4095 would need a fourth digit and break the format.
	for (const QString &item : items)
		body += QStringLiteral("5%1%2").arg(item.size(), 3, 16, QLatin1Char('0')).toUpper().arg(item);
	return body;
}

/* The chat input with its paste handler reachable. */
struct PasteEdit : TextEdit {
	using TextEdit::insertFromMimeData;
};

/* A panel whose effect overlay is counted instead of fed. */
class CountingPanel : public ChatListWidget {
public:
	// Filled by the two overrides below. They are private, yet the base class still reaches them
	// through its virtual calls, so the tests see what would have gone to the overlay or a viewer
	// window without either being opened.
	QList<ChatMessagePtr> queued;
	QList<int> viewerModes;

private:
	void queueEffect(ChatMessagePtr record) override { queued.append(record); }
	void openViewerWindow(int mode) override { viewerModes.append(mode); }
};

TEST(ChatMsgItemStyle, HonourScoreRoleAndGhostChooseBackgroundIconAndBadges)
{
	// One kind of sender and the look expected for it. The three flags stand for the honour frame,
	// the manager badge and the separate nick label.
	struct Case {
		const char *what;
		int honour;
		int role;
		bool ghost;
		const char *background;
		bool honourShown;
		bool managerShown;
		bool nickShown;
	};
	// The scores sit on both sides of each limit: 49 and 50, 9 and 10. The ghost with 60 and the
	// host side with 55 would both earn an honour badge by score alone, so they show that persona
	// and role come before the score.
	const Case cases[] = {
		{"score 50", 50, 0, false, "rgba(255, 117, 158, 0.4)", true, false, false},
		{"score 49", 49, 0, false, "rgba(56, 186, 255, 0.4)", true, false, false},
		{"score 10", 10, 0, false, "rgba(42, 205, 152, 0.4)", true, false, false},
		{"score 9", 9, 0, false, "rgba(0, 0, 0, 0.25)", false, false, false},
		{"ghost score 60", 60, 0, true, "rgba(0, 0, 0, 0.25)", false, false, false},
		{"manager", 0, 1, false, "rgba(0, 0, 0, 0.25)", false, true, false},
		{"host side", 55, 2, false, "transparent", false, false, true},
	};
	// Shared by fresh and reused rows, so both are held to the same expectations.
	auto check = [](ChatMsgItem &item, const Case &c) {
		SCOPED_TRACE(c.what);
		auto m = talk(QStringLiteral("hi"), c.honour, c.role);
		m->ghost = c.ghost;
		m->ghostNick = QStringLiteral("ghostly");
		// Each case gets a fan level, so a hidden fan label on the ghost comes from the persona
		// and not from a missing level.
		m->fanLevel = 7;
		item.setMessage(m);
		EXPECT_TRUE(item.messageFrame()->styleSheet().contains(QString::fromLatin1(c.background)))
			<< item.messageFrame()->styleSheet().toStdString();
		EXPECT_EQ(!item.honourFrame()->isHidden(), c.honourShown);
		EXPECT_EQ(!item.managerLabel()->isHidden(), c.managerShown);
		EXPECT_EQ(!item.nickLabel()->isHidden(), c.nickShown);
		// A ghost is never treated as host side, whatever its role, so the accent colour is
		// expected only for roles from 2 up without a persona.
		const bool hostSide = c.role >= 2 && !c.ghost;
		EXPECT_EQ(item.textView()->styleSheet().contains("#F66233"), hostSide);
		if (c.ghost) {
			EXPECT_EQ(item.levelLabel()->text(), QStringLiteral("ghostly"));
			EXPECT_EQ(item.levelLabel()->levelType(), 0);
			EXPECT_TRUE(item.fanLabel()->isHidden()) << "a ghost shows no fan level";
		} else if (c.role <= 1) {
			EXPECT_EQ(item.fanLabel()->text(), QStringLiteral("F7"));
			EXPECT_FALSE(item.fanLabel()->isHidden());
		}
		// A fresh row may have no such label at all; the reused row has one because it is marked
		// before its first line is set.
		if (item.undeliveredLabel())
			EXPECT_TRUE(item.undeliveredLabel()->isHidden()) << "a reused row drops the undelivered mark";
	};
	for (const Case &c : cases) {
		ChatMsgItem item(nullptr, 14);
		check(item, c);
	}
	/* A row that showed another line looks exactly as a new one, in whatever order lines come. */
	ChatMsgItem reused(nullptr, 14);
	// Marked before any line is set, so the first check already proves that setMessage() clears
	// the mark.
	reused.markUndelivered(QStringLiteral("not sent"));
	for (const Case &c : cases)
		check(reused, c);
	// Going back through the table gives each neighbouring pair in the other order too, such as
	// host side to manager after manager to host side. A style that is set but not reset shows up
	// in one of the two directions.
	for (auto c = std::rbegin(cases); c != std::rend(cases); ++c)
		check(reused, *c);
	ChatMsgItem noFan(nullptr, 14);
	noFan.setMessage(talk(QStringLiteral("hi")));
	EXPECT_TRUE(noFan.fanLabel()->isHidden());
	// The icon changes at the same limits as the background, and a score below 10 has no icon
	// path.
	EXPECT_EQ(ChatMsgItem::honourIcon(50), QStringLiteral(":/tavix/honor_1.png"));
	EXPECT_EQ(ChatMsgItem::honourIcon(49), QStringLiteral(":/tavix/honor_2.png"));
	EXPECT_TRUE(ChatMsgItem::honourIcon(9).isEmpty());
}

TEST(ChatListModel, RowsHandTheirRecordToAPlainRowEditor)
{
	ChatListModel model;
	model.setMessages({talk("first"), talk("second")});
	EXPECT_EQ(model.rowCount(), 2);
	EXPECT_EQ(model.rowCount(model.index(0)), 0) << "a flat list: rows have no children";
	// The record travels only under the user role; a display value would give the view a text of
	// its own to paint.
	EXPECT_FALSE(model.data(model.index(1), Qt::DisplayRole).isValid());
	// Row 5 does not exist, so index() returns an invalid index and data() has to answer it with
	// an empty value.
	EXPECT_FALSE(model.data(model.index(5), Qt::UserRole).isValid());
	ASSERT_EQ(model.data(model.index(1), Qt::UserRole).value<ChatMessagePtr>()->text, QStringLiteral("second"));

	ChatItemDelegate delegate;
	// The parent owns the editor made below and deletes it when it goes out of scope, so the test
	// must not delete it.
	QWidget parent;
	QWidget *editor = delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0));
	auto *row = qobject_cast<ChatItemWidget *>(editor);
	ASSERT_NE(row, nullptr);
	EXPECT_EQ(row->parent(), &parent);
	// createEditor() already fills the row, before any setEditorData() call.
	EXPECT_EQ(row->message()->text, QStringLiteral("first"));
	// The same editor then takes another row's record, which is how one widget can serve a
	// different line.
	delegate.setEditorData(editor, model.index(1));
	EXPECT_EQ(row->message()->text, QStringLiteral("second"));
	EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), model.index(0)), QSize(300, 80));
}

TEST(ChatRowsText, ViewerAndServerTextStaysPlain)
{
	for (const QString &text : {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=file:///etc/passwd>")}) {
		SCOPED_TRACE(text.toStdString());
		auto m = talk(text);
		// The nick carries the markup as well, so the name labels are tested along with the
		// message body.
		m->nick = text;
		ChatMsgItem item(nullptr, 14);
		item.setMessage(m);
		EXPECT_EQ(item.textView()->toPlainText(), text);
		// Literal text is written to HTML as "&lt;img", so a plain "<img" could only come from a
		// real image in the document.
		EXPECT_FALSE(item.textView()->document()->toHtml().contains("<img")) << "no markup became an image";
		EXPECT_EQ(item.levelLabel()->textFormat(), Qt::PlainText);
		const QString shown = item.levelLabel()->text();
		// A long nick may be cut. The text must then end in the one-character ellipsis, and what
		// stands before it must be the beginning of the original.
		EXPECT_TRUE(shown == text || (shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1))))
			<< shown.toStdString();
		EXPECT_EQ(item.nickLabel()->textFormat(), Qt::PlainText);

		ChatTriggerItem trigger;
		trigger.setTrigger(0, true, text);
		EXPECT_EQ(trigger.titleLabel()->textFormat(), Qt::PlainText);
		EXPECT_TRUE(trigger.titleLabel()->text().startsWith(text));

		ChatMngItem notice;
		notice.setNotice(2, text);
		EXPECT_TRUE(notice.noticeView()->toPlainText().endsWith(text));
		// The notice's own icon is an image, so the count is 1 here rather than 0. A second one
		// would have come from the text.
		EXPECT_EQ(notice.noticeView()->document()->toHtml().count("<img"), 1) << "only the notice icon";
	}
}

TEST(ChatRowsText, LongNicksLoseWholeCharactersForAnEllipsis)
{
	struct Case {
		const char *what;
		QString nick;
		bool cut;
	};
	// The cases differ in glyph width and in storage: each emoji takes two QChars, so a cut
	// counted in QChars could fall inside a character.
	const Case cases[] = {
		{"short nick", QStringLiteral("viewer"), false},
		{"13 Hangul syllables", QStringLiteral("가나다라마바사아자차카타파"), true},
		{"characters outside the basic plane",
		 QString::fromUtf8("😀😁😂🤣😃😄😅😆😉😊😋😎😍"), true},
		{"Latin", QStringLiteral("averyveryverylongnickname_2026"), true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		auto m = talk(QStringLiteral("hi"));
		m->nick = c.nick;
		ChatMsgItem item(nullptr, 14);
		item.setMessage(m);
		// Showing the row lays it out, so the widths measured below are the ones the label really
		// has.
		item.show();
		QLabel *label = item.levelLabel();
		const QString shown = label->text();
		if (!c.cut) {
			EXPECT_EQ(shown, c.nick);
			continue;
		}
		ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
		// The ellipsis is a single QChar, so taking one off leaves exactly the part of the nick
		// that was kept.
		const QString kept = shown.chopped(1);
		EXPECT_FALSE(kept.isEmpty());
		EXPECT_TRUE(c.nick.startsWith(kept)) << kept.toStdString();
		// Half an emoji would leave a high surrogate at the end, since its low half would have
		// been cut away.
		EXPECT_FALSE(kept.back().isHighSurrogate()) << "no character is split";
		/* What is shown fits the label's text area at its widest. */
		const int chrome = label->width() - label->contentsRect().width();
		// The padding and border of the label are taken off its maximum width first. With a
		// maximum of 100 and 16 of padding, say, the text may use 84.
		EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->maximumWidth() - chrome);
		EXPECT_LE(label->width(), label->maximumWidth());
	}
}

TEST(ChatTriggerItem, TypesSetIconAndTextAndLiftedBlocksHideTheRow)
{
	ChatTriggerItem row;
	// isVisible() is true only for a widget that is on screen, so the row has to be shown before
	// the hiding below can be tested.
	row.show();
	row.setTrigger(6, false, QStringLiteral("kim"));
	EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("kim님을 매니저 해제."));
	EXPECT_EQ(row.iconPath(), QStringLiteral(":/tavix/manager_ic.png"));
	// The earlier text names "kim", so finding it unchanged proves that the unknown type was
	// ignored and not shown with the new nick.
	row.setTrigger(99, true, QStringLiteral("lee"));
	EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("kim님을 매니저 해제.")) << "other types change nothing";
	row.setTrigger(45, true, QStringLiteral("lee"));
	EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("lee님을 채팅 차단."));
	EXPECT_TRUE(row.isVisible());
	// Lifting a block hides the row but still changes its icon from the manager one, so the call
	// is handled and not ignored like type 99.
	row.setTrigger(40, false, QStringLiteral("lee"));
	EXPECT_FALSE(row.isVisible());
	EXPECT_EQ(row.iconPath(), QStringLiteral(":/tavix/svg/block_ic.svg"));
}

TEST(ChatMngItem, HeadingsFollowTheType)
{
	ChatMngItem row;
	row.setNotice(1, QStringLiteral("rules"));
	EXPECT_TRUE(row.noticeView()->toPlainText().contains(QStringLiteral("안내")));
	EXPECT_TRUE(row.noticeView()->document()->toHtml().contains("sys_w_ic.svg"));
	row.setNotice(2, QStringLiteral("warned"));
	EXPECT_TRUE(row.noticeView()->toPlainText().contains(QStringLiteral("이용 제한 경고")));
	EXPECT_TRUE(row.noticeView()->document()->toHtml().contains("sys_a_ic.svg"));
	// The row holds one notice at a time: the second replaces the first instead of being added
	// below it.
	EXPECT_FALSE(row.noticeView()->toPlainText().contains(QStringLiteral("rules")));
}

TEST(ChatInput, ReturnAndEnterSendWithoutBreakingTheLine)
{
	PasteEdit edit;
	// Counts the send requests. Three keys must give three signals while the text stays "ab", so
	// Shift does not turn Return into a line break.
	QSignalSpy spy(&edit, &TextEdit::returnPressed);
	QTest::keyClicks(&edit, QStringLiteral("ab"));
	QTest::keyClick(&edit, Qt::Key_Return);
	QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
	QTest::keyClick(&edit, Qt::Key_Enter);
	EXPECT_EQ(spy.count(), 3);
	EXPECT_EQ(edit.toPlainText(), QStringLiteral("ab"));

	/* A rich paste arrives as its text. */
	QMimeData rich;
	rich.setHtml(QStringLiteral("<img src=file:///etc/passwd><b>x</b>"));
	// The two formats differ on purpose: an editor that took the HTML would hold an image or bold
	// text, while the plain format gives just "x".
	rich.setText(QStringLiteral("x"));
	edit.clear();
	edit.insertFromMimeData(&rich);
	EXPECT_EQ(edit.toPlainText(), QStringLiteral("x"));
	EXPECT_FALSE(edit.document()->toHtml().contains("<img"));
}

// Holds a live panel with no service behind it. Lines go in through addTalkMessage(), which only
// queues them; settle() lets the event loop show them, and row checks are valid only after that.
class ChatPanel : public testing::Test {
protected:
	void SetUp() override
	{
		ServiceState::instance()->setTopFanKeys(0, 0, 0);
		panel.resize(400, 600);
		// Starting the stream is what enables the input and puts the panel into its live state,
		// which most tests below rely on.
		panel.StreamingStart();
	}
	// Widgets released with deleteLater() are freed here, while the panel member still exists.
	void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

	void addLines(int from, int to)
	{
		// The text of a line is its number, so a test can tell from row text which lines were
		// kept. Both ends of the range are included.
		for (int i = from; i <= to; ++i)
			panel.addTalkMessage(QString(), QString::number(i), user(8000000000 + i, "v"), channel());
	}

	/* Lets the panel show the lines waiting for a frame. */
	bool settle()
	{
		// The wait runs the event loop that moves pending lines into rows. The limit is generous
		// and costs nothing when the lines are shown sooner.
		return QTest::qWaitFor([&] { return panel.pendingLineCount() == 0; }, 30000);
	}

	// Held by value, so each test gets a new panel with its counters at zero.
	CountingPanel panel;
};

/* Counts row widgets moved from one parent to another: in the studio's large window each move walks the whole
 * window's focus chain. */
struct ReparentCounter : QObject {
	int moves = 0;
	// A filter on the application sees the events of each object in this thread, so rows that do
	// not exist yet are covered as well.
	ReparentCounter() { qApp->installEventFilter(this); }
	~ReparentCounter() override { qApp->removeEventFilter(this); }
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		// When this event is sent, parent() still returns the old parent. A null one means the
		// widget is getting its first parent, which is not counted as a move.
		if (event->type() == QEvent::ParentAboutToChange && watched->parent() &&
		    (qobject_cast<ChatItemWidget *>(watched) || qobject_cast<OverlayClickableWidget *>(watched)))
			++moves;
		// Returning false lets the event go on to its receiver, so counting does not change what
		// the panel does.
		return false;
	}
};

TEST_F(ChatPanel, TheHundredAndFirstLineDropsTheFirstAndStopEmptiesTheList)
{
	addLines(1, 100);
	ASSERT_TRUE(settle());
	ASSERT_EQ(panel.rowCount(), 100);
	EXPECT_EQ(panel.rowMessage(0)->text, QStringLiteral("1"));
	// A weak pointer does not keep the record alive, so it turns null only once the list, the row
	// and the model have all let go of it.
	QWeakPointer<const ChatMessage> first = panel.rowMessage(0);
	addLines(101, 101);
	ASSERT_TRUE(settle());
	EXPECT_EQ(panel.rowCount(), 100);
	EXPECT_EQ(panel.rowMessage(0)->text, QStringLiteral("2"));
	EXPECT_EQ(panel.rowMessage(99)->text, QStringLiteral("101"));
	EXPECT_TRUE(first.isNull()) << "the dropped line's record is freed";
	/* A long live keeps at most a hundred rows alive. */
	for (int from = 102; from < 400; from += 50) {
		// The batches run from 102-151 to 352-401, six in all, so the newest line is 401. Each
		// holds 50 lines, fewer than the limit, and is settled before the next, so none is
		// skipped.
		addLines(from, from + 49);
		ASSERT_TRUE(settle());
	}
	// Rows waiting for deferred deletion are still children of the panel and would be counted
	// below.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_EQ(panel.findChildren<ChatMsgItem *>().size(), ChatListWidget::maxRows);
	EXPECT_EQ(panel.rowMessage(99)->text, QStringLiteral("401"));
	EXPECT_EQ(panel.skippedLineCount(), 0) << "lines a frame at a time are all shown";

	panel.StreamingStop();
	EXPECT_EQ(panel.rowCount(), 0);
	EXPECT_FALSE(panel.isLiveShown());
	EXPECT_FALSE(panel.input()->isEnabled());
	panel.StreamingStart();
	addLines(1, 3);
	ASSERT_TRUE(settle());
	// No resetChat() for this live came before, so the lines go. The dock test at the end shows
	// the other case, where a repeated join of the same live keeps them.
	panel.resetChat();
	EXPECT_EQ(panel.rowCount(), 0);
}

TEST_F(ChatPanel, AFloodIsCountedBeyondWhatTheListCanShowAndBuildsNoRowAtOnce)
{
	// Created after the panel, so it counts only the moves caused by the lines added from here on.
	ReparentCounter reparents;
	/* 250 lines before the panel sees its event loop again, as a flood delivers them. */
	addLines(1, 250);
	// Nothing has run the event loop since the lines were added, so a row found here would have
	// been built inside addTalkMessage().
	EXPECT_EQ(panel.findChildren<ChatItemWidget *>().size(), 0) << "rows wait for the next frame";
	EXPECT_EQ(panel.pendingLineCount(), ChatListWidget::maxRows);
	// Of 250 lines the newest 100 stay pending, and the other 150 are counted as skipped without
	// ever getting a row.
	EXPECT_EQ(panel.skippedLineCount(), 150);
	ASSERT_TRUE(settle());
	ASSERT_EQ(panel.rowCount(), ChatListWidget::maxRows);
	EXPECT_EQ(panel.rowMessage(0)->text, QStringLiteral("151")) << "the newest lines are the ones shown";
	EXPECT_EQ(panel.rowMessage(99)->text, QStringLiteral("250"));
	EXPECT_EQ(panel.shownLineCount(), 100);
	/* Later lines reuse the rows in place. */
	addLines(251, 300);
	ASSERT_TRUE(settle());
	EXPECT_EQ(panel.rowMessage(99)->text, QStringLiteral("300"));
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	// The 50 later lines are shown by existing rows, so the number of row widgets stays at the
	// limit.
	EXPECT_EQ(panel.findChildren<ChatMsgItem *>().size(), ChatListWidget::maxRows);
	EXPECT_EQ(reparents.moves, 0) << "no row is made in one parent and moved to another";

	/* A line of the host that did not reach the chat is shown even in a flood. */
	addLines(301, 350);
	// The notice arrives between ordinary lines. The 250 lines after it are more than the list can
	// hold, so as an ordinary line it would have been skipped.
	panel.showChatNotice(QSocketIoClient::Notice::LineRefused, QStringLiteral("mine"), QStringLiteral("muted"));
	addLines(351, 600);
	ASSERT_TRUE(settle());
	// Exactly one marked row must remain: none would mean the host's line was lost, and more would
	// mean that a reused row kept an old mark.
	int marked = 0;
	for (int i = 0; i < panel.rowCount(); ++i)
		if (auto *row = qobject_cast<ChatMsgItem *>(panel.rowWidget(i)->contentWidget());
		    row->undeliveredLabel() && !row->undeliveredLabel()->isHidden()) {
			++marked;
			EXPECT_EQ(row->message()->text, QStringLiteral("mine"));
		}
	EXPECT_EQ(marked, 1);
}

TEST_F(ChatPanel, TalkRecordsCarryTheSenderAndTopFanPlace)
{
	/* The stream start's ranking request has no service here: let its failure pass first. */
	QTest::qWait(500);
	// Set after the pause, since a failed ranking request clears these keys and would wipe the
	// places chosen here.
	ServiceState::instance()->setTopFanKeys(8000000009, 8000000002, 0);
	panel.addTalkMessage(QString(), "hello", user(8000000002, "kim", 50), channel(1, 12));
	ASSERT_TRUE(settle());
	ASSERT_EQ(panel.rowCount(), 1);
	ChatMessagePtr m = panel.rowMessage(0);
	EXPECT_EQ(m->userKey, QStringLiteral("8000000002"));
	// Places count from 1: the sender's key is the second of the three, so the rank is 2. The
	// other values are the ones user() and channel() packed into their bit fields.
	EXPECT_EQ(m->fanRank, 2);
	EXPECT_EQ(m->honorScore, 50);
	EXPECT_EQ(m->chatRole, 1);
	EXPECT_EQ(m->fanLevel, 12);
}

TEST_F(ChatPanel, InputKeepsAtMostTwoHundredCharactersEvenForAHugePaste)
{
	TextEdit *edit = panel.input();
	ASSERT_TRUE(edit->isEnabled());
	// The cut falls inside the run of "a", so 200 of them must remain and none of the "b" that
	// follow.
	edit->insertPlainText(QString(250, QLatin1Char('a')) + QString(10, QLatin1Char('b')));
	EXPECT_EQ(edit->toPlainText(), QString(200, QLatin1Char('a')));

	edit->clear();
	QString huge;
	// Repeating digits make the place of the cut visible: keeping any stretch other than the
	// beginning would normally change the sequence, which a run of equal characters would hide.
	for (int i = 0; i < 100000; ++i)
		huge += QChar(u'0' + i % 10);
	edit->insertPlainText(huge);
	EXPECT_EQ(edit->toPlainText(), huge.left(200));

	/* Typed in the middle of a full line, the new character is the one cut. */
	edit->setPlainText(QString(200, QLatin1Char('x')));
	// textCursor() returns a copy, so the new position takes effect only when the cursor is set
	// back on the editor.
	QTextCursor cursor = edit->textCursor();
	cursor.setPosition(10);
	edit->setTextCursor(cursor);
	QTest::keyClicks(edit, QStringLiteral("Z"));
	// If the limit simply cut the end of the line, "Z" would stay at position 10 and the last "x"
	// would be lost.
	EXPECT_EQ(edit->toPlainText(), QString(200, QLatin1Char('x')));
}

TEST_F(ChatPanel, SendIsEnabledByTextSendsOnceAndClears)
{
	QSignalSpy sent(&panel, &ChatListWidget::sendMessage);
	EXPECT_FALSE(panel.sendButton()->isEnabled());
	// A click on a disabled button does nothing, so an empty line cannot be sent this way.
	panel.sendButton()->click();
	EXPECT_EQ(sent.count(), 0);
	QTest::keyClicks(panel.input(), QStringLiteral(" "));
	// A single space counts as text: the line is not trimmed, neither for this decision nor when
	// it is sent.
	EXPECT_TRUE(panel.sendButton()->isEnabled());
	panel.input()->clear();
	EXPECT_FALSE(panel.sendButton()->isEnabled());
	QTest::keyClicks(panel.input(), QStringLiteral(" hi "));
	QTest::keyClick(panel.input(), Qt::Key_Return);
	// Waiting allows the signal to come from the event loop and not only from within the key
	// press.
	ASSERT_TRUE(QTest::qWaitFor([&] { return sent.count() == 1; }, 2000));
	EXPECT_EQ(sent.at(0).at(0).toString(), QStringLiteral(" hi ")) << "sent as typed";
	EXPECT_TRUE(panel.input()->toPlainText().isEmpty());
	EXPECT_FALSE(panel.sendButton()->isEnabled());
}

TEST_F(ChatPanel, FontSizeStaysBetweenFourteenAndTwentyTwoAndReachesTheRows)
{
	addLines(1, 2);
	ASSERT_TRUE(settle());
	// The size starts at its lower limit, so this click must leave it at 14.
	panel.sizeDownButton()->click();
	EXPECT_EQ(panel.fontSize(), 14);
	// Each step is 2 pixels: four clicks lead from 14 to 22, and the fifth must change nothing.
	for (int i = 0; i < 5; ++i)
		panel.sizeUpButton()->click();
	EXPECT_EQ(panel.fontSize(), 22);
	QCoreApplication::processEvents();
	for (ChatMsgItem *item : panel.findChildren<ChatMsgItem *>())
		EXPECT_TRUE(item->textView()->styleSheet().contains("font-size: 22px"));
	panel.sizeDownButton()->click();
	addLines(3, 3);
	ASSERT_TRUE(settle());
	auto *newest = qobject_cast<ChatMsgItem *>(panel.rowWidget(2)->contentWidget());
	ASSERT_TRUE(newest);
	EXPECT_EQ(newest->fontSize(), 20);
	/* A full list shows new lines in its oldest rows: they take the current size too. */
	addLines(4, 100);
	ASSERT_TRUE(settle());
	panel.sizeDownButton()->click();
	addLines(101, 101);
	ASSERT_TRUE(settle());
	auto *reused = qobject_cast<ChatMsgItem *>(panel.rowWidget(99)->contentWidget());
	ASSERT_TRUE(reused);
	EXPECT_EQ(reused->fontSize(), 18);
	EXPECT_TRUE(reused->textView()->styleSheet().contains("font-size: 18px"));
}

TEST_F(ChatPanel, DonationsGoToTheOverlayUnlessTheGiftListPlaysThem)
{
	// Builds a donation's element list and cuts it to the wanted length. The fourth element is the
	// display type: 1 leaves the effect to the gift list, 0 sends it to the overlay. The last of
	// the 13 is the effect format.
	auto payload = [](int displayType, int elements) {
		QStringList items = {"10",
				     "star",
				     "https://cdn.example/e.mp4",
				     QString::number(displayType),
				     "gift-1",
				     "1",
				     "0",
				     "",
				     "0",
				     "",
				     "host",
				     "5000",
				     "2"};
		return serialized(items.mid(0, elements));
	};
	panel.addDonation(payload(1, 13), user(8000000001, "a"), channel());
	EXPECT_TRUE(panel.queued.isEmpty());
	panel.addDonation(payload(0, 9), user(8000000001, "a"), channel());
	EXPECT_TRUE(panel.queued.isEmpty()) << "a short payload is dropped";
	panel.addDonation(payload(0, 13), user(8000000001, "a"), channel());
	ASSERT_EQ(panel.queued.size(), 1);
	EXPECT_EQ(panel.queued[0]->type, int(ChatMessage::Donation));
	// This is the thirteenth element, so it also proves that the list was read in step to its end.
	// One wrong length would shift the elements that follow.
	EXPECT_EQ(panel.queued[0]->effectFormat, 2);
	EXPECT_EQ(panel.rowCount(), 0) << "a donation adds no chat line";

	// Item gifts arrive through the dispatcher's signal and not by a direct call, so this also
	// tests the connection the panel made to it.
	emit SignalDispatcher::instance()->itemGift(serialized({"listup", "1", "1", ""}), user(8000000001, "a"),
						    channel());
	ASSERT_EQ(panel.queued.size(), 2);
	EXPECT_EQ(panel.queued[1]->type, int(ChatMessage::ItemGift));
	// With one element instead of four the payload is too short and is dropped, so the queue stays
	// at 2.
	emit SignalDispatcher::instance()->itemGift(serialized({"listup"}), user(8000000001, "a"), channel());
	EXPECT_EQ(panel.queued.size(), 2);

	// Each button passes its own index as the mode, so the recorded list must match the order of
	// the clicks.
	for (int mode = 0; mode < 4; ++mode)
		panel.viewerButton(mode)->click();
	EXPECT_EQ(panel.viewerModes, (QList<int>{0, 1, 2, 3}));
}

TEST_F(ChatPanel, NoticesShowForTheirTimeAndTheRestrictionUntilLifted)
{
	// Set before the stream is started again below, so that the guideline row is timed with 50 ms
	// instead of the default.
	panel.setNoticeInterval(50);
	ChatMngItem *row = panel.manageItem();
	ASSERT_TRUE(row);
	panel.show();
	/* The guideline of the stream start goes by itself. */
	panel.StreamingStart();
	EXPECT_TRUE(row->isVisible());
	EXPECT_TRUE(QTest::qWaitFor([&] { return !row->isVisible(); }, 2000));

	panel.showManageNotice(1, true, QStringLiteral("read this"));
	EXPECT_TRUE(row->isVisible());
	EXPECT_TRUE(QTest::qWaitFor([&] { return !row->isVisible(); }, 2000));

	panel.showManageNotice(2, true, QStringLiteral("restricted"));
	// Three times the notice interval, so a restriction wrongly put on the timer would be gone by
	// now.
	QTest::qWait(150);
	EXPECT_TRUE(row->isVisible()) << "a restriction stays";
	// Pending layout events are handled first, so the position checked next is the final one.
	QCoreApplication::processEvents();
	EXPECT_GE(row->y(), 0);
	EXPECT_LE(row->y() + row->height(), panel.height()) << "the row is placed inside the panel";
	panel.showManageNotice(2, false, QString());
	EXPECT_FALSE(row->isVisible());

	/* The entry notice row keeps the panel's width less 4. */
	panel.showEnterNotice(channel(), user(8000000001, "kim"));
	ChatTriggerItem *trigger = panel.triggerItem();
	ASSERT_TRUE(trigger && trigger->isVisible());
	EXPECT_EQ(trigger->titleLabel()->text(), QStringLiteral("kim님 라이브 참여."));
	panel.resize(500, 600);
	// 500 less 4 gives 496. The row is already showing, so the width has to follow the resize
	// without a new notice.
	EXPECT_EQ(trigger->width(), 496);
	EXPECT_EQ(trigger->pos(), QPoint(1, 40));
	panel.StreamingStop();
	EXPECT_FALSE(trigger->isVisible());
	EXPECT_FALSE(row->isVisible());
}

TEST_F(ChatPanel, ClicksOnTheHostOrAKeylessLineOpenNothing)
{
	panel.show();
	// None of these keys gives a usable number: "0" is zero, "abc" is no number and the last one
	// is empty. The users are built by hand because user() only takes a number.
	for (const char *key : {"0", "abc", ""}) {
		auto u = QSharedPointer<User>::create();
		u->userKey = QString::fromLatin1(key);
		panel.addTalkMessage(QString(), "x", u, channel());
	}
	ASSERT_TRUE(settle());
	// The signal is emitted directly, so the test does not depend on where the rows lie on screen.
	for (int i = 0; i < panel.rowCount(); ++i)
		emit panel.rowWidget(i)->clicked();
	EXPECT_EQ(panel.nameCardWindow(), nullptr);

	// A ghost's card opens without a reply from the service, which is why it can be checked at
	// once in a fixture that has none.
	panel.on_useritem_Clicked(8000000003, true, QStringLiteral("<b>ghost</b>"), QString());
	ASSERT_TRUE(panel.nameCardWindow());
	EXPECT_TRUE(panel.nameCardWindow()->isGhost());
	EXPECT_EQ(panel.nameCardWindow()->userKey(), 8000000003);
	EXPECT_TRUE(panel.nameCardWindow()->isVisible());
	// A QPointer turns null when its object is destroyed, so it can be tested after the card is
	// gone, where a plain pointer would dangle.
	QPointer<NameCardWindow> card = panel.nameCardWindow();
	card->reject();
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(card.isNull()) << "a closed card is freed, the next click builds a new one";
}

TEST_F(ChatPanel, TheChatsStateAndUndeliveredLinesOfTheHostAreShown)
{
	std::vector<BTMessageBoxInfo> toasts;
	// The lambda refers to a local list, so the presenter is removed at the end of the test,
	// before that list goes away.
	BTMessageBox::setPresenter([&](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
		if (kind == BTMessageBox::Toast)
			toasts.push_back(info);
		return true;
	});
	using Notice = QSocketIoClient::Notice;
	EXPECT_TRUE(panel.chatStateText().isEmpty());
	panel.showChatNotice(Notice::Down, QString(), QStringLiteral("transport closed"));
	const QString down = panel.chatStateText();
	EXPECT_FALSE(down.isEmpty());
	panel.showChatNotice(Notice::Back, QString(), QString());
	EXPECT_FALSE(panel.chatStateText().isEmpty());
	EXPECT_NE(panel.chatStateText(), down);
	EXPECT_TRUE(toasts.empty()) << "a chat that comes back needs no box";
	panel.showChatNotice(Notice::Gone, QString(), QStringLiteral("refused"));
	ASSERT_EQ(toasts.size(), 1u);
	// Only Gone raises a box: the list was still empty after Down and Back, which change just the
	// panel's own text.
	EXPECT_EQ(toasts[0].reason, panel.chatStateText()) << "the box and the panel say the same";

	struct Case {
		Notice kind;
		const char *reason;
		const char *markHolds;
	};
	// Only a refusal passes the server's reason on to the host. The empty text in the other two
	// rows is contained in any string, so for them the wording is tested by the checks that
	// follow.
	const Case cases[] = {
		{Notice::LineRefused, "not_joined", "not_joined"},
		{Notice::LineUnsent, "the chat was not joined within 30000 ms", ""},
		{Notice::LineUnconfirmed, "the chat connection was lost before the server confirmed the line", ""},
	};
	// Collects the marks shown so far. Each new one must differ from them, so the three outcomes
	// give three distinct texts.
	QStringList marks;
	for (const Case &c : cases) {
		panel.showChatNotice(c.kind, QStringLiteral("<b>my line</b>"), QString::fromLatin1(c.reason));
		ASSERT_TRUE(settle());
		auto *row = qobject_cast<ChatMsgItem *>(panel.rowWidget(panel.rowCount() - 1)->contentWidget());
		ASSERT_TRUE(row);
		EXPECT_EQ(row->textView()->toPlainText(), QStringLiteral("<b>my line</b>"));
		EXPECT_EQ(row->message()->chatRole, 2) << "shown as the host's line";
		ASSERT_TRUE(row->undeliveredLabel());
		EXPECT_FALSE(row->undeliveredLabel()->isHidden());
		EXPECT_TRUE(row->undeliveredLabel()->text().contains(QString::fromLatin1(c.markHolds)));
		EXPECT_FALSE(row->undeliveredLabel()->text().contains("30000")) << "no technical reason for the host";
		EXPECT_FALSE(marks.contains(row->undeliveredLabel()->text()))
			<< "a line that may have arrived is not marked as one that was not sent";
		marks << row->undeliveredLabel()->text();
	}
	// Each undelivered line is a row of its own, so three notices leave three rows and the state
	// changes above leave none.
	EXPECT_EQ(panel.rowCount(), int(std::size(cases)));
	panel.StreamingStop();
	EXPECT_TRUE(panel.chatStateText().isEmpty());
	BTMessageBox::setPresenter({});
}

/* The chat panel as the frame holds it: in a dock of a main window, under the dock's own layout. */
TEST(ChatPanelInDock, AChatJoinedAgainKeepsItsLinesAndTheDocksLayout)
{
	QMainWindow window;
	window.setCentralWidget(new QWidget(&window));
	auto *dock = new QDockWidget(QStringLiteral("chat"), &window);
	auto *contents = new QWidget(dock);
	auto *layout = new QVBoxLayout(contents);
	layout->setContentsMargins(1, 0, 1, 1);
	// The panel belongs to its parent widget. The window on the stack deletes the whole tree at
	// the end of the test.
	auto *panel = new ChatListWidget(contents);
	layout->addWidget(panel);
	dock->setWidget(contents);
	window.addDockWidget(Qt::RightDockWidgetArea, dock);
	window.resize(1366, 768);
	window.show();
	// The key is set before the first resetChat(), which ties the list to this live; the later
	// joins are compared with it.
	ServiceState::instance()->vodKey = 8589934599;
	panel->resetChat();
	panel->StreamingStart();
	auto settle = [&] { return QTest::qWaitFor([&] { return panel->pendingLineCount() == 0; }, 30000); };
	// Shows one line and lets the layout finish. The assertion inside leaves only this lambda, so
	// the test itself goes on after a failed wait.
	auto say = [&](const QString &text) {
		panel->addTalkMessage(QString(), text, user(8000000001, "kim"), channel());
		ASSERT_TRUE(settle());
		QCoreApplication::processEvents();
	};
	for (const char *text : {"one", "two", "three"})
		say(QString::fromLatin1(text));
	const QSize panelSize = panel->size();
	auto *scroll = panel->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
	ASSERT_TRUE(scroll);
	const int listHeight = scroll->viewport()->height();
	// Makes sure that the list had real height before the second join, or the equal heights below
	// would prove little.
	ASSERT_GT(listHeight, 300);

	/* The chat reconnected and the frame joined the same live again. */
	panel->resetChat();
	say(QStringLiteral("after the reconnect"));
	EXPECT_EQ(panel->size(), panelSize) << "the panel keeps the size its dock gives it";
	// The expected size comes from the dock's side: the contents less the margins of 1 left, right
	// and bottom. A panel that resized itself would differ from it even if its own size had stayed
	// constant.
	EXPECT_EQ(panel->size(), contents->contentsRect().marginsRemoved(layout->contentsMargins()).size());
	EXPECT_EQ(scroll->viewport()->height(), listHeight);
	ASSERT_EQ(panel->rowCount(), 4) << "earlier lines stay";
	EXPECT_EQ(panel->rowMessage(0)->text, QStringLiteral("one"));
	auto *newest = qobject_cast<ChatMsgItem *>(panel->rowWidget(3)->contentWidget());
	ASSERT_TRUE(newest);
	EXPECT_EQ(newest->levelLabel()->text(), QStringLiteral("kim"));
	EXPECT_EQ(newest->levelLabel()->visibleRegion().boundingRect().height(), newest->levelLabel()->height())
		<< "the newest line is shown whole, its name included";

	/* The next live's join starts an empty list. */
	ServiceState::instance()->vodKey = 8589934600;
	// The key differs by one from the last join's, so this counts as another live and the four
	// lines go, while the size given by the dock stays.
	panel->resetChat();
	EXPECT_EQ(panel->rowCount(), 0);
	EXPECT_EQ(panel->size(), panelSize);
}

} // namespace
