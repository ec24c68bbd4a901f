/* The application hands tavix.ini to the service's code each time it opens it: addresses, time-out and test CA. */

#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

// Drives the real path: a throwaway CA and an ini are written to the scratch folder,
// InitGlobalConfig opens the ini, and the shared ServiceState and the process-wide TLS default are
// compared afterwards.
TEST(ServiceSettingsFromTheApp, OpeningTavixIniSetsTheServiceAndTrustsItsCa)
{
	ScratchConfig config;
	const QString folder = config.path() + "/tavixlive";
	ASSERT_TRUE(QDir().mkpath(folder));
	const QString pem = folder + "/service-ca.pem";
	QProcess openssl;
	openssl.start(QStringLiteral("openssl"),
		      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", folder + "/key.pem", "-out", pem,
		       "-days", "2", "-subj", "/CN=tavix rooms authority"});
	// Skipping here is harmless to other tests, as no shared state has changed yet.
	if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
		GTEST_SKIP() << "openssl could not make a certificate";

	QFile ini(folder + "/tavix.ini");
	ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
	ini.write("[Service]\nApiUrl=https://api.rooms.example:8443/\nWebUrl=https://www.rooms.example\n"
		  "RequestTimeoutMs=2500\nCaFile=" +
		  pem.toUtf8() + "\n");
	ini.close();

	/* The state exists before the file is opened, as it does once anything has asked for it. */
	ServiceState *state = ServiceState::instance();
	// Copies, not references: the singleton outlives this test, and the old values are needed at
	// the end.
	const QString apiUrl = state->apiUrl, webUrl = state->webUrl;
	const int timeout = state->requestTimeoutMs;
	const QSslConfiguration before = QSslConfiguration::defaultConfiguration();

	// Has to exist before InitGlobalConfig runs, or errors logged while opening would be missed.
	LogCapture capture;
	ASSERT_TRUE(App()->InitGlobalConfig());
	// The ini has a slash after 8443 and the state has none, so the trailing slash is dropped on
	// the way.
	EXPECT_EQ(state->apiUrl.toStdString(), "https://api.rooms.example:8443");
	EXPECT_EQ(state->webUrl.toStdString(), "https://www.rooms.example");
	EXPECT_EQ(state->requestTimeoutMs, 2500);
	bool trusted = false;
	for (const QSslCertificate &certificate : QSslConfiguration::defaultConfiguration().caCertificates())
		trusted |= certificate.subjectInfo(QSslCertificate::CommonName).contains("tavix rooms authority");
	EXPECT_TRUE(trusted);
	EXPECT_TRUE(capture.errors.isEmpty()) << capture.errors.join("\n").toStdString();

	// The checks since the opening are EXPECTs, which carry on after a failure, so the restoring
	// still runs.
	state->apiUrl = apiUrl;
	state->webUrl = webUrl;
	state->requestTimeoutMs = timeout;
	QSslConfiguration::setDefaultConfiguration(before);
}
