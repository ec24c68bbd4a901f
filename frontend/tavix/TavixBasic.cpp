#include "TavixBasic.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/ServiceState.hpp"
#include "tavix/login/Login.hpp"
#include "tavix/widgets/FrameLess.hpp"
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

/* The size the frame opens at when none was saved, as far as the screen allows. */
static const QSize defaultFrameSize(1280, 800);

TavixBasic::TavixBasic() : QWidget(nullptr)
{
	setObjectName("TavixBasic");
	setWindowTitle(QStringLiteral("TavixLive"));

	/* Movable by its title and resizable by its border; the filter frees itself with the frame. */
	auto *frameLess = new FrameLess(this, Qt::Window | Qt::FramelessWindowHint);

	auto *layout = new QVBoxLayout(this);
	/* The resize border belongs to the frame itself, so a press there is not taken by the studio's widgets. */
	const int border = frameLess->borderWidth();
	layout->setContentsMargins(border, border, border, border);
	layout->setSpacing(0);

	titleBar = new QWidget(this);
	titleBar->setObjectName("frameTitleBar");
	auto *titleLayout = new QHBoxLayout(titleBar);
	titleLayout->setContentsMargins(10, 4, 4, 4);
	title = new QLabel(QStringLiteral("TavixLive"), titleBar);
	title->setObjectName("frameTitle");
	title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	auto *minimize = new QPushButton(QStringLiteral("\u2013"), titleBar);
	minimize->setObjectName("frameMinimize");
	maximize = new QPushButton(QStringLiteral("\u25a1"), titleBar);
	maximize->setObjectName("frameMaximize");
	auto *close = new QPushButton(QStringLiteral("\u2715"), titleBar);
	close->setObjectName("frameClose");
	for (QPushButton *button : {minimize, maximize, close}) {
		button->setFlat(true);
		button->setFixedSize(28, 24);
	}
	titleLayout->addWidget(title, 1);
	titleLayout->addWidget(minimize);
	titleLayout->addWidget(maximize);
	titleLayout->addWidget(close);
	connect(minimize, &QPushButton::clicked, this, &QWidget::showMinimized);
	connect(maximize, &QPushButton::clicked, this, &TavixBasic::toggleMaximized);
	connect(close, &QPushButton::clicked, this, &QWidget::close);
	layout->addWidget(titleBar);

	pages = new QStackedWidget(this);
	studioPage = new QWidget(pages);
	auto *studioLayout = new QVBoxLayout(studioPage);
	studioLayout->setContentsMargins(0, 0, 0, 0);
	pages->addWidget(studioPage);
	layout->addWidget(pages, 1);
}

TavixBasic::~TavixBasic()
{
	if (config_t *appConfig = App() ? App()->GetAppConfig() : nullptr) {
		if (login)
			login->SaveLoginInfo();
		config_set_int(appConfig, "Login", "cookie", 0);
		config_save_safe(appConfig, "tmp", nullptr);
	}
	/* The studio window runs its close sequence before it is destroyed with the frame's children. */
	if (studio)
		QMetaObject::invokeMethod(studio.data(), "close", Qt::QueuedConnection);
}

void TavixBasic::setZOZBasic(ZOZBasic *main)
{
	studio = main;
	main->setWindowFlags(Qt::Widget);
	studioPage->layout()->addWidget(main);
	pages->setCurrentWidget(studioPage);
	main->show();
	connect(main, &QWidget::windowTitleChanged, title, &QLabel::setText);
	title->setText(main->windowTitle());
}

void TavixBasic::BTInit()
{
	restoreFrameGeometry();
	initLogin();
}

void TavixBasic::initLogin()
{
	if (login)
		return;
	/* The page is taller than a laptop screen: it scrolls rather than forcing the frame's size. */
	auto *scroll = new QScrollArea(pages);
	scroll->setObjectName("loginPage");
	scroll->setFrameShape(QFrame::NoFrame);
	scroll->setWidgetResizable(true);
	login = new Login(this);
	scroll->setWidget(login);
	loginPage = scroll;
	pages->addWidget(loginPage);
	connect(login, &Login::logined, this, &TavixBasic::on_logined);
}

void TavixBasic::showLoginAtStart()
{
	initLogin();
	pages->setCurrentWidget(loginPage);
	login->initLogin();
}

void TavixBasic::on_logined(bool local, int result)
{
	if (!firstSignInDone) {
		ServiceState::instance()->onFirstSignIn();
		firstSignInDone = true;
	}
	if (result == 1) {
		blog(LOG_INFO, "Signed in to the service");
		pages->setCurrentWidget(studioPage);
	} else if (result == 2 && !local) {
		close();
	}
}

bool TavixBasic::signOut()
{
	if (!login || (studio && studio->StreamingActive()))
		return false;
	/* What this run remembered is stored first, so the reload below keeps it; the password never outlives a
	 * sign-out. */
	config_t *appConfig = App() ? App()->GetAppConfig() : nullptr;
	login->SaveLoginInfo();
	if (appConfig) {
		config_set_bool(appConfig, "Login", "autologin", false);
		config_set_string(appConfig, "Login", "password", "");
	}
	ServiceState::instance()->clearSignIn();
	login->initLogin();
	pages->setCurrentWidget(loginPage);
	return true;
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

	QRect fitted(wanted.topLeft(), wanted.size().boundedTo(area.size()).expandedTo(minimum));
	if (!onScreen)
		fitted.moveCenter(area.center());
	/* Inside the area; one larger than its screen keeps its top-left corner, and so its title, on it. */
	fitted.moveLeft(std::max(area.left(), std::min(fitted.left(), area.right() - fitted.width() + 1)));
	fitted.moveTop(std::max(area.top(), std::min(fitted.top(), area.bottom() - fitted.height() + 1)));
	return fitted;
}

/* The saved frame geometry, "x y width height" of the normal (not maximised) frame; null when absent or unreadable.
 * Qt's own geometry blob is not used: restoring it moves a frameless window down by a title bar it does not have. */
static QRect SavedFrameGeometry(config_t *userConfig)
{
	const char *saved = userConfig ? config_get_string(userConfig, "BasicWindow", "FrameGeometry") : nullptr;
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
	config_t *userConfig = App() ? App()->GetUserConfig() : nullptr;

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
	setGeometry(FitToScreens(wanted, areas, minimumSizeHint().expandedTo(minimumSize())));
	if (userConfig && config_get_bool(userConfig, "BasicWindow", "FrameMaximized"))
		setWindowState(windowState() | Qt::WindowMaximized);
}

void TavixBasic::toggleMaximized()
{
	if (isMaximized())
		showNormal();
	else
		showMaximized();
}

void TavixBasic::changeEvent(QEvent *event)
{
	if (event->type() == QEvent::WindowStateChange)
		maximize->setText(isMaximized() ? QStringLiteral("\u2750") : QStringLiteral("\u25a1"));
	QWidget::changeEvent(event);
}

void TavixBasic::hideEvent(QHideEvent *event)
{
	/* Minimising hides the frame too; what is kept is the geometry it has when shown normal either way. */
	if (config_t *userConfig = App() ? App()->GetUserConfig() : nullptr) {
		const bool maximized = isMaximized() || isFullScreen();
		const QRect normal = maximized ? normalGeometry() : geometry();
		if (normal.isValid()) {
			const QString text = QStringLiteral("%1 %2 %3 %4")
						     .arg(normal.x())
						     .arg(normal.y())
						     .arg(normal.width())
						     .arg(normal.height());
			config_set_string(userConfig, "BasicWindow", "FrameGeometry", text.toUtf8().constData());
		}
		config_set_bool(userConfig, "BasicWindow", "FrameMaximized", isMaximized());
	}
	QWidget::hideEvent(event);
}

void TavixBasic::mouseDoubleClickEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton && titleBar->geometry().contains(event->position().toPoint())) {
		toggleMaximized();
		return;
	}
	QWidget::mouseDoubleClickEvent(event);
}

void TavixBasic::closeEvent(QCloseEvent *event)
{
	if (studio && !studio->close()) {
		event->ignore();
		return;
	}
	QWidget::closeEvent(event);
}
