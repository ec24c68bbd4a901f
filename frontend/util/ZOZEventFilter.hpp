#pragma once

#include <QObject>

#include <functional>

/* An event filter built from a callback (watched object, event) -> bool; true consumes the event. */
class ZOZEventFilter : public QObject {
	Q_OBJECT

public:
	using EventFilterFunc = std::function<bool(QObject *, QEvent *)>;

	/* Creates the filter; the creator owns it. */
	explicit ZOZEventFilter(EventFilterFunc filter, QObject *parent = nullptr);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	EventFilterFunc filter;
};
