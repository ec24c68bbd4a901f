#pragma once

#include <QMap>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>

#include <initializer_list>
#include <variant>

/* The chat server's entities: typed objects decoded from its entity strings. They are immutable once decoded and
 * travel between threads as shared pointers to const, so whoever holds one last frees it. */
class Entity {
public:
	Entity() = default;
	explicit Entity(const QString &entityName) : name(entityName) {}
	virtual ~Entity() = default;

	/* Fills the object from three hexadecimal length digits and a body; false when the length does not match. */
	virtual bool deserialize(const QString &text);

	/* Decodes one serialized list of the chat server (no length prefix). */
	static QVariantList decodeSerialized(const QString &text);

	QString name = QStringLiteral("Entity");

protected:
	/* One member an entity fills from an item of its body. */
	using Member = std::variant<QString *, int *, qint64 *>;

	/* The body of `text` decoded, or nothing when its length digits do not match its body. */
	static bool decodeBody(const QString &text, QVariantList *items);
	/* Decodes `text` and, when its body has at least `minItems` items, fills `members` from the items in order;
	 * false when the length digits do not match the body. */
	static bool decodeMembers(const QString &text, qsizetype minItems, std::initializer_list<Member> members);
};

/* A server notice; `code` tells what happened ("kill:a", "maintenance" when a live is ended by the service). */
class Alert : public Entity {
public:
	Alert() : Entity(QStringLiteral("Alert")) {}
	bool deserialize(const QString &text) override;

	QString text0;
	QString code;
};

class Channel : public Entity {
public:
	Channel() : Entity(QStringLiteral("Channel")) {}
	bool deserialize(const QString &text) override;

	QString text0;
	QString text1;
	QString text2;
	int number3 = 0;
	QString text4;
	QString visibility = QStringLiteral("public");
	QString text6;
	qint64 number7 = 0;
};

class ChannelCounter : public Entity {
public:
	ChannelCounter() : Entity(QStringLiteral("ChannelCounter")) {}
	bool deserialize(const QString &text) override;

	QString text0;
	/* The number of users in the live's chat channel. */
	int userCount = 0;
	int number2 = 0;
	int number3 = 0;
	int number4 = 0;
};

class Container : public Entity {
public:
	Container() : Entity(QStringLiteral("Node")) {}
	bool deserialize(const QString &text) override;

	QString text0;
	QString text1;
	QString text2;
};

class UserSocket : public Entity {
public:
	UserSocket() : Entity(QStringLiteral("UserSocket")) {}
	bool deserialize(const QString &text) override;

	QString text0;
	QString text1;
	QString text2;
};

/* A chat user. `levelWord` packs: bits 1-2 and 3-6 uninterpreted, 7-10 nickname badge type, 11-17 honour score. */
class User : public Entity {
public:
	User() : Entity(QStringLiteral("User")) {}
	bool deserialize(const QString &text) override;

	QString userKey;
	QString nick;
	QString profileUrl;
	int levelWord = 0;
	QString text4;
};

/* A user's membership of a channel. `flagsWord` packs: bits 2-3 role, 4-11 fan level, 12-13 top-fan place, 14
 * subscriber, 15 ghost persona; `nestedList` is a serialized list whose items 2 and 3 are the ghost's name and
 * picture. */
class UserChannel : public Entity {
public:
	UserChannel() : Entity(QStringLiteral("UserChannel")) {}
	bool deserialize(const QString &text) override;

	QString text0;
	int number1 = 0;
	int flagsWord = 0;
	QString nestedList;

	/* The ghost persona's name and picture address from the nested list ("" when missing or null). */
	QString ghostNick() const;
	QString ghostProfileUrl() const;
};

using EntityMap = QMap<QString, QSharedPointer<const Entity>>;
using AlertPtr = QSharedPointer<const Alert>;
using ChannelPtr = QSharedPointer<const Channel>;
using ChannelCounterPtr = QSharedPointer<const ChannelCounter>;
using ContainerPtr = QSharedPointer<const Container>;
using UserSocketPtr = QSharedPointer<const UserSocket>;
using UserPtr = QSharedPointer<const User>;
using UserChannelPtr = QSharedPointer<const UserChannel>;

/* Builds the entities of one entity string, keyed "container", "user", "user_socket", "user_channel", "channel",
 * "channel_counter" and "alert". */
EntityMap parseEntities(const QString &text);

/* The entity of type T stored under `key`, or null. */
template <typename T> QSharedPointer<const T> entityAs(const EntityMap &map, const QString &key)
{
	return map.value(key).template dynamicCast<const T>();
}

/* The integer code of a "me"/"sys" event key; 0 for keys outside the table. */
int chatEventCode(const QString &key);

/* Registers the entity pointer types for queued signals (once per process; any thread). */
void registerChatEntityTypes();

Q_DECLARE_METATYPE(AlertPtr)
Q_DECLARE_METATYPE(ChannelPtr)
Q_DECLARE_METATYPE(ChannelCounterPtr)
Q_DECLARE_METATYPE(ContainerPtr)
Q_DECLARE_METATYPE(UserSocketPtr)
Q_DECLARE_METATYPE(UserPtr)
Q_DECLARE_METATYPE(UserChannelPtr)
