/*
 * Turns a server event's name and JSON arguments into one ChatEvent. decode() chooses by name and
 * checks the number and types of the arguments before it reads them. "me" and "sys" carry a key
 * and entities in one text, "talk" and "dn" have their entities in an argument of their own, and
 * the rest start from a serialized item list. The kind is set once the parts an event needs are
 * present, so receivers have to look at it before they use other members.
 */
#include "tavix/chat/ChatEvent.hpp"

#include <QJsonValue>

#include <cmath>
#include <tuple>
#include <utility>

namespace {

/* Splits at the first "|"; without one both halves are the whole text. */
std::pair<QString, QString> splitFirstBar(const QString &text)
{
	// Later bars belong to the second half: "a|b|c" gives "a" and "b|c".
	const qsizetype bar = text.indexOf(QLatin1Char('|'));
	if (bar < 0)
		return {text, text};
	return {text.left(bar), text.mid(bar + 1)};
}

bool allStrings(const QJsonArray &args, qsizetype count)
{
	for (qsizetype i = 0; i < count; ++i)
		if (!args.at(i).isString())
			return false;
	return true;
}

// JSON numbers arrive as doubles, so 3.0 passes while 3.5 and the text "3" do not.
bool isWholeNumber(const QJsonValue &v)
{
	if (!v.isDouble())
		return false;
	const double d = v.toDouble();
	return std::isfinite(d) && d == std::trunc(d);
}

// Handles the keys "1" (48), "9" (50) and "Ur" (54). A key without a bar is also parsed as
// entities, but one this short yields none, so the event stays None.
ChatEvent decodeMe(const QString &arg)
{
	ChatEvent e;
	const auto [key, rest] = splitFirstBar(arg);
	const EntityMap entities = parseEntities(rest);
	switch (chatEventCode(key)) {
	case 48:
		e.container = entityAs<Container>(entities, QStringLiteral("container"));
		e.user = entityAs<User>(entities, QStringLiteral("user"));
		e.userSocket = entityAs<UserSocket>(entities, QStringLiteral("user_socket"));
		// All three entities are required; with one absent or malformed the event is not reported.
		if (e.container && e.user && e.userSocket)
			e.kind = ChatEvent::Connected;
		break;
	case 50:
		e.alert = entityAs<Alert>(entities, QStringLiteral("alert"));
		if (e.alert)
			e.kind = ChatEvent::Error;
		break;
	case 54:
		e.user = entityAs<User>(entities, QStringLiteral("user"));
		if (e.user)
			e.kind = ChatEvent::UserUpdated;
		break;
	default:
		break;
	}
	return e;
}

// All entities are looked up first and each case then tests those it needs: "C0" is 12593, "CCr"
// 12598, "CU1" 12599, "CU0" 12600 and "CUK" 12601.
ChatEvent decodeSys(const QString &arg)
{
	ChatEvent e;
	const auto [key, rest] = splitFirstBar(arg);
	const EntityMap entities = parseEntities(rest);
	e.user = entityAs<User>(entities, QStringLiteral("user"));
	e.userChannel = entityAs<UserChannel>(entities, QStringLiteral("user_channel"));
	e.alert = entityAs<Alert>(entities, QStringLiteral("alert"));
	e.channel = entityAs<Channel>(entities, QStringLiteral("channel"));
	e.counter = entityAs<ChannelCounter>(entities, QStringLiteral("channel_counter"));
	switch (chatEventCode(key)) {
	case 12593:
		if (e.channel && e.alert)
			e.kind = ChatEvent::ChannelRemoved;
		break;
	case 12598:
		if (e.counter)
			e.kind = ChatEvent::ChannelCount;
		break;
	case 12599:
	case 12600:
		// Enter and exit need the same two entities and differ only in the code: 12599 is an
		// enter, 12600 an exit.
		if (e.userChannel && e.user)
			e.kind = chatEventCode(key) == 12599 ? ChatEvent::ChannelEnter : ChatEvent::ChannelExit;
		break;
	case 12601:
		if (e.userChannel && e.user && e.alert)
			e.kind = ChatEvent::ChannelKick;
		break;
	default:
		break;
	}
	// Entities that did arrive are dropped here, so an unreported event comes back with default
	// members.
	if (e.kind == ChatEvent::None)
		return ChatEvent();
	return e;
}

// The second item selects the layout of the rest. "400174001625002ab" decodes to 7, 6, true and
// "ab": a Trigger for live 7 with status true, text "ab" and user key -1. With another type, or
// too few items for the type, the kind stays None although vodKey and type are filled.
ChatEvent decodeCn(const QVariantList &l)
{
	ChatEvent e;
	if (l.size() < 2)
		return e;
	e.vodKey = l[0].toLongLong();
	e.type = l[1].toInt();
	if (e.type == 6 && l.size() >= 4) {
		e.kind = ChatEvent::Trigger;
		e.status = l[2].toBool();
		e.text = l[3].toString();
		// Type 6 has no user key among the items read; -1 tells that apart from the 0 an
		// unreadable key gives.
		e.userKey = -1;
	} else if ((e.type == 40 || e.type == 45) && l.size() >= 5) {
		e.kind = ChatEvent::Trigger;
		e.status = l[2].toBool();
		e.text = l[3].toString();
		e.userKey = l[4].toLongLong();
	} else if (e.type == 91 && l.size() >= 5) {
		/* Null and invalid items read as 0: no fan in that place. */
		e.kind = ChatEvent::TopFans;
		for (int i = 0; i < 3; ++i)
			e.topFanKeys[i] = l[2 + i].toLongLong();
	}
	return e;
}

} // namespace

ChatEvent ChatEvent::decode(const QString &name, const QJsonArray &args)
{
	if (name == QLatin1String("me") || name == QLatin1String("sys")) {
		if (args.isEmpty() || !args.at(0).isString())
			return ChatEvent();
		const QString arg = args.at(0).toString();
		return name == QLatin1String("me") ? decodeMe(arg) : decodeSys(arg);
	}
	if (name == QLatin1String("talk")) {
		// The first argument has to be a whole number for the event to be accepted, but its value
		// is not used.
		if (args.size() != 3 || !isWholeNumber(args.at(0)) || !args.at(1).isString() || !args.at(2).isString())
			return ChatEvent();
		ChatEvent e;
		// Without a bar the channel id and the text both become the whole argument.
		std::tie(e.channelId, e.text) = splitFirstBar(args.at(1).toString());
		const EntityMap entities = parseEntities(args.at(2).toString());
		e.user = entityAs<User>(entities, QStringLiteral("user"));
		e.userChannel = entityAs<UserChannel>(entities, QStringLiteral("user_channel"));
		if (e.user && e.userChannel)
			e.kind = Talk;
		return e.kind == None ? ChatEvent() : e;
	}
	if (name == QLatin1String("dn")) {
		// The first argument is checked to be a text but not read; the entities come from the
		// second, the payload from the third.
		if (args.size() != 3 || !allStrings(args, 3))
			return ChatEvent();
		ChatEvent e;
		const EntityMap entities = parseEntities(args.at(1).toString());
		e.user = entityAs<User>(entities, QStringLiteral("user"));
		e.userChannel = entityAs<UserChannel>(entities, QStringLiteral("user_channel"));
		e.text = args.at(2).toString();
		if (e.user && e.userChannel)
			e.kind = Donation;
		return e.kind == None ? ChatEvent() : e;
	}
	if (name == QLatin1String("cn")) {
		if (args.size() != 1 || !args.at(0).isString())
			return ChatEvent();
		return decodeCn(Entity::decodeSerialized(args.at(0).toString()));
	}
	if (name == QLatin1String("cun")) {
		if (args.isEmpty() || !args.at(0).isString())
			return ChatEvent();
		const QVariantList l = Entity::decodeSerialized(args.at(0).toString());
		// The list is indexed directly below, which is valid only for positions that exist, so its
		// size is tested first.
		if (l.size() < 2)
			return ChatEvent();
		ChatEvent e;
		e.vodKey = l[0].toLongLong();
		e.type = l[1].toInt();
		// A bookmark count is complete in the first argument. An item gift, type 21, also needs
		// the entities and payload from the next two, and any further arguments must be texts as
		// well.
		if (e.type == 12 && l.size() >= 3) {
			e.kind = BookMark;
			e.count = l[2].toInt();
			return e;
		}
		if (e.type == 21 && args.size() >= 3 && allStrings(args, args.size())) {
			const EntityMap entities = parseEntities(args.at(1).toString());
			e.user = entityAs<User>(entities, QStringLiteral("user"));
			e.userChannel = entityAs<UserChannel>(entities, QStringLiteral("user_channel"));
			e.text = args.at(2).toString();
			if (e.user && e.userChannel) {
				e.kind = ItemGift;
				return e;
			}
		}
		return ChatEvent();
	}
	if (name == QLatin1String("str")) {
		if (args.isEmpty() || !args.at(0).isString())
			return ChatEvent();
		const QVariantList l = Entity::decodeSerialized(args.at(0).toString());
		if (l.size() < 2)
			return ChatEvent();
		ChatEvent e;
		e.kind = Str;
		e.vodKey = l[0].toLongLong();
		e.status = l[1].toBool();
		return e;
	}
	if (name == QLatin1String("mng")) {
		if (args.size() < 2 || !args.at(0).isString() || !args.at(1).isString())
			return ChatEvent();
		const QVariantList l = Entity::decodeSerialized(args.at(0).toString());
		if (l.size() < 2)
			return ChatEvent();
		ChatEvent e;
		e.vodKey = l[0].toLongLong();
		e.type = l[1].toInt();
		// Type 1 is complete with two items; other types must bring their status as a third.
		if (e.type != 1 && l.size() < 3)
			return ChatEvent();
		e.kind = Mng;
		// For type 1 the third item may not exist, so it is not read and the status is false.
		e.status = e.type == 1 ? false : l[2].toBool();
		e.text = args.at(1).toString();
		return e;
	}
	return ChatEvent();
}
