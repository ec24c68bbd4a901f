#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

/* Shown by an item window in place of content that could not be loaded (the service failed or did not answer in
 * time): what could not be loaded, the reason and a retry button. Hidden until a failure is shown. */
class ItemLoadNotice : public QFrame {
	Q_OBJECT

public:
	/* `what`: the sentence saying what could not be loaded. */
	ItemLoadNotice(const QString &what, QWidget *parent);

	/* Shows the notice with the failure's reason. */
	void showFailure(const QString &reason);

	QLabel *reasonLabel() const { return lbReason; }
	QPushButton *retryButton() const { return btnRetry; }

signals:
	void retryRequested();

private:
	QLabel *lbReason = nullptr;
	QPushButton *btnRetry = nullptr;
};
