#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

#include <functional>

class QAbstractButton;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QTextEdit;

/* The texts of one service message box; empty rows are left out (see BTMessageBox). */
struct BTMessageBoxInfo {
	QString title;
	QString subTitle;
	QString reason;
	QString desc;
	QString okText;
	QString yesText;
	QString noText;
	int duration = 2000;
};

/* The service's frameless message box in three forms: modal OK, modal Yes/No and a self-closing notice. It draws a
 * dark rounded panel that can be dragged by any point. Every text is shown as plain text, since reasons and
 * descriptions often come from the service. */
class BTMessageBox : public QDialog {
	Q_OBJECT

public:
	enum Kind { Information, Question, Toast };

	/* Bits of the constructor's `buttons`: which standard buttons the box shows. */
	enum Button { OkButton = 1, YesButton = 2, NoButton = 4 };

	/* Builds the box with the standard buttons of `buttons` (0 shows none); stayOnTop keeps it above other windows.
	 */
	Q_INVOKABLE explicit BTMessageBox(int buttons = OkButton, QWidget *parent = nullptr, bool stayOnTop = false);

	/* Modal box with one button (okText, or the locale text of "OK"); true when accepted. */
	static bool showInformation(QWidget *parent, const BTMessageBoxInfo &info);
	/* Modal box with Yes and No (yesText/noText, or the locale texts); true only when Yes was chosen. */
	static bool showQuestion(QWidget *parent, const BTMessageBoxInfo &info, bool stayOnTop = false);
	/* Non-modal notice without title and buttons that closes and deletes itself after info.duration ms. */
	static void showToast(QWidget *parent, const BTMessageBoxInfo &info);

	/* Replaces the three forms by `presenter` (its result stands for the box's answer), for windowless runs and
	 * tests; an empty function restores the boxes. */
	using Presenter = std::function<bool(Kind kind, QWidget *parent, const BTMessageBoxInfo &info)>;
	static void setPresenter(Presenter presenter);

	int standardButtons() const { return buttons; }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;

private:
	void buildForm();
	void fillRows(const BTMessageBoxInfo &info);
	void setCaption(int button, const QString &text, const char *fallbackKey);
	void buttonClicked(QAbstractButton *button);

	int buttons;
	QPoint dragOffset;

	QFrame *frameTitle = nullptr;
	QLabel *titleLabel = nullptr;
	QFrame *frameSubTitle = nullptr;
	QLabel *subtitleLabel = nullptr;
	QFrame *frameReason = nullptr;
	QLabel *reasonLabel = nullptr;
	QFrame *frameDesc = nullptr;
	QTextEdit *descLabel = nullptr;
	QFrame *line = nullptr;
	QFrame *frameBtns = nullptr;
	QDialogButtonBox *buttonBox = nullptr;
};
