#pragma once

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QString>

class AutoHeightTextEdit;
class ProfileWidget;
class QLabel;
class QPushButton;

/* One of the five manager places: picture and shortened nick; its value is the manager's serial number, the
 * candidate's user key on the candidate place, or 0. */
class ManagerItemFrame : public QFrame {
	Q_OBJECT

public:
	explicit ManagerItemFrame(QWidget *parent = nullptr);

	/* Shows one manager or the candidate (highlighted) with `value`. */
	void showItem(qint64 value, const QString &profileUrl, const QString &nick, bool highlighted);
	/* Back to the empty placeholder. */
	void clear();

	qint64 value() const { return itemValue; }
	QString shownNick() const;
	ProfileWidget *profile() const { return picture; }

signals:
	void deleted(qint64 manager_sn);

private:
	ProfileWidget *picture = nullptr;
	QLabel *lbNick = nullptr;
	qint64 itemValue = 0;
};

/* The host's chat managers (five places at most): removes one, or appoints the candidate viewer. */
class ManagerWindow : public QDialog {
	Q_OBJECT

public:
	explicit ManagerWindow(QWidget *parent = nullptr);

	/* Loads the host's managers and places the candidate in the first free place. */
	void search_list();

	static constexpr int maxManagers = 5;

	qint64 candidateKey = 0;
	QString candidateProfile;
	QString candidateNick;

	ManagerItemFrame *row(int index) const { return rows.value(index); }
	QPushButton *okButton() const { return btnOk; }
	QPushButton *cancelButton() const { return btnCancel; }
	AutoHeightTextEdit *messageBox() const { return textEdit; }

public slots:
	/* Asks, then removes the manager with serial number `manager_sn` and reloads the list. */
	void on_item_Delete(qint64 manager_sn);

private:
	void appoint();

	QList<ManagerItemFrame *> rows;
	AutoHeightTextEdit *textEdit = nullptr;
	QPushButton *btnOk = nullptr;
	QPushButton *btnCancel = nullptr;
	bool removing = false;
};
