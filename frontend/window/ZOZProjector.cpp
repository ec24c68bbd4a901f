/*
 * Shows one source, scene, preview, program or multiview in a window of its own, drawn by a
 * callback on the display inherited from ZOZQTDisplay. The constructor connects the source's
 * signals, sets up the window and raises `ready` last; the destructor undoes this in an order that
 * stops drawing before the drawn data goes. Draw callbacks and window code share the source under
 * `sourceMutex`, while the source's signals reach the window only through a separately allocated
 * link. Multiviews also share a static list and static click settings, so one scene list change
 * rebuilds them all.
 */
#include "ZOZProjector.hpp"

#include "Multiview.hpp"
#include "ZOZBasic.hpp"
#include "app/ZOZApp.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-frontend-api.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-video.h>
#include <callback/signal.h>
#include <graphics/graphics.h>
#include <util/config-file.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

/* What the source's signal handlers reach the projector through. A source whose last reference is gone can no longer
 * be disconnected from, yet still raises "destroy": the projector then only cuts the link, and whichever of the two
 * comes last frees it. */
struct SignalLink {
	// Guards the two fields below and lives inside the link, so it has to be unlocked before the
	// link is deleted.
	std::mutex mutex;
	// Null once the projector has gone while the source could no longer be disconnected; the
	// "destroy" handler then frees the link.
	ZOZProjector *projector = nullptr;
	bool sourceDestroyed = false;
};

// Plain pointers: the constructor adds each multiview and its destructor takes it out again.
QList<ZOZProjector *> ZOZProjector::multiviewProjectors;
// While true, RenderMultiview draws nothing, so a rebuild does not overlap with a frame.
std::atomic<bool> ZOZProjector::updatingMultiview = false;
// Shared by all multiviews and reread from the user configuration on each UpdateMultiview.
bool ZOZProjector::mouseSwitching = false;
bool ZOZProjector::transitionOnDoubleClick = false;

void ProjectorFit(int width, int height, int cx, int cy, int &x, int &y, float &scale)
{
	// The wider side decides which dimension fills the window. A 1920x1080 picture in 1000x1000
	// has window aspect 1.0 against 1.78, so it takes the full width: 1000x562, scale 0.52, x 0
	// and y 500 - 281 = 219. RenderWindow and ContentSize raise the picture's sides to at least 1,
	// which keeps its aspect finite and above zero.
	double windowAspect = double(cx) / double(cy);
	double contentAspect = double(width) / double(height);
	int newCX, newCY;
	if (windowAspect > contentAspect) {
		newCX = int(double(cy) * contentAspect);
		newCY = cy;
		scale = float(cy) / float(height);
	} else {
		newCX = cx;
		newCY = int(double(cx) / contentAspect);
		scale = float(cx) / float(width);
	}
	x = cx / 2 - newCX / 2;
	y = cy / 2 - newCY / 2;
}

QStringList ProjectorMonitorLabels()
{
	QStringList labels;
	const QList<QScreen *> screens = QGuiApplication::screens();
	for (int i = 0; i < screens.size(); i++) {
		QScreen *screen = screens[i];
		// Qt reports the geometry in device-independent units, so the size is multiplied by the
		// ratio to give pixels: 1280x720 at 1.5 reads 1920x1080. The position is shown unscaled.
		QRect geometry = screen->geometry();
		qreal ratio = screen->devicePixelRatio();
		QString name = screen->name().simplified();
		if (name.isEmpty())
			name = QStringLiteral("%1 %2").arg(QTStr("Display")).arg(i + 1);
		labels << QStringLiteral("%1: %2x%3 @ %4,%5")
				  .arg(name, QString::number(geometry.width() * ratio, 'g', 6),
				       QString::number(geometry.height() * ratio, 'g', 6))
				  .arg(geometry.x())
				  .arg(geometry.y());
	}
	return labels;
}

static void OnFrontendEvent(enum zoz_frontend_event event, void *);

static bool UserBool(const char *name)
{
	// Without a user configuration every setting reads as false.
	config_t *config = UserConfig();
	return config && config_get_bool(config, "BasicWindow", name);
}

ZOZProjector::ZOZProjector(QWidget *parent, zoz_source_t *source, int monitor, ProjectorType type_)
    : ZOZQTDisplay(parent, Qt::Window), type(type_)
{
	if (source) {
		// Two weak references are kept because RenderWindow may point `weakSource` at another
		// scene, while `signalSource` has to stay on the source whose handlers must be
		// disconnected later.
		weakSource = zoz_source_get_weak_source(source);
		signalSource = zoz_source_get_weak_source(source);
		signalLink = new SignalLink;
		signalLink->projector = this;
		signal_handler_t *handler = zoz_source_get_signal_handler(source);
		signal_handler_connect(handler, "rename", OnRename, signalLink);
		signal_handler_connect(handler, "destroy", OnDestroy, signalLink);
	}

	// Applied before winId() creates the native window, so the window does not have to be
	// recreated for the flag.
	isAlwaysOnTop = UserBool("ProjectorAlwaysOnTop");
	if (isAlwaysOnTop)
		setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

	// Forces the native window into existence; before that windowHandle() can be null and the
	// property would not be set.
	winId();
	if (QWindow *window = windowHandle())
		window->setProperty("isZOZProjectorWindow", true);
	setWindowIcon(QIcon::fromTheme(QStringLiteral("zoz"), QIcon(QStringLiteral(":/res/images/zoz.png"))));

	// SetMonitor already shows the window here, before DisplayCreated is connected, which is why
	// the constructor ends with its own AttachDrawCallback.
	if (monitor == -1)
		resize(480, 270);
	else
		SetMonitor(monitor);

	UpdateProjectorTitle(SourceName());

	QAction *escape = new QAction(this);
	escape->setShortcut(Qt::Key_Escape);
	addAction(escape);
	connect(escape, &QAction::triggered, this, &ZOZProjector::EscapeTriggered);

	setAttribute(Qt::WA_DeleteOnClose, true);
	// Closing a projector must not end the application, even as the last open window.
	setAttribute(Qt::WA_QuitOnClose, false);
	QObject *filter = CreateShortcutFilter();
	filter->setParent(this);
	installEventFilter(filter);

	// The signal comes again whenever the base class rebuilds its display, and the new display
	// needs the callback too.
	connect(this, &ZOZQTDisplay::DisplayCreated, this, [this]() { AttachDrawCallback(); });
	connect(qApp, &QGuiApplication::screenRemoved, this, &ZOZProjector::ScreenRemoved);

	if (type == ProjectorType::Multiview) {
		// The event callback is registered once for the whole process and stays registered. It
		// uses no projector of its own, only the static list, so it does no harm when no multiview
		// is open.
		static bool following = false;
		if (!following) {
			following = true;
			zoz_frontend_add_event_callback(OnFrontendEvent, nullptr);
		}
		multiview = std::make_unique<Multiview>();
		// The multiview is filled before the window joins the list and before `ready` lets it be
		// drawn.
		UpdateMultiview();
		multiviewProjectors.push_back(this);
	}

	if (App())
		App()->IncrementSleepInhibition();
	// Paired with the decrement in the destructor; for a preview, RenderWindow moves this count
	// along with the shown scene.
	if (source)
		zoz_source_inc_showing(source);

	// Until this is set, both draw callbacks return at once, so they never see a half-built
	// projector.
	ready = true;
	show();
	activateWindow();
	/* The display may exist already (shown full screen above); its callback is attached once. */
	AttachDrawCallback();
}

ZOZProjector::~ZOZProjector()
{
	// Draw callbacks that start from here on return without touching the members released below.
	ready = false;
	// With the source still alive, both handlers are disconnected and the link can be deleted
	// directly. Otherwise nothing can be disconnected: the projector pointer is cleared under the
	// lock, and the link is deleted here only if OnDestroy has already run.
	if (signalSource) {
		zoz_source_t *source = zoz_weak_source_get_source(signalSource);
		if (source) {
			signal_handler_t *handler = zoz_source_get_signal_handler(source);
			signal_handler_disconnect(handler, "rename", OnRename, signalLink);
			signal_handler_disconnect(handler, "destroy", OnDestroy, signalLink);
			zoz_source_release(source);
			delete signalLink;
		} else {
			std::unique_lock<std::mutex> lock(signalLink->mutex);
			signalLink->projector = nullptr;
			bool last = signalLink->sourceDestroyed;
			lock.unlock();
			if (last)
				delete signalLink;
		}
		signalLink = nullptr;
		zoz_weak_source_release(signalSource);
	}

	// Done here rather than left to the base destructor, which runs after this class's members are
	// gone. The comparison skips a display that has since been replaced, and the callback chosen
	// must be the one AttachDrawCallback added.
	if (callbackDisplay && callbackDisplay == GetDisplay())
		zoz_display_remove_draw_callback(
			callbackDisplay, type == ProjectorType::Multiview ? RenderMultiview : RenderWindow, this);
	DestroyDisplay();

	{
		// Lowers the showing count of the source shown now, which for a preview may differ from
		// the one passed to the constructor.
		std::lock_guard<std::mutex> lock(sourceMutex);
		if (zoz_source_t *source = zoz_weak_source_get_source(weakSource)) {
			zoz_source_dec_showing(source);
			zoz_source_release(source);
		}
		zoz_weak_source_release(weakSource);
		weakSource = nullptr;
	}

	// Comes after the display is destroyed, as RenderMultiview draws with this object.
	if (type == ProjectorType::Multiview) {
		multiview.reset();
		multiviewProjectors.removeAll(this);
	}

	if (App())
		App()->DecrementSleepInhibition();
}

void ZOZProjector::AttachDrawCallback()
{
	// Called both from the constructor and on DisplayCreated; remembering the display keeps the
	// callback from being added twice to the same one.
	zoz_display_t *display = GetDisplay();
	if (!display || display == callbackDisplay)
		return;
	callbackDisplay = display;
	zoz_display_add_draw_callback(display, type == ProjectorType::Multiview ? RenderMultiview : RenderWindow, this);
	SetDisplayBackgroundColor(0);
}

zoz_source_t *ZOZProjector::GetSource() const
{
	// RenderWindow may be swapping `weakSource` at this moment, so it is read under the lock. The
	// caller has to release the result.
	std::lock_guard<std::mutex> lock(sourceMutex);
	return weakSource ? zoz_weak_source_get_source(weakSource) : nullptr;
}

QString ZOZProjector::SourceName() const
{
	zoz_source_t *source = GetSource();
	QString name = source ? QString::fromUtf8(zoz_source_get_name(source)) : QString();
	zoz_source_release(source);
	return name;
}

QSize ZOZProjector::ContentSize() const
{
	zoz_source_t *source = GetSource();
	QSize size;
	if (source) {
		size = QSize(std::max<int>(1, (int)zoz_source_get_width(source)),
			     std::max<int>(1, (int)zoz_source_get_height(source)));
		zoz_source_release(source);
	} else {
		// The zeroed structure makes a failed query end up as 1x1 through the lower bound.
		zoz_video_info ovi = {};
		zoz_get_video_info(&ovi);
		size = QSize(std::max<int>(1, (int)ovi.base_width), std::max<int>(1, (int)ovi.base_height));
	}
	return size;
}

/* Scenes added, removed, renamed or reordered change what the multiviews show. */
static void OnFrontendEvent(enum zoz_frontend_event event, void *)
{
	if (event == ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED)
		ZOZProjector::UpdateMultiviewProjectors();
}

void ZOZProjector::OnRename(void *data, calldata_t *params)
{
	SignalLink *link = static_cast<SignalLink *>(data);
	QString oldName = QString::fromUtf8(calldata_string(params, "prev_name"));
	QString newName = QString::fromUtf8(calldata_string(params, "new_name"));
	// Held while the projector is used, so the link cannot be cut halfway. A rename raised on the
	// projector's own thread runs RenameProjector directly under this lock, so that slot must not
	// take the link's mutex.
	std::lock_guard<std::mutex> lock(link->mutex);
	if (link->projector)
		QMetaObject::invokeMethod(link->projector, "RenameProjector", Qt::AutoConnection,
					  Q_ARG(QString, oldName), Q_ARG(QString, newName));
}

void ZOZProjector::OnDestroy(void *data, calldata_t *)
{
	SignalLink *link = static_cast<SignalLink *>(data);
	std::unique_lock<std::mutex> lock(link->mutex);
	// Tells the destructor that this handler is done with the link. With a projector still
	// attached, the destructor deletes it; with none, this handler is the last user and does so
	// below.
	link->sourceDestroyed = true;
	if (link->projector) {
		/* Queued: the projector closes on the UI thread and frees the link there. */
		QMetaObject::invokeMethod(link->projector, "EscapeTriggered", Qt::QueuedConnection);
		return;
	}
	lock.unlock();
	delete link;
}

void ZOZProjector::RenderWindow(void *data, uint32_t cx, uint32_t cy)
{
	ZOZProjector *window = static_cast<ZOZProjector *>(data);
	if (!window->ready.load())
		return;

	ZOZBasic *main = ZOZBasic::Get();
	// Held for the whole draw, so GetSource and the destructor wait until the frame is finished.
	std::lock_guard<std::mutex> lock(window->sourceMutex);

	if (window->type == ProjectorType::Preview) {
		/* In studio mode the preview scene is shown; outside it the program output. */
		zoz_source_t *preview = nullptr;
		if (main && main->previewProgramMode.load()) {
			zoz_scene_t *scene = zoz_scene_get_ref(main->currentScene.load());
			if (scene) {
				preview = zoz_source_get_ref(zoz_scene_get_source(scene));
				zoz_scene_release(scene);
			}
		}
		zoz_source_t *held = zoz_weak_source_get_source(window->weakSource);
		// The showing count moves with the preview: going from scene A to B lowers A, raises B and
		// points `weakSource` at B. Leaving studio mode makes `preview` null, so `weakSource`
		// becomes null and the main texture is drawn instead.
		if (held != preview) {
			if (held)
				zoz_source_dec_showing(held);
			if (preview)
				zoz_source_inc_showing(preview);
			zoz_weak_source_release(window->weakSource);
			window->weakSource = preview ? zoz_source_get_weak_source(preview) : nullptr;
		}
		zoz_source_release(held);
		zoz_source_release(preview);
	}

	// Taken anew after a possible swap and held until the end, so the source cannot vanish during
	// rendering.
	zoz_source_t *source = zoz_weak_source_get_source(window->weakSource);
	int width, height;
	if (source) {
		width = std::max<int>(1, (int)zoz_source_get_width(source));
		height = std::max<int>(1, (int)zoz_source_get_height(source));
	} else {
		zoz_video_info ovi = {};
		if (!zoz_get_video_info(&ovi))
			return;
		width = std::max<int>(1, (int)ovi.base_width);
		height = std::max<int>(1, (int)ovi.base_height);
	}

	int x, y;
	float scale;
	ProjectorFit(width, height, (int)cx, (int)cy, x, y, scale);

	// The viewport limits drawing to the fitted rectangle, and the projection maps the picture's
	// own coordinates onto it. A 1920x1080 picture in a 960x600 window gets scale 0.5 and a
	// 960x540 viewport at y 30. The pops restore the caller's state.
	gs_projection_push();
	gs_viewport_push();
	gs_set_viewport(x, y, int(float(width) * scale), int(float(height) * scale));
	gs_ortho(0.0f, float(width), 0.0f, float(height), -100.0f, 100.0f);
	if (source)
		zoz_source_video_render(source);
	else
		zoz_render_main_texture();
	gs_viewport_pop();
	gs_projection_pop();
	zoz_source_release(source);
}

void ZOZProjector::RenderMultiview(void *data, uint32_t cx, uint32_t cy)
{
	ZOZProjector *window = static_cast<ZOZProjector *>(data);
	if (updatingMultiview.load() || !window->ready.load() || !window->multiview)
		return;
	window->multiview->Render(cx, cy);
}

void ZOZProjector::SetMonitor(int monitor)
{
	// Stored first because UpdateHideCursor reads it. An index outside the screen list still goes
	// full screen, but without moving the window to a screen first.
	savedMonitor = monitor;
	const QList<QScreen *> screens = QGuiApplication::screens();
	if (monitor >= 0 && monitor < screens.size())
		setGeometry(screens[monitor]->geometry());
	showFullScreen();
	UpdateHideCursor();
}

void ZOZProjector::UpdateHideCursor()
{
	// A windowed projector keeps its cursor; OpenWindowedProjector resets it itself.
	if (savedMonitor == -1)
		return;
	if (UserBool("HideProjectorCursor") && type != ProjectorType::Multiview)
		setCursor(Qt::BlankCursor);
	else
		setCursor(Qt::ArrowCursor);
}

void ZOZProjector::UpdateProjectorTitle(QString name)
{
	// Callers have to update `savedMonitor` before asking for a title. Only sources and scenes
	// include the name; preview, program and multiview ignore it.
	bool windowed = savedMonitor == -1;
	QString title;
	switch (type) {
	case ProjectorType::Source:
		title = QTStr(windowed ? "SourceWindow" : "SourceProjector") + " - " + name;
		break;
	case ProjectorType::Scene:
		title = QTStr(windowed ? "SceneWindow" : "SceneProjector") + " - " + name;
		break;
	case ProjectorType::Preview:
		title = QTStr(windowed ? "PreviewWindow" : "PreviewProjector");
		break;
	case ProjectorType::StudioProgram:
		title = QTStr(windowed ? "StudioProgramWindow" : "StudioProgramProjector");
		break;
	case ProjectorType::Multiview:
		title = QTStr(windowed ? "MultiviewWindowed" : "MultiviewProjector");
		break;
	default:
		title = name;
		break;
	}
	setWindowTitle(title);
}

void ZOZProjector::UpdateMultiview()
{
	if (!multiview)
		return;
	config_t *config = UserConfig();
	int layout = config ? (int)cfg::get_int(config, user_ini::BasicWindow::MultiviewLayout) : 0;
	bool drawNames = UserBool("MultiviewDrawNames");
	bool drawAreas = UserBool("MultiviewDrawAreas");
	// Static, so this changes how clicks act in every open multiview.
	mouseSwitching = UserBool("MultiviewMouseSwitch");
	transitionOnDoubleClick = UserBool("TransitionOnDoubleClick");
	multiview->Update((uint8_t)layout, drawNames, drawAreas);
}

void ZOZProjector::UpdateMultiviewProjectors()
{
	// The flag is switched inside the graphics section, the rebuilds run outside it, and drawing
	// resumes only after the last multiview is updated.
	zoz_enter_graphics();
	updatingMultiview = true;
	zoz_leave_graphics();
	for (ZOZProjector *projector : multiviewProjectors)
		projector->UpdateMultiview();
	zoz_enter_graphics();
	updatingMultiview = false;
	zoz_leave_graphics();
}

void ZOZProjector::mousePressEvent(QMouseEvent *event)
{
	ZOZQTDisplay::mousePressEvent(event);

	if (event->button() == Qt::RightButton) {
		QMenu *screens = new QMenu(QTStr("Fullscreen"));
		const QStringList labels = ProjectorMonitorLabels();
		for (int i = 0; i < labels.size(); i++) {
			QAction *action = screens->addAction(labels[i], this, &ZOZProjector::OpenFullScreenProjector);
			// The index matches the screen list that SetMonitor uses; OpenFullScreenProjector
			// reads it back from the triggering action.
			action->setProperty("monitor", i);
		}

		QMenu menu(this);
		// Hands the submenu to `menu`, which deletes it on leaving the scope. The flag is passed
		// along because setParent replaces the window flags.
		screens->setParent(&menu, Qt::Popup);
		menu.addMenu(screens);
		// A full-screen projector is offered the way back to a window; resizing to the content is
		// offered only to a window that is not maximized.
		if (savedMonitor >= 0)
			menu.addAction(QTStr("Windowed"), this, &ZOZProjector::OpenWindowedProjector);
		else if (!isMaximized())
			menu.addAction(QTStr("ResizeProjectorWindowToContent"), this, &ZOZProjector::ResizeToContent);
		QAction *onTop = new QAction(QTStr("Basic.MainMenu.View.AlwaysOnTop"), &menu);
		onTop->setCheckable(true);
		onTop->setChecked(isAlwaysOnTop);
		connect(onTop, &QAction::toggled, this, &ZOZProjector::AlwaysOnTopToggled);
		menu.addAction(onTop);
		menu.addAction(QTStr("Close"), this, &ZOZProjector::EscapeTriggered);
		menu.exec(QCursor::pos());
		return;
	}

	if (event->button() == Qt::LeftButton && type == ProjectorType::Multiview && mouseSwitching && multiview) {
		ZOZBasic *main = ZOZBasic::Get();
		QPoint pos = event->position().toPoint();
		zoz_source_t *scene = multiview->GetSourceByPosition(pos.x(), pos.y(), size());
		// Clicking the scene that is already current does nothing.
		if (main && scene && scene != main->GetCurrentSceneSource())
			main->SetCurrentScene(ZOZSource(scene), false);
		zoz_source_release(scene);
	}
}

void ZOZProjector::mouseDoubleClickEvent(QMouseEvent *event)
{
	ZOZQTDisplay::mouseDoubleClickEvent(event);

	ZOZBasic *main = ZOZBasic::Get();
	// Works only in studio mode with both click settings on. The first press of the double click
	// has already gone through mousePressEvent, which selects the scene; this step sends it to the
	// program.
	if (!mouseSwitching || !transitionOnDoubleClick || type != ProjectorType::Multiview || !multiview || !main ||
	    !main->IsPreviewProgramMode() || event->button() != Qt::LeftButton)
		return;

	QPoint pos = event->position().toPoint();
	zoz_source_t *scene = multiview->GetSourceByPosition(pos.x(), pos.y(), size());
	if (scene) {
		ZOZSource program = ZOZSource::Adopt(zoz_weak_source_get_source(main->programScene));
		if (program.Get() != scene)
			main->TransitionToScene(ZOZSource(scene), false);
		zoz_source_release(scene);
	}
}

void ZOZProjector::closeEvent(QCloseEvent *event)
{
	EscapeTriggered();
	event->accept();
}

void ZOZProjector::EscapeTriggered()
{
	// The Escape key, the menu, closing the window, a removed screen and a destroyed source all
	// end up here, and the main window does the removal.
	if (ZOZBasic *main = ZOZBasic::Get())
		main->DeleteProjector(this);
}

void ZOZProjector::OpenFullScreenProjector()
{
	// Saved only when leaving windowed mode, so moving from one monitor to another keeps the
	// geometry to return to.
	if (!isFullScreen())
		prevGeometry = geometry();
	QObject *from = sender();
	SetMonitor(from ? from->property("monitor").toInt() : 0);
	UpdateProjectorTitle(SourceName());
}

void ZOZProjector::OpenWindowedProjector()
{
	showFullScreen();
	showNormal();
	setCursor(Qt::ArrowCursor);
	// Null when the projector was opened full screen and has never been a window; it then gets the
	// initial window size.
	if (!prevGeometry.isNull())
		setGeometry(prevGeometry);
	else
		resize(480, 270);
	savedMonitor = -1;
	UpdateProjectorTitle(SourceName());
}

void ZOZProjector::ResizeToContent()
{
	QSize content = ContentSize();
	int x, y;
	float scale;
	ProjectorFit(content.width(), content.height(), width(), height(), x, y, scale);
	// Trims the bars on both sides: a 1000x1000 window with 1920x1080 content has y 219 and
	// becomes 1000x562.
	resize(width() - 2 * x, height() - 2 * y);
}

void ZOZProjector::ApplyAlwaysOnTop()
{
	/* Changing the flag recreates the native window, which Qt hides: show it again where it was, unfocused. */
	bool visible = isVisible();
	// Position and mode are read before the flag changes, since they are needed to restore the
	// window afterwards.
	QRect where = geometry();
	bool full = isFullScreen();
	setWindowFlag(Qt::WindowStaysOnTopHint, isAlwaysOnTop);
	// The property belongs to the QWindow, so it is set again in case that was replaced.
	if (QWindow *window = windowHandle())
		window->setProperty("isZOZProjectorWindow", true);
	if (visible) {
		setAttribute(Qt::WA_ShowWithoutActivating, true);
		if (full) {
			showFullScreen();
		} else {
			setGeometry(where);
			show();
		}
		setAttribute(Qt::WA_ShowWithoutActivating, false);
	}
}

void ZOZProjector::AlwaysOnTopToggled(bool on)
{
	SetIsAlwaysOnTop(on);
}

void ZOZProjector::SetIsAlwaysOnTop(bool on)
{
	isAlwaysOnTop = on;
	// Marked even when the value stays the same, as the choice now belongs to this projector. The
	// window is touched only if its flag really differs.
	isAlwaysOnTopOverridden = true;
	if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != on)
		ApplyAlwaysOnTop();
}

void ZOZProjector::ScreenRemoved(QScreen *screen)
{
	// Compares with the screen the window is on, not with the saved index, because positions in
	// the screen list can shift when one is removed.
	if (savedMonitor < 0 || screen != this->screen())
		return;
	EscapeTriggered();
}

void ZOZProjector::RenameProjector(QString oldName, QString newName)
{
	// Invoked by name from OnRename, so the slot's name and its two QString parameters have to
	// match that call.
	if (oldName == newName)
		return;
	UpdateProjectorTitle(newName);
}
