#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class UserItemWidget;

/* The floating list window of the live chat: the viewers now in the live, the donation history, the top viewers or
 * the fan ranking of the live on air, one hundred rows a page, fetched as the user scrolls down. */
class ChatUserWindow : public QDialog {
	Q_OBJECT

public:
	enum Mode { Viewers = 0, Donations = 1, TopViewers = 2, FanRanking = 3, Favorites = 4 };
	static constexpr int pageSize = 100;

	Q_INVOKABLE explicit ChatUserWindow(QWidget *parent = nullptr);

	/* Resets the window to `mode` (any value outside 0 to 3 means the favourites) and requests the first page. */
	void Init(int mode);

	int mode() const { return currentMode; }
	qint64 cursor() const { return nextCursor; }
	bool hasMore() const { return more; }
	bool isLoading() const { return loading; }
	/* The row wrappers now in the list, in display order. */
	QList<UserItemWidget *> rows() const;

	QLabel *label_2 = nullptr;
	QSlider *horizontalSlider = nullptr;
	QPushButton *btnRefresh = nullptr;
	QPushButton *btnClose = nullptr;
	QScrollArea *scrollArea = nullptr;
	QFrame *frameEmpty = nullptr;
	QLabel *label = nullptr;
	QVBoxLayout *layoutUser = nullptr;

signals:
	void visibleChanged(bool visible);
	void clicked(qint64 user_key, bool is_ghost, const QString &ghost_name, const QString &ghost_profile);

public slots:
	void on_useritem_Clicked(qint64 user_key, bool is_ghost, const QString &ghost_name,
				 const QString &ghost_profile);

protected:
	void showEvent(QShowEvent *event) override;
	void hideEvent(QHideEvent *event) override;

private:
	void buildForm();
	void onScrolled(int value);
	void requestPage(bool first);
	/* Applies the empty-list and end-of-paging rules of a received page of `count` items. */
	void beginPage(int count, bool first);
	void appendRow(QWidget *row, qint64 userKey, bool ghost, const QString &nick, const QString &profile);
	void pageFailed(const QString &message, bool first);
	QString title() const;
	QString emptyText() const;

	QList<QPointer<UserItemWidget>> rowList;
	int received = 0;
	qint64 vodKey = 0;
	int currentMode = Favorites;
	qint64 nextCursor = 0;
	bool more = false;
	/* Raised by every Init; replies of an older generation are dropped. */
	quint64 generation = 0;
	/* True while a page request runs, so a repeated scroll to the bottom does not send the same cursor twice. */
	bool loading = false;
};
