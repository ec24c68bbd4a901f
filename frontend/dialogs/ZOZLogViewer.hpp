#pragma once

#include <util/config-file.h>

#include <QDialog>

#include <memory>

class Ui_ZOZLogViewer;

/* Shows the current run's log and every line logged while it is open, coloured by level. */
class ZOZLogViewer : public QDialog {
	Q_OBJECT

public:
	/* `userConfig` (user.ini, borrowed) keeps geometry and ShowLogStartup; `logFile` is the current log. */
	ZOZLogViewer(QWidget *parent, config_t *userConfig, const QString &logFile);
	~ZOZLogViewer() override;

public slots:
	void AddLine(int type, const QString &str);
	void on_openButton_clicked();
	void on_showStartup_clicked(bool checked);

private:
	std::unique_ptr<Ui_ZOZLogViewer> ui;
	config_t *userConfig;
	QString logFile;
};
