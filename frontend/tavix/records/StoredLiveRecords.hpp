#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QList>
#include <QSharedPointer>
#include <QString>

/* The live save item in force. */
class CurrentUsage : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 item_use_sn MEMBER item_use_sn)
	Q_PROPERTY(qint64 start_at MEMBER start_at)
	Q_PROPERTY(qint64 end_at MEMBER end_at)
	Q_PROPERTY(qint64 remain MEMBER remain)

public:
	qint64 item_use_sn = 0;
	qint64 start_at = 0;
	qint64 end_at = 0;
	qint64 remain = 0;
};

/* One live save item use booked for later. */
class ReservedItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 item_use_sn MEMBER item_use_sn)
	Q_PROPERTY(qint64 start_at MEMBER start_at)
	Q_PROPERTY(qint64 end_at MEMBER end_at)

public:
	qint64 item_use_sn = 0;
	qint64 start_at = 0;
	qint64 end_at = 0;
};

/* The live save item uses booked for later. */
class ReservedUsage : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 total MEMBER total)
	Q_PROPERTY(QVariantList items READ itemsVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	qint64 total = 0;
	QList<QSharedPointer<ReservedItem>> items;

private:
	QVariantList itemsVariant() const { return listVariant(items); }
};

/* The host's use of the live save item. */
class UsageInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant current READ currentVariant)
	Q_PROPERTY(QVariant reserved READ reservedVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<CurrentUsage> current;
	QSharedPointer<ReservedUsage> reserved;

private:
	QVariant currentVariant() const { return nestedVariant(current); }
	QVariant reservedVariant() const { return nestedVariant(reserved); }
};

/* One stored recording of a live. */
class RecordInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 record_key MEMBER record_key)
	Q_PROPERTY(QString snapshot_url MEMBER snapshot_url)
	Q_PROPERTY(qint64 start_at MEMBER start_at)
	Q_PROPERTY(int duration MEMBER duration)
	Q_PROPERTY(qint64 expire_at MEMBER expire_at)

public:
	qint64 record_key = 0;
	QString snapshot_url;
	qint64 start_at = 0;
	int duration = 0;
	qint64 expire_at = 0;
};

/* One stored live with its recordings. */
class RecordGroup : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)
	Q_PROPERTY(QString v_subject MEMBER v_subject)
	Q_PROPERTY(QString snapshot_url MEMBER snapshot_url)
	Q_PROPERTY(qint64 reg_at MEMBER reg_at)
	Q_PROPERTY(QVariantList records READ recordsVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	qint64 vod_key = 0;
	QString v_subject;
	QString snapshot_url;
	qint64 reg_at = 0;
	QList<QSharedPointer<RecordInfo>> records;

private:
	QVariantList recordsVariant() const { return listVariant(records); }
};

namespace REQ::STREAM {

/* A page of the host's stored lives. */
class StreamRecordReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int limit MEMBER limit)
	Q_PROPERTY(int offset MEMBER offset)
	Q_PROPERTY(QString includes MEMBER includes)

public:
	int limit = 0;
	int offset = 0;
	QString includes;
};

/* GET streams/<vodKey>/records/<recordKey>/play-url: no fields. */
class VodPlayUrlReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::STREAM

namespace RES::STREAM {

/* The host's stored lives and live save item use. */
class StreamRecordRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant usage_info READ usageInfoVariant)
	Q_PROPERTY(QVariantList groups READ groupsVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<UsageInfo> usage_info;
	QList<QSharedPointer<RecordGroup>> groups;

private:
	QVariant usageInfoVariant() const { return nestedVariant(usage_info); }
	QVariantList groupsVariant() const { return listVariant(groups); }
};

/* The address of a stored recording's file. */
class VodPlayUrlRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString url MEMBER url)

public:
	QString url;
};

} // namespace RES::STREAM
