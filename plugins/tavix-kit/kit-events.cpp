/* Page events: the studio's front-end events, the sources' own changes, the "javascript_event" procedure and the
 * zoz-websocket request "emit_event". */

#include "kit-source.hpp"
#include "kit-engine.hpp"

#include <zoz.h>
#include <zoz-frontend-api.h>
#include <callback/calldata.h>
#include <callback/proc.h>
#include <util/base.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace kit {

namespace {

// Turns front-end events, plugin calls and websocket requests into events in the pages.
// PageEventFor maps a front-end event number to a name and JSON text, and HandleFrontendEvent
// passes that pair on. Ordinary events go through DispatchJSEvent, which messages the browsers and
// does not wait. The exit event goes through DeliverJSEvent, which runs a script in the pages and
// waits for their answers up to a time limit. Both walk the shared source list under
// kit_source_list_lock. RegisterWebsocketVendor hooks HandleEmitEventRequest up, so that outside
// requests end in DispatchJSEvent too.
proc_handler_t *websocket_proc_handler = nullptr;

struct SimpleEvent {
	int frontend_event;
	const char *page_event;
};

// Events that carry no data: PageEventFor searches this table before its switch and sends "null"
// as the payload, so a new event without details needs only a row here.
const SimpleEvent kSimpleEvents[] = {
	{ZOZ_FRONTEND_EVENT_STREAMING_STARTING, "zozStreamingStarting"},
	{ZOZ_FRONTEND_EVENT_STREAMING_STARTED, "zozStreamingStarted"},
	{ZOZ_FRONTEND_EVENT_STREAMING_STOPPING, "zozStreamingStopping"},
	{ZOZ_FRONTEND_EVENT_STREAMING_STOPPED, "zozStreamingStopped"},
	{ZOZ_FRONTEND_EVENT_RECORDING_STARTING, "zozRecordingStarting"},
	{ZOZ_FRONTEND_EVENT_RECORDING_STARTED, "zozRecordingStarted"},
	{ZOZ_FRONTEND_EVENT_RECORDING_STOPPING, "zozRecordingStopping"},
	{ZOZ_FRONTEND_EVENT_RECORDING_STOPPED, "zozRecordingStopped"},
	{ZOZ_FRONTEND_EVENT_EXIT, "zozExit"},
	{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTING, "zozReplaybufferStarting"},
	{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTED, "zozReplaybufferStarted"},
	{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPING, "zozReplaybufferStopping"},
	{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPED, "zozReplaybufferStopped"},
	{ZOZ_FRONTEND_EVENT_RECORDING_PAUSED, "zozRecordingPaused"},
	{ZOZ_FRONTEND_EVENT_RECORDING_UNPAUSED, "zozRecordingUnpaused"},
	{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, "zozReplaybufferSaved"},
	{ZOZ_FRONTEND_EVENT_VIRTUALCAM_STARTED, "zozVirtualcamStarted"},
	{ZOZ_FRONTEND_EVENT_VIRTUALCAM_STOPPED, "zozVirtualcamStopped"},
};

void HandleEmitEventRequest(zoz_data_t *request, zoz_data_t *, void *)
{
	// A request without an event name is dropped silently; one without event_data still goes out,
	// with "{}" as its payload.
	const char *name = zoz_data_get_string(request, "event_name");
	if (!name || !*name)
		return;
	zoz_data_t *data = zoz_data_get_obj(request, "event_data");
	const char *json = data ? zoz_data_get_json(data) : nullptr;
	DispatchJSEvent(name, json ? json : "{}");
	// Released only after the dispatch, because the JSON text was obtained from this object.
	zoz_data_release(data);
}

/* The record zoz-websocket takes for a vendor request callback. */
struct VendorRequestCallback {
	void (*callback)(zoz_data_t *, zoz_data_t *, void *);
	void *priv_data;
};

} // namespace

// With a source given, only that source gets the event; with null, the whole list does. The list
// lock is held throughout, so a caller must not already hold it.
void DispatchJSEvent(const std::string &name, const std::string &json, BrowserSource *source)
{
	// Name and JSON are captured by value, so the callback does not depend on the caller's strings
	// staying alive.
	auto send = [name, json](const std::shared_ptr<Browser> &browser) {
		browser->SendPageMessage("DispatchJSEvent", nlohmann::json::array({name, json}));
	};
	std::lock_guard<std::mutex> guard(kit_source_list_lock);
	if (source) {
		source->ExecuteOnBrowser(send);
		return;
	}
	for (BrowserSource *bs = kit_source_list; bs; bs = bs->next)
		bs->ExecuteOnBrowser(send);
}

// Returns the page event's name and its JSON payload; an empty name means that the pages are told
// nothing.
std::pair<std::string, std::string> PageEventFor(int event)
{
	for (const SimpleEvent &simple : kSimpleEvents)
		if (simple.frontend_event == event)
			return {simple.page_event, "null"};

	switch (event) {
	case ZOZ_FRONTEND_EVENT_SCENE_CHANGED: {
		std::string name;
		uint32_t width = 0, height = 0;
		if (!Frontend().CurrentScene(name, width, height))
			return {};
		// A scene "Live" of 1920 by 1080 gives {"height":1080,"name":"Live","width":1920}.
		return {"zozSceneChanged",
			nlohmann::json({{"height", height}, {"name", name}, {"width", width}}).dump()};
	}
	case ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED:
		return {"zozSceneListChanged", nlohmann::json(Frontend().SceneNames()).dump()};
	case ZOZ_FRONTEND_EVENT_TRANSITION_CHANGED: {
		const std::string name = Frontend().CurrentTransition();
		if (name.empty())
			return {};
		return {"zozTransitionChanged", nlohmann::json({{"name", name}}).dump()};
	}
	case ZOZ_FRONTEND_EVENT_TRANSITION_LIST_CHANGED:
		return {"zozTransitionListChanged", nlohmann::json(Frontend().TransitionNames()).dump()};
	default:
		return {};
	}
}

// False means only that the time ran out with answers outstanding. An empty script, an empty
// browser list and the fallback to DispatchJSEvent all return true without any wait.
bool DeliverJSEvent(const std::string &name, const std::string &json, int timeout_ms)
{
	const std::string script = BuildDispatchEventScript(name, json);
	if (script.empty())
		return true;
	// The wait below needs the GUI thread's event loop and a running engine; otherwise the event
	// is just dispatched.
	if (!qApp || QThread::currentThread() != qApp->thread() || !EngineStarted()) {
		DispatchJSEvent(name, json);
		return true;
	}

	// The browsers are collected first so that the lock is free during the nested loop: work run
	// there may call DispatchJSEvent, which takes the same non-recursive mutex. The shared
	// pointers keep the browsers alive meanwhile.
	std::vector<std::shared_ptr<Browser>> browsers;
	{
		std::lock_guard<std::mutex> guard(kit_source_list_lock);
		for (BrowserSource *bs = kit_source_list; bs; bs = bs->next)
			if (std::shared_ptr<Browser> browser = bs->CurrentBrowser())
				browsers.push_back(std::move(browser));
	}
	if (browsers.empty())
		return true;

	/* A page may answer after the wait has given up: it then finds nobody waiting. */
	struct Wait {
		size_t left = 0;
		QEventLoop *loop = nullptr;
	};
	auto wait = std::make_shared<Wait>();
	wait->left = browsers.size();
	QEventLoop loop;
	wait->loop = &loop;
	for (const std::shared_ptr<Browser> &browser : browsers) {
		browser->RunScript(script, [wait] {
			if (wait->left > 0 && --wait->left == 0 && wait->loop)
				wait->loop->quit();
		});
	}
	// If the callbacks have all run already, the loop must not start: a quit() issued before
	// exec() has no effect, and the wait would last the full timeout.
	if (wait->left > 0) {
		QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
		loop.exec(QEventLoop::ExcludeUserInputEvents);
	}
	// The loop lives on this stack frame, while late callbacks still share the Wait record, so the
	// pointer is cleared before returning.
	wait->loop = nullptr;
	if (wait->left > 0)
		blog(LOG_WARNING, "[tavix-kit]: %zu of %zu page(s) did not run '%s' within %d ms", wait->left,
		     browsers.size(), name.c_str(), timeout_ms);
	return wait->left == 0;
}

void HandleFrontendEvent(int event, void *)
{
	const auto [name, payload] = PageEventFor(event);
	if (name.empty())
		return;
	/* The pages go right after the exit event: it is delivered before this returns. */
	if (event == ZOZ_FRONTEND_EVENT_EXIT)
		DeliverJSEvent(name, payload, kExitEventWaitMs);
	else
		DispatchJSEvent(name, payload);
}

void RegisterWebsocketVendor()
{
	// The handler is kept once found; while it is null, a later call asks again.
	if (!websocket_proc_handler) {
		calldata_t cd;
		calldata_init(&cd);
		if (!proc_handler_call(zoz_get_proc_handler(), "zoz_websocket_api_get_ph", &cd))
			blog(LOG_DEBUG,
			     "Unable to fetch zoz-websocket proc handler object. zoz-websocket not installed?");
		websocket_proc_handler = (proc_handler_t *)calldata_ptr(&cd, "ph");
		calldata_free(&cd);
	}
	if (!websocket_proc_handler)
		return;

	calldata_t cd;
	calldata_init(&cd);
	calldata_set_string(&cd, "name", "tavix-kit");
	proc_handler_call(websocket_proc_handler, "vendor_register", &cd);
	// The vendor pointer has to be read out before the call data is freed; cd is then initialised
	// anew for the second call.
	void *vendor = calldata_ptr(&cd, "vendor");
	calldata_free(&cd);
	if (!vendor)
		return;

	VendorRequestCallback callback = {HandleEmitEventRequest, nullptr};
	calldata_init(&cd);
	calldata_set_ptr(&cd, "vendor", vendor);
	calldata_set_string(&cd, "type", "emit_event");
	calldata_set_ptr(&cd, "callback", &callback);
	proc_handler_call(websocket_proc_handler, "vendor_request_register", &cd);
	const bool success = calldata_bool(&cd, "success");
	calldata_free(&cd);
	if (!success)
		blog(LOG_WARNING, "[tavix-kit]: Failed to register zoz-websocket request emit_event");
}

} // namespace kit
