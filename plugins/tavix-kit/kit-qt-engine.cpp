/* Browser engine on Qt WebEngine: hidden views grabbed into frames, the page object over a web channel (with the
 * page's captured sound for pages that reroute it), the local-file scheme. Everything here runs on the GUI thread. */

#include "kit-qt-engine.hpp"
#include "kit-local-file.hpp"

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
#include <QQuickWindow>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>
#include <unistd.h>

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
	static QString channel_script;
	if (channel_script.isEmpty()) {
		QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
		if (file.open(QIODevice::ReadOnly))
			channel_script = QString::fromUtf8(file.readAll());
	}
	const std::string audio = reroute_audio ? BuildAudioCaptureScript(audio_channels) : std::string("null");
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
	return out;
}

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

/* Windows virtual key codes to Qt keys, for the keys a page commonly reads. */
int ToQtKey(int code)
{
	if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
		return code;
	if (code >= 'a' && code <= 'z')
		return code - 'a' + 'A';
	switch (code) {
	case 0x08:
		return Qt::Key_Backspace;
	case 0x09:
		return Qt::Key_Tab;
	case 0x0D:
		return Qt::Key_Return;
	case 0x1B:
		return Qt::Key_Escape;
	case 0x20:
		return Qt::Key_Space;
	case 0x25:
		return Qt::Key_Left;
	case 0x26:
		return Qt::Key_Up;
	case 0x27:
		return Qt::Key_Right;
	case 0x28:
		return Qt::Key_Down;
	case 0x2E:
		return Qt::Key_Delete;
	default:
		return code > 0x20 && code < 0x7F ? code : Qt::Key_unknown;
	}
}

/* Strips the query and fragment: overlay addresses may carry private keys there. */
std::string LoggableUrl(const QString &url)
{
	return QUrl(url)
		.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
		.toString()
		.toStdString();
}

class KitPage : public QWebEnginePage {
public:
	KitPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}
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

std::string LocalSchemeUrl(const std::string &url, const std::string &token)
{
	static const std::string prefix = "http://absolute/";
	if (token.empty() || url.compare(0, prefix.size(), prefix) != 0)
		return {};
	return std::string(kLocalScheme) + "://" + token + "/" + url.substr(prefix.size());
}

void LocalFileInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
	const QUrl url = info.requestUrl();
	if (url.scheme() != QLatin1String("http") || url.host() != QLatin1String("absolute"))
		return;
	const std::string target = LocalSchemeUrl(url.toString(QUrl::FullyEncoded).toStdString(), token);
	if (target.empty())
		info.block(true);
	else
		info.redirect(QUrl(QString::fromStdString(target)));
}

void LocalFileSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
	const QUrl url = job->requestUrl();
	const std::string token = url.host().toStdString();
	const std::string root = LocalRootOfToken(token);
	/* Only the page's own origin (or its navigation) may read its folder. */
	const QUrl initiator = job->initiator();
	if (root.empty() ||
	    (initiator.isValid() && !initiator.isEmpty() &&
	     (initiator.scheme() != QLatin1String(kLocalScheme) || initiator.host().toStdString() != token))) {
		job->fail(QWebEngineUrlRequestJob::RequestDenied);
		return;
	}
	/* The path as the page wrote it: a '%' without two hex digits after it stays a '%'. */
	std::string escaped = url.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
	const std::string prefix = std::string(kLocalScheme) + "://" + token;
	escaped = escaped.compare(0, prefix.size(), prefix) == 0 ? escaped.substr(prefix.size()) : std::string();
	/* The engine hands the path escaped once more than the page wrote it; the resolver undoes the page's own. */
	escaped = QByteArray::fromPercentEncoding(QByteArray::fromStdString(escaped)).toStdString();
	const std::optional<std::string> path = ResolveLocalPath(escaped, root);
	if (!path) {
		blog(LOG_DEBUG, "[tavix-kit]: Refused the local file '%s' (missing or outside the page's folder)",
		     escaped.c_str());
		job->fail(QWebEngineUrlRequestJob::UrlNotFound);
		return;
	}
	auto *file = new QFile(QString::fromStdString(*path), job);
	if (!file->open(QIODevice::ReadOnly)) {
		job->fail(QWebEngineUrlRequestJob::UrlNotFound);
		return;
	}
	job->reply(QByteArray::fromStdString(MimeTypeForPath(*path)), file);
}

class QtBrowser : public QObject, public Browser {
public:
	QtBrowser(QWebEngineProfile *profile, const BrowserParams &params, std::shared_ptr<BrowserClient> client_)
	    : client(std::move(client_))
	{
		if (!params.local_root.empty())
			token = AddLocalRoot(params.local_root);

		view = new QWebEngineView();
		view->setAttribute(Qt::WA_DontShowOnScreen);
		view->setAttribute(Qt::WA_TranslucentBackground);
		view->setContextMenuPolicy(Qt::NoContextMenu);
		page = new KitPage(profile, view);
		page->client = client;
		page->setBackgroundColor(Qt::transparent);
		page->setUrlRequestInterceptor(new LocalFileInterceptor(token, page));
		QWebEngineSettings *settings = page->settings();
		settings->setFontSize(QWebEngineSettings::DefaultFontSize, 16);
		settings->setFontSize(QWebEngineSettings::DefaultFixedFontSize, 16);
		settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
		settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
		settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
		settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);

		bridge = new PageBridge(this);
		channel = new QWebChannel(page);
		channel->registerObject(QStringLiteral("zozbridge"), bridge);
		if (params.reroute_audio)
			channel->registerObject(QStringLiteral("zozaudio"), new PageAudio(this, channel));
		page->setWebChannel(channel);

		QWebEngineScript script;
		script.setName(QStringLiteral("zozstudio"));
		script.setSourceCode(PageSideScript(params.reroute_audio, params.audio_channels));
		script.setInjectionPoint(QWebEngineScript::DocumentCreation);
		script.setWorldId(QWebEngineScript::MainWorld);
		script.setRunsOnSubFrames(false);
		page->scripts().insert(script);

		view->setPage(page);
		QObject::connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
			if (!ok && page)
				blog(LOG_WARNING, "[tavix-kit]: The page '%s' did not load",
				     LoggableUrl(page->url().toString()).c_str());
			if (auto target = client)
				target->OnLoadEnd(true);
			dirty = true;
		});
		QObject::connect(
			page, &QWebEnginePage::renderProcessTerminated, this,
			[this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
				if (!client)
					return;
				static const char *const reasons[] = {"normal", "abnormal", "crashed", "killed"};
				const int index = (int)status;
				client->OnRenderProcessTerminated(
					std::string(index >= 0 && index < 4 ? reasons[index] : "unknown") + " (" +
					std::to_string(code) + ")");
			});

		int width = params.width, height = params.height;
		client->GetViewSize(width, height);
		view->resize(width, height);
		view->show();
		timer.setTimerType(Qt::PreciseTimer);
		QObject::connect(&timer, &QTimer::timeout, this, [this] { Tick(); });
		SetFrameRate(params.fps);

		std::string url = params.url;
		const std::string local = LocalSchemeUrl(url, token);
		if (!local.empty())
			url = local;
		if (!url.empty())
			page->load(QUrl(QString::fromStdString(url)));
	}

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
		hidden = value;
		if (!hidden)
			dirty = true;
	}
	void Invalidate() override { dirty = true; }
	void SetFrameRate(int fps) override
	{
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
		QWidget *target = view->focusProxy() ? view->focusProxy() : view;
		QFocusEvent event(focus ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
		QApplication::sendEvent(target, &event);
	}
	void SendKeyEvent(const KeyEvent &event) override
	{
		QWidget *target = InputTarget();
		if (!target)
			return;
		const Qt::KeyboardModifiers mods = ToQtModifiers(event.modifiers);
		if (event.type == KeyEventType::RawKeyDown) {
			/* A key with text is pressed by the char event that follows it. */
			if (event.character)
				return;
			QKeyEvent press(QEvent::KeyPress, ToQtKey(event.windows_key_code), mods);
			QApplication::sendEvent(target, &press);
		} else if (event.type == KeyEventType::Char) {
			const QString text = QString(QChar(event.character));
			QKeyEvent press(QEvent::KeyPress, ToQtKey(event.windows_key_code), mods, text);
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
		Qt::MouseButtons buttons = ToQtButtons(event.modifiers);
		if (mouse_up)
			buttons &= ~which;
		else
			buttons |= which;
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
		emit bridge->message(
			QString::fromStdString(name),
			QString::fromStdString(args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
	}
	void RunScript(const std::string &script) override
	{
		if (page && !script.empty())
			page->runJavaScript(QString::fromStdString(script));
	}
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

	void PageCall(const QString &name, int callback_id, bool first_is_function, const QString &args)
	{
		if (!client)
			return;
		nlohmann::json tagged = nlohmann::json::parse(args.toStdString(), nullptr, false);
		client->OnPageMessage(name.toStdString(), PlaceArguments(callback_id, first_is_function, tagged));
	}

	void PageSound(const QString &base64, int frames, int channels, int sample_rate)
	{
		/* Half a second of eight channels at the highest rate is more than any block the capture sends. */
		if (!client || frames <= 0 || channels <= 0 || (int64_t)frames * channels > 8 * 192000)
			return;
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

	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (!grabbing && (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint ||
				  event->type() == QEvent::UpdateLater))
			dirty = true;
		return QObject::eventFilter(watched, event);
	}

	void Tick()
	{
		if (!view || !client || hidden)
			return;
		QWidget *proxy = view->focusProxy();
		if (proxy && proxy != watched) {
			proxy->installEventFilter(this);
			watched = proxy;
			dirty = true;
		}
		/* Without a change the last frame stands; a frame a second keeps late changes from being lost. */
		if (!dirty && watched && since_grab.isValid() && since_grab.elapsed() < 1000)
			return;
		grabbing = true;
		QImage image = view->grab().toImage();
		grabbing = false;
		dirty = false;
		since_grab.start();
		if (image.isNull())
			return;
		if (image.format() != QImage::Format_ARGB32_Premultiplied)
			image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
		client->OnPaint(image.constBits(), image.width(), image.height(), (int)image.bytesPerLine());
	}

	std::shared_ptr<BrowserClient> client;
	QPointer<QWebEngineView> view;
	QPointer<KitPage> page;
	QWebChannel *channel = nullptr;
	PageBridge *bridge = nullptr;
	QPointer<QWidget> watched;
	QTimer timer;
	QElapsedTimer since_grab;
	std::string token;
	std::vector<float> samples;
	bool hidden = false;
	bool dirty = true;
	bool grabbing = false;
};

void PageBridge::call(const QString &name, int callback_id, bool first_is_function, const QString &args)
{
	browser->PageCall(name, callback_id, first_is_function, args);
}

PageAudio::PageAudio(QtBrowser *browser, QObject *parent) : QObject(parent), browser(browser) {}

void PageAudio::block(const QString &samples, int frames, int channels, int sample_rate)
{
	if (browser)
		static_cast<QtBrowser *>(browser.data())->PageSound(samples, frames, channels, sample_rate);
}

namespace {

class QtBrowserEngine : public BrowserEngine {
public:
	QtBrowserEngine(const std::string &config_dir, const std::string &locale)
	{
		profile = new QWebEngineProfile(QStringLiteral("tavix-kit"), qApp);
		if (!config_dir.empty()) {
			profile->setPersistentStoragePath(QString::fromStdString(config_dir));
			profile->setCachePath(QString::fromStdString(config_dir + "/cache"));
		}
		profile->setHttpUserAgent(profile->httpUserAgent() + QStringLiteral(" ZOZ/%1.%2.%3")
									     .arg(LIBVEVADO_API_MAJOR_VER)
									     .arg(LIBVEVADO_API_MINOR_VER)
									     .arg(LIBVEVADO_API_PATCH_VER));
		const std::string languages = locale == "en-US" || locale.empty() ? "en-US,en" : locale + ",en-US,en";
		profile->setHttpAcceptLanguage(QString::fromStdString(languages));
		handler = new LocalFileSchemeHandler(profile);
		profile->installUrlSchemeHandler(kLocalScheme, handler);
	}

	~QtBrowserEngine() override { Shutdown(); }

	std::shared_ptr<Browser> CreateBrowser(const BrowserParams &params,
					       std::shared_ptr<BrowserClient> client) override
	{
		if (!profile || !client)
			return nullptr;
		auto browser = std::shared_ptr<QtBrowser>(new QtBrowser(profile, params, std::move(client)),
							  [](QtBrowser *b) { b->deleteLater(); });
		live.erase(std::remove_if(live.begin(), live.end(), [](auto &weak) { return weak.expired(); }),
			   live.end());
		live.push_back(browser);
		return browser;
	}

	void Shutdown() override
	{
		for (auto &weak : live)
			if (auto browser = weak.lock())
				browser->Close();
		live.clear();
		if (profile) {
			profile->removeAllUrlSchemeHandlers();
			delete profile;
			profile = nullptr;
		}
	}

private:
	QPointer<QWebEngineProfile> profile;
	LocalFileSchemeHandler *handler = nullptr;
	std::vector<std::weak_ptr<QtBrowser>> live;
};

} // namespace

std::unique_ptr<BrowserEngine> CreateQtBrowserEngine(const std::string &config_dir, const std::string &locale)
{
	/* Chromium ends the whole process when it cannot sandbox its pages as root; kit pages stay off instead. */
	const bool sandbox_off =
		qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
		qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"));
	if (geteuid() == 0 && !sandbox_off) {
		blog(LOG_ERROR,
		     "[tavix-kit]: Web pages cannot be sandboxed when running as root; kit overlays are off");
		return nullptr;
	}
	RegisterLocalScheme();
	/* The software scene graph paints and grabs pages without GL, as the canvas does. */
	if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
		QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
	return std::make_unique<QtBrowserEngine>(config_dir, locale);
}

} // namespace kit
