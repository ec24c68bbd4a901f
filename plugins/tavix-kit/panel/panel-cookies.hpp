#pragma once

/* The cookie stores of the browser panels: one persistent engine profile per storage folder. */

#include <browser-panel-interface.hpp>

#include <memory>
#include <string>

class QWebEngineProfile;

class QCefCookieManagerInternal : public QCefCookieManager {
public:
	/* A store for `storageName` below the module's configuration folder; null with the reason in `error`. */
	static QCefCookieManagerInternal *Create(const std::string &storageName, std::string *error);
	~QCefCookieManagerInternal() override;

	bool DeleteCookies(const std::string &url, const std::string &cookieName) override;
	bool SetStoragePath(const std::string &storagePath, bool persistSessionCookies = false) override;
	bool FlushStore() override;
	void CheckForCookie(const std::string &site, const std::string &cookie, CookieExistsCallback callback) override;

	/* The profile panels of this store are created in; null when the engine made none. */
	std::shared_ptr<QWebEngineProfile> Profile() const { return request_context; }

private:
	QCefCookieManagerInternal() = default;

	std::shared_ptr<QWebEngineProfile> request_context;
};
