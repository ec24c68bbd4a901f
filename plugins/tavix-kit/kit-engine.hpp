#pragma once

/* The browser engine's start state, shared by the kit sources and the browser panels of this module. The engine
 * lives on the GUI thread: tasks for it are queued there in posting order. */

#include <functional>

namespace kit {

/* Starts the engine once (queued to the GUI thread); true when it is started or starting. */
bool EnsureEngineStarted();

/* Whether the engine has finished starting and accepts tasks. */
bool EngineStarted();

/* Waits for the engine's start to end; false when it failed or is shutting down (never waits forever). */
bool WaitForEngineStart();

/* Queues `task` for the engine in posting order; false when the engine is not running or is shutting down. */
bool PostEngineTask(std::function<void()> task);

} // namespace kit

#include <memory>
#include <string>

namespace kit {

class BrowserEngine;

/* How the engine is made when it starts (on the GUI thread); set by the module before the first start. A factory
 * that cannot make it answers none and says why (a user text). */
void SetEngineFactory(std::function<std::unique_ptr<BrowserEngine>(std::string *why)> factory);

/* Called on the GUI thread, with the reason, when the engine could not start. */
void SetEngineFailureListener(std::function<void(const std::string &why)> listener);

/* Why the engine could not start (empty unless it failed). */
std::string EngineFailure();

/* Stops taking tasks, runs the queued ones that can still run and ends the engine (GUI thread); afterwards the
 * engine can be started anew. */
void ShutdownEngine();
} // namespace kit
