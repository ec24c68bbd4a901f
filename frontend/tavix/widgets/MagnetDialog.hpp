#pragma once

#include "FrameLess.hpp"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>

class QRubberBand;

/* A frameless dialog that moves by dragging, resizes from a 5-pixel border and snaps its edges to those of chosen
 * widgets when dragged within 15 pixels of them. */
class MagnetDialog : public QDialog {
	Q_OBJECT

public:
	using Edge = FrameLess::Edge;

	Q_INVOKABLE MagnetDialog();

	/* The widgets whose edges attract the dialog, in the order they are tried; destroyed ones are skipped. */
	void setSnapWidgets(const QList<QWidget *> &widgets);
	/* The top-left the dialog takes when dragged to `proposed`: pulled onto the edges of the first snap widget
	 * near enough, else `proposed` itself. */
	QPoint snapPosition(const QPoint &proposed) const;

	int snapDistance() const { return snap; }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;

private:
	void updateCursorShape(const QPoint &globalPos);
	void resizeFrom(const QPoint &globalPos);

	bool leftPressed = false;
	Edge pressEdges = FrameLess::None;
	Edge moveEdges = FrameLess::None;
	QPoint dragOffset;
	bool cursorChanged = false;
	bool dragging = false;
	int borderWidth = 5;
	int snap = 15;
	QRubberBand *rubberBand;
	QList<QPointer<QWidget>> snapWidgets;
};
