#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "app/ZOZApp.hpp"
#include "docks/ZOZDock.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/broadcast/CastSet.hpp"
#include "tavix/effects/EffectResourceManager.hpp"
#include "tavix/frame/FrameResources.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "tavix/login/Login.hpp"
#include "tavix/moderation/MyInfoWindow.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/vede/VedeWidget.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/FrameLess.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "studio/StudioSignals.hpp"
#include "util/tavix-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <util/config-file.h>

#include <QMainWindow>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QStringList>

#include <algorithm>
#include <utility>

/* The size the frame opens at when none was saved, as far as the screen allows. */
static const QSize defaultFrameSize(1280, 800);
/* The chat dock's width at sign-in, as far as the frame's width allows. */
static const int chatDockWidth = 370;

TavixBasic::TavixBasic() : QMainWindow(nullptr)
{
	excellentPixmap = QIcon(":/res/images/network-excellent.svg").pixmap(16, 16);
	goodPixmap = QIcon(":/res/images/network-good.svg").pixmap(16, 16);
	mediocrePixmap = QIcon(":/res/images/network-mediocre.svg").pixmap(16, 16);
	badPixmap = QIcon(":/res/images/network-bad.svg").pixmap(16, 16);
	recordingActivePixmap = QIcon(":/res/images/recording-active.svg").pixmap(16, 16);
	recordingPausePixmap = QIcon(":/res/images/recording-pause.svg").pixmap(16, 16);
	streamingActivePixmap = QIcon(":/res/images/streaming-active.svg").pixmap(16, 16);

	setAttribute(Qt::WA_NativeWindow);
	setAcceptDrops(true);
	setContextMenuPolicy(Qt::CustomContextMenu);

	InitFrameResources();
	ui = std::make_unique<Ui_TaVixBasic>();
	ui->setupUi(this);
	/* The title bar spans the whole frame, above the chat dock too, so the window buttons sit in its corner. */
	setMenuWidget(ui->frame_Titlebar);
	/* The dock titles also go to their own title bars. */
	for (QDockWidget *dock : {static_cast<QDockWidget *>(ui->chatDock), static_cast<QDockWidget *>(ui->castDock),
				  static_cast<QDockWidget *>(ui->vedeDock)})
		static_cast<ZOZDock *>(dock)->SetTitle(dock->windowTitle());
	/* All three stay hidden until a sign-in or the host shows them. */
	ui->chatDock->hide();
	ui->castDock->hide();
	ui->vedeDock->hide();
	/* The face-mask panel fills the face-mask dock's content. It is made when the dock first shows, however it is
	 * shown: some two hundred widgets and their style, which most studios never open. */
	auto *maskLayout = new QVBoxLayout(ui->maskwidget);
	maskLayout->setContentsMargins(0, 0, 0, 0);
	connect(ui->vedeDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
		if (visible)
			VedePanel();
	});
	/* The host's chat lines go out while a chat client exists. */
	connect(ui->chatlistwidget, &ChatListWidget::sendMessage, this, [this](const QString &message) {
		if (chatClient)
			chatClient->talkSend(message);
	});

	connect(ui->pushButton_2, SIGNAL(clicked()), this, SLOT(slot_minimized()));
	connect(ui->pushButton, SIGNAL(clicked()), this, SLOT(slot_maximized()));
	connect(ui->exitButton, SIGNAL(clicked()), this, SLOT(slot_closed()));
	connect(ui->pushButton_Scene, &QPushButton::clicked, this, &TavixBasic::toggleSceneDocks);
	connect(ui->pushButton_Mixer, &QPushButton::clicked, this,
		[](bool checked) { zoz_frontend_visible_dock("mixerDock", checked); });
	connect(ui->pushButton_Menu, &QPushButton::clicked, this, &TavixBasic::showDocksMenu);

	/* Movable by dragging and resizable by its border; the filter frees itself with the frame. */
	auto *frameLess = new FrameLess(this, Qt::FramelessWindowHint);
	/* The resize border belongs to the frame itself, so a press there is not taken by the studio's widgets. */
	const int border = frameLess->borderWidth();
	setContentsMargins(border, border, border, border);
	/* The frame's minimum is set here, not by its layout: see fitMinimumToScreen. */
	setMinimumSize(1, 1);
}

TavixBasic::~TavixBasic()
{
	if (login) {
		login->SaveLoginInfo();
		login->deleteLater();
	}
	if (config_t *appConfig = App() ? App()->GetAppConfig() : nullptr) {
		cfg::set_int(appConfig, tavix_ini::Login::cookie, 0);
		config_save_safe(appConfig, "tmp", nullptr);
	}
	if (stripSetUp)
		zoz_frontend_remove_event_callback(frontendEvent, this);
	for (const QMetaObject::Connection &connection : connections)
		disconnect(connection);
	streamSignals.Clear();
	if (cpuProbe)
		os_cpu_usage_info_destroy(cpuProbe);
	if (giftListWindow)
		giftListWindow->deleteLater();
	if (giftBanner)
		giftBanner->deleteLater();
	/* The studio window runs its close sequence before it is destroyed with the frame's children. */
	if (studio)
		QMetaObject::invokeMethod(studio.data(), "close", Qt::QueuedConnection);
}

void TavixBasic::setZOZBasic(StudioContext *studioContext)
{
	QMainWindow *main = studioContext ? studioContext->StudioWindow() : nullptr;
	studio = main;
	context = main ? studioContext : nullptr;
	if (!main)
		return;
	/* The studio restored its own window geometry, which keeps a title bar's height clear of the screen's top: as a
	 * child it would keep that offset in its native window, out of step with its place in the layout. */
	main->move(0, 0);
	main->setWindowFlags(Qt::Widget);
	/* As a page of the frame the studio may shrink to its minimum: with its own form's Minimum policy the frame
	 * could never be smaller than what the studio's docks would like, and showing a dock grew it off the screen. */
	main->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
	ui->stackedWidget->setCurrentWidget(ui->page_zoz);
	ui->gridLayout_zoz->addWidget(main);
	main->show();
	connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, &TavixBasic::followStudioPage,
		Qt::UniqueConnection);
	/* The chat dock is the frame's own, beside the studio; its entry is listed with the studio's docks. */
	if (QMenu *docks = main->findChild<QMenu *>(QStringLiteral("menuDocks"))) {
		PrepareDockToggleAction(ui->chatDock);
		docks->addAction(ui->chatDock->toggleViewAction());
	}

	StudioSignals *notices = &studioContext->Signals();
	connect(notices, &StudioSignals::StreamingPreparing, this, &TavixBasic::StreamingPreparing);
	connect(notices, &StudioSignals::StreamingStarting, this, &TavixBasic::StreamingStarting);
	connect(notices, &StudioSignals::StreamingStarted, this, &TavixBasic::StreamingStarted);
	connect(notices, &StudioSignals::StreamingStopping, this, &TavixBasic::StreamingStopping);
	connect(notices, &StudioSignals::StreamingStopped, this, &TavixBasic::StreamingStopped);
	connect(notices, &StudioSignals::BroadcastStreamReady, this, &TavixBasic::BroadcastStreamReady);
	connect(notices, &StudioSignals::BroadcastStreamActive, this, &TavixBasic::BroadcastStreamActive);
	connect(notices, &StudioSignals::BroadcastStreamStarted, this, &TavixBasic::BroadcastStreamStarted);
	connect(notices, &StudioSignals::RecordingStarted, this, &TavixBasic::RecordingStarted);
	connect(notices, &StudioSignals::RecordingPaused, this, &TavixBasic::RecordingPaused);
	connect(notices, &StudioSignals::RecordingUnpaused, this, &TavixBasic::RecordingUnpaused);
	connect(notices, &StudioSignals::RecordingStopping, this, &TavixBasic::RecordingStopping);
	connect(notices, &StudioSignals::RecordingStopped, this, &TavixBasic::RecordingStopped);
}

void TavixBasic::followStudioPage()
{
	if (!studio)
		return;
	if (ui->stackedWidget->currentWidget() != ui->page_zoz) {
		for (QDockWidget *dock : studio->findChildren<QDockWidget *>()) {
			if (dock->isFloating() && dock->isVisible()) {
				awayFloatingDocks.append(dock);
				dock->hide();
			}
		}
		return;
	}
	const QList<QPointer<QDockWidget>> away = std::exchange(awayFloatingDocks, {});
	for (const QPointer<QDockWidget> &dock : away)
		if (dock && dock->isFloating())
			dock->show();
}

QMainWindow *TavixBasic::StudioWindow() const
{
	return studio.data();
}

Login *TavixBasic::LoginPage() const
{
	return login.data();
}

void TavixBasic::initLogin()
{
	if (login)
		return;
	/* The page is taller than a laptop screen: it scrolls rather than forcing the frame's size. */
	auto *scroll = new QScrollArea(ui->stackedWidget);
	scroll->setObjectName("loginPage");
	scroll->setFrameShape(QFrame::NoFrame);
	scroll->setWidgetResizable(true);
	login = new Login(this);
	scroll->setWidget(login);
	loginPage = scroll;
	ui->stackedWidget->addWidget(loginPage);
	connections << connect(login, &Login::logined, this, &TavixBasic::on_logined);
}

void TavixBasic::showLoginAtStart()
{
	initLogin();
	ui->stackedWidget->setCurrentWidget(loginPage);
	/* The remembered sign-in is sent once, whichever start-up path arrives here first. */
	if (savedSignInLoaded)
		return;
	savedSignInLoaded = true;
	login->initLogin();
}

void TavixBasic::on_logined(bool local, int result)
{
	if (result == 2) {
		if (!local)
			close();
		return;
	}

	const bool firstSignIn = !serviceWindowsBuilt;
	if (!serviceWindowsBuilt) {
		setUpStatusStrip();
		/* Gift effects and sounds are fetched ahead of the first donation, once per process. */
		EffectResourceManager::instance()->loadNext();
		itemUseList();
		ServiceState::instance()->onFirstSignIn();
		findScriptsAction();
		setUpGoingLive();
		createGiftWindows();
		serviceWindowsBuilt = true;
		/* A stream that went out before the first sign-in came back gets its gift windows now. */
		if (streamOutput)
			showStreamGiftWindows();
	}
	/* The kit pages belong to whoever is signed in now, so a change of host gets the new host's pages. */
	ServiceState::instance()->fillKitRecords(App() ? App()->GetAppConfig() : nullptr);
	forcedLogout = false;

	if (result == 1) {
		blog(LOG_INFO, "Signed in to the service");
		signedIn = true;
		/* A live an earlier run could not end (it was killed, say) is ended now that its host is back. */
		endLeftoverLives();
		/* A logout forgets the host's running items; a later sign-in asks for them again. */
		if (!firstSignIn)
			itemUseList();
		setPointInfo();
		ui->castset->setCastInfo();
		ui->castset->setFavoriteCount();
		ui->castDock->show();
		ui->chatDock->show();
		/* The chat list has no width of its own; give it a readable one where the frame has room. */
		const int chatWidth =
			std::min(chatDockWidth, width() - minimumSizeHint().width() + ui->chatDock->width());
		if (chatWidth > ui->chatDock->width())
			resizeDocks({ui->chatDock}, {chatWidth}, Qt::Horizontal);
		ui->stackedWidget->setCurrentWidget(ui->page_zoz);
	}
	syncMenuButtons();
}

void TavixBasic::itemUseList()
{
	ApiClient::instance()->user_item_use_list(
		REQ::ITEM::UserItemUseListReq(),
		[](const RES::ITEM::UserItemUseListRes &reply) {
			/* Only the viewer-boost item (4) matters to the live's limits; entries already held stay, and
			 * an entry held already is not added twice. */
			QList<QSharedPointer<ItemUseEnd>> &held = ServiceState::instance()->activeItems;
			for (const QSharedPointer<ItemUseEnd> &entry : reply.user_item_use_list) {
				if (!entry || entry->item_sn != 4)
					continue;
				if (entry->item_user_apply_sn != 0 &&
				    std::any_of(held.cbegin(), held.cend(),
						[&](const QSharedPointer<ItemUseEnd> &item) {
							return item &&
							       item->item_user_apply_sn == entry->item_user_apply_sn;
						}))
					continue;
				auto copy = QSharedPointer<ItemUseEnd>::create();
				copy->fromJson(entry->toJson());
				held.append(copy);
			}
		},
		[](const QString &) {});
}

void TavixBasic::setPointInfo()
{
	ServiceState *state = ServiceState::instance();
	if (!state->member)
		return;
	ApiClient::instance()->users_simple(
		state->member->user_key, REQ::USER::UserSimpleInfoReq(),
		[](const RES::USER::UserSimpleInfoRes &reply) { ServiceState::instance()->starCount = reply.star_cnt; },
		[](const QString &) {});
}

void TavixBasic::onMyWindowLogout()
{
	if (!signedIn)
		return;
	if (zoz_frontend_streaming_active()) {
		BTMessageBoxInfo info;
		info.reason = TranslateQStr("로그아웃 하려면 현재 라이브를 중단해야 합니다.");
		BTMessageBox::showToast(this, info);
		return;
	}
	/* A start under way ends with the session that made it. */
	if (startPending)
		abandonStart();
	signedIn = false;
	/* What this run remembered is stored first, so the reload below keeps it; the password never outlives a
	 * logout, and neither do the session's tokens. */
	if (login) {
		login->signOut();
		login->SaveLoginInfo();
	}
	ServiceState::instance()->clearSignIn();
	ui->vedeDock->hide();
	ui->chatDock->hide();
	if (login) {
		login->initLogin();
		ui->stackedWidget->setCurrentWidget(loginPage);
	}
}

bool TavixBasic::signOut()
{
	if (!signedIn || zoz_frontend_streaming_active())
		return false;
	onMyWindowLogout();
	return !signedIn;
}

void TavixBasic::findScriptsAction()
{
	if (!studio || scriptsAction)
		return;
	QMenu *tools = studio->findChild<QMenu *>(QStringLiteral("menuTools"));
	if (!tools)
		return;
	const QString scripts = TranslateQStr("스크립트");
	for (QAction *action : tools->findChildren<QAction *>()) {
		if (action->text().contains(scripts)) {
			scriptsAction = action;
			connect(SignalDispatcher::instance(), &SignalDispatcher::showScriptsWindow, action,
				&QAction::trigger);
			return;
		}
	}
}

static QDockWidget *StudioDock(QMainWindow *studio, const char *name)
{
	return studio ? studio->findChild<QDockWidget *>(QString::fromLatin1(name)) : nullptr;
}

static bool DockVisible(QMainWindow *studio, const char *name)
{
	QDockWidget *dock = StudioDock(studio, name);
	return dock && dock->isVisible();
}

void TavixBasic::syncMenuButtons()
{
	ui->pushButton_Scene->setChecked(DockVisible(studio, "scenesDock") && DockVisible(studio, "sourcesDock"));
	ui->pushButton_Mixer->setChecked(DockVisible(studio, "mixerDock"));
}

void TavixBasic::toggleSceneDocks(bool checked)
{
	zoz_frontend_visible_dock("scenesDock", checked);
	zoz_frontend_visible_dock("sourcesDock", checked);
}

void TavixBasic::onSceneButtonClicked()
{
	toggleSceneDocks(ui->pushButton_Scene->isChecked());
}

QMenu *TavixBasic::MenuColumnMenu()
{
	/* The studio's menus, in the order of its menu bar, which the frame keeps hidden. */
	static const char *const studioMenus[] = {
		"menu_File", "menuBasic_MainMenu_Edit", "viewMenu", "profileMenu", "sceneCollectionMenu",
		"menuTools", "menuBasic_MainMenu_Help"};
	if (!menuColumnMenu) {
		menuColumnMenu = new QMenu(this);
		menuColumnMenu->setObjectName(QStringLiteral("menuColumnMenu"));
	}
	menuColumnMenu->clear();
	if (!studio)
		return menuColumnMenu;
	for (const char *name : studioMenus)
		if (QMenu *menu = studio->findChild<QMenu *>(QLatin1String(name)))
			menuColumnMenu->addMenu(menu);
	/* The docks' entries change as docks come and go, so they are taken at every opening. */
	if (QMenu *docks = studio->findChild<QMenu *>(QStringLiteral("menuDocks"))) {
		menuColumnMenu->addSeparator();
		menuColumnMenu->addActions(docks->actions());
	}
	return menuColumnMenu;
}

void TavixBasic::showDocksMenu()
{
	QMenu *menu = MenuColumnMenu();
	if (menu->isEmpty())
		return;
	menu->adjustSize();
	/* Beside the button, bottom edges aligned. */
	const QRect button = ui->pushButton_Menu->rect();
	const QPoint corner = ui->pushButton_Menu->mapToGlobal(QPoint(button.right() + 1, button.bottom() + 1));
	menu->exec(QPoint(corner.x(), corner.y() - menu->height()));
}

void TavixBasic::onScenesDockVisibilityChanged(bool visible)
{
	ui->pushButton_Scene->setChecked(visible && DockVisible(studio, "sourcesDock"));
}

void TavixBasic::onSourcesDockVisibilityChanged(bool visible)
{
	ui->pushButton_Scene->setChecked(visible && DockVisible(studio, "scenesDock"));
}

void TavixBasic::onMixerDockVisibilityChanged(bool visible)
{
	ui->pushButton_Mixer->setChecked(visible);
}

void TavixBasic::onVisibleCastSet(bool visible)
{
	ui->castDock->setVisible(visible);
}

void TavixBasic::onVisibleChat(bool visible)
{
	ui->chatDock->setVisible(visible);
}

VedeWidget *TavixBasic::VedePanel()
{
	if (!vedeWidget) {
		vedeWidget = new VedeWidget(ui->maskwidget);
		ui->maskwidget->layout()->addWidget(vedeWidget);
	}
	return vedeWidget;
}

void TavixBasic::onVisibleVede(bool visible)
{
	ui->vedeDock->setVisible(visible);
	if (!visible)
		return;
	/* It shares its place with the broadcast panel: shown, it is the tab in front. */
	ui->vedeDock->raise();
	VedePanel()->setScene(ZOZScene(studio ? context->CurrentScene() : nullptr));
}

void TavixBasic::SceneChanged()
{
	if (ui->vedeDock->isVisible())
		VedePanel()->setScene(ZOZScene(studio ? context->CurrentScene() : nullptr));
}

void TavixBasic::onRemoveTavixKit(const QString &type)
{
	if (type == QLatin1String("qlor_vede_source"))
		ui->vedeDock->hide();
}

void TavixBasic::onDownloadProgress(qlonglong, qlonglong) {}

void TavixBasic::onDownloadStateChanged(int) {}

void TavixBasic::frontendEvent(enum zoz_frontend_event event, void *data)
{
	auto *frame = static_cast<TavixBasic *>(data);
	switch (event) {
	case ZOZ_FRONTEND_EVENT_SCENE_CHANGED:
	case ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED:
		QMetaObject::invokeMethod(frame, "SceneChanged", Qt::QueuedConnection);
		break;
	case ZOZ_FRONTEND_EVENT_STUDIO_MODE_ENABLED:
	case ZOZ_FRONTEND_EVENT_STUDIO_MODE_DISABLED:
		/* The program view comes and goes with studio mode: the banner keeps to it while it is there. */
		QMetaObject::invokeMethod(
			frame, [frame]() { frame->placeGiftWindows(); }, Qt::QueuedConnection);
		break;
	case ZOZ_FRONTEND_EVENT_CLOSING:
		/* The studio is closing (Exit, a termination signal): its live ends as a stop ends it. */
		frame->endLivesForExit();
		break;
	case ZOZ_FRONTEND_EVENT_EXIT:
		zoz_frontend_remove_event_callback(frontendEvent, data);
		frame->stripSetUp = false;
		break;
	default:
		break;
	}
}

void TavixBasic::slot_minimized()
{
	showMinimized();
}

void TavixBasic::slot_restored()
{
	showNormal();
}

void TavixBasic::slot_maximized()
{
	if (isMaximized())
		showNormal();
	else
		showMaximized();
}

void TavixBasic::slot_closed()
{
	BTMessageBoxInfo info;
	info.title = TranslateQStr("CloseTitle");
	info.reason = TranslateQStr("CloseText");
	info.yesText = TranslateQStr("Yes");
	info.noText = TranslateQStr("Cancel");
	if (!BTMessageBox::showQuestion(this, info))
		return;
	/* Asked once: the studio's own exit question would only ask the same again. */
	config_t *userConfig = UserConfig();
	const bool confirm = userConfig && cfg::get_bool(userConfig, user_ini::General::ConfirmOnExit);
	if (confirm)
		cfg::set_bool(userConfig, user_ini::General::ConfirmOnExit, false);
	QPointer<TavixBasic> guard(this);
	close();
	if (confirm && guard && App() && App()->GetUserConfig() == userConfig)
		cfg::set_bool(userConfig, user_ini::General::ConfirmOnExit, true);
}

void TavixBasic::closeEvent(QCloseEvent *event)
{
	/* A live must be ended first; a termination signal still closes, stopping the outputs on the way. */
	const bool onSignal = App() && App()->ClosingOnSignal();
	if (!onSignal && zoz_frontend_streaming_active()) {
		if (studio)
			QMetaObject::invokeMethod(studio.data(), "SetShowing", Q_ARG(bool, true));
		ui->stackedWidget->setCurrentWidget(ui->page_zoz);
		BTMessageBoxInfo info;
		info.title = TranslateQStr("TaVix Vozo를 종료합니까?");
		info.reason = TranslateQStr("TaVix Vozo가 현재 작동 중입니다. 모든 라이브/녹화를 중단해야 합니다.");
		BTMessageBox::showInformation(this, info);
		event->ignore();
		return;
	}
	/* The studio's close handling saves its state and stops the remaining outputs; it may still refuse. */
	if (studio && !studio->close()) {
		event->ignore();
		return;
	}
	QMainWindow::closeEvent(event);
	if (event->isAccepted())
		QCoreApplication::quit();
}

void TavixBasic::changeEvent(QEvent *) {}

QRect TavixBasic::availableArea() const
{
	QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
	return shown ? shown->availableGeometry() : QRect();
}

void TavixBasic::fitMinimumToScreen(bool bringInside)
{
	const QRect area = availableArea();
	if (!layout() || area.isEmpty())
		return;
	/* Left to the layout, the minimum would be what all panels and docks side by side ask for, and the toolkit
	 * grows a window to its minimum: a dock, a longer button text or a row of the Controls dock more made the frame
	 * wider than the screen. So the frame asks for no more than the screen's available area, and the panels share
	 * what there is. */
	const QSize wanted = layout()->totalMinimumSize().boundedTo(area.size()).expandedTo(QSize(1, 1));
	const QSize before = size();
	if (wanted != minimumSize())
		setMinimumSize(wanted);
	if (isMaximized() || isFullScreen() || isMinimized())
		return;
	const QRect now = geometry();
	if (now.width() <= area.width() && now.height() <= area.height() && area.contains(now))
		return;
	/* Grown (or restored) past the area's edge: brought back inside it. A frame the host moved partly off the
	 * screen at its own size stays where it was put. */
	if (bringInside || now.size() != before || now.width() > area.width() || now.height() > area.height()) {
		setGeometry(FitToScreens(now, {area}, wanted));
		/* The window system's answer then brings the place the frame already holds, which is no move of it:
		 * the gift windows follow now. */
		placeGiftWindows();
	}
}

bool TavixBasic::event(QEvent *event)
{
	const bool handled = QMainWindow::event(event);
	switch (event->type()) {
	case QEvent::LayoutRequest:
		fitMinimumToScreen(false);
		break;
	case QEvent::Show:
	case QEvent::ScreenChangeInternal:
		fitMinimumToScreen(true);
		break;
	default:
		break;
	}
	return handled;
}

void TavixBasic::moveEvent(QMoveEvent *)
{
	placeGiftWindows();
}

void TavixBasic::resizeEvent(QResizeEvent *)
{
	placeGiftWindows();
}

void TavixBasic::mouseDoubleClickEvent(QMouseEvent *event)
{
	const QRect titleBar(ui->frame_Titlebar->mapTo(this, QPoint(0, 0)), ui->frame_Titlebar->size());
	if (event->button() == Qt::LeftButton && titleBar.contains(event->position().toPoint())) {
		slot_maximized();
		return;
	}
	QMainWindow::mouseDoubleClickEvent(event);
}

void TavixBasic::onProfileButtonClicked()
{
	auto *menu = new MyInfoWindow(this);
	connect(menu, &MyInfoWindow::logout, this, &TavixBasic::onMyWindowLogout);
	if (const QSharedPointer<MemberGroupItem> member = ServiceState::instance()->member)
		menu->setMember(member->profile_info, member->nick, member->profile_id);
	menu->setDockStates(ui->chatDock->isVisible(), ui->vedeDock->isVisible(), ui->castDock->isVisible());
	/* The studio has no scripts window of its own yet: the entry stays, but only an action found enables it. */
	menu->setScriptsAvailable(scriptsAction != nullptr);
	menu->move(ui->frame_menu->mapToGlobal(QPoint(ui->frame_menu->width(), 0)));
	menu->setFixedHeight(ui->frame_menu->height());
	menu->show();
}
QRect TavixBasic::FitToScreens(const QRect &wanted, const QList<QRect> &available, const QSize &minimum)
{
	if (available.isEmpty())
		return wanted;

	QRect area;
	int bestOverlap = 0;
	for (const QRect &candidate : available) {
		QRect overlap = candidate.intersected(wanted);
		int size = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
		if (size > bestOverlap) {
			bestOverlap = size;
			area = candidate;
		}
	}
	const bool onScreen = area.isValid();
	if (!onScreen)
		area = available.first();

	QRect fitted(wanted.topLeft(), wanted.size().expandedTo(minimum).boundedTo(area.size()));
	if (!onScreen)
		fitted.moveCenter(area.center());
	/* Inside the area. */
	fitted.moveLeft(std::max(area.left(), std::min(fitted.left(), area.right() - fitted.width() + 1)));
	fitted.moveTop(std::max(area.top(), std::min(fitted.top(), area.bottom() - fitted.height() + 1)));
	return fitted;
}

/* The saved frame geometry, "x y width height" of the normal (not maximised) frame; null when absent or unreadable.
 * Qt's own geometry blob is not used: restoring it moves a frameless window down by a title bar it does not have. */
static QRect SavedFrameGeometry(config_t *userConfig)
{
	const char *saved = userConfig ? cfg::get_string(userConfig, user_ini::BasicWindow::FrameGeometry) : nullptr;
	const QStringList parts = QString::fromUtf8(saved ? saved : "").split(' ', Qt::SkipEmptyParts);
	if (parts.size() != 4)
		return QRect();
	int values[4];
	for (int i = 0; i < 4; i++) {
		bool ok = false;
		values[i] = parts[i].toInt(&ok);
		if (!ok)
			return QRect();
	}
	if (values[2] <= 0 || values[3] <= 0)
		return QRect();
	return QRect(values[0], values[1], values[2], values[3]);
}

void TavixBasic::restoreFrameGeometry()
{
	config_t *userConfig = UserConfig();

	QList<QRect> areas;
	if (QScreen *primary = QGuiApplication::primaryScreen())
		areas.append(primary->availableGeometry());
	for (QScreen *screen : QGuiApplication::screens()) {
		if (screen != QGuiApplication::primaryScreen())
			areas.append(screen->availableGeometry());
	}

	QRect wanted = SavedFrameGeometry(userConfig);
	if (wanted.isNull()) {
		wanted = QRect(QPoint(), defaultFrameSize);
		if (!areas.isEmpty())
			wanted.moveCenter(areas.first().center());
	}
	fitMinimumToScreen(false);
	setGeometry(FitToScreens(wanted, areas, minimumSize()));
	if (userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::FrameMaximized))
		setWindowState(windowState() | Qt::WindowMaximized);
}

void TavixBasic::hideEvent(QHideEvent *event)
{
	/* Minimising hides the frame too; what is kept is the geometry it has when shown normal either way. */
	if (config_t *userConfig = UserConfig()) {
		const bool maximized = isMaximized() || isFullScreen();
		const QRect normal = maximized ? normalGeometry() : geometry();
		if (normal.isValid()) {
			const QString text = QStringLiteral("%1 %2 %3 %4")
						     .arg(normal.x())
						     .arg(normal.y())
						     .arg(normal.width())
						     .arg(normal.height());
			cfg::set_string(userConfig, user_ini::BasicWindow::FrameGeometry, text.toUtf8().constData());
		}
		cfg::set_bool(userConfig, user_ini::BasicWindow::FrameMaximized, isMaximized());
	}
	QMainWindow::hideEvent(event);
}
