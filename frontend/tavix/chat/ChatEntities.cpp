/*
 * Decodes the chat server's length-prefixed text into typed values and entity objects.
 * parseEntities cuts a text into entities by their letter and length and hands each known one to
 * its deserialize(), which checks the frame with decodeBody and takes its fields by position from
 * the list decodeSerialized returns. Lengths are three hexadecimal digits counting characters, and
 * the same digits frame both entities and list items. The event names' numeric codes and the
 * metatype registration for the entity pointers are kept here as well.
 */
#include "tavix/chat/ChatEntities.hpp"

#include <QHash>
#include <QLoggingCategory>

#include <functional>
#include <limits>
#include <mutex>

Q_LOGGING_CATEGORY(lcChatEntities, "tavix.chat.entities")

namespace {

/* The three hexadecimal digits at `pos` (fewer when the text ends sooner); 0 when they do not parse. */
int lengthAt(const QString &text, qsizetype pos)
{
	// toInt accepts a sign, so "-12" gives -18; callers have to test for a negative length before
	// they move on by it.
	bool ok = false;
	const int value = text.mid(pos, 3).toInt(&ok, 16);
	return ok ? value : 0;
}

} // namespace

// Reads items one after another: "0" to "3" are complete in one character (empty, null, true,
// false), other types are followed by a length and that many characters. "240031235002ab" gives
// true, 123 and "ab". A last item cut short keeps the characters that are there.
QVariantList Entity::decodeSerialized(const QString &text)
{
	QVariantList items;
	const qsizetype size = text.size();
	qsizetype p = 0;
	while (p < size) {
		const QChar type = text.at(p);
		if (type == QLatin1Char('0')) {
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
			// The length digits stay in front of the content, so "A0042300" yields "0042300", the
			// framed form decodeBody takes.
			items.append(text.mid(p + 1, qsizetype(length) + 3));
		} else {
			items.append(text.mid(p + 4, length));
		}
		// The step is at least four even when the length did not parse and reads as 0, so the loop
		// moves on with every item.
		p += 4 + qsizetype(length);
	}
	return items;
}

// Accepts only a text whose length digits match the rest exactly: "0042300" announces four
// characters and has four, giving true, false and two empty items. On false `items` is left
// untouched.
bool Entity::decodeBody(const QString &text, QVariantList *items)
{
	if (text.size() < 3)
		return false;
	bool ok = false;
	// Parsed here instead of through lengthAt, which would turn unreadable digits into a valid
	// length of 0.
	const int length = text.left(3).toInt(&ok, 16);
	if (!ok || length != text.size() - 3)
		return false;
	*items = decodeSerialized(text.mid(3));
	return true;
}

// The base version checks the frame and logs a bad one; it stores nothing. The overrides below
// report a bad frame through their result alone.
bool Entity::deserialize(const QString &text)
{
	QVariantList items;
	if (!decodeBody(text, &items)) {
		qCWarning(lcChatEntities) << "Invalid serialized input!";
		return false;
	}
	return true;
}

bool Alert::deserialize(const QString &text)
{
	QVariantList l;
	if (!decodeBody(text, &l))
		return false;
	// Too few items still count as success and leave the fields as they were, so true means a
	// well-formed frame, not filled fields. The other entities follow the same rule with their own
	// minimum; extra items are ignored.
	if (l.size() >= 2) {
		text0 = l[0].toString();
		code = l[1].toString();
	}
	return true;
}

bool Channel::deserialize(const QString &text)
{
	QVariantList l;
	if (!decodeBody(text, &l))
		return false;
	if (l.size() >= 7) {
		text0 = l[0].toString();
		text1 = l[1].toString();
		text2 = l[2].toString();
		number3 = l[3].toInt();
		text4 = l[4].toString();
		visibility = l[5].toString();
		text6 = l[6].toString();
		// The eighth item is optional: a list of seven fills the other fields and leaves number7
		// unchanged.
		if (l.size() >= 8)
			number7 = l[7].toLongLong();
	}
	return true;
}

bool ChannelCounter::deserialize(const QString &text)
{
	QVariantList l;
	if (!decodeBody(text, &l))
		return false;
	if (l.size() >= 5) {
		text0 = l[0].toString();
		userCount = l[1].toInt();
		number2 = l[2].toInt();
		number3 = l[3].toInt();
		number4 = l[4].toInt();
	}
	return true;
}

bool Container::deserialize(const QString &text)
{
	QVariantList l;
	if (!decodeBody(text, &l))
		return false;
	if (l.size() >= 3) {
		text0 = l[0].toString();
		text1 = l[1].toString();
		text2 = l[2].toString();
	}
	return true;
}

bool UserSocket::deserialize(const QString &text)
{
	QVariantList l;
	if (!decodeBody(text, &l))
		return false;
	if (l.size() >= 3) {
		text0 = l[0].toString();
		text1 = l[1].toString();
		text2 = l[2].toString();
	}
	return true;
}

bool User::deserialize(const QString &text)
{
	QVariantList l;
	if (!decodeBody(text, &l))
		return false;
	if (l.size() >= 5) {
		userKey = l[0].toString();
		nick = l[1].toString();
		profileUrl = l[2].toString();
		levelWord = l[3].toInt();
		text4 = l[4].toString();
	}
	return true;
}

bool UserChannel::deserialize(const QString &text)
{
	QVariantList l;
	if (!decodeBody(text, &l))
		return false;
	if (l.size() >= 4) {
		text0 = l[0].toString();
		number1 = l[1].toInt();
		flagsWord = l[2].toInt();
		nestedList = l[3].toString();
	}
	return true;
}

// value() gives an invalid item when the nested list is too short, so a missing nick reads as an
// empty text. The list is decoded again at each call.
QString UserChannel::ghostNick() const
{
	return decodeSerialized(nestedList).value(2).toString();
}

QString UserChannel::ghostProfileUrl() const
{
	return decodeSerialized(nestedList).value(3).toString();
}

// In "Q00C5002ab5002cd" the letter selects Alert, 00C announces 12 characters and the entity ends
// at 16; its two texts are "ab" and "cd". Letters not in the table are stepped over by their
// length.
EntityMap parseEntities(const QString &text)
{
	struct Kind {
		char letter;
		const char *key;
		std::function<Entity *()> make;
	};
	static const Kind kinds[] = {
		{'D', "container", [] { return new Container; }},
		{'G', "user", [] { return new User; }},
		{'H', "user_socket", [] { return new UserSocket; }},
		{'I', "user_channel", [] { return new UserChannel; }},
		{'J', "channel", [] { return new Channel; }},
		{'P', "channel_counter", [] { return new ChannelCounter; }},
		{'Q', "alert", [] { return new Alert; }},
	};

	EntityMap map;
	const qsizetype size = text.size();
	qsizetype p = 0;
	while (p < size - 4) {
		const QChar letter = text.at(p);
		const int length = lengthAt(text, p + 1);
		if (length < 0)
			break;
		const qsizetype end = p + 4 + length;
		// An entity that claims more characters than are left ends the parsing; those read before
		// it are still returned.
		if (end > size)
			break;
		for (const Kind &kind : kinds) {
			if (letter != QLatin1Char(kind.letter))
				continue;
			// The shared pointer owns the object from the start, so one that fails to deserialize
			// is freed at the end of this block.
			QSharedPointer<Entity> entity(kind.make());
			// The length digits are passed along with the body, because decodeBody checks them
			// against it.
			if (entity->deserialize(text.mid(p + 1, qsizetype(length) + 3)))
				map.insert(QString::fromLatin1(kind.key), entity);
			break;
		}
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
	// An unknown key gives 0, which no table entry uses, so a switch over the codes ends in its
	// default branch.
	return table.value(key, 0);
}

// Registration lets queued signals carry these pointers between threads. It may be called
// repeatedly and from several threads; the work is done once.
void registerChatEntityTypes()
{
	static std::once_flag once;
	std::call_once(once, [] {
		qRegisterMetaType<AlertPtr>();
		qRegisterMetaType<ChannelPtr>();
		qRegisterMetaType<ChannelCounterPtr>();
		qRegisterMetaType<ContainerPtr>();
		qRegisterMetaType<UserSocketPtr>();
		qRegisterMetaType<UserPtr>();
		qRegisterMetaType<UserChannelPtr>();
	});
}
