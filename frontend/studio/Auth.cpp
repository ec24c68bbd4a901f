/* The stream-service sign-in registries, their lookups, the sign-in's profile persistence and the two receivers of a
 * browser sign-in's code. */

#include "studio/Auth.hpp"

#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "util/basic-ini-keys.hpp"

#include <util/base.h>
#include <util/config-file.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <vector>

namespace {

// Built on the first call, so a registration made during another file's static initialisation
// still finds a constructed vector.
std::vector<Auth::TypeEntry> &TypeRegistry()
{
	static std::vector<Auth::TypeEntry> entries;
	return entries;
}

std::vector<OAuth::LoginEntry> &LoginRegistry()
{
	static std::vector<OAuth::LoginEntry> entries;
	return entries;
}

// The pointer leads into the registry's vector, which a later RegisterType may reallocate: use it
// at once and don't keep it.
const Auth::TypeEntry *FindType(const std::string &service)
{
	// The first match wins, so order of registration matters: with "Live" registered before "Live
	// Plus", the service "Live Plus" gets the "Live" entry.
	for (const Auth::TypeEntry &entry : TypeRegistry()) {
		if (Auth::NameMatches(entry.def.service, service))
			return &entry;
	}
	return nullptr;
}

} // namespace

bool Auth::NameMatches(const std::string &entry, const std::string &service)
{
	// The entry has to lie inside the service name, not the reverse: "Live" matches "Live Plus",
	// but "Live Plus" doesn't match "Live".
	return entry.size() <= service.size() && service.find(entry) != std::string::npos;
}

void Auth::RegisterType(const TypeEntry &entry)
{
	TypeRegistry().push_back(entry);
}

Auth::Type Auth::LookupType(const std::string &service)
{
	const TypeEntry *entry = FindType(service);
	// NoSignIn also comes back for an entry registered with that type, so the result alone doesn't
	// tell whether an entry exists.
	return entry ? entry->def.type : NoSignIn;
}

bool Auth::LookupExternal(const std::string &service)
{
	const TypeEntry *entry = FindType(service);
	return entry && entry->def.externalOAuth;
}

void Auth::SaveToProfile(StudioContext &studio)
{
	config_t *config = studio.ProfileConfig();
	if (!config)
		return;

	if (std::shared_ptr<Auth> auth = studio.ServiceAuth()) {
		// The service name is stored, not the numeric type, because LoadFromProfile finds the
		// entry again by name.
		cfg::set_string(config, basic_ini::Auth::Type, auth->service().c_str());
		auth->SaveState();
	} else if (cfg::has_user_value(config, basic_ini::Auth::Type)) {
		cfg::remove_value(config, basic_ini::Auth::Type);
	} else {
		// With no sign-in and no stored value nothing has changed, so the file isn't rewritten.
		return;
	}
	config_save_safe(config, "tmp", nullptr);
}

void Auth::LoadFromProfile(StudioContext &studio)
{
	config_t *config = studio.ProfileConfig();
	if (!config)
		return;

	const char *type = cfg::get_string(config, basic_ini::Auth::Type);
	// A null value is replaced first, since a std::string can't be built from a null pointer.
	const TypeEntry *entry = FindType(type ? type : "");
	std::shared_ptr<Auth> auth = entry && entry->create ? entry->create() : nullptr;
	// Set even when null, so that the sign-in of a previously active profile doesn't stay in force
	// under this one.
	studio.SetServiceAuth(auth);

	if (auth) {
		// On false the sign-in stays set in the studio, but its windows aren't built and no
		// broadcast flow is announced.
		if (!auth->LoadState())
			return;
		auth->BuildUI();
		studio.AnnounceBroadcastFlow(auth->broadcastFlow());
	} else {
		studio.AnnounceBroadcastFlow(false);
	}
}

void OAuth::RegisterLogin(const LoginEntry &entry)
{
	LoginRegistry().push_back(entry);
}

// This is the live registry, not a copy: a RegisterLogin call during iteration may invalidate the
// caller's iterators.
const std::vector<OAuth::LoginEntry> &OAuth::Logins()
{
	return LoginRegistry();
}

void OAuth::ResetLoginsForService(const std::string &service)
{
	// Unlike FindType this doesn't stop at the first match. Entries without a reset are skipped,
	// because calling an empty std::function throws.
	for (const LoginEntry &entry : LoginRegistry()) {
		if (NameMatches(entry.def.service, service) && entry.reset)
			entry.reset();
	}
}

/* ---- loopback redirect listener ---- */

AuthListener::AuthListener(QObject *parent) : QObject(parent), server(new QTcpServer(this))
{
	connect(server, &QTcpServer::newConnection, this, &AuthListener::NewConnection);
	// Port 0 lets the system choose a free port, so the redirect address can only be put together
	// after construction, from GetPort.
	if (server->listen(QHostAddress::LocalHost, 0)) {
		blog(LOG_DEBUG, "Server started at port %d", int(server->serverPort()));
	} else {
		blog(LOG_DEBUG, "Server could not start");
		/* Queued, so that a caller connecting after construction still hears it. */
		QMetaObject::invokeMethod(this, &AuthListener::fail, Qt::QueuedConnection);
	}
}

quint16 AuthListener::GetPort() const
{
	return server->isListening() ? server->serverPort() : 0;
}

// An empty result always means rejection, since an empty code is itself rejected; `why` is left
// untouched on success.
QString AuthListener::ExtractCode(const QByteArray &request, const QString &expectedState, QString *why)
{
	auto reject = [why](const char *reason) {
		if (why)
			*why = QString::fromLatin1(reason);
		return QString();
	};

	/* The request line is "METHOD TARGET VERSION"; only the target's query counts. */
	QByteArray line = request.left(request.indexOf('\n')).trimmed();
	// "GET /?code=ab&state=xy HTTP/1.1" gives three parts, of which the second,
	// "/?code=ab&state=xy", is parsed as the URL.
	QList<QByteArray> parts = line.split(' ');
	if (parts.size() < 2)
		return reject("no 'state' in server redirect");
	QUrl target(QString::fromLatin1(parts.at(1)), QUrl::StrictMode);
	QUrlQuery query(target);

	if (!query.hasQueryItem("state"))
		return reject("no 'state' in server redirect");
	// Compared after percent-decoding, so SetState takes the plain value and must be called before
	// the redirect arrives. The state is checked before the code is looked at.
	if (query.queryItemValue("state", QUrl::FullyDecoded) != expectedState)
		return reject("state mismatch while handling redirect");
	QString code = query.queryItemValue("code", QUrl::FullyDecoded);
	if (code.isEmpty())
		return reject("no 'code' in server redirect");
	return code;
}

void AuthListener::NewConnection()
{
	QTcpSocket *socket = server->nextPendingConnection();
	if (!socket) {
		emit fail();
		return;
	}
	// The server owns its sockets until it is destroyed; this frees each one as soon as its
	// connection ends.
	connect(socket, &QTcpSocket::disconnected, socket, &QTcpSocket::deleteLater);
	connect(socket, &QTcpSocket::readyRead, this, &AuthListener::ReadRedirect);
}

void AuthListener::ReadRedirect()
{
	// sender() is only set while a signal is being delivered, so a direct call of this slot does
	// nothing.
	QTcpSocket *socket = qobject_cast<QTcpSocket *>(sender());
	if (!socket)
		return;
	/* Answered once: later bytes of the same connection are not a second redirect. */
	disconnect(socket, &QTcpSocket::readyRead, this, &AuthListener::ReadRedirect);

	QByteArray request;
	while (socket->bytesAvailable() > 0)
		request += socket->readAll();

	// The header goes out before the code is checked, so the status is 200 either way and only the
	// page text tells the outcome. No length is sent: closing the socket marks the end of the
	// page.
	socket->write("HTTP/1.0 200 OK\n"
		      "Connection: close\n"
		      "Content-Type: text/html; charset=UTF-8\n"
		      "Server: ZOZ Studio\n"
		      "\n"
		      "<html><head><title>ZOZ Studio</title></head>");

	/* The target carries the code and state: only the method and path are logged. */
	QByteArray line = request.left(request.indexOf('\n')).trimmed();
	QList<QByteArray> parts = line.split(' ');
	// For "/?code=ab&state=xy" this leaves "/".
	QByteArray path = parts.size() > 1 ? parts.at(1).left(parts.at(1).indexOf('?')) : QByteArray();
	blog(LOG_DEBUG, "redirect: %s %s", parts.value(0).constData(), path.constData());

	QString why;
	// The log level below depends on the wording of `why`: changing the "state mismatch" text in
	// ExtractCode would turn the warning into a debug line.
	QString code = ExtractCode(request, expectedState, &why);
	if (code.isEmpty())
		blog(why.startsWith("state mismatch") ? LOG_WARNING : LOG_DEBUG, "%s", why.toUtf8().constData());

	/* A local page loads nothing from outside: no remote image. */
	const char *body = "<center><p style=\"font-family:verdana; font-size:13pt\">%1</p></center>";
	QString text = QTStr(code.isEmpty() ? "YouTube.Auth.NoCode" : "YouTube.Auth.Ok").toHtmlEscaped();
	socket->write(QString::fromLatin1(body).arg(text).toUtf8());
	socket->flush();
	// Data still waiting is written before the socket disconnects, and the disconnect then
	// triggers the deleteLater set in NewConnection.
	socket->close();

	// The signals come last, once the browser has been answered, and nothing of the listener is
	// used after them.
	if (code.isEmpty())
		emit fail();
	else
		emit ok(code);
}

/* ---- browser-view address watcher ---- */

OAuthLogin::OAuthLogin(QWidget *parent, const QString &redirectUrl, bool implicitGrant, const QString &expectedState)
    : QDialog(parent), redirectUrl(redirectUrl), expectedState(expectedState), implicitGrant(implicitGrant)
{
}

void OAuthLogin::urlChanged(const QString &url)
{
	/* The whole address must be the redirect address, not merely start with its text. */
	QUrl seen(url, QUrl::StrictMode);
	QUrl expected(redirectUrl);
	// With the redirect path "/done", "/done?code=x" passes and "/done2?code=x" doesn't. The query
	// is left out of the comparison because it carries the answer.
	if (!seen.isValid() || seen.scheme() != expected.scheme() || seen.host() != expected.host() ||
	    seen.port() != expected.port() || seen.path() != expected.path())
		return;

	const QString key = implicitGrant ? QStringLiteral("access_token") : QStringLiteral("code");
	QUrlQuery query(seen);
	// An implicit grant may put its token after the '#', which the query doesn't include; the
	// state is then read from that same part.
	if (!query.hasQueryItem(key) && implicitGrant)
		query = QUrlQuery(seen.fragment());
	QString value = query.queryItemValue(key, QUrl::FullyDecoded);
	if (value.isEmpty())
		return;
	if (!expectedState.isEmpty() && query.queryItemValue("state", QUrl::FullyDecoded) != expectedState)
		return;

	// Stored before accept(), so GetCode already has the value when the dialog reports its result.
	code = value;
	accept();
}
