/*
 * Decodes the chat server's length-prefixed entity strings into typed objects. parseEntities cuts
 * the string into records of a letter, three hexadecimal length digits and a body, makes the
 * object for a known letter and lets it read its own body. That body passes through decodeBody,
 * which checks the length, and decodeSerialized, which splits it into items; decodeMembers then
 * copies the items into fields by position. One macro table drives object creation, the
 * deserialize bodies and the metatype registration.
 */
#include "tavix/records/ChatEntities.hpp"

#include <QHash>
#include <QLoggingCategory>

#include <limits>
#include <mutex>
#include <type_traits>

Q_LOGGING_CATEGORY(lcChatEntities, "tavix.chat.entities")

namespace {

/* The three hexadecimal digits at `pos` (fewer when the text ends sooner); 0 when they do not parse. */
int lengthAt(const QString &text, qsizetype pos)
{
	// toInt accepts a sign, so "-01" yields -1; this is why the callers test for a negative
	// length.
	bool ok = false;
	const int value = text.mid(pos, 3).toInt(&ok, 16);
	return ok ? value : 0;
}

} // namespace

QVariantList Entity::decodeSerialized(const QString &text)
{
	// Tags 0 to 3 stand alone; other tags are followed by three length digits and that many
	// characters. "2400242" gives true and then the int 42: p moves to 1, then by 4 + 2 to the end
	// at 7.
	QVariantList items;
	const qsizetype size = text.size();
	qsizetype p = 0;
	while (p < size) {
		const QChar type = text.at(p);
		if (type == QLatin1Char('0')) {
			// A null still takes a place in the list, because callers read the items by index.
			items.append(QVariant());
			p += 1;
			continue;
		}
		if (type == QLatin1Char('1')) {
			items.append(QVariant::fromValue(nullptr));
			p += 1;
			continue;
		}
		if (type == QLatin1Char('2') || type == QLatin1Char('3')) {
			items.append(type == QLatin1Char('2'));
			p += 1;
			continue;
		}
		const int length = lengthAt(text, p + 1);
		/* A negative length would move backwards: the list ends here. */
		if (length < 0)
			break;
		if (type == QLatin1Char('4')) {
			/* Keys of users and lives exceed 32 bits: such numbers are kept whole as 64-bit items. */
			bool ok = false;
			const qint64 value = text.mid(p + 4, length).toLongLong(&ok, 10);
			if (!ok)
				items.append(0);
			else if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
				items.append(int(value));
			else
				items.append(value);
		} else if (type == QLatin1Char('A')) {
			// The length digits stay in the item, which gives it the form decodeBody expects:
			// "A0012" becomes "0012".
			items.append(text.mid(p + 1, qsizetype(length) + 3));
		} else {
			items.append(text.mid(p + 4, length));
		}
		// A length beyond the text yields a cut item, since mid() stops at the end; p then passes
		// size and the loop ends.
		p += 4 + qsizetype(length);
	}
	return items;
}

bool Entity::decodeBody(const QString &text, QVariantList *items)
{
	if (text.size() < 3)
		return false;
	bool ok = false;
	// The digits must count the whole rest, so "0012" passes and "00122" fails. On failure *items
	// is left untouched.
	const int length = text.left(3).toInt(&ok, 16);
	if (!ok || length != text.size() - 3)
		return false;
	*items = decodeSerialized(text.mid(3));
	return true;
}

bool Entity::decodeMembers(const QString &text, qsizetype minItems, std::initializer_list<Member> members)
{
	QVariantList items;
	if (!decodeBody(text, &items))
		return false;
	// A short body is still a success: the object keeps its initial values and parseEntities
	// stores it. With enough items, a null one overwrites the initial value, so a Channel's
	// "public" visibility becomes "".
	if (items.size() < minItems)
		return true;
	qsizetype i = 0;
	for (const Member &member : members) {
		// A Channel with seven items stops here before its eighth member, and number7 stays 0.
		if (i == items.size())
			break;
		const QVariant &item = items[i++];
		std::visit(
			[&item](auto *field) {
				using T = std::remove_pointer_t<decltype(field)>;
				if constexpr (std::is_same_v<T, QString>)
					*field = item.toString();
				else if constexpr (std::is_same_v<T, int>)
					*field = item.toInt();
				else
					*field = item.toLongLong();
			},
			member);
	}
	return true;
}

bool Entity::deserialize(const QString &text)
{
	// The base class has no members to fill, so the items are dropped and only the length check
	// counts.
	QVariantList items;
	if (!decodeBody(text, &items)) {
		qCWarning(lcChatEntities) << "Invalid serialized input!";
		return false;
	}
	return true;
}

/* Every entity kind: its letter in an entity string, its key in the map of parseEntities, its class, how many items
 * its body needs for any member to be filled, and the members it takes from the items in order (a Channel also takes
 * its eighth item when the body has one). */
#define CHAT_ENTITY_KINDS(K)                                                                                   \
	K('D', "container", Container, 3, &text0, &text1, &text2)                                              \
	K('G', "user", User, 5, &userKey, &nick, &profileUrl, &levelWord, &text4)                              \
	K('H', "user_socket", UserSocket, 3, &text0, &text1, &text2)                                           \
	K('I', "user_channel", UserChannel, 4, &text0, &number1, &flagsWord, &nestedList)                      \
	K('J', "channel", Channel, 7, &text0, &text1, &text2, &number3, &text4, &visibility, &text6, &number7) \
	K('P', "channel_counter", ChannelCounter, 5, &text0, &userCount, &number2, &number3, &number4)         \
	K('Q', "alert", Alert, 2, &text0, &code)

#define CHAT_ENTITY_DESERIALIZE(letter, key, Class, minItems, ...)   \
	bool Class::deserialize(const QString &text)                 \
	{                                                            \
		return decodeMembers(text, minItems, {__VA_ARGS__}); \
	}
// The member addresses are taken inside each class's own deserialize, so they point into the
// object being read.
CHAT_ENTITY_KINDS(CHAT_ENTITY_DESERIALIZE)

QString UserChannel::ghostNick() const
{
	// The list is decoded again on each call; value() gives an invalid variant past its end, which
	// reads as "".
	return decodeSerialized(nestedList).value(2).toString();
}

QString UserChannel::ghostProfileUrl() const
{
	return decodeSerialized(nestedList).value(3).toString();
}

EntityMap parseEntities(const QString &text)
{
	struct Kind {
		char letter;
		const char *key;
		Entity *(*make)();
	};
#define CHAT_ENTITY_KIND_ROW(letter, key, Class, ...) {letter, key, []() -> Entity * { return new Class; }},
	static const Kind kinds[] = {CHAT_ENTITY_KINDS(CHAT_ENTITY_KIND_ROW)};
#undef CHAT_ENTITY_KIND_ROW

	EntityMap map;
	const qsizetype size = text.size();
	qsizetype p = 0;
	// A record needs its four leading characters and at least one more; for a shorter text the
	// signed bound is negative or 0 and the map stays empty.
	while (p < size - 4) {
		const QChar letter = text.at(p);
		const int length = lengthAt(text, p + 1);
		if (length < 0)
			break;
		const qsizetype end = p + 4 + length;
		// A cut record ends the parse, but the entities before it are kept.
		if (end > size)
			break;
		for (const Kind &kind : kinds) {
			if (letter != QLatin1Char(kind.letter))
				continue;
			QSharedPointer<Entity> entity(kind.make());
			// The text passed on starts at the length digits. Digits that do not parse count as
			// length 0 above but fail here, so nothing is stored. A repeated letter replaces the
			// earlier entity.
			if (entity->deserialize(text.mid(p + 1, qsizetype(length) + 3)))
				map.insert(QString::fromLatin1(kind.key), entity);
			break;
		}
		// Records with an unknown letter are skipped by their length too.
		p = end;
	}
	return map;
}

int chatEventCode(const QString &key)
{
	/* 48-57 are the characters "0"-"9"; 12592-12601 are "10"-"19" with the first character in the high byte. */
	static const QHash<QString, int> table = {
		{QStringLiteral("1"), 48},       {QStringLiteral("2"), 49},       {QStringLiteral("9"), 50},
		{QStringLiteral("TR"), 51},      {QStringLiteral("US1"), 52},     {QStringLiteral("US0"), 53},
		{QStringLiteral("Ur"), 54},      {QStringLiteral("UCr"), 55},     {QStringLiteral("UC1"), 56},
		{QStringLiteral("UC0"), 57},     {QStringLiteral("C1"), 12592},   {QStringLiteral("C0"), 12593},
		{QStringLiteral("USC1"), 12594}, {QStringLiteral("USC0"), 12595}, {QStringLiteral("USCK"), 12596},
		{QStringLiteral("Cr"), 12597},   {QStringLiteral("CCr"), 12598},  {QStringLiteral("CU1"), 12599},
		{QStringLiteral("CU0"), 12600},  {QStringLiteral("CUK"), 12601},
	};
	return table.value(key, 0);
}

void registerChatEntityTypes()
{
	static std::once_flag once;
#define CHAT_ENTITY_REGISTER(letter, key, Class, ...) qRegisterMetaType<QSharedPointer<const Class>>();
	// A new row in the table also needs its Q_DECLARE_METATYPE in the header.
	std::call_once(once, [] { CHAT_ENTITY_KINDS(CHAT_ENTITY_REGISTER) });
#undef CHAT_ENTITY_REGISTER
}
