/* What's new: the list fetched from the update channel, the once-per-increment rule and the page's window. */

#include "ZOZBasic.hpp"
#include "components/ZOZMessageBox.hpp"
#include "dialogs/ZOZWhatsNew.hpp"
#include "docks/browser-panel.hpp"
#include "update/WhatsNew.hpp"
#include "update/UpdateChannel.hpp"
#include "util/message-boxes.hpp"
#include "util/global-ini-keys.hpp"

#include <util/base.h>

#include <QPointer>

#include <memory>

/* The what's-new window that is open, if any. */
static QPointer<ZOZWhatsNew> openWhatsNewDialog;
/* Whether the check under way was asked for from the Help menu: only then is a page that cannot be shown explained
 * (the check at start-up stays quiet). */
static bool whatsNewAskedFor = false;

/* Tells the user who asked for the page why none is shown. */
static void ExplainNoWhatsNew(QWidget *parent, const char *key)
{
	blog(LOG_INFO, "whatsnew: nothing to show (%s)", key);
	ZOZMessageBox::information(parent, QTStr("WhatsNew.NotShown.Title"), QTStr(key));
}

void ZOZBasic::StartWhatsNewCheck(bool fromMenu)
{
	if (closing)
		return;
	if (whatsNewFetchThread && whatsNewFetchThread->isRunning())
		return;
	/* The list comes from the configured channel only; with none set nothing is fetched. */
	if (!ConfigureUpdateChannel()) {
		if (fromMenu)
			ExplainNoWhatsNew(this, "WhatsNew.NoChannel");
		return;
	}
	if (!browserPanel) {
		if (fromMenu)
			ExplainNoWhatsNew(this, "WhatsNew.NoBrowser");
		return;
	}

	if (fromMenu) {
		if (config_t *cfg = GetUpdateChannelSettings().globalConfig)
			cfg::set_int(cfg, global_ini::General::InfoIncrement, -1);
	}
	whatsNewAskedFor = fromMenu;

	auto *thread = new WhatsNewInfoThread();
	/* The thread hands over the list only when it fetched and verified it; it ends either way, after that. */
	auto received = std::make_shared<bool>(false);
	connect(
		thread, &WhatsNewInfoThread::Result, this,
		[this, received](const QString &json) {
			*received = true;
			ReceiveWhatsNewJson(json);
		},
		Qt::QueuedConnection);
	connect(
		thread, &QThread::finished, this,
		[this, received]() {
			if (!*received && whatsNewAskedFor && !closing)
				ExplainNoWhatsNew(this, "WhatsNew.FetchFailed");
		},
		Qt::QueuedConnection);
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
		if (whatsNewAskedFor)
			ExplainNoWhatsNew(this, "WhatsNew.FetchFailed");
		return;
	}

	std::string url;
	int increment = -1;
	if (!SelectWhatsNewEntry(entries, url, increment)) {
		if (whatsNewAskedFor)
			ExplainNoWhatsNew(this, "WhatsNew.NoEntry");
		return;
	}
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
