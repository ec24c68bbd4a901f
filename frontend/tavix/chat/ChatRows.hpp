#pragma once

#include "tavix/records/ChatRecords.hpp"

#include <QTextEdit>
#include <QWidget>

class AutoHeightTextEdit;
class FanLevelLabel;
class LevelLabel;
class ProfileWidget;
class QFrame;
class QLabel;
class QVBoxLayout;

/* The base of the chat list's rows: it keeps the record it shows, shared with whoever else reads it. */
class ChatItemWidget : public QWidget {
	Q_OBJECT

public:
	explicit ChatItemWidget(QWidget *parent = nullptr);

	/* Shows `message` (the base only keeps it). */
	virtual void setMessage(ChatMessagePtr message);
	ChatMessagePtr message() const { return record; }

public slots:
	/* Restyles the row's text for `size` pixels (the base does nothing). */
	virtual void setFontSize(int size);

protected:
	ChatMessagePtr record;
};

/* A gift row of the chat list: a row with no look of its own (donations play as effects instead). */
class ChatGiftItem : public ChatItemWidget {
	Q_OBJECT

public:
	using ChatItemWidget::ChatItemWidget;
};

/* One chat line: honour mark, picture, name line with level, manager, fan and subscriber badges, and the text. */
class ChatMsgItem : public ChatItemWidget {
	Q_OBJECT

public:
	ChatMsgItem(QWidget *parent, int fontSize);

	void setMessage(ChatMessagePtr message) override;
	int fontSize() const { return textSize; }
	/* Marks the row as a line of the host that did not reach the chat, with `text` under the line. */
	void markUndelivered(const QString &text);

	/* The row background and honour picture for honour score `score` (empty picture below 10). */
	static QString honourBackground(int score);
	static QString honourIcon(int score);

	QFrame *messageFrame() const { return frameMsg; }
	QFrame *honourFrame() const { return frameHonor; }
	QLabel *nickLabel() const { return lbNick; }
	LevelLabel *levelLabel() const { return lbLevel; }
	QLabel *managerLabel() const { return lbM; }
	FanLevelLabel *fanLabel() const { return lbFanLv; }
	QLabel *subscriberLabel() const { return lbSub; }
	/* The undelivered mark, or null on a row that has none. */
	QLabel *undeliveredLabel() const { return lbUndelivered; }
	QTextEdit *textView() const;

public slots:
	void setFontSize(int size) override;

private:
	QString textStyle(bool hostSide) const;
	static void restyle(QWidget *widget, const QString &style);
	void showLevel(int levelType, const QString &text);
	void showPicture(const QString &url, int type, bool chatItem);

	int textSize = 14;
	/* What the row shows now, so that showing another line changes only what differs. */
	QString honourShown;
	QString pictureShown;
	bool levelStyled = false;
	QFrame *frameHonor = nullptr;
	QLabel *lbHonor = nullptr;
	QFrame *frameMsg = nullptr;
	ProfileWidget *profile = nullptr;
	QLabel *lbNick = nullptr;
	LevelLabel *lbLevel = nullptr;
	QLabel *lbM = nullptr;
	FanLevelLabel *lbFanLv = nullptr;
	QLabel *lbSub = nullptr;
	AutoHeightTextEdit *teMsg = nullptr;
	QVBoxLayout *textColumn = nullptr;
	QLabel *lbUndelivered = nullptr;
};

/* The notice row over the top of the chat list: entries, manager and block notices. */
class ChatTriggerItem : public QWidget {
	Q_OBJECT

public:
	explicit ChatTriggerItem(QWidget *parent = nullptr);

	/* Sets the icon and text for notice `type` (0 entry, 6 manager, 40 live block, 45 chat block); a lifted block
	 * hides the row and other types change nothing. */
	void setTrigger(int type, bool status, const QString &nick);

	QLabel *titleLabel() const { return lbTgTitle; }
	QString iconPath() const { return icon; }

private:
	QLabel *lbTgType = nullptr;
	QLabel *lbTgTitle = nullptr;
	QString icon;
};

/* The management notice row: the community guideline and restriction warnings. */
class ChatMngItem : public QWidget {
	Q_OBJECT

public:
	explicit ChatMngItem(QWidget *parent = nullptr);

	/* Writes notice `text` under the heading of `type` (1 guideline, others restriction warning). */
	void setNotice(int type, const QString &text);

	QTextEdit *noticeView() const;

private:
	AutoHeightTextEdit *teNotice = nullptr;
};

/* The chat input: Return and Enter send instead of breaking the line. */
class TextEdit : public QTextEdit {
	Q_OBJECT

public:
	explicit TextEdit(QWidget *parent = nullptr);

signals:
	void returnPressed();

protected:
	void keyPressEvent(QKeyEvent *event) override;
	/* Pasted rich text arrives as plain text. */
	void insertFromMimeData(const QMimeData *source) override;
};
