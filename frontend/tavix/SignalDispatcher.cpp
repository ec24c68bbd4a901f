#include "tavix/SignalDispatcher.hpp"

SignalDispatcher *SignalDispatcher::instance()
{
	static SignalDispatcher *dispatcher = new SignalDispatcher();
	return dispatcher;
}
