#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

/* What the main frame needs to create one kit source: its page address and size. */
struct KitRecord {
	QString url;
	int width = 0;
	int height = 0;
};

/* The service's process-wide state record: the source types the service edits itself and their kit records. */
class ServiceState {
public:
	/* The process-wide record, created on first use (borrowed). */
	static ServiceState *instance();

	/* Whether `typeId` is one of the source types the service edits in its own window (case-sensitive). */
	bool isOwnSourceType(const QString &typeId) const;
	/* Replaces the list of source types the service edits in its own window. */
	void setOwnSourceTypes(const QStringList &typeIds);

	/* Records the first sign-in of the run: appends the service's own types and empty kit entries, once. */
	void onFirstSignIn();
	/* Whether the kit map has an entry for `typeId`; `record` (may be null) gets its record (may be empty). */
	bool kitRecord(const QString &typeId, std::shared_ptr<KitRecord> *record = nullptr) const;
	/* Sets the kit record of `typeId` (an empty pointer keeps the entry without a record). */
	void setKitRecord(const QString &typeId, std::shared_ptr<KitRecord> record);
	/* Forgets the kit map and the own types and allows a new first sign-in (for a fresh session). */
	void reset();

private:
	ServiceState() = default;

	mutable std::mutex mutex;
	QStringList ownSourceTypes;
	std::map<QString, std::shared_ptr<KitRecord>> kitRecords;
	bool signedIn = false;
};
