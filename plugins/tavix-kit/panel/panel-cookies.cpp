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
#include <QWebEngineProfile>

#include <map>
#include <mutex>

namespace kit::panel {

std::string StorageDirectory(const std::string &storageName)
{
	if (!ValidStorageName(storageName))
		return std::string();
	std::string dir = ModuleConfigPath(storageName);
	if (dir.empty())
		return dir;
	char *abs = os_get_abs_path_ptr(dir.c_str());
	std::string result = abs ? abs : dir;
	bfree(abs);
	return result;
}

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

/* Whether `cookie` is sent to `url`; with `scriptsOnly`, also whether the page's scripts can read it. */
static bool CookieSentTo(const QNetworkCookie &cookie, const QUrl &url, bool scriptsOnly)
{
	if (scriptsOnly && cookie.isHttpOnly())
		return false;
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

/* Answers from the store's mirror once marker cookies have come back: the store reports in order what it held before
 * a marker was set. A store that is still opening sets the first marker ahead of its load, so a second marker, set
 * when the first has come back, follows the load. */
class CookieCheck : public QObject {
public:
	CookieCheck(QWebEngineProfile *profile, QUrl site_, std::string target_,
		    QCefCookieManager::CookieExistsCallback callback_)
	    : QObject(profile), site(std::move(site_)), target(std::move(target_)), callback(std::move(callback_))
	{
		store = profile->cookieStore();
		mirror = CookieMirror::Of(profile);
		connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieCheck::Visit);
		/* A load asked for before the store had opened is not always carried out: ask again. */
		store->loadAllCookies();
		SetMarker();
		/* Never wait for good: a store that reports nothing ends the check as not found. */
		QTimer::singleShot(5000, this, [this]() { Finish(); });
	}

	~CookieCheck() override
	{
		if (callback)
			callback(found);
	}

private:
	void Visit(const QNetworkCookie &cookie)
	{
		/* The marker comes back after the store has reported what it held before it. */
		if (cookie.name() == marker) {
			store->deleteCookie(cookie, markerUrl);
			if (++rounds < 2)
				SetMarker();
			else
				Finish();
		}
	}

	void SetMarker()
	{
		marker = QByteArray("zoz-cookie-check-") + QByteArray::number((qulonglong)(quintptr)this, 16) + "-" +
			 QByteArray::number(rounds);
		store->setCookie(QNetworkCookie(marker, "1"), markerUrl);
	}

	void Finish()
	{
		disconnect(store, nullptr, this, nullptr);
		for (const QNetworkCookie &cookie : mirror ? mirror->cookies : QList<QNetworkCookie>())
			if (cookie.name().toStdString() == target && CookieSentTo(cookie, site, true))
				found = true;
		QCefCookieManager::CookieExistsCallback done = std::move(callback);
		callback = nullptr;
		if (done)
			done(found);
		deleteLater();
	}

	QWebEngineCookieStore *store;
	QPointer<CookieMirror> mirror;
	QUrl site;
	std::string target;
	QCefCookieManager::CookieExistsCallback callback;
	QByteArray marker;
	int rounds = 0;
	const QUrl markerUrl = QUrl(QStringLiteral("http://zoz-cookie-check.invalid/"));
	bool found = false;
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
		if (!url.empty() && !CookieSentTo(cookie, site, false))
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
	auto start = [profile, url, cookie, callback]() { new CookieCheck(profile.get(), url, cookie, callback); };
	if (QThread::currentThread() == qApp->thread())
		start();
	else
		QMetaObject::invokeMethod(qApp, start, Qt::QueuedConnection);
}
