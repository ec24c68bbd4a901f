#include "OverlayClickableWidget.hpp"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

OverlayClickableWidget::OverlayClickableWidget(QWidget *wrapped) : QWidget(nullptr), content(wrapped)
{
	setAttribute(Qt::WA_TransparentForMouseEvents, false);

	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	if (content)
		layout->addWidget(content);

	button = new QPushButton(this);
	button->setStyleSheet(QStringLiteral("background-color: transparent; border: none;"));
	button->setCursor(Qt::PointingHandCursor);
	button->setFocusPolicy(Qt::NoFocus);
	button->raise();
	connect(button, &QPushButton::clicked, this, &OverlayClickableWidget::clicked);

	/* The first layout pass sizes the overlay only after construction. */
	QTimer::singleShot(0, this, [this]() { button->resize(size()); });
}

OverlayClickableWidget::~OverlayClickableWidget()
{
	if (content)
		content->deleteLater();
}

void OverlayClickableWidget::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	if (button)
		button->resize(size());
}
