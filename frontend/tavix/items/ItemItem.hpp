#pragma once

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

/* An item card's picture with the remaining-time overlay and the in-use badge stacked over it. */
class ItemImageWidget : public QWidget {
	Q_OBJECT

public:
	explicit ItemImageWidget(QWidget *parent = nullptr);
	/* Asks for the picture at `url` and shows it when it arrives (an empty picture when it cannot be had). */
	void Init(const QString &url);
	/* Shows (true) or hides the overlay and the badge. */
	void setApplied(bool applied);

	QLabel *lbImage = nullptr;
	QLabel *lbEnd = nullptr;
	QLabel *lbState = nullptr;
};

/* The card of one paid item: picture, description, name, price, holdings and a use or buy button; while an
 * application of the item runs, an overlay counts its remaining time down. */
class ItemItem : public QWidget {
	Q_OBJECT

public:
	explicit ItemItem(QWidget *parent = nullptr);
	/* Fills the card from the service state's record of item `itemSn` and asks for its running applications. */
	void Init(int itemSn);

	/* "남은시간\nhh:mm:ss" below one day, otherwise "남은기간\nN일". */
	static QString remainingText(qint64 seconds);
	/* Seconds until the latest running application ends (0 when none runs). */
	qint64 remainingSeconds() const;
	int itemSn() const { return itemNumber; }
	/* Stops the card for good before it is discarded: its countdown ends and late replies are dropped. */
	void retire();
	ItemImageWidget *picture() const { return image; }

signals:
	void purchaseItemTriggered(const QString &item_group_cd);
	void useItemTriggered(int item_sn, qint64 item_product_sn, const QString &item_group_cd);
	void applyItemTriggered(qint64 apply_sn, qint64 item_product_sn, const QString &item_group_cd);

public slots:
	void on_pushButtonClicked_Use();
	/* One countdown step: shows the remaining time, or ends the overlay when the application is over. */
	void updateRemainingTime();

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void onBuyClicked();

	QFrame *frame3 = nullptr;
	QPointer<ItemImageWidget> image;
	QLabel *lbDesc = nullptr;
	QLabel *lbName = nullptr;
	QLabel *lbPrice = nullptr;
	QLabel *lbCount = nullptr;
	QPushButton *btnUse = nullptr;
	QPushButton *btnBuy = nullptr;
	int itemNumber = 0;
	bool retired = false;
	/* End of the latest running application; the remaining time is read from it at every step. */
	QDateTime endsAt;
	QTimer timer;
};
