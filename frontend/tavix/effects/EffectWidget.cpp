/*
 * Plays queued donations and item gifts one at a time on an overlay. addEffect queues a record and
 * playNextEffect takes it out; a donation's file is fetched first, then onEffectFileReady shows it
 * as video, animation or still picture, while an item gift shows just the label for a fixed time.
 * `running` tells what is on screen and is None while a file is awaited. endEffect closes whatever
 * ran and schedules the next record, and currentEffect numbers the turns so that a late download
 * cannot start in another record's turn.
 */
#include "tavix/effects/EffectWidget.hpp"

#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/effects/EffectLabelWidget.hpp"
#include "tavix/effects/EffectPlayback.hpp"

#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcEffectOverlay, "tavix.effects.overlay")

EffectWidget::EffectWidget(QWidget *parent, DownloadAssetManager *assets)
    : QWidget(parent), downloader(assets ? assets : DownloadAssetManager::instance())
{
	// Queued calls made by name copy their arguments through the meta-type system, so this name
	// has to match the one given to Q_ARG.
	qRegisterMetaType<ChatMessagePtr>("ChatMessagePtr");
	qRegisterMetaType<pag::FrameData>("pag::FrameData");

	setObjectName(QStringLiteral("EffectWidget"));
	setWindowTitle(QStringLiteral("Form"));
	resize(574, 844);
	setMinimumSize(400, 140);
	setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
	auto *outer = new QVBoxLayout(this);
	outer->setObjectName(QStringLiteral("verticalLayout"));
	outer->setContentsMargins(0, 0, 0, 0);
	outer->setSpacing(0);
	scrollArea = new QScrollArea(this);
	scrollArea->setObjectName(QStringLiteral("scrollArea"));
	scrollArea->setFrameShape(QFrame::NoFrame);
	scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scrollArea->setWidgetResizable(true);
	scrollArea->setStyleSheet(QStringLiteral(
		"#scrollArea {\n    background-color: transparent;\n\tborder: none;\n\tborder-radius: 0px;\n}"));
	auto *contents = new QWidget;
	contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
	contents->setStyleSheet(
		QStringLiteral("#scrollAreaWidgetContents {\n    background-color: transparent;\n\tborder: "
			       "none;\n\tborder-radius: 0px;\n}"));
	auto *inner = new QVBoxLayout(contents);
	inner->setObjectName(QStringLiteral("verticalLayout_2"));
	inner->setContentsMargins(0, 0, 0, 0);
	inner->setSpacing(0);
	effectOutput = new QLabel(contents);
	effectOutput->setObjectName(QStringLiteral("effectOutput"));
	inner->addWidget(effectOutput);
	// The expanding spacer takes the spare height, which keeps the output at the top while its
	// fixed height changes from effect to effect.
	inner->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	scrollArea->setWidget(contents);
	outer->addWidget(scrollArea);
	for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(scrollArea), contents}) {
		w->setAttribute(Qt::WA_TranslucentBackground);
		w->setAutoFillBackground(false);
	}
	scrollArea->viewport()->setAutoFillBackground(false);

	/* The renderer stays on the UI thread with its frame timer; it needs no thread of its own. */
	pagRenderer = new pag::PAGRenderer(this);
	connect(pagRenderer, &pag::PAGRenderer::frameReady, this, &EffectWidget::processPagFrame);
	connect(pagRenderer, &pag::PAGRenderer::mediaStatusChanged, this, [this](int, int height) {
		if (running == Running::Animation)
			effectOutput->setFixedHeight(height);
	});
	connect(pagRenderer, &pag::PAGRenderer::playbackStateChanged, this, [this](int state) {
		if (state != 0 || running != Running::Animation)
			return;
		const quint64 effect = currentEffect;
		// endEffect queues playNextEffect before the hide is queued here. A label shown by the
		// next record is queued later still, so this hide cannot wipe it out.
		endEffect(effect, true);
		QMetaObject::invokeMethod(this, "effectLabelVisible", Qt::QueuedConnection, Q_ARG(bool, false),
					  Q_ARG(ChatMessagePtr, ChatMessagePtr()));
	});
	connect(pagRenderer, &pag::PAGRenderer::loadFailed, this, [this](const QString &, const QString &) {
		if (running != Running::Animation)
			return;
		/* The renderer has logged why; the effect is skipped. */
		endEffect(currentEffect, true);
		if (effectLabel)
			effectLabel->hide();
	});

	effectLabel = new EffectLabelWidget(this);
	effectLabel->hide();

	playback = new EffectPlayback(this);
	connect(playback, &EffectPlayback::videoFrameReady, this, &EffectWidget::showVideoFrame);
	// The completed flag is ignored: a failed or timed-out video moves the queue on just like one
	// played to its end.
	connect(playback, &EffectPlayback::videoEnded, this, [this](bool) {
		if (running == Running::Video)
			endEffect(currentEffect, true);
	});

	effectTimer = new QTimer(this);
	effectTimer->setSingleShot(true);
	connect(effectTimer, &QTimer::timeout, this, [this] {
		// One timer has two jobs: a watchdog for animations, and the display time of item gifts
		// and still pictures. Videos rely on the watchdog in EffectPlayback. Should stopPlayback()
		// report state 0 at once, the effect has already ended by the last line here and endEffect
		// does nothing.
		const bool animation = running == Running::Animation;
		if (animation) {
			qCWarning(lcEffectOverlay) << "animation effect did not end in time; skipped";
			pagRenderer->stopPlayback();
			if (effectLabel)
				effectLabel->hide();
		}
		/* An item gift leaves the picture surface as it was. */
		endEffect(currentEffect, running != Running::Item);
	});
}

EffectWidget::~EffectWidget()
{
	// Stopped here, while the members used by the state handler still exist.
	pagRenderer->stopPlayback();
	effectTimer->stop();
}

EffectLabelWidget *EffectWidget::label() const
{
	return effectLabel.data();
}

void EffectWidget::addEffect(ChatMessagePtr message)
{
	if (!message)
		return;
	effectQueue.enqueue(std::move(message));
	// `playing` stays true through downloads and the gaps between effects, so only an idle queue
	// needs a push; otherwise the current record's turn schedules the next.
	if (!playing) {
		playing = true;
		scheduleNext();
	}
}

void EffectWidget::scheduleNext()
{
	// Queued so that the caller and the slots of on_stop finish first, and so that a run of
	// skipped records does not nest calls.
	QMetaObject::invokeMethod(this, &EffectWidget::playNextEffect, Qt::QueuedConnection);
}

void EffectWidget::playNextEffect()
{
	running = Running::None;
	// Counted up even when the queue is empty, which makes callbacks from the previous turn stale.
	const quint64 effect = ++currentEffect;
	if (effectQueue.isEmpty()) {
		playing = false;
		return;
	}
	ChatMessagePtr message = effectQueue.dequeue();
	if (message->type == ChatMessage::ItemGift) {
		running = Running::Item;
		QMetaObject::invokeMethod(this, "effectLabelVisible", Qt::QueuedConnection, Q_ARG(bool, true),
					  Q_ARG(ChatMessagePtr, message));
		emit on_play();
		playback->stopVoice();
		if (voiceEnabled && !message->voiceUrl.isEmpty())
			playClip(true, message->voiceUrl);
		effectTimer->start(stillMs);
		return;
	}
	if (message->type != ChatMessage::Donation) {
		/* Nothing plays a record of another kind; the next one goes on. */
		scheduleNext();
		return;
	}
	// Without an effect file the donation is passed over whole, including its sound and voice
	// clips.
	if (message->effectUrl.isEmpty()) {
		scheduleNext();
		return;
	}
	QPointer<EffectWidget> self(this);
	downloader->request(message->effectUrl, EffectAsset, [self, effect, message](QString path) {
		if (self)
			self->onEffectFileReady(effect, message, path);
	});
}

void EffectWidget::onEffectFileReady(quint64 effect, ChatMessagePtr message, const QString &path)
{
	// Accepts the file only if its own turn is still waiting for it.
	if (effect != currentEffect || running != Running::None)
		return;
	if (path.isEmpty()) {
		scheduleNext();
		return;
	}
	// Parsed into a local, so a file without a usable layout leaves the current one untouched.
	// Formats other than Rectangles go on with a default-constructed layout.
	AlphaLayout next;
	if (message->effectFormat == AlphaLayout::Rectangles) {
		const QByteArray config = alphalayout::readVapcBox(path);
		if (config.isEmpty() || !alphalayout::parseVapcConfig(config, next)) {
			qCInfo(lcEffectOverlay) << "alpha-layout effect skipped: no usable layout box";
			scheduleNext();
			return;
		}
	}
	layout = next;

	QMetaObject::invokeMethod(this, "effectLabelVisible", Qt::QueuedConnection, Q_ARG(bool, true),
				  Q_ARG(ChatMessagePtr, message));
	emit on_play();

	const QString suffix = QFileInfo(path).suffix().toLower();
	if (suffix == QLatin1String("mp4")) {
		running = Running::Video;
		// The width must be known before frames arrive, since EffectPlayback drops them while it
		// is below 1.
		playback->setDisplayWidth(width());
		playback->playVideo(path, layout);
	} else if (suffix == QLatin1String("pag")) {
		running = Running::Animation;
		effectTimer->start(watchdogMs);
		// Both calls are queued to the same object and so run in this order: the file is set
		// before playback starts.
		QMetaObject::invokeMethod(pagRenderer, "setFile", Qt::QueuedConnection, Q_ARG(QString, path),
					  Q_ARG(int, width()));
		QMetaObject::invokeMethod(pagRenderer, "startPlayback", Qt::QueuedConnection);
	} else {
		// Any other suffix is tried as a still picture. If it cannot be loaded, on_stop balances
		// the on_play already emitted.
		const QPixmap picture(path);
		if (picture.isNull()) {
			emit on_stop();
			scheduleNext();
			return;
		}
		running = Running::Picture;
		effectOutput->setFixedHeight(picture.height());
		effectOutput->setPixmap(picture);
		effectTimer->start(stillMs);
	}

	// The old clip is silenced now because the new one starts only once its download calls back.
	playback->stopSound();
	if (!message->soundUrl.isEmpty())
		playClip(false, message->soundUrl);
	playback->stopVoice();
	if (voiceEnabled && !message->voiceUrl.isEmpty())
		playClip(true, message->voiceUrl);
}

void EffectWidget::playClip(bool voice, const QString &address)
{
	QPointer<EffectWidget> self(this);
	downloader->request(address, PlainAsset, [self, voice](QString path) {
		if (!self)
			return;
		if (voice)
			self->playback->playVoice(path);
		else
			self->playback->playSound(path);
	});
}

void EffectWidget::endEffect(quint64 effect, bool clearOutput)
{
	if (effect != currentEffect || running == Running::None)
		return;
	// Reset before anything is emitted, so a second end report for the same effect, such as a
	// timeout after a renderer stop, returns at the check above instead of skipping a record.
	running = Running::None;
	effectTimer->stop();
	if (clearOutput)
		effectOutput->clear();
	emit on_stop();
	scheduleNext();
}

void EffectWidget::showVideoFrame(const QImage &picture)
{
	if (running != Running::Video || picture.isNull() || width() < 1)
		return;
	const int w = width();
	// Keeps the picture's proportions at the overlay's present width, which may have changed since
	// the video started. A 400x300 picture at width 574 gives 430.5, cut to 430; one so flat that
	// the result is 0 is dropped.
	const int h = int(float(picture.height()) / float(picture.width()) * float(w));
	if (h < 1)
		return;
	effectOutput->setFixedHeight(h);
	effectOutput->setPixmap(
		QPixmap::fromImage(picture).scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void EffectWidget::processPagFrame(pag::FrameData data)
{
	const QImage picture = data.toImage();
	if (picture.isNull())
		return;
	effectOutput->setPixmap(QPixmap::fromImage(picture));
	// repaint() draws before it returns, whereas the update from setPixmap could be merged with
	// that of a later frame.
	effectOutput->repaint();
}

void EffectWidget::effectLabelVisible(bool visible, ChatMessagePtr message)
{
	if (!effectLabel)
		return;
	// A request to show without a message counts as a hide. The width is taken anew each time, as
	// the overlay may have been resized since the last label.
	if (visible && message) {
		effectLabel->move(0, 0);
		effectLabel->setFixedWidth(width());
		effectLabel->raise();
		effectLabel->setMessage(*message);
		effectLabel->show();
	} else {
		effectLabel->hide();
	}
}
