/*
 * Decides whether the main window should open a page about the current release, and gets the
 * browser ready for it. Start launches a worker that downloads the list; a queued signal brings
 * the text back for parsing, entry selection and the stored increment rule, and a second worker
 * waits for the browser before the dialog signal goes out. The workers only fetch or wait, while
 * the decisions are made in the checker's thread. SetBrowser has to come before Start, and
 * SetClosing stops the chain at its next step.
 */
#include "update/WhatsNew.hpp"
#include "update/UpdateChannel.hpp"
#include "update/UpdateManifest.hpp"
#include "update/json-numbers.hpp"
#include "util/global-ini-keys.hpp"

#include <util/base.h>

#include <nlohmann/json.hpp>

#include <cstdio>

using nlohmann::json;

namespace {

// A missing key gives 0, but a key that is present with null or text throws, so one wrong field
// rejects the whole list.
int Int32Field(const json &obj, const char *key)
{
	auto it = obj.find(key);
	if (it == obj.end())
		return 0;
	if (it->is_number_integer())
		return (int)it->get<int64_t>();
	if (it->is_number_float())
		return (int)TruncatedJsonFloat(*it, key);
	if (it->is_boolean())
		return it->get<bool>() ? 1 : 0;
	throw json::type_error::create(302, std::string("type must be number, but is ") + it->type_name(), &*it);
}

std::string TextField(const json &obj, const char *key)
{
	auto it = obj.find(key);
	return it == obj.end() ? std::string() : it->get<std::string>();
}

bool FlagField(const json &obj, const char *key)
{
	auto it = obj.find(key);
	return it == obj.end() ? false : it->get<bool>();
}

} // namespace

bool ParseWhatsNewList(const std::string &text, std::vector<WhatsNewEntry> &out, std::string &error)
{
	try {
		json j = json::parse(text);
		if (!j.is_array())
			throw json::type_error::create(302, std::string("type must be array, but is ") + j.type_name(),
						       &j);

		// Entries are gathered here first, so `out` keeps its old content when a later entry turns
		// out to be invalid.
		std::vector<WhatsNewEntry> entries;
		for (const json &e : j) {
			if (!e.is_object())
				throw json::type_error::create(
					302, std::string("type must be object, but is ") + e.type_name(), &e);
			WhatsNewEntry entry;
			entry.version = TextField(e, "version");
			entry.Beta = Int32Field(e, "Beta");
			entry.RC = Int32Field(e, "RC");
			entry.url = TextField(e, "url");
			entry.increment = Int32Field(e, "increment");

			auto os = e.find("os");
			if (os != e.end() && !os->is_null()) {
				if (!os->is_object())
					throw json::type_error::create(
						302, std::string("type must be object, but is ") + os->type_name(),
						&*os);
				entry.os = WhatsNewPlatformFlags{FlagField(*os, "windows"), FlagField(*os, "macos"),
								 FlagField(*os, "linux")};
			}
			entries.push_back(std::move(entry));
		}
		out = std::move(entries);
		return true;
	} catch (const json::exception &e) {
		error = e.what();
		return false;
	}
}

bool SelectWhatsNewEntry(const std::vector<WhatsNewEntry> &entries, std::string &url, int &increment)
{
	url.clear();
	// -1 stands for no match, so an entry that itself carries increment -1 is reported as none.
	increment = -1;

	for (const WhatsNewEntry &e : entries) {
		if (e.os && !e.os->linux_)
			continue;

		// Only the first two numbers count: "31.0.3" gives 31 and 0, and a plain "31" leaves minor
		// at 0 and matches as well.
		int major = 0, minor = 0;
		if (sscanf(e.version.c_str(), "%d.%d", &major, &minor) < 1)
			major = 0;

		if (major == STUDIO_VERSION_MAJOR && minor == STUDIO_VERSION_MINOR && e.RC == 0 && e.Beta == 0) {
			url = e.url;
			increment = e.increment;
		}
	}
	return increment != -1;
}

bool ShouldShowWhatsNew(config_t *cfg, int increment)
{
	if (!cfg)
		return false;

	constexpr uint64_t releaseBase = PackUpdateVersion(STUDIO_VERSION_MAJOR, STUDIO_VERSION_MINOR, 0, 0, 0);
	// The mask clears bits 16 to 31, where the patch number sits. A stored 31.0.3 becomes 31.0.0
	// and equals releaseBase, so a patch update keeps the increment, while a stored 30.2.1 is
	// lower and resets it.
	uint64_t lastVersion = cfg::get_uint(cfg, global_ini::General::InfoLastVersion) & ~(uint64_t)0xFFFF0000ULL;

	int64_t lastIncrement;
	if (lastVersion < releaseBase) {
		cfg::set_int(cfg, global_ini::General::InfoIncrement, -1);
		cfg::set_uint(cfg, global_ini::General::InfoLastVersion, STUDIO_PACKED_VERSION);
		lastIncrement = -1;
	} else {
		lastIncrement = cfg::get_int(cfg, global_ini::General::InfoIncrement);
	}

	if ((int64_t)increment <= lastIncrement)
		return false;

	cfg::set_int(cfg, global_ini::General::InfoIncrement, increment);
	config_save_safe(cfg, "tmp", nullptr);
	return true;
}

void WhatsNewInfoThread::run()
{
	try {
		std::string text;
		std::string url = GetUpdateChannelSettings().baseUrl + "whatsnew.json";
		// A 404 returns false and ends the thread without a signal; other failures arrive as a
		// thrown string, which must not leave run().
		if (FetchSignedFile("whatsnew", "tavixlive/updates/whatsnew.json", url, &text, {}, &cancelled))
			emit Result(QString::fromUtf8(text.data(), (qsizetype)text.size()));
	} catch (const std::string &msg) {
		blog(LOG_WARNING, "%s: %s", "WhatsNewInfoThread::run", msg.c_str());
	}
}

WhatsNewBrowserInitThread::WhatsNewBrowserInitThread(const QString &url_, std::function<void()> wait)
    : url(url_), waitForBrowserStart(std::move(wait))
{
}

void WhatsNewBrowserInitThread::run()
{
	if (waitForBrowserStart)
		waitForBrowserStart();
	emit Result(url);
}

WhatsNewChecker::WhatsNewChecker(QObject *parent) : QObject(parent) {}

WhatsNewChecker::~WhatsNewChecker()
{
	SetClosing(true);
	/* A thread still blocked after the bound is left to finish on its own rather than destroyed running. */
	if (!WaitForThreads(5000)) {
		blog(LOG_WARNING, "What's new: a worker thread did not finish in time; leaving it behind");
		if (fetchThread && fetchThread->isRunning())
			(void)fetchThread.release();
		if (browserThread && browserThread->isRunning())
			(void)browserThread.release();
	}
}

void WhatsNewChecker::SetBrowser(const WhatsNewBrowser &b)
{
	browser = b;
}

void WhatsNewChecker::SetClosing(bool value)
{
	// This is a plain bool, so it may be touched only from the checker's thread; the download sees
	// its own atomic flag instead.
	closing = value;
	if (closing && fetchThread)
		fetchThread->Cancel();
}

bool WhatsNewChecker::WaitForThreads(unsigned long ms)
{
	// Each thread gets the full bound in turn, so 5000 can take up to 10 seconds when both are
	// blocked. wait() stands before `&& done` so that the second thread is waited for even when
	// the first timed out.
	bool done = true;
	if (fetchThread)
		done = fetchThread->wait(ms) && done;
	if (browserThread)
		done = browserThread->wait(ms) && done;
	return done;
}

bool WhatsNewChecker::Start(bool fromMenu)
{
	if (closing || !browser.Available())
		return false;
	// Assigning fetchThread below destroys the previous object, which is allowed only once that
	// thread has finished.
	if (fetchThread && fetchThread->isRunning())
		return false;

	if (fromMenu) {
		// With -1 stored, an increment of 0 or more counts as new again in ShouldShowWhatsNew.
		if (config_t *cfg = GetUpdateChannelSettings().globalConfig)
			cfg::set_int(cfg, global_ini::General::InfoIncrement, -1);
	}

	fetchThread = std::make_unique<WhatsNewInfoThread>();
	connect(fetchThread.get(), &WhatsNewInfoThread::Result, this, &WhatsNewChecker::ReceiveWhatsNewJson,
		Qt::QueuedConnection);
	fetchThread->start();
	return true;
}

void WhatsNewChecker::ReceiveWhatsNewJson(const QString &text)
{
	if (closing)
		return;

	std::vector<WhatsNewEntry> entries;
	std::string error;
	if (!ParseWhatsNewList(text.toStdString(), entries, error)) {
		blog(LOG_WARNING, "Parsing whatsnew data failed: %s", error.c_str());
		return;
	}

	std::string url;
	int increment;
	if (!SelectWhatsNewEntry(entries, url, increment))
		return;
	if (!ShouldShowWhatsNew(GetUpdateChannelSettings().globalConfig, increment))
		return;
	// SetBrowser may have changed the functions while the download ran, so they are checked again
	// before use.
	if (!browser.Available())
		return;

	browser.ensureStarted();

	/* A previous wait may still be blocked on the browser: it is let go (deleted once finished) and its
	 * result no longer reaches the dialog, instead of being destroyed while it runs. */
	if (browserThread && browserThread->isRunning()) {
		WhatsNewBrowserInitThread *old = browserThread.release();
		disconnect(old, nullptr, this, nullptr);
		connect(old, &QThread::finished, old, &QObject::deleteLater);
	}

	browserThread = std::make_unique<WhatsNewBrowserInitThread>(QString::fromStdString(url), browser.waitForStart);
	connect(
		browserThread.get(), &WhatsNewBrowserInitThread::Result, this,
		[this](const QString &pageUrl) {
			if (!closing)
				emit ShowWhatsNewDialog(pageUrl);
		},
		Qt::QueuedConnection);
	browserThread->start();
}
