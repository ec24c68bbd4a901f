/*
 * Keeps a scrolled column of strips aligned to whole strips. Resizes and layout changes of the
 * content lead to fitWholeStrips(), which turns the height left below the last whole strip into a
 * viewport margin, and scroll bar changes lead to snapToStrip(). Both measure by stripPitch(), so
 * they rely on the strips being equally high.
 */
#include "MixerScrollArea.hpp"

#include <QEvent>
#include <algorithm>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>

MixerScrollArea::MixerScrollArea(QWidget *parent) : VScrollArea(parent)
{
	/* The strips' column is set into the viewport after construction (by the form): it is watched as it comes. */
	viewport()->installEventFilter(this);
	connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MixerScrollArea::snapToStrip);
}

int MixerScrollArea::stripPitch() const
{
	QWidget *content = widget();
	QLayout *column = content ? content->layout() : nullptr;
	if (!column)
		return 0;
	// The first strip that is not hidden stands for all; spacers and nested layouts have no widget
	// and are passed over.
	for (int i = 0; i < column->count(); i++) {
		QWidget *strip = column->itemAt(i)->widget();
		if (strip && !strip->isHidden())
			return strip->sizeHint().height() + std::max(0, column->spacing());
	}
	return 0;
}

void MixerScrollArea::resizeEvent(QResizeEvent *event)
{
	VScrollArea::resizeEvent(event);
	fitWholeStrips();
}

bool MixerScrollArea::eventFilter(QObject *watched, QEvent *event)
{
	if (watched == viewport() && event->type() == QEvent::ChildAdded) {
		if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
			child->installEventFilter(this);
	} else if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) &&
		   !fitQueued) {
		/* Strips come and go, and take their sizes, after the event: fitted once they have. */
		fitQueued = true;
		QMetaObject::invokeMethod(
			this,
			[this]() {
				fitQueued = false;
				fitWholeStrips();
			},
			Qt::QueuedConnection);
	}
	return VScrollArea::eventFilter(watched, event);
}

void MixerScrollArea::fitWholeStrips()
{
	const int pitch = stripPitch();
	const int spacing = widget() && widget()->layout() ? std::max(0, widget()->layout()->spacing()) : 0;
	const int available = contentsRect().height();
	int margin = 0;
	if (pitch > 0 && widget()->sizeHint().height() > available) {
		// The last row needs no spacing below it: with a pitch of 100, spacing 4 and 250
		// available, (250 + 4) / 100 gives 2 rows, which take 196 and leave a margin of 54.
		const int rows = std::max(1, (available + spacing) / pitch);
		margin = std::max(0, available - (rows * pitch - spacing));
	}
	if (margin != bottomMargin) {
		// Stored before the margins are set, because they resize the viewport and can lead back
		// here through resizeEvent().
		bottomMargin = margin;
		setViewportMargins(0, 0, 0, margin);
	}
	if (pitch > 0) {
		verticalScrollBar()->setSingleStep(pitch);
		snapToStrip(verticalScrollBar()->value());
	}
}

void MixerScrollArea::snapToStrip(int value)
{
	const int pitch = stripPitch();
	QScrollBar *bar = verticalScrollBar();
	// The bottom end stays reachable even where it is no multiple of the pitch.
	if (pitch <= 0 || value == bar->maximum())
		return;
	// Rounds to the nearest strip: at a pitch of 100, 130 goes to 100 and 160 to 200. setValue()
	// calls this again, and the aligned value then ends it.
	const int snapped = std::min(bar->maximum(), (value + pitch / 2) / pitch * pitch);
	if (snapped != value)
		bar->setValue(snapped);
}
