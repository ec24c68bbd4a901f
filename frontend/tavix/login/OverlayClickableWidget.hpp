#pragma once

#include <QWidget>

class QPushButton;

/* Wraps a widget and lays a transparent button over it, so a click anywhere on it is one clicked() signal. */
class OverlayClickableWidget : public QWidget {
	Q_OBJECT

public:
	/* Wraps `content` (it becomes the overlay's child); the overlay itself gets its parent from a layout. */
	explicit OverlayClickableWidget(QWidget *content = nullptr);
	~OverlayClickableWidget() override;

	QWidget *contentWidget() const { return content; }

signals:
	void clicked();

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	QWidget *content;
	QPushButton *button;
};
