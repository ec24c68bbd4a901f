#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QLineEdit;
class QPushButton;

/* Asks the host for the four-character password of a private live (one box per character, as in the broadcast
 * panel); OK stays disabled until all four are filled. */
class PrivatePasswordDialog : public QDialog {
	Q_OBJECT

public:
	explicit PrivatePasswordDialog(QWidget *parent = nullptr);

	/* The four boxes joined. */
	QString password() const;

	/* Runs the dialog modally; the password typed, or an empty text when the host cancelled. */
	static QString ask(QWidget *parent);

private:
	void boxChanged(int index, const QString &text);

	std::array<QLineEdit *, 4> boxes{};
	QPushButton *okButton = nullptr;
};
