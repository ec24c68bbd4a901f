/* The page client of a kit source: frames into the source's texture, the page's sound into the source's audio
 * (when rerouted), page calls under the control level, the custom CSS, console and crash log lines. */

#include "kit-source.hpp"

#include <zoz.h>
#include <zoz-frontend-api.h>
#include <zoz-video.h>
#include <util/base.h>
#include <util/platform.h>

#include <QApplication>
#include <QCursor>
#include <QToolTip>
#include <QUrl>

namespace kit {

namespace {

// Copes with a null owner or source, but not with a dangling owner: check OwnerLive before
// calling.
std::string SourceName(BrowserSource *owner)
{
	const char *name = owner && owner->source ? zoz_source_get_name(owner->source) : nullptr;
	return name ? name : "<unknown>";
}

// Copies the names and then frees the list, so the caller must not use it afterwards. A nameless
// source becomes an empty string, which keeps the positions aligned with the list.
std::vector<std::string> NamesOf(zoz_frontend_source_list &list)
{
	std::vector<std::string> names;
	for (size_t i = 0; i < list.sources.num; i++) {
		const char *name = zoz_source_get_name(list.sources.array[i]);
		names.emplace_back(name ? name : "");
	}
	zoz_frontend_source_list_free(&list);
	return names;
}

// The real studio behind the page calls. AnswerPageCall reaches it only through FrontendOps, after
// the level check; nothing in this class checks permissions.
class StudioFrontend : public FrontendOps {
public:
	bool RecordingActive() override { return zoz_frontend_recording_active(); }
	bool StreamingActive() override { return zoz_frontend_streaming_active(); }
	bool RecordingPaused() override { return zoz_frontend_recording_paused(); }
	bool ReplayBufferActive() override { return zoz_frontend_replay_buffer_active(); }
	bool VirtualcamActive() override { return zoz_frontend_virtualcam_active(); }
	std::vector<std::string> SceneNames() override
	{
		zoz_frontend_source_list list = {};
		zoz_frontend_get_scenes(&list);
		return NamesOf(list);
	}
	std::vector<std::string> TransitionNames() override
	{
		zoz_frontend_source_list list = {};
		zoz_frontend_get_transitions(&list);
		return NamesOf(list);
	}
	// Leaves the outputs untouched when it returns false.
	bool CurrentScene(std::string &name, uint32_t &width, uint32_t &height) override
	{
		zoz_source_t *scene = zoz_frontend_get_current_scene();
		if (!scene)
			return false;
		const char *scene_name = zoz_source_get_name(scene);
		const bool found = scene_name != nullptr;
		if (found) {
			name = scene_name;
			width = zoz_source_get_width(scene);
			height = zoz_source_get_height(scene);
		}
		// The frontend handed over a reference, so it is given back on both outcomes, after the
		// name has been copied.
		zoz_source_release(scene);
		return found;
	}
	std::string CurrentTransition() override
	{
		zoz_source_t *transition = zoz_frontend_get_current_transition();
		if (!transition)
			return {};
		const char *name = zoz_source_get_name(transition);
		// Copied before the release, since the name belongs to the transition.
		std::string out = name ? name : "";
		zoz_source_release(transition);
		return out;
	}
	// Function names that match no branch do nothing. Only the two setCurrent calls use
	// `argument`, and `owner_name` serves their log lines.
	void Act(const std::string &function, const std::string &owner_name, const std::string &argument) override
	{
		if (function == "saveReplayBuffer")
			zoz_frontend_replay_buffer_save();
		else if (function == "startReplayBuffer")
			zoz_frontend_replay_buffer_start();
		else if (function == "stopReplayBuffer")
			zoz_frontend_replay_buffer_stop();
		else if (function == "startRecording")
			zoz_frontend_recording_start();
		else if (function == "stopRecording")
			zoz_frontend_recording_stop();
		else if (function == "startStreaming")
			zoz_frontend_streaming_start();
		else if (function == "stopStreaming")
			zoz_frontend_streaming_stop();
		else if (function == "pauseRecording")
			zoz_frontend_recording_pause(true);
		else if (function == "unpauseRecording")
			zoz_frontend_recording_pause(false);
		else if (function == "startVirtualcam")
			zoz_frontend_start_virtualcam();
		else if (function == "stopVirtualcam")
			zoz_frontend_stop_virtualcam();
		else if (function == "setCurrentScene")
			SetScene(owner_name, argument);
		else if (function == "setCurrentTransition")
			SetTransition(owner_name, argument);
	}

private:
	static void SetScene(const std::string &owner_name, const std::string &name)
	{
		// The lookup returns a reference that is released at the end; the early return has none to
		// give back.
		zoz_source_t *scene = zoz_get_source_by_name(name.c_str());
		if (!scene) {
			blog(LOG_WARNING, "Browser source '%s' tried to switch to scene '%s' which doesn't exist",
			     owner_name.c_str(), name.c_str());
			return;
		}
		// The lookup by name can find sources of any kind, so the type is checked before
		// switching.
		if (!zoz_source_is_scene(scene))
			blog(LOG_WARNING, "Browser source '%s' tried to switch to '%s' which isn't a scene",
			     owner_name.c_str(), name.c_str());
		else if (!IsCurrent(scene, zoz_frontend_get_current_scene()))
			zoz_frontend_set_current_scene(scene);
		zoz_source_release(scene);
	}

	// Looks only among the frontend's transitions, so another source of the same name is not
	// picked. The first match wins.
	static void SetTransition(const std::string &owner_name, const std::string &name)
	{
		zoz_frontend_source_list list = {};
		zoz_frontend_get_transitions(&list);
		zoz_source_t *found = nullptr;
		for (size_t i = 0; i < list.sources.num && !found; i++) {
			const char *candidate = zoz_source_get_name(list.sources.array[i]);
			// Takes its own reference, because the list is freed before the transition is used.
			if (candidate && name == candidate)
				found = zoz_source_get_ref(list.sources.array[i]);
		}
		zoz_frontend_source_list_free(&list);
		if (!found) {
			blog(LOG_WARNING,
			     "Browser source '%s' tried to change the current transition to '%s' which doesn't exist",
			     owner_name.c_str(), name.c_str());
			return;
		}
		if (!IsCurrent(found, zoz_frontend_get_current_transition()))
			zoz_frontend_set_current_transition(found);
		zoz_source_release(found);
	}

	/* Whether `source` is `current` (a new reference, released here): switching to it would change nothing, yet
	 * tell every page of a change. */
	static bool IsCurrent(zoz_source_t *source, zoz_source_t *current)
	{
		const bool same = current && current == source;
		zoz_source_release(current);
		return same;
	}
};

StudioFrontend studio_frontend;
// Where page calls go; SetFrontendOps can redirect it. The pointer does not own its target.
FrontendOps *frontend_ops = &studio_frontend;

// The lowest control level at which a page may make a call.
struct CallRow {
	const char *name;
	int level;
};

// The single place where page calls are allowed: a name without a row is answered with null and
// never reaches the frontend. Levels are compared as numbers, so a higher level includes
// everything below it.
const CallRow kCallRows[] = {
	{"getControlLevel", None},
	{"getStatus", ReadZoz},
	{"getScenes", ReadUser},
	{"getCurrentScene", ReadUser},
	{"getTransitions", ReadUser},
	{"getCurrentTransition", ReadUser},
	{"saveReplayBuffer", Basic},
	{"startReplayBuffer", Advanced},
	{"stopReplayBuffer", Advanced},
	{"setCurrentScene", Advanced},
	{"setCurrentTransition", Advanced},
	{"startRecording", All},
	{"stopRecording", All},
	{"startStreaming", All},
	{"stopStreaming", All},
	{"pauseRecording", All},
	{"unpauseRecording", All},
	{"startVirtualcam", All},
	{"stopVirtualcam", All},
};

// Carries page events to the source that owns the page. The page can outlive its source, so
// `owner` is a plain pointer that each callback checks with OwnerLive before following it. The
// level and the audio rerouting are fixed when the client is made.
class SourceClient : public BrowserClient {
public:
	// Reads the owner's name at once, so the owner has to be live here.
	SourceClient(BrowserSource *owner, bool reroute_audio, int level)
	    : owner(owner), reroute_audio(reroute_audio), level(level), name(SourceName(owner))
	{
	}

	void GetViewSize(int &width, int &height) override
	{
		if (!OwnerLive(owner)) {
			width = height = 16;
			return;
		}
		width = std::max(1, owner->width.load());
		height = std::max(1, owner->height.load());
	}

	void OnPaint(const uint8_t *bgra, int width, int height, int stride) override
	{
		/* A page that failed to load shows nothing, not what its server or the engine put in its place. */
		if (!OwnerLive(owner) || failed || width <= 0 || height <= 0)
			return;
		// A texture cannot change its size, so a frame of other dimensions drops it and the code
		// below makes a new one.
		if (width != owner->width || height != owner->height)
			owner->ReleaseTextures();
		zoz_enter_graphics();
		if (!owner->texture) {
			/* The texture takes the painted rows as they are, so it is made from a packed copy. */
			if (stride == width * 4) {
				owner->texture = gs_texture_create(width, height, GS_BGRA, 1, &bgra, GS_DYNAMIC);
			} else {
				// Padded rows cannot be passed as initial data, so the texture is made empty and
				// filled with an explicit stride. At width 300 packed rows are 1200 bytes; a
				// stride of 1280 takes this path. If creation fails the texture stays null and the
				// next frame tries again.
				owner->texture = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_DYNAMIC);
				if (owner->texture)
					gs_texture_set_image(owner->texture, bgra, stride, false);
			}
			owner->width = width;
			owner->height = height;
		} else {
			gs_texture_set_image(owner->texture, bgra, stride, false);
		}
		zoz_leave_graphics();
	}

	// The parameter `name` is the called function and hides the member holding the source's name.
	bool OnPageMessage(const std::string &name, const nlohmann::json &args) override
	{
		if (!OwnerLive(owner))
			return false;
		nlohmann::json reply;
		if (!AnswerPageCall(level, name, args, SourceName(owner), Frontend(), reply))
			return false;
		// Position 0 carries the page's callback number; 0 is used when it is missing or not an
		// integer.
		const int id = !args.empty() && args[0].is_number_integer() ? args[0].get<int>() : 0;
		// Fetched after the call was carried out and held as a shared pointer, so the page object
		// stays alive while the reply is sent. The reply travels as JSON text.
		std::shared_ptr<Browser> browser = owner->CurrentBrowser();
		if (browser)
			browser->SendPageMessage("executeCallback", nlohmann::json::array({id, reply.dump()}));
		return true;
	}

	void OnLoadStart() override
	{
		if (!OwnerLive(owner))
			return;
		// A new load lets frames through again after a failure and clears the error shown for the
		// source.
		failed = false;
		owner->SetPageError({});
	}

	void OnLoadError(const std::string &url, const std::string &error) override
	{
		if (!OwnerLive(owner))
			return;
		// Blocks OnPaint until the next OnLoadStart. Releasing the textures alone would not do, as
		// the next painted frame would create them again.
		failed = true;
		owner->ReleaseTextures();
		const std::string shown = StripUrlForLog(url);
		blog(LOG_WARNING, "[zoz-browser: '%s'] The page '%s' did not load: %s", SourceName(owner).c_str(),
		     shown.c_str(), error.c_str());
		owner->SetPageError(shown + ": " + error);
	}

	void OnTooltip(const std::string &text) override
	{
		// Tooltips need a widgets application; under a plain QCoreApplication, or none, the cast
		// gives null and the text is dropped.
		if (!OwnerLive(owner) || !qobject_cast<QApplication *>(QCoreApplication::instance()))
			return;
		const QString tip = QString::fromStdString(text);
		// Queued to the application's thread. The lambda holds only the text, so it may run after
		// this client and its source are gone. An empty text hides the tooltip.
		QMetaObject::invokeMethod(
			qApp, [tip] { QToolTip::showText(QCursor::pos(), tip); }, Qt::QueuedConnection);
	}

	void OnLoadEnd(bool main_frame, const std::string &url) override
	{
		// Frames inside the page finish on their own; reacting to them would log and inject the
		// CSS several times.
		if (!OwnerLive(owner) || !main_frame)
			return;
		blog(LOG_INFO, "[zoz-browser: '%s'] Loaded '%s'", SourceName(owner).c_str(),
		     StripUrlForLog(url).c_str());
		if (owner->css.empty())
			return;
		// Styles go with the document, so they are added again after each main-frame load.
		if (std::shared_ptr<Browser> browser = owner->CurrentBrowser())
			browser->RunScript(BuildCssInjectionScript(owner->css));
	}

	void OnConsoleMessage(ConsoleSeverity severity, const std::string &message, const std::string &source,
			      int line) override
	{
		int log_level;
		const char *code;
		// Only errors and fatal messages reach the log. A page's error is logged as a warning, one
		// step below a fatal one.
		if (severity == ConsoleSeverity::Error) {
			log_level = LOG_WARNING;
			code = "Error";
		} else if (severity == ConsoleSeverity::Fatal) {
			log_level = LOG_ERROR;
			code = "Fatal";
		} else {
			return;
		}
		/* A page still speaks while its source goes (its exit event, for one): the line keeps the name. */
		if (OwnerLive(owner))
			name = SourceName(owner);
		blog(log_level, "[zoz-browser: '%s'] %s: %s (%s:%d)", name.c_str(), code, message.c_str(),
		     StripUrlForLog(source).c_str(), line);
	}

	void OnRenderProcessTerminated(const std::string &reason) override
	{
		if (!OwnerLive(owner))
			return;
		blog(LOG_ERROR, "[zoz-browser: '%s'] Webpage has crashed unexpectedly! Reason: '%s'",
		     SourceName(owner).c_str(), reason.c_str());
	}

	void OnAudio(const float *planar, int frames, int channels, int sample_rate) override
	{
		// The lower bound on the rate also keeps the duration's division away from zero.
		if (!reroute_audio || !OwnerLive(owner) || !planar || frames <= 0 || sample_rate < 8000 ||
		    sample_rate > 384000)
			return;
		const speaker_layout speakers = SpeakersForChannels(channels);
		// Unsupported channel counts are reported once per client, as blocks keep arriving. This
		// check also limits the plane loop below to eight channels.
		if (speakers == SPEAKERS_UNKNOWN) {
			if (!warned_layout)
				blog(LOG_WARNING, "[zoz-browser: '%s'] Page audio with %d channels is not played",
				     SourceName(owner).c_str(), channels);
			warned_layout = true;
			return;
		}
		const uint64_t now = os_gettime_ns();
		// 480 frames at 48000 Hz last 10,000,000 ns, or 10 ms.
		const uint64_t duration = (uint64_t)frames * 1000000000ULL / (uint64_t)sample_rate;
		// Blocks arriving faster than they could be played are dropped rather than queued without
		// end.
		if (!gate.Admit(now, duration))
			return;
		zoz_source_audio audio = {};
		// The channels lie one after the other: with 480 frames, channel 1 starts at sample 480
		// and channel 2 at sample 960.
		for (int c = 0; c < channels; c++)
			audio.data[c] = reinterpret_cast<const uint8_t *>(planar + (size_t)c * (size_t)frames);
		audio.frames = (uint32_t)frames;
		audio.speakers = speakers;
		audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
		audio.samples_per_sec = (uint32_t)sample_rate;
		/* The block was complete when it arrived: it began one block's duration before. */
		audio.timestamp = now > duration ? now - duration : 0;
		zoz_source_output_audio(owner->source, &audio);
	}

private:
	BrowserSource *owner;
	bool reroute_audio;
	int level;
	AudioGate gate;
	bool warned_layout = false;
	bool failed = false;
	/* The source's name when it was last seen live. */
	std::string name;
};

} // namespace

FrontendOps &Frontend()
{
	return *frontend_ops;
}

// Null brings the real studio back. The caller keeps ownership, so `ops` must live until it is
// replaced.
void SetFrontendOps(FrontendOps *ops)
{
	frontend_ops = ops ? ops : &studio_frontend;
}

std::shared_ptr<BrowserClient> CreateSourceClient(BrowserSource *owner, bool reroute_audio, int level)
{
	return std::make_shared<SourceClient>(owner, reroute_audio, level);
}

// Returns true on every path, also for unknown, forbidden or incomplete calls: these leave the
// reply null, and the page's callback still runs.
bool AnswerPageCall(int level, const std::string &name, const nlohmann::json &args, const std::string &owner_name,
		    FrontendOps &ops, nlohmann::json &reply)
{
	reply = nullptr;
	const CallRow *row = nullptr;
	for (const CallRow &candidate : kCallRows)
		if (name == candidate.name)
			row = &candidate;
	// A level outside None to All is refused altogether, even for getControlLevel, which otherwise
	// any level may call.
	if (!row || level < row->level || level < None || level > All)
		return true;

	if (name == "getControlLevel") {
		reply = level;
	} else if (name == "getStatus") {
		reply = {{"recording", ops.RecordingActive()},
			 {"streaming", ops.StreamingActive()},
			 {"recordingPaused", ops.RecordingPaused()},
			 {"replaybuffer", ops.ReplayBufferActive()},
			 {"virtualcam", ops.VirtualcamActive()}};
	} else if (name == "getScenes") {
		reply = ops.SceneNames();
	} else if (name == "getCurrentScene") {
		std::string scene;
		uint32_t width = 0, height = 0;
		/* Without a current scene the reply is null, so the page's callback is not left waiting. */
		if (ops.CurrentScene(scene, width, height))
			reply = {{"name", scene}, {"width", width}, {"height", height}};
	} else if (name == "getTransitions") {
		reply = ops.TransitionNames();
	} else if (name == "getCurrentTransition") {
		// The names not matched above are the actions. A new query needs its own branch here as
		// well as a row, or it would be passed to Act.
		reply = ops.CurrentTransition();
	} else {
		const bool named = name == "setCurrentScene" || name == "setCurrentTransition";
		// Position 0 is the callback number, so the name is at position 1. The size is tested
		// first because indexing a constant JSON array past its end is undefined.
		const bool has_name = args.size() > 1 && args[1].is_string();
		// Without a name there is nothing to switch to, so the frontend is not called.
		if (named && !has_name)
			return true;
		ops.Act(name, owner_name, named ? args[1].get<std::string>() : std::string());
	}
	return true;
}

// Seven channels have no layout here and count as unknown, as does anything below 1 or above 8.
speaker_layout SpeakersForChannels(int channels)
{
	switch (channels) {
	case 1:
		return SPEAKERS_MONO;
	case 2:
		return SPEAKERS_STEREO;
	case 3:
		return SPEAKERS_2POINT1;
	case 4:
		return SPEAKERS_4POINT0;
	case 5:
		return SPEAKERS_4POINT1;
	case 6:
		return SPEAKERS_5POINT1;
	case 8:
		return SPEAKERS_7POINT1;
	default:
		return SPEAKERS_UNKNOWN;
	}
}

// Keeps count in `ahead` of how much admitted sound runs ahead of the clock. Each call first
// subtracts the time passed since the last one: 30 ms ahead with 10 ms passed leaves 20 ms, and a
// 10 ms block then makes it 30 ms if `limit` allows.
bool AudioGate::Admit(uint64_t now_ns, uint64_t duration_ns)
{
	if (started) {
		// The comparisons stop the unsigned subtractions from wrapping when the clock stands still
		// or more time has passed than was ahead.
		const uint64_t passed = now_ns > last ? now_ns - last : 0;
		ahead = ahead > passed ? ahead - passed : 0;
	}
	started = true;
	last = std::max(last, now_ns);
	// A refused block adds nothing, so the lead shrinks with time and later blocks get through
	// again. One longer than `limit` is never admitted.
	if (ahead + duration_ns > limit)
		return false;
	ahead += duration_ns;
	return true;
}

// Cuts at the first "?" or "#", whichever comes first, as what follows may carry keys that do not
// belong in a log: "page.html?a=1#b" becomes "page.html".
std::string StripUrlForLog(const std::string &url)
{
	const size_t cut = url.find_first_of("?#");
	return cut == std::string::npos ? url : url.substr(0, cut);
}

} // namespace kit
