#pragma once

#include <QWidget>

#include <memory>

class Ui_ColorSelect;

/* Eight preset colour buttons ("preset1" to "preset8"); the consumer finds them by name and styles them. */
class ColorSelect : public QWidget {
	Q_OBJECT

public:
	/* Builds the form; keeps a name the widget already has, else names it "ColorSelect". */
	explicit ColorSelect(QWidget *parent = nullptr);
	~ColorSelect() override;

private:
	std::unique_ptr<Ui_ColorSelect> ui;
};
