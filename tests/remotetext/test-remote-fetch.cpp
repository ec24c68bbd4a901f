/* The remote text clients against a local TLS server and a plain loopback one: request methods and bodies,
 * failure statuses, redirects not followed, bounded replies (also after decoding), time-out and cancel, the
 * address rules and the signature header. */

#include <net/FetchRemoteFile.hpp>
#include <net/RemoteTextThread.hpp>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// One server process serves the whole suite: the static members hold it, its ports and its folder,
// while the fetch settings are set before and reset after each test. The request log therefore
// also grows across tests.
class RemoteFetch : public testing::Test {
protected:
	// Any failure here returns early and leaves tlsPort at 0, which SetUp turns into a failure of
	// each test. The keys have to be made before the server starts, since it gets their paths on
	// its command line.
	static void SetUpTestSuite()
	{
		dir = new QTemporaryDir(QDir::tempPath() + "/remote-fetch-XXXXXX");
		QString fakes = QString(TEST_FAKES_DIR);
		if (QProcess::execute("sh", {fakes + "/update-server/make-channel-keys.sh", dir->path()}) != 0)
			return;
		server = new QProcess();
		server->start("python3",
			      {fakes + "/remote-text/server.py", "--cert", dir->path() + "/server.pem", "--key",
			       dir->path() + "/server.key", "--log", dir->path() + "/requests.log"});
		if (!server->waitForStarted(10000))
			return;
		// Waits up to 200 * 100 ms = 20 s for the server's first line, which must read PORTS, the
		// TLS port and the plain port. Any other line leaves both ports at 0.
		for (int i = 0; i < 200 && !server->canReadLine(); i++)
			server->waitForReadyRead(100);
		QList<QByteArray> words = server->readLine().trimmed().split(' ');
		if (words.size() == 3 && words[0] == "PORTS") {
			tlsPort = words[1].toInt();
			plainPort = words[2].toInt();
		}
	}
	static void TearDownTestSuite()
	{
		if (server) {
			// Closing its input asks the server to end; it is killed if it has not done so after 5
			// s. The process must be gone before its folder is deleted.
			server->closeWriteChannel();
			if (!server->waitForFinished(5000))
				server->kill();
			server->waitForFinished(5000);
		}
		delete server;
		delete dir;
		server = nullptr;
		dir = nullptr;
	}

	void SetUp() override
	{
		ASSERT_GT(tlsPort, 0) << "fake server did not start";
		RemoteFetchSettings s;
		// The test CA makes the server's own certificate acceptable. The settings are global, so
		// TearDown resets them for whatever runs next.
		s.caFile = (dir->path() + "/ca.pem").toStdString();
		SetRemoteFetchSettings(s);
	}
	void TearDown() override { SetRemoteFetchSettings(RemoteFetchSettings()); }

	static std::string Tls(const std::string &path)
	{
		return "https://127.0.0.1:" + std::to_string(tlsPort) + path;
	}
	static std::string Plain(const std::string &path)
	{
		return "http://127.0.0.1:" + std::to_string(plainPort) + path;
	}

	/* Paths the server saw, oldest first. */
	static QStringList RequestedPaths()
	{
		// The log holds one JSON object per line and is read anew on each call; if it cannot be
		// opened, the list is empty.
		QStringList paths;
		QFile f(dir->path() + "/requests.log");
		if (f.open(QIODevice::ReadOnly))
			for (const QByteArray &line : f.readAll().split('\n'))
				if (!line.trimmed().isEmpty())
					paths << QJsonDocument::fromJson(line).object()["path"].toString();
		return paths;
	}

	static QJsonObject Json(const std::string &body)
	{
		return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
	}

	static inline QTemporaryDir *dir = nullptr;
	static inline QProcess *server = nullptr;
	static inline int tlsPort = 0;
	static inline int plainPort = 0;
};

} // namespace

TEST_F(RemoteFetch, MethodsBodiesAndContentType)
{
	// Post data turns a GET into a POST, while PUT stays PUT. A POST without data sends an empty
	// JSON object, and an empty method means GET.
	struct Case {
		const char *method;
		const char *postData;
		const char *contentType;
		const char *sentMethod;
		const char *sentBody;
	} cases[] = {
		{"", nullptr, nullptr, "GET", ""},
		{"GET", nullptr, nullptr, "GET", ""},
		{"POST", nullptr, "application/json", "POST", "{}"},
		{"POST", "{\"a\":1}", "application/json", "POST", "{\"a\":1}"},
		{"GET", "x=1", "application/x-www-form-urlencoded", "POST", "x=1"},
		{"PUT", "data", "text/plain", "PUT", "data"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.method) + " " + (c.postData ? c.postData : "(none)"));
		std::string body, error;
		long status = 0;
		ASSERT_TRUE(FetchRemoteFile(Tls("/echo").c_str(), body, error, &status, c.contentType, c.method,
					    c.postData))
			<< error;
		EXPECT_EQ(status, 200);
		QJsonObject echo = Json(body);
		EXPECT_EQ(echo["method"].toString().toStdString(), c.sentMethod);
		EXPECT_EQ(echo["body"].toString().toStdString(), c.sentBody);
		if (c.contentType) {
			EXPECT_EQ(echo["content_type"].toString().toStdString(), c.contentType);
		}
		EXPECT_TRUE(echo["user_agent"].toString().startsWith("zoz-basic "));
	}

	/* The thread posts its data; without a content type no such header is sent. */
	RemoteTextThread thread(Tls("/echo"), std::string(), "log text");
	// QSignalSpy records in the thread that emits, so no event loop is needed; its entries may be
	// read once wait() has returned.
	QSignalSpy spy(&thread, &RemoteTextThread::Result);
	thread.start();
	ASSERT_TRUE(thread.wait(30000));
	ASSERT_EQ(spy.count(), 1);
	QJsonObject echo = Json(spy[0][0].toString().toStdString());
	EXPECT_EQ(echo["method"].toString(), "POST");
	EXPECT_EQ(echo["body"].toString(), "log text");
	// isNull() is true for a JSON null but not for a key that is absent, so the echo must name the
	// header and give it as null.
	EXPECT_TRUE(echo["content_type"].isNull());
	EXPECT_TRUE(spy[0][1].toString().isEmpty());
}

TEST_F(RemoteFetch, FailuresCarryTheStatusAndNoBody)
{
	for (int code : {400, 403, 404, 500, 503}) {
		SCOPED_TRACE(code);
		std::string body, error;
		long status = 0;
		EXPECT_FALSE(FetchRemoteFile(Tls("/status/" + std::to_string(code)).c_str(), body, error, &status));
		// The status is filled in although the call fails, so a caller can tell a 404 from a 503.
		EXPECT_EQ(status, code);
		EXPECT_FALSE(error.empty());
		EXPECT_TRUE(body.empty());
	}

	RemoteTextThread thread(Tls("/status/500"));
	QSignalSpy spy(&thread, &RemoteTextThread::Result);
	thread.start();
	ASSERT_TRUE(thread.wait(30000));
	ASSERT_EQ(spy.count(), 1);
	// The first argument of Result is the reply and the second the error; on a failure just the
	// second is filled.
	EXPECT_TRUE(spy[0][0].toString().isEmpty());
	EXPECT_FALSE(spy[0][1].toString().isEmpty());
}

TEST_F(RemoteFetch, RedirectsAreNotFollowed)
{
	for (const std::string &url : {Tls("/redirect"), Plain("/redirect")}) {
		SCOPED_TRACE(url);
		// Other tests request /text too and share the log, so the count is compared with the one
		// before, not with zero.
		int before = RequestedPaths().count("/text");
		std::string body, error;
		long status = 0;
		EXPECT_FALSE(FetchRemoteFile(url.c_str(), body, error, &status));
		EXPECT_EQ(status, 302);
		EXPECT_TRUE(body.empty());
		EXPECT_NE(error.find("302"), std::string::npos) << error;
		EXPECT_EQ(RequestedPaths().count("/text"), before);
	}
}

TEST_F(RemoteFetch, RepliesPastTheBoundAreRefused)
{
	// Starts from the current settings to keep the test CA; with fresh ones the TLS requests would
	// fail for another reason than the size.
	RemoteFetchSettings s = GetRemoteFetchSettings();
	s.maxReplyBytes = 4096;
	SetRemoteFetchSettings(s);

	// The bound itself is still allowed: 4096 bytes pass and 4097 do not. It applies to the
	// decoded reply, so a small gzip body that unpacks to 1000000 bytes is refused.
	struct Case {
		std::string path;
		bool ok;
	} cases[] = {
		{"/big/4096", true},  {"/big/4097", false},     {"/big/1000000", false},
		{"/gzip/4096", true}, {"/gzip/1000000", false}, /* about 1 KiB on the wire, a megabyte once decoded */
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		std::string body, error;
		EXPECT_EQ(FetchRemoteFile(Tls(c.path).c_str(), body, error), c.ok) << error;
		if (c.ok) {
			EXPECT_EQ(body.size(), 4096u);
		} else {
			// A refused reply gives no partial text: what had arrived before the bound was reached
			// is not handed out.
			EXPECT_TRUE(body.empty());
			EXPECT_NE(error.find("larger than 4096"), std::string::npos) << error;
		}
	}
}

TEST_F(RemoteFetch, TimeoutAndCancelEndAStalledRequest)
{
	std::string body, error;
	EXPECT_FALSE(
		FetchRemoteFile(Tls("/stall").c_str(), body, error, nullptr, nullptr, "", nullptr, {}, nullptr, 1));
	EXPECT_FALSE(error.empty());

	// Atomic because the other thread sets it while the fetch is reading it.
	std::atomic<bool> cancel{false};
	std::thread canceller([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		cancel = true;
	});
	std::string body2, error2;
	// The time-out argument is 0 here and the cancel flag, raised after 300 ms, ends the request.
	EXPECT_FALSE(FetchRemoteFile(Tls("/stall").c_str(), body2, error2, nullptr, nullptr, "", nullptr, {}, nullptr,
				     0, &cancel));
	// The thread uses cancel by reference and has to be joined before both go out of scope. The
	// check above is an EXPECT for that reason: an ASSERT would return past the join, and
	// destroying a joinable thread ends the program.
	canceller.join();
	EXPECT_FALSE(error2.empty());
}

TEST_F(RemoteFetch, PlainHttpOnlyToThisMachineAndTlsIsVerified)
{
	// The scheme is compared without regard to case. Plain http is accepted for the whole
	// 127.x.x.x range, localhost and ::1; for other hosts and other schemes the answer is no.
	struct Case {
		const char *url;
		bool allowed;
	} cases[] = {
		{"https://config.example.net/x", true},
		{"HTTPS://config.example.net/x", true},
		{"http://127.0.0.1:8080/x", true},
		{"http://127.9.9.9/x", true},
		{"http://localhost/x", true},
		{"http://[::1]:80/x", true},
		{"http://192.0.2.1/x", false},
		{"http://config.example.net/x", false},
		{"ftp://127.0.0.1/x", false},
		{"file:///etc/passwd", false},
		{"gopher://127.0.0.1/", false},
		{"not an address", false},
		{"", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(RemoteFetchAllowed(c.url), c.allowed) << c.url;

	std::string body, error;
	// Starts at -1 so that the 0 below proves that the call wrote it: the address was refused and
	// there was no reply to take a status from.
	long status = -1;
	EXPECT_FALSE(FetchRemoteFile("http://192.0.2.1/x", body, error, &status));
	EXPECT_EQ(status, 0);
	EXPECT_NE(error.find("https"), std::string::npos) << error;

	EXPECT_TRUE(FetchRemoteFile(Plain("/text").c_str(), body, error)) << error;
	EXPECT_EQ(body, "plain text reply");

	/* Without the test CA the server's certificate is not trusted: verification is never switched off. */
	SetRemoteFetchSettings(RemoteFetchSettings());
	std::string untrusted, tlsError;
	EXPECT_FALSE(FetchRemoteFile(Tls("/text").c_str(), untrusted, tlsError));
	EXPECT_TRUE(untrusted.empty());
}

TEST_F(RemoteFetch, SignatureHeaderNameIsMatchedWithoutRegardToCase)
{
	struct Case {
		const char *name;
		const char *signature;
	} cases[] = {
		{"X-Signature", "value-123"}, {"x-signature", "value-123"},    {"X-SIGNATURE", "value-123"},
		{"x-Signature", "value-123"}, {"X-Signature-Extra", "(none)"}, {"X-Sig", "(none)"},
	};
	for (const Case &c : cases) {
		// The preset text shows whether the call touched the string: it stays (none) when no
		// header matches.
		std::string body, error, signature = "(none)";
		// The last part of the path is the header name under test. The whole name has to match, so
		// X-Signature-Extra, which merely begins with it, and the shorter X-Sig both count as no
		// signature.
		ASSERT_TRUE(FetchRemoteFile(Tls(std::string("/sig/") + c.name).c_str(), body, error, nullptr, nullptr,
					    "", nullptr, {}, &signature))
			<< error;
		// A reply without a matching signature header still succeeds and delivers its body;
		// judging the signature is left to the caller.
		EXPECT_EQ(body, "signed");
		EXPECT_EQ(signature, c.signature) << c.name;
	}
}
