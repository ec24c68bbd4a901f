#pragma once

/* Small widget chores shared by every window. */

#include <QString>

class QComboBox;
class QFileDialog;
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

/* Grows `window` to the height its layout wants at its present width, with the fonts of the style sheets in force,
 * at most to the screen's available height (word-wrapped texts take more lines at a larger font or in another
 * language, and a window left shorter squeezes its fixed-height buttons into empty bars); a window tall enough
 * keeps its size. */
void GrowToFitLayout(QWidget *window);

/* Widens the date column of a file dialog drawn by Qt itself to the longest date the locale writes (its default width
 * cuts a Korean date such as "26. 12. 27. 오후 9:34") and narrows the name column to keep every column in view; a
 * dialog of the desktop's own does nothing. Every file dialog the studio opens gets this when it is shown. */
void FitFileDialogColumns(QFileDialog *dialog);
