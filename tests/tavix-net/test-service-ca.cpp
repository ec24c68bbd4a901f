/* The service's own authority is trusted by every transfer: the Qt requests and the libcurl ones of the update channel.
 */

#include "standin.hpp"

#include "net/FetchRemoteFile.hpp"
#include "tavix/net/RestManager.hpp"

#include <gtest/gtest.h>

#include <QSslConfiguration>

TEST(ServiceCa, UpdateChannelTransfersTrustTheServiceAuthority)
{
	QString why;
	if (!StandinProcess::available(&why))
		GTEST_SKIP() << why.toStdString();
	StandinProcess standin;
	ASSERT_TRUE(standin.start());
	const QSslConfiguration qtBefore = QSslConfiguration::defaultConfiguration();
	const RemoteFetchSettings curlBefore = GetRemoteFetchSettings();
	const std::string url = (standin.httpsUrl() + QStringLiteral("/studio-update/whatsnew.json")).toStdString();

	std::string body, error;
	long status = 0;
	EXPECT_FALSE(FetchRemoteFile(url.c_str(), body, error, &status)) << "an unknown authority must not be trusted";

	ASSERT_TRUE(trustServiceCa(standin.caFile()));
	body.clear();
	error.clear();
	EXPECT_TRUE(FetchRemoteFile(url.c_str(), body, error, &status)) << error;
	EXPECT_EQ(status, 200);
	/* Only the trusted roots change: the other transfer bounds stay as they were. */
	EXPECT_EQ(GetRemoteFetchSettings().maxReplyBytes, curlBefore.maxReplyBytes);
	EXPECT_EQ(GetRemoteFetchSettings().connectTimeoutSec, curlBefore.connectTimeoutSec);

	SetRemoteFetchSettings(curlBefore);
	QSslConfiguration::setDefaultConfiguration(qtBefore);
}
