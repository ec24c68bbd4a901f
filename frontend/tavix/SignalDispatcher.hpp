#pragma once

#include <QObject>
#include <QString>

/* The process-wide object through which the studio tells the service frame what to show or create. */
class SignalDispatcher : public QObject {
	Q_OBJECT

public:
	/* The process-wide dispatcher, created on first use (borrowed). */
	static SignalDispatcher *instance();

public slots:
	/* Asks the frame to create a source of the service's own type `type` (emits createTavixSource). */
	void setCreateTavixSource(const QString &type);

signals:
	/* The frame shows (`visible`) or closes its own editor for sources of type `type`. */
	void visibleTavixSource(const QString &type, bool visible);
	/* The frame creates a source of the service's own type `type` itself. */
	void createTavixSource(const QString &type);
	/* The user pressed a stream button; the frame runs its live set-up and starts or stops the stream. */
	void StreamButtonClicked();

private:
	SignalDispatcher() = default;
};
