#pragma once

#include <QDialog>
#include <QList>
#include <QSharedPointer>
#include <QWidget>

class BjListItem;
class ProfileWidget;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

/* One host row of the contest MC picker: picture, nickname, profile ID and a tick or delete button. */
class MCSettingItem : public QWidget {
	Q_OBJECT

public:
	explicit MCSettingItem(QWidget *parent = nullptr);

	/* Shows `record`; the host row has no button, a removable row a delete button, others a tick. */
	void setItem(QSharedPointer<BjListItem> record, bool host, bool removable);
	QSharedPointer<BjListItem> record() const { return item; }

	QFrame *frame_2 = nullptr;
	ProfileWidget *picture = nullptr;
	QLabel *lbNick = nullptr;
	QLabel *lbID = nullptr;
	QPushButton *btnDelete = nullptr;
	QPushButton *btnCheck = nullptr;

signals:
	void checked(bool isChecked);
	void deleted();

public slots:
	void on_pushButton_Check();
	void on_pushButton_Delete();

private:
	QSharedPointer<BjListItem> item;
};

/* The contest MC picker: the list page shows the host and the chosen MCs with delete buttons, the search page the
 * host ranking and search results with ticks, limited to `maxCount` MCs. */
class MCSettingWindow : public QDialog {
	Q_OBJECT

public:
	explicit MCSettingWindow(QWidget *parent = nullptr, int maxCount = 3);

	/* Replaces the chosen MCs shown when the window opens. */
	void setMCList(const QList<QSharedPointer<BjListItem>> &list);
	/* Builds the rows of page 0 (list) or 1 (search) and shows it; the search page asks for the host ranking. */
	void Init(int page);

	/* The chosen MCs (the result after OK). */
	QList<QSharedPointer<BjListItem>> mcList;

	QLabel *lbTitle = nullptr;
	QPushButton *pushButton_Cnacel = nullptr;
	QStackedWidget *stackedWidget = nullptr;
	QVBoxLayout *layoutList = nullptr;
	QLineEdit *leText = nullptr;
	QPushButton *btnClear = nullptr;
	QPushButton *btnSearch = nullptr;
	QFrame *frameNotItem = nullptr;
	QVBoxLayout *layoutSearchUser = nullptr;
	QLabel *lbCount = nullptr;
	QPushButton *pushButton_OK = nullptr;

public slots:
	void on_pushButton_OK();
	void on_pushButton_Cancel();
	void on_pushButton_Search();
	void on_item_Checked(bool isChecked);
	void on_item_Deleted();

protected:
	void closeEvent(QCloseEvent *event) override;

private:
	void updateCounter();
	void addResultRows(const QList<QSharedPointer<BjListItem>> &records);
	void showFailure(const QString &message);
	bool isChecked(qint64 userKey) const;

	int maxCount;
	int page = 1;
	QList<qint64> checkedKeys;
};
