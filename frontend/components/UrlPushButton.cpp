#include "components/UrlPushButton.hpp"

#include <QDesktopServices>
#include <QMouseEvent>

UrlPushButton::UrlPushButton(QWidget *parent) : QPushButton(parent) {}

void UrlPushButton::setTargetUrl(QUrl value)
{
	setToolTip(value.toString());
	url = value;
}

bool UrlPushButton::IsOpenable(const QUrl &url)
{
	QString scheme = url.scheme().toLower();
	return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

void UrlPushButton::mousePressEvent(QMouseEvent *event)
{
	/* A stored address may come from a settings file: anything but a web address is not handed to the desktop. */
	if (IsOpenable(url) && !QDesktopServices::openUrl(url))
		emit openFailed(url);
	event->accept();
}
