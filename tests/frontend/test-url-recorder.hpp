#pragma once

/* Records the addresses code under test hands to the desktop instead of opening a browser. */

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

class UrlRecorder : public QObject {
	Q_OBJECT

public:
	UrlRecorder()
	{
		for (const char *scheme : schemes)
			QDesktopServices::setUrlHandler(scheme, this, "open");
	}
	~UrlRecorder() override
	{
		for (const char *scheme : schemes)
			QDesktopServices::unsetUrlHandler(scheme);
	}
	QList<QUrl> opened;

public slots:
	void open(const QUrl &url) { opened.append(url); }

private:
	static constexpr const char *schemes[] = {"http", "https", "file", "javascript", "ftp"};
};
