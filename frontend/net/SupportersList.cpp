#include "net/SupportersList.hpp"

#include <util/base.h>

SupportersList::SupportersList(QObject *parent) : QObject(parent) {}

SupportersList::~SupportersList()
{
	if (patronJsonThread && patronJsonThread->isRunning()) {
		patronJsonThread->Cancel();
		/* A thread still running after the bound is left alive rather than destroyed while it runs. */
		if (!patronJsonThread->wait(5000)) {
			blog(LOG_WARNING, "Supporters fetch did not finish in time; leaving it behind");
			(void)patronJsonThread.release();
		}
	}
}

void SupportersList::UpdatePatronJson(const QString &text, const QString &errorText)
{
	if (errorText.isEmpty())
		patronJson = text.toStdString();
}
