#pragma once

#include "tavix/chat/ChatEntities.hpp"
#include "tavix/chat/ChatRows.hpp"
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

	/* Clears the list and takes the live's broadcast key and entry-notice setting (the live was joined). */
	Q_INVOKABLE void resetChat();
	/* Adds one chat line of `user`. */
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
	void appendRow(OverlayClickableWidget *row);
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
