// Downloaded asset pictures as the studio takes them in: the input's first byte picks the kind of address (a ".svg",
// ".webp" or ".png" file, for an effect or a plain asset), the rest is the body a loopback server sends for it. The
// asset downloader stores it (an SVG drawn into a 128 x 128 PNG, a WebP converted to PNG, a PNG kept as it came),
// and the file it hands out is loaded as the widgets load it. Nothing may crash or hang, every request is answered
// once, a converted picture is a PNG that loads (an SVG one at 128 x 128), and a kept one holds the body unchanged.

#include "fuzz-http.h"
#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "app/LaunchOptions.hpp"
#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/net/RestManager.hpp"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QNetworkProxy>
#include <QPainter>
#include <QSvgRenderer>

#include <sanitizer/lsan_interface.h>

// The launch options of a studio started without any (not portable).
LaunchOptions launchOptions;

// The REST client's address rule lives with the whole service client; the target's one address is its own loopback
// server, which the rule lets through, so the rule is not what is tested here.
bool RestManager::isAllowedAddress(const QUrl &url)
{
	return url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

namespace {

fuzz::HttpServer *server = nullptr;
DownloadAssetManager *downloader = nullptr;
QByteArray body;
quint64 serial = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	fuzz::silence_qt_log();
	qputenv("QT_QPA_PLATFORM", "offscreen");
	qputenv("QT_NO_GLIB", "1");
	static int argc = 1;
	static char name[] = "fuzz-asset-pictures";
	static char *argv[] = {name, nullptr};
	new QGuiApplication(argc, argv);
	QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
	/* The font set-up of the first text drawn keeps what it allocates for good (the system's font library never
	 * frees it): done here, before any input, and not counted as a leak. */
	{
		__lsan::ScopedDisabler keep;
		QImage warm(16, 16, QImage::Format_ARGB32);
		QSvgRenderer text(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><text y=\"9\">A</text></svg>"));
		QPainter painter(&warm);
		text.render(&painter);
	}
	server = new fuzz::HttpServer;
	if (!server->listen())
		abort();
	server->answer = [](const fuzz::HttpServer::Request &) {
		return fuzz::HttpServer::Response{200, "application/octet-stream", body};
	};
	DownloadAssetManager::Options options;
	options.effectsFolder = QString::fromStdString(fuzz::scratch().path("effects"));
	options.resourceFolder = QString::fromStdString(fuzz::scratch().path("resource"));
	options.tempFolder = QString::fromStdString(fuzz::scratch().path("assets"));
	options.passPhrase = QStringLiteral("fuzz-pass-phrase");
	options.iv = QStringLiteral("0123456789abcdef");
	options.transferTimeoutMs = 5000;
	downloader = new DownloadAssetManager(options);
	if (!downloader->isReady())
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	static const char *const suffixes[] = {"svg", "webp", "png"};
	const char *suffix = suffixes[data[0] % 3];
	const int kind = (data[0] / 3) % 2 ? EffectAsset : PlainAsset;
	body = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

	/* A new address each time: the downloader keeps what it fetched by address. */
	const QString address =
		QString::fromLatin1(server->base() + "/assets/" + QByteArray::number(++serial) + "/picture." + suffix);
	int answers = 0;
	QString path;
	downloader->request(address, kind, [&](QString local) {
		++answers;
		path = local;
	});
	while (answers == 0)
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
	QCoreApplication::processEvents();
	if (answers != 1)
		abort();

	if (!path.isEmpty()) {
		const QImage picture(path);
		if (qstrcmp(suffix, "png") == 0) {
			QFile kept(path);
			if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != body)
				abort();
		} else if (picture.isNull() || QImageReader(path).format() != "png" ||
			   (qstrcmp(suffix, "svg") == 0 && picture.size() != QSize(128, 128))) {
			abort();
		}
	}

	for (const QString &folder : {downloader->options().tempFolder, downloader->options().effectsFolder})
		for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
			QFile::remove(QDir(folder).filePath(file));
	return 0;
}
