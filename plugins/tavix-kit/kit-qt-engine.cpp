/* Browser engine on Qt WebEngine: hidden views grabbed into frames, the page object over a web channel (with the
 * page's captured sound for pages that reroute it), the page's token on its "http://absolute/" requests. Everything
 * here runs on the GUI thread. */

#include "kit-qt-engine.hpp"
#include "kit-local-file.hpp"
#include "kit-local-server.hpp"
#include "kit-source.hpp"
#include "panel-trust.hpp"

#include <util/base.h>
#include <zoz-module.h>
#include <zoz-source.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

/* Qt's setter of the context every later one shares with (QtGui exports it; the application attribute that would
 * make it at start-up only exists before the application object does). */
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace kit {

namespace {

/* Called with the page's sound capture (an attach function, or null without one). */
const char *const kPageSide = R"JS(
(function (attachAudio) {
	if (window.top !== window || window.zozstudio)
		return;
	var names = ["getControlLevel", "getCurrentScene", "getStatus", "startRecording", "stopRecording",
		"startStreaming", "stopStreaming", "pauseRecording", "unpauseRecording", "startReplayBuffer",
		"stopReplayBuffer", "saveReplayBuffer", "startVirtualcam", "stopVirtualcam", "getScenes",
		"setCurrentScene", "getTransitions", "getCurrentTransition", "setCurrentTransition"];
	var pending = {};
	var lastId = 0;
	var bridge = null;
	var queue = [];
	function tag(v) {
		if (typeof v === "string") return {t: "s", v: v};
		if (typeof v === "number" && Number.isInteger(v) && v >= -2147483648 && v <= 2147483647)
			return {t: "i", v: v};
		if (typeof v === "boolean") return {t: "b", v: v};
		if (typeof v === "number" && isFinite(v)) return {t: "d", v: v};
		return null;
	}
	function send(call) {
		if (bridge) bridge.call(call[0], call[1], call[2], call[3]);
		else queue.push(call);
	}
	var zoz = {pluginVersion: "2.24.6"};
	names.forEach(function (name) {
		zoz[name] = function () {
			var args = Array.prototype.slice.call(arguments);
			var first = args.length > 0 && typeof args[0] === "function";
			if (first) {
				lastId += 1;
				pending[lastId] = args[0];
			}
			send([name, lastId, first, JSON.stringify(args.map(tag))]);
		};
	});
	window.zozstudio = zoz;
	function hook(name, value) {
		var page = window.zozstudio;
		if (page && typeof page[name] === "function") page[name](value);
	}
	function onMessage(name, text) {
		var values;
		try { values = JSON.parse(text); } catch (e) { return; }
		if (name === "executeCallback") {
			var id = values[0];
			var fn = pending[id];
			var reply;
			try { reply = JSON.parse(values[1]); } catch (e) { reply = null; }
			delete pending[id];
			if (typeof fn === "function") fn(reply);
		} else if (name === "Visibility") {
			hook("onVisibilityChange", values[0]);
		} else if (name === "Active") {
			hook("onActiveChange", values[0]);
		}
	}
	function connect() {
		if (typeof qt === "undefined" || !qt.webChannelTransport) return;
		new QWebChannel(qt.webChannelTransport, function (channel) {
			bridge = channel.objects.zozbridge;
			bridge.message.connect(onMessage);
			if (attachAudio && channel.objects.zozaudio)
				attachAudio(channel.objects.zozaudio);
			var waiting = queue;
			queue = [];
			waiting.forEach(send);
		});
	}
	connect();
})
)JS";

/* The web channel's client, the page object and, for pages whose sound goes to the source, its capture. */
QString PageSideScript(bool reroute_audio, int audio_channels)
{
	// Qt's web channel client is read from the resources once and shared by all pages; while it is
	// empty, the next page tries the read again.
	static QString channel_script;
	if (channel_script.isEmpty()) {
		QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
		if (file.open(QIODevice::ReadOnly))
			channel_script = QString::fromUtf8(file.readAll());
	}
	// The page side is a function taking one argument. The text "null" keeps the call below valid
	// JavaScript when the page's sound is not rerouted.
	const std::string audio = reroute_audio ? BuildAudioCaptureScript(audio_channels) : std::string("null");
	// The channel client has to come first, because the page side uses QWebChannel as soon as the
	// closing parentheses call it.
	return channel_script + QString::fromUtf8(kPageSide) + QLatin1Char('(') + QString::fromStdString(audio) +
	       QStringLiteral(");\n");
}

Qt::KeyboardModifiers ToQtModifiers(uint32_t modifiers)
{
	Qt::KeyboardModifiers out;
	if (modifiers & INTERACT_SHIFT_KEY)
		out |= Qt::ShiftModifier;
	if (modifiers & INTERACT_CONTROL_KEY)
		out |= Qt::ControlModifier;
	if (modifiers & INTERACT_ALT_KEY)
		out |= Qt::AltModifier;
	if (modifiers & INTERACT_COMMAND_KEY)
		out |= Qt::MetaModifier;
	if (modifiers & INTERACT_IS_KEY_PAD)
		out |= Qt::KeypadModifier;
	return out;
}

// The held mouse buttons arrive as bits of the same word as the keyboard modifiers, so callers
// pass event.modifiers to both converters.
Qt::MouseButtons ToQtButtons(uint32_t modifiers)
{
	Qt::MouseButtons out;
	if (modifiers & INTERACT_MOUSE_LEFT)
		out |= Qt::LeftButton;
	if (modifiers & INTERACT_MOUSE_MIDDLE)
		out |= Qt::MiddleButton;
	if (modifiers & INTERACT_MOUSE_RIGHT)
		out |= Qt::RightButton;
	return out;
}

// 1 is the middle button and 2 the right one; 0 and every other value count as left.
Qt::MouseButton ToQtButton(int button)
{
	switch (button) {
	case 1:
		return Qt::MiddleButton;
	case 2:
		return Qt::RightButton;
	default:
		return Qt::LeftButton;
	}
}

/* Windows virtual key codes to Qt keys. */
int ToQtKey(int code)
{
	// Qt's key values for digits and capital letters equal their ASCII codes, as the Windows codes
	// do, so they pass unchanged.
	if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
		return code;
	/* F1 to F24, and the keypad digits (the keypad modifier tells them apart). */
	if (code >= 0x70 && code <= 0x87)
		return Qt::Key_F1 + (code - 0x70);
	// 0x65, keypad 5, becomes Key_5, the same key as on the main row.
	if (code >= 0x60 && code <= 0x69)
		return Qt::Key_0 + (code - 0x60);
	// Several codes share one Qt key: 0x6D on the keypad and 0xBD on the main block both give
	// Key_Minus, and only the keypad modifier set by SendKeyEvent keeps them apart.
	static const std::pair<int, int> keys[] = {
		{0x08, Qt::Key_Backspace},   {0x09, Qt::Key_Tab},          {0x0C, Qt::Key_Clear},
		{0x0D, Qt::Key_Return},      {0x10, Qt::Key_Shift},        {0x11, Qt::Key_Control},
		{0x12, Qt::Key_Alt},         {0x13, Qt::Key_Pause},        {0x14, Qt::Key_CapsLock},
		{0x15, Qt::Key_Hangul},      {0x19, Qt::Key_Hangul_Hanja}, {0x1B, Qt::Key_Escape},
		{0x20, Qt::Key_Space},       {0x21, Qt::Key_PageUp},       {0x22, Qt::Key_PageDown},
		{0x23, Qt::Key_End},         {0x24, Qt::Key_Home},         {0x25, Qt::Key_Left},
		{0x26, Qt::Key_Up},          {0x27, Qt::Key_Right},        {0x28, Qt::Key_Down},
		{0x29, Qt::Key_Select},      {0x2B, Qt::Key_Execute},      {0x2C, Qt::Key_Print},
		{0x2D, Qt::Key_Insert},      {0x2E, Qt::Key_Delete},       {0x2F, Qt::Key_Help},
		{0x5B, Qt::Key_Meta},        {0x5C, Qt::Key_Meta},         {0x5D, Qt::Key_Menu},
		{0x6A, Qt::Key_Asterisk},    {0x6B, Qt::Key_Plus},         {0x6C, Qt::Key_Comma},
		{0x6D, Qt::Key_Minus},       {0x6E, Qt::Key_Period},       {0x6F, Qt::Key_Slash},
		{0x90, Qt::Key_NumLock},     {0x91, Qt::Key_ScrollLock},   {0xBA, Qt::Key_Semicolon},
		{0xBB, Qt::Key_Equal},       {0xBC, Qt::Key_Comma},        {0xBD, Qt::Key_Minus},
		{0xBE, Qt::Key_Period},      {0xBF, Qt::Key_Slash},        {0xC0, Qt::Key_QuoteLeft},
		{0xDB, Qt::Key_BracketLeft}, {0xDC, Qt::Key_Backslash},    {0xDD, Qt::Key_BracketRight},
		{0xDE, Qt::Key_Apostrophe},
	};
	for (const auto &[vkey, key] : keys)
		if (vkey == code)
			return key;
	return Qt::Key_unknown;
}

/* Whether a Windows virtual key code is one of the keypad's. */
bool IsKeypadKey(int code)
{
	// Covers the keypad's digits and operators. Its Enter key shares 0x0D with the main one, so
	// for that key the modifier depends on the INTERACT_IS_KEY_PAD flag.
	return code >= 0x60 && code <= 0x6F;
}

class KitPage : public QWebEnginePage {
public:
	KitPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}
	// Held weakly, so a page waiting for its deferred deletion does not keep the client alive; a
	// console message after ClearClient is dropped.
	std::weak_ptr<BrowserClient> client;

protected:
	void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
				      const QString &source) override
	{
		auto target = client.lock();
		if (!target)
			return;
		const ConsoleSeverity severity = level == ErrorMessageLevel     ? ConsoleSeverity::Error
						 : level == WarningMessageLevel ? ConsoleSeverity::Warning
										: ConsoleSeverity::Info;
		target->OnConsoleMessage(severity, message.toStdString(), LoggableUrl(source), line);
	}
	/* Popups and new windows are never opened. */
	QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

} // namespace

// Requests to other hosts go on untouched and without the token. Those for "absolute" are either
// blocked here or given the header by which the local server finds the page's folder.
void LocalFileInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
	const QUrl url = info.requestUrl();
	if (url.scheme() != QLatin1String("http") || url.host() != QLatin1String("absolute"))
		return;
	/* Only the page's own origin (or its navigation) may read its folder; a frame of another site inside it may
	 * not. */
	const QUrl initiator = info.initiator();
	const bool own = !initiator.isValid() || initiator.isEmpty() ||
			 (initiator.scheme() == QLatin1String("http") && initiator.host() == QLatin1String("absolute"));
	// A page made without a local folder has no token, so its requests are stopped here and do not
	// reach the server.
	if (token.empty() || !own) {
		info.block(true);
		return;
	}
	info.setHttpHeader(kLocalTokenHeader, QByteArray::fromStdString(token));
}

// One page with its hidden view. A timer drives Tick, which grabs the view into a frame when
// something marked it dirty; calls from the page come in through PageBridge and PageAudio, and
// messages go back through the bridge's signal or as scripts. Close leaves client, view and page
// null while the object may still be held, so methods that use them test them first.
class QtBrowser : public QObject, public Browser {
public:
	QtBrowser(QWebEngineProfile *profile, const BrowserParams &params, std::shared_ptr<BrowserClient> client_)
	    : client(std::move(client_))
	{
		// Must come before the interceptor is made, which receives the token in its constructor.
		// Close gives the token back.
		if (!params.local_root.empty())
			token = AddLocalRoot(params.local_root);

		view = new QWebEngineView();
		// Qt treats the view as shown, so it is laid out and painted, but no window appears on the
		// screen.
		view->setAttribute(Qt::WA_DontShowOnScreen);
		view->setAttribute(Qt::WA_TranslucentBackground);
		view->setContextMenuPolicy(Qt::NoContextMenu);
		// The page belongs to the view, and the interceptor and web channel belong to the page, so
		// deleting the view frees them all.
		page = new KitPage(profile, view);
		page->client = client;
		// Together with the view's translucent background this keeps the parts a page does not
		// paint see-through in the grabbed frame.
		page->setBackgroundColor(Qt::transparent);
		page->setUrlRequestInterceptor(new LocalFileInterceptor(token, page));
		QWebEngineSettings *settings = page->settings();
		settings->setFontSize(QWebEngineSettings::DefaultFontSize, 16);
		settings->setFontSize(QWebEngineSettings::DefaultFixedFontSize, 16);
		// An off-screen page may never get a click, so media has to be able to start without one.
		settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
		// Loading a page must not take the keyboard focus from the studio's own windows; the page
		// gets focus through SetFocus.
		settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
		settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
		settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
		/* A page that fails shows nothing (the client keeps its error); the engine's own error page would go
		 * out on the stream. */
		settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

		bridge = new PageBridge(this);
		channel = new QWebChannel(page);
		// The page script looks the objects up by these exact names, "zozbridge" and "zozaudio",
		// in the channel's object list. The second exists only with rerouted sound, the same
		// condition that puts the capture into the script.
		channel->registerObject(QStringLiteral("zozbridge"), bridge);
		if (params.reroute_audio)
			channel->registerObject(QStringLiteral("zozaudio"), new PageAudio(this, channel));
		page->setWebChannel(channel);

		QWebEngineScript script;
		script.setName(QStringLiteral("zozstudio"));
		script.setSourceCode(PageSideScript(params.reroute_audio, params.audio_channels));
		// The page object has to exist before the page's own scripts run. Calls they make before
		// the channel is connected wait in the script's queue.
		script.setInjectionPoint(QWebEngineScript::DocumentCreation);
		// The page's own scripts run in the main world; in an isolated one they would not see
		// window.zozstudio.
		script.setWorldId(QWebEngineScript::MainWorld);
		script.setRunsOnSubFrames(false);
		page->scripts().insert(script);

		view->setPage(page);
		view->installEventFilter(this);
		QObject::connect(page, &QWebEnginePage::loadingChanged, this,
				 [this](const QWebEngineLoadingInfo &info) { OnLoading(info); });
		QObject::connect(page, &QWebEnginePage::certificateError, this, DecideCertificate);
		QObject::connect(
			page, &QWebEnginePage::renderProcessTerminated, this,
			[this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
				if (!client)
					return;
				// In the order of Qt's enumeration, so status 2 with exit code 11 is reported as
				// "crashed (11)". The range check covers values the table does not know.
				static const char *const reasons[] = {"normal", "abnormal", "crashed", "killed"};
				const int index = (int)status;
				client->OnRenderProcessTerminated(
					std::string(index >= 0 && index < 4 ? reasons[index] : "unknown") + " (" +
					std::to_string(code) + ")");
			});

		// The size from the parameters stands unless the client sets another. CreateBrowser has
		// already refused a null client, so it is used here without a test.
		int width = params.width, height = params.height;
		client->GetViewSize(width, height);
		view->resize(width, height);
		view->show();
		timer.setTimerType(Qt::PreciseTimer);
		QObject::connect(&timer, &QTimer::timeout, this, [this] { Tick(); });
		SetFrameRate(params.fps);

		// Loading comes last: the interceptor, channel, script and signal handlers must be in
		// place, or the first page would start without them.
		if (!params.url.empty())
			page->load(QUrl(QString::fromStdString(params.url)));
	}

	// Close may have run already, from Shutdown for example; running it again does nothing more.
	~QtBrowser() override { Close(); }

	std::shared_ptr<BrowserClient> GetClient() override { return client; }
	void ClearClient() override
	{
		client.reset();
		if (page)
			page->client.reset();
	}
	void WasResized() override
	{
		// The view's present size is the starting value, so a client that sets none leaves it as
		// it is. The frame is marked dirty even when the size is unchanged.
		if (!view || !client)
			return;
		int width = view->width(), height = view->height();
		client->GetViewSize(width, height);
		if (width != view->width() || height != view->height())
			view->resize(width, height);
		dirty = true;
	}
	void WasHidden(bool value) override
	{
		// The timer keeps running while hidden, but Tick returns at once. Marking the frame dirty
		// on showing makes the next tick grab a fresh one.
		hidden = value;
		if (!hidden)
			dirty = true;
	}
	void Invalidate() override { dirty = true; }
	void SetFrameRate(int fps) override
	{
		// The lower bound also keeps the division below from dividing by zero. The interval is in
		// whole milliseconds: 30 frames give 33 and 60 give 16.
		fps = std::clamp(fps, 1, 60);
		timer.start(1000 / fps);
	}
	void SetAudioMuted(bool muted) override
	{
		if (page)
			page->setAudioMuted(muted);
	}
	void SetFocus(bool focus) override
	{
		if (!view)
			return;
		// The web view passes its focus to an inner widget that takes the page's input. Before
		// that widget exists, the view itself is the target.
		QWidget *target = view->focusProxy() ? view->focusProxy() : view;
		QFocusEvent event(focus ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
		QApplication::sendEvent(target, &event);
	}
	// One key press may arrive as two events. For the letter "a" the raw key down (code 0x41 with
	// a character) only stores the code, and the char event sends the Qt press with key and text.
	// An arrow key has no character and is pressed at once. The release is sent on its own in both
	// cases.
	void SendKeyEvent(const KeyEvent &event) override
	{
		QWidget *target = InputTarget();
		if (!target)
			return;
		Qt::KeyboardModifiers mods = ToQtModifiers(event.modifiers);
		if (event.type == KeyEventType::Char) {
			/* The char event carries the character as its code: the key is the one pressed before it. */
			if (IsKeypadKey(pressed_key))
				mods |= Qt::KeypadModifier;
			// The stored code supplies the key and the char event only the text. With no key down
			// before it the code is 0, which gives Key_unknown with the text still attached.
			QKeyEvent press(QEvent::KeyPress, ToQtKey(pressed_key), mods, QString(QChar(event.character)));
			QApplication::sendEvent(target, &press);
			return;
		}
		if (IsKeypadKey(event.windows_key_code))
			mods |= Qt::KeypadModifier;
		if (event.type == KeyEventType::RawKeyDown) {
			pressed_key = event.windows_key_code;
			/* A key with text is pressed by the char event that follows it. */
			if (event.character)
				return;
			QKeyEvent press(QEvent::KeyPress, ToQtKey(event.windows_key_code), mods);
			QApplication::sendEvent(target, &press);
		} else {
			const QString text = event.character ? QString(QChar(event.character)) : QString();
			QKeyEvent release(QEvent::KeyRelease, ToQtKey(event.windows_key_code), mods, text);
			QApplication::sendEvent(target, &release);
		}
	}
	void SendMouseClick(const MouseEvent &event, int button, bool mouse_up, int click_count) override
	{
		QWidget *target = InputTarget();
		if (!target)
			return;
		const QPointF pos(event.x, event.y);
		const Qt::MouseButton which = ToQtButton(button);
		// Qt expects the held buttons to include the one just pressed and to leave out the one
		// just released, whatever the modifier bits say. A left press without any flag gives Left;
		// a left release with the left flag still set gives none.
		Qt::MouseButtons buttons = ToQtButtons(event.modifiers);
		if (mouse_up)
			buttons &= ~which;
		else
			buttons |= which;
		// Qt has no triple click, so a count of 3 is sent as a double click too. A release is the
		// same for any count.
		const QEvent::Type type = mouse_up           ? QEvent::MouseButtonRelease
					  : click_count >= 2 ? QEvent::MouseButtonDblClick
							     : QEvent::MouseButtonPress;
		QMouseEvent mouse(type, pos, target->mapToGlobal(pos), which, buttons, ToQtModifiers(event.modifiers));
		QApplication::sendEvent(target, &mouse);
	}
	void SendMouseMove(const MouseEvent &event, bool mouse_leave) override
	{
		QWidget *target = InputTarget();
		if (!target)
			return;
		// Leaving has no position; the page gets Leave instead of a move and can end its hover
		// effects.
		if (mouse_leave) {
			QEvent leave(QEvent::Leave);
			QApplication::sendEvent(target, &leave);
			return;
		}
		const QPointF pos(event.x, event.y);
		QMouseEvent mouse(QEvent::MouseMove, pos, target->mapToGlobal(pos), Qt::NoButton,
				  ToQtButtons(event.modifiers), ToQtModifiers(event.modifiers));
		QApplication::sendEvent(target, &mouse);
	}
	void SendMouseWheel(const MouseEvent &event, int x_delta, int y_delta) override
	{
		QWidget *target = InputTarget();
		if (!target)
			return;
		const QPointF pos(event.x, event.y);
		// The deltas go in as Qt's angle delta, where one notch of a usual wheel is 120; the pixel
		// delta stays empty.
		QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), QPoint(x_delta, y_delta),
				  ToQtButtons(event.modifiers), ToQtModifiers(event.modifiers), Qt::NoScrollPhase,
				  false);
		QApplication::sendEvent(target, &wheel);
	}
	void ReloadIgnoreCache() override
	{
		if (page)
			page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
	}
	// Messages take two ways. "DispatchJSEvent" needs two strings in args and runs as a script in
	// the page, while every other name goes over the web channel to the page script's onMessage,
	// which passes on Visibility and Active and answers callbacks.
	void SendPageMessage(const std::string &name, const nlohmann::json &args) override
	{
		if (!page)
			return;
		if (name == "DispatchJSEvent") {
			if (args.size() < 2 || !args[0].is_string() || !args[1].is_string())
				return;
			const std::string script =
				BuildDispatchEventScript(args[0].get<std::string>(), args[1].get<std::string>());
			if (!script.empty())
				page->runJavaScript(QString::fromStdString(script));
			return;
		}
		// The replace handler swaps invalid UTF-8 for a replacement character; with the library's
		// default, dump would throw on it.
		emit bridge->message(
			QString::fromStdString(name),
			QString::fromStdString(args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
	}
	void RunScript(const std::string &script) override
	{
		if (page && !script.empty())
			page->runJavaScript(QString::fromStdString(script));
	}
	void RunScript(const std::string &script, std::function<void()> ran) override
	{
		// The callback runs even when there is nothing to run the script in, so a caller waiting
		// for it is not left hanging. It then runs before this method returns.
		if (!page || script.empty()) {
			if (ran)
				ran();
			return;
		}
		/* The engine answers a script of a page that goes before it ran with an empty result. */
		page->runJavaScript(QString::fromStdString(script), [ran](const QVariant &) {
			if (ran)
				ran();
		});
	}
	// The timer and the client go first, so nothing reaches the client during the teardown. The
	// view is deleted later because Close may be called from within one of its own signals, and
	// the pointers are cleared by hand as the view still exists until then. Forgetting the token
	// ends the page's access to its folder.
	void Close() override
	{
		timer.stop();
		ClearClient();
		if (view) {
			view->hide();
			view->deleteLater();
			view = nullptr;
			page = nullptr;
		}
		if (!token.empty()) {
			ForgetLocalRoot(token);
			token.clear();
		}
	}

	// Each argument arrives tagged with its type, so setCurrentScene("A") sends
	// [{"t":"s","v":"A"}]; a function or another value without a tag arrives as null. The callback
	// id counts only when first_is_function is set, as the script otherwise repeats the last id it
	// gave out.
	void PageCall(const QString &name, int callback_id, bool first_is_function, const QString &args)
	{
		if (!client)
			return;
		// Parsing without exceptions: text that is not JSON becomes a discarded value and does not
		// throw out of a call made by the page.
		nlohmann::json tagged = nlohmann::json::parse(args.toStdString(), nullptr, false);
		client->OnPageMessage(name.toStdString(), PlaceArguments(callback_id, first_is_function, tagged));
	}

	void PageSound(const QString &base64, int frames, int channels, int sample_rate)
	{
		/* Half a second of eight channels at the highest rate is more than any block the capture sends. */
		if (!client || frames <= 0 || channels <= 0 || (int64_t)frames * channels > 8 * 192000)
			return;
		// The buffer is a member so that its storage can serve block after block. The next block
		// overwrites it, so the client may use the pointer only during the call.
		if (!DecodePageAudio(base64.toStdString(), frames, channels, samples))
			return;
		client->OnAudio(samples.data(), frames, channels, sample_rate);
	}

private:
	QWidget *InputTarget() const
	{
		if (!view)
			return nullptr;
		return view->focusProxy() ? view->focusProxy() : view;
	}

	// Installed on the view for tooltips and, by Tick, on the widget that paints the page. The
	// parameter hides the member of the same name, so "watched" here is the object the event went
	// to. Events are only observed and then passed on.
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		/* The view keeps the page's tooltip as its own; off screen nobody hovers it, so it is handed on. */
		if (event->type() == QEvent::ToolTipChange) {
			auto *widget = qobject_cast<QWidget *>(watched);
			if (client && widget)
				client->OnTooltip(widget->toolTip().toStdString());
		} else if (watched != view && !grabbing &&
			   (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint ||
			    event->type() == QEvent::UpdateLater)) {
			// The page wants to repaint, so the next tick grabs it. Grabbing paints as well;
			// without the flag each grab would ask for another, and a still page would be grabbed
			// at every tick.
			dirty = true;
		}
		return QObject::eventFilter(watched, event);
	}

	void OnLoading(const QWebEngineLoadingInfo &info)
	{
		if (!client)
			return;
		switch (info.status()) {
		case QWebEngineLoadingInfo::LoadStartedStatus:
			client->OnLoadStart();
			break;
		case QWebEngineLoadingInfo::LoadSucceededStatus:
			client->OnLoadEnd(true, LoggableUrl(info.url().toString()));
			// Ensures a grab of the finished page even if no paint event announces it.
			dirty = true;
			break;
		case QWebEngineLoadingInfo::LoadFailedStatus: {
			/* An aborted load was replaced by another one. */
			if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() == -3)
				break;
			// The two kinds of failure are told apart in the text: an answer such as 404 reads
			// "HTTP 404", while a network failure gives the engine's description with its code in
			// parentheses.
			const std::string error = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
							  ? "HTTP " + std::to_string(info.errorCode())
							  : info.errorString().toStdString() + " (" +
								    std::to_string(info.errorCode()) + ")";
			client->OnLoadError(LoggableUrl(info.url().toString()), error);
			break;
		}
		default:
			break;
		}
	}

	/* Only a chain the engine finds no authority for, from one of the service's hosts, is checked again, against
	 * the service's CA file alone; every other certificate error is refused. */
	void Tick()
	{
		if (!view || !client || hidden)
			return;
		// The inner widget may appear after the view is made and may be replaced later, so it is
		// compared at every tick. Until one is watched nothing reports repaints, and every tick
		// grabs.
		QWidget *proxy = view->focusProxy();
		if (proxy && proxy != watched) {
			proxy->installEventFilter(this);
			watched = proxy;
			dirty = true;
		}
		/* Without a change the last frame stands; a frame a second keeps late changes from being lost. */
		if (!dirty && watched && since_grab.isValid() && since_grab.elapsed() < 1000)
			return;
		// The grab paints the view before it returns, so the flag covers just the events it causes
		// itself.
		grabbing = true;
		QImage image = view->grab().toImage();
		grabbing = false;
		dirty = false;
		since_grab.start();
		if (image.isNull())
			return;
		// The client is given no format, so it always gets the same one: four bytes a pixel with
		// colours already multiplied by alpha.
		if (image.format() != QImage::Format_ARGB32_Premultiplied)
			image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
		// The pixels belong to the local image and are gone after this call; the client has to
		// copy what it keeps. Rows may be padded, hence the line length.
		client->OnPaint(image.constBits(), image.width(), image.height(), (int)image.bytesPerLine());
	}

	std::shared_ptr<BrowserClient> client;
	// Guarded pointers: they also become null when Qt deletes the view or page by another way than
	// Close.
	QPointer<QWebEngineView> view;
	QPointer<KitPage> page;
	QWebChannel *channel = nullptr;
	PageBridge *bridge = nullptr;
	QPointer<QWidget> watched;
	QTimer timer;
	QElapsedTimer since_grab;
	std::string token;
	std::vector<float> samples;
	// The Windows code of the last raw key down, kept for the char event that follows it.
	int pressed_key = 0;
	bool hidden = false;
	// Starts true so that the first tick delivers a frame.
	bool dirty = true;
	bool grabbing = false;
};

void PageBridge::call(const QString &name, int callback_id, bool first_is_function, const QString &args)
{
	browser->PageCall(name, callback_id, first_is_function, args);
}

// The parent is the web channel, so this object goes with the page and not with the browser; the
// browser is therefore tested before use.
PageAudio::PageAudio(QtBrowser *browser, QObject *parent) : QObject(parent), browser(browser) {}

void PageAudio::block(const QString &samples, int frames, int channels, int sample_rate)
{
	if (browser)
		static_cast<QtBrowser *>(browser.data())->PageSound(samples, frames, channels, sample_rate);
}

namespace {

/* Whether this process may make the user, process and network namespaces Chromium's sandbox puts its pages in (a
 * child tries, so nothing changes here). */
bool NamespaceSandboxUsable()
{
	// The trial needs a child: a new user namespace can only be made by a process with a single
	// thread, and a forked child has just one.
	const pid_t child = fork();
	// A failed fork says nothing about the sandbox, so it is not taken as a refusal.
	if (child < 0)
		return true;
	if (child == 0)
		_exit(unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) == 0 ? 0 : 1);
	int status = 0;
	// A signal may interrupt the wait, which is then repeated. On any other failure the status
	// stays 0 and counts as usable.
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// All pages share one profile, and with it cookies, cache and user agent. The browsers are listed
// weakly, so the engine does not keep them alive but Shutdown can still close those held
// elsewhere.
class QtBrowserEngine : public BrowserEngine {
public:
	QtBrowserEngine(const std::string &config_dir, const std::string &locale)
	{
		// A profile with a name keeps its data on disk. Without a config folder the data goes to
		// Qt's default place.
		profile = new QWebEngineProfile(QStringLiteral("tavix-kit"), qApp);
		if (!config_dir.empty()) {
			profile->setPersistentStoragePath(QString::fromStdString(config_dir));
			profile->setCachePath(QString::fromStdString(config_dir + "/cache"));
		}
		profile->setHttpUserAgent(profile->httpUserAgent() + QStringLiteral(" ZOZ/%1.%2.%3")
									     .arg(LIBVEVADO_API_MAJOR_VER)
									     .arg(LIBVEVADO_API_MINOR_VER)
									     .arg(LIBVEVADO_API_PATCH_VER));
		// "de-DE" becomes "de-DE,en-US,en", so sites without the user's language fall back to
		// English. An empty locale and "en-US" share one list, which avoids naming en-US twice.
		const std::string languages = locale == "en-US" || locale.empty() ? "en-US,en" : locale + ",en-US,en";
		profile->setHttpAcceptLanguage(QString::fromStdString(languages));
	}

	~QtBrowserEngine() override { Shutdown(); }

	std::shared_ptr<Browser> CreateBrowser(const BrowserParams &params,
					       std::shared_ptr<BrowserClient> client) override
	{
		// The profile is null once Shutdown has run, so no page can be made after it.
		if (!profile || !client)
			return nullptr;
		// The last reference may be dropped inside one of the browser's own signals or on another
		// thread; deleteLater moves the destruction to the event loop of the thread the browser
		// lives on.
		auto browser = std::shared_ptr<QtBrowser>(new QtBrowser(profile, params, std::move(client)),
							  [](QtBrowser *b) { b->deleteLater(); });
		// Entries of browsers that are gone are removed here, or the list would grow with every
		// page made.
		live.erase(std::remove_if(live.begin(), live.end(), [](auto &weak) { return weak.expired(); }),
			   live.end());
		live.push_back(browser);
		return browser;
	}

	void Shutdown() override
	{
		// A browser still held by others remains as an object, but closed: without client, view or
		// token.
		for (auto &weak : live)
			if (auto browser = weak.lock())
				browser->Close();
		live.clear();
		if (profile) {
			delete profile;
			profile = nullptr;
		}
	}

private:
	QPointer<QWebEngineProfile> profile;
	std::vector<std::weak_ptr<QtBrowser>> live;
};

} // namespace

// Returns null, with a translated reason in why when the caller gave one, if pages could not run
// sandboxed. Otherwise it settles the process-wide graphics choices before the first profile and
// view exist, because Qt takes the graphics API only before its first Quick window.
std::unique_ptr<BrowserEngine> CreateQtBrowserEngine(const std::string &config_dir, const std::string &locale,
						     std::string *why)
{
	/* Chromium ends the whole process when it cannot sandbox its pages; kit pages stay off instead. The sandbox is
	 * only ever off when whoever started the studio turned it off. */
	const bool sandbox_off =
		qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
		qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"));
	const char *refusal = nullptr;
	// Chromium does not run its sandbox as root. This is tested first, so the forked trial runs
	// only for an ordinary user with the sandbox on.
	if (!sandbox_off && geteuid() == 0)
		refusal = "OverlaysOff.Root";
	else if (!sandbox_off && !NamespaceSandboxUsable())
		refusal = "OverlaysOff.NoSandbox";
	if (refusal) {
		if (why)
			*why = KitText(refusal);
		return nullptr;
	}
	/* The software scene graph paints and grabs pages without GL, as the canvas does. */
	if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
		QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
	/* Qt WebEngine's GPU side needs the shared context. It is made here, with the first page or panel, and not at
	 * the start: a studio without pages does not load the GL driver (some 60 MB). */
	if (!QOpenGLContext::globalShareContext()) {
		auto *share = new QOpenGLContext(qApp);
		if (!share->create())
			blog(LOG_WARNING,
			     "[tavix-kit]: no OpenGL context for the pages to share; they draw without GL");
		// Set even when create failed, so the test above finds a context next time and neither the
		// attempt nor the warning is repeated.
		qt_gl_set_global_share_context(share);
	}
	return std::make_unique<QtBrowserEngine>(config_dir, locale);
}

} // namespace kit
