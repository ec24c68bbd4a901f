#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class ZOZEventFilter;

/* Small modal dialog asking for a name: a caption, one line of input and an optional check box. */
class NameDialog : public QDialog {
	Q_OBJECT

public:
	/* Builds the dialog (555 px wide, OK and Cancel centred below). */
	explicit NameDialog(QWidget *parent);
	~NameDialog() override;

	/* Asks for a name (at most 170 characters, `initialText` selected); true when confirmed, with the trimmed text
	 * in `userTextInput`, which a cancel leaves unchanged. */
	static bool RequestName(QWidget *parent, const QString &title, const QString &text, std::string &userTextInput,
				const QString &initialText = QString());

	QLabel *label;
	QLineEdit *userText;
	QCheckBox *checkBox;

private:
	std::unique_ptr<ZOZEventFilter> shortcutFilter;
};
