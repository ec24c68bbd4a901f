#pragma once
/* The local stand-in over HTTPS (its test CA trusted) and a downloader of the test's own, in scratch folders. */

#include "standin.hpp"

#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/net/RestManager.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

inline QByteArray readAll(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/* The fixture file the stand-in serves under `name`. */
inline QByteArray fixtureBytes(const QString &name)
{
	return readAll(StandinProcess::standinDir() + QStringLiteral("/fixtures/assets/") + name);
}

class AssetsFixture : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		if (!StandinProcess::available())
			return;
		standin = new StandinProcess;
		if (!standin->start() || !trustServiceCa(standin->caFile())) {
			delete standin;
			standin = nullptr;
		}
	}
	static void TearDownTestSuite()
	{
		delete standin;
		standin = nullptr;
	}

	void SetUp() override
	{
		QString why;
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		ASSERT_NE(standin, nullptr) << "the stand-in did not start";
		ASSERT_TRUE(standin->reset());
		ASSERT_TRUE(scratch.isValid());
	}

	/* Options of a downloader in this test's scratch folders. */
	DownloadAssetManager::Options options(int timeoutMs = 10000) const
	{
		DownloadAssetManager::Options o;
		o.effectsFolder = scratch.filePath(QStringLiteral("config/effects/display"));
		o.resourceFolder = scratch.filePath(QStringLiteral("config/temp/resource/display"));
		o.tempFolder = scratch.filePath(QStringLiteral("runtime/assets"));
		o.passPhrase = QStringLiteral("tavixliveFx24");
		o.iv = QStringLiteral("5c1e8a9f03b7d246");
		o.transferTimeoutMs = timeoutMs;
		return o;
	}

	/* The HTTPS address of a stand-in asset path such as "/assets/a/wide.png". */
	static QString asset(const QString &path) { return standin->httpsUrl() + path; }

	/* How many times the stand-in was asked for `path`. */
	static int served(const QString &path)
	{
		int count = 0;
		for (const QJsonValue &entry : standin->requests())
			count += entry.toObject().value(QStringLiteral("path")).toString() == path;
		return count;
	}

	/* Requests `address` and waits for its callback; `immediate` tells whether it came inside the call. */
	static QString fetch(DownloadAssetManager &downloader, const QString &address, int kind = PlainAsset,
			     bool *immediate = nullptr)
	{
		bool done = false;
		bool inside = true;
		QString result;
		downloader.request(address, kind, [&](QString path) {
			result = path;
			done = true;
		});
		inside = done;
		if (immediate)
			*immediate = inside;
		EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000)) << "no answer for " << address.toStdString();
		return result;
	}

	static inline StandinProcess *standin = nullptr;
	QTemporaryDir scratch;
};
