/*
 * Turns plain calls into Qt signals: a window calls a slot on the one shared dispatcher, and the
 * slot emits the matching signal with its arguments unchanged. Nothing is stored or checked on the
 * way, so a signal without a connected receiver is simply lost.
 */
#include "tavix/state/SignalDispatcher.hpp"

SignalDispatcher *SignalDispatcher::instance()
{
	/* Never destroyed: receivers in other static objects may still disconnect from it at process exit. */
	static SignalDispatcher *dispatcher = [] {
		/* The chat's entities travel as shared pointers in queued calls. */
		registerChatEntityTypes();
		// The registration above comes first, so the entity types are known before a receiver can
		// connect to this object.
		return new SignalDispatcher();
	}();
	return dispatcher;
}

void SignalDispatcher::StreamActionTriggered()
{
	emit StreamButtonClicked();
}

void SignalDispatcher::sendViewPlusItemUse()
{
	emit viewPlusItemUse();
}

// The slot runs in the caller's thread; over an automatic connection Qt queues the signal for
// receivers living in another.
void SignalDispatcher::sendChangBookMark(int count)
{
	emit changedBookMark(count);
}

void SignalDispatcher::sendShowBookMarkUser()
{
	emit showBookMarkUser();
}

void SignalDispatcher::sendDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
	emit downloadProgress(bytesReceived, bytesTotal);
}

void SignalDispatcher::sendDownloadStateChanged(int state)
{
	emit downloadStateChanged(state);
}

void SignalDispatcher::setCreateTavixSource(const QString &type)
{
	emit createTavixSource(type);
}

void SignalDispatcher::setVisibleTavixSource(const QString &type, bool visible)
{
	emit visibleTavixSource(type, visible);
}

void SignalDispatcher::setVisibleCastSet(bool visible)
{
	emit visibleCastSet(visible);
}

void SignalDispatcher::setVisibleChat(bool visible)
{
	emit visibleChat(visible);
}

void SignalDispatcher::setVisibleVede(bool visible)
{
	emit visibleVede(visible);
}

void SignalDispatcher::setShowItemWindow()
{
	emit showItemWindow();
}

void SignalDispatcher::setRemoveTavixKit(const QString &type)
{
	emit removeTavixKit(type);
}

void SignalDispatcher::setShowScriptsWindow()
{
	emit showScriptsWindow();
}
