#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <string>

class Ui_ZOZAbout;
class SupportersList;

/* Addresses and data folders of the About dialog; all are settings of the program. */
struct AboutSettings {
	QString supportersUrl;
	QString donateUrl;
	QString contributeUrl;
	QString authorsUrl;
	QString licenseUrl;
	QStringList dataDirs; /* program data folders holding "authors/AUTHORS" and "license/gplv2.txt" */
	bool steamBuild = false;
};

/* HTML of the supporters view; only http and https links become anchors. */
QString BuildSupportersHtml(const std::string &json);

/* The studio's About dialog. */
class ZOZAbout : public QDialog {
	Q_OBJECT

public:
	/* `supporters` is the main window's fetch state (borrowed; must outlive the dialog or be null). */
	ZOZAbout(QWidget *parent, SupportersList *supporters, const AboutSettings &settings);
	~ZOZAbout() override;

public slots:
	void ShowAbout();
	void ShowAuthors();
	void ShowLicense();

private:
	void ShowDataFile(const char *file, const QString &webUrl);

	std::unique_ptr<Ui_ZOZAbout> ui;
	QPointer<SupportersList> supporters;
	AboutSettings settings;
};
