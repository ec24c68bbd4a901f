/*
 * Builds a transparent top-level window holding a narrow scroll area, with an initially empty
 * column for entries, and creates the media players as its children.
 */
#include "tavix/items/EffectLWidget.hpp"

#include <QAudioOutput>
#include <QGridLayout>
#include <QMediaPlayer>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

// The parent argument is ignored, so no parent widget will delete this window.
EffectLWidget::EffectLWidget(QWidget *) : QWidget(nullptr)
{
	setObjectName(QStringLiteral("EffectLWidget"));
	resize(859, 274);
	auto *grid = new QGridLayout(this);
	grid->setObjectName(QStringLiteral("gridLayout"));

	scrollArea = new QScrollArea(this);
	scrollArea->setObjectName(QStringLiteral("scrollArea"));
	scrollArea->setMinimumSize(0, 250);
	scrollArea->setMaximumSize(300, 500);
	scrollArea->setFrameShape(QFrame::NoFrame);
	// Hiding the bars doesn't prevent scrolling from code.
	scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scrollArea->setWidgetResizable(true);
	scrollArea->setAttribute(Qt::WA_TranslucentBackground);
	auto *contents = new QWidget(scrollArea);
	auto *outer = new QVBoxLayout(contents);
	outer->setObjectName(QStringLiteral("verticalLayout_2"));
	outer->setSpacing(0);
	outer->setContentsMargins(0, 0, 0, 0);
	list = new QVBoxLayout;
	list->setObjectName(QStringLiteral("verticalLayout"));
	list->setSpacing(10);
	list->setContentsMargins(10, 0, 0, 0);
	outer->addLayout(list);
	// The stretch below `list` takes the spare height and keeps entries packed at the top, so
	// entries belong in `list`, not in `outer`.
	outer->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	scrollArea->setWidget(contents);
	grid->addWidget(scrollArea, 1, 0);
	grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
	// With the expanding spacers above and to the right, the scroll area stays in the bottom-left
	// corner as the window grows.
	grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);

	setWindowTitle(QStringLiteral("Form"));
	setAutoFillBackground(false);
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_TranslucentBackground);
	// Closing destroys the window and its children, so a pointer kept elsewhere dangles
	// afterwards.
	setAttribute(Qt::WA_DeleteOnClose);
	setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0);"));

	output = new QAudioOutput(this);
	sound = new QMediaPlayer(this);
	sound->setAudioOutput(output);
	voice = new QMediaPlayer(this);
	voice->setAudioOutput(output);
}
