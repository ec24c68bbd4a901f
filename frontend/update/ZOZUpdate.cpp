/*
 * Shows the offer and ends with one of three choices, which becomes the dialog's result code.
 * Escape and the window's close button go through reject and so count as "later".
 */
#include "update/ZOZUpdate.hpp"
#include "net/WebLinks.hpp"
#include "ui_ZOZUpdate.h"

ZOZUpdate::ZOZUpdate(QWidget *parent, bool manualUpdate, const QString &text)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), ui(new Ui_ZOZUpdate)
{
	ui->setupUi(this);
	ui->text->setHtml(text);

	/* The notes come from the network: only web links may leave the dialog. */
	ui->text->setOpenExternalLinks(false);
	ui->text->setOpenLinks(false);
	connect(ui->text, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { OpenWebLink(url); });

	if (manualUpdate) {
		delete ui->skip;
		ui->skip = nullptr;
		ui->no->setText(QCoreApplication::translate("ZOZUpdate", "Cancel"));
	}
}

// Defined here because unique_ptr needs the complete Ui_ZOZUpdate to delete it.
ZOZUpdate::~ZOZUpdate() = default;

void ZOZUpdate::on_yes_clicked()
{
	done(UpdateNow);
}

void ZOZUpdate::on_no_clicked()
{
	done(UpdateLater);
}

void ZOZUpdate::on_skip_clicked()
{
	done(UpdateSkip);
}

void ZOZUpdate::accept()
{
	done(UpdateNow);
}

void ZOZUpdate::reject()
{
	done(UpdateLater);
}
