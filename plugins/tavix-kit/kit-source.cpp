/* The kit sources' life: settings to pages, visibility, activity, drawing, input and registration. */

#include "kit-source.hpp"
#include "kit-engine.hpp"
#include "kit-keys.hpp"
#include "kit-local-file.hpp"

#include <zoz.h>
#include <zoz-hotkey.h>
#include <zoz-missing-files.h>
#include <zoz-properties.h>
#include <zoz-video.h>
#include <callback/calldata.h>
#include <callback/proc.h>
#include <util/platform.h>

namespace kit {

// Head of a doubly linked list threaded through the sources themselves. Each source's prev_link
// holds the address of the pointer that leads to it, either this head or the previous source's
// next, so unlinking needs no special case for the first entry.
BrowserSource *kit_source_list = nullptr;
// Guards the head and the next and prev_link fields of the listed sources. The constructor and
// Destroy take it to link and unlink; anything that walks the list needs it as well.
std::mutex kit_source_list_lock;

namespace {

// Detaches the client before hiding and closing, so the page no longer has its source's client
// while it goes down. Both uses, in DropBrowser and Destroy, run it inside an engine task.
void CloseBrowserNow(const std::shared_ptr<Browser> &browser)
{
	browser->ClearClient();
	browser->WasHidden(true);
	browser->Close();
}

// Queues the show or hide steps for the current page and does nothing if there is none. The state
// is captured by value, so the task applies the state asked for at the time of the call.
void ApplyBrowserVisibility(BrowserSource *bs, bool shown)
{
	bs->ExecuteOnBrowser([shown](const std::shared_ptr<Browser> &browser) {
		if (shown) {
			// The order matters: the size is renewed while the page is still hidden, then it is
			// shown, then a full repaint is asked for. The repaint is needed because SetShowing
			// gave up the picture when the source was hidden.
			browser->WasResized();
			browser->WasHidden(false);
			browser->Invalidate();
		} else {
			browser->WasHidden(true);
		}
		browser->SendPageMessage("Visibility", nlohmann::json::array({shown}));
	});
}

// Frames per second of the studio's canvas as a fraction, for example 60000 / 1001 = 59.94.
// Without video information, or with a zero denominator that could not be divided by, it returns
// 30.
double CanvasFrameRate()
{
	zoz_video_info ovi = {};
	if (!zoz_get_video_info(&ovi) || !ovi.fps_den)
		return 30.0;
	return (double)ovi.fps_num / (double)ovi.fps_den;
}

// The callback also comes with pressed set to false; acting only on true gives one reload per key
// press.
void RefreshHotkeyPressed(void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed)
{
	if (pressed)
		static_cast<BrowserSource *>(data)->Refresh();
}

// Handles the javascript_event call that the constructor registers. A call without an event name
// is ignored.
void HandleJavascriptEvent(void *data, calldata_t *cd)
{
	const char *name = nullptr;
	const char *json = nullptr;
	if (!calldata_get_string(cd, "eventName", &name) || !name)
		return;
	// Without a payload the event is still sent. The text null is itself valid JSON, so the
	// event's detail is then null.
	if (!calldata_get_string(cd, "jsonString", &json) || !json)
		json = "null";
	DispatchJSEvent(name, json, static_cast<BrowserSource *>(data));
}

} // namespace

// Accepts a null owner, and gives false from the moment Destroy sets the flag, even though the
// object is deleted later.
bool OwnerLive(BrowserSource *owner)
{
	return owner && !owner->tearing_down.load();
}

// Registers the refresh hotkey and the event procedure with this object as their data, asks for a
// first update and joins the source list. No page is made here directly; Update marks one as
// pending and VideoTick starts it.
BrowserSource::BrowserSource(zoz_source_t *source_) : source(source_)
{
	refresh_hotkey = zoz_hotkey_register_source(source, "ZozBrowser.Refresh", KitText("RefreshNoCache"),
						    RefreshHotkeyPressed, this);
	proc_handler_add(zoz_source_get_proc_handler(source),
			 "void javascript_event(string eventName, string jsonString)", HandleJavascriptEvent, this);
	zoz_source_update(source, nullptr);
	std::lock_guard<std::mutex> guard(kit_source_list_lock);
	// Inserts at the front. With A in the list, adding B sets B.next to A, B.prev_link to the
	// head, A.prev_link to &B.next and finally the head to B.
	next = kit_source_list;
	prev_link = &kit_source_list;
	if (next)
		next->prev_link = &next;
	kit_source_list = this;
}

// Runs a function on the current page in an engine task, or drops it when there is no page. The
// function must not assume that it runs before this call returns, so everything it captures has to
// stay valid until then.
void BrowserSource::ExecuteOnBrowser(std::function<void(const std::shared_ptr<Browser> &)> func)
{
	std::shared_ptr<Browser> current = CurrentBrowser();
	if (!current)
		return;
	// The task holds its own shared pointer, so the page object outlives a StoreBrowser call made
	// between queueing and running. The task acts on the page that was current when it was queued,
	// not on a later one.
	PostEngineTask([current, func = std::move(func)] { func(current); });
}

// Hands out a counted reference taken under the lock, so the caller can use the page after the
// lock is released even if another thread replaces it.
std::shared_ptr<Browser> BrowserSource::CurrentBrowser()
{
	std::lock_guard<std::recursive_mutex> guard(browser_lock);
	return browser;
}

void BrowserSource::StoreBrowser(std::shared_ptr<Browser> next_browser)
{
	// Declared outside the locked block on purpose: if this was the last reference, the old page
	// is destroyed after browser_lock has been released and not while it is held.
	std::shared_ptr<Browser> old;
	{
		std::lock_guard<std::recursive_mutex> guard(browser_lock);
		old = std::move(browser);
		browser = std::move(next_browser);
	}
}

void BrowserSource::DropBrowser()
{
	// The close must be queued before the pointer is cleared. In the other order ExecuteOnBrowser
	// would find no page and nothing would close the old one.
	ExecuteOnBrowser(CloseBrowserNow);
	StoreBrowser(nullptr);
}

void BrowserSource::Refresh()
{
	ExecuteOnBrowser([](const std::shared_ptr<Browser> &browser) { browser->ReloadIgnoreCache(); });
}

// Takes over the settings with one of three results: nothing changed and nothing happens, only the
// size changed and the page is kept, or anything else changed and the page is dropped and made
// anew. A null argument skips the comparison and rebuilds the page from the stored fields, which
// SetShowing relies on.
void BrowserSource::Update(zoz_data_t *settings)
{
	if (settings) {
		const bool n_is_local = zoz_data_get_bool(settings, "is_local_file");
		const int32_t n_width = (int32_t)zoz_data_get_int(settings, "width");
		const int32_t n_height = (int32_t)zoz_data_get_int(settings, "height");
		const bool n_fps_custom = zoz_data_get_bool(settings, "fps_custom");
		const int32_t n_fps = (int32_t)zoz_data_get_int(settings, "fps");
		const bool n_shutdown = zoz_data_get_bool(settings, "shutdown");
		const bool n_restart = zoz_data_get_bool(settings, "restart_when_active");
		const std::string n_css = zoz_data_get_string(settings, "css");
		std::string n_url = zoz_data_get_string(settings, n_is_local ? "local_file" : "url");
		const bool n_reroute = zoz_data_get_bool(settings, "reroute_audio");
		const int32_t n_level = (int32_t)zoz_data_get_int(settings, "webpage_control_level");
		std::string n_root;
		// The root folder has to be worked out first, because the next line replaces the file path
		// in n_url with its URL. An empty path skips both and leaves the root empty.
		if (n_is_local && !n_url.empty()) {
			n_root = LocalRootFor(n_url);
			n_url = LocalFileToUrl(n_url);
		}

		// Compares everything but width and height. A setting that the page depends on must be
		// added here as well as to the assignments below, or a change of it alone would be
		// ignored.
		if (n_is_local == is_local_file && n_fps_custom == fps_custom && n_fps == fps &&
		    n_shutdown == shutdown && n_restart == restart_when_active && n_css == css && n_url == url &&
		    n_reroute == reroute_audio && n_level == webpage_control_level && n_root == local_root) {
			if (n_width == width && n_height == height)
				return;
			// Going from 800x600 to 1280x720 with all else equal ends up here: the page keeps its
			// state and is only told to lay out and paint again.
			width = n_width;
			height = n_height;
			ExecuteOnBrowser([](const std::shared_ptr<Browser> &browser) {
				browser->WasResized();
				browser->Invalidate();
			});
			return;
		}

		is_local_file = n_is_local;
		width = n_width;
		height = n_height;
		fps_custom = n_fps_custom;
		fps = n_fps;
		shutdown = n_shutdown;
		restart_when_active = n_restart;
		css = n_css;
		url = n_url;
		local_root = n_root;
		reroute_audio = n_reroute;
		webpage_control_level = n_level;
		zoz_source_set_audio_active(source, reroute_audio);
	}

	// The old picture goes together with the old page, so VideoRender draws nothing until a new
	// texture exists.
	DropBrowser();
	ReleaseTextures();
	// Only marks the page as wanted; VideoTick does the creating. With shutdown set and the source
	// not showing, no page is wanted yet, and SetShowing(true) comes back here through
	// Update(nullptr).
	if (!shutdown || zoz_source_showing(source))
		create_pending = true;
}

// The result says only whether the task could be queued, not whether a page was made. VideoTick
// uses it to decide whether to try again.
bool BrowserSource::CreateBrowser()
{
	return PostEngineTask([this] {
		BrowserEngine *engine = GetBrowserEngine();
		// Checked inside the task because the source may have been given up between queueing and
		// running.
		if (!engine || tearing_down)
			return;
		BrowserParams params;
		params.url = url;
		params.width = width;
		params.height = height;
		params.local_root = is_local_file ? local_root : std::string();
		params.reroute_audio = reroute_audio;
		if (audio_t *studio_audio = zoz_get_audio())
			params.audio_channels = (int)audio_output_get_channels(studio_audio);
		if (fps_custom) {
			params.fps = fps;
		} else {
			// The exact rate is remembered for the comparison in VideoTick, while the page gets
			// whole frames: 59.94 is kept here and 59 is passed on.
			canvas_frame_rate = CanvasFrameRate();
			params.fps = (int)canvas_frame_rate;
		}
		std::shared_ptr<Browser> made =
			engine->CreateBrowser(params, CreateSourceClient(this, reroute_audio, webpage_control_level));
		// Stored before the visibility call further down, since ApplyBrowserVisibility looks the
		// page up through CurrentBrowser. A failed creation stores null, which the rest of the
		// class treats as having no page.
		StoreBrowser(made);
		if (!made)
			return;
		/* A rerouted page is heard through the source only; its capture keeps running while it is muted. */
		if (reroute_audio)
			made->SetAudioMuted(true);
		// Picks up a source that is already on screen when its page is made. It only raises the
		// flag; clearing it is left to SetShowing.
		if (zoz_source_showing(source))
			showing = true;
		ApplyBrowserVisibility(this, showing);
	});
}

void BrowserSource::VideoTick()
{
	// The flag is cleared only after the task was queued, so a tick that comes while the engine
	// cannot take tasks leaves it set and the next tick tries again.
	if (create_pending && CreateBrowser())
		create_pending = false;

	if (fps_custom)
		return;
	const double rate = CanvasFrameRate();
	// The new rate is recorded only when there is a page to tell. Without one the old value stays,
	// so the change is noticed later or picked up by CreateBrowser.
	if (rate != canvas_frame_rate && CurrentBrowser()) {
		canvas_frame_rate = rate;
		ExecuteOnBrowser([rate](const std::shared_ptr<Browser> &browser) { browser->SetFrameRate((int)rate); });
	}
}

// With shutdown set, the page exists only while the source is shown, so showing rebuilds it and
// hiding drops it. Otherwise the page lives on and is told of the change by an event and a page
// message.
void BrowserSource::SetShowing(bool value)
{
	if (tearing_down)
		return;
	showing = value;
	if (shutdown) {
		if (showing)
			Update(nullptr);
		else
			DropBrowser();
		return;
	}
	DispatchJSEvent("zozSourceVisibleChanged", nlohmann::json({{"visible", showing}}).dump(), this);
	ApplyBrowserVisibility(this, showing);
	if (!showing) {
		/* Nothing draws a hidden source: its picture is let go, and the page paints a new one when shown. A
		 * paint already under way when the page was told is let go after it. */
		ReleaseTextures();
		// The flag is read again when the task runs, because the source may have been shown once
		// more by then and its new picture must not be thrown away.
		ExecuteOnBrowser([this](const std::shared_ptr<Browser> &) {
			if (!showing)
				ReleaseTextures();
		});
	}
}

void BrowserSource::SetActive(bool active)
{
	ExecuteOnBrowser([active](const std::shared_ptr<Browser> &browser) {
		browser->SendPageMessage("Active", nlohmann::json::array({active}));
	});
	DispatchJSEvent("zozSourceActiveChanged", nlohmann::json({{"active", active}}).dump(), this);
}

// Keeps the text for the properties window and refreshes that window only when the text differs,
// so a repeated error causes no repeated refresh.
void BrowserSource::SetPageError(const std::string &error)
{
	{
		std::lock_guard<std::mutex> guard(status_lock);
		if (page_error == error)
			return;
		page_error = error;
	}
	// Called after status_lock is released: the mutex is not recursive, so a PageError call made
	// during the refresh on this thread would otherwise block.
	zoz_source_update_properties(source);
}

std::string BrowserSource::PageError()
{
	std::lock_guard<std::mutex> guard(status_lock);
	return page_error;
}

void BrowserSource::ReleaseTextures()
{
	// Texture calls need the graphics context, which also keeps this apart from drawing. Setting
	// the pointer to null lets the function be called repeatedly, as Destroy may do after a hide.
	zoz_enter_graphics();
	if (texture) {
		gs_texture_destroy(texture);
		texture = nullptr;
	}
	zoz_leave_graphics();
}

// Ends the source's life; the object deletes itself, so the caller must not touch it afterwards.
// The flag goes up first, so that a creation task still waiting gives up instead of making a page
// for a dying source.
void BrowserSource::Destroy()
{
	tearing_down = true;
	ReleaseTextures();
	{
		std::lock_guard<std::mutex> guard(kit_source_list_lock);
		// Joins the neighbours to each other. Removing B from the list B, A makes A.prev_link
		// point to the head and the head point to A.
		if (next)
			next->prev_link = prev_link;
		if (prev_link)
			*prev_link = next;
		next = nullptr;
		prev_link = nullptr;
	}
	BrowserSource *self = this;
	// The deletion is queued rather than done here because earlier tasks, such as those of
	// CreateBrowser and SetShowing, hold this pointer. That relies on engine tasks running in the
	// order they were posted.
	if (!PostEngineTask([self] {
		    if (auto current = self->CurrentBrowser())
			    CloseBrowserNow(current);
		    delete self;
	    })) {
		/* Without a running engine nothing can be queued: the page (if any) is closed with the source. */
		std::shared_ptr<Browser> current = CurrentBrowser();
		if (current)
			current->ClearClient();
		delete this;
	}
}

// Draws the last painted picture, or nothing while there is none. The frame buffer's sRGB setting
// and the blend state are put back afterwards, so sources drawn later are not affected.
void BrowserSource::VideoRender()
{
	if (!texture)
		return;
	gs_effect_t *effect = zoz_get_base_effect(ZOZ_EFFECT_DEFAULT);
	const bool previous = gs_framebuffer_srgb_enabled();
	gs_enable_framebuffer_srgb(true);
	gs_blend_state_push();
	// This blend suits colours already multiplied by their alpha. Half-transparent white is stored
	// as 0.5 with alpha 0.5 and gives 0.5 over black; multiplying by the source alpha again would
	// give 0.25 and dark edges.
	gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
	gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
	gs_effect_set_texture_srgb(image, texture);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(texture, 0, 0, 0);
	gs_blend_state_pop();
	gs_enable_framebuffer_srgb(previous);
}

void BrowserSource::SendMouseClick(const zoz_mouse_event *event, int32_t type, bool mouse_up, uint32_t click_count)
{
	// The fields are copied out of the event, since the task may run after the caller's event
	// structure is gone. The move and wheel functions do the same.
	MouseEvent e{event->x, event->y, event->modifiers};
	ExecuteOnBrowser([e, type, mouse_up, click_count](const std::shared_ptr<Browser> &browser) {
		browser->SendMouseClick(e, type, mouse_up, (int)click_count);
	});
}

void BrowserSource::SendMouseMove(const zoz_mouse_event *event, bool mouse_leave)
{
	MouseEvent e{event->x, event->y, event->modifiers};
	ExecuteOnBrowser(
		[e, mouse_leave](const std::shared_ptr<Browser> &browser) { browser->SendMouseMove(e, mouse_leave); });
}

void BrowserSource::SendMouseWheel(const zoz_mouse_event *event, int x_delta, int y_delta)
{
	MouseEvent e{event->x, event->y, event->modifiers};
	ExecuteOnBrowser([e, x_delta, y_delta](const std::shared_ptr<Browser> &browser) {
		browser->SendMouseWheel(e, x_delta, y_delta);
	});
}

void BrowserSource::SendFocus(bool focus)
{
	ExecuteOnBrowser([focus](const std::shared_ptr<Browser> &browser) { browser->SetFocus(focus); });
}

// A key press becomes a raw key-down, followed by a character event if the key produced text; a
// release becomes a single key-up. Pressing "a" thus sends two events, and the second carries 97,
// the character's code, as its key code.
void BrowserSource::SendKeyClick(const zoz_key_event *event, bool key_up)
{
	if (tearing_down)
		return;
	const uint32_t modifiers = event->modifiers;
	/* The studio's native key on this platform is the X11 keysym. */
	const int vkey = WindowsKeyCodeFromKeysym(event->native_vkey);
	// A null text is turned into an empty one here, and the string is copied so that the task does
	// not depend on the event.
	const std::string text = event->text ? event->text : "";
	ExecuteOnBrowser([modifiers, vkey, text, key_up](const std::shared_ptr<Browser> &browser) {
		KeyEvent key;
		key.windows_key_code = vkey;
		key.type = key_up ? KeyEventType::KeyUp : KeyEventType::RawKeyDown;
		key.modifiers = modifiers;
		if (!text.empty()) {
			const std::wstring wide = Utf8ToWide(text);
			if (!wide.empty())
				key.character = (char16_t)wide[0];
		}
		browser->SendKeyEvent(key);
		if (!text.empty() && !key_up) {
			// The same structure is reused, so the modifiers and the character carry over from the
			// key-down event and only the type and key code change.
			key.type = KeyEventType::Char;
			key.windows_key_code = key.character;
			browser->SendKeyEvent(key);
		}
	});
}

/* ---- registration ---- */

namespace {

// The transparent body background lets whatever lies under the source show through where the page
// paints nothing.
constexpr const char *kDefaultCss = "body { background-color: rgba(0, 0, 0, 0); margin: 0px auto; overflow: hidden; }";

void *CreateKitSource(zoz_data_t *, zoz_source_t *source)
{
	// Comes before the constructor so that the engine has been asked to start by the time the
	// source wants its first page.
	EnsureEngineStarted();
	return new BrowserSource(source);
}

void GetKitSourceDefaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, "url", "");
	zoz_data_set_default_int(settings, "width", 800);
	zoz_data_set_default_int(settings, "height", 600);
	zoz_data_set_default_bool(settings, "reroute_audio", false);
	zoz_data_set_default_bool(settings, "fps_custom", false);
	zoz_data_set_default_int(settings, "fps", 30);
	zoz_data_set_default_string(settings, "css", kDefaultCss);
	zoz_data_set_default_bool(settings, "shutdown", false);
	zoz_data_set_default_bool(settings, "restart_when_active", false);
	zoz_data_set_default_int(settings, "webpage_control_level", ReadZoz);
}

// Shows exactly one of the two address fields, matching the choice Update makes between the
// local_file and url settings.
bool LocalFileToggled(zoz_properties_t *props, zoz_property_t *, zoz_data_t *settings)
{
	const bool local = zoz_data_get_bool(settings, "is_local_file");
	zoz_property_set_visible(zoz_properties_get(props, "url"), !local);
	zoz_property_set_visible(zoz_properties_get(props, "local_file"), local);
	return true;
}

bool CustomFpsToggled(zoz_properties_t *props, zoz_property_t *, zoz_data_t *settings)
{
	zoz_property_set_visible(zoz_properties_get(props, "fps"), zoz_data_get_bool(settings, "fps_custom"));
	return true;
}

bool RefreshNoCacheClicked(zoz_properties_t *, zoz_property_t *, void *data)
{
	if (data)
		static_cast<BrowserSource *>(data)->Refresh();
	return false;
}

// Builds the settings form. The data pointer may be null, which is why the start folder is looked
// up only for an existing source and the refresh button's callback tests its pointer.
zoz_properties_t *GetKitSourceProperties(void *data)
{
	auto *bs = static_cast<BrowserSource *>(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_set_flags(props, ZOZ_PROPERTIES_DEFER_UPDATE);

	/* The chooser starts in the folder of the chosen local file, not in that of the page address. */
	std::string start;
	if (bs) {
		zoz_data_t *settings = zoz_source_get_settings(bs->source);
		// Copied into a string before the settings are released, as the returned pointer belongs
		// to them.
		std::string file = zoz_data_get_string(settings, "local_file");
		zoz_data_release(settings);
		for (char &c : file)
			if (c == '\\')
				c = '/';
		// Everything up to and including the last slash is kept, so C:\web\a.html gives C:/web/.
		// Without a slash the start folder stays empty and the chooser gets null.
		const size_t slash = file.rfind('/');
		if (slash != std::string::npos)
			start = file.substr(0, slash + 1);
	}

	/* Where the user looks first: why the page is not shown. */
	const std::string status = PageStatusText(bs);
	if (!status.empty()) {
		zoz_property_t *line = zoz_properties_add_text(props, "page_status", status.c_str(), ZOZ_TEXT_INFO);
		zoz_property_text_set_info_type(line, ZOZ_TEXT_INFO_ERROR);
		zoz_property_text_set_info_word_wrap(line, true);
	}

	zoz_property_set_modified_callback(zoz_properties_add_bool(props, "is_local_file", KitText("LocalFile")),
					   LocalFileToggled);
	zoz_properties_add_path(props, "local_file", KitText("LocalFile"), ZOZ_PATH_FILE, "*.*",
				start.empty() ? nullptr : start.c_str());
	zoz_properties_add_text(props, "url", KitText("URL"), ZOZ_TEXT_DEFAULT);
	zoz_properties_add_int(props, "width", KitText("Width"), 1, 8192, 1);
	zoz_properties_add_int(props, "height", KitText("Height"), 1, 8192, 1);
	zoz_properties_add_bool(props, "reroute_audio", KitText("RerouteAudio"));
	zoz_property_set_modified_callback(zoz_properties_add_bool(props, "fps_custom", KitText("CustomFrameRate")),
					   CustomFpsToggled);
	zoz_properties_add_int(props, "fps", KitText("FPS"), 1, 60, 1);
	zoz_property_text_set_monospace(zoz_properties_add_text(props, "css", KitText("CSS"), ZOZ_TEXT_MULTILINE),
					true);
	zoz_properties_add_bool(props, "shutdown", KitText("ShutdownSourceNotVisible"));
	zoz_properties_add_bool(props, "restart_when_active", KitText("RefreshBrowserActive"));
	zoz_property_t *level = zoz_properties_add_list(props, "webpage_control_level", KitText("WebpageControlLevel"),
							ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_INT);
	static const char *const levels[] = {"WebpageControlLevel.Level.None",     "WebpageControlLevel.Level.ReadZoz",
					     "WebpageControlLevel.Level.ReadUser", "WebpageControlLevel.Level.Basic",
					     "WebpageControlLevel.Level.Advanced", "WebpageControlLevel.Level.All"};
	// The position in the array is the stored value, so the entries must stay in the numeric order
	// of the control levels, and the loop bound must follow the array's length.
	for (long long i = 0; i < 6; i++)
		zoz_property_list_add_int(level, KitText(levels[i]), i);
	zoz_properties_add_button2(props, "refreshnocache", KitText("RefreshNoCache"), RefreshNoCacheClicked, bs);
	return props;
}

// Writes the newly chosen path into the source's settings and sends them through the normal
// update, so the page is rebuilt just as after an edit in the form.
void ReplaceMissingLocalFile(void *src, const char *new_path, void *)
{
	auto *source = static_cast<zoz_source_t *>(src);
	zoz_data_t *settings = zoz_source_get_settings(source);
	zoz_data_set_string(settings, "local_file", new_path);
	zoz_source_update(source, settings);
	zoz_data_release(settings);
}

zoz_missing_files_t *ListMissingFiles(void *data)
{
	auto *bs = static_cast<BrowserSource *>(data);
	zoz_missing_files_t *files = zoz_missing_files_create();
	zoz_data_t *settings = zoz_source_get_settings(bs->source);
	// This pointer leads into the settings object, which is therefore released only after the path
	// has been used.
	const char *path = zoz_data_get_string(settings, "local_file");
	if (zoz_data_get_bool(settings, "is_local_file") && *path && !os_file_exists(path))
		zoz_missing_files_add_file(files,
					   zoz_missing_file_create(path, ReplaceMissingLocalFile,
								   ZOZ_MISSING_FILE_SOURCE, bs->source, nullptr));
	zoz_data_release(settings);
	return files;
}

BrowserSource *Bs(void *data)
{
	return static_cast<BrowserSource *>(data);
}

// Fills in one source type. The three kit types share all callbacks and differ only in their id
// and display name, so a change here affects each of them.
zoz_source_info MakeInfo(const char *id, const char *(*get_name)(void *))
{
	zoz_source_info info = {};
	info.id = id;
	info.type = ZOZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_AUDIO | ZOZ_SOURCE_CUSTOM_DRAW | ZOZ_SOURCE_INTERACTION |
			    ZOZ_SOURCE_DO_NOT_DUPLICATE | ZOZ_SOURCE_SRGB;
	info.icon_type = ZOZ_ICON_TYPE_BROWSER;
	info.get_name = get_name;
	info.create = CreateKitSource;
	info.destroy = [](void *data) { Bs(data)->Destroy(); };
	// A negative size is raised to 0 before the cast; -1 would otherwise turn into 4294967295.
	info.get_width = [](void *data) { return (uint32_t)std::max(0, Bs(data)->width.load()); };
	info.get_height = [](void *data) { return (uint32_t)std::max(0, Bs(data)->height.load()); };
	info.get_defaults = GetKitSourceDefaults;
	info.get_properties = GetKitSourceProperties;
	info.update = [](void *data, zoz_data_t *settings) { Bs(data)->Update(settings); };
	// The reload is queued ahead of the active message and event, so they follow the reload
	// request in the queue.
	info.activate = [](void *data) {
		if (Bs(data)->restart_when_active)
			Bs(data)->Refresh();
		Bs(data)->SetActive(true);
	};
	info.deactivate = [](void *data) { Bs(data)->SetActive(false); };
	info.show = [](void *data) { Bs(data)->SetShowing(true); };
	info.hide = [](void *data) { Bs(data)->SetShowing(false); };
	info.video_tick = [](void *data, float) { Bs(data)->VideoTick(); };
	info.video_render = [](void *data, gs_effect_t *) { Bs(data)->VideoRender(); };
	info.mouse_click = [](void *data, const zoz_mouse_event *e, int32_t type, bool up, uint32_t count) {
		Bs(data)->SendMouseClick(e, type, up, count);
	};
	info.mouse_move = [](void *data, const zoz_mouse_event *e, bool leave) { Bs(data)->SendMouseMove(e, leave); };
	info.mouse_wheel = [](void *data, const zoz_mouse_event *e, int x, int y) {
		Bs(data)->SendMouseWheel(e, x, y);
	};
	info.focus = [](void *data, bool focus) { Bs(data)->SendFocus(focus); };
	info.key_click = [](void *data, const zoz_key_event *e, bool up) { Bs(data)->SendKeyClick(e, up); };
	info.missing_files = ListMissingFiles;
	return info;
}

} // namespace

// Sets the failure listener before any source type is registered, so it is in place before a
// source can start the engine.
void RegisterKitSources()
{
	SetEngineFailureListener(NoteOverlaysOff);
	// Static, so that the structures handed over by address stay valid after this function
	// returns.
	static zoz_source_info alert = MakeInfo("tavix_kit_alert", [](void *) { return KitText("AlertBox"); });
	static zoz_source_info ticker = MakeInfo("tavix_kit_ticker", [](void *) { return KitText("DonationTicker"); });
	static zoz_source_info goal = MakeInfo("tavix_kit_goal", [](void *) { return KitText("GoalWidget"); });
	zoz_register_source(&alert);
	zoz_register_source(&ticker);
	zoz_register_source(&goal);
}

} // namespace kit
