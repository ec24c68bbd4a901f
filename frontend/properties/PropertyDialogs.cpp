/*
 * Routes the pickers through one table of callables that starts out filled with Qt's static
 * dialogs. GetPropertyDialogs returns a reference to that table, so assigning to a member changes
 * what later calls open. ResetPropertyDialogs overwrites the same table in place, so references
 * taken earlier stay valid.
 */
#include "properties/PropertyDialogs.hpp"

#include <QFontDialog>

static PropertyDialogs QtDialogs()
{
	PropertyDialogs dialogs;
	dialogs.getExistingDirectory = [](QWidget *parent, const QString &caption, const QString &dir,
					  QFileDialog::Options options) {
		return QFileDialog::getExistingDirectory(parent, caption, dir, options);
	};
	dialogs.getOpenFileName = [](QWidget *parent, const QString &caption, const QString &dir,
				     const QString &filter) {
		return QFileDialog::getOpenFileName(parent, caption, dir, filter);
	};
	dialogs.getOpenFileNames = [](QWidget *parent, const QString &caption, const QString &dir,
				      const QString &filter) {
		return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
	};
	dialogs.getSaveFileName = [](QWidget *parent, const QString &caption, const QString &dir,
				     const QString &filter) {
		return QFileDialog::getSaveFileName(parent, caption, dir, filter);
	};
	dialogs.getColor = [](const QColor &initial, QWidget *parent, const QString &title,
			      QColorDialog::ColorDialogOptions options) {
		return QColorDialog::getColor(initial, parent, title, options);
	};
	// Qt reports a cancelled font dialog through ok and still returns a font, so chosen is
	// overwritten even when this returns false.
	dialogs.getFont = [](QFont &chosen, const QFont &initial, QWidget *parent, const QString &title) {
		bool ok = false;
		chosen = QFontDialog::getFont(&ok, initial, parent, title);
		return ok;
	};
	return dialogs;
}

PropertyDialogs &GetPropertyDialogs()
{
	static PropertyDialogs dialogs = QtDialogs();
	return dialogs;
}

void ResetPropertyDialogs()
{
	GetPropertyDialogs() = QtDialogs();
}
