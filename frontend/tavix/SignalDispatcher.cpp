/*
 * Creates one dispatcher that is never deleted, and turns slot calls into signals.
 */
#include "tavix/SignalDispatcher.hpp"

SignalDispatcher *SignalDispatcher::instance()
{
	static SignalDispatcher *dispatcher = new SignalDispatcher();
	return dispatcher;
}

void SignalDispatcher::setCreateTavixSource(const QString &type)
{
	emit createTavixSource(type);
}
