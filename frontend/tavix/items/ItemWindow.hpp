#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class ItemBuyWidget;
class ItemListWidget;
class QStackedWidget;

/* The host's item dialog: the item list page and, once needed, the purchase page, stacked. Closing only hides it. */
class ItemWindow : public QDialog {
	Q_OBJECT

public:
	explicit ItemWindow(QWidget *parent = nullptr);

	/* Makes the list page current and reloads it; mode 1 then opens the purchase page of the viewer boost. */
	void showItemList(int mode);
	/* Opens the purchase page (made on first use) for item group `itemGroupCd`. */
	void showPurchasePage(const QString &itemGroupCd);
	/* Makes the list page current and reloads it. */
	void showListPage();

	ItemListWidget *listPage() const;
	/* The purchase page, null until first needed. */
	ItemBuyWidget *purchasePage() const;
	QStackedWidget *stack() const { return stackedWidget; }

signals:
	void dialogHidden();

public slots:
	void StreamingStart();

protected:
	void keyPressEvent(QKeyEvent *event) override;
	void closeEvent(QCloseEvent *event) override;
	void hideEvent(QHideEvent *event) override;

private:
	QStackedWidget *stackedWidget = nullptr;
	QPointer<ItemListWidget> listWidget;
	QPointer<ItemBuyWidget> buyWidget;
};
