#pragma once

#include <QWidget>

#include <zoz.h>

class QPushButton;

/* Play, pause, stop and restart buttons for a controllable media source. */
class MediaControls : public QWidget {
	Q_OBJECT

public:
	explicit MediaControls(QWidget *parent = nullptr);
	~MediaControls() override;

	/* Serves `source` from now on (borrowed; a weak reference is kept). */
	void AttachSource(zoz_source_t *source);
	/* The source served, null once it is gone (new reference). */
	zoz_source_t *GetSource() const;
	/* Whether this bar serves `source`. */
	bool Serves(zoz_source_t *source) const;

private:
	zoz_weak_source_t *weakSource = nullptr;
	QPushButton *playPause = nullptr;
	QPushButton *stop = nullptr;
	QPushButton *restart = nullptr;
};
