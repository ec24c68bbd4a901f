/*
 * Builds the studio main window and puts it where the user left it. The constructor fills the
 * form, adds the controls and statistics docks, and connects the widgets' signals to the window's
 * slots; it loads no profile or collection. A static guarded pointer records the window, and a set
 * of hooks lets the shared widgets reach it without knowing its class. The order of the steps
 * matters: the form must exist before anything uses its widgets, and the statistics dock must have
 * its size before the geometry is restored.
 */
#include "ZOZBasic.hpp"
#include "SceneRenameDelegate.hpp"
#include "ZOZBasicControls.hpp"
#include "ZOZBasicStatusBar.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "components/studio-window-hooks.hpp"
#include "docks/ZOZDock.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>

#include <QActionGroup>
#include <QScreen>
#include <QStyle>
#include <QWindow>

// Q_INIT_RESOURCE declares a function of the global namespace, so it needs a free function outside
// any namespace. Calling it keeps the resources available even when they are linked from a static
// library.
static void InitWindowResources()
{
	Q_INIT_RESOURCE(window);
}

// QPointer clears itself when the window is destroyed, so Get() then returns null instead of a
// dangling pointer.
static QPointer<ZOZBasic> mainWindowInstance;

ZOZBasic *ZOZBasic::Get()
{
	return mainWindowInstance.data();
}

/* A window the widget hooks handed out is always a ZOZBasic. */
static ZOZBasic *AsBasic(QWidget *window)
{
	return static_cast<ZOZBasic *>(window);
}

/* What the widgets of components/ ask of the main window. */
static void InstallStudioWindowHooks()
{
	// The entries are matched by position, so their order must follow the declaration of the
	// hooks. No lambda captures anything: each finds the window when called or is handed it.
	SetStudioWindowHooks({
		[]() -> QWidget * { return ZOZBasic::Instance(); },
		[]() -> QWidget * { return ZOZBasic::Get(); },
		[](QWidget *window) { return &AsBasic(window)->undo_s; },
		[](QWidget *window) { return AsBasic(window)->Config(); },
		[](QWidget *window, const char *id) { return AsBasic(window)->GetSourceTypeIcon(id); },
		[](QWidget *window) { return AsBasic(window)->GetCurrentSceneSource(); },
		[](QWidget *window, zoz_source_t *scene) {
			// The second argument is `force`. The context bar is refreshed afterwards so that it
			// follows the new scene's selection.
			AsBasic(window)->SetCurrentScene(ZOZSource(scene), true);
			AsBasic(window)->UpdateContextBar(false);
		},
	});
}

// Null until a profile has been opened; the caller borrows the pointer and must not close it.
config_t *ZOZBasic::Config() const
{
	return profileConfig;
}

/* Half of `value`, rounded to nearest. */
static int RoundedHalf(int value)
{
	// Dividing by 2.0 keeps the half that integer division would drop: 1081 gives 540.5 and so
	// 541, not 540. Halves round away from zero, so -3 gives -2.
	return (int)std::lround(value / 2.0);
}

ZOZBasic::ZOZBasic(QWidget *parent) : ZOZMainWindow(parent), ui(new Ui_ZOZBasic)
{
	InitWindowResources();
	// Set this early so that code called by the later steps already finds the window through
	// Get().
	mainWindowInstance = this;
	InstallStudioWindowHooks();
	qRegisterMetaType<VCamConfig>("VCamConfig");

	InitUndo();

	// Gives this widget a native window of its own even when it is nested in a parent;
	// windowHandle() below depends on that.
	setAttribute(Qt::WA_NativeWindow);
	setAcceptDrops(true);
	setContextMenuPolicy(Qt::CustomContextMenu);

	CreateFrontendApi();

	// The generated setupUi also connects slots named on_object_signal by name. Those slots need
	// no connect here, and renaming a form object silently cuts its slot off.
	ui->setupUi(this);
	ui->previewDisabledWidget->setVisible(false);

	/* The form sets dock titles as window titles; ZOZDock also shows them in its own title bar. */
	for (QDockWidget *dock : {ui->scenesDock, ui->sourcesDock, ui->mixerDock, ui->transitionsDock})
		static_cast<ZOZDock *>(dock)->SetTitle(dock->windowTitle());

	// streamStarting covers the time between the attempt and its outcome. The stop signal clears
	// it too, since a failed attempt may never reach StreamingStarted.
	connect(this, &ZOZBasic::StreamingStarting, this, [this](bool) { streamStarting = true; });
	connect(this, &ZOZBasic::StreamingStarted, this, [this](bool) { streamStarting = false; });
	connect(this, &ZOZBasic::StreamingStopped, this, [this](bool) { streamStarting = false; });
	// The pause flag is cleared at both start and stop, so a recording stopped while paused does
	// not make the next one look paused.
	connect(this, &ZOZBasic::RecordingStarted, this, [this](bool) {
		recordingActive = true;
		recordingPaused = false;
	});
	connect(this, &ZOZBasic::RecordingPaused, this, [this]() { recordingPaused = true; });
	connect(this, &ZOZBasic::RecordingUnpaused, this, [this]() { recordingPaused = false; });
	connect(this, &ZOZBasic::RecordingStopped, this, [this]() {
		recordingActive = false;
		recordingPaused = false;
	});

	/* Controls dock */
	auto *controls = new ZOZBasicControls(this);
	auto *controlsZozDock = new ZOZDock(this);
	controlsDock = controlsZozDock;
	// saveState and restoreState identify docks by object name, so changing it loses the dock's
	// place in saved layouts.
	controlsDock->setObjectName(QStringLiteral("controlsDock"));
	controlsZozDock->SetTitle(TranslateQStr("Basic.Main.Controls"));
	controlsDock->setWidget(controls);
	addDockWidget(Qt::BottomDockWidgetArea, controlsDock);

	connect(controls, &ZOZBasicControls::StreamButtonClicked, this, &ZOZBasic::StreamActionTriggered);
	RouteStreamButton();
	connect(controls, &ZOZBasicControls::StartStreamMenuActionClicked, this, &ZOZBasic::StartStreaming);
	connect(controls, &ZOZBasicControls::StopStreamMenuActionClicked, this, &ZOZBasic::StopStreaming);
	connect(controls, &ZOZBasicControls::ForceStopStreamMenuActionClicked, this, &ZOZBasic::ForceStopStreaming);
	connect(controls, &ZOZBasicControls::BroadcastButtonClicked, this, &ZOZBasic::BroadcastButtonClicked);
	connect(controls, &ZOZBasicControls::RecordButtonClicked, this, &ZOZBasic::RecordActionTriggered);
	connect(controls, &ZOZBasicControls::PauseRecordButtonClicked, this, &ZOZBasic::RecordPauseToggled);
	connect(controls, &ZOZBasicControls::ReplayBufferButtonClicked, this, &ZOZBasic::ReplayBufferActionTriggered);
	connect(controls, &ZOZBasicControls::SaveReplayBufferButtonClicked, this, &ZOZBasic::ReplayBufferSave);
	connect(controls, &ZOZBasicControls::VirtualCamButtonClicked, this, &ZOZBasic::VirtualCamActionTriggered);
	connect(controls, &ZOZBasicControls::VirtualCamConfigButtonClicked, this, &ZOZBasic::OpenVirtualCamConfig);
	connect(controls, &ZOZBasicControls::StudioModeButtonClicked, this, &ZOZBasic::TogglePreviewProgramMode);
	connect(controls, &ZOZBasicControls::SettingsButtonClicked, this, &ZOZBasic::on_action_Settings_triggered);

	// Taken before the statistics dock is added, so this layout holds only the form's docks and
	// the controls dock.
	initialDockLayout = saveState();

	/* Statistics dock */
	auto *statsZozDock = new ZOZDock();
	// Made without a parent; addDockWidget below takes it into the window, which then owns it.
	statsDock = statsZozDock;
	statsDock->setObjectName(QStringLiteral("statsDock"));
	statsDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
			       QDockWidget::DockWidgetFloatable);
	statsDock->setWindowTitle(TranslateQStr("Basic.Stats"));
	addDockWidget(Qt::BottomDockWidgetArea, statsDock);
	// Hidden before it is made floating, so that it does not flash up as a separate window.
	statsDock->setVisible(false);
	statsDock->setFloating(true);
	statsDock->resize(700, 200);

	CopyToolbarButtonProperties();

	// Queued calls between threads copy their arguments by registered type name, so these names
	// must match the spelling used in the signals and slots.
	qRegisterMetaType<int64_t>("int64_t");
	qRegisterMetaType<uint32_t>("uint32_t");
	qRegisterMetaType<ZOZScene>("ZOZScene");
	qRegisterMetaType<ZOZSceneItem>("ZOZSceneItem");
	qRegisterMetaType<ZOZSource>("ZOZSource");
	qRegisterMetaType<zoz_hotkey_id>("zoz_hotkey_id");
	qRegisterMetaType<SavedProjectorInfo *>("SavedProjectorInfo *");
	qRegisterMetaType<QWidget *>("QWidget *");
	qRegisterMetaType<SourceTreeItem *>("SourceTreeItem *");

	config_t *userConfig = App()->GetUserConfig();
	bool gridMode = userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::gridMode);
	// Set directly because setChecked raises toggled but not triggered, so the mode actions'
	// triggered slots do not run here.
	ui->scenes->SetGridMode(gridMode);
	if (gridMode)
		ui->actionSceneGridMode->setChecked(true);
	else
		ui->actionSceneListMode->setChecked(true);

	previewPixelRatio = (float)devicePixelRatioF();

	// Shared by screen changes and preview resizes. Until the engine has video there is no base
	// size, and the preview is left alone. Unless scaling is fixed, the scroll ranges shrink to 0
	// so the bars cannot move the picture.
	auto displayResize = [this]() {
		zoz_video_info ovi;
		if (zoz_get_video_info(&ovi))
			ResizePreview(ovi.base_width, ovi.base_height);
		UpdateContextBarVisibility();
		if (!ui->preview->IsFixedScaling()) {
			ui->previewXScrollBar->setRange(0, 0);
			ui->previewYScrollBar->setRange(0, 0);
		}
		previewPixelRatio = (float)devicePixelRatioF();
	};
	if (QWindow *handle = windowHandle())
		connect(handle, &QWindow::screenChanged, this, displayResize);
	connect(ui->preview, &ZOZQTDisplay::DisplayResized, this, displayResize);
	ui->preview->SetScrollBars(ui->previewXScrollBar, ui->previewYScrollBar);

	connect(ui->preview, &ZOZBasicPreview::scalingChanged, ui->previewScalePercent,
		&ZOZPreviewScalingLabel::PreviewScaleChanged);
	connect(ui->preview, &ZOZBasicPreview::scalingChanged, ui->previewScalingMode,
		&ZOZPreviewScalingComboBox::PreviewScaleChanged);
	connect(ui->preview, &ZOZBasicPreview::fixedScalingChanged, ui->previewScalingMode,
		&ZOZPreviewScalingComboBox::PreviewFixedScalingChanged);
	connect(ui->previewScalingMode, &QComboBox::currentIndexChanged, this, &ZOZBasic::PreviewScalingModeChanged);
	// ResetVideo emits these two signals, which is how new canvas and output sizes reach the
	// scaling box.
	connect(this, &ZOZBasic::CanvasResized, ui->previewScalingMode, &ZOZPreviewScalingComboBox::CanvasResized);
	connect(this, &ZOZBasic::OutputResized, ui->previewScalingMode, &ZOZPreviewScalingComboBox::OutputResized);

	delete shortcutFilter;
	shortcutFilter = CreateShortcutFilter();
	installEventFilter(shortcutFilter);
	/* Inside the service frame, keys with no focus widget go to the frame and never pass through this window. */
	if (QWidget *top = window(); top != this)
		top->installEventFilter(shortcutFilter);

	std::string initLogLine = "ZOZ " + GetAppVersionString(true);
	blog(LOG_INFO, "%s", initLogLine.c_str());
	blog(LOG_INFO, "---------------------------------");

	UpdateTitleBar();

	// The view does not take ownership of a delegate, so the list is made its parent. The
	// connection below must follow, or it would listen to the delegate being replaced.
	ui->scenes->setItemDelegate(new SceneRenameDelegate(ui->scenes));
	if (QAbstractItemDelegate *delegate = ui->scenes->itemDelegate())
		connect(delegate, &QAbstractItemDelegate::closeEditor, this, &ZOZBasic::SceneNameEdited);

	cpuUsageHandle = os_cpu_usage_info_start();
	cpuUsageRefreshTimer = new QTimer(this);
	connect(cpuUsageRefreshTimer.data(), &QTimer::timeout, ui->statusbar, &ZOZBasicStatusBar::UpdateCPUUsage);
	cpuUsageRefreshTimer->start(3000);

	// Only connected here; the constructor leaves it stopped.
	diskSpaceTimer = new QTimer(this);
	connect(diskSpaceTimer.data(), &QTimer::timeout, this, &ZOZBasic::CheckDiskSpaceRemaining);

	renameSceneAction = new QAction(TranslateQStr("Rename"), ui->scenesDock);
	renameSceneAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
	connect(renameSceneAction.data(), &QAction::triggered, this, &ZOZBasic::EditSceneName);
	ui->scenesDock->addAction(renameSceneAction);

	renameSourceAction = new QAction(TranslateQStr("Rename"), ui->sourcesDock);
	renameSourceAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
	connect(renameSourceAction.data(), &QAction::triggered, this, &ZOZBasic::EditSceneItemName);
	ui->sourcesDock->addAction(renameSourceAction);

	// Both actions can share F2 because each shortcut is limited to its own dock and children.
	// With the default window-wide context Qt would find the key ambiguous and trigger neither.
	renameSceneAction->setShortcut(QKeySequence(Qt::Key_F2));
	renameSourceAction->setShortcut(QKeySequence(Qt::Key_F2));

	/* The lists take no focus (keys typed over them must still reach the hotkeys), so a click focuses their dock
	 * instead: F2 and Del then reach the dock's rename and remove actions. */
	ui->scenesDock->setFocusPolicy(Qt::ClickFocus);
	ui->sourcesDock->setFocusPolicy(Qt::ClickFocus);
	ui->scenesDock->addAction(ui->actionRemoveScene);
	ui->sourcesDock->addAction(ui->actionRemoveSource);

	// Directions are 0 up, 1 down, 2 left and 3 right, and Shift raises the distance from 1 to 10:
	// Shift+Left calls Nudge(10, 2). The widget context limits the arrow keys to a focused
	// preview, so other widgets can still use them.
	auto addNudge = [this](const QKeySequence &key, int distance, int direction) {
		auto *nudge = new QAction(ui->preview);
		nudge->setShortcut(key);
		nudge->setShortcutContext(Qt::WidgetShortcut);
		ui->preview->addAction(nudge);
		connect(nudge, &QAction::triggered, this,
			[this, distance, direction]() { Nudge(distance, direction); });
	};
	addNudge(Qt::Key_Up, 1, 0);
	addNudge(Qt::Key_Down, 1, 1);
	addNudge(Qt::Key_Left, 1, 2);
	addNudge(Qt::Key_Right, 1, 3);
	addNudge(Qt::SHIFT | Qt::Key_Up, 10, 0);
	addNudge(Qt::SHIFT | Qt::Key_Down, 10, 1);
	addNudge(Qt::SHIFT | Qt::Key_Left, 10, 2);
	addNudge(Qt::SHIFT | Qt::Key_Right, 10, 3);

	// The casts give the list one element type, which the range loop needs to deduce it. Every
	// dock starts hidden, until the layout is restored or the user shows it.
	for (QDockWidget *dock :
	     {(QDockWidget *)ui->scenesDock, (QDockWidget *)ui->sourcesDock, (QDockWidget *)ui->mixerDock,
	      (QDockWidget *)ui->transitionsDock, controlsDock.data(), statsDock.data()}) {
		PrepareDockToggleAction(dock);
		ui->menuDocks->addAction(dock->toggleViewAction());
		dock->setVisible(false);
	}

	ui->actionMainUndo->setShortcut(Qt::CTRL | Qt::Key_Z);
	ui->actionMainRedo->setShortcuts({Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y});
	// Application-wide, so undo and redo also work while another window of the program is active.
	ui->actionMainUndo->setShortcutContext(Qt::ApplicationShortcut);
	ui->actionMainRedo->setShortcutContext(Qt::ApplicationShortcut);

	// Has to come after the statistics dock got its size, because the dock is centred with it.
	RestoreGeometry();

	ui->actionReleaseNotes->setVisible(true);
	ui->previewDisabledWidget->setContextMenuPolicy(Qt::CustomContextMenu);
	connect(ui->enablePreviewButton, &QPushButton::clicked, this, &ZOZBasic::TogglePreview);

	// The check matters during closing, when the front-end API is dropped while the window still
	// exists.
	connect(App(), &ZOZApp::StyleChanged, this, [this]() {
		if (frontendApi)
			OnEvent(ZOZ_FRONTEND_EVENT_THEME_CHANGED);
	});

	// An action group is exclusive by default, so choosing one list mode unchecks the other.
	auto *sceneModeGroup = new QActionGroup(this);
	sceneModeGroup->addAction(ui->actionSceneListMode);
	sceneModeGroup->addAction(ui->actionSceneGridMode);

	showSafeAreas = userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::ShowSafeAreas);
	spacingHelpersEnabled = userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::SpacingHelpersEnabled);
	UpdatePreviewOverflowSettings();
}

// Decodes the saved base64 geometry, then centres the floating statistics dock over the window.
// Without saved geometry the window itself is not moved; only the anchor for the dock is computed.
void ZOZBasic::RestoreGeometry()
{
	config_t *userConfig = App()->GetUserConfig();
	const char *geometry = userConfig ? cfg::get_string(userConfig, user_ini::BasicWindow::geometry) : nullptr;
	QScreen *primary = QGuiApplication::primaryScreen();
	QRect screenRect = primary ? primary->geometry() : QRect(0, 0, 1920, 1080);

	QPoint anchor;
	if (geometry && *geometry) {
		restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
		// The monitor may have gone since the geometry was saved. normalGeometry is tested because
		// it gives the unmaximised rectangle; if that is on no screen, the window is centred on
		// the primary one at its current size.
		if (!IsRectOnAnyScreen(normalGeometry()))
			setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screenRect));
		anchor = pos();
	} else {
		// The top-left corner the window would have if centred: a 1280 x 720 window on a 1920 x
		// 1080 screen gives 960 - 640 = 320 and 540 - 360 = 180.
		anchor = QPoint(RoundedHalf(screenRect.width()) - RoundedHalf(width()),
				RoundedHalf(screenRect.height()) - RoundedHalf(height()));
	}

	// Continuing that example, a 700 x 200 dock is offset by 640 - 350 = 290 and 360 - 100 = 260,
	// so it lands at 610, 440.
	QSize dockSize = statsDock->size();
	statsDock->move(anchor + QPoint(RoundedHalf(width()) - RoundedHalf(dockSize.width()),
					RoundedHalf(height()) - RoundedHalf(dockSize.height())));
}
