#pragma once

#include <zoz-data.h>
#include <zoz-properties.h>

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QStackedWidget;
class SpinBoxIgnoreScroll;

/* What an item of the frame-rate mode list stands for: the simple list, the typed fraction or a named option. */
struct frame_rate_tag {
	enum Kind { SIMPLE = 0, RATIONAL = 1, OPTION = 2 };
	Kind kind = SIMPLE;
	QString option;
};

Q_DECLARE_METATYPE(media_frames_per_second)
Q_DECLARE_METATYPE(frame_rate_tag)

/* The frame-rate editor of a properties row: a common rate, a typed fraction within the allowed ranges, or one of
 * the property's named options. */
class ZOZFrameRatePropertyWidget : public QWidget {
	Q_OBJECT

public:
	using Range = std::pair<media_frames_per_second, media_frames_per_second>;

	/* Builds the editor for `prop` showing what `settings` stores; `warning` is raised when neither an option nor
	 * a rate matched. */
	static ZOZFrameRatePropertyWidget *Create(zoz_property_t *prop, zoz_data_t *settings, bool &warning);

	/* Enables or disables the lists and the fraction fields. */
	void SetEnabled(bool enabled);
	/* The row's name label, whose "class" shows whether the stored rate is allowed. */
	void SetWarningLabel(QLabel *label) { warningLabel = label; }
	/* Sets the tool tip of the page stack and the mode list. */
	void SetToolTips(const QString &tip);
	/* Connects the editor's controls; `changed` runs for every edit that may change the setting. */
	void Connect(std::function<void()> changed);
	/* Shows the current rate, its interval and the chosen range's limits. */
	void UpdateLabels();
	/* Stores the edited rate or option into the settings; whether the setting changed. */
	bool Write();

	QComboBox *modeSelect = nullptr;
	QStackedWidget *modeDisplay = nullptr;
	QComboBox *simpleFPS = nullptr;
	QComboBox *fpsRange = nullptr;
	SpinBoxIgnoreScroll *numEdit = nullptr;
	SpinBoxIgnoreScroll *denEdit = nullptr;
	QLabel *currentFPS = nullptr;
	QLabel *timePerFrame = nullptr;
	QLabel *minLabel = nullptr;
	QLabel *maxLabel = nullptr;

private:
	explicit ZOZFrameRatePropertyWidget(std::vector<Range> ranges);
	QWidget *CreateSimplePage(const std::optional<media_frames_per_second> &stored, bool &selected);
	QWidget *CreateRationalPage(const std::optional<media_frames_per_second> &stored, bool &selected);

	std::vector<Range> ranges;
	bool updating = false;
	const char *name = nullptr;
	zoz_data_t *settings = nullptr;
	QLabel *warningLabel = nullptr;
};
