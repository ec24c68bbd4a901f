#pragma once

#include <QScrollArea>

/* A scroll area that only scrolls vertically: its content is never wider than the area. */
class VScrollArea : public QScrollArea {
	Q_OBJECT

public:
	explicit VScrollArea(QWidget *parent = nullptr);

protected:
	void resizeEvent(QResizeEvent *event) override;
};
