/* The stream-service sign-in base: registry matching and lookups, the profile's [Auth] Type with no sign-in, the
 * loopback redirect listener (loopback only, state checked, code parsed from the request target, nothing secret
 * logged) and the browser-view address watcher. */

#include "stream-page-fixture.hpp"

#include "studio/Auth.hpp"
#include "util/message-boxes.hpp"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace streampagetest;

namespace {

/* Sends `request` to the listener and returns the whole reply (the listener closes the connection). */
QByteArray Exchange(AuthListener &listener, const QByteArray &request)
{
	QTcpSocket socket;
	socket.connectToHost(QHostAddress::LocalHost, listener.GetPort());
	// Gives up after five seconds with an empty reply, which then fails the caller's check of the
	// reply's first line.
	if (!socket.waitForConnected(5000))
		return {};
	socket.write(request);
	socket.flush();
	QByteArray reply;
	// Client and listener share this thread, so the wait has to let the listener handle its
	// events. Data is gathered on each round because the reply may come in pieces, and its end is
	// marked only by the closed connection.
	dockstest::WaitFor([&] {
		reply += socket.readAll();
		return socket.state() == QAbstractSocket::UnconnectedState;
	});
	reply += socket.readAll();
	return reply;
}

} // namespace

// The entry is searched for inside the service's name and not the reverse: "Twitch" is found in
// "Twitch (Backup)" but not in "Twit". An empty entry is contained in every name.
TEST(ServiceAuth, RegistryNamesMatchAsCaseSensitiveSubstrings)
{
	struct Case {
		const char *entry;
		const char *service;
		bool matches;
	} cases[] = {
		{"Twitch", "Twitch", true},
		{"Twitch", "Twitch (Backup)", true},
		{"Twitch", "twitch", false},
		{"Twitch", "Twit", false},
		{"", "Anything", true},
		{"", "", true},
		{"YouTube", "YouTube - RTMPS", true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Auth::NameMatches(c.entry, c.service), c.matches) << c.entry << " / " << c.service;
}

TEST(ServiceAuth, LookupsTakeTheFirstMatchingEntry)
{
	/* Names no catalogue service carries, so the process-wide registry stays out of the other tests' way. */
	EXPECT_EQ(Auth::LookupType("QqSignIn Service"), Auth::NoSignIn);
	EXPECT_FALSE(Auth::LookupExternal("QqSignIn Service"));

	// Both entries match the name looked up below, and the broader one is registered first. A
	// result of 2 and true comes from it; the second entry would give 1 and false.
	Auth::RegisterType({{"QqSignIn", 2, true, false}, nullptr});
	Auth::RegisterType({{"QqSignIn Service", 1, false, false}, nullptr});
	EXPECT_EQ(Auth::LookupType("QqSignIn Service"), 2);
	EXPECT_TRUE(Auth::LookupExternal("QqSignIn Service"));
	EXPECT_EQ(Auth::LookupType("qqsignin service"), Auth::NoSignIn);

	int resets = 0;
	OAuth::RegisterLogin({{"QqSignIn", 1, false, false}, nullptr, [&] { resets++; }});
	OAuth::ResetLoginsForService("QqSignIn Service");
	OAuth::ResetLoginsForService("Other");
	// Two calls were made, but only the first names a service that contains "QqSignIn", so the
	// callback ran once.
	EXPECT_EQ(resets, 1);
}

// Adds nothing to the page fixture; it only gives these tests a suite name of their own.
class StreamSignInProfileTest : public StreamPageTest {};

TEST_F(StreamSignInProfileTest, WithoutASignInTheProfileLosesAStaleTypeAndNothingIsAnnounced)
{
	QSignalSpy flow(main.get(), &ZOZBasic::BroadcastFlowEnabled);
	config_set_string(profile, "Auth", "Type", "Unknown Service");
	Auth::LoadFromProfile(*main);
	EXPECT_FALSE(main->auth);
	// The load emits the signal once even without a sign-in, with false as its argument. The count
	// is asserted first because the next check reads the first emission.
	ASSERT_EQ(flow.count(), 1);
	EXPECT_FALSE(flow.at(0).at(0).toBool());

	QString basic = QString::fromStdString(main->GetCurrentProfile().path + "/basic.ini");
	Auth::SaveToProfile(*main);
	EXPECT_FALSE(config_has_user_value(profile, "Auth", "Type"));
	ASSERT_TRUE(QFile::exists(basic));

	/* Nothing to remove: the file is not written again. */
	QFile::remove(basic);
	Auth::SaveToProfile(*main);
	EXPECT_FALSE(QFile::exists(basic));
}

TEST_F(StreamSignInProfileTest, ListenerHandsOverTheCodeOnlyForTheExpectedState)
{
	// The query is read by parameter name, so order, path and extra parameters make no difference.
	// The code is percent-decoded: a%2Bb arrives as a+b. A missing or different state fails even
	// when a code is present.
	struct Case {
		const char *request;
		const char *code; /* null: the redirect fails */
	} cases[] = {
		{"GET /?state=st4te9&code=c0de HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "c0de"},
		{"GET /cb?code=c0de&state=st4te9&x=1 HTTP/1.1\r\n\r\n", "c0de"},
		{"GET /?state=other&code=c0de HTTP/1.1\r\n\r\n", nullptr},
		{"GET /?code=c0de HTTP/1.1\r\n\r\n", nullptr},
		{"GET /?state=st4te9 HTTP/1.1\r\n\r\n", nullptr},
		{"GET /?state=st4te9&code=a%2Bb HTTP/1.0\r\n\r\n", "a+b"},
	};
	for (const Case &c : cases) {
		// A new listener for each request keeps the signal counts at zero on entry and one case's
		// connection out of the next.
		AuthListener listener;
		listener.SetState("st4te9");
		ASSERT_NE(listener.GetPort(), 0);
		QSignalSpy ok(&listener, &AuthListener::ok);
		QSignalSpy fail(&listener, &AuthListener::fail);
		LogCapture log;

		QByteArray reply = Exchange(listener, c.request);
		EXPECT_TRUE(reply.startsWith("HTTP/1.0 200 OK\nConnection: close\n")) << c.request;
		if (c.code) {
			// Stops the test here if nothing was emitted, since the next check reads the first
			// emission. Each request must end in exactly one of the two signals.
			ASSERT_EQ(ok.count(), 1) << c.request;
			EXPECT_EQ(ok.at(0).at(0).toString(), c.code);
			EXPECT_TRUE(reply.contains(QTStr("YouTube.Auth.Ok").toHtmlEscaped().toUtf8()));
			EXPECT_EQ(fail.count(), 0);
		} else {
			EXPECT_EQ(ok.count(), 0) << c.request;
			EXPECT_EQ(fail.count(), 1) << c.request;
			EXPECT_TRUE(reply.contains(QTStr("YouTube.Auth.NoCode").toHtmlEscaped().toUtf8()));
		}
		EXPECT_FALSE(reply.contains("<img")) << "the local page loads nothing from outside";
		EXPECT_FALSE(log.Contains("c0de")) << "the code was logged";
		EXPECT_FALSE(log.Contains("st4te9")) << "the state was logged";
	}
}

TEST_F(StreamSignInProfileTest, ListenerListensOnLoopbackOnly)
{
	AuthListener listener;
	// The server is reached as a child object of the listener. It must be listening right after
	// construction, since the port is needed before any request can be made.
	QTcpServer *server = listener.findChild<QTcpServer *>();
	ASSERT_NE(server, nullptr);
	EXPECT_TRUE(server->isListening());
	// A server bound to all interfaces would report a wildcard address here and could be reached
	// from other machines.
	EXPECT_EQ(server->serverAddress(), QHostAddress(QHostAddress::LocalHost));
}

TEST(ServiceAuth, BrowserViewAcceptsOnlyTheExactRedirectAddress)
{
	// Scheme, host and path must all equal the redirect address; beginning with it or containing
	// it is not enough. The implicit flow takes access_token from the part after "#" and ignores a
	// code in the query.
	struct Case {
		const char *url;
		bool implicit;
		const char *code; /* null: ignored */
	} cases[] = {
		{"https://auth.tavix.invalid/done?code=abc&x=1", false, "abc"},
		{"https://auth.tavix.invalid/done?x=1&code=abc", false, "abc"},
		{"https://auth.tavix.invalid/done.evil.invalid/?code=abc", false, nullptr},
		{"https://auth.tavix.invalid.evil.invalid/done?code=abc", false, nullptr},
		{"http://auth.tavix.invalid/done?code=abc", false, nullptr},
		{"https://evil.invalid/?u=https://auth.tavix.invalid/done?code=abc", false, nullptr},
		{"https://auth.tavix.invalid/done?error=denied", false, nullptr},
		{"https://auth.tavix.invalid/done#access_token=t0k&token_type=bearer", true, "t0k"},
		{"https://auth.tavix.invalid/done?code=abc", true, nullptr},
	};
	for (const Case &c : cases) {
		OAuthLogin login(nullptr, "https://auth.tavix.invalid/done", c.implicit);
		// The handler is called directly, so no web page has to be loaded.
		login.urlChanged(c.url);
		if (c.code) {
			EXPECT_EQ(login.result(), QDialog::Accepted) << c.url;
			EXPECT_EQ(login.GetCode(), c.code) << c.url;
		} else {
			// A QDialog that was never finished also reports Rejected, so this means "not accepted
			// yet", not that the dialog was closed.
			EXPECT_EQ(login.result(), QDialog::Rejected) << c.url;
			EXPECT_TRUE(login.GetCode().isEmpty()) << c.url;
		}
	}

	OAuthLogin withState(nullptr, "https://auth.tavix.invalid/done", false, "st8");
	withState.urlChanged("https://auth.tavix.invalid/done?code=abc&state=other");
	EXPECT_TRUE(withState.GetCode().isEmpty());
	// The same dialog is used again: a wrong state is ignored without ending the sign-in, and the
	// right one still completes it.
	withState.urlChanged("https://auth.tavix.invalid/done?code=abc&state=st8");
	EXPECT_EQ(withState.GetCode(), "abc");
}
