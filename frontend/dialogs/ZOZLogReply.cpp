/*
 * Shows the address of an uploaded report, copies it to the clipboard, or opens an analysis page
 * that receives it as a query item; for a crash report the analyse button is hidden.
 */
#include "dialogs/ZOZLogReply.hpp"
#include "net/WebLinks.hpp"
#include "app/WebLinkSettings.hpp"
#include "ui_ZOZLogReply.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrlQuery>

static WebLinkSetting analysisPage("LogAnalysisUrl");

ZOZLogReply::ZOZLogReply(QWidget *parent, const QString &url, bool crash) : QDialog(parent), ui(new Ui_ZOZLogReply)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	ui->setupUi(this);
	ui->urlEdit->setText(url);

	if (crash) {
		ui->analyzeURL->hide();
		ui->description->setText(
			QCoreApplication::translate("ZOZLogReply", "LogReturnDialog.Description.Crash"));
	}
}

ZOZLogReply::~ZOZLogReply() = default;

void ZOZLogReply::SetAnalysisPage(const QString &page)
{
	analysisPage.SetOverride(page);
}

QUrl ZOZLogReply::AnalysisUrl(const QString &page, const QString &logUrl)
{
	QUrlQuery query;
	// Encoded beforehand so that the address stays one value: an "&" in it becomes "%26" and does
	// not start another item.
	query.addQueryItem("log_url", QString::fromLatin1(QUrl::toPercentEncoding(logUrl)));
	QUrl url(page);
	// Replaces a query that the page address may already have.
	url.setQuery(query);
	return url;
}

void ZOZLogReply::on_copyURL_clicked()
{
	QGuiApplication::clipboard()->setText(ui->urlEdit->text());
}

QString ZOZLogReply::AnalysisPage()
{
	return analysisPage.Address();
}

void ZOZLogReply::on_analyzeURL_clicked()
{
	const QString page = AnalysisPage();
	// Without a configured page the user gets a notice and nothing is opened.
	if (page.isEmpty()) {
		ShowWebLinkNotConfigured(this, "LogAnalysisUrl");
		return;
	}
	OpenWebLink(AnalysisUrl(page, ui->urlEdit->text()));
}
