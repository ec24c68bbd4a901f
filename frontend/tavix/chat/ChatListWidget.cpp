/*
 * Runs the live chat panel. Chat lines become records, wait in pendingLines and are turned into
 * row widgets by frameTimer, oldest first; once the list is full its oldest row is reused. A click
 * on a row or in a viewer window leads to the name card, whose signals open the report, manager
 * and block dialogs. StreamingStart and StreamingStop switch between the offline and the live
 * page. resetChat sets the vodKey that the fan ranking and name card requests use and looks at the
 * page to tell a rejoin from a new live, so it belongs before StreamingStart.
 */
#include "tavix/chat/ChatListWidget.hpp"

#include "app/ZOZApp.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/chat/ChatRows.hpp"
#include "tavix/chat/ChatUserWindow.hpp"
#include "tavix/effects/EffectWidget.hpp"
#include "tavix/login/OverlayClickableWidget.hpp"
#include "tavix/moderation/BlockWindow.hpp"
#include "tavix/moderation/ManagerWindow.hpp"
#include "tavix/moderation/ModerationUi.hpp"
#include "tavix/moderation/NameCardWindow.hpp"
#include "tavix/moderation/ReportWindow.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/records/ModerationRecords.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <util/base.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The helpers here are not members, so they name the translation context themselves; it is the
// class name, which is also the context of tr in the methods.
QString tr(const char *text)
{
	return QCoreApplication::translate("ChatListWidget", text);
}

QPushButton *tabButton(QWidget *parent, const char *name, const char *text)
{
	auto *button = new QPushButton(tr(text), parent);
	button->setObjectName(QString::fromLatin1(name));
	button->setMaximumHeight(36);
	button->setCursor(Qt::PointingHandCursor);
	// The selector is the object name set above, so the rule reaches this one button; a name
	// changed later would leave it unstyled.
	button->setStyleSheet(QStringLiteral("#%1 {\n    text-decoration: underline;\n    background-color: "
					     "transparent;\n    border: none;\n    color: #FFFFFF;\n}")
				      .arg(QString::fromLatin1(name)));
	return button;
}

QPushButton *iconButton(QWidget *parent, const char *name, const QString &icon, int size)
{
	auto *button = new QPushButton(parent);
	button->setObjectName(QString::fromLatin1(name));
	button->setFixedSize(size, size);
	button->setIcon(QIcon(icon));
	button->setCursor(Qt::PointingHandCursor);
	button->setStyleSheet(
		QStringLiteral("#%1{\n\tbackground: transparent;\n\tborder: none;\n}").arg(QString::fromLatin1(name)));
	return button;
}

/* A size button over its caption. */
QWidget *sizeColumn(QWidget *parent, QPushButton *button, const char *labelName, const char *caption)
{
	auto *column = new QWidget(parent);
	auto *layout = new QVBoxLayout(column);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);
	auto *label = new QLabel(tr(caption), column);
	label->setObjectName(QString::fromLatin1(labelName));
	label->setAlignment(Qt::AlignCenter);
	layout->addWidget(button, 0, Qt::AlignHCenter);
	layout->addWidget(label);
	return column;
}

qint64 hostKey()
{
	return moderationHostKey();
}

/* Rows are built for at most this long per frame; the rest waits, so that the window keeps answering in a flood. */
constexpr int frameBudgetMs = 12;
/* Thirty list updates a second: more are not read, and each one repaints every row in view. */
constexpr int frameIntervalMs = 33;
/* How long "the chat is back" stays. */
constexpr int backNoticeMs = 5000;

} // namespace

ChatListWidget::ChatListWidget(QWidget *parent) : QWidget(parent)
{
	// Comes first: placing the management notice below already reads both stacked widgets.
	buildForm();
	noticeTimer.setSingleShot(true);

	triggerRow = new ChatTriggerItem(this);
	// Closing this row deletes it, so it is held in a QPointer and later uses test it for null.
	// The management row is kept the same way.
	triggerRow->setAttribute(Qt::WA_DeleteOnClose);
	showTriggerItem();
	triggerRow->hide();

	effectOverlay = new EffectWidget(this);
	// The overlay's own signals show and hide it. The panel only places it, feeds it and hides it
	// when the live stops.
	connect(effectOverlay, &EffectWidget::on_play, effectOverlay, &QWidget::show, Qt::DirectConnection);
	connect(effectOverlay, &EffectWidget::on_stop, effectOverlay, &QWidget::hide, Qt::DirectConnection);
	effectOverlay->hide();

	for (QPointer<ChatUserWindow> &window : userWindows) {
		window = new ChatUserWindow(this);
		connect(window, &ChatUserWindow::clicked, this, &ChatListWidget::on_useritem_Clicked);
		window->hide();
	}

	manageRow = new ChatMngItem(this);
	manageRow->setAttribute(Qt::WA_DeleteOnClose);
	placeManageNotice();
	connect(&noticeTimer, &QTimer::timeout, this, [this] {
		if (manageRow)
			manageRow->hide();
	});
	manageRow->hide();

	// One shot per frame: queueLine and showPendingLines start it again only while lines wait, so
	// an idle chat causes no wake-ups.
	frameTimer.setSingleShot(true);
	frameTimer.setInterval(frameIntervalMs);
	connect(&frameTimer, &QTimer::timeout, this, &ChatListWidget::showPendingLines);
	chatStateTimer.setSingleShot(true);
	connect(&chatStateTimer, &QTimer::timeout, this, [this] { setChatState(QString(), false); });

	connect(SignalDispatcher::instance(), &SignalDispatcher::itemGift, this, &ChatListWidget::on_socket_ItemGift);
	/* The list follows its newest line. */
	connect(scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
		[this](int, int max) { scrollArea->verticalScrollBar()->setValue(max); });
}

ChatListWidget::~ChatListWidget()
{
	/* The name card is a top-level window: it does not go with the panel by itself. */
	if (nameCard)
		nameCard->deleteLater();
}

void ChatListWidget::buildForm()
{
	setObjectName(QStringLiteral("ChatListWidget"));
	setWindowTitle(tr("Form"));
	setAttribute(Qt::WA_StyledBackground);
	setStyleSheet(QStringLiteral("#ChatListWidget {\n\tborder: 1px solid #595959;\n}"));
	setMinimumWidth(370);

	auto *outer = new QVBoxLayout(this);
	outer->setContentsMargins(0, 0, 0, 0);
	outer->setSpacing(0);
	stackedWidget = new QStackedWidget(this);
	stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
	outer->addWidget(stackedWidget);

	auto *pageOff = new QWidget(stackedWidget);
	pageOff->setObjectName(QStringLiteral("page_off"));
	auto *offLayout = new QVBoxLayout(pageOff);
	auto *offLabel = new QLabel(tr("라이브를 시작해 주세요."), pageOff);
	offLabel->setObjectName(QStringLiteral("label_3"));
	offLabel->setAlignment(Qt::AlignCenter);
	offLayout->addWidget(offLabel);
	stackedWidget->addWidget(pageOff);

	auto *pageOn = new QWidget(stackedWidget);
	pageOn->setObjectName(QStringLiteral("page_on"));
	auto *onLayout = new QVBoxLayout(pageOn);
	onLayout->setContentsMargins(0, 0, 0, 0);
	onLayout->setSpacing(0);

	auto *tabs = new QFrame(pageOn);
	tabs->setObjectName(QStringLiteral("frame_tab"));
	auto *tabLayout = new QHBoxLayout(tabs);
	tabLayout->setContentsMargins(6, 0, 6, 0);
	auto *chatTab = tabButton(tabs, "pushButton_Chat", "채팅");
	chatTab->hide();
	tabLayout->addWidget(chatTab);
	const char *names[4] = {"pushButton_Viewer", "pushButton_Gift", "pushButton_Top", "pushButton_Fan"};
	const char *texts[4] = {"시청자", "후원내역", "TOP 시청자", "FAN 랭킹"};
	// The index is the mode as well: the same number picks the name, the text, the button and the
	// window in userWindows. It is captured by value because the clicks come after the loop has
	// ended.
	for (int mode = 0; mode < 4; ++mode) {
		listButtons[mode] = tabButton(tabs, names[mode], texts[mode]);
		tabLayout->addWidget(listButtons[mode]);
		connect(listButtons[mode], &QPushButton::clicked, this, [this, mode] { openViewerWindow(mode); });
	}
	tabLayout->addStretch();
	pushButton_Close = iconButton(tabs, "pushButton_Close", QStringLiteral(":/tavix/x-big.png"), 16);
	pushButton_Close->hide();
	connect(pushButton_Close, &QPushButton::clicked, this, &QWidget::hide);
	tabLayout->addWidget(pushButton_Close);
	onLayout->addWidget(tabs);

	stackedWidget_2 = new QStackedWidget(pageOn);
	stackedWidget_2->setObjectName(QStringLiteral("stackedWidget_2"));
	auto *pageChat = new QWidget(stackedWidget_2);
	pageChat->setObjectName(QStringLiteral("page_chat"));
	auto *chatLayout = new QVBoxLayout(pageChat);
	chatLayout->setContentsMargins(0, 0, 0, 0);
	scrollArea = new QScrollArea(pageChat);
	scrollArea->setObjectName(QStringLiteral("scrollArea"));
	scrollArea->setWidgetResizable(true);
	scrollArea->setFrameShape(QFrame::NoFrame);
	scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	auto *contents = new QWidget();
	contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
	contents->setAttribute(Qt::WA_StyledBackground);
	contents->setStyleSheet(
		QStringLiteral("#scrollAreaWidgetContents{\n\tbackground-color: rgba(0, 0, 0, 100);\n}"));
	auto *contentsLayout = new QVBoxLayout(contents);
	contentsLayout->setContentsMargins(4, 4, 4, 4);
	// The stretch sits above the rows, so a short chat rests at the bottom next to the input; it
	// shrinks away as the rows fill the area. Rows go into the nested layout, which keeps the
	// stretch on top.
	contentsLayout->addStretch(1);
	layoutChatItem = new QVBoxLayout();
	layoutChatItem->setObjectName(QStringLiteral("layoutChatItem"));
	layoutChatItem->setSpacing(4);
	contentsLayout->addLayout(layoutChatItem);
	scrollArea->setWidget(contents);
	chatLayout->addWidget(scrollArea);
	stackedWidget_2->addWidget(pageChat);
	onLayout->addWidget(stackedWidget_2, 1);

	chatState = new QLabel(pageOn);
	chatState->setObjectName(QStringLiteral("chatState"));
	chatState->setTextFormat(Qt::PlainText);
	chatState->setWordWrap(true);
	chatState->hide();
	onLayout->addWidget(chatState);

	auto *inputFrame = new QFrame(pageOn);
	inputFrame->setObjectName(QStringLiteral("frame"));
	inputFrame->setFixedHeight(70);
	auto *inputLayout = new QHBoxLayout(inputFrame);
	pushButton_Sizeup = iconButton(inputFrame, "pushButton_Sizeup", QStringLiteral(":/tavix/svg/font_up.svg"), 25);
	pushButton_Sizedown =
		iconButton(inputFrame, "pushButton_Sizedown", QStringLiteral(":/tavix/svg/font_down.svg"), 25);
	inputLayout->addWidget(sizeColumn(inputFrame, pushButton_Sizeup, "label", "크게+"));
	inputLayout->addWidget(sizeColumn(inputFrame, pushButton_Sizedown, "label_2", "작게-"));
	auto *messageFrame = new QFrame(inputFrame);
	messageFrame->setObjectName(QStringLiteral("frameMessage"));
	messageFrame->setStyleSheet(QStringLiteral(
		"#frameMessage{\n\tborder: 1px solid #E6E6E6;\n\tborder-radius: 6px;\n\tbackground: transparent;\n}"));
	auto *messageLayout = new QHBoxLayout(messageFrame);
	messageLayout->setContentsMargins(6, 2, 2, 2);
	textEdit = new TextEdit(messageFrame);
	textEdit->setObjectName(QStringLiteral("textEdit"));
	textEdit->setStyleSheet(QStringLiteral("#textEdit{\n\tbackground: transparent;\n\tborder: none;\n}"));
	textEdit->setFrameShape(QFrame::NoFrame);
	textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	textEdit->setPlaceholderText(tr("채팅글 입력"));
	// The input stays off until StreamingStart turns it on, and the send button until inputChanged
	// sees text.
	textEdit->setEnabled(false);
	pushButton_Send = iconButton(messageFrame, "pushButton_Send", QString(), 34);
	QIcon sendIcon;
	sendIcon.addFile(QStringLiteral(":/tavix/svg/send_ic_on.svg"), QSize(), QIcon::Normal);
	sendIcon.addFile(QStringLiteral(":/tavix/svg/send_ic.svg"), QSize(), QIcon::Disabled);
	pushButton_Send->setIcon(sendIcon);
	pushButton_Send->setEnabled(false);
	messageLayout->addWidget(textEdit, 1);
	messageLayout->addWidget(pushButton_Send);
	inputLayout->addWidget(messageFrame, 1);
	onLayout->addWidget(inputFrame);
	stackedWidget->addWidget(pageOn);
	stackedWidget->setCurrentIndex(0);

	connect(textEdit, &QTextEdit::textChanged, this, &ChatListWidget::inputChanged);
	// Return clicks the button instead of calling sendInput, so a disabled button, as with an
	// empty input, sends nothing.
	connect(textEdit, &TextEdit::returnPressed, pushButton_Send, [this] { pushButton_Send->animateClick(); });
	connect(pushButton_Send, &QPushButton::clicked, this, &ChatListWidget::sendInput);
	connect(pushButton_Sizeup, &QPushButton::clicked, this, [this] { changeFontSize(2); });
	connect(pushButton_Sizedown, &QPushButton::clicked, this, [this] { changeFontSize(-2); });
}

bool ChatListWidget::isLiveShown() const
{
	// Page 0 is the offline page and page 1 the live one, in the order buildForm adds them.
	return stackedWidget->currentIndex() == 1;
}

ChatMessagePtr ChatListWidget::rowMessage(int index) const
{
	// An index outside the list yields a null row here, and from it a null record.
	OverlayClickableWidget *row = rows.value(index);
	auto *item = row ? qobject_cast<ChatItemWidget *>(row->contentWidget()) : nullptr;
	return item ? item->message() : ChatMessagePtr();
}

void ChatListWidget::inputChanged()
{
	const QString text = textEdit->toPlainText();
	pushButton_Send->setEnabled(!text.isEmpty());
	if (text.size() <= maxInput)
		return;
	/* The excess goes in one cut before the cursor (a paste ends there), so a huge paste costs one edit. */
	const int excess = int(text.size()) - maxInput;
	QTextCursor cursor = textEdit->textCursor();
	const int end = cursor.position();
	// With the cursor at 150 of 250 characters the excess is 50, and 100 to 150 is cut: the end of
	// what was just pasted goes, while the text after the cursor stays.
	if (end >= excess) {
		cursor.setPosition(end - excess);
		cursor.setPosition(end, QTextCursor::KeepAnchor);
	} else {
		// Too little text stands before the cursor to take the excess from, as with the cursor at
		// 10 and an excess of 50. The tail past maxInput goes instead.
		cursor.setPosition(maxInput);
		cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
	}
	// The cut emits textChanged again; that nested call finds the text within the limit and
	// returns.
	cursor.removeSelectedText();
}

void ChatListWidget::sendInput()
{
	const QString text = textEdit->toPlainText();
	if (text.isEmpty())
		return;
	// No row is built here: a line enters the list through addTalkMessage, or through
	// showChatNotice when its delivery failed or is in doubt. Clearing the input afterwards runs
	// inputChanged, which disables the send button.
	emit sendMessage(text);
	textEdit->clear();
}

void ChatListWidget::changeFontSize(int step)
{
	const int size = textSize + step;
	// A step that would leave the range is ignored, not clamped. Steps of 2 from 14 give 14, 16,
	// 18, 20 and 22.
	if (size < minFontSize || size > maxFontSize)
		return;
	textSize = size;
	// The calls are queued, so the rows change after the click has been handled, and Qt drops a
	// call whose row is deleted first. Rows built later take textSize in buildRow.
	for (OverlayClickableWidget *row : rows)
		if (QWidget *item = row->contentWidget())
			QMetaObject::invokeMethod(item, "setFontSize", Qt::QueuedConnection, Q_ARG(int, size));
}

void ChatListWidget::clearRows()
{
	// Lines still waiting belong to the chat being cleared; left here, they would turn up as rows
	// in the emptied list. They are not added to skippedLines.
	pendingLines.clear();
	frameTimer.stop();
	// The list is emptied before its rows are taken apart, so it never holds a row on its way out.
	// deleteLater keeps a row alive until control is back in the event loop, even if its own click
	// led here.
	for (OverlayClickableWidget *row : std::exchange(rows, {})) {
		layoutChatItem->removeWidget(row);
		row->hide();
		row->deleteLater();
	}
}

void ChatListWidget::buildRow(const ChatMessagePtr &record, const QString &undelivered)
{
	OverlayClickableWidget *row = nullptr;
	ChatMsgItem *item = nullptr;
	if (rows.size() >= maxRows) {
		/* The oldest row shows the new line: building a row costs far more than showing another line in one,
		 * and it stays shown, since every hide and show is a walk through the whole window. */
		row = rows.takeFirst();
		// Taken out of the layout so that addWidget below can put it back as the last row;
		// otherwise the new line would appear at the top.
		layoutChatItem->removeWidget(row);
		item = qobject_cast<ChatMsgItem *>(row->contentWidget());
		// A size change reaches rows through queued calls, so a reused row can still have the old
		// size at this point.
		if (item && item->fontSize() != textSize)
			item->setFontSize(textSize);
	}
	if (!item) {
		// Null while the list is still filling. A row taken from the list gets here only if its
		// content is not a ChatMsgItem and cannot show the line.
		delete row;
		/* Built without a parent: a row made inside the panel and then moved into its wrapper would walk the
		 * whole window's focus chain, and the studio's window is large. */
		item = new ChatMsgItem(nullptr, textSize);
		row = new OverlayClickableWidget(item);
		// Connected once, when the wrapper is made. A reused row keeps this connection; a second
		// one would handle each click twice.
		connect(row, &OverlayClickableWidget::clicked, this, &ChatListWidget::on_chatitem_Clicked);
	}
	item->setMessage(record);
	if (!undelivered.isEmpty())
		item->markUndelivered(undelivered);
	rows.append(row);
	layoutChatItem->addWidget(row);
	// Counts lines, not widgets: a line shown in a reused row counts too.
	++shownLines;
}

void ChatListWidget::showPendingLines()
{
	QElapsedTimer clock;
	clock.start();
	// The clock is read between rows, so one slow row can overrun the budget. At 3 ms a row, rows
	// start at 0, 3, 6 and 9 ms, and the loop ends at 12 with four built.
	while (!pendingLines.isEmpty() && clock.elapsed() < frameBudgetMs) {
		const PendingLine line = pendingLines.takeFirst();
		buildRow(line.record, line.undelivered);
	}
	// What is left waits a full timer interval, which gives input and painting their turn before
	// the next batch.
	if (!pendingLines.isEmpty())
		frameTimer.start();
}

void ChatListWidget::resetChat()
{
	stackedWidget_2->setCurrentIndex(0);
	ServiceState *state = ServiceState::instance();
	/* The same live joined again (its chat reconnected): the lines so far stay, and the panel keeps the size its
	 * dock gives it. */
	const bool rejoin = isLiveShown() && vodKey != 0 && vodKey == state->vodKey;
	// Stored only after the comparison above, which needs the key of the previous join. A stored
	// key of 0 never counts as a rejoin.
	vodKey = state->vodKey;
	/* Without live settings the entry notices stay on, as before the setting existed. */
	enterNotices = !state->streamingInfo || state->streamingInfo->is_enter_notice == QLatin1String("Y");
	if (rejoin)
		return;
	// Reached for a new live only: rows and waiting lines of the last one go, and viewer windows
	// still showing its users are hidden.
	clearRows();
	for (const QPointer<ChatUserWindow> &window : userWindows)
		if (window)
			window->hide();
}

QString ChatListWidget::chatStateText() const
{
	// isHidden tells whether the label itself was hidden. isVisible would also be false while the
	// whole panel is hidden, and the text would be lost to the caller.
	return chatState->isHidden() ? QString() : chatState->text();
}

void ChatListWidget::setChatState(const QString &text, bool trouble)
{
	// Stopped first, so that a timer left from an earlier notice cannot wipe a newer one. If the
	// chat comes back and drops again 3 seconds later, the old timer would otherwise hide the new
	// trouble line after 2 more seconds.
	chatStateTimer.stop();
	chatState->setText(text);
	chatState->setStyleSheet(QStringLiteral("#chatState{\n\tbackground-color: %1;\n\tcolor: #FFFFFF;\n\tpadding: "
						"4px;\n}")
					 .arg(trouble ? QStringLiteral("#7A1F1F") : QStringLiteral("#1F5A35")));
	chatState->setVisible(!text.isEmpty());
}

void ChatListWidget::showChatNotice(QSocketIoClient::Notice kind, const QString &text, const QString &reason)
{
	using Notice = QSocketIoClient::Notice;
	// The connection kinds only change the state line and return. The three line kinds break out,
	// because each of them ends as a marked row in the list.
	switch (kind) {
	case Notice::Down:
		setChatState(tr("채팅 연결이 끊겼습니다. 다시 연결하는 중입니다..."), true);
		return;
	case Notice::Back:
		setChatState(tr("채팅이 다시 연결되었습니다."), false);
		// Started after setChatState, which stops this timer.
		chatStateTimer.start(backNoticeMs);
		return;
	case Notice::Gone: {
		const QString message = tr("채팅 연결이 끊겼습니다. 라이브를 다시 시작하면 채팅이 연결됩니다.");
		// The state line stays until the next state change, while the toast beside it passes after
		// its 5 seconds.
		setChatState(message, true);
		BTMessageBoxInfo info;
		info.title = tr("채팅 연결 끊김");
		info.reason = message;
		info.duration = 5000;
		BTMessageBox::showToast(this, info);
		return;
	}
	case Notice::LineRefused:
	case Notice::LineUnsent:
	case Notice::LineUnconfirmed:
		break;
	}
	if (kind == Notice::LineUnconfirmed)
		blog(LOG_INFO, "A chat line of the host was not confirmed: %s", reason.toUtf8().constData());
	else
		blog(LOG_INFO, "A chat line of the host was not delivered: %s", reason.toUtf8().constData());
	// The record is built by hand from the signed-in member, since no user or channel object comes
	// with the notice. Without a member the nick, key and picture stay as the record was created.
	auto record = QSharedPointer<ChatMessage>::create();
	record->type = ChatMessage::Talk;
	record->text = text;
	record->chatRole = 2;
	if (const ServiceState *state = ServiceState::instance(); state->member) {
		record->nick = state->member->nick;
		record->userKey = QString::number(state->member->user_key);
		record->profileUrl = state->member->profile_info;
	}
	QString mark;
	switch (kind) {
	case Notice::LineRefused:
		mark = reason.isEmpty() ? tr("채팅 서버가 이 글을 받지 않았습니다.")
					: tr("채팅 서버가 이 글을 받지 않았습니다: %1").arg(reason);
		break;
	case Notice::LineUnconfirmed:
		/* The server may well have it: the host is not led to send it twice. */
		mark = tr("채팅 연결이 끊겨 이 글이 전달되었는지 확인하지 못했습니다.");
		break;
	// LineUnsent lands here.
	default:
		mark = tr("채팅 연결이 끊겨 이 글을 보내지 못했습니다.");
		break;
	}
	// The mark does two jobs: in queueLine it keeps the line from being dropped ahead of viewer
	// lines, and in buildRow it marks the row.
	queueLine({record, mark});
}

void ChatListWidget::StreamingStart()
{
	// Both counts cover one live, and StreamingStop logs them; a rejoin through resetChat leaves
	// them alone.
	skippedLines = 0;
	shownLines = 0;
	setChatState(QString(), false);
	// The page is switched before the notice is placed, because placeManageNotice uses the foot of
	// the chat list only while the live page is current.
	stackedWidget->setCurrentIndex(1);
	if (manageRow) {
		manageRow->setNotice(
			1, tr("라이브 및 채팅시 커뮤니티가이드라인의 규제 항목을 위반할 경우 서비스 "
			      "이용제한 등의 조치가 이루어 질 수 있습니다.(음란, 불법, 저작권, 명예훼손, 폭력, "
			      "혐오, 증오, 차별 등)"));
		QPointer<ChatListWidget> self(this);
		// Placed from the event loop rather than at once, so that the layout work caused by the
		// page switch can run first; the position is taken from the size of stackedWidget_2.
		QTimer::singleShot(0, this, [self] {
			if (self)
				self->placeManageNotice();
		});
		noticeTimer.stop();
		manageRow->show();
		manageRow->raise();
		noticeTimer.start(noticeIntervalMs);
	}
	textEdit->setEnabled(true);
	if (effectOverlay) {
		const ServiceState *state = ServiceState::instance();
		// Without live settings the voice stays off, unlike the entry notices in resetChat, which
		// then stay on.
		effectOverlay->voiceEnabled =
			state->streamingInfo && state->streamingInfo->is_tts == QLatin1String("Y");
		placeEffectOverlay();
	}
	loadTopFans();
}

void ChatListWidget::loadTopFans()
{
	REQ::STREAM::StreamFanRankingsReq request;
	request.limit = 3;
	request.offset = 0;
	ApiClient::instance()->stream_fan_rankings(
		request, vodKey,
		[](const RES::STREAM::StreamFanRankingsRes &reply) {
			// Places without a fan stay 0: a reply with the keys 7 and 9 gives 7, 9, 0. A null
			// entry leaves a 0 in its own place and does not move the others up. A failed request
			// sets all three to 0, so no fans of an earlier live remain. The callbacks hold no
			// pointer to the panel and may run after it is gone.
			qint64 keys[3] = {0, 0, 0};
			for (int i = 0; i < 3 && i < reply.list.size(); ++i)
				if (reply.list[i])
					keys[i] = reply.list[i]->user_key;
			ServiceState::instance()->setTopFanKeys(keys[0], keys[1], keys[2]);
		},
		[](const QString &) { ServiceState::instance()->setTopFanKeys(0, 0, 0); });
}

void ChatListWidget::StreamingStop()
{
	if (skippedLines > 0)
		blog(LOG_INFO, "Chat of the live: %lld lines shown, %lld more arrived too fast to be shown",
		     (long long)shownLines, (long long)skippedLines);
	stackedWidget->setCurrentIndex(0);
	textEdit->setEnabled(false);
	setChatState(QString(), false);
	// Lines still waiting are dropped here, after the log line, and appear in neither of its
	// counts.
	clearRows();
	if (nameCard)
		nameCard->hide();
	if (triggerRow)
		triggerRow->hide();
	noticeTimer.stop();
	if (manageRow)
		manageRow->hide();
	if (effectOverlay)
		effectOverlay->hide();
	for (const QPointer<ChatUserWindow> &window : userWindows)
		if (window)
			window->hide();
}

void ChatListWidget::addTalkMessage(const QString &, const QString &text, UserPtr user, UserChannelPtr userChannel)
{
	if (!user || !userChannel)
		return;
	// The top fan keys are read as the line arrives, so lines that come before the ranking reply
	// are built with the keys known until then.
	queueLine({QSharedPointer<ChatMessage>::create(
			   ChatMessage::fromTalk(text, *user, *userChannel, ServiceState::instance()->topFanKeys)),
		   QString()});
}

void ChatListWidget::queueLine(const PendingLine &line)
{
	/* Lines that would push each other out of the list before the next frame are counted, not built; a line of the
	 * host that did not reach the chat is never one of them. */
	pendingLines.append(line);
	// The 101st waiting line pushes one out: the oldest without a mark, which can be the new line
	// itself if the other 100 are marked. Only when all of them are marked does the oldest marked
	// one go.
	if (pendingLines.size() > maxRows) {
		const auto viewerLine = std::find_if(pendingLines.begin(), pendingLines.end(),
						     [](const PendingLine &p) { return p.undelivered.isEmpty(); });
		pendingLines.erase(viewerLine != pendingLines.end() ? viewerLine : pendingLines.begin());
		++skippedLines;
	}
	// A running timer is left alone. Restarting it for each line would push the frame back again
	// and again, and in a flood faster than the interval nothing would be shown.
	if (!frameTimer.isActive())
		frameTimer.start();
}

void ChatListWidget::addDonation(const QString &payload, UserPtr user, UserChannelPtr userChannel)
{
	if (!user || !userChannel)
		return;
	QSharedPointer<ChatMessage> record = ChatMessage::fromDonation(payload, *user, *userChannel);
	// A payload that yields no record ends here, before the overlay or the donation window is
	// touched.
	if (!record)
		return;
	/* Display type 1 plays in the gift list window instead. */
	if (record->displayType != 1)
		queueEffect(record);
	// An open donation history is loaded again, for display type 1 as well. A hidden one needs
	// nothing, since openViewerWindow calls Init before showing it.
	if (userWindows[1] && userWindows[1]->isVisible())
		userWindows[1]->Init(1);
}

void ChatListWidget::on_socket_ItemGift(const QString &serialized, UserPtr user, UserChannelPtr user_channel)
{
	if (!user || !user_channel)
		return;
	if (QSharedPointer<ChatMessage> record = ChatMessage::fromItemGift(serialized, *user, *user_channel))
		queueEffect(record);
}

void ChatListWidget::queueEffect(ChatMessagePtr record)
{
	if (!effectOverlay)
		return;
	// resizeEvent passes over a hidden overlay, so its size may be out of date; it is fitted to
	// the list before the effect is added.
	placeEffectOverlay();
	effectOverlay->addEffect(record);
}

void ChatListWidget::placeEffectOverlay()
{
	// Callers test effectOverlay for null first.
	effectOverlay->setFixedSize(stackedWidget_2->size());
	effectOverlay->move(0, 40);
	effectOverlay->raise();
}

void ChatListWidget::openViewerWindow(int mode)
{
	ChatUserWindow *window = viewerWindow(mode);
	if (!window)
		return;
	window->Init(mode);
	window->show();
	ZOZApp::BringForwardWhenShown(window);
}

EffectWidget *ChatListWidget::overlay() const
{
	return effectOverlay.data();
}

ChatUserWindow *ChatListWidget::viewerWindow(int mode) const
{
	// Modes 0 to 4 have a window, though the tab buttons open only 0 to 3. Any other mode gives
	// null.
	return mode >= 0 && mode < int(userWindows.size()) ? userWindows[size_t(mode)].data() : nullptr;
}

void ChatListWidget::showEnterNotice(UserChannelPtr userChannel, UserPtr user)
{
	if (!enterNotices || !userChannel || !user || !triggerRow)
		return;
	// Bit 15 of flagsWord marks a ghost: 0x8000 gives 1, 0x7FFF gives 0. The ghost's nick is then
	// shown in place of the user's own.
	const bool ghost = (userChannel->flagsWord >> 15) & 1;
	triggerRow->setTrigger(0, false, ghost ? userChannel->ghostNick() : user->nick);
	showTriggerItem();
}

void ChatListWidget::showTriggerItem()
{
	if (!triggerRow)
		return;
	// A panel 370 wide gives a row of 366; one narrower than 4 gives 0 instead of a negative
	// width.
	triggerRow->setFixedWidth(std::max(0, width() - 4));
	triggerRow->move(1, 40);
	triggerRow->show();
	triggerRow->raise();
	triggerRow->setEnabled(true);
}

void ChatListWidget::showManageNotice(int type, bool status, const QString &message)
{
	if (!manageRow)
		return;
	// Type 2 with a false status lifts the restriction, so the row goes at once and its text is
	// left as it is.
	if (type == 2 && !status) {
		manageRow->hide();
		return;
	}
	manageRow->setNotice(type, message);
	QPointer<ChatListWidget> self(this);
	QTimer::singleShot(0, this, [self] {
		if (self)
			self->placeManageNotice();
	});
	// A guideline's timer may still be running; without this stop it would hide a restriction
	// warning that has to stay until lifted.
	noticeTimer.stop();
	if (type == 1) {
		manageRow->show();
		manageRow->raise();
		noticeTimer.start(noticeIntervalMs);
	} else if (type == 2) {
		manageRow->show();
		manageRow->raise();
	}
}

void ChatListWidget::placeManageNotice()
{
	if (!manageRow)
		return;
	/* Inside the panel, at the foot of the chat list, so it is read and never covers the input. */
	manageRow->setFixedWidth(width());
	// The width is fixed first, so that the height found here is the one the text needs at that
	// width.
	manageRow->adjustSize();
	const QPoint listBottom = stackedWidget_2->mapTo(this, QPoint(0, stackedWidget_2->height()));
	// Off the live page the list has no place of its own on screen, so the foot of the panel
	// serves. With the bottom at 600 and a notice 50 high, the row sits at 550; a notice taller
	// than that space starts at 0.
	const int bottom = isLiveShown() ? listBottom.y() : height();
	manageRow->move(0, std::max(0, bottom - manageRow->height()));
}

void ChatListWidget::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	// Hidden parts are passed over: showTriggerItem and placeNameCard also show what they place,
	// so without these tests a resize would bring back a closed notice or card.
	if (triggerRow && triggerRow->isVisible())
		showTriggerItem();
	if (nameCard && nameCard->isVisible())
		placeNameCard();
	if (manageRow && manageRow->isVisible())
		placeManageNotice();
	if (effectOverlay && effectOverlay->isVisible())
		placeEffectOverlay();
}

void ChatListWidget::on_chatitem_Clicked()
{
	// All rows share this slot, so the clicked one is found through sender(). The slot does
	// nothing when called directly.
	auto *row = qobject_cast<OverlayClickableWidget *>(sender());
	auto *item = row ? qobject_cast<ChatItemWidget *>(row->contentWidget()) : nullptr;
	if (!item || !item->message())
		return;
	const ChatMessagePtr record = item->message();
	bool ok = false;
	const qint64 key = record->userKey.toLongLong(&ok);
	// Rows without a positive numeric key have no card to open, and neither do the host's own
	// lines.
	if (!ok || key <= 0 || key == hostKey())
		return;
	on_useritem_Clicked(key, record->ghost, record->ghostNick, record->ghostProfileUrl);
}

void ChatListWidget::on_useritem_Clicked(qint64 user_key, bool is_ghost, const QString &ghost_name,
					 const QString &ghost_profile)
{
	// Counted for ghosts too, so that a reply still on its way cannot replace the ghost's card. If
	// click 5 is followed by click 6, the reply to 5 no longer matches and is dropped, and so is
	// its error toast.
	const quint64 request = ++nameCardRequest;
	if (is_ghost) {
		ensureNameCard();
		nameCard->setGhostInfo(user_key, ghost_name, ghost_profile);
		placeNameCard();
		ZOZApp::BringForwardWhenShown(nameCard);
		return;
	}
	REQ::POPUP::BtNamecardReq query;
	query.action_user_key = hostKey();
	query.target_user_key = user_key;
	query.fb_mode = QStringLiteral("action");
	query.vod_key = vodKey;
	// The reply can arrive after the panel is gone; the guarded pointer is then null and the
	// callbacks return.
	QPointer<ChatListWidget> self(this);
	ApiClient::instance()->bt_namecard(
		query,
		[self, request](const RES::POPUP::BtNamecardRes &reply) {
			if (!self || request != self->nameCardRequest)
				return;
			self->showNameCardReply(reply);
		},
		[self, request](const QString &message) {
			if (!self || request != self->nameCardRequest)
				return;
			blog(LOG_INFO, "Name card request failed");
			BTMessageBoxInfo info;
			info.reason = message;
			BTMessageBox::showToast(self, info);
		});
}

void ChatListWidget::showNameCardReply(const RES::POPUP::BtNamecardRes &reply)
{
	/* A reply without the user record has nothing to show. */
	if (!reply.user_info) {
		blog(LOG_INFO, "Name card reply without a user");
		return;
	}
	// The card is made or reused only once there is a user to show, so an empty reply leaves an
	// open card unchanged.
	ensureNameCard();
	nameCard->setNameCard(reply);
	placeNameCard();
	ZOZApp::BringForwardWhenShown(nameCard);
}

void ChatListWidget::ensureNameCard()
{
	if (nameCard)
		return;
	// Without a parent the card is a window of its own, and the panel has to delete it in its
	// destructor.
	nameCard = new NameCardWindow(nullptr);
	connect(nameCard, &NameCardWindow::out, this, &ChatListWidget::on_Out);
	connect(nameCard, &NameCardWindow::manager, this, &ChatListWidget::on_Manager);
	connect(nameCard, &NameCardWindow::block, this, &ChatListWidget::on_Block);
	NameCardWindow *card = nameCard;
	// Finishing the dialog deletes it, which sets nameCard to null, and the next click builds a
	// new card. A plain hide, as in on_Out, does not emit finished and keeps the card for reuse.
	connect(nameCard, &QDialog::finished, card, &QObject::deleteLater);
}

void ChatListWidget::placeNameCard()
{
	if (!nameCard)
		return;
	const int h = stackedWidget_2->height();
	const int c = nameCard->height();
	// Global coordinates, because the card is a top-level window. It is centred on the list's
	// height: a list of 600 and a card of 400 leave 100 above it, and a taller card begins above
	// the list.
	nameCard->move(stackedWidget_2->mapToGlobal(QPoint(0, h / 2 - c / 2)));
	nameCard->resize(stackedWidget_2->width(), c);
	nameCard->raise();
	nameCard->show();
}

void ChatListWidget::on_Out(qint64 user_key, const QString &profileUrl, const QString &nick, const QString &id,
			    bool ghost)
{
	if (nameCard)
		nameCard->hide();
	// The dialog is a child of the panel and deletes itself on close, so no pointer to it is kept.
	// The manager and block dialogs are handled the same way.
	auto *dialog = new ReportWindow(this);
	dialog->setAttribute(Qt::WA_DeleteOnClose);
	installModerationFrame(dialog);
	dialog->Init(user_key, profileUrl, nick, id, ghost);
	dialog->show();
	ZOZApp::BringForwardWhenShown(dialog);
}

void ChatListWidget::on_Manager(qint64 user_key, const QString &profileUrl, const QString &nick, bool)
{
	if (nameCard)
		nameCard->hide();
	auto *dialog = new ManagerWindow(this);
	dialog->setAttribute(Qt::WA_DeleteOnClose);
	installModerationFrame(dialog);
	// The candidate is handed over before search_list runs and before the window is seen, and OK
	// starts out disabled.
	dialog->candidateKey = user_key;
	dialog->candidateProfile = profileUrl;
	dialog->candidateNick = nick;
	dialog->okButton()->setEnabled(false);
	dialog->search_list();
	dialog->show();
	ZOZApp::BringForwardWhenShown(dialog);
}

void ChatListWidget::on_Block(qint64 user_key, bool isChatBlock, bool isVozoBlock, bool)
{
	if (nameCard)
		nameCard->hide();
	auto *dialog = new BlockWindow(this);
	dialog->setAttribute(Qt::WA_DeleteOnClose);
	installModerationFrame(dialog);
	// The two block states come from the card's signal, so the dialog gets them before it is shown
	// without another request from here.
	dialog->setViewer(user_key, isChatBlock, isVozoBlock);
	dialog->show();
	ZOZApp::BringForwardWhenShown(dialog);
}
