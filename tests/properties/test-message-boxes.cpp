/* The translated message boxes, the error box, blocking work on a worker thread and the small label helpers. */

#include "components/ZOZMessageBox.hpp"
#include "util/blocking-func.hpp"
#include "util/message-boxes.hpp"
#include "util/qt-helpers.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

/* Runs `answer` on the next modal widget that opens. */
void OnNextModal(std::function<void(QWidget *)> answer)
{
	// A modal box blocks its caller in an event loop of its own, so the answer is arranged
	// beforehand. The timer has no interval and fires in that loop too, looking for the box again
	// on each turn until it is open.
	auto *timer = new QTimer();
	timer->setInterval(0);
	QObject::connect(timer, &QTimer::timeout, [timer, answer]() {
		QWidget *modal = QApplication::activeModalWidget();
		if (!modal)
			return;
		// Stopped before the answer runs, so that a nested event loop cannot answer twice. The
		// timer is deleted later because this code runs inside its own signal.
		timer->stop();
		timer->deleteLater();
		answer(modal);
	});
	timer->start();
}

} // namespace

TEST(MessageBoxesTest, QuestionOffersOnlyTranslatedButtonsAndHonoursTheDefault)
{
	QStringList captions;
	bool defaultIsNo = false;
	OnNextModal([&](QWidget *modal) {
		auto *box = qobject_cast<QMessageBox *>(modal);
		ASSERT_NE(box, nullptr);
		for (QAbstractButton *button : box->buttons())
			captions.append(button->text());
		defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
		// Clicking the default button ends the modal loop, so `question` returns what that button
		// stands for.
		box->defaultButton()->click();
	});
	// `YesToAll` is requested along with the other two but gets no button; the captions gathered
	// while the box was open show just "No" and "Yes".
	QMessageBox::StandardButton answer = ZOZMessageBox::question(
		nullptr, "title", "text", QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, QMessageBox::No);
	EXPECT_EQ(answer, QMessageBox::No);
	EXPECT_TRUE(defaultIsNo);
	// The order of the buttons in a message box differs between platforms, so the captions are
	// sorted before they are compared.
	captions.sort();
	/* the translator falls back to the key itself */
	EXPECT_EQ(captions, (QStringList{"No", "Yes"}));

	/* a default that was not asked for is not made default */
	bool noDefault = false;
	OnNextModal([&](QWidget *modal) {
		auto *box = qobject_cast<QMessageBox *>(modal);
		// A default of `Cancel` outside the requested set must not bring in a third button.
		noDefault = box->buttons().size() == 2 && !box->button(QMessageBox::Cancel);
		box->button(QMessageBox::Save)->click();
	});
	EXPECT_EQ(ZOZMessageBox::question(nullptr, "t", "x", QMessageBox::Save | QMessageBox::Discard,
					  QMessageBox::Cancel),
		  QMessageBox::Save);
	EXPECT_TRUE(noDefault);
}

TEST(MessageBoxesTest, NoticeBoxesHaveOneOkButton)
{
	using Show = void (*)(QWidget *, const QString &, const QString &);
	// The three functions share a signature, so one loop can check them all through pointers, each
	// with the icon it must show.
	const std::pair<Show, QMessageBox::Icon> kinds[] = {
		{&ZOZMessageBox::information, QMessageBox::Information},
		{&ZOZMessageBox::warning, QMessageBox::Warning},
		{&ZOZMessageBox::critical, QMessageBox::Critical},
	};
	for (const auto &[show, icon] : kinds) {
		QStringList captions;
		QMessageBox::Icon shown = QMessageBox::NoIcon;
		OnNextModal([&](QWidget *modal) {
			auto *box = qobject_cast<QMessageBox *>(modal);
			shown = box->icon();
			for (QAbstractButton *button : box->buttons())
				captions.append(button->text());
			// The box has to be closed from inside its own event loop; until then `show` does not
			// return.
			box->buttons().first()->click();
		});
		show(nullptr, "title", "text");
		EXPECT_EQ(shown, icon);
		EXPECT_EQ(captions, QStringList{"OK"});
	}
}

TEST(MessageBoxesTest, ErrorTextIsCutAtACharacterBoundary)
{
	QString shown;
	// The handler receives the final text in place of a box, so these calls do not block and need
	// no answer.
	SetErrorMessageHandler([&](const QString &text) { shown = text; });

	/* 8190 ASCII bytes then a 3-byte character: the cut at 8191 bytes would split it */
	std::string text(8190, 'a');
	for (int i = 0; i < 300; i++)
		text += "\xea\xb0\x80";
	ShowErrorMessage(nullptr, "%s", text.c_str());
	// The limit is 8191 bytes. After the 8190 letters only one byte is left, too little for the
	// 3-byte character, so the whole character is dropped.
	EXPECT_EQ(shown.toUtf8().size(), 8190);
	EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));

	std::string ascii(9000, 'b');
	ShowErrorMessage(nullptr, "%s", ascii.c_str());
	// With one byte per character nothing can be split, and the limit is used in full.
	EXPECT_EQ(shown.toUtf8().size(), 8191);

	/* outside text passed as an argument is shown as it is */
	ShowErrorMessage(nullptr, "%s", "100% %s %n");
	EXPECT_EQ(shown, QStringLiteral("100% %s %n"));
	// The handler writes to `shown` by reference, so it is removed before that variable goes out
	// of scope.
	SetErrorMessageHandler(nullptr);
}

TEST(MessageBoxesTest, BlockingWorkRunsOnAWorkerWhileEventsFlow)
{
	SetThreadedMessageBoxesEnabled(false);
	// Starts at -1, a value the counter does not take here, so a reading that never happened
	// cannot pass for a count.
	std::atomic<int> countDuring{-1};
	std::atomic<bool> done{false};
	std::atomic<bool> timerRan{false};
	QTimer::singleShot(0, [&]() { timerRan = true; });
	std::thread::id worker;

	// Returns only after the work has finished, which is why the work may capture these locals by
	// reference. The wait inside is limited to 2000 * 5 ms = 10 seconds, so blocked events make
	// the test fail instead of hang.
	ExecuteFuncSafeBlockMsgBox(
		[&]() {
			countDuring = blocking_func_count.load();
			worker = std::this_thread::get_id();
			/* waits until the interface thread has handled the timer: events flow meanwhile */
			for (int i = 0; i < 2000 && !timerRan; i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			done = true;
		},
		"title", "text");
	EXPECT_TRUE(done);
	EXPECT_EQ(countDuring, 1);
	// The count covers running work only and must fall back to 0, or later code would believe that
	// work is still blocking.
	EXPECT_EQ(blocking_func_count.load(), 0);
	EXPECT_NE(worker, std::this_thread::get_id());
	EXPECT_TRUE(timerRan);
	EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MessageBoxesTest, WaitingBoxHasNoButtonsAndClosesItself)
{
	SetThreadedMessageBoxesEnabled(true);
	std::atomic<bool> release{false};
	bool sawBox = false, noButtons = false, noClose = false;
	// Runs on the interface thread while the worker waits for `release`, so the box is certain to
	// be open when it is examined.
	OnNextModal([&](QWidget *modal) {
		auto *box = qobject_cast<QMessageBox *>(modal);
		sawBox = box && box->windowTitle() == "Wait" && box->text() == "Working";
		noButtons = box && box->buttons().isEmpty();
		noClose = box && !(box->windowFlags() & Qt::WindowCloseButtonHint);
		// Lets the work end. The box offers the user no way to close it, so from here it must
		// close by itself for the call to return.
		release = true;
	});
	ExecuteFuncSafeBlockMsgBox(
		[&]() {
			// The limit of 4000 * 5 ms = 20 seconds ends the work even if no box appears; `sawBox`
			// then fails the test.
			for (int i = 0; i < 4000 && !release; i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
		},
		"Wait", "Working");
	// The switch applies to the whole process, so it is turned off again before the checks.
	SetThreadedMessageBoxesEnabled(false);
	EXPECT_TRUE(sawBox);
	EXPECT_TRUE(noButtons);
	EXPECT_TRUE(noClose);
	EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
	EXPECT_EQ(blocking_func_count.load(), 0);
}

TEST(MessageBoxesTest, LabelAndLayoutHelpers)
{
	QLabel label;
	// 79 characters are the longest text shown unchanged and without a tooltip. From 80 on, dots
	// are added and the tooltip carries the full text.
	SetTruncatedLabelText(&label, QString(79, 'x'));
	EXPECT_EQ(label.text(), QString(79, 'x'));
	EXPECT_TRUE(label.toolTip().isEmpty());
	SetTruncatedLabelText(&label, QString(80, 'y'));
	EXPECT_EQ(label.text(), QString(80, 'y') + "...");
	EXPECT_EQ(label.toolTip(), QString(80, 'y'));

	QLabel styled;
	styled.setStyleSheet("color: red;");
	// The class is stored as a dynamic property that style sheet selectors can match. The label's
	// own style sheet must come through unchanged.
	SetStyleClass(&styled, "text-danger");
	EXPECT_EQ(styled.property("class").toString(), "text-danger");
	EXPECT_EQ(styled.styleSheet(), "color: red;");

	QWidget holder;
	auto *outer = new QVBoxLayout();
	auto *inner = new QHBoxLayout();
	// The widgets belong to `holder`, not to the layouts, so deleting a layout alone would leave
	// them alive.
	QPointer<QWidget> a = new QPushButton("a", &holder);
	QPointer<QWidget> b = new QPushButton("b", &holder);
	QPointer<QWidget> c = new QLabel("c", &holder);
	inner->addWidget(a);
	inner->addWidget(b);
	outer->addLayout(inner);
	outer->addWidget(c);
	// Goes down into the nested layout and deletes the widgets at once, not through the event
	// loop: the pointers are null on the next line. `outer` must not be used afterwards.
	DeleteLayoutRecursively(outer);
	EXPECT_FALSE(a);
	EXPECT_FALSE(b);
	EXPECT_FALSE(c);
	// A null layout is accepted and does nothing.
	DeleteLayoutRecursively(nullptr);
}
