/*
 * Drives a media source from a row of buttons, a seek slider and two labels. AttachSource keeps a
 * weak reference and connects the source's signals, each of which runs a slot by name that updates
 * the bar. While media plays, labelTimer refreshes the slider and labels once a second. A drag
 * pauses playing media, seekTimer sends the latest position every 100 ms, and the release sends
 * what is left and resumes. Methods hold a strong reference only while they run, so the bar does
 * not keep its source alive.
 */
#include "components/MediaControls.hpp"

#include "util/app-hooks.hpp"
#include "components/AbsoluteSlider.hpp"
#include "components/ClickableLabel.hpp"
#include "util/message-boxes.hpp"
#include "util/ZOZRef.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-source.h>
#include <callback/proc.h>
#include <callback/signal.h>
#include <util/config-file.h>

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>

#include <cstring>

namespace {

QPushButton *MediaButton(QWidget *parent, const char *name, const char *icon, const char *tooltip, const char *cls)
{
	QPushButton *button = new QPushButton(parent);
	button->setObjectName(name);
	button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	button->setMinimumSize(22, 22);
	button->setIcon(QIcon(QString::fromLatin1(icon)));
	button->setIconSize(QSize(20, 20));
	button->setFlat(true);
	button->setToolTip(QTStr(tooltip));
	button->setProperty("class", cls);
	return button;
}

} // namespace

MediaControls::MediaControls(QWidget *parent) : QWidget(parent)
{
	setObjectName("MediaControls");
	setMinimumHeight(22);
	QHBoxLayout *layout = new QHBoxLayout(this);
	layout->setSpacing(6);
	layout->setContentsMargins(0, 0, 0, 0);

	playPauseButton = MediaButton(this, "playPauseButton", ":/res/images/media/media_restart.svg",
				      "ContextBar.MediaControls.RestartMedia", "icon-media-play");
	previousButton = MediaButton(this, "previousButton", ":/res/images/media/media_previous.svg",
				     "ContextBar.MediaControls.PlaylistPrevious", "icon-media-prev");
	previousButton->setShortcut(QKeySequence(QStringLiteral("P")));
	stopButton = MediaButton(this, "stopButton", ":/res/images/media/media_stop.svg",
				 "ContextBar.MediaControls.StopMedia", "icon-media-stop");
	stopButton->setShortcut(QKeySequence(QStringLiteral("S")));
	nextButton = MediaButton(this, "nextButton", ":/res/images/media/media_next.svg",
				 "ContextBar.MediaControls.PlaylistNext", "icon-media-next");
	nextButton->setShortcut(QKeySequence(QStringLiteral("N")));

	slider = new AbsoluteSlider(Qt::Horizontal, this);
	slider->setObjectName("slider");
	slider->setMinimumHeight(22);
	slider->setRange(0, 1024);
	slider->setTracking(false);
	slider->setAccessibleName(QTStr("ContextBar.MediaControls.BlindSeek"));

	timerLabel = new QLabel(QStringLiteral("--:--:--"), this);
	timerLabel->setObjectName("timerLabel");
	QLabel *separator = new QLabel(QStringLiteral("/"), this);
	separator->setObjectName("label");
	durationLabel = new ClickableLabel(this);
	durationLabel->setObjectName("durationLabel");
	durationLabel->setText(QStringLiteral("--:--:--"));
	emptySpaceAgain = new QFrame(this);
	emptySpaceAgain->setObjectName("emptySpaceAgain");
	emptySpaceAgain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
	emptySpaceAgain->hide();

	for (QWidget *widget : {(QWidget *)playPauseButton, (QWidget *)previousButton, (QWidget *)stopButton,
				(QWidget *)nextButton, (QWidget *)slider, (QWidget *)timerLabel, (QWidget *)separator,
				(QWidget *)durationLabel, (QWidget *)emptySpaceAgain})
		layout->addWidget(widget);
	// Connects slots named on_<object name>_<signal>, such as on_stopButton_clicked to the clicked
	// signal of stopButton. It needs the children to exist with their names set, and renaming one
	// would silently cut its connection.
	QMetaObject::connectSlotsByName(this);

	setFocusPolicy(Qt::StrongFocus);

	connect(&labelTimer, &QTimer::timeout, this, &MediaControls::SetSliderPosition);
	connect(&seekTimer, &QTimer::timeout, this, &MediaControls::SeekTimerCallback);
	connect(slider, &AbsoluteSlider::sliderPressed, this, &MediaControls::AbsoluteSliderClicked);
	connect(slider, &AbsoluteSlider::absoluteSliderHovered, this, &MediaControls::AbsoluteSliderHovered);
	connect(slider, &AbsoluteSlider::sliderReleased, this, &MediaControls::AbsoluteSliderReleased);
	connect(slider, &AbsoluteSlider::sliderMoved, this, &MediaControls::AbsoluteSliderMoved);

	config_t *config = AppUserConfig();
	countDownTimer = config && cfg::get_bool(config, user_ini::BasicWindow::MediaControlsCountdownTimer);

	// These shortcuts act only while the bar or one of its children has the focus, which is why
	// the bar itself accepts focus.
	auto shortcut = [this](const QKeySequence &keys, auto slot) {
		QAction *action = new QAction(this);
		action->setShortcut(keys);
		action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
		addAction(action);
		connect(action, &QAction::triggered, this, slot);
	};
	shortcut(QKeySequence(Qt::Key_R), [this]() { RestartMedia(); });
	shortcut(QKeySequence(Qt::Key_Right), [this]() { MoveSliderFoward(); });
	shortcut(QKeySequence(Qt::Key_Left), [this]() { MoveSliderBackwards(); });
	shortcut(QKeySequence(Qt::Key_Space), [this]() { on_playPauseButton_clicked(); });
}

MediaControls::~MediaControls()
{
	// Has to come before the weak reference is released, because the signal handler is found
	// through it.
	DisconnectSignals();
	zoz_weak_source_release(weakSource);
}

void MediaControls::OnMediaSignal(void *data, calldata_t *)
{
	Connection *connection = static_cast<Connection *>(data);
	// A signal raised on another thread is queued to the bar's own thread, so widgets are touched
	// only there; on the same thread the slot runs at once. The slot is looked up by its name, so
	// it must stay an invokable method without parameters.
	QMetaObject::invokeMethod(connection->controls, connection->slot, Qt::AutoConnection);
}

void MediaControls::DisconnectSignals()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	signal_handler_t *handler = source ? zoz_source_get_signal_handler(source) : nullptr;
	for (Connection *connection : connections) {
		// Uses the same callback and data pointer as the connect call, which is why the records
		// are kept. When the source is gone, the records are only deleted.
		if (handler)
			signal_handler_disconnect(handler, connection->signal, OnMediaSignal, connection);
		delete connection;
	}
	connections.clear();
}

void MediaControls::AttachSource(zoz_source_t *source)
{
	// Runs while weakSource still names the previous source; after the swap the old connections
	// could no longer be found.
	DisconnectSignals();
	zoz_weak_source_release(weakSource);
	weakSource = source ? zoz_source_get_weak_source(source) : nullptr;

	if (source) {
		static const struct {
			const char *signal;
			const char *slot;
		} table[] = {
			{"media_play", "SetPlayingState"},    {"media_restart", "SetPlayingState"},
			{"media_started", "SetPlayingState"}, {"media_pause", "SetPausedState"},
			{"media_stopped", "SetRestartState"}, {"media_ended", "SetRestartState"},
			{"media_next", "UpdateSlideCounter"}, {"media_previous", "UpdateSlideCounter"},
		};
		signal_handler_t *handler = zoz_source_get_signal_handler(source);
		for (const auto &entry : table) {
			// The callback gets one data pointer, so each signal has its own heap record with the
			// bar and the slot to run. DisconnectSignals deletes it.
			Connection *connection = new Connection{this, entry.signal, entry.slot};
			connections.push_back(connection);
			signal_handler_connect(handler, entry.signal, OnMediaSignal, connection);
		}
	}
	RefreshControls();
}

zoz_source_t *MediaControls::GetSource() const
{
	return weakSource ? zoz_weak_source_get_source(weakSource) : nullptr;
}

bool MediaControls::Serves(zoz_source_t *source) const
{
	return weakSource && source && zoz_weak_source_references(weakSource, source);
}

void MediaControls::RefreshControls()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source || !(zoz_source_get_output_flags(source) & ZOZ_SOURCE_CONTROLLABLE_MEDIA)) {
		// Besides clearing the labels this stops labelTimer, so a hidden bar does not go on
		// polling.
		SetRestartState();
		setEnabled(false);
		hide();
		return;
	}
	setEnabled(true);
	show();

	const char *id = zoz_source_get_unversioned_id(source);
	bool ffmpeg = strcmp(id, "ffmpeg_source") == 0;
	previousButton->setVisible(!ffmpeg);
	nextButton->setVisible(!ffmpeg);
	// Must be set before the state setters below, which choose the placeholder text and whether to
	// run labelTimer by it.
	isSlideshow = strcmp(id, "slideshow") == 0;
	slider->setVisible(!isSlideshow);
	emptySpaceAgain->setVisible(isSlideshow);

	switch (zoz_source_media_get_state(source)) {
	case ZOZ_MEDIA_STATE_PLAYING:
		SetPlayingState();
		break;
	case ZOZ_MEDIA_STATE_PAUSED:
		SetPausedState();
		break;
	case ZOZ_MEDIA_STATE_NONE:
	case ZOZ_MEDIA_STATE_STOPPED:
	case ZOZ_MEDIA_STATE_ENDED:
		SetRestartState();
		break;
	default:
		break;
	}

	if (isSlideshow)
		UpdateSlideCounter();
	else
		SetSliderPosition();
}

void MediaControls::SetPlayPauseLook(const char *cls, const char *tooltip)
{
	playPauseButton->setProperty("class", cls);
	// A style sheet rule that selects on a property is not evaluated again when the property
	// changes; unpolish and polish force that, so the new icon class takes effect.
	playPauseButton->style()->unpolish(playPauseButton);
	playPauseButton->style()->polish(playPauseButton);
	playPauseButton->setToolTip(QTStr(tooltip));
}

void MediaControls::SetPlayingState()
{
	SetPlayPauseLook("icon-media-pause", "ContextBar.MediaControls.PauseMedia");
	slider->setEnabled(true);
	UpdateSlideCounter();
	prevPaused = false;
	// Starting an active timer would begin its interval again, so repeated signals could hold back
	// the next refresh. A slide show needs no timer, since its counter follows the signals.
	if (!isSlideshow && !labelTimer.isActive())
		labelTimer.start(1000);
}

void MediaControls::SetPausedState()
{
	SetPlayPauseLook("icon-media-play", "ContextBar.MediaControls.PlayMedia");
	labelTimer.stop();
}

void MediaControls::SetRestartState()
{
	SetPlayPauseLook("icon-media-restart", "ContextBar.MediaControls.RestartMedia");
	slider->setValue(0);
	slider->setEnabled(false);
	QString empty = isSlideshow ? QStringLiteral("-") : QStringLiteral("--:--:--");
	timerLabel->setText(empty);
	durationLabel->setText(empty);
	labelTimer.stop();
}

void MediaControls::on_playPauseButton_clicked()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	// The flag asks for a pause: true pauses playing media and false resumes it. Finished or
	// stopped media starts again from the beginning, and other states ignore the click.
	switch (zoz_source_media_get_state(source)) {
	case ZOZ_MEDIA_STATE_PLAYING:
		zoz_source_media_play_pause(source, true);
		break;
	case ZOZ_MEDIA_STATE_PAUSED:
		zoz_source_media_play_pause(source, false);
		break;
	case ZOZ_MEDIA_STATE_STOPPED:
	case ZOZ_MEDIA_STATE_ENDED:
		zoz_source_media_restart(source);
		break;
	default:
		break;
	}
}

void MediaControls::on_stopButton_clicked()
{
	StopMedia();
}

void MediaControls::on_nextButton_clicked()
{
	PlaylistNext();
}

void MediaControls::on_previousButton_clicked()
{
	PlaylistPrevious();
}

void MediaControls::StopMedia()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source)
		zoz_source_media_stop(source);
}

void MediaControls::PlaylistNext()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source)
		zoz_source_media_next(source);
}

void MediaControls::PlaylistPrevious()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source)
		zoz_source_media_previous(source);
}

void MediaControls::RestartMedia()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source)
		zoz_source_media_restart(source);
}

void MediaControls::PlayMedia()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source)
		zoz_source_media_play_pause(source, false);
}

void MediaControls::PauseMedia()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source)
		zoz_source_media_play_pause(source, true);
}

void MediaControls::MoveSliderFoward(int seconds)
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	/* Milliseconds pass 32 bits after 24.8 days of media (a long live recording played back). */
	const int64_t ms = zoz_source_media_get_time(source) + (int64_t)seconds * 1000;
	// Going back 5 seconds from 3000 ms gives -2000, which becomes 0.
	zoz_source_media_set_time(source, ms < 0 ? 0 : ms);
	// Shows the new position at once, also in a paused state where no timer would do it.
	SetSliderPosition();
}

void MediaControls::MoveSliderBackwards(int seconds)
{
	MoveSliderFoward(-seconds);
}

void MediaControls::on_durationLabel_clicked()
{
	countDownTimer = !countDownTimer;
	if (config_t *config = AppUserConfig())
		cfg::set_bool(config, user_ini::BasicWindow::MediaControlsCountdownTimer, countDownTimer);
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	// While media plays, the next tick of labelTimer redraws the labels in the new mode; paused
	// media has no tick, so they are redrawn here.
	if (source && zoz_source_media_get_state(source) == ZOZ_MEDIA_STATE_PAUSED)
		SetSliderPosition();
}

int64_t MediaControls::SliderValueToTime(int value) const
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return 0;
	// With the maximum of 1024, position 512 of a 120000 ms medium is 0.5 and gives 60000 ms.
	float percent = float(value) / float(slider->maximum());
	return (int64_t)(percent * float(zoz_source_media_get_duration(source)));
}

QString MediaControls::FormatSeconds(int64_t seconds)
{
	// 3725 seconds give 01:02:05, and 360000 seconds give 100:00:00.
	return QString::asprintf("%02lld:%02lld:%02lld", (long long)(seconds / 3600), (long long)((seconds / 60) % 60),
				 (long long)(seconds % 60));
}

void MediaControls::SetSliderPosition()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	float time = float(zoz_source_media_get_time(source));
	float duration = float(zoz_source_media_get_duration(source));
	// An unknown or zero duration gives position 0 instead of a division by zero. At 30000 of
	// 120000 ms the position is 256.
	int position = duration > 0.0f ? int(float(slider->maximum()) * (time / duration)) : 0;
	slider->setValue(position);
	// The labels are worked out from the slider position, so playback and dragging share one path.
	UpdateLabels(position);
}

void MediaControls::UpdateLabels(int value)
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	float duration = float(zoz_source_media_get_duration(source));
	// Position 256 of 1024 in 120000 ms is 30000 ms: the timer shows 00:00:30 and the duration
	// label 00:02:00, or -00:01:30 when counting down.
	float time = float(value) / float(slider->maximum()) * duration;
	timerLabel->setText(FormatSeconds(int64_t(time / 1000.0f)));
	if (countDownTimer)
		durationLabel->setText("-" + FormatSeconds(int64_t((duration - time) / 1000.0f)));
	else
		durationLabel->setText(FormatSeconds(int64_t(duration / 1000.0f)));
}

void MediaControls::UpdateSlideCounter()
{
	// SetPlayingState and the next and previous signals call this for other media too; without the
	// check the slide numbers would overwrite the times.
	if (!isSlideshow)
		return;
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	calldata_t cd = {};
	proc_handler_t *handler = zoz_source_get_proc_handler(source);
	proc_handler_call(handler, "current_index", &cd);
	long long current = calldata_int(&cd, "current_index");
	proc_handler_call(handler, "total_files", &cd);
	long long total = calldata_int(&cd, "total_files");
	calldata_free(&cd);
	// The index counts from zero, so index 0 of 5 files shows 1 and 5. An empty show gets dashes.
	if (total >= 1) {
		timerLabel->setText(QString::number(current + 1));
		durationLabel->setText(QString::number(total));
	} else {
		timerLabel->setText(QStringLiteral("-"));
		durationLabel->setText(QStringLiteral("-"));
	}
}

void MediaControls::AbsoluteSliderClicked()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source) {
		zoz_media_state state = zoz_source_media_get_state(source);
		if (state == ZOZ_MEDIA_STATE_PAUSED) {
			// Remembered for the release, which resumes playback only if the media was not paused
			// before the drag.
			prevPaused = true;
		} else if (state == ZOZ_MEDIA_STATE_PLAYING) {
			prevPaused = false;
			zoz_source_media_play_pause(source, true);
			labelTimer.stop();
		}
	}
	// The press arrives before the slider jumps, so this is the old position; the sliderMoved that
	// follows replaces it. The timer must already run by then, because AbsoluteSliderMoved ignores
	// moves without it.
	seek = slider->value();
	seekTimer.start(100);
}

void MediaControls::AbsoluteSliderMoved(int value)
{
	if (!seekTimer.isActive())
		return;
	seek = value;
	UpdateLabels(value);
}

void MediaControls::SeekTimerCallback()
{
	// A pointer held still causes no further seeks. Moves to 300 and 310 within one interval send
	// only 310.
	if (seek == lastSeek)
		return;
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (source)
		zoz_source_media_set_time(source, SliderValueToTime(seek));
	lastSeek = seek;
}

void MediaControls::AbsoluteSliderReleased()
{
	const ZOZSource source = ZOZSource::Adopt(GetSource());
	if (!source)
		return;
	if (seekTimer.isActive()) {
		seekTimer.stop();
		// Sends a move made since the last tick: with 310 sent and 320 reached, the release seeks
		// to 320.
		if (seek != lastSeek)
			zoz_source_media_set_time(source, SliderValueToTime(seek));
		UpdateLabels(seek);
		// -1 lies outside the slider's range, so the first tick of the next drag always counts as
		// a change.
		seek = lastSeek = -1;
	}
	if (!prevPaused) {
		zoz_source_media_play_pause(source, false);
		if (!isSlideshow && !labelTimer.isActive())
			labelTimer.start(1000);
	}
}

void MediaControls::AbsoluteSliderHovered(int value)
{
	// The time is in milliseconds and the text takes seconds; the tooltip previews the time under
	// the pointer without seeking.
	QToolTip::showText(QCursor::pos(), FormatSeconds(SliderValueToTime(value) / 1000), this);
}
