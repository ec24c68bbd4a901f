#pragma once

#include <QMessageBox>

/* Modal message boxes whose button texts come from the program's translations. */
class ZOZMessageBox {
public:
	/* Asks a modal question with `buttons`; the standard button pressed (Cancel or NoButton when closed). */
	static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
						    QMessageBox::StandardButtons buttons = QMessageBox::Yes |
											   QMessageBox::No,
						    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
	/* Shows a modal information box with one OK button. */
	static void information(QWidget *parent, const QString &title, const QString &text);
	/* Shows a modal warning box with one OK button. */
	static void warning(QWidget *parent, const QString &title, const QString &text);
	/* Shows a modal critical box with one OK button. */
	static void critical(QWidget *parent, const QString &title, const QString &text);
};
