#pragma once

#include <QColor>
#include <QPushButton>

/* A square 30 x 30 icon button without border whose background turns blue under the cursor. */
class IconButton : public QPushButton {
	Q_OBJECT

public:
	Q_INVOKABLE IconButton();

	/* Applies the hovered or the idle background as the button's style sheet. */
	void updateStyle(bool hovered);

protected:
	void enterEvent(QEnterEvent *event) override;
	void leaveEvent(QEvent *event) override;

private:
	QColor hoverColor{QStringLiteral("#0056b3")};
	QColor idleColor{Qt::transparent};
};
