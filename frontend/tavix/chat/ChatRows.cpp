/*
 * Builds the widgets of a live chat list: message rows, notice rows and the input box. The row
 * constructors lay out their child widgets once, and setters later fill them from a record or from
 * plain arguments. A message row can be filled again for another line, so it remembers the honour
 * picture, profile picture and style it shows and changes only what differs. User-supplied names
 * and texts go in as plain text. Where a row's height depends on freshly laid-out text, the resize
 * is left to the event loop.
 */
#include "tavix/chat/ChatRows.hpp"

#include "tavix/login/AutoHeightTextEdit.hpp"
#include "tavix/widgets/LevelLabel.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The picture is stretched to a square of `size` pixels, so a later setPixmap with an image of
// other dimensions does not move the layout around it.
QLabel *iconLabel(QWidget *parent, const char *name, const QString &path, int size)
{
	auto *label = new QLabel(parent);
	label->setObjectName(QString::fromLatin1(name));
	label->setFixedSize(size, size);
	label->setScaledContents(true);
	label->setPixmap(QPixmap(path));
	return label;
}

/* A read-only, frameless text view without scroll bars whose height follows its text. */
AutoHeightTextEdit *autoText(QWidget *parent, const char *name)
{
	auto *edit = new AutoHeightTextEdit(parent);
	edit->setObjectName(QString::fromLatin1(name));
	edit->setReadOnly(true);
	edit->setFrameShape(QFrame::NoFrame);
	edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	// This limits what typing, pasting and dropping may insert. Insertions made through a text
	// cursor, such as the image in setNotice, still work.
	edit->setAcceptRichText(false);
	edit->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
	return edit;
}

/* Adjusts `widget`'s size from the event loop, once its text has been laid out. */
void adjustLater(QWidget *widget)
{
	QPointer<QWidget> guard(widget);
	// A 0 ms timer fires on a later pass of the event loop. With `widget` as its context object
	// the call is dropped if the widget is destroyed first.
	QTimer::singleShot(0, widget, [guard] {
		if (guard)
			guard->adjustSize();
	});
}

// A band gives only its lower bound; its upper bound is the `from` of the entry before it.
struct HonourBand {
	int from;
	const char *colour;
	const char *icon;
};

// Must stay sorted from the highest `from` down, because the lookups take the first band the score
// reaches. Score 35 passes over 50 and 40 and stops at 30; in ascending order it would stop at 10.
const HonourBand honourBands[] = {
	{50, "rgba(255, 117, 158, 0.4)", ":/tavix/honor_1.png"}, {40, "rgba(56, 186, 255, 0.4)", ":/tavix/honor_2.png"},
	{30, "rgba(219, 200, 75, 0.4)", ":/tavix/honor_3.png"},  {20, "rgba(249, 59, 59, 0.4)", ":/tavix/honor_4.png"},
	{10, "rgba(42, 205, 152, 0.4)", ":/tavix/honor_5.png"},
};

/* `text` as it fits `label` at the label's maximum width: a longer text loses whole characters at its end for an
 * ellipsis instead of being cut through a glyph. */
QString elidedToLabel(QLabel *label, const QString &text)
{
	/* The style sheet's padding and border take their part of the width. */
	label->ensurePolished();
	// contentsRect leaves out the frame and padding but not the label's own margin, which is
	// therefore added for both sides. With a width of 100, contents of 88 and a margin of 2,
	// chrome is 12 + 4 = 16, and a maximum width of 100 leaves 84 for text.
	const int chrome = label->width() - label->contentsRect().width() + 2 * label->margin();
	const int room = label->maximumWidth() - chrome;
	return label->fontMetrics().elidedText(text, Qt::ElideRight, room);
}

// The id selector keeps the background on the frame itself; without it the labels inside would
// inherit the same colour and radius.
QString frameStyle(const QString &background)
{
	return QStringLiteral("#frame_msg{\n\tborder-radius: 6px;\n\tbackground-color: %1;\n}").arg(background);
}

} // namespace

ChatItemWidget::ChatItemWidget(QWidget *parent) : QWidget(parent) {}

void ChatItemWidget::setMessage(ChatMessagePtr message)
{
	record = std::move(message);
}

void ChatItemWidget::setFontSize(int) {}

// Places the honour mark on the left and the message frame, which takes the spare width, on the
// right. All badges are created here with placeholder content; setMessage decides which of them
// show.
ChatMsgItem::ChatMsgItem(QWidget *parent, int fontSize) : ChatItemWidget(parent), textSize(fontSize)
{
	setObjectName(QStringLiteral("ChatMsgItem"));
	// A QWidget subclass does not paint its style sheet background without this attribute.
	setAttribute(Qt::WA_StyledBackground);
	setStyleSheet(QStringLiteral("#ChatMsgItem{\n\tbackground: transparent;\n}\n"));
	setMaximumHeight(220);

	auto *row = new QHBoxLayout(this);
	row->setContentsMargins(0, 2, 0, 2);
	row->setSpacing(2);

	frameHonor = new QFrame(this);
	frameHonor->setObjectName(QStringLiteral("frame_honor"));
	frameHonor->setMinimumWidth(10);
	frameHonor->setStyleSheet(QStringLiteral("background: transparent;"));
	auto *honourLayout = new QVBoxLayout(frameHonor);
	honourLayout->setContentsMargins(0, 0, 0, 0);
	lbHonor = iconLabel(frameHonor, "lbHonor", QStringLiteral(":/tavix/honor_1.png"), 32);
	honourLayout->addWidget(lbHonor);
	// Keeps the honour picture at the top when a long text makes the row taller.
	honourLayout->addStretch();
	row->addWidget(frameHonor);

	frameMsg = new QFrame(this);
	frameMsg->setObjectName(QStringLiteral("frame_msg"));
	auto *msgLayout = new QHBoxLayout(frameMsg);
	msgLayout->setSpacing(10);
	msgLayout->setContentsMargins(3, 3, 10, 3);
	profile = new ProfileWidget(frameMsg);
	profile->setObjectName(QStringLiteral("profile"));
	profile->setFixedSize(48, 48);
	msgLayout->addWidget(profile, 0, Qt::AlignTop);

	auto *column = new QVBoxLayout();
	// Kept because markUndelivered later appends its label to this column, under the text.
	textColumn = column;
	column->setSpacing(2);
	auto *nameLine = new QFrame(frameMsg);
	nameLine->setObjectName(QStringLiteral("frame_2"));
	nameLine->setFixedHeight(18);
	auto *nameLayout = new QHBoxLayout(nameLine);
	nameLayout->setContentsMargins(0, 0, 0, 0);
	nameLayout->setSpacing(4);
	lbNick = new QLabel(QStringLiteral("nick"), nameLine);
	lbNick->setObjectName(QStringLiteral("lbNick"));
	// By default a QLabel guesses whether its text is rich text, so a nick that looks like HTML
	// would be rendered as markup.
	lbNick->setTextFormat(Qt::PlainText);
	lbNick->setStyleSheet(QStringLiteral("#lbNick{\n    font-weight: bold;\n    color: #FF6F00;\n}"));
	lbLevel = new LevelLabel(nameLine);
	lbLevel->setObjectName(QStringLiteral("lbLevel"));
	lbLevel->setTextFormat(Qt::PlainText);
	lbLevel->setMinimumWidth(40);
	// elidedToLabel measures against this maximum, so changing it also changes where long nicks
	// are shortened.
	lbLevel->setMaximumWidth(100);
	lbLevel->setFixedHeight(18);
	lbM = iconLabel(nameLine, "lbM", QStringLiteral(":/tavix/manager_ic.png"), 18);
	lbFanLv = new FanLevelLabel(nameLine);
	lbFanLv->setObjectName(QStringLiteral("lbFanLv"));
	lbFanLv->setTextFormat(Qt::PlainText);
	lbFanLv->setFixedSize(40, 18);
	lbFanLv->setText(QStringLiteral("F1"));
	lbSub = iconLabel(nameLine, "lbSub", QStringLiteral(":/tavix/subscribe_ic.png"), 18);
	// The casts give the braced list one element type, which the loop needs. The order here is the
	// order on screen, left to right.
	for (QWidget *w : {static_cast<QWidget *>(lbNick), static_cast<QWidget *>(lbLevel), static_cast<QWidget *>(lbM),
			   static_cast<QWidget *>(lbFanLv), static_cast<QWidget *>(lbSub)})
		nameLayout->addWidget(w);
	nameLayout->addStretch();
	column->addWidget(nameLine);

	teMsg = autoText(frameMsg, "teMsg");
	teMsg->setContentsMargins(0, 0, 0, 0);
	column->addWidget(teMsg);
	msgLayout->addLayout(column, 1);
	row->addWidget(frameMsg, 1);
	resize(613, 99);
}

QTextEdit *ChatMsgItem::textView() const
{
	return teMsg;
}

// Walks the bands from the top: 50 and above takes the first, while 9, 0 or a negative score
// matches none and gets the neutral dark background.
QString ChatMsgItem::honourBackground(int score)
{
	for (const HonourBand &band : honourBands)
		if (score >= band.from)
			return QString::fromLatin1(band.colour);
	return QStringLiteral("rgba(0, 0, 0, 0.25)");
}

QString ChatMsgItem::honourIcon(int score)
{
	for (const HonourBand &band : honourBands)
		if (score >= band.from)
			return QString::fromLatin1(band.icon);
	// setMessage reads the empty path as a sign to leave the honour frame hidden.
	return QString();
}

// The per cent signs of the CSS values are followed by a semicolon, so arg does not take them for
// place markers; %1 receives the colour and %2 the size.
QString ChatMsgItem::textStyle(bool hostSide) const
{
	return QStringLiteral("border:none; background: transparent; color: %1; font-family: Pretendard; "
			      "font-weight: 500; font-size: %2px; line-height: 100%; letter-spacing: 0px; "
			      "padding: 0px;")
		.arg(hostSide ? QStringLiteral("#F66233") : QStringLiteral("#FFFFFF"))
		.arg(textSize);
}

// Works in three steps: reset what the last line may have left, choose the background and honour
// mark, then fill picture, names and badges. Ghost is tested before the role, so a ghost line
// never shows the sender's own nick or levels.
void ChatMsgItem::setMessage(ChatMessagePtr message)
{
	ChatItemWidget::setMessage(message);
	// With a null record the row goes on drawing the previous line, although message() now returns
	// null.
	if (!record)
		return;
	const ChatMessage &m = *record;
	/* Viewer text is never markup. */
	teMsg->setPlainText(m.text);
	QTextDocument *document = teMsg->document();
	// A QTextDocument starts with a margin of 4 pixels, which would indent the text against the
	// name line and add to its height.
	if (document->documentMargin() != 0)
		document->setDocumentMargin(0);
	if (QTextFrameFormat root = document->rootFrame()->frameFormat(); root.padding() != 0) {
		root.setPadding(0);
		document->rootFrame()->setFrameFormat(root);
	}
	// Hidden up front because only some of the branches below show them again; otherwise a reused
	// row would keep the marks of its previous line.
	lbM->hide();
	frameHonor->hide();
	if (lbUndelivered)
		lbUndelivered->hide();

	/* A row may be shown again for another line: only what differs is restyled, since every style change
	 * re-polishes the widget and its children. */
	if (m.ghost) {
		// The honour score of a ghost is not consulted: the row gets the background of a score
		// below 10, and the honour frame stays hidden.
		restyle(frameMsg, frameStyle(QStringLiteral("rgba(0, 0, 0, 0.25)")));
	} else {
		restyle(frameMsg, frameStyle(honourBackground(m.honorScore)));
		const QString icon = honourIcon(m.honorScore);
		if (!icon.isEmpty()) {
			// Scores 41 and 47 share one picture, so moving between them loads nothing.
			// honourShown starts empty, so the first picture is always loaded.
			if (icon != honourShown) {
				lbHonor->setPixmap(QPixmap(icon));
				honourShown = icon;
			}
			frameHonor->show();
		}
	}

	if (m.ghost) {
		showPicture(m.ghostProfileUrl, 0, false);
		lbNick->hide();
		// Viewers and ghosts have their nick written inside the level label; lbNick serves only
		// the host branch.
		showLevel(0, m.ghostNick);
		lbFanLv->hide();
		lbSub->hide();
		restyle(teMsg, textStyle(false));
	} else if (m.chatRole == 0 || m.chatRole == 1) {
		showPicture(m.profileUrl, m.fanRank, false);
		lbNick->hide();
		showLevel(m.levelType, m.nick);
		if (m.fanLevel > 0) {
			if (lbFanLv->level() != m.fanLevel || lbFanLv->text().isEmpty())
				lbFanLv->setLevel(m.fanLevel);
			// Written after setLevel, so fan level 3 reads F3 whatever text setLevel may leave
			// behind.
			lbFanLv->setText(QStringLiteral("F%1").arg(m.fanLevel));
			lbFanLv->show();
		} else {
			lbFanLv->hide();
		}
		lbSub->setVisible(m.subscriber == 1);
		restyle(teMsg, textStyle(false));
		if (m.chatRole == 1)
			lbM->show();
	} else {
		// Overrides the look chosen from the score above: a host line has a transparent frame and
		// no honour mark, however high its score.
		restyle(frameMsg, frameStyle(QStringLiteral("transparent")));
		frameHonor->hide();
		showPicture(m.profileUrl, m.chatRole, true);
		lbNick->setText(m.nick);
		lbNick->show();
		lbLevel->hide();
		lbFanLv->hide();
		lbSub->hide();
		restyle(teMsg, textStyle(true));
	}
}

// Compares the strings exactly, so two sheets that differ only in spacing count as different and
// cause a restyle.
void ChatMsgItem::restyle(QWidget *widget, const QString &style)
{
	if (widget->styleSheet() != style)
		widget->setStyleSheet(style);
}

void ChatMsgItem::showLevel(int levelType, const QString &text)
{
	// levelStyled covers the first call: a new label may already report the wanted type without
	// having been styled, and the type comparison alone would skip it.
	if (!levelStyled || lbLevel->levelType() != levelType) {
		lbLevel->setLevelType(levelType);
		lbLevel->setFilled(true);
		lbLevel->updateStyle();
		levelStyled = true;
	}
	// Shortened after the styling, because the padding and font of the current style decide how
	// much text fits.
	lbLevel->setText(elidedToLabel(lbLevel, text));
	lbLevel->show();
}

void ChatMsgItem::showPicture(const QString &url, int type, bool chatItem)
{
	// The URL goes in last: an escape such as %20 in it would otherwise be taken for a place
	// marker by a following arg. A viewer of fan rank 2 gives "0|2|" and then the URL, a host of
	// role 2 "1|2|", so the same picture in the other style is loaded anew. The key is never
	// empty, so the first call always gets through.
	const QString key = QStringLiteral("%1|%2|%3").arg(chatItem).arg(type).arg(url);
	if (key == pictureShown)
		return;
	pictureShown = key;
	if (chatItem)
		profile->Init_ChatItem(url, type);
	else
		profile->Init_NameCard(url, type);
}

// Call it after setMessage, which hides the mark and restores the normal frame. The label is
// created on first use and reused afterwards, so a second call only replaces its text.
void ChatMsgItem::markUndelivered(const QString &text)
{
	if (!lbUndelivered) {
		lbUndelivered = new QLabel(frameMsg);
		lbUndelivered->setObjectName(QStringLiteral("lbUndelivered"));
		lbUndelivered->setTextFormat(Qt::PlainText);
		lbUndelivered->setWordWrap(true);
		lbUndelivered->setStyleSheet(
			QStringLiteral("#lbUndelivered{\n\tcolor: #F93B3B;\n\tfont-size: 12px;\n}"));
		textColumn->addWidget(lbUndelivered);
	}
	lbUndelivered->setText(text);
	lbUndelivered->show();
	restyle(frameMsg, frameStyle(QStringLiteral("rgba(249, 59, 59, 0.15)")));
}

// Stores the size so that later setMessage calls use it too, and restyles the current text at
// once. Before any record is set, role 0 is assumed, which gives the viewer colour.
void ChatMsgItem::setFontSize(int size)
{
	textSize = size;
	const int role = record ? record->chatRole : 0;
	restyle(teMsg, textStyle(role != 0 && role != 1));
	if (role == 1)
		lbM->show();
	// The new text height is known only after the layout has run, so the row is resized later.
	adjustLater(this);
}

ChatTriggerItem::ChatTriggerItem(QWidget *parent) : QWidget(parent)
{
	setObjectName(QStringLiteral("ChatTriggerItem"));
	setFixedHeight(40);
	auto *outer = new QHBoxLayout(this);
	outer->setContentsMargins(0, 0, 0, 0);
	auto *frame = new QFrame(this);
	frame->setObjectName(QStringLiteral("frame"));
	frame->setFrameShape(QFrame::StyledPanel);
	frame->setFrameShadow(QFrame::Raised);
	frame->setStyleSheet(QStringLiteral("#frame{ \n\tbackground-color: #12151D; \n\tborder-radius: 6px; \n\t"
					    "border-width: 1px; \n\tborder-color: #000000; \n}"));
	auto *inner = new QHBoxLayout(frame);
	inner->setContentsMargins(5, 0, 17, 0);
	// Set here so that iconPath() agrees with the picture before the first setTrigger.
	icon = QStringLiteral(":/tavix/join_ic.png");
	lbTgType = iconLabel(frame, "lbTgType", icon, 30);
	lbTgType->setAlignment(Qt::AlignCenter);
	lbTgTitle = new QLabel(frame);
	lbTgTitle->setObjectName(QStringLiteral("lbTgTitle"));
	lbTgTitle->setTextFormat(Qt::PlainText);
	lbTgTitle->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
	inner->addWidget(lbTgType);
	inner->addWidget(lbTgTitle, 1);
	outer->addWidget(frame);
}

// Picks icon and text by type; a null text means there is nothing to announce. The row is hidden
// here but never shown, so showing it is up to the caller.
void ChatTriggerItem::setTrigger(int type, bool status, const QString &nick)
{
	const char *text = nullptr;
	switch (type) {
	case 0:
		icon = QStringLiteral(":/tavix/join_ic.png");
		text = "%1님 라이브 참여.";
		break;
	case 6:
		icon = QStringLiteral(":/tavix/manager_ic.png");
		text = status ? "%1님을 매니저 등록." : "%1님을 매니저 해제.";
		break;
	case 40:
		icon = QStringLiteral(":/tavix/svg/block_ic.svg");
		text = status ? "%1님을 라이브 차단." : nullptr;
		break;
	case 45:
		icon = QStringLiteral(":/tavix/svg/chat_block_ic.svg");
		text = status ? "%1님을 채팅 차단." : nullptr;
		break;
	default:
		// Leaves before the label is touched, so an unknown type keeps the previous notice as it
		// was.
		return;
	}
	lbTgType->setPixmap(QPixmap(icon));
	if (!text) {
		hide();
		return;
	}
	// The nick is filled in after translation, so a translated text must keep %1. No further arg
	// follows, so a nick that itself contains %1 stays as typed.
	lbTgTitle->setText(tr(text).arg(nick));
}

ChatMngItem::ChatMngItem(QWidget *parent) : QWidget(parent)
{
	setObjectName(QStringLiteral("ChatMngItem"));
	auto *outer = new QVBoxLayout(this);
	outer->setContentsMargins(0, 0, 0, 0);
	auto *frame = new QFrame(this);
	frame->setObjectName(QStringLiteral("frame"));
	frame->setStyleSheet(QStringLiteral(
		"#frame{ \n\tbackground-color: #12151D; \n\tborder: 1px solid #000000; \n\tborder-radius: 6px; \n}"));
	auto *inner = new QVBoxLayout(frame);
	teNotice = autoText(frame, "teNotice");
	teNotice->setStyleSheet(
		QStringLiteral("#teNotice{\n\tbackground: transparent;\n\tcolor: #FFFFFF;\n\tfont-family: "
			       "Pretendard;\n\tfont-weight: 400;\n\tfont-size: 16px;\n\tline-height: "
			       "100%;\n\tletter-spacing: 0px;\n}"));
	inner->addWidget(teNotice);
	outer->addWidget(frame);
}

QTextEdit *ChatMngItem::noticeView() const
{
	return teNotice;
}

// Replaces the old notice. The document ends up as icon, space and heading on the first line, then
// an empty line, then a space and the text.
void ChatMngItem::setNotice(int type, const QString &text)
{
	teNotice->clear();
	// Taken after clear(), so it starts in the empty document; each insertion moves it on, which
	// keeps the pieces in order.
	QTextCursor cursor = teNotice->textCursor();
	QTextImageFormat image;
	image.setName(type == 1 ? QStringLiteral(":/tavix/svg/sys_w_ic.svg")
				: QStringLiteral(":/tavix/svg/sys_a_ic.svg"));
	image.setWidth(16);
	image.setHeight(16);
	cursor.insertImage(image);
	cursor.insertText(QStringLiteral(" "));
	cursor.insertText((type == 1 ? tr("안내") : tr("이용 제한 경고")) + QStringLiteral("\n\n"));
	cursor.insertText(QStringLiteral(" "));
	/* insertText takes the server's message as plain text. */
	cursor.insertText(text);
	adjustLater(this);
}

TextEdit::TextEdit(QWidget *parent) : QTextEdit(parent)
{
	setAcceptRichText(false);
}

// Key_Return is the main key and Key_Enter the one on the keypad. Modifiers are not looked at, so
// Shift+Return sends as well. The event stays accepted, so a parent dialog does not react to the
// same key.
void TextEdit::keyPressEvent(QKeyEvent *event)
{
	if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
		emit returnPressed();
		return;
	}
	QTextEdit::keyPressEvent(event);
}

void TextEdit::insertFromMimeData(const QMimeData *source)
{
	// Serves pasting and dropping alike. Data without text, such as a bare image, is ignored; text
	// replaces the selection and keeps its line breaks, since it does not pass through
	// keyPressEvent.
	if (source && source->hasText())
		textCursor().insertText(source->text());
}
