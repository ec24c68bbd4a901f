/*
 * Answers 0 to the combo box wheel hint, so scrolling cannot change a selection, and passes other
 * hints on.
 */
#include "theme/ZOZProxyStyle.hpp"

ZOZProxyStyle::ZOZProxyStyle() : QProxyStyle() {}

ZOZProxyStyle::~ZOZProxyStyle() = default;

int ZOZProxyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
			     QStyleHintReturn *returnData) const
{
	if (hint == SH_ComboBox_AllowWheelScrolling)
		return 0;
	return QProxyStyle::styleHint(hint, option, widget, returnData);
}
