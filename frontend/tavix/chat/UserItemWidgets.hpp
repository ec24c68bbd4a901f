#pragma once

#include "tavix/records/ModerationRecords.hpp"
#include "tavix/records/ViewerRecords.hpp"

#include <QString>
#include <QWidget>

class FanLevelLabel;
class ProfileWidget;
class QHBoxLayout;
class QLabel;
class QPushButton;

/* The top-fan place (1 to 3, 0 = none) of `userKey` in the current live's fan ranking. */
int topFanSticker(qint64 userKey);

/* A viewer-list row inside a transparent button that reports a click with the viewer's key, flag, nick and picture. */
class UserItemWidget : public QWidget {
	Q_OBJECT

public:
	UserItemWidget(qint64 user_key, bool is_ghost, const QString &nick, const QString &profile, QWidget *row);

	/* The viewer's user key. */
	virtual qint64 userKey() const { return key; }
	bool isGhost() const { return ghost; }
	QWidget *row() const { return rowWidget; }
	QPushButton *overlay() const { return button; }

signals:
	void clicked(qint64 user_key, bool is_ghost, const QString &ghost_name, const QString &ghost_profile);

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	qint64 key;
	bool ghost;
	QString nickText;
	QString profileText;
	QWidget *rowWidget;
	QPushButton *button;
};

/* The parts every viewer-list row shares; which of them a row uses depends on its list. */
class ViewerRowBase : public QWidget {
	Q_OBJECT

public:
	/* The top-fan place shown on the picture by the last fill. */
	int sticker() const { return stickerNumber; }

	QLabel *lbRank = nullptr;
	ProfileWidget *profile = nullptr;
	QLabel *lbNick = nullptr;
	FanLevelLabel *lbFan = nullptr;
	QLabel *lbManager = nullptr;
	QLabel *lbBlock = nullptr;
	QLabel *lbChatBlock = nullptr;
	QLabel *label = nullptr;
	QLabel *lbPoint = nullptr;
	FanLevelLabel *lbFanLv = nullptr;

protected:
	enum class Kind { Viewer, Gift, Top, Fan };
	ViewerRowBase(Kind kind, QWidget *parent);

	void setPicture(const QString &url, int sticker);
	void setRank(int rank);

private:
	int stickerNumber = 0;
};

/* A row of the viewers now in the live. */
class ViewerUserItemWidget : public ViewerRowBase {
	Q_OBJECT

public:
	Q_INVOKABLE explicit ViewerUserItemWidget(QWidget *parent = nullptr);

	/* Shows the viewer's picture with its own sticker, nick, marks and fan badge. */
	void setData(const UserListItem &item);
};

/* A row of the live's donation history. */
class GiftUserItemWidget : public ViewerRowBase {
	Q_OBJECT

public:
	Q_INVOKABLE explicit GiftUserItemWidget(QWidget *parent = nullptr);

	/* Shows the donor's picture, nick and the stars of the donation. */
	void setData(const VodBjStarItem &item);
};

/* A row of the live's top viewers. */
class TopUserItemWidget : public ViewerRowBase {
	Q_OBJECT

public:
	Q_INVOKABLE explicit TopUserItemWidget(QWidget *parent = nullptr);

	/* Shows the rank, picture, nick, block marks and stars given. */
	void setData(const TopUserItem &item, int rank);
};

/* A row of the live's fan ranking. */
class FanUserItemWidget : public ViewerRowBase {
	Q_OBJECT

public:
	Q_INVOKABLE explicit FanUserItemWidget(QWidget *parent = nullptr);

	/* Shows the rank, picture, nick, block marks and fan level. */
	void setData(const FanUserItem &item, int rank);
};
