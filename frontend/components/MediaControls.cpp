#include "components/MediaControls.hpp"

#include <zoz-source.h>

#include <QHBoxLayout>
#include <QPushButton>

MediaControls::MediaControls(QWidget *parent) : QWidget(parent)
{
	QHBoxLayout *layout = new QHBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	playPause = new QPushButton(this);
	playPause->setObjectName("playPauseButton");
	stop = new QPushButton(this);
	stop->setObjectName("stopButton");
	restart = new QPushButton(this);
	restart->setObjectName("restartButton");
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
