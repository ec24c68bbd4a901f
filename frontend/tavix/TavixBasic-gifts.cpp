/* The main frame's side of the gift windows: the gift list window and the gift banner over the studio area. */

#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "tavix/state/ServiceState.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/window-helpers.hpp"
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
		follow->setObjectName(QStringLiteral("giftAreaFollower"));
		studio->centralWidget()->installEventFilter(follow);
		studio->installEventFilter(follow);
		areaWatched = true;
	}
}

/* In studio mode the programme is in the program view, beside the transition controls and the preview: the banner
 * keeps to the view, so that it covers neither the Transition button nor the scene being prepared. */
static QWidget *ProgramViewOf(QMainWindow *studio)
{
	QWidget *view = studio ? studio->findChild<QWidget *>(QStringLiteral("programView")) : nullptr;
	return view && view->isVisible() ? view : nullptr;
}

/* The area the gift windows lie over, on the screen: the studio's central area around its preview, where the programme
 * is (not its docks: the live panel, the controls), or the frame's studio page before there is a studio. */
static QRect GiftArea(QMainWindow *studio, QWidget *page)
{
	return ScreenRectHeldBy(studio && studio->centralWidget() ? studio->centralWidget() : page);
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
	if (!giftBanner)
		return;
	QWidget *program = ProgramViewOf(studio);
	if (!program) {
		giftBanner->fitInto(area);
		return;
	}
	/* The view moves with the widgets around it (the views' direction changes with the area's size) without a
	 * move of its own: each of them up to the central area is watched. */
	if (QObject *follow = findChild<QObject *>(QStringLiteral("giftAreaFollower"), Qt::FindDirectChildrenOnly)) {
		for (QWidget *at = program; at && at != studio->centralWidget(); at = at->parentWidget()) {
			if (at->property("giftAreaWatched").toBool())
				continue;
			at->installEventFilter(follow);
			at->setProperty("giftAreaWatched", true);
		}
	}
	giftBanner->fitInto(ScreenRectHeldBy(program));
}
