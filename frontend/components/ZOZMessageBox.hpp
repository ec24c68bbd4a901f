#pragma once

#include <QMessageBox>
#include <QObject>

/* Modal message boxes whose button captions come from the program's translations; never instantiated. */
class ZOZMessageBox : public QObject {
	Q_OBJECT

public:
	ZOZMessageBox() = delete;

	/* Asks a modal question offering those of `buttons` that have a translated caption; returns the button
	 * pressed (NoButton when the box was closed without one). */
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
