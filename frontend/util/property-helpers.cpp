/*
 * Converts stored property values into Qt colours and fonts, and opens web links. ColorFromInt and
 * ColorToInt are inverses for 32-bit values, and OpenWebLink goes through IsWebLink before the
 * desktop is asked to open anything.
 */
#include "util/property-helpers.hpp"

#include <zoz-properties.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPalette>
#include <QUrl>

#include <algorithm>

QColor ColorFromInt(long long value)
{
	// Red is the lowest byte: 0x80FF4020 gives red 0x20, green 0x40, blue 0xFF and alpha 0x80.
	return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff),
		      int((value >> 24) & 0xff));
}

long long ColorToInt(const QColor &color)
{
	// The part is widened before the shift, because an alpha of 255 shifted by 24 does not fit a
	// signed 32-bit int.
	auto shift = [](int part, int bits) { return (long long)(part & 0xff) << bits; };
	return shift(color.red(), 0) | shift(color.green(), 8) | shift(color.blue(), 16) | shift(color.alpha(), 24);
}

void ShowColorOnLabel(QLabel *label, QColor color, bool alpha)
{
	if (!alpha)
		color.setAlpha(255);
	QColor::NameFormat format = alpha ? QColor::HexArgb : QColor::HexRgb;
	// Built from one colour, the palette works out a contrasting text colour, which the style
	// sheet below uses to keep the name readable.
	QPalette palette(color);
	label->setText(color.name(format));
	label->setPalette(palette);
	label->setStyleSheet(QStringLiteral("background-color :%1; color: %2;")
				     .arg(palette.color(QPalette::Window).name(format))
				     .arg(palette.color(QPalette::WindowText).name(format)));
	label->setAutoFillBackground(true);
	label->setAlignment(Qt::AlignCenter);
}

void FontFromData(QFont &font, zoz_data_t *data, int maxSize)
{
	if (!data)
		return;
	const char *face = zoz_data_get_string(data, "face");
	const char *style = zoz_data_get_string(data, "style");
	int size = int(zoz_data_get_int(data, "size"));
	uint32_t flags = uint32_t(zoz_data_get_int(data, "flags"));

	// The style name belongs to a face, so without a stored or default face both stay as the
	// caller set them.
	if (zoz_data_has_user_value(data, "face") || zoz_data_has_default_value(data, "face")) {
		font.setFamily(QString::fromUtf8(face));
		font.setStyleName(QString::fromUtf8(style));
	}
	if (size > 0)
		font.setPointSize(maxSize > 0 ? std::min(size, maxSize) : size);
	// Unlike face and size, these are set in every case: a clear bit switches the attribute off
	// even if `font` had it on.
	font.setBold(flags & ZOZ_FONT_BOLD);
	font.setItalic(flags & ZOZ_FONT_ITALIC);
	font.setUnderline(flags & ZOZ_FONT_UNDERLINE);
	font.setStrikeOut(flags & ZOZ_FONT_STRIKEOUT);
}

bool IsWebLink(const QString &link)
{
	/* QUrl lowercases the scheme it parses; the text itself must spell it exactly. */
	QString scheme = link.section(QLatin1Char(':'), 0, 0);
	if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
		return false;
	QUrl url(link, QUrl::StrictMode);
	return url.isValid() && !url.host().isEmpty();
}

bool OpenWebLink(const QString &link)
{
	if (!IsWebLink(link))
		return false;
	return QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode));
}
