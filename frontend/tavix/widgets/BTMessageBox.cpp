/*
 * Builds a frameless dialog in code and shows it either modally or as a notice that closes itself.
 * Each static show function first hands the call to the installed presenter, if there is one;
 * otherwise it creates a box, sets its texts, lets it shrink to fit and then shows it. The
 * constructor creates every row, and rows that are not needed are hidden afterwards, so texts and
 * visibility must be settled before adjustSize. The presenter is one object shared by the whole
 * process.
 */
#include "BTMessageBox.hpp"
#include "tavix/widgets/PaintedAreaShape.hpp"

#include "util/message-boxes.hpp"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The static is built on first use, so a presenter can be set at any point of start-up. Returning
// a reference lets the setter and the show functions work on the same object.
static BTMessageBox::Presenter &CurrentPresenter()
{
	static BTMessageBox::Presenter presenter;
	return presenter;
}

void BTMessageBox::setPresenter(Presenter presenter)
{
	CurrentPresenter() = std::move(presenter);
}

static QFrame *NewFrame(QWidget *parent, const char *name, QFrame::Shadow shadow = QFrame::Plain)
{
	auto *frame = new QFrame(parent);
	frame->setObjectName(QString::fromLatin1(name));
	frame->setFrameShape(QFrame::NoFrame);
	frame->setFrameShadow(shadow);
	return frame;
}

// Bare declarations without a selector, because each user wraps them in its own "#name { }" rule.
static const char *const rowFont =
	"font-family: Pretendard; font-weight: 500; font-size: 12px; line-height: 100%; letter-spacing: 0%; "
	"color: #FFFFFF; background: transparent;";

/* Texts of the rows come from the service as often as from us, so they never turn into markup. */
static QLabel *NewRowLabel(QWidget *parent, const char *name, const char *font)
{
	auto *label = new QLabel(parent);
	label->setObjectName(QString::fromLatin1(name));
	label->setTextFormat(Qt::PlainText);
	// The selector repeats the object name set above, and the two must match or the font is not
	// applied. Both values go through one arg call, so percent signs inside the font text are not
	// taken for place markers.
	label->setStyleSheet(QStringLiteral("#%1 { %2 }").arg(QString::fromLatin1(name), QString::fromLatin1(font)));
	return label;
}

BTMessageBox::BTMessageBox(int buttons_, QWidget *parent, bool stayOnTop) : QDialog(parent), buttons(buttons_)
{
	// Must come first: the code below uses buttonBox, which is null until the form is built.
	buildForm();

	setAutoFillBackground(false);
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_StyledBackground);
	// This sheet reaches the child widgets too, but a child's own sheet wins over its parent's, so
	// frameRadius keeps its dark fill.
	setStyleSheet(QStringLiteral("background: transparent;"));

	Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint;
	if (stayOnTop)
		flags |= Qt::WindowStaysOnTopHint;
	// Set before the box is first shown, since changing the flags of a visible window hides it.
	setWindowFlags(flags);

	connect(buttonBox, &QDialogButtonBox::clicked, this, &BTMessageBox::buttonClicked);

	// Translates the class's own bits into Qt's: 6 (YesButton | NoButton) gives Yes and No, 0
	// gives an empty button box. The buttons exist only after setStandardButtons, so setCaption
	// can only work on a constructed box.
	QDialogButtonBox::StandardButtons standard;
	if (buttons & OkButton)
		standard |= QDialogButtonBox::Ok;
	if (buttons & YesButton)
		standard |= QDialogButtonBox::Yes;
	if (buttons & NoButton)
		standard |= QDialogButtonBox::No;
	buttonBox->setStandardButtons(standard);
}

// Only widgets that are filled or hidden later are kept in members. Every widget has a parent
// inside the box and is deleted with it.
void BTMessageBox::buildForm()
{
	auto *gridLayout = new QGridLayout(this);
	gridLayout->setObjectName(QStringLiteral("gridLayout"));
	gridLayout->setContentsMargins(1, 1, 1, 1);

	QFrame *frameRadius = NewFrame(this, "frameRadius");
	frameRadius->setStyleSheet(QStringLiteral(
		"#frameRadius { background-color: #272A33; border: 1px solid #595959; border-radius: 10px; }"));
	gridLayout->addWidget(frameRadius, 0, 0);
	/* The box is the rounded frame: around its corners the window is cut away, which a screen without a
	 * compositing manager would show black. */
	(new PaintedAreaShape(this))->watch(frameRadius);
	auto *verticalLayout = new QVBoxLayout(frameRadius);
	verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
	verticalLayout->setSpacing(0);
	verticalLayout->setContentsMargins(2, 2, 2, 2);

	frameTitle = NewFrame(frameRadius, "frameTitle", QFrame::Raised);
	frameTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
	frameTitle->setMinimumSize(300, 40);
	frameTitle->setMaximumSize(QWIDGETSIZE_MAX, 40);
	auto *gridLayout_2 = new QGridLayout(frameTitle);
	gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
	gridLayout_2->setContentsMargins(10, 10, 10, 10);
	titleLabel = NewRowLabel(frameTitle, "titleLabel",
				 "font-family: Pretendard; font-weight: 500; font-size: 14px; line-height: 100%; "
				 "letter-spacing: 0%; color: #FFFFFF; background: transparent;");
	titleLabel->setAlignment(Qt::AlignCenter);
	gridLayout_2->addWidget(titleLabel, 0, 0);
	verticalLayout->addWidget(frameTitle);

	QFrame *frame_3 = NewFrame(frameRadius, "frame_3");
	auto *verticalLayout_2 = new QVBoxLayout(frame_3);
	verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
	verticalLayout_2->setSpacing(0);
	verticalLayout_2->setContentsMargins(15, 5, 15, 0);

	frameSubTitle = NewFrame(frame_3, "frameSubTitle");
	frameSubTitle->setMinimumSize(0, 0);
	auto *verticalLayout_3 = new QVBoxLayout(frameSubTitle);
	verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
	// The gap below the text belongs to the row's own frame, so hiding the frame removes the gap
	// as well.
	verticalLayout_3->setContentsMargins(0, 0, 0, 15);
	subtitleLabel = NewRowLabel(frameSubTitle, "subtitleLabel", rowFont);
	subtitleLabel->setAlignment(Qt::AlignCenter);
	subtitleLabel->setWordWrap(true);
	verticalLayout_3->addWidget(subtitleLabel);
	verticalLayout_2->addWidget(frameSubTitle);

	auto *verticalLayout_4 = new QVBoxLayout();
	verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
	verticalLayout_4->setSpacing(0);
	const QMargins inherited = verticalLayout_4->contentsMargins();
	verticalLayout_4->setContentsMargins(inherited.left(), inherited.top(), inherited.right(), 0);

	frameReason = NewFrame(frame_3, "frameReason");
	frameReason->setMinimumSize(0, 0);
	auto *verticalLayout_5 = new QVBoxLayout(frameReason);
	verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
	verticalLayout_5->setSpacing(0);
	verticalLayout_5->setContentsMargins(0, 0, 0, 5);
	reasonLabel = NewRowLabel(frameReason, "reasonLabel", rowFont);
	reasonLabel->setWordWrap(true);
	verticalLayout_5->addWidget(reasonLabel);
	verticalLayout_4->addWidget(frameReason);

	frameDesc = NewFrame(frame_3, "frameDesc");
	frameDesc->setMinimumSize(0, 0);
	auto *verticalLayout_6 = new QVBoxLayout(frameDesc);
	verticalLayout_6->setObjectName(QStringLiteral("verticalLayout_6"));
	verticalLayout_6->setSpacing(0);
	verticalLayout_6->setContentsMargins(0, 0, 0, 15);
	descLabel = new QTextEdit(frameDesc);
	descLabel->setObjectName(QStringLiteral("descLabel"));
	descLabel->setReadOnly(true);
	descLabel->setFrameShape(QFrame::NoFrame);
	// This governs pasted or dropped input only; markup in the description is kept out by
	// setPlainText in fillRows.
	descLabel->setAcceptRichText(false);
	descLabel->setStyleSheet(QStringLiteral("#descLabel { %1 }").arg(QString::fromLatin1(rowFont)));
	verticalLayout_6->addWidget(descLabel);
	verticalLayout_4->addWidget(frameDesc);

	verticalLayout_2->addLayout(verticalLayout_4);
	verticalLayout->addWidget(frame_3);

	line = new QFrame(frameRadius);
	line->setObjectName(QStringLiteral("line"));
	line->setFrameShape(QFrame::HLine);
	line->setFrameShadow(QFrame::Sunken);
	line->setStyleSheet(QStringLiteral("#line { background-color: rgb(18, 21, 29); }"));
	verticalLayout->addWidget(line);

	frameBtns = NewFrame(frameRadius, "frameBtns", QFrame::Raised);
	frameBtns->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
	frameBtns->setMinimumSize(300, 48);
	// The fixed height fits the captioned buttons: margins of 10 above and below plus a button
	// height of 28 make 48.
	frameBtns->setMaximumSize(QWIDGETSIZE_MAX, 48);
	auto *horizontalLayout = new QHBoxLayout(frameBtns);
	horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
	horizontalLayout->setSpacing(10);
	horizontalLayout->setContentsMargins(15, 10, 15, 10);
	buttonBox = new QDialogButtonBox(frameBtns);
	buttonBox->setObjectName(QStringLiteral("buttonBox"));
	buttonBox->setMinimumSize(0, 0);
	buttonBox->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
	horizontalLayout->addWidget(buttonBox);
	verticalLayout->addWidget(frameBtns);
}

void BTMessageBox::buttonClicked(QAbstractButton *button)
{
	// In a box without a No button the lookup returns null, which never equals the clicked button,
	// so OK accepts.
	if (button == buttonBox->button(QDialogButtonBox::No))
		reject();
	else
		accept();
}

// An empty text hides its whole frame, and a hidden frame takes no room in the layout. The title
// is left to the callers, as a toast has none.
void BTMessageBox::fillRows(const BTMessageBoxInfo &info)
{
	subtitleLabel->setText(info.subTitle);
	frameSubTitle->setVisible(!info.subTitle.isEmpty());
	reasonLabel->setText(info.reason);
	frameReason->setVisible(!info.reason.isEmpty());
	frameDesc->setVisible(!info.desc.isEmpty());
	descLabel->setPlainText(info.desc);
}

// `which` is a QDialogButtonBox::StandardButton value, not one of the class's Button bits. A
// button the box does not have is skipped.
void BTMessageBox::setCaption(int which, const QString &text, const char *fallbackKey)
{
	QPushButton *button = buttonBox->button(QDialogButtonBox::StandardButton(which));
	if (!button)
		return;
	button->setMinimumSize(50, 28);
	button->setMaximumSize(QWIDGETSIZE_MAX, 28);
	button->setText(text.isEmpty() ? QTStr(fallbackKey) : text);
}

// Escape rejects the dialog, so the result can be false even though OK is the only button.
bool BTMessageBox::showInformation(QWidget *parent, const BTMessageBoxInfo &info)
{
	if (CurrentPresenter())
		return CurrentPresenter()(Information, parent, info);
	BTMessageBox box(OkButton, parent, false);
	box.setCaption(QDialogButtonBox::Ok, info.okText, "OK");
	box.titleLabel->setText(info.title);
	box.fillRows(info);
	box.adjustSize();
	return box.exec() == QDialog::Accepted;
}

// Escape counts as No. The presenter is not told about stayOnTop.
bool BTMessageBox::showQuestion(QWidget *parent, const BTMessageBoxInfo &info, bool stayOnTop)
{
	if (CurrentPresenter())
		return CurrentPresenter()(Question, parent, info);
	BTMessageBox box(YesButton | NoButton, parent, stayOnTop);
	box.setCaption(QDialogButtonBox::Yes, info.yesText, "Yes");
	box.setCaption(QDialogButtonBox::No, info.noText, "No");
	box.titleLabel->setText(info.title);
	box.fillRows(info);
	box.adjustSize();
	return box.exec() == QDialog::Accepted;
}

/* A word-wrapped row is measured with the font's logical metrics but painted with the screen's: at a fractional scale
 * factor the painted line may come out a pixel wider than measured and break into a second line the box has no room
 * for. A row that fits on one line of a toast (which has no minimum width of its own) gets its width and a margin. */
static void KeepOnOneLine(QLabel *label)
{
	constexpr int widestLine = 400;
	// The style sheet's font takes effect when the label is polished; without this the default
	// font would be measured, as the box is not shown yet.
	label->ensurePolished();
	const QFontMetrics metrics(label->font());
	int width = 0;
	for (const QString &line : label->text().split(QLatin1Char('\n')))
		width = std::max(width, metrics.horizontalAdvance(line));
	// With an average character of 7 pixels, a 200 pixel line gets a minimum width of 207, while a
	// 396 pixel line comes to 403, passes the limit and may wrap.
	width += metrics.averageCharWidth();
	if (!label->text().isEmpty() && width <= widestLine)
		label->setMinimumWidth(width);
}

// Returns at once, and a presenter's answer is dropped. The box lives on the heap because it
// outlasts this call and deletes itself on closing.
void BTMessageBox::showToast(QWidget *parent, const BTMessageBoxInfo &info)
{
	if (CurrentPresenter()) {
		CurrentPresenter()(Toast, parent, info);
		return;
	}
	auto *box = new BTMessageBox(0, parent, false);
	box->setAttribute(Qt::WA_DeleteOnClose);
	box->frameTitle->hide();
	box->fillRows(info);
	// Measures the text just filled in, and must precede adjustSize so that the new minimum widths
	// count.
	KeepOnOneLine(box->subtitleLabel);
	KeepOnOneLine(box->reasonLabel);
	box->line->hide();
	box->frameBtns->hide();
	box->adjustSize();
	box->setModal(false);
	box->show();
	/* Bound to the box, so a toast closed earlier (Escape, or with its parent) never sees the timer. */
	QTimer::singleShot(info.duration, box, &QDialog::accept);
}

void BTMessageBox::mousePressEvent(QMouseEvent *event)
{
	// Remembers where inside the window it was grabbed: a press at (510, 320) on a box at (500,
	// 300) stores (10, 20), and moving the cursor to (530, 350) puts the box at (520, 330).
	if (event->button() == Qt::LeftButton)
		dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
	QDialog::mousePressEvent(event);
}

void BTMessageBox::mouseMoveEvent(QMouseEvent *event)
{
	// Move events report held buttons through buttons(); their button() is always NoButton.
	if (event->buttons() & Qt::LeftButton)
		move(event->globalPosition().toPoint() - dragOffset);
	QDialog::mouseMoveEvent(event);
}
