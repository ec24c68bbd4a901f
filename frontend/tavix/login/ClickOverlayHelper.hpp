#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

/* Puts clickable overlays around named children of a window and reports their clicks by object name. */
class ClickOverlayHelper : public QObject {
	Q_OBJECT

public:
	explicit ClickOverlayHelper(QObject *parent = nullptr);

	/* Wraps each named descendant of `root` in an OverlayClickableWidget at its own place in its parent's layout;
	 * a name that cannot be wrapped is logged and skipped. */
	void attach(QWidget *root, const QStringList &objectNames);

signals:
	void clicked(const QString &objectName);
};
