/* The engine start state the panels take from their module, for the panel tests: the engine "starts" on the next
 * turn of the GUI thread's event loop unless a test makes it fail. */

#include "engine-standin.hpp"
#include "kit-engine.hpp"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {
std::mutex stateMutex;
std::condition_variable stateChanged;
bool started = false;
bool failed = false;
bool starting = false;
bool failNextStart = false;
std::atomic<int> startCount{0};
} // namespace

namespace standin {

void FailNextStart()
{
	std::lock_guard<std::mutex> lock(stateMutex);
	failNextStart = true;
}

int StartCount()
{
	return startCount;
}

} // namespace standin

namespace kit {

bool EnsureEngineStarted()
{
	std::lock_guard<std::mutex> lock(stateMutex);
	if (started || starting)
		return true;
	if (failed)
		return false;
	starting = true;
	startCount++;
	QMetaObject::invokeMethod(
		qApp,
		[]() {
			std::lock_guard<std::mutex> lock(stateMutex);
			starting = false;
			if (failNextStart)
				failed = true;
			else
				started = true;
			stateChanged.notify_all();
		},
		Qt::QueuedConnection);
	return true;
}

bool EngineStarted()
{
	std::lock_guard<std::mutex> lock(stateMutex);
	return started;
}

bool WaitForEngineStart()
{
	std::unique_lock<std::mutex> lock(stateMutex);
	stateChanged.wait(lock, []() { return started || failed || !starting; });
	return started;
}

bool PostEngineTask(std::function<void()> task)
{
	if (!EngineStarted())
		return false;
	QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
	return true;
}

} // namespace kit
