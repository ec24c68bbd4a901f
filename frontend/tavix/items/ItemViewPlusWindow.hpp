#pragma once

#include <QDialog>
#include <QSharedPointer>

class ItemBuyHole;
class QLabel;
class QPushButton;

/* The viewer-count boost dialog: apply a 300 or 500 boost to the live, switch up, or end an applied boost; offers a
 * purchase when the chosen size is not held. */
class ItemViewPlusWindow : public QDialog {
	Q_OBJECT

public:
	explicit ItemViewPlusWindow(QWidget *parent = nullptr);
	/* Asks for the host's holdings of item `itemSn` and shows them when they arrive. */
	void Init(int itemSn);
	/* Chooses the row named `objectName` ("frame300", else 500). */
	void selectRow(const QString &objectName);
	/* Runs the OK rules: use, switch, end, buy question or refusal. */
	void onOkClicked();

	int selectedBoost() const { return selected; }
	/* Set when the host asked to buy a boost instead. */
	bool buyRequested = false;

private:
	void viewPlusUse();
	void viewPlusStop();
	void setBusy(bool on);
	bool ask(const QString &reason, const QString &yes, const QString &no);

	QSharedPointer<ItemBuyHole> hold500;
	QSharedPointer<ItemBuyHole> hold300;
	int selected = 100;
	bool busy = false;
	QLabel *lbItem300 = nullptr;
	QLabel *lbItem500 = nullptr;
	QLabel *lb300 = nullptr;
	QLabel *lb500 = nullptr;
	QPushButton *btnOK = nullptr;
};
