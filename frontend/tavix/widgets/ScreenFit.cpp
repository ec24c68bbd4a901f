#include "tavix/widgets/ScreenFit.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect FitInsideArea(const QRect &wanted, const QRect &area)
{
	if (area.isEmpty())
		return wanted;
	QRect fitted(wanted.topLeft(), wanted.size().boundedTo(area.size()));
	fitted.moveLeft(std::max(area.left(), std::min(fitted.left(), area.right() - fitted.width() + 1)));
	fitted.moveTop(std::max(area.top(), std::min(fitted.top(), area.bottom() - fitted.height() + 1)));
	return fitted;
}

namespace {

class ScreenFitWatcher : public QObject {
public:
	explicit ScreenFitWatcher(QWidget *window) : QObject(window), window(window)
	{
		window->installEventFilter(this);
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (watched == window && !fitting &&
		    (event->type() == QEvent::Show || event->type() == QEvent::Resize ||
		     event->type() == QEvent::LayoutRequest))
			fit();
		return QObject::eventFilter(watched, event);
	}

private:
	void fit()
	{
		/* The screen of the window, or of what it belongs to before it has one of its own. */
		QScreen *screen = window->isVisible() ? window->screen() : nullptr;
		if (!screen && window->parentWidget())
			screen = window->parentWidget()->screen();
		if (!screen)
			screen = QGuiApplication::primaryScreen();
		QRect area = screen ? screen->availableGeometry() : QRect();
		if (area.isEmpty())
			return;
		/* A shown window's frame (title bar, borders) takes room of the area too. */
		if (window->isVisible()) {
			const QRect inner = window->geometry(), outer = window->frameGeometry();
			const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
					     outer.right() - inner.right(), outer.bottom() - inner.bottom());
			if (frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0 &&
			    area.width() > frame.left() + frame.right() && area.height() > frame.top() + frame.bottom())
				area = area.marginsRemoved(frame);
		}
		fitting = true;
		/* An explicit minimum: left to the layout, a form taller than the area would grow the window past it.
		 */
		const QSize minimum = (window->layout() ? window->layout()->totalMinimumSize() : window->minimumSize())
					      .expandedTo(window->minimumSize())
					      .boundedTo(area.size())
					      .expandedTo(QSize(1, 1));
		if (window->minimumSize() != minimum)
			window->setMinimumSize(minimum);
		const QSize maximum = window->maximumSize().boundedTo(area.size());
		if (window->maximumSize() != maximum)
			window->setMaximumSize(maximum);
		if (!window->isVisible()) {
			/* Only the size before it shows: a place set now would count as one the caller chose. */
			const QSize size = window->size().boundedTo(area.size());
			if (size != window->size())
				window->resize(size);
			fitting = false;
			return;
		}
		QRect now = window->geometry();
		/* Shown the first time where no caller put it: over the middle of the window it belongs to, not in the
		 * screen's corner. */
		if (!shownOnce && !window->testAttribute(Qt::WA_Moved) && window->parentWidget()) {
			const QWidget *owner = window->parentWidget()->window();
			now.moveCenter(QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()).center());
		}
		shownOnce = true;
		const QRect fitted = FitInsideArea(now, area);
		if (fitted != window->geometry())
			window->setGeometry(fitted);
		fitting = false;
	}

	QWidget *window;
	bool fitting = false;
	bool shownOnce = false;
};

} // namespace

void KeepInsideScreen(QWidget *window)
{
	if (window)
		new ScreenFitWatcher(window);
}
