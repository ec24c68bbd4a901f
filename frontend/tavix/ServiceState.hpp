#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

/* The service's process-wide state record; here only the list of source types the service edits itself. */
class ServiceState {
public:
	/* The process-wide record, created on first use (borrowed). */
	static ServiceState *instance();

	/* Whether `typeId` is one of the source types the service edits in its own window. */
	bool isOwnSourceType(const QString &typeId) const;
	/* Replaces the list of source types the service edits in its own window. */
	void setOwnSourceTypes(const QStringList &typeIds);

private:
	ServiceState() = default;

	mutable std::mutex mutex;
	QStringList ownSourceTypes;
};
