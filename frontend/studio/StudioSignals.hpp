#pragma once

#include <QObject>

/* The studio's stream and recording notices, sent as the main window sends its own (directly, in the same order). */
class StudioSignals : public QObject {
	Q_OBJECT

public:
	using QObject::QObject;

signals:
	void StreamingPreparing();
	void StreamingStarting(bool broadcastAutoStart);
	void StreamingStarted(bool withDelay);
	void StreamingStopping();
	void StreamingStopped(bool withDelay);
	void BroadcastStreamReady(bool ready);
	void BroadcastStreamActive();
	void BroadcastStreamStarted(bool autoStop);
	void RecordingStarted(bool pausable);
	void RecordingPaused();
	void RecordingUnpaused();
	void RecordingStopping();
	void RecordingStopped();
};
