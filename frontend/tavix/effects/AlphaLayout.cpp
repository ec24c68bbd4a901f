#include "tavix/effects/AlphaLayout.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QtEndian>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <exception>
#include <limits>
#include <vector>

Q_LOGGING_CATEGORY(lcAlphaLayout, "tavix.effects.alpha")

namespace alphalayout {

namespace {

bool readExact(QFile &file, char *dst, qint64 length)
{
	return file.read(dst, length) == length;
}

/* One [x, y, w, h] array; elements that are not numbers read as 0. Sizes must be positive and every value sane. */
bool readRect(const QJsonValue &value, QRect &rect)
{
	if (!value.isArray())
		return false;
	const QJsonArray array = value.toArray();
	if (array.size() < 4)
		return false;
	int v[4];
	for (int i = 0; i < 4; i++) {
		const double d = array.at(i).toDouble(0.0);
		if (!(d > -maxEdge - 1.0 && d < maxEdge + 1.0))
			return false;
		v[i] = int(d);
	}
	if (v[2] < 1 || v[3] < 1)
		return false;
	rect = QRect(v[0], v[1], v[2], v[3]);
	return true;
}

/* A 32-bit picture as a read-only 4-channel matrix over its own pixels (B, G, R, A in memory); other formats are
 * converted in place first. Reading through constBits() spares the deep copy a shared picture would make. */
cv::Mat qImageToMat(QImage &image)
{
	if (image.isNull())
		return {};
	if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32 &&
	    image.format() != QImage::Format_ARGB32_Premultiplied)
		image = image.convertToFormat(QImage::Format_ARGB32);
	if (image.isNull())
		return {};
	return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
		       size_t(image.bytesPerLine()));
}

/* A deep copy of a matrix as an ARGB32 picture; other than 8-bit 1, 3 or 4 channels gives a null picture. */
QImage matToQImage(const cv::Mat &mat)
{
	cv::Mat bgra;
	switch (mat.type()) {
	case CV_8UC4:
		bgra = mat;
		break;
	case CV_8UC3:
		cv::cvtColor(mat, bgra, cv::COLOR_BGR2BGRA);
		break;
	case CV_8UC1:
		cv::cvtColor(mat, bgra, cv::COLOR_GRAY2BGRA);
		break;
	default:
		return {};
	}
	return QImage(bgra.data, bgra.cols, bgra.rows, int(bgra.step), QImage::Format_ARGB32).copy();
}

} // namespace

QByteArray readVapcBox(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return {};
	const qint64 fileSize = file.size();
	while (!file.atEnd()) {
		const qint64 start = file.pos();
		char header[8];
		if (!readExact(file, header, 8))
			return {};
		const quint32 size32 = qFromBigEndian<quint32>(header);
		const QByteArray type(header + 4, 4);
		quint64 boxSize = size32;
		qint64 payloadLength;
		if (size32 == 0) {
			payloadLength = fileSize - file.pos();
		} else if (size32 == 1) {
			char large[8];
			if (!readExact(file, large, 8))
				return {};
			boxSize = qFromBigEndian<quint64>(large);
			/* A 64-bit size below its own 16-byte header would walk backwards or stand still. */
			if (boxSize < 16 || boxSize > quint64(std::numeric_limits<qint64>::max()))
				return {};
			payloadLength = qint64(boxSize - 16);
		} else if (size32 < 8) {
			return {};
		} else {
			payloadLength = qint64(size32) - 8;
		}

		if (type == "vapc") {
			if (payloadLength > maxConfigBytes) {
				qCWarning(lcAlphaLayout)
					<< "alpha-layout configuration of" << payloadLength << "bytes refused";
				return {};
			}
			return file.read(payloadLength);
		}
		if (size32 == 0)
			return {};
		if (boxSize > quint64(fileSize - start))
			return {};
		if (!file.seek(start + qint64(boxSize)))
			return {};
	}
	return {};
}

bool parseVapcConfig(const QByteArray &payload, AlphaLayout &layout)
{
	QJsonParseError error{};
	const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
	if (error.error != QJsonParseError::NoError || !doc.isObject())
		return false;
	const QJsonValue info = doc.object().value(QStringLiteral("info"));
	if (!info.isObject())
		return false;
	QRect alpha, rgb;
	if (!readRect(info.toObject().value(QStringLiteral("aFrame")), alpha) ||
	    !readRect(info.toObject().value(QStringLiteral("rgbFrame")), rgb))
		return false;
	layout.mode = AlphaLayout::Rectangles;
	layout.alphaRect = alpha;
	layout.rgbRect = rgb;
	return true;
}

QImage scaleToWidth(const QImage &picture, int width)
{
	if (picture.isNull() || width < 1)
		return {};
	QImage source = picture;
	cv::Mat mat = qImageToMat(source);
	if (mat.empty())
		return {};
	const int height = int(float(width) * (float(mat.rows) / float(mat.cols)));
	if (height < 1 || height > maxEdge || width > maxEdge)
		return {};
	try {
		cv::Mat scaled;
		cv::resize(mat, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
		return matToQImage(scaled);
	} catch (const std::exception &e) {
		qCWarning(lcAlphaLayout) << "scaling skipped:" << e.what();
		return {};
	}
}

bool blendAlphaFromMask(QImage &colour, const QImage &mask)
{
	if (colour.isNull() || mask.isNull() || colour.size() != mask.size())
		return false;
	QImage maskCopy = mask;
	cv::Mat background = qImageToMat(colour);
	cv::Mat maskMat = qImageToMat(maskCopy);
	if (background.empty() || maskMat.empty())
		return false;
	try {
		/* OpenCV's BGRA-to-grey is the BT.601 luma 0.299 R + 0.587 G + 0.114 B. */
		cv::Mat grey;
		cv::cvtColor(maskMat, grey, cv::COLOR_BGRA2GRAY);
		std::vector<cv::Mat> channels;
		cv::split(background, channels);
		channels[3] = grey;
		cv::Mat merged;
		cv::merge(channels, merged);
		colour = matToQImage(merged);
	} catch (const std::exception &e) {
		qCWarning(lcAlphaLayout) << "blend skipped:" << e.what();
		return false;
	}
	return !colour.isNull();
}

QImage compositeFrame(const QImage &frame, const AlphaLayout &layout, int width)
{
	if (frame.isNull() || width < 1)
		return {};
	const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
	if (argb.isNull())
		return {};

	QImage alpha, colour;
	if (layout.mode == AlphaLayout::Rectangles) {
		/* Rectangles come from the file: only their part inside the frame is used. */
		const QRect a = layout.alphaRect & argb.rect();
		const QRect c = layout.rgbRect & argb.rect();
		if (a.isEmpty() || c.isEmpty())
			return {};
		colour = argb.copy(c);
		alpha = argb.copy(a);
		if (alpha.size() != colour.size())
			alpha = alpha.scaled(colour.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
					.convertToFormat(QImage::Format_ARGB32);
	} else {
		const int half = argb.width() / 2;
		if (half < 1)
			return {};
		alpha = argb.copy(0, 0, half, argb.height());
		colour = argb.copy(half, 0, half, argb.height());
	}

	alpha = scaleToWidth(alpha, width);
	colour = scaleToWidth(colour, width);
	if (alpha.isNull() || colour.isNull())
		return {};
	if (!blendAlphaFromMask(colour, alpha))
		return {};
	return colour;
}

} // namespace alphalayout
