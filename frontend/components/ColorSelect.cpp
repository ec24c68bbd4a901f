/*
 * Builds the form and destroys it where Ui_ColorSelect is a complete type.
 */
#include "components/ColorSelect.hpp"

#include "ui_ColorSelect.h"

ColorSelect::ColorSelect(QWidget *parent) : QWidget(parent), ui(new Ui_ColorSelect)
{
	ui->setupUi(this);
}

ColorSelect::~ColorSelect() = default;
