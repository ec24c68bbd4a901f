/*
 * Shows a frameless tool window with one button, which announces the request and closes the menu.
 * The menu also closes when focus leaves it for certain reasons, so it must hold the focus itself.
 */
#include "TavixMenuWidget.hpp"

#include <QFocusEvent>
#include <QPushButton>
#include <QVBoxLayout>

TavixMenuWidget::TavixMenuWidget() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
	setAutoFillBackground(true);
	// The style sheet selects by this name, which keeps the border off the child button.
	setObjectName(QStringLiteral("TavixMenuWidget"));
	setStyleSheet(QStringLiteral("#TavixMenuWidget { border : 1px solid #000000; }"));

	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 5, 0, 5);
	layout->setSpacing(0);
	closeButton = new QPushButton(tr("닫기"), this);
	closeButton->setObjectName(QStringLiteral("closeButton"));
	closeButton->setStyleSheet(
		QStringLiteral("#closeButton { background: transparent; border-radius: 4px; border : none; } "
			       "#closeButton:hover { background-color: #464B59; }"));
	// Clicking the button leaves the focus on the menu, so no focusOutEvent comes from the click.
	closeButton->setFocusPolicy(Qt::NoFocus);
	layout->addWidget(closeButton);
	connect(closeButton, &QPushButton::clicked, this, [this]() {
		emit closeBlockRequested();
		close();
	});

	setFocusPolicy(Qt::StrongFocus);
}

/* Losing the focus to a popup or another widget of the same window keeps the menu open. */
void TavixMenuWidget::focusOutEvent(QFocusEvent *event)
{
	switch (event->reason()) {
	case Qt::ActiveWindowFocusReason:
	case Qt::TabFocusReason:
	case Qt::OtherFocusReason:
		close();
		break;
	default:
		break;
	}
	QWidget::focusOutEvent(event);
}
