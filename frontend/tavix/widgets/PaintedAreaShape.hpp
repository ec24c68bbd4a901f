#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>

class QWidget;

/* Cuts a see-through window down to what its parts paint: the window's shape (its mask) becomes the pixels the parts
 * cover, so everything around them is not part of the window at all. The desktop then shows through without a
 * compositing manager too, and a click beside a part reaches the window below. Follows the parts' moves, resizes and
 * changes of visibility. Until the first parts are painted the window is shaped to nothing. */
class PaintedAreaShape : public QObject {
	Q_OBJECT

public:
	/* Shapes `window` (borrowed; the shape is its child). */
	explicit PaintedAreaShape(QWidget *window);

	/* Adds `part` (a descendant of the window) to what makes the shape. */
	void watch(QWidget *part);
	/* The painted area in the window's coordinates, as last applied. */
	QRegion region() const { return painted; }
	/* Recomputes the shape at the next turn of the event loop (changes of one turn are applied once). */
	void schedule();
	/* Recomputes and applies the shape now. */
	void apply();

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void setShape(const QRegion &area);

	QWidget *window = nullptr;
	QList<QPointer<QWidget>> parts;
	QRegion painted;
	QTimer pending;
};
