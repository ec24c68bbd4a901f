#include "tavix/effects/ClipPlayer.hpp"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

ClipPlayer::ClipPlayer(QObject *parent) : QObject(parent) {}

QMediaPlayer *ClipPlayer::player()
{
	if (!media) {
		/* One audio output per player: an output serves a single player. */
		output = new QAudioOutput(this);
		media = new QMediaPlayer(this);
		media->setAudioOutput(output);
		connect(media, &QMediaPlayer::errorOccurred, this,
			[this](QMediaPlayer::Error, const QString &text) { emit failed(text); });
	}
	return media;
}

void ClipPlayer::play(const QString &path)
{
	if (path.isEmpty() && !media)
		return;
	QMediaPlayer *clip = player();
	clip->stop();
	/* A cleared source first, so the same file given twice is loaded again. */
	clip->setSource(QUrl());
	if (path.isEmpty())
		return;
	output->setVolume(1.0f);
	clip->setSource(QUrl::fromLocalFile(path));
	clip->play();
}

void ClipPlayer::stop()
{
	if (media)
		media->stop();
}
