/*
 * Hosts the item list and the purchase page in one frameless dialog and switches between them
 * through a QStackedWidget. The list page exists from the start, while the purchase page is made
 * on first use and then kept. Signals drive the switching: a purchase request on the list opens
 * the purchase page, and closing that page returns to a freshly loaded list.
 */
#include "tavix/items/ItemWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"
#include "tavix/items/ItemBuyWidget.hpp"
#include "tavix/items/ItemCommon.hpp"
#include "tavix/items/ItemListWidget.hpp"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString liveMode = QStringLiteral("after");

} // namespace

ItemWindow::ItemWindow(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("ItemWindow"));
	setWindowTitle(itemTr("아이템"));
	resize(662, 645);
	KeepInsideScreen(this);
	auto *grid = new QGridLayout(this);
	grid->setSpacing(0);
	grid->setContentsMargins(0, 0, 0, 0);
	auto *central = new QFrame(this);
	styleCentralFrame(central);
	grid->addWidget(central, 0, 0);
	auto *column = new QVBoxLayout(central);
	stackedWidget = new QStackedWidget(central);
	stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
	stackedWidget->setFrameShape(QFrame::NoFrame);
	column->addWidget(stackedWidget);

	setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
	setAttribute(Qt::WA_TranslucentBackground);
	setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

	listWidget = new ItemListWidget(this);
	connect(listWidget, &ItemListWidget::closeTriggered, this, &QWidget::hide);
	connect(listWidget, &ItemListWidget::purchaseItemTriggered, this, &ItemWindow::showPurchasePage);
	// The list page is the connection's context object, so the lambda is dropped when that page is
	// destroyed.
	connect(listWidget, &ItemListWidget::reflashTriggered, listWidget.data(),
		[this]() { listWidget->Init(liveMode); });
	stackedWidget->addWidget(listWidget);
}

ItemListWidget *ItemWindow::listPage() const
{
	return listWidget.data();
}

ItemBuyWidget *ItemWindow::purchasePage() const
{
	return buyWidget.data();
}

void ItemWindow::showListPage()
{
	if (!listWidget)
		return;
	stackedWidget->setCurrentWidget(listWidget);
	listWidget->Init(liveMode);
}

void ItemWindow::showItemList(int mode)
{
	// Runs for mode 1 too, so the list is already loading behind the purchase page.
	showListPage();
	if (mode == 1)
		showPurchasePage(QStringLiteral("item0004"));
}

void ItemWindow::showPurchasePage(const QString &itemGroupCd)
{
	if (!buyWidget) {
		buyWidget = new ItemBuyWidget(this);
		// Connected only when the page is made. Connecting on each call would reload the list
		// several times for one close.
		connect(buyWidget, &ItemBuyWidget::closeTriggered, this, &ItemWindow::showListPage);
		stackedWidget->addWidget(buyWidget);
	}
	buyWidget->Init(itemGroupCd);
	stackedWidget->setCurrentWidget(buyWidget);
}

void ItemWindow::StreamingStart() {}

void ItemWindow::keyPressEvent(QKeyEvent *event)
{
	// Returning before QDialog's own handler keeps Escape from rejecting the dialog and Return or
	// Enter from pressing a default button.
	switch (event->key()) {
	case Qt::Key_Escape:
	case Qt::Key_Return:
	case Qt::Key_Enter:
	case Qt::Key_Space:
		event->ignore();
		return;
	default:
		QDialog::keyPressEvent(event);
	}
}

void ItemWindow::closeEvent(QCloseEvent *event)
{
	// Refusing the close event keeps the dialog and its pages alive for the next showing.
	event->ignore();
	hide();
	emit dialogHidden();
}

// Also covers hiding without a close event, such as the list page's closeTriggered, which calls
// hide() directly.
void ItemWindow::hideEvent(QHideEvent *event)
{
	QWidget::hideEvent(event);
	emit dialogHidden();
}
