#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <zoz.h>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

/* Base of the context toolbars that edit a source's settings in place; every change becomes one undo entry. */
class SourceToolbar : public QWidget {
	Q_OBJECT

public:
	/* Keeps a weak reference to `source` (borrowed) and its property list. */
	SourceToolbar(QWidget *parent, zoz_source_t *source);
	~SourceToolbar() override;

	/* The source served, null once it is gone (new reference). */
	zoz_source_t *GetSource() const;
	/* Whether this toolbar serves `source`. */
	bool Serves(zoz_source_t *source) const;

public slots:
	virtual void Update() {}

protected:
	/* Takes the settings before a change as the undo snapshot. */
	void SnapshotSettings(zoz_source_t *source);
	/* Records the change since the snapshot as one undo entry (none when nothing changed). */
	void SetUndoProperties(zoz_source_t *source, bool repeatable = false);

	zoz_weak_source_t *weakSource = nullptr;
	zoz_properties_t *props = nullptr;
	zoz_data_t *oldData = nullptr;
};

/* Fills `combo` with the items of a list property; the row of `current` (the last one that matches), or -1. */
int AddListItemsToCombo(QComboBox *combo, zoz_property_t *prop, const char *current);
/* Fills `combo` from the list property `setting` and selects the source's value, or a disabled placeholder row. */
void SetupListCombo(QComboBox *combo, zoz_source_t *source, zoz_properties_t *props, const char *setting);

/* A toolbar with one list of choices from the source's properties. */
class ComboSelectToolbar : public SourceToolbar {
	Q_OBJECT

public:
	ComboSelectToolbar(QWidget *parent, zoz_source_t *source);
	/* Names the setting and label, then fills the list. */
	virtual void InitControls();

	QLabel *deviceLabel = nullptr;
	QComboBox *combo = nullptr;
	QPushButton *activateButton = nullptr;

protected:
	/* Finishes InitControls for `module`'s locale `labelKey` and the list setting `setting`. */
	void InitFor(const char *module, const char *labelKey, const char *setting, bool requireModule);
	const char *propertyName = nullptr;

private slots:
	void on_device_currentIndexChanged(int index);
};

class AudioCaptureToolbar : public ComboSelectToolbar {
	Q_OBJECT
public:
	using ComboSelectToolbar::ComboSelectToolbar;
	void InitControls() override;
};

class ApplicationAudioCaptureToolbar : public ComboSelectToolbar {
	Q_OBJECT
public:
	using ComboSelectToolbar::ComboSelectToolbar;
	void InitControls() override;
};

class WindowCaptureToolbar : public ComboSelectToolbar {
	Q_OBJECT
public:
	using ComboSelectToolbar::ComboSelectToolbar;
	void InitControls() override;
};

class DisplayCaptureToolbar : public ComboSelectToolbar {
	Q_OBJECT
public:
	using ComboSelectToolbar::ComboSelectToolbar;
	void InitControls() override;
};

/* One Activate/Deactivate button for a video capture device. */
class DeviceCaptureToolbar : public QWidget {
	Q_OBJECT

public:
	DeviceCaptureToolbar(QWidget *parent, zoz_source_t *source);
	~DeviceCaptureToolbar() override;
	/* Whether this toolbar serves `source`. */
	bool Serves(zoz_source_t *source) const;

	QPushButton *activateButton = nullptr;

private slots:
	void on_activateButton_clicked();

private:
	zoz_weak_source_t *weakSource = nullptr;
	QString activateText;
	QString deactivateText;
	bool active = false;
};

class BrowserToolbar : public SourceToolbar {
	Q_OBJECT
public:
	BrowserToolbar(QWidget *parent, zoz_source_t *source);

private slots:
	void on_refresh_clicked();
};

class GameCaptureToolbar : public SourceToolbar {
	Q_OBJECT
public:
	GameCaptureToolbar(QWidget *parent, zoz_source_t *source);
	/* Shows the window row only in the "window" mode. */
	void UpdateWindowRow();

	QLabel *modeLabel = nullptr;
	QComboBox *mode = nullptr;
	QLabel *windowLabel = nullptr;
	QComboBox *window = nullptr;

private slots:
	void on_mode_currentIndexChanged(int index);
	void on_window_currentIndexChanged(int index);
};

class ImageSourceToolbar : public SourceToolbar {
	Q_OBJECT
public:
	ImageSourceToolbar(QWidget *parent, zoz_source_t *source);

	QLabel *pathLabel = nullptr;
	QLineEdit *path = nullptr;

private slots:
	void on_browse_clicked();
};

/* Shows and picks the source's "color" setting (bytes from the lowest: red, green, blue, alpha). */
class ColorSourceToolbar : public SourceToolbar {
	Q_OBJECT
public:
	ColorSourceToolbar(QWidget *parent, zoz_source_t *source);
	/* Shows the held colour in the label. */
	void RefreshColorLabel();
	/* Writes `color` as the source's colour, as the colour dialog's choice does (one undo entry). */
	void ApplyColor(const QColor &color);

	QLabel *swatch = nullptr;
	QColor color;

private slots:
	void on_choose_clicked();
};

class TextSourceToolbar : public SourceToolbar {
	Q_OBJECT
public:
	TextSourceToolbar(QWidget *parent, zoz_source_t *source);
	/* Writes `color` as the text colour, as the colour dialog's choice does (one undo entry). */
	void ApplyColor(const QColor &color);
	/* Writes `font` as the text font, as the font dialog's choice does (one undo entry). */
	void ApplyFont(const QFont &font);

	QLineEdit *text = nullptr;
	QFrame *emptySpace = nullptr;

private slots:
	void on_selectFont_clicked();
	void on_selectColor_clicked();
	void on_text_textChanged();

private:
	bool IsFreeType() const;
	QFont font;
	QColor color;
};

/* Colour from a 0xAABBGGRR setting and back. */
QColor ColorFromSetting(uint32_t value);
uint32_t ColorToSetting(const QColor &color);
