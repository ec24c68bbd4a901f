#pragma once

/* The kit sources: the state of one source, its page's life, drawing, input and page events. */

#include "browser-engine.hpp"

#include <zoz-hotkey.h>
#include <zoz-module.h>
#include <zoz-source.h>
#include <graphics/graphics.h>
#include <media/audio-io.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kit {

enum WebpageControlLevel { None = 0, ReadZoz = 1, ReadUser = 2, Basic = 3, Advanced = 4, All = 5 };

/* The state of one kit source. */
struct BrowserSource {
	BrowserSource **prev_link = nullptr;
	BrowserSource *next = nullptr;
	zoz_source_t *source = nullptr;
	bool create_pending = false;
	std::recursive_mutex browser_lock;
	std::shared_ptr<Browser> browser;
	std::string url;
	std::string local_root;
	std::string css;
	gs_texture_t *texture = nullptr;
	std::atomic<int32_t> width{0};
	std::atomic<int32_t> height{0};
	bool fps_custom = false;
	int32_t fps = 0;
	double canvas_frame_rate = 0;
	bool restart_when_active = false;
	bool shutdown = false;
	bool is_local_file = false;
	bool reroute_audio = true;
	std::atomic<bool> tearing_down{false};
	int32_t webpage_control_level = ReadZoz;
	bool showing = false;
	zoz_hotkey_id refresh_hotkey = ZOZ_INVALID_HOTKEY_ID;
	/* Why the page did not load (empty while it did), for the source's properties. */
	std::mutex status_lock;
	std::string page_error;

	explicit BrowserSource(zoz_source_t *source);

	void Update(zoz_data_t *settings);
	void Destroy();
	/* Hands `func` the current page on the engine thread; nothing without a page. */
	void ExecuteOnBrowser(std::function<void(const std::shared_ptr<Browser> &)> func);
	void StoreBrowser(std::shared_ptr<Browser> next_browser);
	std::shared_ptr<Browser> CurrentBrowser();
	void DropBrowser();
	void Refresh();
	bool CreateBrowser();
	void SetShowing(bool value);
	void SetActive(bool active);
	void VideoTick();
	void VideoRender();
	void ReleaseTextures();
	void SendMouseClick(const zoz_mouse_event *event, int32_t type, bool mouse_up, uint32_t click_count);
	void SendMouseMove(const zoz_mouse_event *event, bool mouse_leave);
	void SendMouseWheel(const zoz_mouse_event *event, int x_delta, int y_delta);
	void SendFocus(bool focus);
	void SendKeyClick(const zoz_key_event *event, bool key_up);
	/* Records why the page did not load (empty: it loads); the source's properties are refreshed on a change. */
	void SetPageError(const std::string &error);
	std::string PageError();
};

/* The live kit sources, most recent first, under their lock. */
extern BrowserSource *kit_source_list;
extern std::mutex kit_source_list_lock;

/* Whether the page's owner may still be served. */
bool OwnerLive(BrowserSource *owner);

/* Sends a page event to every kit source (source none) or to one. */
void DispatchJSEvent(const std::string &name, const std::string &json, BrowserSource *source = nullptr);

/* Sends a page event to every kit source and waits, handling events, until each page has run it or `timeout_ms`
 * have passed for all of them together; false when a page had not run it by then. Off the engine thread (or without
 * the engine) it only sends, as DispatchJSEvent does. */
bool DeliverJSEvent(const std::string &name, const std::string &json, int timeout_ms);

/* How long the exit event waits for the pages, all of them together. */
constexpr int kExitEventWaitMs = 1000;

/* The page event of a front-end event: name and payload, or an empty name for none. */
std::pair<std::string, std::string> PageEventFor(int frontend_event);

/* Turns front-end events into page events; registered while the module loads. */
void HandleFrontendEvent(int event, void *data);

/* Registers the zoz-websocket vendor request "emit_event". */
void RegisterWebsocketVendor();

/* Registers the three kit source types. */
void RegisterKitSources();

/* The module's text for `key` (the key itself when it has none). */
const char *KitText(const char *key);

/* The line the source's properties show about its page (empty when all is well): overlays being off, or the page's
 * load error. */
std::string PageStatusText(BrowserSource *source);

/* Tells every kit source's properties, and the user once, that pages cannot run (the engine's failure listener). */
void NoteOverlaysOff(const std::string &why);

/* Makes the page client of a source. */
std::shared_ptr<BrowserClient> CreateSourceClient(BrowserSource *owner, bool reroute_audio, int level);

/* The studio's speaker layout for a page's channel count (SPEAKERS_UNKNOWN where it has none). */
speaker_layout SpeakersForChannels(int channels);

/* Lets a page's sound through only while it runs at most `limit_ns` ahead of the time that passed since it
 * began: a page that hands on more than it plays, or hands on a backlog at once, loses the excess. */
class AudioGate {
public:
	explicit AudioGate(uint64_t limit_ns = 500000000ULL) : limit(limit_ns) {}

	/* Whether a block of `duration_ns` arriving at `now_ns` goes through. */
	bool Admit(uint64_t now_ns, uint64_t duration_ns);

private:
	uint64_t limit;
	uint64_t ahead = 0;
	uint64_t last = 0;
	bool started = false;
};

/* What the page calls reach in the studio; tests put their own in place. */
class FrontendOps {
public:
	virtual ~FrontendOps() = default;
	virtual bool RecordingActive() = 0;
	virtual bool StreamingActive() = 0;
	virtual bool RecordingPaused() = 0;
	virtual bool ReplayBufferActive() = 0;
	virtual bool VirtualcamActive() = 0;
	virtual std::vector<std::string> SceneNames() = 0;
	virtual std::vector<std::string> TransitionNames() = 0;
	/* Name, width and height of the current scene; false when there is none. */
	virtual bool CurrentScene(std::string &name, uint32_t &width, uint32_t &height) = 0;
	virtual std::string CurrentTransition() = 0;
	/* Runs a front-end action by its page function name ("startRecording", "setCurrentScene", ...). */
	virtual void Act(const std::string &function, const std::string &owner_name, const std::string &argument) = 0;
};
FrontendOps &Frontend();
void SetFrontendOps(FrontendOps *ops);

/* The reply to a page call at `level`; false when no reply is sent. */
bool AnswerPageCall(int level, const std::string &name, const nlohmann::json &args, const std::string &owner_name,
		    FrontendOps &ops, nlohmann::json &reply);

/* A URL without query and fragment, for log lines. */
std::string StripUrlForLog(const std::string &url);

} // namespace kit
