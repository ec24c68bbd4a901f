#pragma once

/* The stream-service sign-in: the abstract sign-in the main window may hold, the two process-wide registries that
 * map a service name to a sign-in type and to a login procedure, their per-profile persistence, and the two ways a
 * browser sign-in hands its code back (a loopback redirect listener and a browser-view address watcher). Nothing in
 * this program registers a sign-in, so every lookup finds nothing and the main window never holds one. */

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWidget;
class StudioContext;

class Auth : public QObject {
	Q_OBJECT

public:
	/* 0: no sign-in; 1 and 2: sign-ins that carry a stream key. */
	using Type = int;
	static constexpr Type NoSignIn = 0;

	struct Def {
		std::string service;
		Type type = NoSignIn;
		bool externalOAuth = false;
		bool usesBroadcastFlow = false;
	};

	explicit Auth(const Def &def) : def(def) {}
	~Auth() override = default;

	const std::string &service() const { return def.service; }
	Type type() const { return def.type; }
	bool external() const { return def.externalOAuth; }
	bool broadcastFlow() const { return def.usesBroadcastFlow; }

	/* Lets the sign-in adjust the stream settings before an output handler sets up streaming. */
	virtual void OnStreamConfig() {}
	/* Writes the sign-in's own state into the profile (after [Auth] Type, before the file is saved). */
	virtual void SaveState() {}
	/* Restores the sign-in's own state; false stops restoring it. */
	virtual bool LoadState() { return true; }
	/* Builds the sign-in's windows once it is in force. */
	virtual void BuildUI() {}

	/* Sign-in type of the first registered entry matching `service`; NoSignIn when none. */
	static Type LookupType(const std::string &service);
	/* Whether the first registered entry matching `service` signs in outside the studio; false when none. */
	static bool LookupExternal(const std::string &service);

	/* Writes the sign-in of `studio` into its active profile (or removes a stale [Auth] Type) and saves it. */
	static void SaveToProfile(StudioContext &studio);
	/* Recreates the sign-in of `studio` from its active profile and announces its broadcast flow. */
	static void LoadFromProfile(StudioContext &studio);

	/* Whether a registry entry named `entry` matches the service name `service`: a case-sensitive substring test
	 * (an empty entry name matches everything). */
	static bool NameMatches(const std::string &entry, const std::string &service);

	struct TypeEntry {
		Def def;
		std::function<std::shared_ptr<Auth>()> create;
	};
	/* Adds a sign-in type (before the first lookup). */
	static void RegisterType(const TypeEntry &entry);

private:
	Def def;
};

class OAuth : public Auth {
	Q_OBJECT

public:
	using Auth::Auth;

	struct LoginEntry {
		Auth::Def def;
		/* Signs in with `parent` as the parent widget; an empty pointer means the login did not complete. */
		std::function<std::shared_ptr<Auth>(QWidget *parent, const std::string &service)> login;
		/* Forgets what the service's login left behind; run before a login and after a disconnect. */
		std::function<void()> reset;
	};

	/* Adds a login procedure (before the first lookup). */
	static void RegisterLogin(const LoginEntry &entry);
	/* The login procedures, in registration order. */
	static const std::vector<LoginEntry> &Logins();
	/* Runs the reset of every login procedure matching `service`, in registration order. */
	static void ResetLoginsForService(const std::string &service);
};

class OAuthStreamKey : public OAuth {
	Q_OBJECT

public:
	using OAuth::OAuth;

	/* The stream key the sign-in obtained (empty until it has one). */
	const std::string &key() const { return streamKey; }

protected:
	std::string streamKey;
};

/* Receives one OAuth browser redirect per connection on a loopback port the system picks. */
class AuthListener : public QObject {
	Q_OBJECT

public:
	explicit AuthListener(QObject *parent = nullptr);

	/* The loopback port, 0 when listening failed. */
	quint16 GetPort() const;
	/* The state value a redirect must carry to be accepted. */
	void SetState(const QString &state) { expectedState = state; }

	/* The code of a redirect request's target when its state equals `expectedState`, else an empty text; `why`
	 * tells what was missing. The request line is parsed as a URL; values are never logged. */
	static QString ExtractCode(const QByteArray &request, const QString &expectedState, QString *why = nullptr);

signals:
	void ok(const QString &code);
	void fail();

private slots:
	void NewConnection();
	void ReadRedirect();

private:
	QTcpServer *server = nullptr;
	QString expectedState;
};

/* A browser sign-in dialog that accepts once its view reaches the redirect address with a code or token. */
class OAuthLogin : public QDialog {
	Q_OBJECT

public:
	OAuthLogin(QWidget *parent, const QString &redirectUrl, bool implicitGrant, const QString &expectedState = {});

	/* The code (or access token with an implicit grant) taken from the redirect. */
	QString GetCode() const { return code; }

public slots:
	void urlChanged(const QString &url);

private:
	QString redirectUrl;
	QString expectedState;
	bool implicitGrant = false;
	QString code;
};
