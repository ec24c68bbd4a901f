#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QList>
#include <QSharedPointer>
#include <QString>

/* The live save item in force. */
#define CURRENT_USAGE_FIELDS(F, N, L) \
	F(qint64, item_use_sn)        \
	F(qint64, start_at)           \
	F(qint64, end_at)             \
	F(qint64, remain)
class CurrentUsage : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(CURRENT_USAGE_FIELDS)
};

/* One live save item use booked for later. */
#define RESERVED_ITEM_FIELDS(F, N, L) \
	F(qint64, item_use_sn)        \
	F(qint64, start_at)           \
	F(qint64, end_at)
class ReservedItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(RESERVED_ITEM_FIELDS)
};

/* The live save item uses booked for later. */
#define RESERVED_USAGE_FIELDS(F, N, L) \
	F(qint64, total)               \
	L(ReservedItem, items)
class ReservedUsage : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(RESERVED_USAGE_FIELDS)
};

/* The host's use of the live save item. */
#define USAGE_INFO_FIELDS(F, N, L) \
	N(CurrentUsage, current)   \
	N(ReservedUsage, reserved)
class UsageInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(USAGE_INFO_FIELDS)
};

/* One stored recording of a live. */
#define RECORD_INFO_FIELDS(F, N, L) \
	F(qint64, record_key)       \
	F(QString, snapshot_url)    \
	F(qint64, start_at)         \
	F(int, duration)            \
	F(qint64, expire_at)
class RecordInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(RECORD_INFO_FIELDS)
};

/* One stored live with its recordings. */
#define RECORD_GROUP_FIELDS(F, N, L) \
	F(qint64, vod_key)           \
	F(QString, v_subject)        \
	F(QString, snapshot_url)     \
	F(qint64, reg_at)            \
	L(RecordInfo, records)
class RecordGroup : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(RECORD_GROUP_FIELDS)
};

namespace REQ::STREAM {

/* A page of the host's stored lives. */
#define STREAM_RECORD_REQ_FIELDS(F, N, L) \
	F(int, limit)                     \
	F(int, offset)                    \
	F(QString, includes)
class StreamRecordReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STREAM_RECORD_REQ_FIELDS)
};

/* GET streams/<vodKey>/records/<recordKey>/play-url: no fields. */
class VodPlayUrlReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::STREAM

namespace RES::STREAM {

/* The host's stored lives and live save item use. */
#define STREAM_RECORD_RES_FIELDS(F, N, L) \
	N(UsageInfo, usage_info)          \
	L(RecordGroup, groups)
class StreamRecordRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(STREAM_RECORD_RES_FIELDS)
};

/* The address of a stored recording's file. */
#define VOD_PLAY_URL_RES_FIELDS(F, N, L) F(QString, url)
class VodPlayUrlRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(VOD_PLAY_URL_RES_FIELDS)
};

} // namespace RES::STREAM
