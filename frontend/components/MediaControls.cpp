#include "components/MediaControls.hpp"

#include <zoz-source.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

MediaControls::MediaControls(QWidget *parent) : QWidget(parent)
{
	QHBoxLayout *layout = new QHBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	auto button = [this](const char *name, const char *iconClass, const char *icon) {
		QPushButton *b = new QPushButton(this);
		b->setObjectName(name);
		b->setProperty("class", iconClass);
		b->setIcon(QIcon(QString::fromLatin1(icon)));
		b->setFlat(true);
		return b;
	};
	/* One icon for both actions: the button toggles whatever state the source is in when clicked. */
	playPause = button("playPauseButton", "icon-media-play-pause", ":/res/images/media/media_play_pause.svg");
	stop = button("stopButton", "icon-media-stop", ":/res/images/media/media_stop.svg");
	restart = button("restartButton", "icon-media-restart", ":/res/images/media/media_restart.svg");
	layout->addWidget(playPause);
	layout->addWidget(stop);
	layout->addWidget(restart);

	auto withSource = [this](auto func) {
		zoz_source_t *source = GetSource();
		if (source) {
			func(source);
			zoz_source_release(source);
		}
	};
	connect(playPause, &QPushButton::clicked, this, [withSource]() {
		withSource([](zoz_source_t *source) {
			bool playing = zoz_source_media_get_state(source) == ZOZ_MEDIA_STATE_PLAYING;
			zoz_source_media_play_pause(source, playing);
		});
	});
	connect(stop, &QPushButton::clicked, this,
		[withSource]() { withSource([](zoz_source_t *source) { zoz_source_media_stop(source); }); });
	connect(restart, &QPushButton::clicked, this,
		[withSource]() { withSource([](zoz_source_t *source) { zoz_source_media_restart(source); }); });
}

MediaControls::~MediaControls()
{
	zoz_weak_source_release(weakSource);
}

void MediaControls::AttachSource(zoz_source_t *source)
{
	zoz_weak_source_release(weakSource);
	weakSource = source ? zoz_source_get_weak_source(source) : nullptr;
}

zoz_source_t *MediaControls::GetSource() const
{
	return weakSource ? zoz_weak_source_get_source(weakSource) : nullptr;
}

bool MediaControls::Serves(zoz_source_t *source) const
{
	return weakSource && source && zoz_weak_source_references(weakSource, source);
}
