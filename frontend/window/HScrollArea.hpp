#pragma once

#include <QResizeEvent>
#include <QScrollArea>

/* A scroll area that only scrolls horizontally: its content is never taller than the area itself. */
class HScrollArea : public QScrollArea {
	Q_OBJECT

public:
	explicit HScrollArea(QWidget *parent = nullptr) : QScrollArea(parent)
	{
		setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	}

protected:
	void resizeEvent(QResizeEvent *event) override
	{
		if (QWidget *content = widget())
			content->setMaximumHeight(event->size().height());
		QScrollArea::resizeEvent(event);
	}
};
