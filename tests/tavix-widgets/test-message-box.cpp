/* The service message box: its three forms, which rows show, the button captions and answers, its window cut to the
 * rounded panel, the toast's end and dragging the panel. */

#include "tavix/widgets/BTMessageBox.hpp"

#include "util/message-boxes.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace {

/* What a modal box showed, read while it was open. */
struct Seen {
	bool titleRow = false, subTitleRow = false, reasonRow = false, descRow = false, buttonsRow = false;
	QString title, subTitle, reason, desc;
	QStringList captions;
	bool onTop = false;
	bool plainText = false;
	bool cutToFrame = false;
	// Minimum size of the first button the box lists; it stays at QSize's invalid default of -1 by
	// -1 when there is no button.
	QSize okMinimum;
};

// Returns the first visible box among the top-level widgets, or null. It can't tell two boxes
// apart, so a test must close or delete one box before it looks for the next.
BTMessageBox *OpenBox()
{
	for (QWidget *widget : QApplication::topLevelWidgets())
		if (auto *box = qobject_cast<BTMessageBox *>(widget); box && box->isVisible())
			return box;
	return nullptr;
}

// Looks a child up by its object name, so renaming a widget in the form breaks the lookup here.
// The check is an EXPECT because gtest's fatal ASSERT forms compile only in functions that return
// void.
template <typename T> T *Child(QWidget *box, const char *name)
{
	T *child = box->findChild<T *>(QString::fromLatin1(name));
	EXPECT_NE(child, nullptr) << name;
	return child;
}

// Takes everything out of the box while it is open, because the modal forms are finished with it
// by the time their call returns. Must run before the box is answered.
Seen Read(BTMessageBox *box)
{
	Seen seen;
	// isVisibleTo(box) asks whether the row would show if the box did, so the result depends on
	// the row's own hidden state and not on whether the window has reached the screen.
	seen.titleRow = Child<QFrame>(box, "frameTitle")->isVisibleTo(box);
	seen.subTitleRow = Child<QFrame>(box, "frameSubTitle")->isVisibleTo(box);
	seen.reasonRow = Child<QFrame>(box, "frameReason")->isVisibleTo(box);
	seen.descRow = Child<QFrame>(box, "frameDesc")->isVisibleTo(box);
	seen.buttonsRow = Child<QFrame>(box, "frameBtns")->isVisibleTo(box);
	seen.title = Child<QLabel>(box, "titleLabel")->text();
	seen.subTitle = Child<QLabel>(box, "subtitleLabel")->text();
	seen.reason = Child<QLabel>(box, "reasonLabel")->text();
	seen.desc = Child<QTextEdit>(box, "descLabel")->toPlainText();
	// QLabel::text() returns the string as it was set even when the label would render it as
	// markup, so equal text proves nothing here and the format is checked too. The description
	// needs no such check: toPlainText() would come back without its tags.
	seen.plainText = Child<QLabel>(box, "titleLabel")->textFormat() == Qt::PlainText &&
			 Child<QLabel>(box, "subtitleLabel")->textFormat() == Qt::PlainText &&
			 Child<QLabel>(box, "reasonLabel")->textFormat() == Qt::PlainText;
	for (QAbstractButton *button : Child<QDialogButtonBox>(box, "buttonBox")->buttons())
		seen.captions << button->text();
	// Sorted so that a comparison doesn't depend on the order in which the button box lists its
	// buttons.
	seen.captions.sort();
	seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
	if (QPushButton *first =
		    Child<QDialogButtonBox>(box, "buttonBox")->buttons().isEmpty()
			    ? nullptr
			    : qobject_cast<QPushButton *>(Child<QDialogButtonBox>(box, "buttonBox")->buttons().first()))
		seen.okMinimum = first->minimumSize();
	/* The window is cut to its rounded frame: the middle is in, the margin's corner and the frame's rounded-off
	 * corner are out. */
	const QPoint middle = box->rect().center();
	(void)QTest::qWaitFor([&]() { return box->mask().contains(middle); }, 5000); /* what it holds is read below */
	// A widget without a mask returns an empty region, which contains no point. The check of the
	// middle therefore also fails a box that was never cut, which the two corner checks alone
	// would let through.
	seen.cutToFrame = box->mask().contains(middle) && !box->mask().contains(QPoint(0, 0)) &&
			  !box->mask().contains(QPoint(2, 2));
	return seen;
}

/* Runs `open` (which blocks in the box's loop), reads the box once it shows and answers it with `answer`. */
bool RunModal(const std::function<bool()> &open, const std::function<void(BTMessageBox *)> &answer, Seen &seen)
{
	bool found = false;
	// Declared before it is assigned because the lambda captures poll by reference to schedule
	// itself again.
	std::function<void()> poll;
	poll = [&]() {
		BTMessageBox *box = OpenBox();
		if (!box) {
			// The box may not be visible on the first turn of the event loop, so look again in 10
			// ms instead of failing.
			QTimer::singleShot(10, poll);
			return;
		}
		found = true;
		// Read first, then answer: the answer closes the box and lets open() return.
		seen = Read(box);
		answer(box);
	};
	// Must be queued before open(), which blocks. The timer then fires inside the box's own event
	// loop, the only place where the box can be read and answered.
	QTimer::singleShot(0, poll);
	const bool result = open();
	// Catches an open() that returned without a box having been seen, in which case `seen` still
	// holds its defaults.
	EXPECT_TRUE(found);
	return result;
}

// Finds the button by the caption it shows, given as UTF-8, so a wrong caption fails the test as
// surely as a wrong result.
void Click(const char *caption, BTMessageBox *box)
{
	for (QAbstractButton *button : box->findChild<QDialogButtonBox *>("buttonBox")->buttons())
		if (button->text() == QString::fromUtf8(caption)) {
			button->click();
			return;
		}
	ADD_FAILURE() << "no button " << caption;
	// Without this the modal loop would go on waiting and the test would hang instead of failing.
	box->reject();
}

} // namespace

TEST(BTMessageBox, InformationRowsAndCaption)
{
	// The caption expected when okText is left empty; only the subtitle case sets its own.
	const QString ok = QTStr("OK");
	BTMessageBoxInfo titleAndReason;
	titleAndReason.title = "T";
	titleAndReason.reason = "R";
	BTMessageBoxInfo subTitleOnly;
	subTitleOnly.subTitle = "S";
	subTitleOnly.okText = "닫기";
	BTMessageBoxInfo markup;
	markup.title = "<b>제재</b>";
	markup.desc = "<i>사유</i>\n둘째 줄";
	BTMessageBoxInfo empty;

	const struct {
		const char *name;
		BTMessageBoxInfo info;
		bool subTitleRow, reasonRow, descRow;
		QString caption;
	} cases[] = {
		{"title and reason", titleAndReason, false, true, false, ok},
		/* An empty title leaves an empty title row in the modal forms. */
		{"subtitle, no title", subTitleOnly, true, false, false, "닫기"},
		{"markup stays text", markup, false, false, true, ok},
		{"nothing", empty, false, false, false, ok},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Seen seen;
		const bool accepted =
			RunModal([&]() { return BTMessageBox::showInformation(nullptr, c.info); },
				 [&](BTMessageBox *box) { Click(c.caption.toUtf8().constData(), box); }, seen);
		EXPECT_TRUE(accepted);
		EXPECT_TRUE(seen.titleRow);
		EXPECT_EQ(seen.title, c.info.title);
		EXPECT_EQ(seen.subTitleRow, c.subTitleRow);
		EXPECT_EQ(seen.reasonRow, c.reasonRow);
		EXPECT_EQ(seen.descRow, c.descRow);
		EXPECT_EQ(seen.subTitle, c.info.subTitle);
		EXPECT_EQ(seen.reason, c.info.reason);
		// For the markup case the tags and the line break must come back unchanged: had the text
		// edit taken the string as HTML, "<i>" would be missing here.
		EXPECT_EQ(seen.desc, c.info.desc);
		EXPECT_TRUE(seen.buttonsRow);
		EXPECT_EQ(seen.captions, QStringList{c.caption});
		EXPECT_EQ(seen.okMinimum, QSize(50, 28));
		EXPECT_TRUE(seen.plainText);
		EXPECT_TRUE(seen.cutToFrame);
		EXPECT_FALSE(seen.onTop);
		// Once the call has returned, no box may be left visible; the next case would otherwise
		// read the old one.
		EXPECT_EQ(OpenBox(), nullptr);
	}

	Seen seen;
	// Closing the box without its button counts as not accepted, even though OK is the only button
	// offered.
	EXPECT_FALSE(RunModal([&]() { return BTMessageBox::showInformation(nullptr, titleAndReason); },
			      [](BTMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, seen));
}

TEST(BTMessageBox, QuestionIsTrueOnlyForYes)
{
	BTMessageBoxInfo plain;
	plain.title = "회원가입";
	plain.reason = "가입 화면으로 이동하시겠습니까?";
	BTMessageBoxInfo named = plain;
	named.yesText = "이동";
	named.noText = "닫기";
	const QString yes = QTStr("Yes"), no = QTStr("No");

	enum Answer { ClickYes, ClickNo, Escape };
	const struct {
		const char *name;
		BTMessageBoxInfo info;
		QString yes, no;
		Answer answer;
		// Passed on as the third argument of showQuestion. Yes and No are each run with both
		// values, so the flag is shown to change the window and not the answer.
		bool onTop;
		bool result;
	} cases[] = {
		{"yes", plain, yes, no, ClickYes, false, true},
		{"no", plain, yes, no, ClickNo, true, false},
		{"escape", plain, yes, no, Escape, false, false},
		{"own captions, yes", named, "이동", "닫기", ClickYes, true, true},
		{"own captions, no", named, "이동", "닫기", ClickNo, false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Seen seen;
		const bool result =
			RunModal([&]() { return BTMessageBox::showQuestion(nullptr, c.info, c.onTop); },
				 [&](BTMessageBox *box) {
					 if (c.answer == Escape)
						 QTest::keyClick(box, Qt::Key_Escape);
					 else
						 Click((c.answer == ClickYes ? c.yes : c.no).toUtf8().constData(), box);
				 },
				 seen);
		EXPECT_EQ(result, c.result);
		// Sorted the same way as in Read(), since the two lists are compared element by element.
		QStringList captions{c.yes, c.no};
		captions.sort();
		EXPECT_EQ(seen.captions, captions);
		EXPECT_EQ(seen.onTop, c.onTop);
		EXPECT_TRUE(seen.titleRow);
		EXPECT_TRUE(seen.reasonRow);
		EXPECT_FALSE(seen.subTitleRow);
	}
}

TEST(BTMessageBox, ButtonsFollowTheBitSet)
{
	// The value 1 stands for OK and 6 for Yes and No together, so 7 = 1 + 6 gives all three
	// buttons and 0 gives none.
	const struct {
		int bits;
		QDialogButtonBox::StandardButtons buttons;
	} cases[] = {
		{0, QDialogButtonBox::NoButton},
		{1, QDialogButtonBox::Ok},
		{6, QDialogButtonBox::Yes | QDialogButtonBox::No},
		{7, QDialogButtonBox::Ok | QDialogButtonBox::Yes | QDialogButtonBox::No},
	};
	for (const auto &c : cases) {
		BTMessageBox box(c.bits);
		EXPECT_EQ(box.findChild<QDialogButtonBox *>("buttonBox")->standardButtons(), c.buttons) << c.bits;
		EXPECT_TRUE(box.windowFlags().testFlag(Qt::FramelessWindowHint));
		EXPECT_TRUE(box.testAttribute(Qt::WA_TranslucentBackground));
	}

	/* No rejects, every other button accepts. */
	BTMessageBox all(7);
	auto *buttons = all.findChild<QDialogButtonBox *>("buttonBox");
	const struct {
		QDialogButtonBox::StandardButton button;
		int result;
	} clicks[] = {{QDialogButtonBox::Ok, QDialog::Accepted},
		      {QDialogButtonBox::Yes, QDialog::Accepted},
		      {QDialogButtonBox::No, QDialog::Rejected}};
	for (const auto &click : clicks) {
		// The same box is clicked three times. -1 is neither Accepted (1) nor Rejected (0), so a
		// click that set no result can't pass on the one left by the click before.
		all.setResult(-1);
		buttons->button(click.button)->click();
		EXPECT_EQ(all.result(), click.result);
	}

	/* The object system can make the box by type, with one OK button. */
	QScopedPointer<QObject> made(BTMessageBox::staticMetaObject.newInstance());
	// newInstance() returns null when the class has no matching constructor marked Q_INVOKABLE, so
	// this guards the marking as well as the type.
	ASSERT_NE(qobject_cast<BTMessageBox *>(made.data()), nullptr);
	EXPECT_EQ(qobject_cast<BTMessageBox *>(made.data())->standardButtons(), 1);
}

TEST(BTMessageBox, ToastShowsRowsOnlyAndFreesItself)
{
	// The title is filled in on purpose of the check below: a toast keeps its title row hidden
	// even when there is a title, unlike the modal forms, which show the row even when it is
	// empty.
	BTMessageBoxInfo info;
	info.title = "로그인 불가";
	info.subTitle = "토큰 생성실패.";
	info.duration = 30;
	BTMessageBox::showToast(nullptr, info);
	// A QPointer turns null when its object is destroyed, so waiting for isNull() proves that the
	// toast was freed and not merely hidden.
	QPointer<BTMessageBox> toast = OpenBox();
	ASSERT_NE(toast, nullptr);
	EXPECT_FALSE(toast->isModal());
	EXPECT_FALSE(toast->findChild<QFrame *>("frameTitle")->isVisibleTo(toast));
	EXPECT_FALSE(toast->findChild<QFrame *>("line")->isVisibleTo(toast));
	EXPECT_FALSE(toast->findChild<QFrame *>("frameBtns")->isVisibleTo(toast));
	EXPECT_TRUE(toast->findChild<QFrame *>("frameSubTitle")->isVisibleTo(toast));
	EXPECT_FALSE(toast->findChild<QFrame *>("frameReason")->isVisibleTo(toast));
	EXPECT_TRUE(QTest::qWaitFor([&]() { return toast.isNull(); }, 10000));

	/* A toast goes with its parent, and its timer never fires on the freed box. */
	auto *parent = new QWidget();
	parent->show();
	info.duration = 100;
	BTMessageBox::showToast(parent, info);
	// Looked up through the parent, which also shows that the toast is its child and is therefore
	// deleted with it by Qt.
	toast = parent->findChild<BTMessageBox *>();
	ASSERT_NE(toast, nullptr);
	delete parent;
	EXPECT_TRUE(toast.isNull());
	// Keeps the event loop running for 200 ms, past the toast's duration of 100, so that a timer
	// which outlived the box would fire here.
	QTest::qWait(200);

	/* Escape dismisses it at once. */
	info.duration = 60000;
	BTMessageBox::showToast(nullptr, info);
	toast = OpenBox();
	ASSERT_NE(toast, nullptr);
	// With a duration of 60000 and a wait of at most 10000 ms below, the toast can't have run out
	// by itself; only the key can have ended it.
	QTest::keyClick(toast, Qt::Key_Escape);
	EXPECT_TRUE(QTest::qWaitFor([&]() { return toast.isNull(); }, 10000));
}

TEST(BTMessageBox, DragsWithTheLeftButtonOnly)
{
	BTMessageBox box(1);
	box.move(200, 150);
	box.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
	// Read back once the window is exposed, because the window system may not place it at exactly
	// 200, 150. The expected positions below are relative to this one.
	const QPoint start = box.frameGeometry().topLeft();

	// Sends one mouse event straight to the box. The local position is worked out anew for each
	// event, since the box moves in between. `button` is the one that caused the event, so moves
	// pass NoButton, and `held` is what is down at that time.
	auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
		QMouseEvent event(type, box.mapFromGlobal(global), global, button, held, Qt::NoModifier);
		QApplication::sendEvent(&box, &event);
	};

	const QPoint grab = start + QPoint(30, 20);
	send(QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
	send(QEvent::MouseMove, grab + QPoint(50, 40), Qt::NoButton, Qt::RightButton);
	EXPECT_EQ(box.frameGeometry().topLeft(), start);
	send(QEvent::MouseButtonRelease, grab + QPoint(50, 40), Qt::RightButton, Qt::NoButton);

	/* The grab point stays under the cursor. */
	send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
	send(QEvent::MouseMove, grab + QPoint(50, 40), Qt::NoButton, Qt::LeftButton);
	EXPECT_EQ(box.frameGeometry().topLeft(), start + QPoint(50, 40));
	// Positions count from the press and don't add up: after the move by (50, 40), a cursor at
	// grab + (-20, 5) puts the corner at start + (-20, 5), not at start + (30, 45).
	send(QEvent::MouseMove, grab + QPoint(-20, 5), Qt::NoButton, Qt::LeftButton);
	EXPECT_EQ(box.frameGeometry().topLeft(), start + QPoint(-20, 5));
	send(QEvent::MouseButtonRelease, grab + QPoint(-20, 5), Qt::LeftButton, Qt::NoButton);
	// With the button released, a move must leave the box where the last drag put it.
	send(QEvent::MouseMove, grab + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
	EXPECT_EQ(box.frameGeometry().topLeft(), start + QPoint(-20, 5));
}

/* The screen may paint a line a little wider than the font's metrics measure it (at a fractional scale factor): a
 * toast's row that fits on one line is given more room than its measured width, so it never wraps into a second line
 * the box has no height for. */
TEST(BTMessageBox, ToastRowsKeepRoomBeyondTheirMeasuredLine)
{
	const char *texts[] = {"저장 하였습니다.", "Saved.", "등록하였습니다.",
			       "The live settings could not be saved."};
	for (const bool reasonRow : {false, true}) {
		for (const char *text : texts) {
			SCOPED_TRACE(testing::Message() << text << (reasonRow ? " (reason)" : " (subtitle)"));
			BTMessageBoxInfo info;
			(reasonRow ? info.reason : info.subTitle) = QString::fromUtf8(text);
			// Long enough that the toast doesn't run out while its label is being measured.
			info.duration = 60000;
			BTMessageBox::showToast(nullptr, info);
			QPointer<BTMessageBox> toast = OpenBox();
			ASSERT_NE(toast, nullptr);
			auto *label = toast->findChild<QLabel *>(reasonRow ? "reasonLabel" : "subtitleLabel");
			ASSERT_NE(label, nullptr);
			const QFontMetrics metrics(label->font());
			// Strictly greater: a label exactly as wide as the measured text would leave no room
			// for a line painted slightly wider.
			EXPECT_GT(label->contentsRect().width(), metrics.horizontalAdvance(label->text()));
			EXPECT_LT(label->height(), 2 * metrics.lineSpacing()) << "one line high";
			// Freed at once instead of waiting out its duration, so that OpenBox() finds the new
			// toast on the next turn.
			delete toast;
		}
	}
}
