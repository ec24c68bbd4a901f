#pragma once

#include <QScrollArea>

/* A scroll area that only scrolls horizontally. */
class HScrollArea : public QScrollArea {
	Q_OBJECT

public:
	explicit HScrollArea(QWidget *parent = nullptr) : QScrollArea(parent)
	{
		setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	}
};
