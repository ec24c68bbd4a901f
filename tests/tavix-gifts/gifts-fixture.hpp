#pragma once
/* A downloader of the test's own in scratch folders, with its cache seeded from local files, and builders of the
 * donation and item-gift records the effect players take. */

#include "tavix/state/ServiceState.hpp"
#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/records/ChatRecords.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

inline DownloadAssetManager::Options scratchOptions(const QTemporaryDir &scratch, int timeoutMs = 10000)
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

/* Puts a local file in the downloader's cache as the plain copy of `address`. */
inline bool seedAsset(DownloadAssetManager &downloader, const QString &address, const QString &source)
{
	const QString target = downloader.plainCopyPath(address);
	QDir().mkpath(QFileInfo(target).absolutePath());
	QFile::remove(target);
	return QFile::copy(source, target);
}

/* Live settings of the given kind and text-to-speech switch, held by the service state. */
inline void setLiveSettings(const QString &kind, const QString &tts = QStringLiteral("N"))
{
	auto info = QSharedPointer<UserStreamingInfo>::create();
	info->kind = kind;
	info->is_tts = tts;
	ServiceState::instance()->setUserStreamingInfo(info);
}

inline QSharedPointer<ChatMessage> donation(const QString &nick, const QString &effectUrl, int count = 10,
					    int combo = 1)
{
	auto m = QSharedPointer<ChatMessage>::create();
	m->type = ChatMessage::Donation;
	m->nick = nick;
	m->effectUrl = effectUrl;
	m->giftCount = count;
	m->comboCount = combo;
	m->giftName = QStringLiteral("별풍선");
	return m;
}

inline QSharedPointer<ChatMessage> itemGift(const QString &nick, const QString &itemName,
					    const QString &voiceUrl = QString())
{
	auto m = QSharedPointer<ChatMessage>::create();
	m->type = ChatMessage::ItemGift;
	m->nick = nick;
	m->giftName = itemName;
	m->voiceUrl = voiceUrl;
	return m;
}

/* A scratch downloader and the folder of the test's own files. */
class GiftsFixture : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(scratch.isValid());
		downloader = std::make_unique<DownloadAssetManager>(scratchOptions(scratch));
		ASSERT_TRUE(downloader->isReady());
		setLiveSettings(QStringLiteral("1"));
	}
	void TearDown() override { ServiceState::instance()->setUserStreamingInfo({}); }

	/* A file of the test's own folder. */
	QString file(const QString &name) const { return scratch.filePath(QStringLiteral("files/") + name); }

	QTemporaryDir scratch;
	std::unique_ptr<DownloadAssetManager> downloader;
};
