/* The browser engine's start state: the engine lives on the GUI thread, and its tasks are queued there. */

#include "kit-engine.hpp"
#include "browser-engine.hpp"

#include <util/base.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kit {

namespace {

enum class State { NotStarted, Starting, Ready, Failed, ShuttingDown };

std::mutex state_lock;
std::condition_variable state_changed;
State state = State::NotStarted;
std::function<std::unique_ptr<BrowserEngine>(std::string *)> engine_factory;
std::function<void(const std::string &)> failure_listener;
std::string failure;
std::unique_ptr<BrowserEngine> engine;

bool OnGuiThread()
{
	return qApp && QThread::currentThread() == qApp->thread();
}

void SetState(State next)
{
	{
		std::lock_guard<std::mutex> guard(state_lock);
		state = next;
	}
	state_changed.notify_all();
}

/* Makes the engine; runs once, on the GUI thread. */
void StartNow()
{
	std::function<std::unique_ptr<BrowserEngine>(std::string *)> factory;
	std::function<void(const std::string &)> listener;
	{
		std::lock_guard<std::mutex> guard(state_lock);
		if (state != State::Starting)
			return;
		factory = engine_factory;
		listener = failure_listener;
	}
	std::string why;
	std::unique_ptr<BrowserEngine> made = factory ? factory(&why) : nullptr;
	if (!made) {
		if (why.empty())
			why = "the browser engine failed to start";
		blog(LOG_ERROR, "[tavix-kit]: Browser overlays and docks are off: %s", why.c_str());
		{
			std::lock_guard<std::mutex> guard(state_lock);
			failure = why;
		}
		SetState(State::Failed);
		if (listener)
			listener(why);
		return;
	}
	engine = std::move(made);
	SetBrowserEngine(engine.get());
	SetState(State::Ready);
}

} // namespace

void SetEngineFactory(std::function<std::unique_ptr<BrowserEngine>(std::string *why)> factory)
{
	std::lock_guard<std::mutex> guard(state_lock);
	engine_factory = std::move(factory);
}

void SetEngineFailureListener(std::function<void(const std::string &why)> listener)
{
	std::lock_guard<std::mutex> guard(state_lock);
	failure_listener = std::move(listener);
}

std::string EngineFailure()
{
	std::lock_guard<std::mutex> guard(state_lock);
	return state == State::Failed ? failure : std::string();
}

bool EnsureEngineStarted()
{
	{
		std::lock_guard<std::mutex> guard(state_lock);
		if (state == State::Starting || state == State::Ready)
			return true;
		if (state != State::NotStarted || !qApp)
			return false;
		state = State::Starting;
	}
	QMetaObject::invokeMethod(
		qApp, [] { StartNow(); }, Qt::QueuedConnection);
	return true;
}

bool EngineStarted()
{
	std::lock_guard<std::mutex> guard(state_lock);
	return state == State::Ready;
}

bool WaitForEngineStart()
{
	/* On the GUI thread nothing else can run the queued start: run it here. */
	if (OnGuiThread())
		StartNow();
	std::unique_lock<std::mutex> guard(state_lock);
	state_changed.wait_for(guard, std::chrono::seconds(10), [] { return state != State::Starting; });
	return state == State::Ready;
}

bool PostEngineTask(std::function<void()> task)
{
	{
		std::lock_guard<std::mutex> guard(state_lock);
		if (state != State::Ready || !qApp)
			return false;
	}
	QMetaObject::invokeMethod(
		qApp,
		[task = std::move(task)] {
			/* Tasks queued before the shutdown began still run; later ones were refused. */
			task();
		},
		Qt::QueuedConnection);
	return true;
}

void ShutdownEngine()
{
	{
		std::lock_guard<std::mutex> guard(state_lock);
		if (state == State::NotStarted)
			return;
		state = State::ShuttingDown;
	}
	state_changed.notify_all();
	if (!OnGuiThread())
		return;
	/* The tasks already queued (closing pages, freeing sources) run before the engine ends. */
	QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
	SetBrowserEngine(nullptr);
	if (engine)
		engine->Shutdown();
	engine.reset();
	/* The module stays mapped after its unload, and Qt WebEngine runs for as long as the application: a later load
	 * of the module in this process starts an engine of its own again. */
	SetState(State::NotStarted);
}

} // namespace kit
