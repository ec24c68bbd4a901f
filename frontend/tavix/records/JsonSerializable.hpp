#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

#include <type_traits>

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

	/* Writes `field` under `key` when it holds a record, else removes `key` (the base may have written it). */
	template <class R> static void writeNested(QJsonObject &json, const char *key, const QSharedPointer<R> &field)
	{
		if (field)
			json.insert(QLatin1String(key), field->toJson());
		else
			json.remove(QLatin1String(key));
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

	/* `json[key]` as a `T`, read as the JSON value gives it: empty or 0 when absent or of another type. */
	template <class T> static T takeValue(const QJsonObject &json, const char *key)
	{
		const QJsonValue value = json.value(QLatin1String(key));
		if constexpr (std::is_same_v<T, QString>)
			return value.toString();
		else {
			static_assert(std::is_same_v<T, int>, "a taken field is a QString or an int");
			return value.toInt();
		}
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

/* A record's fields are declared once, as a table: a macro taking three expanders and naming each field in
 * declaration order, F(type, name[, initial value]) for a plain field, N(record class, name) for a nested record and
 * L(record class, name) for a list of records. The name is the JSON key. The class then expands the table with one of
 * the record macros below; moc sees the properties they produce. */

#define TAVIX_PROPERTY_F(type, name, ...) Q_PROPERTY(type name MEMBER name)
#define TAVIX_PROPERTY_N(record, name) Q_PROPERTY(QVariant name READ name##_json)
#define TAVIX_PROPERTY_L(record, name) Q_PROPERTY(QVariantList name READ name##_json)
#define TAVIX_MEMBER_F(type, name, ...) type name{__VA_ARGS__};
#define TAVIX_MEMBER_N(record, name) QSharedPointer<record> name;
#define TAVIX_MEMBER_L(record, name) QList<QSharedPointer<record>> name;
#define TAVIX_VIEW_N(record, name)          \
	QVariant name##_json() const        \
	{                                   \
		return nestedVariant(name); \
	}
#define TAVIX_VIEW_L(record, name)        \
	QVariantList name##_json() const  \
	{                                 \
		return listVariant(name); \
	}
#define TAVIX_COUNT_F(type, name, ...) +1
#define TAVIX_WRITE_N(record, name) writeNested(json, #name, name);
#define TAVIX_WRITE_L(record, name) writeList(json, #name, name);
#define TAVIX_READ_N(record, name) readNested(json, #name, name);
#define TAVIX_READ_L(record, name) readList(json, #name, name);
#define TAVIX_TAKE_F(type, name, ...) name = takeValue<type>(json, #name);
#define TAVIX_NONE(...)

/* The plain fields as properties, the nested records and lists as read-only views of their JSON. */
#define TAVIX_FIELD_PROPERTIES(table) table(TAVIX_PROPERTY_F, TAVIX_PROPERTY_N, TAVIX_PROPERTY_L)
/* Only the plain fields as properties: nested records and lists stay members the property system does not see. */
#define TAVIX_PLAIN_PROPERTIES(table) table(TAVIX_PROPERTY_F, TAVIX_NONE, TAVIX_NONE)
/* One member per field, nested records and list elements held by shared pointers. */
#define TAVIX_FIELD_MEMBERS(table) table(TAVIX_MEMBER_F, TAVIX_MEMBER_N, TAVIX_MEMBER_L)
/* The read accessors of the views. */
#define TAVIX_FIELD_VIEWS(table) table(TAVIX_NONE, TAVIX_VIEW_N, TAVIX_VIEW_L)

/* The JSON of a record with nested records or lists: the plain fields through the base (when there are any), then
 * each nested record and list under its own key. */
#define TAVIX_FIELD_TO_JSON(table)                                                  \
	QJsonObject toJson() const override                                         \
	{                                                                           \
		QJsonObject json;                                                   \
		if constexpr ((0 table(TAVIX_COUNT_F, TAVIX_NONE, TAVIX_NONE)) > 0) \
			json = JsonSerializable::toJson();                          \
		table(TAVIX_NONE, TAVIX_WRITE_N, TAVIX_WRITE_L) return json;        \
	}

/* The two overrides of a record with nested records or lists: the plain fields go through the base (called first
 * when there are any), then each nested record and list under its own key. */
#define TAVIX_FIELD_JSON(table)                                                     \
	TAVIX_FIELD_TO_JSON(table)                                                  \
	void fromJson(const QJsonObject &json) override                             \
	{                                                                           \
		if constexpr ((0 table(TAVIX_COUNT_F, TAVIX_NONE, TAVIX_NONE)) > 0) \
			JsonSerializable::fromJson(json);                           \
		table(TAVIX_NONE, TAVIX_READ_N, TAVIX_READ_L)                       \
	}

/* A record of plain fields only. */
#define TAVIX_RECORD(table)           \
	TAVIX_FIELD_PROPERTIES(table) \
public:                               \
	TAVIX_FIELD_MEMBERS(table)

/* A record with nested records or lists, converted by the overrides of TAVIX_FIELD_JSON. */
#define TAVIX_NESTED_RECORD(table)    \
	TAVIX_FIELD_PROPERTIES(table) \
public:                               \
	TAVIX_FIELD_MEMBERS(table)    \
	TAVIX_FIELD_JSON(table)       \
private:                              \
	TAVIX_FIELD_VIEWS(table)

/* A record with nested records or lists that only its members hold (its plain fields alone are properties),
 * converted by the overrides of TAVIX_FIELD_JSON. */
#define TAVIX_MEMBER_NESTED_RECORD(table) \
	TAVIX_PLAIN_PROPERTIES(table)     \
public:                                   \
	TAVIX_FIELD_MEMBERS(table)        \
	TAVIX_FIELD_JSON(table)

/* A record with nested records or lists whose plain fields are taken as the JSON gives them (see takeValue), so
 * that an absent or mistyped member reads as empty rather than leaving the field as it was. */
#define TAVIX_TAKEN_RECORD(table)                               \
	TAVIX_FIELD_PROPERTIES(table)                           \
public:                                                         \
	TAVIX_FIELD_MEMBERS(table)                              \
	TAVIX_FIELD_TO_JSON(table)                              \
	void fromJson(const QJsonObject &json) override         \
	{                                                       \
		table(TAVIX_TAKE_F, TAVIX_READ_N, TAVIX_READ_L) \
	}                                                       \
                                                                \
private:                                                        \
	TAVIX_FIELD_VIEWS(table)

/* A record whose conversion is its own: the fields from the table, the two overrides defined in its source file. */
#define TAVIX_CUSTOM_RECORD(table)                       \
	TAVIX_FIELD_PROPERTIES(table)                    \
public:                                                  \
	TAVIX_FIELD_MEMBERS(table)                       \
	QJsonObject toJson() const override;             \
	void fromJson(const QJsonObject &json) override; \
                                                         \
private:                                                 \
	TAVIX_FIELD_VIEWS(table)

/* A copy of `record` made through its JSON form (records are Qt objects and cannot be copied directly). */
template <class R> QSharedPointer<R> copyRecord(const R &record)
{
	auto copy = QSharedPointer<R>::create();
	copy->fromJson(record.toJson());
	return copy;
}
