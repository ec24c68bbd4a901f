#pragma once

#include "tavix/records/ChatEntities.hpp"

#include <QMetaType>
#include <QObject>
#include <QString>

/* The process-wide relay between the studio, the service frame and the service's windows: a window asks another for
 * something by emitting one of these signals, and the window that answers has connected to it. It holds no state. */
class SignalDispatcher : public QObject {
	Q_OBJECT

public:
	/* The process-wide dispatcher, created on first use (borrowed). */
	static SignalDispatcher *instance();

signals:
	/* The user pressed a stream button; the frame runs its live set-up and starts or stops the stream. */
	void StreamButtonClicked();
	/* The main window started no stream when asked; `why` is a StudioContext::StreamRefusal. */
	void streamStartRefused(int why);
	/* A viewer-boost item was used; the live settings dialog refreshes its viewer limit. */
	void viewPlusItemUse();
	/* The live's favourite count changed to `count` (may come from a network thread). */
	void changedBookMark(int count);
	/* The broadcast panel asks the chat panel for the list of favouriting viewers. */
	void showBookMarkUser();
	/* The frame creates a source of the service's own type `type` itself. */
	void createTavixSource(const QString &type);
	/* The frame shows (`visible`) or closes its own editor for sources of type `type`. */
	void visibleTavixSource(const QString &type, bool visible);
	/* Show or hide the broadcast panel's dock. */
	void visibleCastSet(bool visible);
	/* Show or hide the chat dock. */
	void visibleChat(bool visible);
	/* Show or hide the face-mask dock. */
	void visibleVede(bool visible);
	/* Open the item window. */
	void showItemWindow();
	/* A kit source of type `type` went away. */
	void removeTavixKit(const QString &type);
	/* A viewer sent an item; `serialized` is the item payload, the entities are shared read-only. */
	void itemGift(const QString &serialized, UserPtr user, UserChannelPtr userChannel);
	/* Open the studio's scripts window. */
	void showScriptsWindow();
	/* A stored-live download changed state. */
	void downloadStateChanged(int state);
	/* A stored-live download progressed. */
	void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

public slots:
	/* Emits StreamButtonClicked. */
	void StreamActionTriggered();
	/* Emits viewPlusItemUse. */
	void sendViewPlusItemUse();
	/* Emits changedBookMark. */
	void sendChangBookMark(int count);
	/* Emits showBookMarkUser. */
	void sendShowBookMarkUser();
	/* Emits downloadProgress. */
	void sendDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
	/* Emits downloadStateChanged. */
	void sendDownloadStateChanged(int state);
	/* Asks the frame to create a source of the service's own type `type` (emits createTavixSource). */
	void setCreateTavixSource(const QString &type);
	/* Emits visibleTavixSource. */
	void setVisibleTavixSource(const QString &type, bool visible);
	/* Emits visibleCastSet. */
	void setVisibleCastSet(bool visible);
	/* Emits visibleChat. */
	void setVisibleChat(bool visible);
	/* Emits visibleVede. */
	void setVisibleVede(bool visible);
	/* Emits showItemWindow. */
	void setShowItemWindow();
	/* Emits removeTavixKit. */
	void setRemoveTavixKit(const QString &type);
	/* Emits showScriptsWindow. */
	void setShowScriptsWindow();

private:
	SignalDispatcher() = default;
};
