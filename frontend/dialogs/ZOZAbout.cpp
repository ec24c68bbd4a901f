/*
 * Fills the About dialog, whose text browser switches between the supporters, the authors and the
 * licence. The supporters come as JSON from a remote fetch that is kept in SupportersList rather
 * than in the dialog, so its text can serve a later dialog too. ShowAbout renders that text with
 * BuildSupportersHtml, while ShowAuthors and ShowLicense read local files through ShowDataFile and
 * fall back to a message with a web address.
 */
#include "dialogs/ZOZAbout.hpp"
#include "net/SupportersList.hpp"
#include "net/WebLinks.hpp"
#include "ui_ZOZAbout.h"

#include <util/bmem.h>
#include <util/platform.h>
#include <zoz.h>

#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace {

QString Tr(const char *key)
{
	return QCoreApplication::translate("ZOZAbout", key);
}

/* The document is outside input: wrong types read as empty, as a lenient reader would. */
std::string StringOf(const nlohmann::json &obj, const char *key)
{
	auto it = obj.find(key);
	return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t IntOf(const nlohmann::json &obj, const char *key)
{
	auto it = obj.find(key);
	if (it == obj.end() || !it->is_number())
		return 0;
	// Fractions are cut off, so 4999.9 counts as 4999.
	return it->is_number_float() ? (int64_t)it->get<double>() : it->get<int64_t>();
}

} // namespace

QString BuildSupportersHtml(const std::string &json)
{
	// With exceptions switched off, a syntax error yields a discarded value that is not an array,
	// and the result is the heading alone.
	nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);

	QString html = "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\">";
	if (!doc.is_array())
		return html;

	bool top = true, first = true;
	for (const nlohmann::json &item : doc) {
		// An item that is no object is read as an empty one: it gives an empty name and the amount
		// 0, which also ends the top group.
		nlohmann::json obj = item.is_object() ? item : nlohmann::json::object();
		QString name = QString::fromStdString(StringOf(obj, "name"));
		QString link = QString::fromStdString(StringOf(obj, "link"));
		int64_t amount = IntOf(obj, "amount");

		// The top group ends once, at the first amount below 5000, so the input order matters:
		// 9000, 6000, 4000, 7000 puts the first two names in the paragraph and the other two after
		// it, including the 7000. The closing tag stands in for the line break at that point.
		if (top && amount < 5000) {
			html += "</p>";
			top = false;
		} else if (!first) {
			html += "<br/>";
		}

		// A supporter whose link is not a web address is still listed, as plain text.
		bool anchor = !link.isEmpty() && IsWebLink(QUrl(link));
		if (anchor)
			html += "<a href=\"" + link.toHtmlEscaped() + "\">";
		html += name.toHtmlEscaped();
		if (anchor)
			html += "</a>";
		first = false;
	}
	return html;
}

ZOZAbout::ZOZAbout(QWidget *parent, SupportersList *supporters_, const AboutSettings &settings_)
    : QDialog(parent), ui(new Ui_ZOZAbout), supporters(supporters_), settings(settings_)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	ui->setupUi(this);

	ui->icon->setPixmap(QPixmap(":res/images/zoz.png"));
	ui->version->setText(QString::fromUtf8(zoz_get_version_string()) + " (64 bit)");
	ui->contribute->setText(Tr("About.Contribute"));

	auto linkLabel = [](QLabel *label, const QString &url, const QString &text) {
		label->setText("&nbsp;&nbsp;<a href='" + url.toHtmlEscaped() + "'>" + text + "</a>");
		label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
					       Qt::LinksAccessibleByKeyboard);
		label->setOpenExternalLinks(true);
	};

	if (settings.steamBuild) {
		delete ui->donate;
		// The form's pointer would otherwise dangle after the delete.
		ui->donate = nullptr;
	} else {
		linkLabel(ui->donate, settings.donateUrl, Tr("About.Donate"));
	}
	linkLabel(ui->getInvolved, settings.contributeUrl, Tr("About.GetInvolved"));

	// The "#" target exists to make the label emit linkActivated, which the connections below turn
	// into a change of view.
	ui->about->setText("<a href='#'>" + Tr("About") + "</a>");
	ui->authors->setText("<a href='#'>" + Tr("About.Authors") + "</a>");
	ui->license->setText("<a href='#'>" + Tr("About.License") + "</a>");

	ui->name->setProperty("class", "text-heading");
	ui->version->setProperty("class", "text-large");
	ui->about->setProperty("class", "bg-base");
	ui->authors->setProperty("class", "bg-base");
	ui->license->setProperty("class", "bg-base");
	ui->info->setProperty("class", "");

	connect(ui->about, &QLabel::linkActivated, this, &ZOZAbout::ShowAbout);
	connect(ui->authors, &QLabel::linkActivated, this, &ZOZAbout::ShowAuthors);
	connect(ui->license, &QLabel::linkActivated, this, &ZOZAbout::ShowLicense);

	/* Supporter links come from an unsigned document: only web addresses may be opened from them. */
	ui->textBrowser->setOpenExternalLinks(false);
	// The browser no longer follows links itself but still emits anchorClicked, which hands the
	// address to OpenWebLink.
	ui->textBrowser->setOpenLinks(false);
	connect(ui->textBrowser, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { OpenWebLink(url); });

	if (!supporters) {
		return;
	}

	// A fetch starts when there is neither text nor a thread object yet, so reopening the dialog
	// does not start a second one beside it.
	if (supporters->patronJson.empty() && !supporters->patronJsonThread) {
		auto *thread = new RemoteTextThread(settings.supportersUrl.toStdString(), "application/json");
		supporters->patronJsonThread.reset(thread);
		// This connection has to come before the one to ShowAbout: receivers in one thread are
		// served in connection order, and ShowAbout reads patronJson.
		connect(thread, &RemoteTextThread::Result, supporters.data(), &SupportersList::UpdatePatronJson);
		connect(thread, &RemoteTextThread::Result, this, &ZOZAbout::ShowAbout);
		thread->start();
	} else if (supporters->patronJsonThread && supporters->patronJsonThread->isRunning()) {
		/* A dialog reopened during the fetch still gets the list when it arrives. */
		connect(supporters->patronJsonThread.get(), &RemoteTextThread::Result, this, &ZOZAbout::ShowAbout);
		ShowAbout();
	} else {
		ShowAbout();
	}
}

// Defined here because unique_ptr needs the complete Ui_ZOZAbout to delete it, and the header only
// declares that class.
ZOZAbout::~ZOZAbout() = default;

void ZOZAbout::ShowAbout()
{
	// Without text the browser is left as it is. The QPointer turns null if the list object is
	// destroyed first.
	if (!supporters || supporters->patronJson.empty())
		return;
	ui->textBrowser->setHtml(BuildSupportersHtml(supporters->patronJson));
}

void ZOZAbout::ShowDataFile(const char *file, const QString &webUrl)
{
	QString error = Tr("About.Error").arg(webUrl);

	QString path;
	// The first folder that has the file wins, so the order of dataDirs is a priority.
	for (const QString &dir : settings.dataDirs) {
		QString candidate = dir + "/" + file;
		if (QFileInfo::exists(candidate)) {
			path = candidate;
			break;
		}
	}
	if (path.isEmpty()) {
		ui->textBrowser->setPlainText(error);
		return;
	}

	char *text = os_quick_read_utf8_file(path.toUtf8().constData());
	// An empty file is treated like a failed read. The buffer belongs to this method, which must
	// release it with bfree on both paths.
	if (!text || !*text)
		ui->textBrowser->setPlainText(error);
	else
		ui->textBrowser->setPlainText(QString::fromUtf8(text));
	bfree(text);
}

void ZOZAbout::ShowAuthors()
{
	ShowDataFile("authors/AUTHORS", settings.authorsUrl);
}

void ZOZAbout::ShowLicense()
{
	ShowDataFile("license/gplv2.txt", settings.licenseUrl);
}
