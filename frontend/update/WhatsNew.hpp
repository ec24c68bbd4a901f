#pragma once

#include <util/config-file.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct WhatsNewPlatformFlags {
	bool windows = false;
	bool macos = false;
	bool linux_ = false;
};

/* One entry of whatsnew.json. */
struct WhatsNewEntry {
	std::string version;
	int Beta = 0;
	int RC = 0;
	std::string url;
	int increment = 0;
	std::optional<WhatsNewPlatformFlags> os; /* absent or null: every platform */
};

/* Converts whatsnew.json; false with the JSON library's message when the text is invalid. */
bool ParseWhatsNewList(const std::string &text, std::vector<WhatsNewEntry> &out, std::string &error);

/* Picks the last entry for this release (31.0, no beta, no RC) on this platform (Linux flag); false when none. */
bool SelectWhatsNewEntry(const std::vector<WhatsNewEntry> &entries, std::string &url, int &increment);

/* Applies the General/InfoLastVersion and General/InfoIncrement rule to a chosen increment; true (increment
 * stored and global.ini saved) when the page is to be shown. */
bool ShouldShowWhatsNew(config_t *globalConfig, int increment);

/* Downloads the signed whatsnew.json and emits it. */
class WhatsNewInfoThread : public QThread {
	Q_OBJECT

public:
	/* Aborts the download. */
	void Cancel() { cancelled = true; }

signals:
	void Result(const QString &json);

protected:
	void run() override;

private:
	std::atomic<bool> cancelled{false};
};

/* Waits until the embedded browser has started, then emits the page address. */
class WhatsNewBrowserInitThread : public QThread {
	Q_OBJECT

public:
	WhatsNewBrowserInitThread(const QString &url, std::function<void()> waitForBrowserStart);

signals:
	void Result(const QString &url);

protected:
	void run() override;

private:
	QString url;
	std::function<void()> waitForBrowserStart;
};

/* The browser-panel operations the what's-new page needs; both empty when no browser module is loaded. */
struct WhatsNewBrowser {
	std::function<void()> ensureStarted;
	std::function<void()> waitForStart;

	bool Available() const { return ensureStarted && waitForStart; }
};

/* Runs the what's-new check for the main window: fetch, selection, increment rule, browser wait. */
class WhatsNewChecker : public QObject {
	Q_OBJECT

public:
	explicit WhatsNewChecker(QObject *parent = nullptr);
	~WhatsNewChecker() override;

	/* Sets the browser operations; without them no check starts. */
	void SetBrowser(const WhatsNewBrowser &browser);
	/* Starts a fetch (from the Help menu: shows the current page again); false when nothing started. */
	bool Start(bool fromMenu);
	/* Once closing, results are ignored and running downloads abort. */
	void SetClosing(bool closing);
	/* Waits at most `ms` for the worker threads; false when one still runs. */
	bool WaitForThreads(unsigned long ms);

public slots:
	/* Decides on a downloaded list (UI thread). */
	void ReceiveWhatsNewJson(const QString &json);

signals:
	/* The page to open in the what's-new dialog, once the browser is ready. */
	void ShowWhatsNewDialog(const QString &url);

private:
	WhatsNewBrowser browser;
	std::unique_ptr<WhatsNewInfoThread> fetchThread;
	std::unique_ptr<WhatsNewBrowserInitThread> browserThread;
	bool closing = false;
};
