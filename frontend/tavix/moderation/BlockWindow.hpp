#pragma once

#include <QDialog>

class QPushButton;

/* Blocks one chat viewer from the live, from the chat, or lifts both; Apply is offered only for a change. */
class BlockWindow : public QDialog {
	Q_OBJECT

public:
	explicit BlockWindow(QWidget *parent = nullptr);

	/* Sets the viewer and its current state and checks the row that matches it. */
	void setViewer(qint64 userKey, bool chatBlocked, bool listBlocked);

	qint64 user_key = 0;
	bool isChatBlock = false;
	bool isVozoBlock = false;

	QPushButton *checkButton(int row) const;
	QPushButton *applyButton() const { return pushButton_OK; }
	/* Whether an apply is waiting for the service. */
	bool busy() const { return pending > 0; }

private slots:
	void on_btnCheck1_Clicked();
	void on_btnCheck2_Clicked();
	void on_btnCheck3_Clicked();
	void on_btnOk_Clicked();

private:
	void toggleRow(int row);
	void updateApply();
	void showFailure(const QString &message);
	void allow();
	void allowStepDone(bool ok, const QString &message);

	QPushButton *btnCheck[3] = {nullptr, nullptr, nullptr};
	QPushButton *pushButton_OK = nullptr;
	QPushButton *btnCancel = nullptr;
	int pending = 0;
	bool allowFailed = false;
	QString allowMessage;
};
