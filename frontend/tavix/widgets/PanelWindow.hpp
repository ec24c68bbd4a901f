#pragma once

/* The service's dark dialogs: a rounded dark panel on a frameless, see-through window. */

#include <QSize>
#include <QString>

class QDialog;
class QFrame;

/* The panel's look for a frame named `name`. */
QString DarkPanelStyle(const QString &name);

/* Makes `dialog` such a window of `size`, kept inside the screen, filled by its panel: a frame named `name`, which it
 * returns for the dialog's own layout. */
QFrame *MakePanelWindow(QDialog *dialog, QSize size, const char *name);
