#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;

/* An accumulated payment in won in Korean units: "2억원", "1억 5천만원", "1만 2345원". A unit group with one non-zero
 * digit is written with its digit word ("5천만"), a group with several as a number ("15억"); 조 above 억. */
QString formatPaymentAmount(qint64 amount);

/* The guide to the five honour grades with the payment from which each is held; the thresholds come from the
 * service when it opens, the built-in texts stay when that fails. */
class HonorInfoWindow : public QDialog {
	Q_OBJECT

public:
	explicit HonorInfoWindow(QWidget *parent = nullptr);

	/* Asks the service for the grade table and writes its thresholds, largest first, into the five rows. */
	void Init();

	/* The threshold label of row 1 (highest grade) to 5. */
	QLabel *thresholdLabel(int row) const { return thresholds.value(row - 1); }

	/* Writes the largest five of `payments` into the rows, largest first; rows without a value keep their text. */
	void showThresholds(QList<qint64> payments);

private:
	QList<QLabel *> thresholds;
};
