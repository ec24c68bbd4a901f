#pragma once

#include <QProxyStyle>

/* Application style wrapping the platform default; combo boxes ignore the mouse wheel. */
class ZOZProxyStyle : public QProxyStyle {
	Q_OBJECT

public:
	ZOZProxyStyle();
	~ZOZProxyStyle() override;

	int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
		      QStyleHintReturn *returnData = nullptr) const override;
};
