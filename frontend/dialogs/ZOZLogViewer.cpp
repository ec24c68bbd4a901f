/*
 * Loads the log file into a text area, then appends the lines handed to AddLine, coloured by
 * level. The constructor fills in the file first and then registers the dialog through openViewer
 * and SetLogViewerTarget, so live lines land below the file's. The destructor undoes the
 * registration and stores the geometry that the next viewer restores. With a null userConfig the
 * dialog works without stored settings.
 */
#include "dialogs/ZOZLogViewer.hpp"
#include "app/logging.hpp"
#include "ui_ZOZLogViewer.h"
#include "util/user-ini-keys.hpp"

#include <util/base.h>

#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextStream>

namespace {

/* The viewer that receives new lines; only touched on the UI thread. */
ZOZLogViewer *openViewer = nullptr;

} // namespace

ZOZLogViewer::ZOZLogViewer(QWidget *parent, config_t *userConfig_, const QString &logFile_)
    : QDialog(parent), ui(new Ui_ZOZLogViewer), userConfig(userConfig_), logFile(logFile_)
{
	setWindowFlags(windowFlags() & Qt::WindowMaximizeButtonHint);
	setAttribute(Qt::WA_DeleteOnClose);

	ui->setupUi(this);
	ui->textArea->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

	if (userConfig) {
		ui->showStartup->setChecked(cfg::get_bool(userConfig, user_ini::LogViewer::ShowLogStartup));
		const char *geometry = cfg::get_string(userConfig, user_ini::LogViewer::geometry);
		// Null or empty text means no stored geometry, and the size from setupUi stays.
		if (geometry && *geometry)
			restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
	}

	QFile file(logFile);
	if (!logFile.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
		QTextStream in(&file);
		QTextCursor cursor(ui->textArea->document());
		cursor.movePosition(QTextCursor::End);
		cursor.beginEditBlock();
		while (!in.atEnd()) {
			cursor.insertText(in.readLine());
			cursor.insertBlock();
		}
		cursor.endEditBlock();
		file.close();
	}

	QScrollBar *scroll = ui->textArea->verticalScrollBar();
	scroll->setValue(scroll->maximum());

	openViewer = this;
	SetLogViewerTarget(this);
}

ZOZLogViewer::~ZOZLogViewer()
{
	// A newer viewer may have taken over the registration; closing this older one must then leave
	// it in place.
	if (openViewer == this) {
		openViewer = nullptr;
		SetLogViewerTarget(nullptr);
	}
	if (userConfig)
		cfg::set_string(userConfig, user_ini::LogViewer::geometry, saveGeometry().toBase64().constData());
}

void ZOZLogViewer::AddLine(int type, const QString &str)
{
	// insertHtml parses its input, so an unescaped angle bracket in a message would be read as a
	// tag.
	QString escaped = str.toHtmlEscaped();
	QString html;
	switch (type) {
	case LOG_ERROR:
		html = QStringLiteral("<font color=\"#c00000\">%1</font>").arg(escaped);
		break;
	case LOG_WARNING:
		html = QStringLiteral("<font color=\"#c08000\">%1</font>").arg(escaped);
		break;
	default:
		html = QStringLiteral("<font>%1</font>").arg(escaped);
		break;
	}

	QScrollBar *scroll = ui->textArea->verticalScrollBar();
	// Measured before the insertion, which raises the maximum: with a maximum of 500, a value of
	// 490 or more follows the log and 489 keeps the reader's place.
	bool bottom = scroll->value() >= scroll->maximum() - 10;
	if (bottom)
		scroll->setValue(scroll->maximum());

	QTextCursor cursor(ui->textArea->document());
	cursor.movePosition(QTextCursor::End);
	cursor.beginEditBlock();
	cursor.insertHtml(html);
	cursor.insertBlock();
	cursor.endEditBlock();

	if (bottom)
		scroll->setValue(scroll->maximum());
}

void ZOZLogViewer::on_openButton_clicked()
{
	if (!logFile.isEmpty())
		QDesktopServices::openUrl(QUrl::fromLocalFile(logFile));
}

void ZOZLogViewer::on_showStartup_clicked(bool checked)
{
	if (userConfig)
		cfg::set_bool(userConfig, user_ini::LogViewer::ShowLogStartup, checked);
}
