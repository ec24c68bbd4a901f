#pragma once

/* The Qt WebEngine pages behind the browser-engine interface: a hidden view per page, grabbed at the page's
 * frame rate, the page object over a web channel, and the requests of "http://absolute/". */

#include "browser-engine.hpp"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace kit {

class QtBrowser;

/* The page object's far side: one per page, reached from the main frame only. */
class PageBridge : public QObject {
	Q_OBJECT

public:
	explicit PageBridge(QtBrowser *browser) : browser(browser) {}

	/* A call of a page function: its name, the callback number, whether a reply function came first, and the
	 * call's arguments tagged by kind (JSON array). */
	Q_INVOKABLE void call(const QString &name, int callback_id, bool first_is_function, const QString &args);

signals:
	/* A message to the page side ("executeCallback", "Visibility", "Active") with its values as a JSON array. */
	void message(const QString &name, const QString &args);

private:
	QtBrowser *browser;
};

/* Where a page whose sound goes to its source hands that sound: registered only for such pages. */
class PageAudio : public QObject {
	Q_OBJECT

public:
	PageAudio(QtBrowser *browser, QObject *parent);

	/* One captured block: base64 of `frames` float samples per channel, channel after channel. */
	Q_INVOKABLE void block(const QString &samples, int frames, int channels, int sample_rate);

private:
	/* The page's view (and with it this object) goes after the browser that made it. */
	QPointer<QObject> browser;
};

/* Lets the "http://absolute/<path>" requests of one page through with the page's token (the local file server then
 * serves them from the page's folder only), and refuses them outright for a page without a folder. */
class LocalFileInterceptor : public QWebEngineUrlRequestInterceptor {
	Q_OBJECT

public:
	explicit LocalFileInterceptor(std::string token, QObject *parent)
	    : QWebEngineUrlRequestInterceptor(parent), token(std::move(token))
	{
	}
	void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
	std::string token;
};

} // namespace kit
