/* The main frame's side of the gift windows: the gift list window and the gift banner over the studio area. */

#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "tavix/state/ServiceState.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "util/ZOZEventFilter.hpp"
#include "studio/StudioContext.hpp"

#include <QMainWindow>
#include <QEvent>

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
	/* The docks around the studio's central area change its size without the frame changing its own, and the
	 * frame's panels beside the studio move the studio inside the frame. */
	if (studio && studio->centralWidget() && !areaWatched) {
		auto *follow = new ZOZEventFilter(
			[this](QObject *, QEvent *event) {
				if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
					placeGiftWindows();
				return false;
			},
			this);
		studio->centralWidget()->installEventFilter(follow);
		studio->installEventFilter(follow);
		areaWatched = true;
	}
}

/* The area the gift windows lie over, on the screen: the studio's central area around its preview, where the programme
 * is (not its docks: the live panel, the controls), or the frame's studio page before there is a studio. */
static QRect GiftArea(QMainWindow *studio, QWidget *page)
{
	QWidget *area = studio && studio->centralWidget() ? studio->centralWidget() : page;
	return QRect(area->mapToGlobal(QPoint(0, 0)), area->size());
}

void TavixBasic::showGiftWindows()
{
	placeGiftWindows();
	/* On air, the list shows itself while it has rows; the banner shows itself when a ranking arrives. */
	if (giftListWindow)
		giftListWindow->setOnAir(true);
}

void TavixBasic::hideGiftWindows()
{
	if (giftListWindow)
		giftListWindow->setOnAir(false);
	if (giftBanner)
		giftBanner->dismiss();
}

void TavixBasic::placeGiftWindows()
{
	const QRect area = GiftArea(studio, ui->widget);
	if (giftListWindow)
		giftListWindow->placeOver(area);
	if (giftBanner)
		giftBanner->fitInto(area);
}
