#pragma once

#include <QDialog>
#include <QMap>

class QLabel;
class QPushButton;
class QVBoxLayout;

/* The live save window: the host's live save item and the stored lives that can be downloaded. */
class VozoRecordWindow : public QDialog {
	Q_OBJECT

public:
	Q_INVOKABLE explicit VozoRecordWindow(QWidget *parent = nullptr);
	~VozoRecordWindow() override;

	QPushButton *btnClose = nullptr;
	QPushButton *btnInfo = nullptr;
	QLabel *lbName = nullptr;
	QLabel *lbState = nullptr;
	QLabel *label_Remain = nullptr;
	QLabel *lbNoitem = nullptr;
	QVBoxLayout *verticalLayout_Items = nullptr;

private:
	QMap<qint64, QWidget *> widgets;
};
