#pragma once

/* Small widget chores shared by every window. */

#include <QString>

class QComboBox;
class QLabel;
class QLayout;
class QWidget;

/* Deletes every item of `layout` (nested layouts and widgets included), then the layout; null does nothing. */
void DeleteLayoutRecursively(QLayout *layout);

/* Sets the widget's "class" property and re-applies the style sheets when it changes. */
void SetStyleClass(QWidget *widget, const QString &classes);

/* Re-applies the style sheets to `widget` (after a property the rules select on changed). */
void Repolish(QWidget *widget);

/* The current item data of `combo` as a string, empty when nothing is selected. */
QString CurrentData(QComboBox *combo);

/* Sets the label's text only when it differs. */
void SetLabelTextIfChanged(QLabel *label, const QString &text);

/* Shows at most 80 characters of `text` (then "..."), with the whole text as tool tip when cut. */
void SetTruncatedLabelText(QLabel *label, QString text);
