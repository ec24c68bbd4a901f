/*
 * Builds the flat chat records from decoded entities and serialized gift payloads. Each builder
 * copies the sender's identity, unpacks the channel flags through fillFromChannel and adds what is
 * particular to its type. The gift builders return null for a payload that is too short, while a
 * talk record is always produced.
 */
#include "tavix/records/ChatRecords.hpp"

namespace {

/* The fields every builder takes from the sender's channel flags and nested list. */
void fillFromChannel(ChatMessage &m, const UserChannel &channel)
{
	// For example, 0x80A4 gives role 1, fan level 10, no subscription and a ghost. Bits 12-13 are
	// left to the callers, because fromTalk takes the rank from elsewhere.
	const int u = channel.flagsWord;
	m.chatRole = (u >> 2) & 3;
	m.fanLevel = (u >> 4) & 0xFF;
	m.subscriber = (u >> 14) & 1;
	m.ghost = ((u >> 15) & 1) != 0;
	const QVariantList nested = Entity::decodeSerialized(channel.nestedList);
	m.ghostNick = nested.value(2).toString();
	m.ghostProfileUrl = nested.value(3).toString();
}

} // namespace

ChatMessage ChatMessage::fromTalk(const QString &text, const User &user, const UserChannel &channel,
				  const std::array<qint64, 3> &topFanKeys)
{
	ChatMessage m;
	m.type = Talk;
	m.nick = user.nick;
	m.userKey = user.userKey;
	m.text = text;
	m.profileUrl = user.profileUrl;
	// For example, 102784 is 50 * 2048 + 3 * 128, so the honour score is 50 and the badge type 3.
	const int w = user.levelWord;
	m.levelBitsA = (w >> 1) & 3;
	m.levelBitsB = (w >> 3) & 0xF;
	m.levelType = (w >> 7) & 0xF;
	m.honorScore = (w >> 11) & 0x7F;
	fillFromChannel(m, channel);
	/* A key of 0 names nobody: an unreadable sender key never matches an empty place. */
	const qint64 key = user.userKey.toLongLong();
	// With places {7, 0, 9}, key 9 gets rank 3; a sender in no place keeps rank 0.
	for (int place = 0; key != 0 && place < 3; ++place) {
		if (topFanKeys[place] == key) {
			m.fanRank = place + 1;
			break;
		}
	}
	return m;
}

QSharedPointer<ChatMessage> ChatMessage::fromDonation(const QString &payload, const User &user,
						      const UserChannel &channel)
{
	const QVariantList l = Entity::decodeSerialized(payload);
	// This check makes the indexes 0 to 9 below valid.
	if (l.size() < 10)
		return {};
	auto m = QSharedPointer<ChatMessage>::create();
	m->type = Donation;
	// The user's own name stays here even for a ghost; readers must check the ghost fields
	// themselves, unlike with an item gift.
	m->nick = user.nick;
	m->userKey = user.userKey;
	m->profileUrl = user.profileUrl;
	fillFromChannel(*m, channel);
	m->fanRank = (channel.flagsWord >> 12) & 3;
	m->giftCount = l[0].toInt();
	m->giftName = l[1].toString();
	m->effectUrl = l[2].toString();
	m->displayType = l[3].toInt();
	m->giftKey = l[4].toString();
	m->comboCount = l[5].toInt();
	m->giftValueA = l[6].toInt();
	m->voiceUrl = l[7].toString();
	m->giftValueB = l[8].toInt();
	m->soundUrl = l[9].toString();
	/* A shorter payload keeps the initial values of the elements it lacks. */
	if (l.size() > 10)
		m->recipientName = l[10].toString();
	if (l.size() > 11)
		m->durationMs = l[11].toInt();
	if (l.size() > 12)
		m->effectFormat = l[12].toInt();
	return m;
}

QSharedPointer<ChatMessage> ChatMessage::fromItemGift(const QString &payload, const User &user,
						      const UserChannel &channel)
{
	const QVariantList l = Entity::decodeSerialized(payload);
	if (l.size() < 4)
		return {};
	auto m = QSharedPointer<ChatMessage>::create();
	m->type = ItemGift;
	m->userKey = user.userKey;
	fillFromChannel(*m, channel);
	m->fanRank = (channel.flagsWord >> 12) & 3;
	// This must follow fillFromChannel, which sets ghost and the ghost fields; before it, ghost is
	// still false and the real name would be used. The userKey stays the real one.
	m->nick = m->ghost ? m->ghostNick : user.nick;
	m->profileUrl = m->ghost ? m->ghostProfileUrl : user.profileUrl;
	m->giftName = l[0].toString();
	m->itemFlag = l[1].toBool();
	m->giftValueA = l[2].toInt();
	m->voiceUrl = l[3].toString();
	return m;
}
