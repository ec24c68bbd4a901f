#pragma once

#include <QDialog>
#include <QUrl>

#include <memory>

class Ui_ZOZLogReply;

/* Shows the address of an uploaded log or crash report, with copy and analyse buttons. */
class ZOZLogReply : public QDialog {
	Q_OBJECT

public:
	ZOZLogReply(QWidget *parent, const QString &url, bool crash);
	~ZOZLogReply() override;

	/* Sets the log-analysis page address in place of the setting (empty: the setting again). */
	static void SetAnalysisPage(const QString &page);
	/* The log-analysis page: the one set, else [Links] LogAnalysisUrl; empty when none. */
	static QString AnalysisPage();
	/* The analysis page with "log_url" set to the percent-encoded log address. */
	static QUrl AnalysisUrl(const QString &page, const QString &logUrl);

public slots:
	void on_copyURL_clicked();
	void on_analyzeURL_clicked();

private:
	std::unique_ptr<Ui_ZOZLogReply> ui;
};
