#pragma once

#include "tavix/records/ChatEntities.hpp"
#include "tavix/chat/ChatRows.hpp"
#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/moderation/NameCardWindow.hpp"
#include "tavix/records/ChatRecords.hpp"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

class ChatUserWindow;
class EffectWidget;
class OverlayClickableWidget;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
namespace RES::POPUP {
class BtNamecardRes;
}

/* The live chat panel of the main frame: the running live's chat lines, the host's input, the entry and management
 * notice rows, and the name card with its moderation dialogs. */
class ChatListWidget : public QWidget {
	Q_OBJECT

public:
	explicit ChatListWidget(QWidget *parent = nullptr);
	~ChatListWidget() override;

	/* Most chat lines the list keeps, most characters of one input line, and the font size range. */
	static constexpr int maxRows = 100;
	static constexpr int maxInput = 200;
	static constexpr int minFontSize = 14;
	static constexpr int maxFontSize = 22;

	/* Takes the live's broadcast key and entry-notice setting (the live was joined) and clears the list, unless
	 * this is the same live joined again after its chat reconnected. */
	Q_INVOKABLE void resetChat();
	/* Adds one chat line of `user`. Lines are shown in batches, once per frame; when more arrive before a frame
	 * than the list can hold, the oldest of them are counted instead of shown. */
	void addTalkMessage(const QString &channelId, const QString &text, UserPtr user, UserChannelPtr userChannel);
	/* A donation: queued on the effect overlay unless the gift list window plays it; no chat line. */
	void addDonation(const QString &payload, UserPtr user, UserChannelPtr userChannel);
	/* Shows the entry notice of `user` (under the ghost name for a ghost) when the live asks for entry notices. */
	void showEnterNotice(UserChannelPtr userChannel, UserPtr user);
	/* Shows the notice row over the list at the panel's width. */
	void showTriggerItem();
	/* A management event: type 1 shows the guideline for a while, type 2 the restriction warning until lifted. */
	void showManageNotice(int type, bool status, const QString &message);

	/* How long a guideline notice stays (15 s; shorter in tests). */
	void setNoticeInterval(int ms) { noticeIntervalMs = ms; }

	/* Lines waiting for the next frame, lines counted instead of shown since the stream started (too many at once),
	 * and lines shown as rows since then. */
	int pendingLineCount() const { return int(pendingLines.size()); }
	qint64 skippedLineCount() const { return skippedLines; }
	qint64 shownLineCount() const { return shownLines; }
	/* The chat connection's state line above the input: its text, empty while hidden. */
	QString chatStateText() const;

	ChatTriggerItem *triggerItem() const { return triggerRow; }
	ChatMngItem *manageItem() const { return manageRow; }
	NameCardWindow *nameCardWindow() const { return nameCard; }
	QTimer *noticeTimerObject() { return &noticeTimer; }
	int rowCount() const { return rows.size(); }
	/* The record shown by row `index` (oldest first), or null. */
	ChatMessagePtr rowMessage(int index) const;
	/* The clickable wrapper of row `index`, or null. */
	OverlayClickableWidget *rowWidget(int index) const { return rows.value(index); }
	int fontSize() const { return textSize; }
	qint64 broadcastKey() const { return vodKey; }
	bool isLiveShown() const;
	TextEdit *input() const { return textEdit; }
	QPushButton *sendButton() const { return pushButton_Send; }
	QPushButton *sizeUpButton() const { return pushButton_Sizeup; }
	QPushButton *sizeDownButton() const { return pushButton_Sizedown; }
	QPushButton *viewerButton(int mode) const { return listButtons[mode]; }

signals:
	/* The host's chat line. */
	void sendMessage(const QString &message);

public slots:
	void on_Out(qint64 user_key, const QString &profileUrl, const QString &nick, const QString &id, bool ghost);
	void on_Manager(qint64 user_key, const QString &profileUrl, const QString &nick, bool ghost);
	void on_Block(qint64 user_key, bool isChatBlock, bool isVozoBlock, bool ghost);
	void on_socket_ItemGift(const QString &serialized, UserPtr user, UserChannelPtr user_channel);
	/* Opens the name card of a user: at once for a ghost, else after asking the service. */
	void on_useritem_Clicked(qint64 user_key, bool is_ghost, const QString &ghost_name,
				 const QString &ghost_profile);
	void StreamingStart();
	void StreamingStop();
	void on_chatitem_Clicked();
	/* Shows what the chat client tells the host: the chat down, back or given up, and lines of the host that were
	 * refused or not delivered (each as a marked row of its own). */
	void showChatNotice(QSocketIoClient::Notice kind, const QString &text, const QString &reason);

public:
	/* The overlay that plays donations and item gifts over the chat list. */
	EffectWidget *overlay() const;
	/* The viewer window of `mode` (0-4), or null. */
	ChatUserWindow *viewerWindow(int mode) const;

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	/* Feeds the effect overlay with one donation or item gift. */
	virtual void queueEffect(ChatMessagePtr record);
	/* Opens the viewer window of `mode` (viewers, donations, top viewers, fan ranking). */
	virtual void openViewerWindow(int mode);

	void buildForm();
	void inputChanged();
	void sendInput();
	void changeFontSize(int step);
	void clearRows();
	/* Builds the rows of the waiting lines, within one frame's time; what is left waits for the next frame. */
	void showPendingLines();
	struct PendingLine {
		ChatMessagePtr record;
		/* The mark of a line of the host that did not reach the chat. */
		QString undelivered;
	};
	/* Builds the row of one line; `undelivered` marks a line of the host that did not reach the chat. */
	void buildRow(const ChatMessagePtr &record, const QString &undelivered = QString());
	void queueLine(const PendingLine &line);
	void setChatState(const QString &text, bool trouble);
	void ensureNameCard();
	void placeNameCard();
	void placeManageNotice();
	/* The effect overlay covers the chat list, under the tab bar. */
	void placeEffectOverlay();
	void loadTopFans();
	void showNameCardReply(const RES::POPUP::BtNamecardRes &reply);

	int textSize = minFontSize;
	qint64 vodKey = 0;
	bool enterNotices = true;
	int noticeIntervalMs = 15000;
	/* Tags name-card requests, so that a late reply for an earlier click opens nothing. */
	quint64 nameCardRequest = 0;
	QPointer<ChatTriggerItem> triggerRow;
	QPointer<ChatMngItem> manageRow;
	QPointer<NameCardWindow> nameCard;
	QPointer<EffectWidget> effectOverlay;
	/* Viewers, donation history, top viewers, fan ranking, and a fifth that nothing shows. */
	std::array<QPointer<ChatUserWindow>, 5> userWindows;
	QList<OverlayClickableWidget *> rows;
	QTimer noticeTimer;
	/* Lines not shown yet, oldest first; never more than the list holds. */
	QList<PendingLine> pendingLines;
	QTimer frameTimer;
	qint64 skippedLines = 0;
	qint64 shownLines = 0;
	QTimer chatStateTimer;
	QLabel *chatState = nullptr;

	QStackedWidget *stackedWidget = nullptr;
	QStackedWidget *stackedWidget_2 = nullptr;
	QScrollArea *scrollArea = nullptr;
	QVBoxLayout *layoutChatItem = nullptr;
	TextEdit *textEdit = nullptr;
	QPushButton *pushButton_Send = nullptr;
	QPushButton *pushButton_Sizeup = nullptr;
	QPushButton *pushButton_Sizedown = nullptr;
	QPushButton *pushButton_Close = nullptr;
	QPushButton *listButtons[4] = {nullptr, nullptr, nullptr, nullptr};
};
