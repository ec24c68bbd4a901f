/*
 * Passes each filtered event to the stored callback; an empty callback lets events through.
 */
#include "ZOZEventFilter.hpp"

#include <utility>

ZOZEventFilter::ZOZEventFilter(EventFilterFunc filter, QObject *parent) : QObject(parent), filter(std::move(filter)) {}

bool ZOZEventFilter::eventFilter(QObject *watched, QEvent *event)
{
	return filter ? filter(watched, event) : false;
}
