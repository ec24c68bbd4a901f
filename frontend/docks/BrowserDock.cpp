/*
 * Keeps one browser panel inside a dock, swaps it on request and closes its page along with the
 * dock.
 */
#include "docks/BrowserDock.hpp"
#include "docks/browser-panel.hpp"

#include <QCloseEvent>
#include <QLabel>

/* BrowserDock's own cache of the interface version, apart from the main window's. */
static int closeVersionCache = -1;

BrowserDock::BrowserDock(const QString &title, QWidget *parent) : ZOZDock(title, parent), dockTitle(title)
{
	setAttribute(Qt::WA_NativeWindow);
}

BrowserDock::~BrowserDock() = default;

void BrowserDock::SetBrowserWidget(QCefWidget *widget)
{
	setWidget(widget);
	// Passing the current panel again must not delete it.
	if (widget != browserWidget.data()) {
		QCefWidget *previous = browserWidget.data();
		browserWidget = widget;
		delete previous;
	}
}

void BrowserDock::showEvent(QShowEvent *event)
{
	ZOZDock::showEvent(event);
	SetTitle(dockTitle);
}

void BrowserDock::closeEvent(QCloseEvent *event)
{
	ZOZDock::closeEvent(event);
	// ZOZDock::closeEvent leaves the event as it came, so it normally counts as accepted here;
	// CloseBrowser is called just from interface version 2 on.
	if (event->isAccepted() && BrowserPanelVersion(&closeVersionCache) >= 2 && browserWidget)
		browserWidget->CloseBrowser();
}
