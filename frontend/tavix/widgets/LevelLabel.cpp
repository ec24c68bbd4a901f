#include "LevelLabel.hpp"

static const char *const levelColors[] = {"#FFFFFF", "#612BD9", "#936C00", "#F4A900", "#707070", "#00ADAD", "#B1B1B1"};

LevelLabel::LevelLabel(QWidget *parent) : QLabel(parent)
{
	updateStyle();
}

void LevelLabel::updateStyle()
{
	QString style = QStringLiteral(
		"padding-left: 5px;\n padding-right: 5px;\n padding-top: 3px;\n padding-bottom: 3px;\n border: none; "
		"border-radius: 3px; font-family: Pretendard; font-weight: 700; font-size: 14px; font-style: Bold; "
		"line-height: 100%; letter-spacing: 0px;");
	const int index = type >= 0 && type <= 6 ? type : 6;
	if (filled) {
		const QString background =
			index == 0 ? QStringLiteral("transparent") : QString::fromLatin1(levelColors[index]);
		style += QStringLiteral(" background-color: %1; color: #FFFFFF;").arg(background);
	} else {
		style += QStringLiteral(" color: %1;").arg(QString::fromLatin1(levelColors[index]));
	}
	setStyleSheet(style);
}
