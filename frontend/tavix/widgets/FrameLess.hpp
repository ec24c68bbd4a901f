#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

class QMouseEvent;
class QRubberBand;
class QWidget;

/* An event filter that lets a frameless window be moved by dragging it and resized from a thin border. It has no
 * parent and frees itself once its target is destroyed. */
class FrameLess : public QObject {
	Q_OBJECT

public:
	enum Edge {
		None = 0x0,
		Left = 0x1,
		Top = 0x2,
		Right = 0x4,
		Bottom = 0x8,
		TopLeft = 0x10,
		TopRight = 0x20,
		BottomLeft = 0x40,
		BottomRight = 0x80,
	};
	Q_ENUM(Edge)

	/* Gives `target` (borrowed) the window `flags`, mouse tracking and hover events, and installs itself on it. */
	FrameLess(QWidget *target, Qt::WindowFlags flags);
	~FrameLess() override;

	/* The border zone of a window whose frame is `frame` under the global point `pos`, with a border `border` wide.
	 */
	static Edge edgeAt(const QPoint &pos, const QRect &frame, int border);
	/* The resize cursor of a border zone; false for no zone (the cursor is then unset). */
	static bool cursorFor(Edge edge, Qt::CursorShape &shape);
	/* The frame after dragging the border zone `pressed` of `band` to the global point `pos`. Below `minimum` the
	 * moving left or top edge stays where `band` has it, so the opposite edge never gets pushed; both axes are
	 * checked, or a corner drag past both minimums would slide the window. */
	static QRect resizedFrame(Edge pressed, const QRect &band, const QPoint &pos, const QSize &minimum);
	/* The frame of `window` on the screen as the press `event` on it gives it: the toolkit's own idea of the
	 * window's place can be out of step with where the window manager put it (a frame that grows while it is
	 * being mapped may be left at another place than asked, and nothing tells the toolkit), and a drag must start
	 * from what the user sees. */
	static QRect frameAtPress(const QMouseEvent *event, const QWidget *window);

	int borderWidth() const { return border; }

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void updateCursorShape(const QPoint &globalPos);
	void mousePress(QMouseEvent *event);
	void mouseMove(QMouseEvent *event);

	QWidget *target;
	std::unique_ptr<QRubberBand> rubberBand;
	bool cursorChanged = false;
	bool leftPressed = false;
	Edge pressEdges = None;
	Edge moveEdges = None;
	int border = 5;
	QPoint dragStart;  /* the press, on the screen */
	QPoint dragOrigin; /* the frame's top-left at the press */
	bool dragging = false;
};
