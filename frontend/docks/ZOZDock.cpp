#include "docks/ZOZDock.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

static const char *floatingDockStyle = "ZOZDock > QWidget {\n"
				       "border-top-left-radius: 0;\n"
				       "border-top-right-radius: 0;\n"
				       "border-bottom-left-radius: 0;\n"
				       "border-bottom-right-radius: 0;\n"
				       "}";
static const char *floatingTitleStyle = "QWidget#CustomTitleBar {\n"
					"border: none;\n"
					"border-top-left-radius: 0;\n"
					"border-top-right-radius: 0;\n"
					"border-bottom-left-radius: 0;\n"
					"border-bottom-right-radius: 0;\n"
					"}";
static const char *dockedDockStyle = "ZOZDock > QWidget {\n"
				     "border-top-left-radius: 0;\n"
				     "border-top-right-radius: 0;\n"
				     "border-bottom-left-radius: 8;\n"
				     "border-bottom-right-radius: 8;\n"
				     "}";
static const char *dockedTitleStyle = "QWidget#CustomTitleBar {\n"
				      "border: none;\n"
				      "border-top-left-radius: 8;\n"
				      "border-top-right-radius: 8;\n"
				      "border-bottom-left-radius: 0;\n"
				      "border-bottom-right-radius: 0;\n"
				      "}";

/* The title bar icons live in this library's resources, which a static library must register itself. */
static void InitDockResources()
{
	static const bool done = []() {
		Q_INIT_RESOURCE(components);
		return true;
	}();
	(void)done;
}

ZOZDock::ZOZDock(QWidget *parent) : QDockWidget(parent)
{
	BuildTitleBar(QString());
	setTitleBarWidget(titleBar);
}

ZOZDock::ZOZDock(const QString &title, QWidget *parent) : QDockWidget(title, parent)
{
	BuildTitleBar(title);
	setTitleBarWidget(titleBar);
	setContentsMargins(0, 0, 0, 0);
}

ZOZDock::~ZOZDock()
{
	if (titleBar)
		titleBar->deleteLater();
}

void ZOZDock::BuildTitleBar(const QString &title)
{
	InitDockResources();
	titleBar = new QWidget();
	titleBar->setObjectName("CustomTitleBar");
	QHBoxLayout *layout = new QHBoxLayout(titleBar);

	titleLabel = new QLabel(title);

	closeButton = new QPushButton(titleBar);
	closeButton->setIcon(QIcon(":/tavix/svg/window_ic_close.svg"));
	closeButton->setProperty("button_style", "transparent_theme");
	closeButton->setCursor(Qt::PointingHandCursor);
	closeButton->setFocusPolicy(Qt::NoFocus);

	/* The title takes what the dock's contents leave: a long title ("Scene Transitions", a browser dock's name)
	 * does not make the dock, and the bottom row of docks with it, wider. */
	titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	layout->addWidget(titleLabel, 1);
	layout->addWidget(closeButton, 0, Qt::AlignRight);
	layout->setContentsMargins(6, 0, 0, 0);

	/* Hiding rather than closing: the dock gets no close event from its own button. */
	connect(closeButton, &QPushButton::clicked, this, [this]() { setVisible(false); });
	connect(this, &QDockWidget::topLevelChanged, this, &ZOZDock::ApplyFloatingStyle);
}

void ZOZDock::ApplyFloatingStyle(bool floating)
{
	setProperty("isFloating", floating);
	setStyleSheet(floating ? floatingDockStyle : dockedDockStyle);
	if (titleBar)
		titleBar->setStyleSheet(floating ? floatingTitleStyle : dockedTitleStyle);
}

void ZOZDock::SetTitle(const QString &title)
{
	setWindowTitle(title);
	if (titleLabel)
		titleLabel->setText(title);
}

bool ZOZDock::event(QEvent *event)
{
	if (event->type() != QEvent::Hide || isHidden())
		return QDockWidget::event(event);
	/* The toolkit unchecks the toggle entry on every hide, also when only the window around the dock went (the
	 * frame minimised, the studio page put away): the dock is still shown, so its entry stays as it was. */
	QAction *toggle = toggleViewAction();
	const bool checked = toggle->isChecked();
	const QSignalBlocker blocker(toggle);
	const bool handled = QDockWidget::event(event);
	toggle->setChecked(checked);
	return handled;
}

void ZOZDock::paintEvent(QPaintEvent *) {}

void ZOZDock::closeEvent(QCloseEvent *) {}

void ZOZDock::showEvent(QShowEvent *event)
{
	QDockWidget::showEvent(event);
}

void PrepareDockToggleAction(QDockWidget *dock)
{
	QAction *action = dock->toggleViewAction();
	QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);

	QObject::connect(action, &QAction::triggered, dock, [dock](bool checked) {
		bool blocked = dock->blockSignals(true);
		dock->setVisible(checked);
		dock->blockSignals(blocked);
	});
	QObject::connect(action, &QAction::enabledChanged, action, [action]() {
		bool blocked = action->blockSignals(true);
		action->setEnabled(true);
		action->blockSignals(blocked);
	});
	/* A dock made without the closable feature comes with its entry disabled already. */
	action->setEnabled(true);
}
