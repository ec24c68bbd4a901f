#include "util/qt-helpers.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QVariant>
#include <QWidget>

void DeleteLayoutRecursively(QLayout *layout)
{
	if (!layout)
		return;
	while (QLayoutItem *item = layout->takeAt(0)) {
		if (QLayout *inner = item->layout()) {
			DeleteLayoutRecursively(inner);
			continue;
		}
		delete item->widget();
		delete item;
	}
	delete layout;
}

void SetStyleClass(QWidget *widget, const QString &classes)
{
	if (widget->property("class").toString() == classes)
		return;
	widget->setProperty("class", classes);
	/* Setting the sheet again makes the rules that match on "class" apply. */
	QString sheet = widget->styleSheet();
	widget->setStyleSheet(QStringLiteral("/* */"));
	widget->setStyleSheet(sheet);
}

void Repolish(QWidget *widget)
{
	widget->style()->unpolish(widget);
	widget->style()->polish(widget);
}

QString CurrentData(QComboBox *combo)
{
	return combo->currentIndex() == -1 ? QString() : combo->currentData().toString();
}

void SetLabelTextIfChanged(QLabel *label, const QString &text)
{
	if (label->text() != text)
		label->setText(text);
}

void SetTruncatedLabelText(QLabel *label, QString text)
{
	constexpr int maxLength = 80;
	if (text.length() >= maxLength) {
		label->setToolTip(text);
		text = text.left(maxLength) + QStringLiteral("...");
	} else {
		label->setToolTip(QString());
	}
	SetLabelTextIfChanged(label, text);
}
