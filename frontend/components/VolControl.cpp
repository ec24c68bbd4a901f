#include "components/VolControl.hpp"

#include "components/SliderIgnoreClick.hpp"
#include "window/ZOZBasic.hpp"

#include <zoz-audio.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

static constexpr int SLIDER_MAX = 4096;

VolControl::VolControl(zoz_source_t *source_, bool showConfig, bool vertical_) : source(source_), vertical(vertical_)
{
	const char *name = zoz_source_get_name(source);
	setObjectName(QString::fromUtf8(name ? name : ""));

	nameLabel = new QLabel(objectName(), this);
	nameLabel->setObjectName(QStringLiteral("volControlName"));
	mute = new QCheckBox(this);
	mute->setObjectName(QStringLiteral("mute"));
	slider = new SliderIgnoreClick(vertical ? Qt::Vertical : Qt::Horizontal, this);
	slider->setObjectName(QStringLiteral("volumeSlider"));
	slider->setRange(0, SLIDER_MAX);

	QBoxLayout *controls = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
	controls->addWidget(slider);
	controls->addWidget(mute);
	if (showConfig) {
		config = new QPushButton(this);
		config->setObjectName(QStringLiteral("volConfigButton"));
		config->setProperty("class", "icon-dots-vert");
		config->setIcon(QIcon(QStringLiteral(":/res/images/dots-vert.svg")));
		config->setFlat(true);
		controls->addWidget(config);
		connect(config, &QPushButton::clicked, this, &VolControl::ConfigClicked);
	}

	QVBoxLayout *layout = new QVBoxLayout(this);
	layout->setContentsMargins(4, 4, 4, 4);
	layout->addWidget(nameLabel);
	layout->addLayout(controls);

	SetMuted(zoz_source_muted(source));
	SetVolume(zoz_source_get_volume(source));
	connect(slider, &QSlider::valueChanged, this, &VolControl::SliderChanged);
	connect(mute, &QCheckBox::toggled, this, &VolControl::MuteToggled);

	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	signals_[0] = new ZOZSignal(handler, "rename", SourceRenamed, this);
	signals_[1] = new ZOZSignal(handler, "mute", SourceMuted, this);
	signals_[2] = new ZOZSignal(handler, "volume", SourceVolumeChanged, this);
}

VolControl::~VolControl()
{
	/* Disconnecting waits for a handler running on another thread, so none reaches a dead strip. */
	for (ZOZSignal *&connection : signals_) {
		delete connection;
		connection = nullptr;
	}
}

void VolControl::SourceRenamed(void *data, calldata_t *params)
{
	const char *name = calldata_string(params, "new_name");
	QMetaObject::invokeMethod(static_cast<VolControl *>(data), "SetName",
				  Q_ARG(QString, QString::fromUtf8(name ? name : "")));
}

void VolControl::SourceMuted(void *data, calldata_t *params)
{
	QMetaObject::invokeMethod(static_cast<VolControl *>(data), "SetMuted",
				  Q_ARG(bool, calldata_bool(params, "muted")));
}

void VolControl::SourceVolumeChanged(void *data, calldata_t *params)
{
	QMetaObject::invokeMethod(static_cast<VolControl *>(data), "SetVolume",
				  Q_ARG(double, calldata_float(params, "volume")));
}

void VolControl::SetName(const QString &name)
{
	setObjectName(name);
	nameLabel->setText(name);
}

void VolControl::SetMuted(bool muted)
{
	QSignalBlocker block(mute);
	mute->setChecked(muted);
}

void VolControl::SetVolume(double volume)
{
	/* The slider is a cubic fader: position^3 is the linear multiplier. */
	double position = volume > 0.0 ? std::cbrt(volume) : 0.0;
	QSignalBlocker block(slider);
	slider->setValue((int)std::lround(std::min(position, 1.0) * SLIDER_MAX));
}

void VolControl::SliderChanged(int value)
{
	double position = (double)value / SLIDER_MAX;
	zoz_source_set_volume(source, (float)(position * position * position));
}

void VolControl::MuteToggled(bool muted)
{
	zoz_source_set_muted(source, muted);
}
