#pragma once

/* The gift list as a plain top-level widget: the gift list window's form and members without its operations. */

#include <QWidget>

class QAudioOutput;
class QMediaPlayer;
class QScrollArea;
class QVBoxLayout;

class EffectLWidget : public QWidget {
	Q_OBJECT

public:
	/* Always a top-level widget: the parent is not used. */
	explicit EffectLWidget(QWidget *parent = nullptr);

private:
	QScrollArea *scrollArea = nullptr;
	QVBoxLayout *list = nullptr;
	QAudioOutput *output = nullptr;
	QMediaPlayer *sound = nullptr;
	QMediaPlayer *voice = nullptr;
	bool ttsMode = false;
	int limit = 3;
	int inPlay = 0;
};
