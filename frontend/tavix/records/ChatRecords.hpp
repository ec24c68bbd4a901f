#pragma once

#include "tavix/records/ChatEntities.hpp"

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <array>

/* One chat line (type 0), donation (1) or item gift (4) as the chat rows and effect players read it. Records are
 * built once and shared read-only (ChatMessagePtr), so a row and an effect player may hold the same one. */
struct ChatMessage {
	enum Type { Talk = 0, Donation = 1, ItemGift = 4 };

	int type = Talk;
	QString text;
	QString nick;
	QString userKey;
	QString profileUrl;
	int levelBitsA = 0;
	int levelBitsB = 0;
	int honorScore = 0;
	int levelType = 0;
	int chatRole = 0;
	int fanLevel = 0;
	int fanRank = 0;
	int subscriber = 0;
	int giftCount = 0;
	QString giftName;
	QString effectUrl;
	int displayType = -1;
	QString giftKey;
	int comboCount = -1;
	bool itemFlag = false;
	int giftValueA = -1;
	QString voiceUrl;
	int giftValueB = -1;
	QString soundUrl;
	QString recipientName;
	int durationMs = 0;
	int effectFormat = 1;
	bool ghost = false;
	QString ghostNick;
	QString ghostProfileUrl;

	/* The record of a chat line of `user` in `channel`; `topFanKeys` are the live's places 1-3 (0 = none). */
	static ChatMessage fromTalk(const QString &text, const User &user, const UserChannel &channel,
				    const std::array<qint64, 3> &topFanKeys);
	/* The record of a donation from its gift payload; null when the payload has fewer than 10 elements. */
	static QSharedPointer<ChatMessage> fromDonation(const QString &payload, const User &user,
							const UserChannel &channel);
	/* The record of an item gift from its item payload; null when the payload has fewer than 4 elements. */
	static QSharedPointer<ChatMessage> fromItemGift(const QString &payload, const User &user,
							const UserChannel &channel);
};

using ChatMessagePtr = QSharedPointer<const ChatMessage>;

Q_DECLARE_METATYPE(ChatMessagePtr)
