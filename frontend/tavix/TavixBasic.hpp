#pragma once

#include "tavix/chat/QSocketIoClient.hpp"
#include "util/ZOZSignal.hpp"

#include <zoz-frontend-api.h>
#include <zoz-output.h>

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class EffectBWidget;
class EffectLWindow;
class ItemWindow;
class Login;
class QAction;
class QDockWidget;
class QMenu;
class QTimer;
class TavixKitPropertiesWindow;
class Ui_TaVixBasic;
class UpdaterPort;
class VedeWidget;
class VersionUpdateWindow;
class QMainWindow;
class StudioContext;
struct os_cpu_usage_info;
typedef struct os_cpu_usage_info os_cpu_usage_info_t;
/* The chat client (going live); its entities come from ChatEntities.hpp. */
class QSocketIoClient;

/* The service's top-level window: its own title bar, a menu column, the status strip and a stack with the login
 * page and the studio page, in which the studio main window is embedded; around it the service's docks. */
class TavixBasic : public QMainWindow {
	Q_OBJECT

public:
	TavixBasic();
	~TavixBasic() override;

	/* Embeds the studio main window of `studio` (borrowed; null is ignored) as the studio page. */
	void setZOZBasic(StudioContext *studio);
	/* The start-up of the service side, run once after setZOZBasic and before the frame is shown: restores the
	 * frame's geometry, moves the broadcast and face-mask docks into the studio, shows the login page (the
	 * remembered sign-in waits for showLoginAtStart; the program's start-up reaches it through
	 * checkVersionAtStart) and connects the frame. */
	void BTInit();
	/* Makes the login page current and loads the remembered sign-in (once), which may sign in by itself. */
	void showLoginAtStart();
	/* Signs the host out (refused while streaming): forgets the remembered password and the session's tokens and
	 * shows the login page; false when refused or nobody is signed in. */
	bool signOut();

	Login *LoginPage() const;
	QMainWindow *StudioWindow() const;
	Ui_TaVixBasic *Form() const { return ui.get(); }
	bool SignedIn() const { return signedIn; }

	/* `wanted` moved and shrunk (not below `minimum`, as far as the area allows) onto the screen areas `available`
	 * it overlaps most, or centred on the first area when it overlaps none; unchanged when there is no area. */
	static QRect FitToScreens(const QRect &wanted, const QList<QRect> &available, const QSize &minimum);

	/* What the status strip reads from the engine at one refresh. */
	struct StripCounters {
		bool streamResolved = false;
		uint64_t bytesSent = 0;
		uint64_t nowNs = 0;
		int droppedFrames = 0;
		int totalFrames = 0;
		float congestion = 0.0f;
		int activeDelay = 0;
		int skippedVideoFrames = 0;
		int totalVideoFrames = 0;
	};
	/* Replaces the engine as the strip's source of figures (an empty function restores the engine), for tests. */
	static void setStripCounterSource(std::function<StripCounters()> source);
	/* Makes the strip behave as if a stream (or recording) output were watched, without one; for tests. */
	void watchOutputsForTest(bool stream, bool record);

	/* Prepares the status strip; run at the first completed sign-in. */
	void setUpStatusStrip();
	/* Finds the studio's scripts action and lets the dispatcher's scripts request trigger it. */
	void findScriptsAction();
	/* The menu of the menu column's "..." button, filled afresh: one submenu per menu of the studio's hidden menu
	 * bar (File, Edit, View, Profile, Scene Collection, Tools, Help; the studio's own menus, so the same actions),
	 * then the studio's docks menu's entries. Owned by the frame. */
	QMenu *MenuColumnMenu();

	/* Front-end events: scene changes refresh the face-mask panel; the exit event unregisters the frame. */
	static void frontendEvent(enum zoz_frontend_event event, void *data);

public slots:
	void UpdateCPUUsage();
	void clearMessage();
	void showMessage(const QString &message, int timeout);
	void showMessage(const QString &message);
	/* A notice of the studio's (a recording, replay or screenshot saved, ending in its path): where the strip is
	 * narrow it is cut in the middle, so that the file's name stays in sight. */
	void showStudioNotice(const QString &message, int timeout);
	void Reconnect(int seconds);
	void ReconnectSuccess();
	void UpdateStatusBar();
	void UpdateCurrentFPS();
	void UpdateIcons();

	void onSceneButtonClicked();
	void onProfileButtonClicked();
	void onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
	void onDownloadStateChanged(int state);
	void onVisibleCastSet(bool visible);
	void onVisibleChat(bool visible);
	/* The studio's floating docks go and come with the studio's page: over the sign-in page they would cover it. */
	void followStudioPage();
	void onVisibleVede(bool visible);
	void onRemoveTavixKit(const QString &type);
	void onScenesDockVisibilityChanged(bool visible);
	void onSourcesDockVisibilityChanged(bool visible);
	void onMixerDockVisibilityChanged(bool visible);

	/* Logs the host out: refused with a notice while streaming; otherwise back to the login page. */
	void onMyWindowLogout();

	void SceneChanged();

	void StreamingPreparing();
	void StreamingStarting(bool broadcastAutoStart);
	void StreamingStarted(bool withDelay);
	void StreamingStopping();
	void StreamingStopped(bool withDelay);
	void BroadcastStreamReady(bool ready);
	void BroadcastStreamActive();
	void BroadcastStreamStarted(bool autoStop);
	void RecordingStarted(bool pausable);
	void RecordingPaused();
	void RecordingUnpaused();
	void RecordingStopping();
	void RecordingStopped();

	void slot_minimized();
	void slot_restored();
	void slot_maximized();
	/* Asks before closing the frame. */
	void slot_closed();

	/* The login page's outcome: 1 a completed sign-in, 2 a failed remote sign-in (closes the frame). */
	void on_logined(bool local, int result);

protected:
	bool event(QEvent *event) override;
	void moveEvent(QMoveEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void closeEvent(QCloseEvent *event) override;
	void changeEvent(QEvent *event) override;
	void hideEvent(QHideEvent *event) override;
	void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
	/* The available area of the frame's screen. */
	QRect availableArea() const;
	/* Sets the frame's minimum to its layout's, as far as the screen's available area allows, and keeps the frame
	 * inside that area when it grew, is larger than it, or `bringInside` asks. */
	void fitMinimumToScreen(bool bringInside);

	/* Going live */
public:
	/* The stream button's text tables: the create reply's error code and a sanction's type code as shown; empty
	 * for a code not listed. */
	static QString streamErrorText(const QString &code);
	static QString sanctionTypeText(const QString &code);
	/* Splits a push address into the service state's stream server (scheme, host, port and the path before its
	 * last "/") and stream key (the last path segment, with "?" and the query when there is one); false, with
	 * nothing changed, when the address has no usable key. */
	static bool splitPushUrl(const QString &pushUrl);
	/* Makes the studio's streaming service a custom RTMP service with the service state's server and key; false
	 * when the service could not be created. */
	static bool setCustomStreamService();
	/* Asks the service for a chat address and token and connects the chat client. */
	void chatServerConnect();
	QSocketIoClient *ChatClient() const { return chatClient; }
	/* The pause before the next chat re-request after a dropped chat (ms). */
	int ChatRetryDelay() const { return chatRetryDelayMs; }
	/* Whether a start sequence runs: from the press until the stream is live or the sequence has ended. */
	bool StartPending() const { return startPending; }
	/* Replaces how long a start waits for the chat to be joined once the live exists (15 s), for tests. */
	void setChatJoinTimeout(int ms) { chatJoinTimeoutMs = ms; }
	/* Ends the lives this studio still holds open on the service for the signed-in host, waiting a few seconds at
	 * most for the service; the studio's close sequence runs it before the engine shuts down. */
	void endLivesForExit();
	/* Ends the lives an earlier run left open for the signed-in host and tells the host (run at sign-in). */
	void endLeftoverLives();

public slots:
	/* The stream button of the service: the stop sequence while a stream is active, otherwise the start one. */
	void on_streamButton_clicked();
	/* The chat server greeted the client: joins the live (and starts the stream on the first join). */
	void on_socket_Connected(ContainerPtr container, UserPtr user, UserSocketPtr userSocket);
	/* The chat connection ended: during a live, asks for a new one after a growing pause; during a start, the start
	 * ends with the chat failure notice. */
	void on_socket_DisConnected(const QString &endpoint);
	/* The chat server reported an error (nothing to do). */
	void on_socket_Error(AlertPtr alert);
	/* Shows the chat channel's user count on the broadcast panel. */
	void on_socket_ChannelCount(ChannelCounterPtr counter);
	/* A viewer entered the chat (the chat panel's entry notice). */
	void on_socket_ChannelEnter(UserChannelPtr userChannel, UserPtr user);
	/* A viewer left the chat (nothing to do). */
	void on_socket_ChannelExit(UserChannelPtr userChannel, UserPtr user);
	/* The server removed the live's channel: "kill:a" and "maintenance" stop the live. */
	void on_socket_ChannelRemoved(ChannelPtr channel, AlertPtr alert);
	/* A viewer was kicked (nothing to do). */
	void on_socket_ChannelKick(UserChannelPtr userChannel, UserPtr user, AlertPtr alert);
	/* A user's record changed (nothing to do). */
	void on_socket_UserUpdated(UserPtr user);
	/* A chat line of a viewer (the chat panel's rows). */
	void on_socket_Talk(const QString &channelId, const QString &msg, UserPtr user, UserChannelPtr userChannel);
	/* A donation: refreshes the broadcast panel's star counter. */
	void on_socket_Dn(const QString &serialized, UserPtr user, UserChannelPtr userChannel);
	/* A manager or block notice (the chat panel's notice row). */
	void on_socket_Cn(qint64 vodKey, int type, bool status, const QString &nick, qint64 userKey);
	/* A stream state notice (nothing to do). */
	void on_socket_Str(qint64 vodKey, bool status);
	/* A management notice (the chat panel's notice row). */
	void on_socket_Mng(qint64 vodKey, int type, bool status, const QString &msg);
	/* Creates the chat client and connects its signals to the frame. */
	void createWebSocket();
	/* Disconnects the chat client's signals from the frame. */
	void releaseWebSocket();

private:
	void setUpGoingLive();
	void stopLive(bool ask);
	void requestLive();
	/* Ends the start sequence's waits: no start pending, no create reply awaited, no chat join timed. */
	void forgetStart();
	void abandonStart();
	/* Ends a pending start (its live ended first), then tells the host why. */
	void failStart(const QString &title, const QString &reason);
	/* A failed chat step: the start fails during a start, otherwise only the box is shown. */
	void failChat(const QString &title, const QString &reason);
	void dropChatClient();
	QWidget *castPanel() const;
	QWidget *chatPanel() const;

	QPointer<QSocketIoClient> chatClient;
	QList<QMetaObject::Connection> chatConnections;
	/* Re-requests of the chat after drops pause 1 s, doubling up to 30 s, until a connection greets again. */
	QTimer *chatRetryTimer = nullptr;
	int chatRetryDelayMs = 1000;
	/* A start waits this long for the chat to be joined once its live exists. */
	QTimer *chatJoinTimer = nullptr;
	int chatJoinTimeoutMs = 15000;
	/* The create request the start waits for (0: none); a reply to any other is late. */
	quint64 createAttempt = 0;
	quint64 createCounter = 0;
	/* The private password of this start was typed at the prompt (not known from the settings). */
	bool typedPassword = false;
	bool startPending = false;
	bool goingLiveSetUp = false;

private slots:
	/* The studio's stream output went live, or stopped for any reason. */
	void liveOutputStarted();
	void liveOutputStopped();
	/* The studio refused to start the stream (`why` a StudioContext::StreamRefusal). */
	void liveStartRefused(int why);
	/* Start-up and version check */
public:
	/* Sends the program-version check; its reply leads to sign-in or into the update routine. */
	void checkVersionAtStart();
	/* The version decision: the reply's version name (failed: the check itself failed). */
	void decideVersion(const QString &versionName, bool failed = false);
	/* The update routine: -1 give up, 0 nothing to update, 1 updater started, 2 reinstall required. */
	int checkUpdate();
	/* Asks about the installer download and opens its window; false when the user declines. */
	bool showVersionUpdate(const QString &question, const QString &installerUrl);
	/* Replaces what starts the downloaded updater and installer. */
	void setUpdaterPort(std::shared_ptr<UpdaterPort> port);
	/* The installer download window, while open. */
	VersionUpdateWindow *VersionUpdate() const;
	QString UpdateUrl() const { return updateUrl; }
	/* Whether the start-up went on to sign-in (the remembered sign-in was offered). */
	bool SignInReached() const { return savedSignInLoaded; }

private:
	void firstRunSettings();
	void runUpdatePath();
	/* Tells the user why the start-up ends the program, then closes the frame. */
	void closeForUpdate(const QString &why);
	UpdaterPort *updater();
	QString updateUrl;
	QString installerDigest;
	QString publishedVersion;
	QString updateCloseReason;
	bool versionDecided = false;
	bool savedSignInLoaded = false;
	std::shared_ptr<UpdaterPort> updaterPort;
	QPointer<VersionUpdateWindow> versionUpdateWindow;

	/* Service source types and the item window */
public:
	/* The open editor of a kit source, or null. */
	TavixKitPropertiesWindow *KitPropertiesWindow() const;
	/* The face-mask panel inside the face-mask dock (borrowed), made now if the dock was never shown. */
	VedeWidget *VedePanel();

public slots:
	/* Creates a source of one of the service's own types: the face-mask source through the studio's source dialog,
	 * a kit source from its kit record, then opening its editor. */
	void onCreateTavixSource(const QString &type);
	/* Opens (`visible`) the service's editor for the selected source when it is of type `type`, closing the one
	 * open; false only closes. */
	void onVisibleTavixSource(const QString &type, bool visible);
	/* The broadcast panel's item button. */
	void onCastSetItemClicked();
	/* Opens the item window. */
	void onShowItemWindow();
	/* The item dialog once opened (null before). */
	ItemWindow *itemDialog() const;

private:
	bool closeKitPropertiesWindow();
	void openKitPropertiesWindow(zoz_source_t *source);
	QPointer<TavixKitPropertiesWindow> kitPropertiesWindow;
	VedeWidget *vedeWidget = nullptr;
	QPointer<ItemWindow> itemWindow;
	ItemWindow *makeItemWindow(QWidget *parent);

public:
	/* The gift list window and the gift banner over the studio (null before the first sign-in). */
	EffectLWindow *GiftListWindow() const;
	EffectBWidget *GiftBanner() const;

private:
	/* Creates the gift list window and the gift banner, hidden (first sign-in). */
	void createGiftWindows();
	/* Puts the gift windows on air over the studio area: each shows itself while it has something to show. */
	void showGiftWindows();
	/* What a started stream does to the gift windows: the list's text-to-speech as the live has it, both on air. */
	void showStreamGiftWindows();
	/* Takes the gift windows off air (the live ended). */
	void hideGiftWindows();
	/* Keeps the gift windows inside the studio area. */
	void placeGiftWindows();
	QPointer<EffectLWindow> giftListWindow;
	QPointer<EffectBWidget> giftBanner;
	bool areaWatched = false;

private:
	struct WeakOutputRelease {
		void operator()(zoz_weak_output_t *weak) const { zoz_weak_output_release(weak); }
	};
	using WeakOutput = std::unique_ptr<zoz_weak_output_t, WeakOutputRelease>;

	void restoreFrameGeometry();
	void initLogin();
	void syncMenuButtons();
	void showDocksMenu();
	void toggleSceneDocks(bool checked);
	void setPointInfo();
	void itemUseList();

	StripCounters readCounters() const;
	bool streamHeld() const;
	bool recordHeld() const;
	void startStatusStrip();
	void stopStatusStrip();
	void showDelayInfo();
	void refreshBitrate(const StripCounters &counters);
	void tickStreamClock();
	void showRecordClock();
	void refreshDroppedFrames(const StripCounters &counters);
	void resetReconnectState();
	static QString clockText(int seconds);

	/* Status strip. */
	WeakOutput streamOutput;
	/* The frame holds the stream output only weakly. */
	ZOZOutputSignals streamSignals;
	WeakOutput recordOutput;
	bool testStream = false;
	bool testRecord = false;
	bool refreshActive = false;
	bool trayWarningArmed = true;
	bool pauseBlink = false;
	bool linkLost = false;
	bool firstCongestionPass = false;
	QList<float> congestionSamples;
	int reconnectAttempts = 0;
	int streamSeconds = 0;
	int recordSeconds = 0;
	int reconnectCountdown = 0;
	int streamDelay = 0;
	int skippedAtStart = 0;
	int totalAtStart = 0;
	int skippedLast = 0;
	int bitrateTick = 0;
	uint64_t bytesLast = 0;
	uint64_t bytesTimeLast = 0;
	float lastCongestion = 0.0f;
	QPointer<QTimer> refreshTimer;
	QPointer<QTimer> messageTimer;
	QPointer<QTimer> cpuTimer;
	os_cpu_usage_info_t *cpuProbe = nullptr;
	bool stripSetUp = false;
	QPixmap excellentPixmap, goodPixmap, mediocrePixmap, badPixmap;
	QPixmap recordingActivePixmap, recordingPausePixmap, streamingActivePixmap;
	QPixmap disconnectedPixmap, inactivePixmap, streamingInactivePixmap, recordingInactivePixmap,
		recordingPauseInactivePixmap;

	std::unique_ptr<Ui_TaVixBasic> ui;
	bool signedIn = false;
	bool serviceWindowsBuilt = false;
	bool forcedLogout = false;
	int stopRequested = 0;
	/* The embedded studio window and what the frame asks of it; `context` is valid while `studio` is set. */
	QPointer<QMainWindow> studio;
	StudioContext *context = nullptr;
	/* The studio's floating docks put away while another page than the studio's is shown, to come back with it. */
	QList<QPointer<QDockWidget>> awayFloatingDocks;
	QPointer<Login> login;
	QWidget *loginPage = nullptr;
	QAction *scriptsAction = nullptr;
	QMenu *menuColumnMenu = nullptr;
	QList<QMetaObject::Connection> connections;
};
