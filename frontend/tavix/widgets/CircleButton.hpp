#pragma once

#include <QColor>
#include <QPushButton>

/* A round push button of the service's forms: fixed 40 x 40, bold text, black when idle and blue under the cursor. */
class CircleButton : public QPushButton {
	Q_OBJECT

public:
	Q_INVOKABLE explicit CircleButton(QWidget *parent = nullptr);

	/* Applies the hovered or the idle colours as the button's style sheet. */
	void updateStyle(bool hovered);

protected:
	void enterEvent(QEnterEvent *event) override;
	void leaveEvent(QEvent *event) override;

private:
	QColor hoverColor{QStringLiteral("#0056b3")};
	QColor idleColor{Qt::transparent};
	QColor textColor{Qt::white};
};
