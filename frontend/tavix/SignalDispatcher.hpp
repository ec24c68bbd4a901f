#pragma once

#include <QObject>
#include <QString>

/* The process-wide object through which the studio tells the service frame what to show. */
class SignalDispatcher : public QObject {
	Q_OBJECT

public:
	/* The process-wide dispatcher, created on first use (borrowed). */
	static SignalDispatcher *instance();

signals:
	/* The frame shows (`visible`) or closes its own editor for sources of type `type`. */
	void visibleTavixSource(const QString &type, bool visible);

private:
	SignalDispatcher() = default;
};
