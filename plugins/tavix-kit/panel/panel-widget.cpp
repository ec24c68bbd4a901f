/*
 * Runs a browser panel in three layers: the widget owns a view, the view owns a page, and the page
 * holds a share of its profile. The first show starts the engine and keeps trying to queue a task
 * until one is accepted; that task creates the view and page. From then on the page answers the
 * engine's navigation, popup, loading and dialog calls, asking the panel rules for decisions,
 * while the view feeds it keys and menu choices. Popups and developer tools use the same classes
 * in windows of their own. Pages point weakly to the widget and must be detached before it is
 * destroyed.
 */
#include "panel-widget.hpp"
#include "kit-engine.hpp"
#include "panel-env.hpp"
#include "panel-rules.hpp"
#include "panel-trust.hpp"

#include <util/base.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cmath>

using namespace kit::panel;

namespace kit::panel {

// Keeps only a weak reference, so the profile lives as long as some panel or page holds it. Once
// the last holder lets go, the next call makes a fresh one, without the in-memory state of the
// old.
std::shared_ptr<QWebEngineProfile> GlobalPanelProfile()
{
	static std::weak_ptr<QWebEngineProfile> shared;
	std::shared_ptr<QWebEngineProfile> profile = shared.lock();
	if (!profile) {
		profile = std::shared_ptr<QWebEngineProfile>(new QWebEngineProfile());
		shared = profile;
	}
	return profile;
}

/* Holds a page's profile until the page is gone: as the page's child it is destroyed after the page itself. */
class ProfileHolder : public QObject {
public:
	ProfileHolder(std::shared_ptr<QWebEngineProfile> profile_, QObject *page)
	    : QObject(page), profile(std::move(profile_))
	{
	}
	std::shared_ptr<QWebEngineProfile> profile;
};

static const char *closeBlockScript =
	"window.close = () => console.log('ZOZ browser docks cannot be closed using JavaScript.');";

} // namespace kit::panel

/* ---- panel widget ---- */

QCefWidgetInternal::QCefWidgetInternal(QWidget *parent, const std::string &url,
				       std::shared_ptr<QWebEngineProfile> profile)
    : QCefWidget(parent), page_url(url), request_context(std::move(profile))
{
	setFocusPolicy(Qt::ClickFocus);
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	// Only the interval is set here; showEvent starts the timer, since there is no browser to
	// create for a panel that was never shown.
	init_timer.setInterval(500);
	connect(&init_timer, &QTimer::timeout, this, &QCefWidgetInternal::Init);
}

QCefWidgetInternal::~QCefWidgetInternal()
{
	// The panel's own page is detached and deleted first; the search that follows finds the pages
	// of popup windows, which are children of this widget through their views.
	CloseBrowser();
	/* Popup and developer-tools windows go with the panel; their pages must not signal a panel being destroyed. */
	for (PanelPage *page : findChildren<PanelPage *>())
		page->DetachWidget();
}

void QCefWidgetInternal::showEvent(QShowEvent *event)
{
	QCefWidget::showEvent(event);
	if (browser)
		return;
	kit::EnsureEngineStarted();
	// The timer is the retry and the direct call the first try, so an engine that is ready does
	// not cost a wait of 500 ms.
	init_timer.start();
	Init();
}

void QCefWidgetInternal::Init()
{
	QPointer<QCefWidgetInternal> self(this);
	/* The task may run after the widget is gone: it only acts through the guarded pointer. */
	if (!kit::PostEngineTask([self]() {
		    // Looks for a browser again when the task runs: the widget may have been shown twice
		    // before the first task came up, and a second view must not be made.
		    if (self && !self->browser)
			    self->CreateBrowser();
	    }))
		return;
	// Reached only when the engine took the task; after a refusal the timer keeps running and
	// calls Init again.
	init_timer.stop();
}

// A panel without a cookie store of its own falls back to the shared profile. The page is a child
// of the view and the view a child of the widget, so deleting the view is enough to take both
// down.
void QCefWidgetInternal::CreateBrowser()
{
	std::shared_ptr<QWebEngineProfile> profile = request_context ? request_context : GlobalPanelProfile();
	auto *view = new PanelView(this);
	auto *page = new PanelPage(profile, this, startup_script, allow_all_popups, view);
	view->setPage(page);
	layout()->addWidget(view);
	browser = view;
	page->load(QUrl(QString::fromStdString(page_url), QUrl::TolerantMode));
	view->show();
}

// Before the browser exists the address is only stored, and CreateBrowser loads it later;
// afterwards it is loaded at once as well.
void QCefWidgetInternal::SetUrl(const std::string &url)
{
	page_url = url;
	if (browser)
		browser->page()->load(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

// A page attached to the widget reads this at the end of each successful load, so a change shows
// from the next load on and does not run in the page now displayed.
void QCefWidgetInternal::SetStartupScript(const std::string &script)
{
	startup_script = script;
}

// The page copies this flag when it is created, so set it before the panel is first shown.
void QCefWidgetInternal::AllowAllPopups(bool allow)
{
	allow_all_popups = allow;
}

void QCefWidgetInternal::CloseBrowser()
{
	if (!browser)
		return;
	PanelView *view = browser.data();
	// Cleared before the delete, so that anything asking for Browser() during the teardown gets
	// null rather than a half-destroyed view.
	browser = nullptr;
	if (PanelPage *page = view->Page())
		page->DetachWidget();
	view->hide();
	delete view;
}

void QCefWidgetInternal::ReloadPage()
{
	if (browser)
		browser->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

// Direction 0 resets to 100 percent; -1 and 1 move one step in the zoom table. False means that
// nothing changed: no browser, a direction out of range, or no further step.
bool QCefWidgetInternal::ZoomPage(int direction)
{
	if (!browser || direction < -1 || direction > 1)
		return false;
	QWebEnginePage *page = browser->page();
	if (direction == 0) {
		page->setZoomFactor(1.0);
		return true;
	}
	// The table holds whole percents and is searched for an exact match, so the factor is rounded:
	// 1.1 becomes 110, the next step up is 125, and 1.25 is set. Plain truncation could turn a
	// factor just under 0.67 into 66, which is no step.
	int current = (int)std::lround(page->zoomFactor() * 100.0);
	int next = 0;
	if (!NextZoomPercent(current, direction, &next))
		return false;
	page->setZoomFactor(next / 100.0);
	return true;
}

void QCefWidgetInternal::ExecuteJavaScript(const std::string &script)
{
	if (browser)
		browser->page()->runJavaScript(QString::fromStdString(script));
}

/* ---- panel page ---- */

PanelPage::PanelPage(std::shared_ptr<QWebEngineProfile> profile, QCefWidgetInternal *widget_, std::string startupScript,
		     bool allowAllPopups, QObject *parent)
    : QWebEnginePage(profile.get(), parent), profileHolder(new ProfileHolder(profile, this)), widget(widget_),
      startup_script(std::move(startupScript)), allow_all_popups(allowAllPopups)
{
	settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
	// The engine's own error page is switched off because OnLoadingChanged puts the panel's page
	// in its place.
	settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

	QWebEngineScript closeBlock;
	closeBlock.setName(QStringLiteral("panel-close-block"));
	closeBlock.setSourceCode(QString::fromUtf8(closeBlockScript));
	// Injected before the page's own scripts run and into the world they share; in an isolated
	// world the new window.close would not be the one the page calls.
	closeBlock.setInjectionPoint(QWebEngineScript::DocumentCreation);
	closeBlock.setWorldId(QWebEngineScript::MainWorld);
	closeBlock.setRunsOnSubFrames(false);
	scripts().insert(closeBlock);

	connect(this, &QWebEnginePage::titleChanged, this, &PanelPage::OnTitleChanged);
	connect(this, &QWebEnginePage::loadingChanged, this, &PanelPage::OnLoadingChanged);
	connect(this, &QWebEnginePage::newWindowRequested, this, &PanelPage::OnNewWindow);
	connect(this, &QWebEnginePage::certificateError, this, kit::DecideCertificate);
}

// The cast is sound because the constructor sets profileHolder to a ProfileHolder and nothing
// reassigns it. Callers get a share of their own, which lets a popup outlast the page that opened
// it.
std::shared_ptr<QWebEngineProfile> PanelPage::Profile() const
{
	return static_cast<ProfileHolder *>(profileHolder)->profile;
}

PanelPage::~PanelPage()
{
	if (widget)
		emit widget->readyToClose();
}

// Only the page in the panel's own view reports its title to the widget. Popups and developer
// tools, and pages already detached, put it on the window that holds them instead.
void PanelPage::OnTitleChanged(const QString &title)
{
	if (widget && widget->Browser() && widget->Browser()->page() == this) {
		// The signal is looked up by name at run time, so renaming it or changing its argument
		// type is not caught by the compiler.
		QMetaObject::invokeMethod(widget.data(), "titleChanged", Qt::AutoConnection, Q_ARG(QString, title));
		return;
	}

	QString windowTitle = title;
	// The developer tools title is replaced by a localized one that carries the title of the
	// panel's parent, so several such windows can be told apart.
	if (title == QStringLiteral("DevTools") && widget) {
		QWidget *parent = widget->parentWidget();
		windowTitle = ModuleText("DevTools")
				      .replace(QStringLiteral("%1"), parent ? parent->windowTitle() : QString());
	}
	if (QWebEngineView *view = QWebEngineView::forPage(this))
		view->window()->setWindowTitle(windowTitle);
}

// Called by the engine before it navigates, so a false return stops the load. The address is
// compared in the text form QUrl gives it, and entries in the external list have to match that
// form.
bool PanelPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
	std::string text = url.toString().toStdString();
	std::lock_guard<std::mutex> lock(PopupUrlMutex());
	if (ScanUrlList(ForcedExternalUrls(), text)) {
		/* The navigation is refused, so the page keeps what it showed. */
		OpenExternally(text);
		return false;
	}
	if (widget)
		QMetaObject::invokeMethod(widget.data(), "urlChanged", Qt::AutoConnection,
					  Q_ARG(QString, QString::fromStdString(text)));
	return true;
}

void PanelPage::OnLoadingChanged(const QWebEngineLoadingInfo &info)
{
	if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
		// The widget's current script wins over the copy made with the page; the copy serves when
		// the widget is gone or has no script.
		std::string script =
			widget && !widget->StartupScript().empty() ? widget->StartupScript() : startup_script;
		if (!script.empty())
			runJavaScript(QString::fromStdString(script));
		return;
	}
	if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
		return;
	/* An aborted load leaves the frame as it was; an HTTP error status still shows the server's own page. */
	if (info.errorCode() == -3 || info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain ||
	    info.url().scheme() == QStringLiteral("data"))
		return;

	std::string errorText = info.errorString().toStdString();
	// Drops the five characters of "net::", so that "net::ERR_FAILED" is looked up as
	// "ErrorCode.ERR_FAILED".
	if (errorText.rfind("net::", 0) == 0)
		errorText = errorText.substr(5);
	std::string page = BuildErrorPage(ReadModuleDataFile("error.html"), info.url().toString().toStdString(),
					  errorText, ModuleString);
	// This loads the text as a data: address, which the return above leaves alone; a failure of
	// the error page therefore does not build another one.
	setHtml(QString::fromStdString(page));
}

// Builds a window that shares this page's profile, and so its cookies, and its popup settings. The
// panel is its parent for ownership while the window flag keeps it a separate window; closing it
// deletes the view and its page. The caller sizes and shows it.
PanelView *PanelPage::OpenPageWindow()
{
	QWidget *owner = widget ? widget.data() : nullptr;
	auto *view = new PanelView(owner);
	view->setWindowFlags(Qt::Window);
	view->setAttribute(Qt::WA_DeleteOnClose);
	view->setPage(new PanelPage(Profile(), widget, startup_script, allow_all_popups, view));
	return view;
}

void PanelPage::OnNewWindow(QWebEngineNewWindowRequest &request)
{
	std::string url = request.requestedUrl().toString().toStdString();
	auto destination = request.destination();
	// Links meant for a new tab go to the system's browser even when all popups are allowed, as a
	// panel has no tabs. Returning without openIn drops the engine's request.
	if (destination == QWebEngineNewWindowRequest::InNewTab ||
	    destination == QWebEngineNewWindowRequest::InNewBackgroundTab) {
		OpenExternally(url);
		return;
	}

	bool allowed = allow_all_popups;
	if (!allowed) {
		// The lock ends with this block, before the new window opens: its page's
		// acceptNavigationRequest takes the same mutex, which would deadlock if it were still held
		// on this thread.
		std::lock_guard<std::mutex> lock(PopupUrlMutex());
		allowed = ScanUrlList(PopupAllowedUrls(), url);
	}
	if (!allowed) {
		OpenExternally(url);
		return;
	}

	PanelView *view = OpenPageWindow();
	request.openIn(view->page());
	// Each missing side gets its own default: a request 400 wide with no height opens at 400 by
	// 600.
	QRect geometry = request.requestedGeometry();
	view->resize(geometry.width() > 0 ? geometry.width() : 800, geometry.height() > 0 ? geometry.height() : 600);
	view->show();
}

void PanelPage::ShowDevTools()
{
	if (!widget)
		return;
	// The pointer turns null when the user closes the window, since closing deletes the view; the
	// next call then builds a new window, and otherwise the open one is reused.
	if (!devTools) {
		devTools = OpenPageWindow();
		QPoint corner = widget->mapToGlobal(QPoint(0, 0));
		devTools->setGeometry(corner.x(), corner.y() + 30, 900, 700);
		setDevToolsPage(devTools->page());
	}
	triggerAction(QWebEnginePage::InspectElement);
	devTools->show();
	devTools->raise();
}

// True means that the command was recognized and run, not that it changed anything: zooming in at
// the last step still returns true.
bool PanelPage::RunPanelCommand(int id)
{
	switch (id) {
	case CmdInspect:
		if (!widget)
			return false;
		ShowDevTools();
		return true;
	case CmdMute:
		setAudioMuted(!isAudioMuted());
		return true;
	case CmdZoomIn:
	case CmdZoomReset:
	case CmdZoomOut:
		if (!widget)
			return false;
		widget->ZoomPage(id == CmdZoomIn ? 1 : id == CmdZoomOut ? -1 : 0);
		return true;
	case CmdCopyUrl: {
		QString text = url().toString();
		QClipboard *clipboard = QGuiApplication::clipboard();
		clipboard->setText(text, QClipboard::Clipboard);
		// Where the platform has a separate selection clipboard, as on X11, the address goes there
		// too, so a middle click pastes it.
		if (clipboard->supportsSelection())
			clipboard->setText(text, QClipboard::Selection);
		return true;
	}
	default:
		return false;
	}
}

// Returning false lets the key go on to the page. That includes zoom keys with no step left,
// because ZoomPage's result is passed through.
bool PanelPage::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
	if (!(modifiers & Qt::ControlModifier))
		return false;
	switch (key) {
	case Qt::Key_R:
		triggerAction(QWebEnginePage::ReloadAndBypassCache);
		return true;
	case Qt::Key_Minus:
		return widget && widget->ZoomPage(-1);
	case Qt::Key_Plus:
	// On many keyboards plus is the shifted equals key, so equals is accepted to let Control zoom
	// in without Shift.
	case Qt::Key_Equal:
		return widget && widget->ZoomPage(1);
	case Qt::Key_0:
		return widget && widget->ZoomPage(0);
	default:
		return false;
	}
}

QString PanelPage::SenderLine(const QUrl &origin) const
{
	QWidget *parent = widget ? widget->parentWidget() : nullptr;
	// Strips the origin down to scheme, host and port, which is the part that tells the user who
	// is asking.
	QString originText =
		origin.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
			.toString();
	return DialogSenderLine(ModuleText("Dialog.ReceivedFrom"), parent ? parent->windowTitle() : QString(),
				originText);
}

static QString DialogTitle(const char *key)
{
	return ModuleText(key) + QStringLiteral(": ") + ModuleText("Dialog.BrowserDock");
}

static bool RunMessageBox(bool confirm, const QString &text)
{
	QMessageBox box;
	box.setStandardButtons(QMessageBox::Ok);
	box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
	// The text comes from the page; as plain text, markup in it is shown literally instead of
	// being rendered in a dialog of the application.
	box.setTextFormat(Qt::PlainText);
	box.setText(text);
	if (confirm) {
		box.setIcon(QMessageBox::Question);
		box.addButton(QMessageBox::Cancel);
	} else {
		box.setIcon(QMessageBox::Information);
	}
	box.setWindowTitle(DialogTitle(confirm ? "Dialog.Confirm" : "Dialog.Alert"));
	// Blocks until the box is closed. Anything but OK, closing the window included, counts as a
	// refusal; the alert ignores the result.
	return box.exec() == QMessageBox::Ok;
}

void PanelPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
	RunMessageBox(false, DialogFullText(msg, SenderLine(securityOrigin)));
}

bool PanelPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
	return RunMessageBox(true, DialogFullText(msg, SenderLine(securityOrigin)));
}

bool PanelPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
				 QString *result)
{
	QInputDialog dialog;
	dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
	dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
	dialog.setWindowTitle(DialogTitle("Dialog.Prompt"));
	if (!defaultValue.isEmpty())
		dialog.setTextValue(defaultValue);
	if (QLabel *label = dialog.findChild<QLabel *>())
		label->setTextFormat(Qt::PlainText);
	dialog.setLabelText(DialogFullText(msg, SenderLine(securityOrigin)));
	// On cancel, `result` is left untouched and false tells the engine that there is no answer,
	// which is different from an accepted empty text.
	if (dialog.exec() != QDialog::Accepted)
		return false;
	*result = dialog.textValue();
	return true;
}

void PanelPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
					 const QString &sourceID)
{
	/* A page's own errors are the studio's warnings; its chatter is only there in a verbose log. */
	int logLevel = LOG_DEBUG;
	const char *code = "Info";
	if (level == ErrorMessageLevel) {
		logLevel = LOG_WARNING;
		code = "Error";
	} else if (level == WarningMessageLevel) {
		logLevel = LOG_INFO;
		code = "Warning";
	}
	// A page that is detached, or whose dock has no title, still logs, under a placeholder name.
	QWidget *dock = widget ? widget->parentWidget() : nullptr;
	const std::string name =
		dock && !dock->windowTitle().isEmpty() ? dock->windowTitle().toStdString() : "<unknown>";
	blog(logLevel, "[zoz-browser-dock: '%s'] %s: %s (%s:%d)", name.c_str(), code, message.toStdString().c_str(),
	     UrlForLog(sourceID.toStdString()).c_str(), lineNumber);
}

/* ---- panel view ---- */

PanelView::PanelView(QWidget *parent) : QWebEngineView(parent)
{
	// The view filters its own events as well, since the ChildAdded events that announce new
	// children are sent to the view itself.
	installEventFilter(this);
}

bool PanelView::eventFilter(QObject *watched, QEvent *event)
{
	/* Keys reach the page's render widget, a child made by the engine: watch every child as it comes. */
	if (event->type() == QEvent::ChildAdded) {
		QObject *child = static_cast<QChildEvent *>(event)->child();
		if (child->isWidgetType())
			child->installEventFilter(this);
	} else if (event->type() == QEvent::KeyPress && watched != this) {
		// Keys that arrive at the view itself are left out: one that a child did not use can
		// travel up to its parent, and would otherwise be handled a second time. Returning true
		// keeps the key from the page.
		auto *key = static_cast<QKeyEvent *>(event);
		if (PanelPage *page = Page(); page && page->HandleKey(key->key(), key->modifiers()))
			return true;
	}
	return QWebEngineView::eventFilter(watched, event);
}

// Matches by pointer, which works because the page hands out the same QAction for a given command
// each time, and the standard menu is built from those actions. Zero means that the action has no
// known id.
static int EngineCommandId(QWebEnginePage *page, QAction *action)
{
	static const std::pair<QWebEnginePage::WebAction, int> known[] = {
		{QWebEnginePage::Back, CmdBack},
		{QWebEnginePage::Forward, CmdForward},
		{QWebEnginePage::Reload, CmdReload},
		{QWebEnginePage::ReloadAndBypassCache, CmdReloadNoCache},
		{QWebEnginePage::ViewSource, CmdViewSource},
	};
	for (const auto &entry : known)
		if (page->action(entry.first) == action)
			return entry.second;
	return 0;
}

// Translates the engine's menu into plain items, lets the panel rules edit and filter them, shows
// the result as a new menu, and maps the chosen id back to a command.
void PanelView::contextMenuEvent(QContextMenuEvent *event)
{
	PanelPage *panelPage = Page();
	if (!panelPage) {
		QWebEngineView::contextMenuEvent(event);
		return;
	}

	// The caller owns this menu. It has to live until the end of the function, as a chosen engine
	// item is triggered through its actions after the new menu closes.
	std::unique_ptr<QMenu> engineMenu(createStandardContextMenu());
	std::vector<QAction *> engineActions;
	std::vector<MenuItem> items;
	for (QAction *action : engineMenu->actions()) {
		MenuItem item;
		item.label = action->text();
		item.enabled = action->isEnabled();
		item.checked = action->isChecked();
		// The type decides what survives: ShownMenuItems later drops submenus and radio items, and
		// an action that fits none of these cases stays a plain command.
		if (action->isSeparator())
			item.type = MenuSeparator;
		else if (action->menu())
			item.type = MenuSubmenu;
		else if (action->isCheckable() && action->actionGroup())
			item.type = MenuRadio;
		else if (action->isCheckable())
			item.type = MenuCheck;
		item.id = EngineCommandId(panelPage, action);
		if (!item.id) {
			/* Engine items without an id of their own are numbered by position, below the known ids. */
			engineActions.push_back(action);
			// The number is the position in engineActions plus one. With Back first, then two
			// unknown actions, those two get 1 and 2; separators use up a number too.
			item.id = (int)engineActions.size();
		}
		items.push_back(item);
	}

	// The exact comparison works because both a reset and the step to 100 percent set the factor
	// to exactly 1.0.
	bool zoomed = panelPage->zoomFactor() != 1.0;
	auto pluginText = [](const char *key) { return ModuleText(key); };
	auto appText = [](const char *key) { return QObject::tr(key); };
	std::vector<MenuItem> shown =
		ShownMenuItems(EditPanelMenu(items, zoomed, panelPage->isAudioMuted(), pluginText, appText));

	QMenu menu;
	for (const MenuItem &item : shown) {
		if (item.type == MenuSeparator) {
			menu.addSeparator();
			continue;
		}
		QAction *action = menu.addAction(item.label);
		action->setEnabled(item.enabled);
		if (item.type == MenuCheck) {
			action->setCheckable(true);
			action->setChecked(item.checked);
		}
		// The id travels with the action, so the choice does not depend on the position in the
		// edited menu.
		action->setProperty("cmd_id", item.id);
	}

	QAction *chosen = menu.exec(QCursor::pos());
	if (!chosen)
		return;
	int id = chosen->property("cmd_id").toInt();
	// The panel's own ids are the highest and are tested first; the engine's named commands
	// follow, and what remains is a position number.
	if (id >= CmdInspect) {
		panelPage->RunPanelCommand(id);
	} else if (id == CmdReloadNoCache) {
		panelPage->triggerAction(QWebEnginePage::ReloadAndBypassCache);
	} else if (id == CmdBack || id == CmdForward || id == CmdReload) {
		panelPage->triggerAction(id == CmdBack      ? QWebEnginePage::Back
					 : id == CmdForward ? QWebEnginePage::Forward
							    : QWebEnginePage::Reload);
	} else if (id >= 1 && id <= (int)engineActions.size()) {
		// Undoes the numbering from above: id 1 is the first entry of engineActions. Triggering
		// the engine's own action keeps its behavior for the clicked element.
		engineActions[(size_t)id - 1]->trigger();
	}
}
