#pragma once

#include <QObject>

class QWidget;

/* Checks asked before an output starts. */
class UIValidation : public QObject {
	Q_OBJECT

public:
	/* True to go on: sources with video exist, `parent` is hidden, or the user answers Yes to the question. */
	static bool ConfirmNoSources(QWidget *parent);
	/* The number of sources whose output carries video. */
	static int CountVideoSources();
};
