/* The main frame's side of the gift windows: the gift list window and the gift banner over the studio area. */

#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "tavix/ServiceState.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "util/window-helpers.hpp"
#include "window/ZOZBasic.hpp"

EffectLWindow *TavixBasic::GiftListWindow() const
{
	return giftListWindow.data();
}

EffectBWidget *TavixBasic::GiftBanner() const
{
	return giftBanner.data();
}

void TavixBasic::createGiftWindows()
{
	if (!giftListWindow) {
		giftListWindow = new EffectLWindow(this);
		giftListWindow->hide();
	}
	if (!giftBanner) {
		giftBanner = new EffectBWidget(this);
		giftBanner->hide();
	}
}

void TavixBasic::showGiftWindows()
{
	QWidget *mainWindow = studio ? static_cast<QWidget *>(studio.data()) : ui->widget;
	const QPoint corner = mainWindow->mapToGlobal(QPoint(10, 10));
	/* The gift list is a see-through window over the whole studio: where nothing blends it with what lies below,
	 * it would hide the studio behind black, so it stays hidden there. */
	if (giftListWindow && !TranslucentWindowsSupported()) {
		blog(LOG_INFO, "No compositing manager: the gift list window stays hidden");
	} else if (giftListWindow) {
		giftListWindow->show();
		giftListWindow->move(corner);
		giftListWindow->resize(mainWindow->sizeHint());
	}
	if (giftBanner)
		giftBanner->move(corner);
}

void TavixBasic::placeGiftWindows()
{
	if (giftListWindow) {
		giftListWindow->move(ui->widget->mapToGlobal(QPoint(0, 0)));
		giftListWindow->resize(ui->widget->size());
	}
	if (giftBanner) {
		QWidget *mainWindow = studio ? static_cast<QWidget *>(studio.data()) : ui->widget;
		giftBanner->move(mainWindow->mapToGlobal(QPoint(10, 10)));
	}
}
