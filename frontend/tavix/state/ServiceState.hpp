#pragma once

#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/ItemInfo.hpp"
#include "tavix/records/SignInRecords.hpp"
#include "util/tavix-ini-keys.hpp"

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <mutex>

struct config_data;
typedef struct config_data config_t;

/* What the main frame needs to create one kit source: its page address and size. */
struct KitRecord {
	QString url;
	int width = 0;
	int height = 0;
};

/* The service's process-wide state record: where the service lives, who is signed in, the current live and the
 * lists kept while the program runs. Its public fields belong to the user-interface thread. */
class ServiceState {
public:
	/* The process-wide record, created on first use (borrowed). */
	static ServiceState *instance();

	/* Reads [Service] ApiUrl, WebUrl, RequestTimeoutMs and RequestDeadlineMs of `config` (tavix.ini; null keeps
	 * what is held; an address that is not set stays empty). */
	void loadSettings(config_t *config);

	/* Whether `typeId` is one of the source types the service edits in its own window (case-sensitive). */
	bool isOwnSourceType(const QString &typeId) const;
	/* Replaces the list of source types the service edits in its own window. */
	void setOwnSourceTypes(const QStringList &typeIds);
	/* The source types the service edits in its own window, in the order they were added. */
	QStringList ownSourceTypeList() const;

	/* Records the first sign-in of the run: appends the service's own types and empty kit entries, once. */
	void onFirstSignIn();
	/* Whether the kit map has an entry for `typeId`; `record` (may be null) gets its record (may be empty). */
	bool kitRecord(const QString &typeId, std::shared_ptr<KitRecord> *record = nullptr) const;
	/* Sets the kit record of `typeId` (an empty pointer keeps the entry without a record). */
	void setKitRecord(const QString &typeId, std::shared_ptr<KitRecord> record);
	/* Gives each kit type the record its [Kit] settings in `config` (tavix.ini; null: the defaults) make for the
	 * signed-in member: the page at the service's web address, path and member key, and its size. Without a
	 * signed-in member, or with an address that is no valid URL, the type's entry holds no record. */
	void fillKitRecords(config_t *config);
	/* The kit types with their [Kit] key prefixes, default page paths and sizes. */
	struct KitDefaults {
		const char *typeId;
		const char *key;
		const char *path;
		int width;
		int height;
	};
	static const std::array<KitDefaults, 3> kitDefaults;
	/* Forgets the kit map and the own types and allows a new first sign-in (for a fresh session). */
	void reset();

	/* Replaces the signed-in member (null clears it). */
	void setMember(QSharedPointer<MemberGroupItem> newMember);
	/* Forgets the signed-in host: tokens, member, live and chat keys, private password, live settings (the secret
	 * texts overwritten where nothing else shares them). */
	void clearSignIn();
	/* Overwrites a secret text that nothing else shares before it is let go, so its characters do not linger in
	 * freed memory; a shared text is only let go (its other holders still use it). */
	static void wipe(QString &text);
	/* Stores the user keys of the live's three top fans; safe from any thread (the store runs on the UI thread). */
	void setTopFanKeys(qint64 first, qint64 second, qint64 third);

	/* Makes `info` the host's live settings held here (shared with the caller). */
	void setUserStreamingInfo(QSharedPointer<UserStreamingInfo> info);
	/* The code of the first broadcast type named `name` exactly; empty when none is. */
	QString categoryCode(const QString &name) const;
	/* The name of the broadcast type with code `code`; empty when none has it. */
	QString categoryName(const QString &code) const;
	/* The live's maximum viewer count: a running viewer-boost item's amount, else 100 (drops one ended boost). */
	int activeViewPlusCount();
	/* Whether an item numbered `itemSn` is in force on the live. */
	bool hasActiveItem(int itemSn) const;
	/* The first catalogue record of the host's items numbered `itemSn`, or null. */
	QSharedPointer<ItemInfo> itemInfoByType(int itemSn) const;

	static constexpr int defaultRequestTimeoutMs = (int)tavix_ini::Service::RequestTimeoutMs.value;
	static constexpr int defaultRequestDeadlineMs = (int)tavix_ini::Service::RequestDeadlineMs.value;

	/* The service's addresses come only from settings; empty ones make no request. */
	QString webUrl;
	QString apiUrl;
	int siteNo = 2;
	QString version1 = QStringLiteral("1.0.0");
	QString streamServer;
	QString streamKey;
	qint64 vodKey = 0;
	QString socketHost;
	QString socketToken;
	QString accessToken;
	QString refreshToken;
	QSharedPointer<UserStreamingInfo> streamingInfo;
	bool privateVozo = false;
	QString privatePassword;
	QSharedPointer<MemberGroupItem> member;
	int starCount = 0;
	QString language = QStringLiteral("ko");
	QString version2 = QStringLiteral("1.0.0");
	/* Broadcast categories as (code, name); the first row is the empty choice. */
	QList<QPair<QString, QString>> categories;
	/* User keys of the live's first, second and third fan (0 = none); written through setTopFanKeys. */
	std::array<qint64, 3> topFanKeys{0, 0, 0};
	QList<QSharedPointer<ItemInfo>> items;
	QList<QSharedPointer<ItemUseEnd>> activeItems;
	/* Transfer time-out of one REST request. */
	int requestTimeoutMs = defaultRequestTimeoutMs;
	/* Longest time one REST request may take as a whole, however steadily its reply comes in. */
	int requestDeadlineMs = defaultRequestDeadlineMs;

private:
	ServiceState();

	mutable std::mutex mutex;
	QStringList ownSourceTypes;
	std::map<QString, std::shared_ptr<KitRecord>> kitRecords;
	bool signedIn = false;
};
