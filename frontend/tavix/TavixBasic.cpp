#include "TavixBasic.hpp"

#include "window/ZOZBasic.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TavixBasic::TavixBasic() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
	setObjectName("TavixBasic");
	setWindowTitle(QStringLiteral("TavixLive"));
	resize(1280, 800);

	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);

	auto *titleBar = new QWidget(this);
	titleBar->setObjectName("frameTitleBar");
	auto *titleLayout = new QHBoxLayout(titleBar);
	titleLayout->setContentsMargins(10, 4, 4, 4);
	title = new QLabel(QStringLiteral("TavixLive"), titleBar);
	title->setObjectName("frameTitle");
	auto *minimize = new QPushButton(QStringLiteral("\u2013"), titleBar);
	minimize->setObjectName("frameMinimize");
	auto *close = new QPushButton(QStringLiteral("\u2715"), titleBar);
	close->setObjectName("frameClose");
	for (QPushButton *button : {minimize, close}) {
		button->setFlat(true);
		button->setFixedSize(28, 24);
	}
	titleLayout->addWidget(title);
	titleLayout->addStretch(1);
	titleLayout->addWidget(minimize);
	titleLayout->addWidget(close);
	connect(minimize, &QPushButton::clicked, this, &QWidget::showMinimized);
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

void TavixBasic::BTInit() {}

void TavixBasic::closeEvent(QCloseEvent *event)
{
	if (studio && !studio->close()) {
		event->ignore();
		return;
	}
	QWidget::closeEvent(event);
}
