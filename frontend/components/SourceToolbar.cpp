#include "components/SourceToolbar.hpp"

#include <zoz-properties.h>
#include <zoz-source.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

SourceToolbar::SourceToolbar(QWidget *parent, zoz_source_t *source_)
    : QWidget(parent), source(zoz_source_get_ref(source_)),
      weakSource(source ? zoz_source_get_weak_source(source) : nullptr)
{
	QHBoxLayout *layout = new QHBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	label = new QLabel(this);
	layout->addWidget(label);
}

SourceToolbar::~SourceToolbar()
{
	zoz_weak_source_release(weakSource);
	zoz_source_release(source);
}

zoz_source_t *SourceToolbar::GetSource() const
{
	return weakSource ? zoz_weak_source_get_source(weakSource) : nullptr;
}

bool SourceToolbar::Serves(zoz_source_t *other) const
{
	return weakSource && other && zoz_weak_source_references(weakSource, other);
}

ComboSelectToolbar::ComboSelectToolbar(QWidget *parent, zoz_source_t *source, const char *property)
    : SourceToolbar(parent, source), property(property)
{
	combo = new QComboBox(this);
	layout()->addWidget(combo);
}

void ComboSelectToolbar::InitControls()
{
	combo->clear();
	if (!source)
		return;

	zoz_properties_t *props = zoz_source_properties(source);
	zoz_property_t *list = props ? zoz_properties_get(props, property.constData()) : nullptr;
	if (list) {
		label->setText(QString::fromUtf8(zoz_property_description(list)));
		zoz_data_t *settings = zoz_source_get_settings(source);
		bool isString = zoz_property_list_format(list) == ZOZ_COMBO_FORMAT_STRING;
		QVariant current = isString ? QVariant(QString::fromUtf8(zoz_data_get_string(settings, property)))
					    : QVariant(zoz_data_get_int(settings, property));
		zoz_data_release(settings);

		size_t count = zoz_property_list_item_count(list);
		for (size_t i = 0; i < count; i++) {
			QVariant value = isString ? QVariant(QString::fromUtf8(zoz_property_list_item_string(list, i)))
						  : QVariant(zoz_property_list_item_int(list, i));
			combo->addItem(QString::fromUtf8(zoz_property_list_item_name(list, i)), value);
			if (value == current)
				combo->setCurrentIndex(combo->count() - 1);
		}
	}
	zoz_properties_destroy(props);
}

AudioCaptureToolbar::AudioCaptureToolbar(QWidget *parent, zoz_source_t *source)
    : ComboSelectToolbar(parent, source, "device_id")
{
}

ApplicationAudioCaptureToolbar::ApplicationAudioCaptureToolbar(QWidget *parent, zoz_source_t *source)
    : ComboSelectToolbar(parent, source, "window")
{
}

WindowCaptureToolbar::WindowCaptureToolbar(QWidget *parent, zoz_source_t *source)
    : ComboSelectToolbar(parent, source, "window")
{
}

DisplayCaptureToolbar::DisplayCaptureToolbar(QWidget *parent, zoz_source_t *source)
    : ComboSelectToolbar(parent, source, "monitor_id")
{
}

BrowserToolbar::BrowserToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source) {}

DeviceCaptureToolbar::DeviceCaptureToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source) {}

GameCaptureToolbar::GameCaptureToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source) {}

ImageSourceToolbar::ImageSourceToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	zoz_data_t *settings = zoz_source_get_settings(source);
	label->setText(QString::fromUtf8(zoz_data_get_string(settings, "file")));
	zoz_data_release(settings);
}

ColorSourceToolbar::ColorSourceToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	zoz_data_t *settings = zoz_source_get_settings(source);
	uint32_t color = (uint32_t)zoz_data_get_int(settings, "color");
	zoz_data_release(settings);

	swatch = new QLabel(this);
	swatch->setFixedSize(16, 16);
	QColor rgba(color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff, (color >> 24) & 0xff);
	swatch->setStyleSheet(QString("background-color: %1;").arg(rgba.name(QColor::HexArgb)));
	layout()->addWidget(swatch);
}

TextSourceToolbar::TextSourceToolbar(QWidget *parent, zoz_source_t *source) : SourceToolbar(parent, source)
{
	zoz_data_t *settings = zoz_source_get_settings(source);
	label->setText(QString::fromUtf8(zoz_data_get_string(settings, "text")));
	zoz_data_release(settings);
}
