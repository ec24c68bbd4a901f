#pragma once

#include "docks/ZOZDock.hpp"

#include <QPointer>

class QCefWidget;

/* A dock that holds one browser panel; the panel is owned by the dock. */
class BrowserDock : public ZOZDock {
public:
	/* Creates the dock titled `title` with a native window of its own. */
	explicit BrowserDock(const QString &title, QWidget *parent = nullptr);
	~BrowserDock() override;

	/* Makes `widget` the dock's content, taking ownership and deleting the previous panel. */
	void SetBrowserWidget(QCefWidget *widget);

	/* The title re-applied on every show. */
	QString dockTitle;
	/* The panel shown in the dock (borrowed; owned by the dock). */
	QPointer<QCefWidget> browserWidget;

protected:
	void showEvent(QShowEvent *event) override;
	void closeEvent(QCloseEvent *event) override;
};
