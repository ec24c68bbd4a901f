#pragma once

/* The browser panel widget of the module and the page that serves it (titles, addresses, popups, the error page,
 * keys, the context menu and script dialogs). */

#include <browser-panel-interface.hpp>

#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <string>

class QWebEngineProfile;
class QWebEngineNewWindowRequest;
class QWebEngineLoadingInfo;

namespace kit::panel {

class PanelView;

/* The profile panels use when they are given no cookie store: in memory only, apart from the kit sources. */
std::shared_ptr<QWebEngineProfile> GlobalPanelProfile();

} // namespace kit::panel

class QCefWidgetInternal : public QCefWidget {
	Q_OBJECT

public:
	QCefWidgetInternal(QWidget *parent, const std::string &url, std::shared_ptr<QWebEngineProfile> profile);
	~QCefWidgetInternal() override;

	void SetUrl(const std::string &url) override;
	void SetStartupScript(const std::string &script) override;
	void AllowAllPopups(bool allow) override;
	void CloseBrowser() override;
	void ReloadPage() override;
	bool ZoomPage(int direction) override;
	void ExecuteJavaScript(const std::string &script) override;

	/* The panel's browser view; null until created and after CloseBrowser. */
	kit::panel::PanelView *Browser() const { return browser.data(); }
	std::string StartupScript() const { return startup_script; }

signals:
	void readyToClose();

public slots:
	/* Creates the browser once the engine accepts tasks; retried by the timer until then. */
	void Init();

protected:
	void showEvent(QShowEvent *event) override;

private:
	void CreateBrowser();

	QPointer<kit::panel::PanelView> browser;
	std::string page_url;
	std::string startup_script;
	std::shared_ptr<QWebEngineProfile> request_context;
	QTimer init_timer;
	bool allow_all_popups = false;
};

namespace kit::panel {

/* The page of a panel, of its popups and of its developer tools: the panel's browser client. */
class PanelPage : public QWebEnginePage {
	Q_OBJECT

public:
	PanelPage(std::shared_ptr<QWebEngineProfile> profile, QCefWidgetInternal *widget, std::string startupScript,
		  bool allowAllPopups, QObject *parent);
	~PanelPage() override;

	/* Forgets the panel; from then on titles go to the page's own window and no panel signals are sent. */
	void DetachWidget() { widget = nullptr; }
	QCefWidgetInternal *Widget() const { return widget.data(); }
	/* Runs one of the panel's own menu commands (from 220); false when it is not handled. */
	bool RunPanelCommand(int id);
	/* Handles a panel key (Control+R, Control+minus, plus or 0); false when the page is to receive it. */
	bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

protected:
	bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
	void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
	bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
	bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
			      QString *result) override;
	/* The page's console lines go to the log under the dock's name, with their level. */
	void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
				      const QString &sourceID) override;

private:
	void OnTitleChanged(const QString &title);
	void OnLoadingChanged(const QWebEngineLoadingInfo &info);
	void OnNewWindow(QWebEngineNewWindowRequest &request);
	void ShowDevTools();
	QString SenderLine(const QUrl &origin) const;
	PanelView *OpenPageWindow();

	std::shared_ptr<QWebEngineProfile> Profile() const;

	QObject *profileHolder;
	QPointer<QCefWidgetInternal> widget;
	std::string startup_script;
	bool allow_all_popups;
	QPointer<PanelView> devTools;
};

/* The view of a panel page: the panel's context menu and keys. */
class PanelView : public QWebEngineView {
	Q_OBJECT

public:
	explicit PanelView(QWidget *parent);

	PanelPage *Page() const { return qobject_cast<PanelPage *>(page()); }

protected:
	void contextMenuEvent(QContextMenuEvent *event) override;
	bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace kit::panel
