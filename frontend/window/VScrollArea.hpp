#pragma once

#include <QScrollArea>

/* A scroll area that only scrolls vertically. */
class VScrollArea : public QScrollArea {
	Q_OBJECT

public:
	explicit VScrollArea(QWidget *parent = nullptr) : QScrollArea(parent)
	{
		setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	}
};
