#pragma once

#include <QPushButton>
#include <QUrl>

/* A push button that opens its web address in the desktop's browser when pressed; it never emits clicked. */
class UrlPushButton : public QPushButton {
	Q_OBJECT
	Q_PROPERTY(QUrl targetUrl READ targetUrl WRITE setTargetUrl)

public:
	explicit UrlPushButton(QWidget *parent = nullptr);

	/* Stores the address and shows it as the tool tip. */
	void setTargetUrl(QUrl url);
	QUrl targetUrl() const { return url; }

	/* Whether `url` is one the button may open: a valid http or https address. */
	static bool IsOpenable(const QUrl &url);

signals:
	/* The desktop opened no browser for the button's address (none installed, none can start). */
	void openFailed(const QUrl &url);

protected:
	void mousePressEvent(QMouseEvent *event) override;

private:
	QUrl url;
};
