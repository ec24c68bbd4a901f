#pragma once

/* The file, colour and font pickers the properties editors open, replaceable so that windowless runs can answer
 * them. */

#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QFont>

#include <functional>

struct PropertyDialogs {
	std::function<QString(QWidget *parent, const QString &caption, const QString &dir, QFileDialog::Options)>
		getExistingDirectory;
	std::function<QString(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)>
		getOpenFileName;
	std::function<QStringList(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)>
		getOpenFileNames;
	std::function<QString(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)>
		getSaveFileName;
	/* An invalid colour means cancelled. */
	std::function<QColor(const QColor &initial, QWidget *parent, const QString &title,
			     QColorDialog::ColorDialogOptions)>
		getColor;
	/* False means cancelled; the chosen font goes to `chosen`. */
	std::function<bool(QFont &chosen, const QFont &initial, QWidget *parent, const QString &title)> getFont;
};

/* The pickers in use (Qt's own dialogs unless replaced); UI thread only. */
PropertyDialogs &GetPropertyDialogs();

/* Puts Qt's own dialogs back. */
void ResetPropertyDialogs();
