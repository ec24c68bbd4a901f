#pragma once

#include <QDialog>
#include <QFrame>
#include <QSharedPointer>

class GuideItem;
class ItemLoadNotice;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

/* One row of the item guide: the item's picture, name and first purchase guide line. */
class ItemInfoItem : public QFrame {
	Q_OBJECT

public:
	explicit ItemInfoItem(QWidget *parent = nullptr);
	/* Fills the row from `entry`; the picture arrives later. */
	void Init(const QSharedPointer<GuideItem> &entry);

private:
	QLabel *lbImage = nullptr;
	QLabel *lbName = nullptr;
	QLabel *lbDesc = nullptr;
};

/* The item guide dialog: the list of items with a purchase guide, or one item's usage notes. */
class ItemInfoWindow : public QDialog {
	Q_OBJECT

public:
	explicit ItemInfoWindow(QWidget *parent = nullptr);
	/* Shows the general guide for 0, else the usage guide of item `itemSn`, and asks for the guide list. */
	void Init(int itemSn);

private:
	QLabel *lbTitle = nullptr;
	QStackedWidget *stackedWidget = nullptr;
	QVBoxLayout *rows = nullptr;
	ItemLoadNotice *loadNotice = nullptr;
	int shownItem = 0;
	QLabel *lbUseDesc = nullptr;
	QLabel *lbUseText = nullptr;
	int generation = 0;
};
