/* What's new: the list fetched from the update channel, the once-per-increment rule and the page's window. */

#include "ZOZBasic.hpp"
#include "dialogs/ZOZWhatsNew.hpp"
#include "docks/browser-panel.hpp"
#include "update/WhatsNew.hpp"
#include "update/UpdateChannel.hpp"

#include <util/base.h>

#include <QPointer>

/* The what's-new window that is open, if any. */
static QPointer<ZOZWhatsNew> openWhatsNewDialog;

void ZOZBasic::StartWhatsNewCheck(bool fromMenu)
{
	if (!browserPanel || closing)
		return;
	if (whatsNewFetchThread && whatsNewFetchThread->isRunning())
		return;
	/* The list comes from the configured channel only; with none set nothing is fetched. */
	if (!ConfigureUpdateChannel())
		return;

	if (fromMenu) {
		if (config_t *cfg = GetUpdateChannelSettings().globalConfig)
			config_set_int(cfg, "General", "InfoIncrement", -1);
	}

	auto *thread = new WhatsNewInfoThread();
	connect(thread, &WhatsNewInfoThread::Result, this, &ZOZBasic::ReceiveWhatsNewJson, Qt::QueuedConnection);
	whatsNewFetchThread.reset(thread);
	thread->start();
}

void ZOZBasic::ReceiveWhatsNewJson(const QString &json)
{
	if (closing)
		return;

	std::vector<WhatsNewEntry> entries;
	std::string error;
	if (!ParseWhatsNewList(json.toStdString(), entries, error)) {
		blog(LOG_WARNING, "Parsing whatsnew data failed: %s", error.c_str());
		return;
	}

	std::string url;
	int increment = -1;
	if (!SelectWhatsNewEntry(entries, url, increment))
		return;
	if (!ShouldShowWhatsNew(GetUpdateChannelSettings().globalConfig, increment))
		return;
	if (!browserPanel)
		return;

	browserPanel->EnsureBrowserStarted();

	/* A previous wait still blocked on the browser is let go (it deletes itself once done) rather than
	 * destroyed while it runs; its result no longer reaches the window. */
	if (whatsNewBrowserThread && whatsNewBrowserThread->isRunning()) {
		QThread *old = whatsNewBrowserThread.release();
		disconnect(old, nullptr, this, nullptr);
		connect(old, &QThread::finished, old, &QObject::deleteLater);
	}

	auto *thread = new WhatsNewBrowserInitThread(QString::fromStdString(url), []() {
		if (browserPanel)
			browserPanel->WaitForBrowserStart();
	});
	connect(thread, &WhatsNewBrowserInitThread::Result, this, &ZOZBasic::ShowWhatsNewDialog, Qt::QueuedConnection);
	whatsNewBrowserThread.reset(thread);
	thread->start();
}

void ZOZBasic::ShowWhatsNewDialog(const QString &url)
{
	if (closing)
		return;
	if (openWhatsNewDialog)
		openWhatsNewDialog->close();

	auto factory = [this](const QString &pageUrl) -> QWidget * {
		if (!browserPanel)
			return nullptr;
		InitBrowserPanelSafeBlock();
		return browserPanel->CreateWidget(nullptr, pageUrl.toStdString(), nullptr);
	};
	openWhatsNewDialog = new ZOZWhatsNew(this, url.toStdString(), factory);
}
