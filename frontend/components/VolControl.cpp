/*
 * Builds one mixer strip for an audio source and keeps its slider, mute box, level meter and dB
 * text in step with the engine. Slider moves go to the fader, which is attached to the source.
 * Fader and source callbacks come back through static functions that hop to the strip's thread,
 * while meter levels go straight to the meter. Mute and volume changes made on the strip also add
 * undo entries, which find the source by uuid. The fader and volmeter have to exist before the
 * widgets that take them, and their callbacks are removed before both are destroyed.
 */
#include "components/VolControl.hpp"

#include "components/studio-window-hooks.hpp"
#include "components/VolumeMeter.hpp"
#include "components/ZOZSourceLabel.hpp"
#include "undo/undo_stack.hpp"
#include "util/app-hooks.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <util/config-file.h>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStyleOption>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

// Slider steps for a fader deflection from 0 to 1: position 2048 stands for 0.5, and one step is
// 1/4096.
static constexpr int SLIDER_MAX = 4096;

// Anything below -96 dB reads as silence: -96.0 gives "-96.0 dB", while -96.1 gives "-inf dB".
QString VolumeDbText(float db)
{
	if (db < -96.0f)
		return QStringLiteral("-inf dB");
	return QString::number(db, 'f', 1) + QStringLiteral(" dB");
}

/* ---- VolumeSlider ---- */

VolumeSlider::VolumeSlider(zoz_fader_t *fader, Qt::Orientation orientation, QWidget *parent)
    : AbsoluteSlider(orientation, parent), fad(fader)
{
}

void VolumeSlider::paintEvent(QPaintEvent *event)
{
	// Without a fader there is nothing to place the ticks by, so the plain slider is drawn.
	if (!displayTicks || !fad) {
		QSlider::paintEvent(event);
		return;
	}

	QPainter painter(this);
	QColor tickColor(91, 98, 115, 255);

	QStyleOptionSlider option;
	initStyleOption(&option);
	QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
	QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);

	// The handle's centre travels the groove's length less one handle, so the ticks use that same
	// span to line up with it.
	if (orientation() == Qt::Horizontal) {
		int sliderLength = groove.width() - handle.width();
		int gh = groove.height();
		// At least 8 pixels longer than the groove is thick: a groove of 4 gives max(10, 12) = 12,
		// one of 6 gives max(15, 14) = 15.
		int tickLength = std::max(gh + (int)(1.5f * (float)gh), gh + 8);
		int tickTop = (int)(groove.center().y() - tickLength * 0.5 + 1.0);
		// The fader turns dB into a deflection, so the nine ticks from -10 to -90 follow its curve
		// rather than a fixed spacing.
		for (int db = -10; db >= -90; db -= 10) {
			float def = zoz_fader_db_to_def(fad, (float)db);
			// With a groove at 0 of width 210 and a handle of width 10, a deflection of 0.5 lands
			// at 200 * 0.5 + 5 = 105.
			int x = (int)(groove.left() + sliderLength * def + handle.width() / 2);
			painter.fillRect(x, tickTop, 1, tickLength, tickColor);
		}
	} else {
		int sliderLength = groove.height() - handle.height();
		int gw = groove.width();
		int tickLength = std::max(gw + (int)(1.5f * (float)gw), gw + 8);
		int tickLeft = (int)(groove.center().x() - tickLength * 0.5 + 1.0);
		for (int db = -10; db >= -90; db -= 10) {
			float def = zoz_fader_db_to_def(fad, (float)db);
			// Measured up from the bottom, where the deflection is 0. QRect::bottom() is one pixel
			// short of the real edge, hence the + 1.
			int y = (int)(groove.bottom() + 1 - sliderLength * def - handle.height() / 2);
			painter.fillRect(tickLeft, y, tickLength, 1, tickColor);
		}
	}
	painter.end();

	// Drawn after the ticks, so that the handle covers them.
	QSlider::paintEvent(event);
}

/* ---- MuteCheckBox ---- */

MuteCheckBox::MuteCheckBox(QWidget *parent) : QCheckBox(parent)
{
	// The third state marks a source that is not muted but unassigned.
	setTristate(true);
	setProperty("class", "indicator-mute");
}

// A click never lands on the partial state, which Qt's own tristate cycle would visit: unchecked
// and partial both go to checked, and checked goes to unchecked.
void MuteCheckBox::nextCheckState()
{
	setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

QSize MuteCheckBox::sizeHint() const
{
	/* About as tall as the text beside it, and never smaller than a pointer can hit. */
	const int side = std::max(16, fontMetrics().height() - 4);
	return QSize(side, side);
}

void MuteCheckBox::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);
	// A box of 24 by 20 gives a side of 16, so the drawing starts at (4, 2) with a scale of 1.
	const qreal side = std::min(width(), height()) - 4;
	/* Drawn on a 16 x 16 grid, centred and scaled to the box. */
	painter.translate((width() - side) / 2.0, (height() - side) / 2.0);
	painter.scale(side / 16.0, side / 16.0);

	const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
	const QPolygonF speaker({{1.5, 6}, {4.5, 6}, {8, 2.5}, {8, 13.5}, {4.5, 10}, {1.5, 10}});
	painter.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
	painter.setBrush(ink);
	painter.drawPolygon(speaker);
	painter.setBrush(Qt::NoBrush);

	switch (checkState()) {
	case Qt::Checked:
		painter.setPen(QPen(QColor(0xd1, 0x3b, 0x3b), 1.8, Qt::SolidLine, Qt::RoundCap));
		painter.drawLine(QPointF(10, 5.5), QPointF(15, 10.5));
		painter.drawLine(QPointF(15, 5.5), QPointF(10, 10.5));
		break;
	case Qt::PartiallyChecked:
		painter.setPen(QPen(palette().color(QPalette::Disabled, QPalette::WindowText), 1.4, Qt::SolidLine,
				    Qt::RoundCap));
		// drawArc takes sixteenths of a degree counted from three o'clock: a start of -60 * 16 and
		// a span of 120 * 16 run from -60 to +60 degrees.
		painter.drawArc(QRectF(6.5, 5, 6, 6), -60 * 16, 120 * 16);
		break;
	default:
		painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
		painter.drawArc(QRectF(6.5, 5, 6, 6), -60 * 16, 120 * 16);
		painter.drawArc(QRectF(5, 2, 12, 12), -55 * 16, 110 * 16);
		break;
	}
	if (hasFocus()) {
		// The focus frame is measured in widget pixels, so the grid's shift and scale have to go
		// first.
		painter.resetTransform();
		QStyleOptionFocusRect focus;
		focus.initFrom(this);
		style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
	}
}

/* ---- accessibility ---- */

VolumeAccessibleInterface::VolumeAccessibleInterface(QWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Client, QString())
{
}

// Assistive tools get the fader's level in dB as the value instead of the raw slider position; a
// hidden slider or one without a fader falls back to Qt's text.
QString VolumeAccessibleInterface::text(QAccessible::Text t) const
{
	auto *volumeSlider = qobject_cast<VolumeSlider *>(widget());
	if (volumeSlider && volumeSlider->isVisible() && t == QAccessible::Value && volumeSlider->Fader())
		return VolumeDbText(zoz_fader_get_db(volumeSlider->Fader()));
	return QAccessibleWidget::text(t);
}

QAccessible::Role VolumeAccessibleInterface::role() const
{
	return QAccessible::Slider;
}

QAccessibleInterface *VolumeAccessibleFactory(const QString &className, QObject *object)
{
	if (className == QLatin1String("VolumeSlider") && object && object->isWidgetType())
		return new VolumeAccessibleInterface(static_cast<QWidget *>(object));
	// Null leaves objects of other classes to Qt's remaining factories.
	return nullptr;
}

/* ---- VolControl ---- */

bool VolControl::IsUnassigned(zoz_source_t *source)
{
	// Only the six lowest mixer bits count: a mask of 0x40 gives 0 here and so has no mixer. A
	// source set to monitor only is not treated as unassigned, even with no mixer.
	return (zoz_source_get_audio_mixers(source) & 0x3f) == 0 &&
	       zoz_source_get_monitoring_type(source) != ZOZ_MONITORING_TYPE_MONITOR_ONLY;
}

// Creates the engine objects first, since the slider and meter take them. Callbacks and signals
// are hooked up once the widgets they touch exist, then the source is attached, and a last
// VolumeChanged shows its current volume.
VolControl::VolControl(zoz_source_t *source_, bool showConfig, bool vertical_) : source(source_), vertical(vertical_)
{
	(void)showConfig; /* every strip gets its menu button */
	fader = zoz_fader_create(ZOZ_FADER_LOG);
	volmeter = zoz_volmeter_create(ZOZ_FADER_LOG);

	const char *name = zoz_source_get_name(source);
	QString sourceName = QString::fromUtf8(name ? name : "");

	nameLabel = new ZOZSourceLabel(source);
	volLabel = new QLabel();
	volLabel->setObjectName(QStringLiteral("volLabel"));
	volLabel->setAlignment(Qt::AlignCenter);
	mute = new MuteCheckBox();
	setObjectName(sourceName);

	config = new QPushButton(this);
	config->setObjectName(QStringLiteral("volConfigButton"));
	config->setProperty("class", "icon-dots-vert");
	config->setIcon(QIcon(QStringLiteral(":/res/images/dots-vert.svg")));
	// Keeps Enter in a surrounding dialog from pressing this button.
	config->setAutoDefault(false);
	config->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	config->setAccessibleName(QTStr("VolControl.Properties").arg(sourceName));
	connect(config, &QAbstractButton::clicked, this, &VolControl::ConfigClicked);

	QVBoxLayout *mainLayout = new QVBoxLayout();
	mainLayout->setContentsMargins(0, 0, 0, 0);
	mainLayout->setSpacing(0);

	if (vertical) {
		volMeter = new VolumeMeter(nullptr, volmeter, true);
		slider = new VolumeSlider(fader, Qt::Vertical);
		slider->setLayoutDirection(Qt::LeftToRight);
		slider->SetDisplayTicks(true);

		auto centredRow = []() {
			QHBoxLayout *row = new QHBoxLayout();
			row->setAlignment(Qt::AlignCenter);
			row->setContentsMargins(0, 0, 0, 0);
			row->setSpacing(0);
			return row;
		};
		QHBoxLayout *nameLayout = centredRow();
		QHBoxLayout *controlLayout = centredRow();
		QHBoxLayout *meterLayout = centredRow();
		QHBoxLayout *volLayout = centredRow();

		nameLayout->addWidget(nameLabel);
		controlLayout->addWidget(mute);
		controlLayout->addWidget(config);

		QFrame *meterFrame = new QFrame(this);
		meterFrame->setObjectName(QStringLiteral("volMeterFrame"));
		meterFrame->setLayout(meterLayout);
		meterLayout->addWidget(slider);
		meterLayout->addWidget(volMeter);

		volLayout->addWidget(volLabel);
		volLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));

		mainLayout->addLayout(nameLayout);
		mainLayout->addLayout(volLayout);
		mainLayout->addWidget(meterFrame);
		mainLayout->addLayout(controlLayout);

		// Focus given to the meter goes to the slider, so the arrow keys work there.
		volMeter->setFocusProxy(slider);

		/* Setting the font explicitly keeps the label's size when the strip's style is re-applied. */
		QFont font = nameLabel->font();
		nameLabel->setFont(font);
		/* A long name is cut rather than widening the strip past its maximum. */
		nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
		setMaximumWidth(110);
	} else {
		volMeter = new VolumeMeter(nullptr, volmeter, false);
		volMeter->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
		slider = new VolumeSlider(fader, Qt::Horizontal);
		slider->setLayoutDirection(Qt::LeftToRight);
		slider->SetDisplayTicks(true);

		QHBoxLayout *textLayout = new QHBoxLayout();
		textLayout->setContentsMargins(0, 0, 0, 0);
		textLayout->addWidget(nameLabel);
		textLayout->addWidget(volLabel);
		textLayout->setAlignment(nameLabel, Qt::AlignLeft);
		textLayout->setAlignment(volLabel, Qt::AlignRight);

		QFrame *meterFrame = new QFrame(this);
		meterFrame->setObjectName(QStringLiteral("volMeterFrame"));
		QVBoxLayout *meterLayout = new QVBoxLayout(meterFrame);
		meterLayout->setContentsMargins(0, 0, 0, 0);
		meterLayout->setSpacing(0);
		meterLayout->addWidget(volMeter);
		meterLayout->addWidget(slider);

		QVBoxLayout *buttonLayout = new QVBoxLayout();
		buttonLayout->setContentsMargins(0, 0, 0, 0);
		buttonLayout->setSpacing(0);
		buttonLayout->addWidget(config);
		buttonLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
		buttonLayout->addWidget(mute);

		QHBoxLayout *bottomLayout = new QHBoxLayout();
		bottomLayout->addLayout(buttonLayout);
		bottomLayout->addWidget(meterFrame);

		mainLayout->addLayout(textLayout);
		mainLayout->addLayout(bottomLayout);

		volMeter->setFocusProxy(slider);
	}

	setLayout(mainLayout);
	nameLabel->setText(sourceName);
	/* The strip keeps the source's name as its object name, which the mixer sorts by. */
	connect(nameLabel, &ZOZSourceLabel::Renamed, this,
		[this](const char *name) { setObjectName(QString::fromUtf8(name ? name : "")); });
	slider->setMinimum(0);
	slider->setMaximum(SLIDER_MAX);

	bool muted = zoz_source_muted(source);
	bool unassigned = IsUnassigned(source);
	// Mute outranks unassigned: a source that is both shows as checked, and partial means unmuted
	// but unassigned.
	mute->setCheckState(muted ? Qt::Checked : unassigned ? Qt::PartiallyChecked : Qt::Unchecked);
	volMeter->SetMuted(muted || unassigned);
	mute->setAccessibleName(QTStr("VolControl.Mute").arg(sourceName));

	zoz_fader_add_callback(fader, FaderMoved, this);
	zoz_volmeter_add_callback(volmeter, MeterLevels, this);

	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	sigs.emplace_back(handler, "mute", SourceMuteSignal, this);
	sigs.emplace_back(handler, "audio_mixers", SourceRoutingSignal, this);
	sigs.emplace_back(handler, "audio_monitoring", SourceRoutingSignal, this);

	connect(slider, &QSlider::valueChanged, this, &VolControl::SliderChanged);
	connect(mute, &QCheckBox::clicked, this, &VolControl::SetMuted);

	zoz_fader_attach_source(fader, source);
	zoz_volmeter_attach_source(volmeter, source);

	VolumeChanged();
}

VolControl::~VolControl()
{
	/* Removing the callbacks waits for one running on an engine thread, so none reaches a dead strip. */
	zoz_fader_remove_callback(fader, FaderMoved, this);
	zoz_volmeter_remove_callback(volmeter, MeterLevels, this);
	// Cleared here rather than with the members, so the source signals are dropped before the
	// volmeter and fader are destroyed.
	sigs.clear();

	if (contextMenu)
		contextMenu->close();

	zoz_volmeter_destroy(volmeter);
	zoz_fader_destroy(fader);
}

void VolControl::SetMeterDecayRate(double rate)
{
	volMeter->setPeakDecayRate(rate);
}

double VolControl::MeterDecayRate() const
{
	return volMeter->getPeakDecayRate();
}

void VolControl::setPeakMeterType(PeakMeterType type)
{
	// The cast relies on PeakMeterType numbering its values as the engine's enum does.
	zoz_volmeter_set_peak_meter_type(volmeter, (enum zoz_peak_meter_type)type);
	if (type == PeakMeterType::TruePeak) {
		// Both limits sit 7 dB higher than in the other branch: -13 against -20, and -2 against
		// -9.
		volMeter->setWarningLevel(-13.0);
		volMeter->setErrorLevel(-2.0);
	} else {
		volMeter->setWarningLevel(-20.0);
		volMeter->setErrorLevel(-9.0);
	}
}

void VolControl::EnableSlider(bool enable)
{
	slider->setEnabled(enable);
}

void VolControl::SetContextMenu(QMenu *menu)
{
	contextMenu = menu;
}

// The value passed in is unused: VolumeChanged reads the fader when it runs, so several queued
// calls end on the latest one.
void VolControl::FaderMoved(void *param, float)
{
	QMetaObject::invokeMethod(static_cast<VolControl *>(param), "VolumeChanged", Qt::AutoConnection);
}

void VolControl::MeterLevels(void *data, const float magnitude[MAX_AUDIO_CHANNELS],
			     const float peak[MAX_AUDIO_CHANNELS], const float inputPeak[MAX_AUDIO_CHANNELS])
{
	// Runs on the caller's thread, which may be an engine thread, without a hop through the event
	// loop; SetLevels has to cope with that.
	static_cast<VolControl *>(data)->volMeter->SetLevels(magnitude, peak, inputPeak);
}

void VolControl::SourceMuteSignal(void *data, calldata_t *calldata)
{
	bool muted = calldata_bool(calldata, "muted");
	// The flag is taken out of the call data before the hop, because a queued call runs after the
	// signal handler has returned.
	QMetaObject::invokeMethod(static_cast<VolControl *>(data), "VolumeMuted", Qt::AutoConnection,
				  Q_ARG(bool, muted));
}

void VolControl::SourceRoutingSignal(void *data, calldata_t *)
{
	// Queued even on the same thread, so mute and routing are read later from the event loop and
	// not in the middle of the change.
	QMetaObject::invokeMethod(static_cast<VolControl *>(data), "MixersOrMonitoringChanged", Qt::QueuedConnection);
}

void VolControl::ShowMuteState(bool muted)
{
	// The assignment is read afresh, while the mute flag comes from the caller. Setting the check
	// state emits no clicked, so SetMuted does not run and no undo entry is added.
	bool unassigned = IsUnassigned(source);
	Qt::CheckState state = muted ? Qt::Checked : unassigned ? Qt::PartiallyChecked : Qt::Unchecked;
	if (mute->checkState() != state)
		mute->setCheckState(state);
	volMeter->SetMuted(muted || unassigned);
}

void VolControl::VolumeMuted(bool muted)
{
	ShowMuteState(muted);
}

void VolControl::MixersOrMonitoringChanged()
{
	ShowMuteState(zoz_source_muted(source));
}

/* Shows the unassigned-source notice for `name` unless the user asked not to see it again. */
static void ShowUnassignedWarning(const QString &name)
{
	config_t *user = AppUserConfig();
	QMessageBox box(ShownStudioWindow());
	box.setWindowTitle(QTStr("VolControl.UnassignedWarning.Title"));
	box.setText(QTStr("VolControl.UnassignedWarning.Text").arg(name));
	box.setIcon(QMessageBox::Information);
	box.addButton(QMessageBox::Ok);
	QCheckBox *dontShow = new QCheckBox(QTStr("DoNotShowAgain"));
	box.setCheckBox(dontShow);
	box.exec();

	// SetMuted tests this flag before it queues the notice, so storing it here stops later ones.
	if (dontShow->isChecked() && user) {
		cfg::set_bool(user, user_ini::General::WarnedAboutUnassignedSources, true);
		config_save_safe(user, "tmp", nullptr);
	}
}

/* The undo callback that sets the mute state `muted` of the source named by the data's uuid. */
static undo_callback MuteSetter(bool muted)
{
	// The source is looked up on each run, so the undo entry holds no pointer to it and does
	// nothing once the source is gone.
	return [muted](const std::string &uuid) {
		ZOZSource source = ZOZSource::Adopt(zoz_get_source_by_uuid(uuid.c_str()));
		if (source)
			zoz_source_set_muted(source, muted);
	};
}

// The counterpart of MuteSetter for the volume. The value is captured by copy, so each undo entry
// keeps its own.
static undo_callback VolumeSetter(float volume)
{
	return [volume](const std::string &uuid) {
		ZOZSource source = ZOZSource::Adopt(zoz_get_source_by_uuid(uuid.c_str()));
		if (source)
			zoz_source_set_volume(source, volume);
	};
}

// A null name becomes an empty string.
static QString SourceName(zoz_source_t *source)
{
	const char *name = zoz_source_get_name(source);
	return QString::fromUtf8(name ? name : "");
}

// The argument is unused: the box's own state decides, and nextCheckState has already made it
// checked or unchecked by the time clicked is emitted.
void VolControl::SetMuted(bool)
{
	bool prev = zoz_source_muted(source);
	bool muted = mute->checkState() == Qt::Checked;
	zoz_source_set_muted(source, muted);

	// An unmuted source may still be unassigned, so the box goes to partial instead of staying in
	// the unchecked state the click left.
	if (!muted && IsUnassigned(source)) {
		mute->setCheckState(Qt::PartiallyChecked);
		config_t *user = AppUserConfig();
		if (user && !cfg::get_bool(user, user_ini::General::WarnedAboutUnassignedSources)) {
			QString name = SourceName(source);
			// Queued on the application object, so the modal box opens after this click is done
			// and its undo entry is added. The name is captured by copy, so the notice does not
			// need the strip to be alive.
			QMetaObject::invokeMethod(
				QCoreApplication::instance(), [name]() { ShowUnassignedWarning(name); },
				Qt::QueuedConnection);
		}
	}

	undo_stack *undo = StudioWindowUndoStack(ShownStudioWindow());
	if (!undo)
		return;
	std::string uuid = zoz_source_get_uuid(source);
	QString name = QTStr(muted ? "Undo.Volume.Mute" : "Undo.Volume.Unmute").arg(SourceName(source));
	// For a click that mutes, prev is false and muted is true: undo sets false and redo sets true.
	// The uuid is given twice, as the data of each callback.
	undo->add_action(name, MuteSetter(prev), MuteSetter(muted), uuid, uuid, false);
}

void VolControl::SliderChanged(int value)
{
	// Read before the fader moves, because the attached fader changes the source's volume and undo
	// needs the old one.
	float prev = zoz_source_get_volume(source);
	zoz_fader_set_deflection(fader, (float)value / (float)SLIDER_MAX);
	updateText();
	// Read back from the source rather than worked out from the slider, so redo restores the
	// volume that was in force after the move.
	float next = zoz_source_get_volume(source);

	undo_stack *undo = StudioWindowUndoStack(ShownStudioWindow());
	if (!undo)
		return;
	std::string uuid = zoz_source_get_uuid(source);
	undo->add_action(QTStr("Undo.Volume.Change").arg(SourceName(source)), VolumeSetter(prev), VolumeSetter(next),
			 uuid, uuid, true);
}

void VolControl::VolumeChanged()
{
	{
		// Without the blocker, setValue would run SliderChanged, which adds an undo entry and
		// writes the truncated position back: a deflection of 0.3 gives 1228, which is only about
		// 0.2998.
		QSignalBlocker block(slider);
		slider->setValue((int)((double)zoz_fader_get_deflection(fader) * SLIDER_MAX));
	}
	updateText();
}

void VolControl::updateText()
{
	// Taken from the fader and not the slider, so the text does not carry the slider's rounding.
	volLabel->setText(VolumeDbText(zoz_fader_get_db(fader)));
	QString name = SourceName(source);
	slider->setAccessibleName(zoz_source_muted(source) ? QTStr("VolControl.SliderMuted").arg(name)
							   : QTStr("VolControl.SliderUnmuted").arg(name));
}
