/* What the user is told about kit pages that are not shown: a line in the source's properties, and a notice once
 * when pages cannot run at all. */

#include "kit-engine.hpp"
#include "kit-source.hpp"

#include <zoz-frontend-api.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace kit {

namespace {

std::string Format(const char *key, const std::string &argument)
{
	return QString::fromUtf8(KitText(key)).arg(QString::fromStdString(argument)).toStdString();
}

/* A box that does not wait for an answer: the studio goes on starting behind it. */
void ShowNoticeOnce(const std::string &why)
{
	static bool shown = false;
	if (shown || !qobject_cast<QApplication *>(QCoreApplication::instance()))
		return;
	shown = true;
	auto *parent = static_cast<QWidget *>(zoz_frontend_get_main_window());
	auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(KitText("OverlaysOff.Title")),
				    QString::fromStdString(Format("OverlaysOff.Notice", why)), QMessageBox::Ok, parent);
	box->setObjectName(QStringLiteral("kitOverlaysOffNotice"));
	box->setTextFormat(Qt::PlainText);
	box->setAttribute(Qt::WA_DeleteOnClose);
	/* Above the studio's own stay-on-top editors, which open with a new overlay. */
	box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
	box->setModal(false);
	box->show();
}

} // namespace

std::string PageStatusText(BrowserSource *source)
{
	const std::string off = EngineFailure();
	if (!off.empty())
		return Format("PageStatus.OverlaysOff", off);
	const std::string error = source ? source->PageError() : std::string();
	return error.empty() ? std::string() : Format("PageStatus.LoadFailed", error);
}

void NoteOverlaysOff(const std::string &why)
{
	{
		std::lock_guard<std::mutex> guard(kit_source_list_lock);
		for (BrowserSource *bs = kit_source_list; bs; bs = bs->next)
			zoz_source_update_properties(bs->source);
	}
	ShowNoticeOnce(why);
}

} // namespace kit
