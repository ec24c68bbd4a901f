#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/* The chat server's entities as the chat client hands them to its receivers; the client owns them, receivers neither
 * keep nor free them. */

class Container {
public:
	QStringList texts;
};

class User {
public:
	QStringList texts;
};

class UserSocket {
public:
	QStringList texts;
};

class UserChannel {
public:
	QStringList texts;
};

class Channel {
public:
	QStringList texts;
};

/* A server notice; its second text is the reason code (e.g. "kill:a" for an administrator's stop). */
class Alert {
public:
	QStringList texts;
	QString reason() const { return texts.value(1); }
};

/* A channel's counters; the first is the viewer count. */
class ChannelCounter {
public:
	QList<int> counts;
	int viewers() const { return counts.value(0); }
};
