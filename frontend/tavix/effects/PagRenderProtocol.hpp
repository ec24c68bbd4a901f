#pragma once

/* The messages between the studio and its animation render helper (tavix-pag-render), on the helper's stdin and
 * stdout. Each message is a 12-byte header (type, id, payload length; 32-bit little-endian) and its payload.
 *
 *   studio -> helper   Load    the animation file's bytes            -> Loaded (width, height, frame rate, duration)
 *                                                                       or LoadFailed (reason, UTF-8)
 *                      Render  progress (double), width, height      -> Frame (width, height; the pixels are in the
 *                                                                       frame memory) or RenderFailed (reason)
 *   helper -> studio   Ready once the page runs; Broken (reason) before the helper ends on a failure of its own.
 *
 * The frame memory is a shared memory file the studio hands the helper as its descriptor `frameMemoryFd`, at least
 * width x height x 4 bytes long before a Render is sent (it only grows): a Frame's pixels are there from its first
 * byte, RGBA, premultiplied, top row first, until the next request. Requests are answered one at a time in the
 * order they were sent. */

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <cstring>

namespace pag::renderproto {

enum Type : quint32 {
	Load = 1,
	Render = 2,
	Ready = 101,
	Broken = 102,
	Loaded = 103,
	LoadFailed = 104,
	Frame = 105,
	RenderFailed = 106,
};

constexpr qsizetype headerBytes = 12;
/* The helper's descriptor of the frame memory. */
constexpr int frameMemoryFd = 3;
/* Largest animation file sent to the helper. */
constexpr qsizetype maxFileBytes = 64 * 1024 * 1024;
/* Largest request the helper reads (a file and its header). */
constexpr qsizetype maxRequestBytes = maxFileBytes + 64;

struct Message {
	quint32 type = 0;
	quint32 id = 0;
	QByteArray payload;
};

inline void putU32(QByteArray &out, quint32 v)
{
	char b[4];
	qToLittleEndian<quint32>(v, b);
	out.append(b, 4);
}

inline void putI64(QByteArray &out, qint64 v)
{
	char b[8];
	qToLittleEndian<qint64>(v, b);
	out.append(b, 8);
}

inline void putDouble(QByteArray &out, double v)
{
	qint64 bits;
	std::memcpy(&bits, &v, sizeof bits);
	putI64(out, bits);
}

inline quint32 getU32(const char *at)
{
	return qFromLittleEndian<quint32>(at);
}

inline qint64 getI64(const char *at)
{
	return qFromLittleEndian<qint64>(at);
}

inline double getDouble(const char *at)
{
	const qint64 bits = getI64(at);
	double v;
	std::memcpy(&v, &bits, sizeof v);
	return v;
}

inline QByteArray encode(quint32 type, quint32 id, const QByteArray &payload)
{
	QByteArray out;
	out.reserve(headerBytes + payload.size());
	putU32(out, type);
	putU32(out, id);
	putU32(out, quint32(payload.size()));
	out.append(payload);
	return out;
}

inline QByteArray packRender(double progress, int width, int height)
{
	QByteArray out;
	putDouble(out, progress);
	putU32(out, quint32(width));
	putU32(out, quint32(height));
	return out;
}

inline bool unpackRender(const QByteArray &payload, double &progress, int &width, int &height)
{
	if (payload.size() != 16)
		return false;
	progress = getDouble(payload.constData());
	width = int(getU32(payload.constData() + 8));
	height = int(getU32(payload.constData() + 12));
	return progress >= 0.0 && progress <= 1.0 && width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

inline QByteArray packInfo(int width, int height, double frameRate, qint64 durationUs)
{
	QByteArray out;
	putU32(out, quint32(width));
	putU32(out, quint32(height));
	putDouble(out, frameRate);
	putI64(out, durationUs);
	return out;
}

inline bool unpackInfo(const QByteArray &payload, int &width, int &height, double &frameRate, qint64 &durationUs)
{
	if (payload.size() != 24)
		return false;
	width = int(qint32(getU32(payload.constData())));
	height = int(qint32(getU32(payload.constData() + 4)));
	frameRate = getDouble(payload.constData() + 8);
	durationUs = getI64(payload.constData() + 16);
	return true;
}

/* The payload of a Frame. */
inline QByteArray packFrame(int width, int height)
{
	QByteArray out;
	putU32(out, quint32(width));
	putU32(out, quint32(height));
	return out;
}

constexpr qsizetype frameHeadBytes = 8;

enum class ReadResult { Message, NeedMore, Invalid };

/* Cuts a byte stream into messages. */
class Reader {
public:
	void append(const char *data, qsizetype size) { buffer.append(data, size); }
	void append(const QByteArray &data) { buffer.append(data); }

	/* Takes the next whole message; Invalid when a header announces more than `maxPayload` bytes. */
	ReadResult take(Message &message, qsizetype maxPayload)
	{
		if (buffer.size() - offset < headerBytes)
			return compact(), ReadResult::NeedMore;
		const char *head = buffer.constData() + offset;
		const quint32 length = getU32(head + 8);
		if (qsizetype(length) > maxPayload)
			return ReadResult::Invalid;
		if (buffer.size() - offset < headerBytes + qsizetype(length))
			return compact(), ReadResult::NeedMore;
		message.type = getU32(head);
		message.id = getU32(head + 4);
		message.payload = buffer.mid(offset + headerBytes, length);
		offset += headerBytes + length;
		return ReadResult::Message;
	}

private:
	void compact()
	{
		if (offset > 0) {
			buffer.remove(0, offset);
			offset = 0;
		}
	}

	QByteArray buffer;
	qsizetype offset = 0;
};

} // namespace pag::renderproto
