#pragma once

#include <QWidget>

#include <zoz.h>

class QComboBox;
class QLabel;
class QPushButton;

/* Base of the context toolbars: a strip for one source, holding a strong reference to it while alive and a weak
 * one that tells which source it serves. */
class SourceToolbar : public QWidget {
	Q_OBJECT

public:
	/* Takes its own strong reference to `source` (borrowed). */
	SourceToolbar(QWidget *parent, zoz_source_t *source);
	~SourceToolbar() override;

	/* The source served, null once it is gone (new reference). */
	zoz_source_t *GetSource() const;
	/* Whether this toolbar serves `source`. */
	bool Serves(zoz_source_t *source) const;

protected:
	zoz_source_t *source = nullptr;
	zoz_weak_source_t *weakSource = nullptr;
	QLabel *label = nullptr;
};

/* A toolbar that offers one list of choices from the source's properties. */
class ComboSelectToolbar : public SourceToolbar {
	Q_OBJECT

public:
	/* `property` names the list property offered (borrowed text kept as a copy). */
	ComboSelectToolbar(QWidget *parent, zoz_source_t *source, const char *property);
	/* Fills the list from the source's property and selects the current value. */
	virtual void InitControls();

	QComboBox *combo = nullptr;

private:
	QByteArray property;
};

class AudioCaptureToolbar : public ComboSelectToolbar {
	Q_OBJECT
public:
	AudioCaptureToolbar(QWidget *parent, zoz_source_t *source);
};

class ApplicationAudioCaptureToolbar : public ComboSelectToolbar {
	Q_OBJECT
public:
	ApplicationAudioCaptureToolbar(QWidget *parent, zoz_source_t *source);
};

class WindowCaptureToolbar : public ComboSelectToolbar {
	Q_OBJECT
public:
	WindowCaptureToolbar(QWidget *parent, zoz_source_t *source);
};

class DisplayCaptureToolbar : public ComboSelectToolbar {
	Q_OBJECT
public:
	DisplayCaptureToolbar(QWidget *parent, zoz_source_t *source);
};

class BrowserToolbar : public SourceToolbar {
	Q_OBJECT
public:
	BrowserToolbar(QWidget *parent, zoz_source_t *source);
};

class DeviceCaptureToolbar : public SourceToolbar {
	Q_OBJECT
public:
	DeviceCaptureToolbar(QWidget *parent, zoz_source_t *source);
};

class GameCaptureToolbar : public SourceToolbar {
	Q_OBJECT
public:
	GameCaptureToolbar(QWidget *parent, zoz_source_t *source);
};

class ImageSourceToolbar : public SourceToolbar {
	Q_OBJECT
public:
	ImageSourceToolbar(QWidget *parent, zoz_source_t *source);
};

/* Shows the source's "color" setting (bytes from the lowest: red, green, blue, alpha). */
class ColorSourceToolbar : public SourceToolbar {
	Q_OBJECT
public:
	ColorSourceToolbar(QWidget *parent, zoz_source_t *source);
	QLabel *swatch = nullptr;
};

class TextSourceToolbar : public SourceToolbar {
	Q_OBJECT
public:
	TextSourceToolbar(QWidget *parent, zoz_source_t *source);
};
