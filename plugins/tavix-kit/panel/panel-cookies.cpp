#include "panel-cookies.hpp"
#include "kit-engine.hpp"
#include "panel-env.hpp"
#include "panel-rules.hpp"

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkCookie>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <map>
#include <mutex>

namespace kit::panel {

/* The cookies of a profile's store as the store has reported them; the store offers no lookup of its own. */
class CookieMirror : public QObject {
public:
	explicit CookieMirror(QWebEngineProfile *profile) : QObject(profile)
	{
		QWebEngineCookieStore *store = profile->cookieStore();
		connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
			Remove(cookie);
			cookies.append(cookie);
		});
		connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieMirror::Remove);
		store->loadAllCookies();
	}

	static CookieMirror *Of(QWebEngineProfile *profile) { return profile->findChild<CookieMirror *>(); }

	QList<QNetworkCookie> cookies;

private:
	void Remove(const QNetworkCookie &cookie)
	{
		cookies.removeIf([&](const QNetworkCookie &known) { return known.hasSameIdentifier(cookie); });
	}
};

/* One profile per folder: two engine profiles on one folder would fight over its files. */
static std::shared_ptr<QWebEngineProfile> ProfileForDirectory(const std::string &dir)
{
	static std::map<std::string, std::weak_ptr<QWebEngineProfile>> profiles;
	std::shared_ptr<QWebEngineProfile> profile = profiles[dir].lock();
	if (profile)
		return profile;

	QString name = QString::fromLatin1(
		QCryptographicHash::hash(QByteArray::fromStdString(dir), QCryptographicHash::Sha1).toHex());
	auto *raw = new QWebEngineProfile(QStringLiteral("panel-") + name);
	raw->setPersistentStoragePath(QString::fromStdString(dir));
	raw->setCachePath(QString::fromStdString(dir) + QStringLiteral("/cache"));
	raw->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
	new CookieMirror(raw);
	profile = std::shared_ptr<QWebEngineProfile>(raw);
	profiles[dir] = profile;
	return profile;
}

/* Whether `cookie` is sent to `url`. */
static bool CookieSentTo(const QNetworkCookie &cookie, const QUrl &url)
{
	if (cookie.isSecure() && url.scheme() != QStringLiteral("https"))
		return false;
	QString host = url.host().toLower();
	QString domain = cookie.domain().toLower();
	bool domainMatch = domain.startsWith('.') ? (host == domain.mid(1) || host.endsWith(domain))
						  : (domain.isEmpty() || host == domain);
	if (!domainMatch)
		return false;
	QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
	QString cookiePath = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
	return path.startsWith(cookiePath);
}

/* How long a check may take before it answers "not found". */
static constexpr int cookieCheckLimitMs = 15000;

/* Asks the store itself which cookies the site's scripts can read: an empty document placed at the site's address
 * (nothing is fetched from the site) reads its cookie line. The store reports the cookies it loads from disk to
 * nobody else, so a store opened again would otherwise look empty until its pages set cookies anew. */
class CookieCheck : public QObject {
public:
	CookieCheck(std::shared_ptr<QWebEngineProfile> profile_, const QUrl &site, std::string target_,
		    QCefCookieManager::CookieExistsCallback callback_)
	    : profile(std::move(profile_)), target(std::move(target_)), callback(std::move(callback_))
	{
		page = new QWebEnginePage(profile.get(), this);
		page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
		page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
		connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
			if (!ok) {
				Finish(false);
				return;
			}
			QPointer<CookieCheck> self(this);
			page->runJavaScript(QStringLiteral("document.cookie"), QWebEngineScript::ApplicationWorld,
					    [self](const QVariant &line) {
						    if (self)
							    self->Finish(CookieLineHasName(
								    line.toString().toStdString(), self->target));
					    });
		});
		QTimer::singleShot(cookieCheckLimitMs, this, [this]() { Finish(false); });
		page->setHtml(QString(), site);
	}

	~CookieCheck() override
	{
		/* The page goes before the store it reads. */
		delete page;
		if (callback)
			callback(false);
	}

private:
	void Finish(bool found)
	{
		QCefCookieManager::CookieExistsCallback done = std::move(callback);
		callback = nullptr;
		if (done)
			done(found);
		deleteLater();
	}

	std::shared_ptr<QWebEngineProfile> profile;
	QPointer<QWebEnginePage> page;
	std::string target;
	QCefCookieManager::CookieExistsCallback callback;
};

} // namespace kit::panel

using namespace kit::panel;

QCefCookieManagerInternal *QCefCookieManagerInternal::Create(const std::string &storageName, std::string *error)
{
	if (!kit::EngineStarted()) {
		*error = "Browser thread not initialized";
		return nullptr;
	}
	std::string dir = StorageDirectory(storageName);
	if (dir.empty()) {
		*error = "Invalid cookie storage name";
		return nullptr;
	}
	if (os_mkdirs(dir.c_str()) == MKDIR_ERROR) {
		*error = "Failed to create cookie directory";
		return nullptr;
	}

	auto *manager = new QCefCookieManagerInternal();
	manager->request_context = ProfileForDirectory(dir);
	return manager;
}

QCefCookieManagerInternal::~QCefCookieManagerInternal() = default;

bool QCefCookieManagerInternal::DeleteCookies(const std::string &url, const std::string &cookieName)
{
	if (!request_context)
		return false;
	QWebEngineCookieStore *store = request_context->cookieStore();
	if (url.empty() && cookieName.empty()) {
		store->deleteAllCookies();
		return true;
	}

	CookieMirror *mirror = CookieMirror::Of(request_context.get());
	if (!mirror)
		return false;
	QUrl site(QString::fromStdString(url));
	const QList<QNetworkCookie> known = mirror->cookies;
	for (const QNetworkCookie &cookie : known) {
		if (!cookieName.empty() && cookie.name().toStdString() != cookieName)
			continue;
		if (!url.empty() && !CookieSentTo(cookie, site))
			continue;
		store->deleteCookie(cookie);
	}
	return true;
}

bool QCefCookieManagerInternal::SetStoragePath(const std::string &storagePath, bool)
{
	std::string dir = StorageDirectory(storagePath);
	request_context = dir.empty() ? nullptr : ProfileForDirectory(dir);
	return true;
}

bool QCefCookieManagerInternal::FlushStore()
{
	/* The engine writes its cookie store on its own; there is nothing to push. */
	return request_context != nullptr;
}

void QCefCookieManagerInternal::CheckForCookie(const std::string &site, const std::string &cookie,
					       CookieExistsCallback callback)
{
	if (!request_context) {
		/* A caller waiting for the answer must get one. */
		if (callback)
			callback(false);
		return;
	}
	std::shared_ptr<QWebEngineProfile> profile = request_context;
	QUrl url(QString::fromStdString(site));
	/* Only a web address has cookies a page there could read. */
	if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) ||
	    url.host().isEmpty()) {
		if (callback)
			callback(false);
		return;
	}
	auto start = [profile, url, cookie, callback]() { new CookieCheck(profile, url, cookie, callback); };
	if (QThread::currentThread() == qApp->thread())
		start();
	else
		QMetaObject::invokeMethod(qApp, start, Qt::QueuedConnection);
}
