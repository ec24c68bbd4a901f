/*
 * Converts records by walking their Qt properties at run time, so plain fields need no code of
 * their own. Reading acts as a merge: only keys present in the JSON can change a field.
 */
#include "tavix/records/JsonSerializable.hpp"

#include <QJsonValue>
#include <QMetaProperty>

QJsonObject JsonSerializable::toJson() const
{
	QJsonObject json;
	const QMetaObject *meta = metaObject();
	for (int i = 0; i < meta->propertyCount(); i++) {
		const QMetaProperty property = meta->property(i);
		const QLatin1String name(property.name());
		// QObject itself declares this property, so it would otherwise appear in every record's
		// JSON.
		if (name == QLatin1String("objectName"))
			continue;
		json.insert(name, QJsonValue::fromVariant(property.read(this)));
	}
	return json;
}

void JsonSerializable::fromJson(const QJsonObject &json)
{
	const QMetaObject *meta = metaObject();
	for (int i = 0; i < meta->propertyCount(); i++) {
		const QMetaProperty property = meta->property(i);
		const QLatin1String name(property.name());
		if (!json.contains(name))
			continue;
		// Views of nested records and lists have no setter; the overrides fill their members.
		if (!property.isWritable())
			continue;
		QVariant value = json.value(name).toVariant();
		/* A value that does not convert to the field's type leaves the field alone. */
		if (value.metaType() != property.metaType() && !value.convert(property.metaType()))
			continue;
		property.write(this, value);
	}
}
