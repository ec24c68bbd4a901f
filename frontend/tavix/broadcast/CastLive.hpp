#pragma once

#include <QString>

#include <functional>

class QObject;

/* Whether a live is running (the studio's stream output is active). */
bool castLiveRunning();
/* Replaces the question asked by castLiveRunning (for windowless runs and tests); empty restores it. */
void setCastLiveProbe(std::function<bool()> probe);

/* What a change of the running live sends: its topic, title, gift voice and private mode. */
struct LiveUpdate {
	QString themeCd;
	QString subject;
	bool giftVoice = false;
	bool privateOn = false;
	QString password;
};

/* Sends the live update for the current live; once the service took it the service state holds what was sent
 * (even if `context` is gone), then `done(true, {})`; on failure `done(false, message)`. `done` runs only while
 * `context` lives. */
void sendLiveUpdate(const LiveUpdate &update, QObject *context,
		    std::function<void(bool ok, const QString &message)> done);
