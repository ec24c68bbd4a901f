#pragma once

#include <QLabel>
#include <QStatusBar>

/* The main window's status bar: messages and the CPU figure. */
class ZOZBasicStatusBar : public QStatusBar {
	Q_OBJECT

public:
	explicit ZOZBasicStatusBar(QWidget *parent = nullptr);

	/* Shows `message` for ten seconds. */
	void ShowMessage(const QString &message);

public slots:
	/* Shows the process CPU usage measured by the main window's handle. */
	void UpdateCPUUsage();

private:
	QLabel *cpuUsage;
};
