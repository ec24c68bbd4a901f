#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>

class ProfileWidget;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QVBoxLayout;

/* Reports one chat viewer: a type, a text of at most 100 units and one optional picture, then a receipt. */
class ReportWindow : public QDialog {
	Q_OBJECT

public:
	explicit ReportWindow(QWidget *parent = nullptr);

	/* Sets the reported viewer and asks the service for the report types. */
	void Init(qint64 user_key, const QString &profileUrl, const QString &nick, const QString &id, bool ghost);

	/* Largest picture a report may carry. */
	static constexpr qint64 maxAttachmentBytes = 10 * 1024 * 1024;
	/* Why `path` cannot be attached (empty when it can): a regular file of at most 10 MB in PNG, GIF or JPEG. */
	static QString attachmentProblem(const QString &path);
	/* The receipt's time text for `when`: "yyyy년 MM월 dd일 오전/오후 hh:mm" (12-hour clock). */
	static QString receiptTime(const QDateTime &when);
	/* Replaces the file dialog of the attachment button (for tests); empty restores the dialog. */
	static void setFileChooser(std::function<QString(QWidget *parent)> chooser);

	/* Takes `path` as the attachment when it passes the checks; otherwise says why and attaches nothing. */
	bool setAttachment(const QString &path);

	QStackedWidget *pages() const { return stackedWidget; }
	QList<QPushButton *> typeButtons() const { return buttons.keys(); }
	QPushButton *nextButton() const { return pushButton_OK; }
	QPushButton *attachButton() const { return pushButton_add; }
	QTextEdit *contentEdit() const { return textEdit_content; }
	QLabel *lengthLabel() const { return lbLength; }
	QLabel *nickLabel() const { return lbNick; }
	QLabel *idLabel() const { return lbId; }
	QString attachment() const { return attachmentPath; }
	int selectedCode() const { return typeCode; }
	/* Whether the upload or the report is waiting for the service. */
	bool busy() const { return sending; }

protected:
	void done(int result) override;

private slots:
	void on_checkButton_Clicked();
	void on_pushButton_OK();
	void on_pushButton_Add();

private:
	void buildTypeButtons();
	void pageChanged(int index);
	void textChanged();
	void fileUpload();
	void report(qint64 tempFileSn);
	void setSending(bool on);

	bool ghost = false;
	qint64 targetKey = 0;
	int typeCode = 0;
	QString typeName;
	QString attachmentPath;
	QList<QPair<QString, QString>> types;
	QMap<QPushButton *, int> buttons;
	bool sending = false;
	bool trimming = false;
	bool finished = false;

	QLabel *lbTitle = nullptr;
	QStackedWidget *stackedWidget = nullptr;
	QVBoxLayout *typeLayout = nullptr;
	QLabel *lbInputTitle = nullptr;
	QTextEdit *textEdit_content = nullptr;
	QLabel *lbLength = nullptr;
	QPushButton *pushButton_add = nullptr;
	ProfileWidget *profile = nullptr;
	QLabel *lbNick = nullptr;
	QLabel *lbId = nullptr;
	QLabel *lbDateTitle = nullptr;
	QLabel *lbDateText = nullptr;
	QPushButton *pushButton = nullptr;
	QPushButton *pushButton_OK = nullptr;
};
