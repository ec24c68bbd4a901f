#pragma once

#include "tavix/widgets/PanelWindow.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QSize>
#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

/* Registers the pictures of the item windows (and the frame's, which they share); safe to call often. */
void initItemResources();

/* The item number of the boost item, which the buy windows show apart. */
constexpr int boostItem = 4;

/* The pictures of an unticked and a ticked radio mark. */
inline const QString radioOff = QStringLiteral(":/tavix/svg/btn_radio.svg");
inline const QString radioOn = QStringLiteral(":/tavix/svg/btn_radio_on.svg");

/* The translated form of an item window text. */
inline QString itemTr(const char *text)
{
	return QCoreApplication::translate("Items", text);
}

/* A Pretendard text style of `weight` at `px` pixels, in `colour` when given. */
inline QString itemFont(int weight, int px, const char *colour = nullptr)
{
	QString style =
		QStringLiteral("font-family: Pretendard; font-weight: %1; font-size: %2px;").arg(weight).arg(px);
	if (colour)
		style += QStringLiteral(" color: %1;").arg(QLatin1String(colour));
	return style;
}

/* Gives an item dialog's inner frame its dark rounded panel. */
inline void styleCentralFrame(QFrame *frame)
{
	initItemResources();
	frame->setObjectName(QStringLiteral("centralframe"));
	frame->setStyleSheet(DarkPanelStyle(frame->objectName()));
}

/* A label named `name` that shows its text as plain text (service texts never become markup). */
inline QLabel *plainLabel(QWidget *parent, const char *name, const QString &style = QString())
{
	auto *label = new QLabel(parent);
	label->setObjectName(QLatin1String(name));
	label->setTextFormat(Qt::PlainText);
	if (!style.isEmpty())
		label->setStyleSheet(style);
	return label;
}

/* A sunken horizontal line. */
inline QFrame *itemLine(QWidget *parent, const char *name)
{
	auto *line = new QFrame(parent);
	line->setObjectName(QLatin1String(name));
	line->setFrameShape(QFrame::HLine);
	line->setFrameShadow(QFrame::Sunken);
	return line;
}

/* What a small item dialog is built in: its dark panel, the panel's column, and at the column's top the header's
 * row of the title and the close button. */
struct ItemPanel {
	QFrame *central;
	QVBoxLayout *column;
	QHBoxLayout *header;
	QLabel *title;
	QPushButton *close;
};

/* Makes `dialog` a frameless, see-through window of `size` (kept inside the screen) around a dark panel headed by
 * `title` and a close button. */
ItemPanel buildItemPanel(QDialog *dialog, QSize size, const QString &title);
