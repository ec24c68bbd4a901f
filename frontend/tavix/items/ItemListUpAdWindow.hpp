#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

/* The editor of the push notification that goes with a list-up AD or direct push item: a title of at most 30 and a
 * content of at most 180 characters, with defaults from the host's nick. It sends nothing itself. */
class ItemListUpAdWindow : public QDialog {
	Q_OBJECT

public:
	static constexpr int maxTitle = 30;
	static constexpr int maxContent = 180;

	/* Builds the window showing `initialTitle` and `initialContent`. */
	ItemListUpAdWindow(QWidget *parent, const QString &initialTitle, const QString &initialContent);

	/* After acceptance: the texts the host chose (defaults for empty fields); otherwise the initial ones. */
	QString title;
	QString content;

private:
	void applyLengthRule();
	void onOk();

	QLineEdit *leTitle = nullptr;
	QPlainTextEdit *teText = nullptr;
	QLabel *lbLength = nullptr;
	bool trimming = false;
};
