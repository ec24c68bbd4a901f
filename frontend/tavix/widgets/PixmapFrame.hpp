#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;

/* A frame whose style sheet shows an image: given directly, or a template whose "%1" receives the local copy of a
 * downloaded image. */
class PixmapFrame : public QFrame {
	Q_OBJECT

public:
	Q_INVOKABLE PixmapFrame();

	/* Fetches `url` and calls `done` with the local file path, on the GUI thread. */
	using Fetcher = std::function<void(const QString &url, std::function<void(const QString &localPath)> done)>;
	/* Replaces the process's asset downloader for images given by address (none: the downloader itself). */
	static void setFetcher(Fetcher fetcher);

	QString imageAddress() const { return address; }

public slots:
	/* With path 0 sets `stylesheet` at once; otherwise fetches `file` and sets `stylesheet` with its local path. */
	void setImage(const QString &stylesheet, const QString &file = QString(), int path = 0);

private:
	QString address;
	QString styleTemplate;
};

/* A level badge: one bold white label in a frame. */
class MLevelFrame : public PixmapFrame {
	Q_OBJECT

public:
	Q_INVOKABLE MLevelFrame();

	QLabel *label;
};

/* A fan-level badge: a level text over a 36 x 16 picture. */
class FLevelFrame : public PixmapFrame {
	Q_OBJECT

public:
	Q_INVOKABLE FLevelFrame();

	QLabel *label_pixmap;
	QLabel *label_level;
};
