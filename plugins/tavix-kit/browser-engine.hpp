#pragma once

/* The browser engine as the kit sources use it: off-screen pages that paint into a pixel buffer, take input and
 * exchange named messages with the page object. Every call is made on the engine's (GUI) thread. */

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

/* A mouse position with the interaction modifier bits (the same bit values the engine uses). */
struct MouseEvent {
	int x = 0;
	int y = 0;
	uint32_t modifiers = 0;
};

enum class KeyEventType { RawKeyDown, KeyUp, Char };

/* One key event as the page sees it; `character` is a UTF-16 unit (0 for none). */
struct KeyEvent {
	KeyEventType type = KeyEventType::RawKeyDown;
	uint32_t modifiers = 0;
	int windows_key_code = 0;
	char16_t character = 0;
};

enum class ConsoleSeverity { Debug = 1, Info = 2, Warning = 3, Error = 4, Fatal = 5 };

/* What a page tells its owner; called on the engine thread. */
class BrowserClient {
public:
	virtual ~BrowserClient() = default;

	/* The view size the page is laid out at. */
	virtual void GetViewSize(int &width, int &height) = 0;
	/* A painted frame: premultiplied BGRA rows of `stride` bytes. */
	virtual void OnPaint(const uint8_t *bgra, int width, int height, int stride) = 0;
	/* A call of the page object from the main frame: `args` holds positions 0 and on (null where unset).
	 * Answers whether the call was handled. */
	virtual bool OnPageMessage(const std::string &name, const nlohmann::json &args) = 0;
	/* The main frame began loading a page. */
	virtual void OnLoadStart() = 0;
	/* A frame finished loading `url` (without its query). */
	virtual void OnLoadEnd(bool main_frame, const std::string &url) = 0;
	/* The main frame's page failed to load (refused, unreachable, an error status): `url` without its query. */
	virtual void OnLoadError(const std::string &url, const std::string &error) = 0;
	virtual void OnConsoleMessage(ConsoleSeverity severity, const std::string &message, const std::string &source,
				      int line) = 0;
	virtual void OnRenderProcessTerminated(const std::string &reason) = 0;
	/* The page's tooltip changed (empty: none). */
	virtual void OnTooltip(const std::string &text) = 0;
	/* A block of the page's sound (only for pages made with `reroute_audio`): `frames` float samples of each
	 * of `channels` channels one after the other, at `sample_rate`. */
	virtual void OnAudio(const float *planar, int frames, int channels, int sample_rate) = 0;
};

/* One off-screen page. */
class Browser {
public:
	virtual ~Browser() = default;

	virtual std::shared_ptr<BrowserClient> GetClient() = 0;
	/* Forgets the client: the page then tells nobody anything. */
	virtual void ClearClient() = 0;
	/* Asks the client for its view size again. */
	virtual void WasResized() = 0;
	virtual void WasHidden(bool hidden) = 0;
	/* Asks for a new frame even when nothing changed. */
	virtual void Invalidate() = 0;
	virtual void SetFrameRate(int fps) = 0;
	virtual void SetAudioMuted(bool muted) = 0;
	virtual void SetFocus(bool focus) = 0;
	virtual void SendKeyEvent(const KeyEvent &event) = 0;
	virtual void SendMouseClick(const MouseEvent &event, int button, bool mouse_up, int click_count) = 0;
	virtual void SendMouseMove(const MouseEvent &event, bool mouse_leave) = 0;
	virtual void SendMouseWheel(const MouseEvent &event, int x_delta, int y_delta) = 0;
	virtual void ReloadIgnoreCache() = 0;
	/* Sends the main frame's page side a message ("executeCallback", "Visibility", "Active", "DispatchJSEvent"). */
	virtual void SendPageMessage(const std::string &name, const nlohmann::json &args) = 0;
	/* Runs a script in the main frame. */
	virtual void RunScript(const std::string &script) = 0;
	/* Runs a script in the main frame and calls `ran` on the engine thread once the page has run it (or once it
	 * cannot any more: the page went); an engine that cannot tell calls it when the script is handed on. */
	virtual void RunScript(const std::string &script, std::function<void()> ran)
	{
		RunScript(script);
		if (ran)
			ran();
	}
	/* Closes the page for good. */
	virtual void Close() = 0;
};

/* How a page is made. `local_root` is the only folder "http://absolute/" may serve to it (empty: none). With
 * `reroute_audio` the page's media elements and audio contexts are captured at `audio_channels` channels and handed
 * to the client instead of being played. */
struct BrowserParams {
	std::string url;
	int width = 0;
	int height = 0;
	int fps = 30;
	std::string local_root;
	bool reroute_audio = false;
	int audio_channels = 2;
};

class BrowserEngine {
public:
	virtual ~BrowserEngine() = default;

	/* Makes a page, or none when the engine cannot. */
	virtual std::shared_ptr<Browser> CreateBrowser(const BrowserParams &params,
						       std::shared_ptr<BrowserClient> client) = 0;
	/* Ends every page and the engine's own state. */
	virtual void Shutdown() = 0;
};

/* The engine the sources use (none before the start); tests install a fake one. */
BrowserEngine *GetBrowserEngine();
void SetBrowserEngine(BrowserEngine *engine);

/* Makes the Qt WebEngine implementation; `config_dir` holds its cache and storage. None when pages cannot run here,
 * with the reason (a user text) in `why`. */
std::unique_ptr<BrowserEngine> CreateQtBrowserEngine(const std::string &config_dir, const std::string &locale,
						     std::string *why);

/* The script a page runs to raise `name` as a DOM event with `payload_json` as detail; empty when the payload is
 * not JSON (nothing is dispatched then). */
std::string BuildDispatchEventScript(const std::string &name, const std::string &payload_json);

/* The script that appends `css` as a style element to the document's head (empty for empty CSS). */
std::string BuildCssInjectionScript(const std::string &css);

/* The page-side script that captures the page's sound at `channels` channels and hands it to the page object's
 * "zozaudio" bridge (see kit-scripts.cpp). */
std::string BuildAudioCaptureScript(int channels);

/* The float samples of a captured block sent as base64: false unless it holds exactly `frames` x `channels`
 * samples. */
bool DecodePageAudio(const std::string &base64, int frames, int channels, std::vector<float> &samples);

/* A tagged page argument as the page side sends it: {"t": "s"|"i"|"b"|"d", "v": value} or null. */
nlohmann::json ArgumentFromTagged(const nlohmann::json &tagged);

/* The positions of a page call: 0 = callback number, then the arguments by the placement rule. */
nlohmann::json PlaceArguments(int callback_id, bool first_is_function, const nlohmann::json &tagged_args);

} // namespace kit
