#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class ItemItem;
class ItemLoadNotice;
class QGridLayout;
class QLabel;
class QPushButton;

/* The item dialog's list page: one card per item the host may use in a live, the star balance and the web shop.
 * Uses go through the item's rules and, where needed, the advertising or boost window. */
class ItemListWidget : public QWidget {
	Q_OBJECT

public:
	explicit ItemListWidget(QWidget *parent = nullptr);
	/* Discards the cards and the service state's item lists and loads the list again for live mode `vozoMode`. */
	void Init(const QString &vozoMode);

	QList<QPointer<ItemItem>> cardList() const { return cards; }
	/* Whether a use request is under way (further uses are ignored until it ends). */
	bool useInFlight() const { return usePending; }

signals:
	void closeTriggered();
	void reflashTriggered();
	void purchaseItemTriggered(const QString &item_group_cd);
	void useItemTriggered(int item_sn, qint64 item_product_sn, const QString &item_group_cd);

public slots:
	void on_purchaseItemTriggered(const QString &item_group_cd);
	void on_useItemTriggered(int item_sn, qint64 item_product_sn, const QString &item_group_cd);
	void on_applyItemTriggered(qint64 item_sn, qint64 item_product_sn, const QString &item_group_cd);

private:
	using Done = std::function<void(bool accepted)>;
	void useItemAfter(int item_sn);
	void listUpUse(int item_sn, int pushSendType, const QString &title, const QString &content, Done done);
	void directPushUse(int item_sn, const QString &title, const QString &content, Done done);
	void sendUse(int item_sn, int pushType, int pushSendType, const QString &title, const QString &content,
		     Done done);
	void useCompleted(const QString &itemName, bool accepted);
	void applyItemAfter(int item_sn);
	void notice(const QString &itemName, const QString &reason);
	void openWebShop();

	QGridLayout *gridLayout = nullptr;
	ItemLoadNotice *loadNotice = nullptr;
	QLabel *lbPoint = nullptr;
	QMap<int, QPointer<ItemItem>> cardIndex;
	QList<QPointer<ItemItem>> cards;
	QString liveMode;
	int generation = 0;
	bool usePending = false;
};
