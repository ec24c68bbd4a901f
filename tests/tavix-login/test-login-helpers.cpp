/* The small widgets of the sign-in unit: clickable overlays placed by name, the growing text edit, the countdown
 * function, the busy indicator, the account row and the frame kit pieces it uses. */

#include "login-test-util.hpp"

#include "tavix/login/AutoHeightTextEdit.hpp"
#include "tavix/login/ClickOverlayHelper.hpp"
#include "tavix/login/DateTimeCountdown.hpp"
#include "tavix/login/ForgetItemWidget.hpp"
#include "tavix/records/SignInRecords.hpp"
#include "tavix/widgets/LevelLabel.hpp"
#include "tavix/widgets/StyledFrame.hpp"

#include "ui_ForgetItemWidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

/* Collects Qt warnings while alive. */
class WarningCapture {
public:
	// Qt takes a plain function as handler, so the object is reached through the static `current`.
	// Only one capture may live at a time: a second would take over `current` and set it to null
	// when it ends.
	WarningCapture()
	{
		previous = qInstallMessageHandler(Handler);
		current = this;
	}
	~WarningCapture()
	{
		qInstallMessageHandler(previous);
		current = nullptr;
	}
	QStringList warnings;

private:
	// Messages of other types are dropped while the capture lives, and none is passed on to the
	// previous handler.
	static void Handler(QtMsgType type, const QMessageLogContext &, const QString &text)
	{
		if (current && type == QtWarningMsg)
			current->warnings.append(text);
	}
	static inline WarningCapture *current = nullptr;
	QtMessageHandler previous = nullptr;
};

// Looks at direct children only, so that a button inside the wrapped widget is not mistaken for
// the overlay's own.
QPushButton *OverlayButton(OverlayClickableWidget *overlay)
{
	return overlay->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

TEST(ClickOverlayHelper, WrapsEachNamedWidgetInItsOwnPlace)
{
	enum Kind { Horizontal, Vertical, Grid };
	const struct {
		Kind kind;
		const char *what;
	} cases[] = {{Horizontal, "horizontal box"}, {Vertical, "vertical box"}, {Grid, "grid"}};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		QWidget root;
		// The layout under test belongs to this inner widget, while attach() is given the root, so
		// the name has to be found further down than the root's direct children.
		QWidget *parent = new QWidget(&root);
		auto *outer = new QVBoxLayout(&root);
		outer->addWidget(parent);
		auto *before = new QLabel("before");
		auto *target = new QLabel("target");
		target->setObjectName("target");
		auto *after = new QLabel("after");
		QGridLayout *grid = nullptr;
		QBoxLayout *box = nullptr;
		if (c.kind == Grid) {
			grid = new QGridLayout(parent);
			grid->addWidget(before, 0, 0);
			// A cell away from the origin and a span of two columns, so that a wrapper put back
			// with default position or span is noticed.
			grid->addWidget(target, 2, 3, 1, 2);
			grid->addWidget(after, 3, 0);
		} else {
			box = c.kind == Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(parent))
						   : static_cast<QBoxLayout *>(new QVBoxLayout(parent));
			box->addWidget(before);
			box->addWidget(target);
			box->addWidget(after);
		}

		ClickOverlayHelper helper;
		QSignalSpy clicks(&helper, &ClickOverlayHelper::clicked);
		helper.attach(&root, {"target"});

		auto *overlay = qobject_cast<OverlayClickableWidget *>(target->parentWidget());
		ASSERT_NE(overlay, nullptr);
		EXPECT_EQ(overlay->contentWidget(), target);
		EXPECT_EQ(overlay->parentWidget(), parent);
		if (grid) {
			int row, column, rowSpan, columnSpan;
			grid->getItemPosition(grid->indexOf(overlay), &row, &column, &rowSpan, &columnSpan);
			EXPECT_EQ(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({2, 3, 1, 2}));
		} else {
			// The overlay must take over the target's index; one appended at the end would be at
			// 2, with "after" moved up to 1.
			EXPECT_EQ(box->indexOf(overlay), 1);
			EXPECT_EQ(box->indexOf(before), 0);
			EXPECT_EQ(box->indexOf(after), 2);
		}

		/* The overlay's button takes the click: one signal with the name, nothing for the wrapped widget. */
		QPushButton *button = OverlayButton(overlay);
		ASSERT_NE(button, nullptr);
		// Without a focus policy the button does not take the keyboard focus when clicked.
		EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
		button->click();
		ASSERT_EQ(clicks.count(), 1);
		EXPECT_EQ(clicks.first().first().toString(), "target");
	}
}

// Three names fail, each for a different reason, and the one that can be wrapped comes last, so it
// is reached only if attach() carries on after a failure.
TEST(ClickOverlayHelper, SkipsWhatItCannotWrapAndGoesOn)
{
	QWidget root;
	auto *layout = new QHBoxLayout(&root);
	auto *nested = new QVBoxLayout();
	layout->addLayout(nested);
	// A layout is not a widget, so the parent of this label is the root, but the root's own layout
	// holds only the nested layout and not the label.
	auto *deep = new QLabel("deep", &root);
	deep->setObjectName("deep");
	nested->addWidget(deep);
	auto *loose = new QLabel("loose");
	loose->setObjectName("loose");
	// The holder has no layout, so there is no place in which an overlay could replace the label.
	auto *holder = new QWidget(&root);
	loose->setParent(holder);
	auto *plain = new QLabel("plain");
	plain->setObjectName("plain");
	layout->addWidget(plain);

	WarningCapture capture;
	ClickOverlayHelper helper;
	helper.attach(&root, {"missing", "deep", "loose", "plain"});

	// The warnings come in the order of the names, and each ends with the name it is about.
	ASSERT_EQ(capture.warnings.size(), 3) << capture.warnings.join("\n").toStdString();
	EXPECT_TRUE(capture.warnings[0].contains("no widget of that name") && capture.warnings[0].endsWith("missing"));
	EXPECT_TRUE(capture.warnings[1].contains("not found in its parent's layout") &&
		    capture.warnings[1].endsWith("deep"));
	EXPECT_TRUE(capture.warnings[2].contains("its parent has no layout") && capture.warnings[2].endsWith("loose"));
	// A skipped widget keeps its parent; nothing is moved before the failure is noticed.
	EXPECT_EQ(deep->parentWidget(), &root);
	EXPECT_EQ(loose->parentWidget(), holder);
	EXPECT_NE(qobject_cast<OverlayClickableWidget *>(plain->parentWidget()), nullptr);
}

TEST(OverlayClickableWidget, ButtonCoversTheContentAfterLayout)
{
	QWidget window;
	auto *layout = new QVBoxLayout(&window);
	auto *overlay = new OverlayClickableWidget(new QLabel("content"));
	layout->addWidget(overlay);
	window.resize(300, 120);
	// Layouts take effect and resize events arrive once the window is shown, so the sizes are
	// compared only after showing it and running the event loop.
	window.show();
	QTest::qWait(0);
	QApplication::processEvents();
	EXPECT_EQ(OverlayButton(overlay)->size(), overlay->size());
	// A resize of the visible overlay is delivered at once, so the button must follow without
	// another turn of the event loop.
	overlay->resize(200, 50);
	EXPECT_EQ(OverlayButton(overlay)->size(), QSize(200, 50));
}

TEST(AutoHeightTextEdit, FollowsItsWrappedText)
{
	AutoHeightTextEdit edit;
	edit.resize(200, 50);
	edit.show();
	// The only explicit call: the height for the empty text is the document's plus 10. After this
	// the edit has to adjust itself when its text or width changes.
	edit.updateHeight();
	EXPECT_EQ(edit.height(), int(edit.document()->size().height()) + 10);
	const int empty = edit.height();

	edit.setPlainText(QString("word ").repeated(40));
	EXPECT_GT(edit.height(), empty);
	const int wide = edit.height();

	// Only the width shrinks here, the height is passed unchanged; the same 40 words need more
	// lines at 80 pixels, so the edit must grow.
	edit.resize(80, edit.height());
	EXPECT_GT(edit.height(), wide);
	EXPECT_EQ(edit.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(SecsToDateTime, CountsFromNowToTheMoment)
{
	// The current time is handed in, so the results do not depend on the clock: 12:01:30 is 90
	// seconds ahead, 11:59:00 gives -60.
	const QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 0));
	const QString korean = QStringLiteral("yyyy년 MM월 dd일 HH시 mm분 ss초");
	// A text that does not parse, such as an empty one or a month 13, gives 0 and no error, so a
	// caller cannot tell it from a moment that has just arrived.
	const struct {
		QString text;
		QString format;
		int seconds;
	} cases[] = {
		{"2026-03-01 12:01:30", "yyyy-MM-dd HH:mm:ss", 90},
		{"2026-03-01 11:59:00", "yyyy-MM-dd HH:mm:ss", -60},
		{QStringLiteral("2026년 03월 01일 12시 30분 00초"), korean, 1800},
		{"", "yyyy-MM-dd HH:mm:ss", 0},
		{"tomorrow", "yyyy-MM-dd HH:mm:ss", 0},
		{"2026-13-01 12:00:00", "yyyy-MM-dd HH:mm:ss", 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(secsToDateTime(c.text, c.format, now), c.seconds) << c.text.toStdString();
}

TEST(QProgressIndicator, StartsOnceAndStops)
{
	QProgressIndicator indicator;
	indicator.startAnimation();
	EXPECT_TRUE(indicator.isAnimated());
	// The turn has to leave 0 before the second start, otherwise a reset could not be told from a
	// turn that had not begun.
	ASSERT_TRUE(QTest::qWaitFor([&]() { return indicator.angle() != 0; }, 2000));
	const int turned = indicator.angle();
	EXPECT_NE(turned, 0);
	/* A second start keeps the running turn (no reset to 0, no second timer). */
	indicator.startAnimation();
	// No events run between the second start and this check, so the timer cannot cover up a reset.
	EXPECT_NE(indicator.angle(), 0);
	indicator.stopAnimation();
	EXPECT_FALSE(indicator.isAnimated());
}

// State 0, the initial one, has a transparent border. The account row below uses it until it has
// an item and then goes to state 1.
TEST(StyledFrame, StateSetsTheBorderColour)
{
	StyledFrame frame;
	EXPECT_EQ(frame.state(), 0);
	EXPECT_EQ(frame.color(), QColor(Qt::transparent));
	frame.setState(1);
	EXPECT_EQ(frame.color(), QColor("#E6E6E6"));
	frame.setState(2);
	EXPECT_EQ(frame.color(), QColor("#EB503E"));
}

TEST(ForgetItemWidget, ShowsTheAccount)
{
	// QPixmap has no comparison of its own, so the icons are compared as images.
	auto image = [](const char *path) { return QPixmap(QString::fromLatin1(path)).toImage(); };
	// Levels 1 to 6 are kept, while 0, 99 and -1 all become 6. Codes match by exact case: "id" is
	// not "ID" and gets the same icon as the unknown "X".
	const struct {
		const char *regCode;
		const char *icon;
		int vipLevel;
		int levelType;
	} cases[] = {
		{"ID", ":/tavix/svg/login_ic_id.svg", 1, 1},    {"PHONE", ":/tavix/svg/login_ic_phone.svg", 5, 5},
		{"K", ":/tavix/svg/login_ic_kakao.svg", 0, 6},  {"G", ":/tavix/svg/login_ic_google.svg", 6, 6},
		{"A", ":/tavix/svg/login_ic_apple.svg", 99, 6}, {"F", ":/tavix/svg/login_ic_facebook.svg", 3, 3},
		{"id", ":/tavix/svg/login_ic_naver.svg", 2, 2}, {"X", ":/tavix/svg/login_ic_naver.svg", -1, 6},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.regCode);
		ForgetItemWidget row;
		EXPECT_EQ(row.ui->frame->state(), 0);
		auto account = QSharedPointer<ForgetItem>::create();
		account->member_reg_cd = c.regCode;
		// Markup in the ID must appear as typed, which the plain text format checked below
		// ensures.
		account->id = "<b>someone</b>";
		account->nick = "닉네임";
		account->vip_level = c.vipLevel;
		account->star_cnt = 1234567;
		row.setItem(account);

		// Two null images compare equal, so a missing resource would let the next check pass
		// without an icon.
		ASSERT_FALSE(image(c.icon).isNull());
		EXPECT_EQ(row.ui->lbType->pixmap().toImage(), image(c.icon));
		EXPECT_EQ(row.ui->lbID->text(), "<b>someone</b>");
		EXPECT_EQ(row.ui->lbID->textFormat(), Qt::PlainText);
		EXPECT_EQ(row.ui->lbNickname->text(), "닉네임");
		EXPECT_EQ(row.ui->lbPoint->text(), "1,234,567");
		EXPECT_EQ(row.ui->lbLevel->levelType(), c.levelType);
		EXPECT_FALSE(row.ui->lbLevel->isFilled());
		// The name follows the adjusted level, not the account's: level 99 shows
		// "User.Level.Name.6".
		EXPECT_EQ(row.ui->lbLevel->text(), QString("User.Level.Name.%1").arg(c.levelType));
		EXPECT_EQ(row.ui->frame->state(), 1);
	}
}

// on_Selected() only sends the wished state and leaves `selected` to the receiver. It starts as
// false, so the first call asks for true; after the test sets it to true, the second asks for
// false and the field remains true.
TEST(ForgetItemWidget, AsksForTheOppositeOfItsSelection)
{
	ForgetItemWidget row;
	EXPECT_EQ(row.ui->lbID->text(), "id");
	QSignalSpy asks(&row, &ForgetItemWidget::clicked);
	row.on_Selected();
	row.selected = true;
	row.on_Selected();
	ASSERT_EQ(asks.count(), 2);
	EXPECT_TRUE(asks[0][0].toBool());
	EXPECT_FALSE(asks[1][0].toBool());
	EXPECT_TRUE(row.selected);
}
