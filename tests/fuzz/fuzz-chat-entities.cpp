// Chat server strings: the input is an entity string (the sender of a chat line, donation or item gift), a line
// break, and a serialized list (a gift or item payload, or the list of a "cn" event). The entities are built, the
// chat rows' records made from them as the chat panel makes them, and the list decoded on its own and as each
// payload. Nothing may crash, and every entity must be stored under the key of its own kind.

#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "tavix/records/ChatEntities.hpp"
#include "tavix/records/ChatRecords.hpp"

#include <array>

namespace {

template <typename T> QSharedPointer<const T> typed(const EntityMap &map, const char *key)
{
	const QSharedPointer<const Entity> stored = map.value(QLatin1String(key));
	QSharedPointer<const T> entity = entityAs<T>(map, QLatin1String(key));
	if (stored && !entity)
		abort();
	return entity;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_qt_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
	const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
	const QString entities = lineBreak < 0 ? text : text.left(lineBreak);
	const QString list = lineBreak < 0 ? QString() : text.mid(lineBreak + 1);

	const EntityMap map = parseEntities(entities);
	if (map.size() > 7)
		abort();
	typed<Container>(map, "container");
	typed<UserSocket>(map, "user_socket");
	typed<Channel>(map, "channel");
	typed<ChannelCounter>(map, "channel_counter");
	typed<Alert>(map, "alert");
	const UserPtr user = typed<User>(map, "user");
	const UserChannelPtr channel = typed<UserChannel>(map, "user_channel");

	const QVariantList items = Entity::decodeSerialized(list);
	for (const QVariant &item : items) {
		(void)item.toLongLong();
		(void)item.toString();
	}
	(void)chatEventCode(entities.left(entities.indexOf(QLatin1Char('|'))));

	if (user && channel) {
		(void)channel->ghostNick();
		(void)channel->ghostProfileUrl();
		std::array<qint64, 3> topFans{0, 0, 0};
		for (int i = 0; i < 3 && i + 2 < items.size(); ++i)
			topFans[size_t(i)] = items[i + 2].toLongLong();
		const ChatMessage talk = ChatMessage::fromTalk(list, *user, *channel, topFans);
		if (talk.fanRank < 0 || talk.fanRank > 3)
			abort();
		const QSharedPointer<ChatMessage> donation = ChatMessage::fromDonation(list, *user, *channel);
		if (donation && items.size() < 10)
			abort();
		const QSharedPointer<ChatMessage> gift = ChatMessage::fromItemGift(list, *user, *channel);
		if (gift && items.size() < 4)
			abort();
	}
	return 0;
}
