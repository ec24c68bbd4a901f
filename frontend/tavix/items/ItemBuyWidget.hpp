#pragma once

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

class ItemLoadNotice;
class ItemProduct;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

/* One product row of the purchase page: radio mark, quantity, hot-pick badge and price. */
class ItemProductItem : public QWidget {
	Q_OBJECT

public:
	explicit ItemProductItem(QWidget *parent = nullptr);
	/* Fills the row from its own copy of `product`. */
	void setProduct(const QSharedPointer<ItemProduct> &product);
	/* Sets the radio mark. */
	void setSelected(bool on);

	QSharedPointer<ItemProduct> product;
	bool selected = false;
	QLabel *lbCount = nullptr;
	QLabel *lbHotPick = nullptr;
	QLabel *lbPrice = nullptr;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	QFrame *frame3 = nullptr;
	QLabel *lbCheck = nullptr;
};

/* The purchase page of the item dialog: one item with its products; the chosen one is paid with stars. */
class ItemBuyWidget : public QWidget {
	Q_OBJECT

public:
	explicit ItemBuyWidget(QWidget *parent = nullptr);
	/* Replaces the rows and asks for the purchase information of group `itemGroupCd`. */
	void Init(const QString &itemGroupCd);
	/* Pays the chosen product (nothing without a choice or while a payment runs). */
	void buy();

	QList<QPointer<ItemProductItem>> rows() const { return productRows; }
	int itemNumber() const { return itemSn; }

signals:
	void closeTriggered();

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void openGuide(int itemNumber);

	QLabel *lbImage = nullptr;
	QPushButton *btnTip = nullptr;
	QLabel *lbDesc = nullptr;
	QVBoxLayout *productList = nullptr;
	ItemLoadNotice *loadNotice = nullptr;
	QPushButton *btnBuy = nullptr;
	QList<QPointer<ItemProductItem>> productRows;
	QString groupCd;
	int itemSn = 0;
	int generation = 0;
	bool paying = false;
};
