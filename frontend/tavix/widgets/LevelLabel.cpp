/*
 * Builds the style sheets of two text badges from a stored level. The setters of LevelLabel only
 * store their value, so updateStyle must be called after them for the change to show, while
 * FanLevelLabel restyles itself in setLevel. Both constructors style the badge once from the
 * defaults.
 */
#include "LevelLabel.hpp"

LevelLabel::LevelLabel(QWidget *parent) : QLabel(parent)
{
	updateStyle();
}

void LevelLabel::updateStyle()
{
	// Entry 0 is a placeholder that is never read: type 0 takes its own branch below, so the type
	// can index the table directly.
	static const char *const colors[] = {nullptr, "#612BD9", "#936C00", "#F4A900", "#707070", "#00ADAD", "#B1B1B1"};
	QString style = QStringLiteral(
		"padding-left: 5px;\n padding-right: 5px;\n padding-top: 3px;\n padding-bottom: 3px;\n border: none; "
		"border-radius: 3px; font-family: Pretendard; font-weight: 700; font-size: 14px; font-style: Bold; "
		"line-height: 100%; letter-spacing: 0px;");
	if (type == 0) {
		style += filled ? QStringLiteral(" background: transparent; color: #FFFFFF;")
				: QStringLiteral(" color: #FFFFFF;");
	} else if (type >= 1 && type <= 6) {
		const QString color = QString::fromLatin1(colors[type]);
		style += filled ? QStringLiteral(" background-color: %1; color: #FFFFFF;").arg(color)
				: QStringLiteral(" color: %1;").arg(color);
	}
	setStyleSheet(style);
}

FanLevelLabel::FanLevelLabel(QWidget *parent) : QLabel(parent)
{
	updateStyle();
}

void FanLevelLabel::setLevel(int level)
{
	setText(QStringLiteral("F%1").arg(level));
	level_ = level;
	updateStyle();
}

void FanLevelLabel::updateStyle()
{
	static const char *const bands[] = {"#84A67F", "#3E7731", "#163A2C", "#02075D", "#321F67",
					    "#60356B", "#5D1964", "#6D1353", "#891A34", "#020001"};
	QString style = QStringLiteral(
		"padding-left: 5px;\n padding-right: 5px;\n padding-top: 3px;\n padding-bottom: 3px;\n color: "
		"#FFFFFF;\n "
		"border: 1px solid #E6E6E6;\n border-radius: 3px;\n font-family: Pretendard;\n font-weight: 700;\n "
		"font-size: 12px;\n font-style: Bold;\n line-height: 10px;\n letter-spacing: 0%;\n text-align: "
		"center;\n");
	// Level 60 gives (60 - 1) / 10 = 5, the sixth band; 100 gives 9, the last entry, and 101 would
	// index past the table.
	if (level_ <= 100) {
		/* Levels 1-10 are the first band (zero and below with them), 11-20 the second, and so on. */
		const int band = level_ <= 10 ? 0 : (level_ - 1) / 10;
		style += QStringLiteral("background-color: %1;\n").arg(QString::fromLatin1(bands[band]));
	}
	setStyleSheet(style);
}
