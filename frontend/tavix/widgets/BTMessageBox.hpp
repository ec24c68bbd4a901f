#pragma once

#include <QDialog>
#include <QString>

#include <functional>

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

/* The service's frameless message box in three forms: modal OK, modal Yes/No and a self-closing notice. Every text is
 * shown as plain text, since reasons and descriptions often come from the service. */
class BTMessageBox : public QDialog {
	Q_OBJECT

public:
	enum Kind { Information, Question, Toast };

	/* Modal box with one button (okText, or the locale text of "OK"); true when accepted. */
	static bool showInformation(QWidget *parent, const BTMessageBoxInfo &info);
	/* Modal box with Yes and No (yesText/noText, or the locale texts); true when Yes was chosen. */
	static bool showQuestion(QWidget *parent, const BTMessageBoxInfo &info, bool keepOnTop = false);
	/* Non-modal notice without title and buttons that closes and deletes itself after info.duration ms. */
	static void showToast(QWidget *parent, const BTMessageBoxInfo &info);

	/* Replaces the three forms by `presenter` (its result stands for the box's answer), for windowless runs and
	 * tests; an empty function restores the boxes. */
	using Presenter = std::function<bool(Kind kind, QWidget *parent, const BTMessageBoxInfo &info)>;
	static void setPresenter(Presenter presenter);

private:
	BTMessageBox(QWidget *parent, Kind kind, const BTMessageBoxInfo &info);
};
