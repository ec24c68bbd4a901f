#pragma once

#include "tavix/records/ChatEntities.hpp"

#include <QJsonArray>
#include <QMetaType>
#include <QString>

#include <array>

/* One chat-server event decoded into what its signal carries. Entity members travel as shared pointers, so the value
 * may be copied between threads and dropped anywhere. */
struct ChatEvent {
	enum Kind {
		None,
		Connected,
		Error,
		UserUpdated,
		ChannelRemoved,
		ChannelCount,
		ChannelEnter,
		ChannelExit,
		ChannelKick,
		Talk,
		Donation,
		Trigger,
		TopFans,
		Str,
		Mng,
		BookMark,
		ItemGift,
	};

	Kind kind = None;
	/* talk: channel id and text; dn and item gifts: the payload in text; cn: the nick; mng: the message. */
	QString channelId;
	QString text;
	qint64 vodKey = 0;
	int type = 0;
	bool status = false;
	qint64 userKey = 0;
	int count = 0;
	std::array<qint64, 3> topFanKeys{0, 0, 0};
	ContainerPtr container;
	UserPtr user;
	UserSocketPtr userSocket;
	UserChannelPtr userChannel;
	ChannelPtr channel;
	ChannelCounterPtr counter;
	AlertPtr alert;

	/* Decodes the event `name` with its arguments; kind None when the event is unknown, malformed or emits
	 * nothing. */
	static ChatEvent decode(const QString &name, const QJsonArray &args);
};

Q_DECLARE_METATYPE(ChatEvent)
