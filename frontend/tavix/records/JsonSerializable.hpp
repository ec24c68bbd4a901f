#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

/* Base of every JSON record of the service: the declared Qt properties are the fields, their names the JSON keys. */
class JsonSerializable : public QObject {
	Q_OBJECT

public:
	JsonSerializable() = default;

	/* The record as a new JSON object (every property except "objectName"). */
	virtual QJsonObject toJson() const;
	/* Fills the fields from `json`; absent keys and values that do not convert leave their field as it was. */
	virtual void fromJson(const QJsonObject &json);

protected:
	/* Replaces `field` by a new record filled from `json[key]` when that member is an object. */
	template <class R> static void readNested(const QJsonObject &json, const char *key, QSharedPointer<R> &field)
	{
		const QJsonValue value = json.value(QLatin1String(key));
		if (!value.isObject())
			return;
		field = QSharedPointer<R>::create();
		field->fromJson(value.toObject());
	}

	/* Writes `field` under `key` when it holds a record. */
	template <class R> static void writeNested(QJsonObject &json, const char *key, const QSharedPointer<R> &field)
	{
		if (field)
			json.insert(QLatin1String(key), field->toJson());
	}

	/* Rebuilds `list` from the array `json[key]` (empty when the member is absent or no array). */
	template <class R>
	static void readList(const QJsonObject &json, const char *key, QList<QSharedPointer<R>> &list)
	{
		list.clear();
		const QJsonValue value = json.value(QLatin1String(key));
		if (!value.isArray())
			return;
		for (const QJsonValue &element : value.toArray()) {
			auto record = QSharedPointer<R>::create();
			record->fromJson(element.toObject());
			list.append(record);
		}
	}

	/* Writes `list` under `key` as an array, also when it is empty. */
	template <class R>
	static void writeList(QJsonObject &json, const char *key, const QList<QSharedPointer<R>> &list)
	{
		QJsonArray array;
		for (const auto &record : list)
			array.append(record->toJson());
		json.insert(QLatin1String(key), array);
	}

	/* The property-system view of a nested record: its JSON object (empty when absent). */
	template <class R> static QVariant nestedVariant(const QSharedPointer<R> &field)
	{
		return field ? QVariant(field->toJson()) : QVariant(QJsonObject());
	}

	/* The property-system view of a list of records: one JSON object per element. */
	template <class R> static QVariantList listVariant(const QList<QSharedPointer<R>> &list)
	{
		QVariantList out;
		for (const auto &record : list)
			out.append(QVariant(record->toJson()));
		return out;
	}
};

/* A copy of `record` made through its JSON form (records are Qt objects and cannot be copied directly). */
template <class R> QSharedPointer<R> copyRecord(const R &record)
{
	auto copy = QSharedPointer<R>::create();
	copy->fromJson(record.toJson());
	return copy;
}
