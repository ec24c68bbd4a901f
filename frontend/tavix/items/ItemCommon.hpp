#pragma once

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QString>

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
	frame->setStyleSheet(QStringLiteral("QFrame#centralframe {\n   background-color: rgb(31, 36, 48);\n"
					    "   border-radius: 9px;\n   border: 1px solid #595959;\n}\n"));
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
