#pragma once

/* A gift's sound or voice clip player. Its media player and audio output are made with its first clip: the media
 * back end they start (its libraries, plug-ins and threads) is not loaded while no gift plays a sound. */

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;

class ClipPlayer : public QObject {
	Q_OBJECT

public:
	explicit ClipPlayer(QObject *parent = nullptr);

	/* Plays the local file at full volume from its start, replacing the clip playing (the same file given again
	 * plays again); an empty path stops and clears the clip. */
	void play(const QString &path);
	void stop();
	/* The media player, made now if no clip was played yet. */
	QMediaPlayer *player();

signals:
	/* The clip could not be played. */
	void failed(const QString &reason);

private:
	QMediaPlayer *media = nullptr;
	QAudioOutput *output = nullptr;
};
