/*
 * Edits one frame-rate setting in three ways: from a list of common rates, as a typed fraction, or
 * by a named option. Create reads the stored value once and opens the page that can show it. After
 * Connect, control signals run the caller's callback; Write stores the chosen mode's value and
 * copies it to the other page, with the updating flag set so that the copied values are not taken
 * for edits. UpdateLabels reads the settings back for the texts and the warning style.
 */
#include "properties/ZOZFrameRatePropertyWidget.hpp"

#include "components/SpinBoxIgnoreScroll.hpp"
#include "util/qt-helpers.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

struct CommonRate {
	const char *name;
	media_frames_per_second fps;
};

// Sorted from the fastest rate down: SimpleCandidates keeps this order and relies on it when it
// inserts further rates.
const CommonRate commonRates[] = {
	{"240", {240, 1}},         {"144", {144, 1}},        {"120", {120, 1}}, {"119.88", {120000, 1001}},
	{"60", {60, 1}},           {"59.94", {60000, 1001}}, {"50", {50, 1}},   {"48", {48, 1}},
	{"30", {30, 1}},           {"29.97", {30000, 1001}}, {"25", {25, 1}},   {"24", {24, 1}},
	{"23.976", {24000, 1001}},
};

// Guards the divisions in Rate and Interval. The pair 0/0 serves as the blank choice of the simple
// list and as the rate stored beside a named option.
bool Valid(media_frames_per_second fps)
{
	return fps.numerator && fps.denominator;
}

// Compares the parts, not the quotient: 60/2 and 30/1 differ here.
bool Equal(media_frames_per_second a, media_frames_per_second b)
{
	return a.numerator == b.numerator && a.denominator == b.denominator;
}

/* Frames per second; 0 for a rate with a zero part, which is never divided. */
double Rate(media_frames_per_second fps)
{
	return Valid(fps) ? double(fps.numerator) / fps.denominator : 0.0;
}

/* Seconds per frame; 0 for a rate with a zero part. */
double Interval(media_frames_per_second fps)
{
	return Valid(fps) ? double(fps.denominator) / fps.numerator : 0.0;
}

// Compares intervals, so the ends swap: the first rate of a range is the lowest and has the
// longest interval. In 1/1 to 60/1 the rate 30/1 has 0.0333 s, between 0.0167 s and 1 s. Both ends
// belong to the range; a zero part anywhere means no match.
bool InRange(const ZOZFrameRatePropertyWidget::Range &range, media_frames_per_second fps)
{
	if (!Valid(fps) || !Valid(range.first) || !Valid(range.second))
		return false;
	double interval = Interval(fps);
	return interval >= Interval(range.second) && interval <= Interval(range.first);
}

bool InAnyRange(const std::vector<ZOZFrameRatePropertyWidget::Range> &ranges, media_frames_per_second fps)
{
	for (const auto &range : ranges)
		if (InRange(range, fps))
			return true;
	return false;
}

struct Candidate {
	QString name;
	media_frames_per_second fps;
};

// Offers the common rates that the ranges allow, then adds the range ends that none of them
// covers. The single range 15/1 to 75/1 gives 75, 60, 59.94 and so on down to 23.976, then 15.
// Without ranges the list is empty.
std::vector<Candidate> SimpleCandidates(const std::vector<ZOZFrameRatePropertyWidget::Range> &ranges)
{
	std::vector<Candidate> candidates;
	if (ranges.empty())
		return candidates;

	for (const CommonRate &common : commonRates) {
		bool matched = false;
		media_frames_per_second value = common.fps;
		double interval = Interval(common.fps);
		// Wide enough for the same rate written as another fraction: at 29.97 it is about 3.3e-7
		// s, while 30000/1001 and 2997/100 differ by about 3.3e-8 s.
		double epsilon = interval * 0.00001;
		for (const auto &range : ranges) {
			if (InRange(range, common.fps)) {
				value = common.fps;
				matched = true;
				break;
			}
			// The common rate lies just outside this range, so the end's own fraction is taken:
			// with a maximum of 2997/100 the entry 29.97 carries 2997/100. The loop goes on, since
			// a later range may hold the common fraction and then restores it.
			if (Valid(range.second) && std::fabs(Interval(range.second) - interval) < epsilon) {
				value = range.second;
				matched = true;
			} else if (Valid(range.first) && std::fabs(Interval(range.first) - interval) < epsilon) {
				value = range.first;
				matched = true;
			}
		}
		if (matched)
			candidates.push_back({QString::fromUtf8(common.name), value});
	}

	for (const auto &range : ranges) {
		for (media_frames_per_second end : {range.first, range.second}) {
			if (!Valid(end))
				continue;
			double rate = Rate(end);
			bool present = false;
			// Rates closer than 0.01 count as one entry, which still keeps 23.976 and 24 apart.
			for (const Candidate &candidate : candidates)
				present = present || std::fabs(Rate(candidate.fps) - rate) < 0.01;
			if (present)
				continue;
			auto pos = candidates.begin();
			while (pos != candidates.end() && Rate(pos->fps) > rate)
				++pos;
			candidates.insert(pos, Candidate{QString(), end});
		}
	}
	return candidates;
}

// Writes the rate and the option, which may be null, into one settings item. A missing item is
// first made by storing a null object under the name.
void Store(zoz_data_t *settings, const char *name, media_frames_per_second fps, const char *option)
{
	zoz_data_item_t *item = zoz_data_item_byname(settings, name);
	if (!item) {
		zoz_data_set_obj(settings, name, nullptr);
		item = zoz_data_item_byname(settings, name);
	}
	zoz_data_item_set_frames_per_second(&item, fps, option);
	zoz_data_item_release(&item);
}

} // namespace

ZOZFrameRatePropertyWidget::ZOZFrameRatePropertyWidget(std::vector<Range> ranges_) : ranges(std::move(ranges_))
{
	qRegisterMetaType<media_frames_per_second>("media_frames_per_second");
	qRegisterMetaType<frame_rate_tag>("frame_rate_tag");
}

// Tries the named options first, then the common rates, then the typed fraction. A stored 30/1
// opens the simple page if the ranges allow it; 31/1 within 1/1 to 60/1 opens the fraction page.
// The widget keeps the name and the settings as plain pointers, so both must stay valid while it
// is used.
ZOZFrameRatePropertyWidget *ZOZFrameRatePropertyWidget::Create(zoz_property_t *prop, zoz_data_t *settings,
							       bool &warning)
{
	const char *name = zoz_property_name(prop);
	std::optional<QString> storedOption;
	std::optional<media_frames_per_second> storedValue;
	if (zoz_data_item_t *item = zoz_data_item_byname(settings, name)) {
		media_frames_per_second fps{};
		const char *option = nullptr;
		if (zoz_data_item_get_frames_per_second(item, &fps, &option))
			storedValue = fps;
		if (option)
			storedOption = QString::fromUtf8(option);
		zoz_data_item_release(&item);
	}

	std::vector<Range> ranges;
	for (size_t i = 0, n = zoz_property_frame_rate_fps_ranges_count(prop); i < n; i++)
		ranges.emplace_back(zoz_property_frame_rate_fps_range_min(prop, i),
				    zoz_property_frame_rate_fps_range_max(prop, i));

	auto *widget = new ZOZFrameRatePropertyWidget(std::move(ranges));
	widget->name = name;
	widget->settings = settings;
	QString longDesc = QString::fromUtf8(zoz_property_long_description(prop));

	auto *layout = new QHBoxLayout(widget);
	layout->setContentsMargins(0, 0, 0, 0);

	QComboBox *mode = widget->modeSelect = new QComboBox();
	mode->addItem(tr("Basic.PropertiesView.FPS.Simple"),
		      QVariant::fromValue(frame_rate_tag{frame_rate_tag::SIMPLE}));
	mode->addItem(tr("Basic.PropertiesView.FPS.Rational"),
		      QVariant::fromValue(frame_rate_tag{frame_rate_tag::RATIONAL}));
	mode->setToolTip(longDesc);

	bool matched = false;
	size_t options = zoz_property_frame_rate_options_count(prop);
	// The list holds simple at 0, fraction at 1, a separator at 2 and options from 3 on. The
	// separator carries no tag, which is why readers test canConvert first.
	if (options)
		mode->insertSeparator(mode->count());
	for (size_t i = 0; i < options; i++) {
		QString optionName = QString::fromUtf8(zoz_property_frame_rate_option_name(prop, i));
		mode->addItem(QString::fromUtf8(zoz_property_frame_rate_option_description(prop, i)),
			      QVariant::fromValue(frame_rate_tag{frame_rate_tag::OPTION, optionName}));
		if (storedOption && *storedOption == optionName) {
			mode->setCurrentIndex(mode->count() - 1);
			matched = true;
		}
	}
	bool optionFound = matched;
	layout->addWidget(mode, 0, Qt::AlignTop);

	QStackedWidget *stack = widget->modeDisplay = new QStackedWidget();
	bool selected = false;
	stack->addWidget(widget->CreateSimplePage(storedValue, selected));
	if (!matched && selected) {
		stack->setCurrentIndex(0);
		mode->setCurrentIndex(0);
		matched = true;
	}
	selected = false;
	stack->addWidget(widget->CreateRationalPage(storedValue, selected));
	if (!matched && selected) {
		stack->setCurrentIndex(1);
		mode->setCurrentIndex(1);
		matched = true;
	}
	// The blank page for named options, which have nothing to edit.
	stack->addWidget(new QWidget());
	if (optionFound) {
		stack->setCurrentIndex(2);
	} else if (!matched) {
		// Nothing fits: a stored rate is still shown as a fraction, and without one the simple
		// page opens on its blank entry.
		int index = storedValue ? 1 : 0;
		stack->setCurrentIndex(index);
		mode->setCurrentIndex(index);
		warning = true;
	}
	layout->addWidget(stack, 0, Qt::AlignTop);

	auto *labels = new QWidget();
	labels->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	auto *labelLayout = new QVBoxLayout(labels);
	labelLayout->setContentsMargins(0, 0, 0, 0);
	widget->currentFPS = new QLabel();
	widget->timePerFrame = new QLabel();
	widget->minLabel = new QLabel();
	widget->maxLabel = new QLabel();
	widget->minLabel->hide();
	widget->maxLabel->hide();
	widget->minLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
	widget->maxLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
	labelLayout->addWidget(widget->currentFPS);
	labelLayout->addWidget(widget->timePerFrame);
	labelLayout->addWidget(widget->minLabel);
	labelLayout->addWidget(widget->maxLabel);
	layout->addWidget(labels, 0, Qt::AlignTop);
	return widget;
}

QWidget *ZOZFrameRatePropertyWidget::CreateSimplePage(const std::optional<media_frames_per_second> &stored,
						      bool &selected)
{
	auto *page = new QWidget();
	page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	auto *layout = new QVBoxLayout(page);
	layout->setContentsMargins(0, 0, 0, 0);
	simpleFPS = new QComboBox();
	layout->addWidget(simpleFPS, 0, Qt::AlignTop);

	// The blank entry must stay at index 0, where Write puts the list when a typed fraction equals
	// no candidate.
	simpleFPS->addItem(QString(), QVariant::fromValue(media_frames_per_second{0, 0}));
	for (const Candidate &candidate : SimpleCandidates(ranges)) {
		QString text =
			candidate.name.isEmpty() ? QStringLiteral("%1").arg(Rate(candidate.fps)) : candidate.name;
		simpleFPS->addItem(text, QVariant::fromValue(candidate.fps));
		if (stored && Equal(*stored, candidate.fps)) {
			simpleFPS->setCurrentIndex(simpleFPS->count() - 1);
			selected = true;
		}
	}
	return page;
}

QWidget *ZOZFrameRatePropertyWidget::CreateRationalPage(const std::optional<media_frames_per_second> &stored,
							bool &selected)
{
	auto *page = new QWidget();
	page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	auto *layout = new QFormLayout(page);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(4);

	fpsRange = new QComboBox();
	for (size_t i = 0; i < ranges.size(); i++) {
		fpsRange->addItem(QStringLiteral("%1 - %2").arg(Rate(ranges[i].first)).arg(Rate(ranges[i].second)),
				  QVariant::fromValue<qulonglong>(i));
		// There is no break, so of overlapping ranges the last one that holds the rate stays
		// chosen.
		if (stored && InRange(ranges[i], *stored)) {
			fpsRange->setCurrentIndex(int(i));
			selected = true;
		}
	}
	layout->addRow(new QLabel(tr("Basic.PropertiesView.FPS.ValidFPSRanges")), fpsRange);

	numEdit = new SpinBoxIgnoreScroll();
	denEdit = new SpinBoxIgnoreScroll();
	numEdit->setRange(0, INT_MAX);
	denEdit->setRange(0, INT_MAX);
	if (stored) {
		// The stored parts are unsigned and the fields hold int, so a part of 4294967295 shows as
		// 2147483647.
		numEdit->setValue(int(std::min<uint32_t>(stored->numerator, INT_MAX)));
		denEdit->setValue(int(std::min<uint32_t>(stored->denominator, INT_MAX)));
	}
	layout->addRow(tr("Basic.Settings.Video.Numerator"), numEdit);
	layout->addRow(tr("Basic.Settings.Video.Denominator"), denEdit);
	return page;
}

void ZOZFrameRatePropertyWidget::SetEnabled(bool enabled)
{
	for (QWidget *control :
	     {static_cast<QWidget *>(modeSelect), static_cast<QWidget *>(simpleFPS), static_cast<QWidget *>(fpsRange),
	      static_cast<QWidget *>(numEdit), static_cast<QWidget *>(denEdit)})
		control->setEnabled(enabled);
}

void ZOZFrameRatePropertyWidget::SetToolTips(const QString &tip)
{
	modeDisplay->setToolTip(tip);
	modeSelect->setToolTip(tip);
}

// Meant to come after the initial values are set, so that they go unreported. Choosing a range
// refreshes the labels alone, since it changes no setting.
void ZOZFrameRatePropertyWidget::Connect(std::function<void()> changed)
{
	connect(modeSelect, &QComboBox::currentIndexChanged, this, [this, changed](int index) {
		// All options share page 2: mode index 4 gives min(4, 2) = 2. The page follows the mode
		// even while updating is set.
		modeDisplay->setCurrentIndex(std::min(index, modeDisplay->count() - 1));
		if (updating)
			return;
		UpdateLabels();
		changed();
	});
	connect(simpleFPS, &QComboBox::currentIndexChanged, this, [this, changed]() {
		if (!updating)
			changed();
	});
	connect(fpsRange, &QComboBox::currentIndexChanged, this, [this]() {
		if (!updating)
			UpdateLabels();
	});
	connect(numEdit, &QSpinBox::valueChanged, this, [this, changed]() {
		if (!updating)
			changed();
	});
	connect(denEdit, &QSpinBox::valueChanged, this, [this, changed]() {
		if (!updating)
			changed();
	});
}

static QString FpsFraction(media_frames_per_second fps)
{
	return QStringLiteral("%1/%2").arg(fps.numerator).arg(fps.denominator);
}

// Works from the settings, not from the fields, so it must follow a write. The name label gets the
// text-danger class when there is neither rate nor option, or when a rate without an option lies
// outside the ranges.
void ZOZFrameRatePropertyWidget::UpdateLabels()
{
	QVariant tag = modeSelect->currentData();
	QVariant rangeIndex = fpsRange->currentData();
	bool showRange = tag.canConvert<frame_rate_tag>() &&
			 tag.value<frame_rate_tag>().kind == frame_rate_tag::RATIONAL && rangeIndex.isValid() &&
			 rangeIndex.toULongLong() < ranges.size();
	if (showRange) {
		const Range &range = ranges[size_t(rangeIndex.toULongLong())];
		minLabel->setText(QStringLiteral("Min FPS: ") + FpsFraction(range.first));
		maxLabel->setText(QStringLiteral("Max FPS: ") + FpsFraction(range.second));
	}
	minLabel->setVisible(showRange);
	maxLabel->setVisible(showRange);

	std::optional<media_frames_per_second> value;
	bool hasOption = false;
	if (zoz_data_item_t *item = zoz_data_item_byname(settings, name)) {
		media_frames_per_second fps{};
		const char *option = nullptr;
		// An automatically chosen rate goes before the stored one. This call asks for no option,
		// so the option is read separately below.
		if (zoz_data_item_get_autoselect_frames_per_second(item, &fps, nullptr))
			value = fps;
		else if (zoz_data_item_get_frames_per_second(item, &fps, &option))
			value = fps;
		if (!option)
			zoz_data_item_get_frames_per_second(item, &fps, &option);
		hasOption = option != nullptr;
		zoz_data_item_release(&item);
	}

	if (!value) {
		currentFPS->hide();
		timePerFrame->hide();
		if (!hasOption && warningLabel)
			SetStyleClass(warningLabel, QStringLiteral("text-danger"));
		return;
	}

	currentFPS->show();
	timePerFrame->show();
	if (warningLabel)
		SetStyleClass(warningLabel,
			      hasOption || InAnyRange(ranges, *value) ? QString() : QStringLiteral("text-danger"));
	/* A zero part has no rate or no interval to show. */
	QString dash = QStringLiteral("\u2014");
	currentFPS->setText(QStringLiteral("FPS: %1").arg(
		value->denominator ? QStringLiteral("%1").arg(double(value->numerator) / value->denominator) : dash));
	timePerFrame->setText(QStringLiteral("Frame Interval: %1\u00a0ms")
				      .arg(value->numerator && value->denominator
						   ? QStringLiteral("%1").arg(Interval(*value) * 1000)
						   : dash));
}

bool ZOZFrameRatePropertyWidget::Write()
{
	QVariant tagData = modeSelect->currentData();
	if (!tagData.canConvert<frame_rate_tag>())
		return false;
	frame_rate_tag tag = tagData.value<frame_rate_tag>();

	// Holds updating at true until any return, so the setValue and setCurrentIndex calls below do
	// not come back in through the handlers of Connect.
	struct Updating {
		bool &flag;
		explicit Updating(bool &f) : flag(f) { flag = true; }
		~Updating() { flag = false; }
	} scope(updating);

	if (!zoz_data_has_user_value(settings, name))
		zoz_data_set_obj(settings, name, nullptr);
	std::optional<media_frames_per_second> stored;
	std::optional<QString> storedOption;
	if (zoz_data_item_t *item = zoz_data_item_byname(settings, name)) {
		media_frames_per_second fps{};
		const char *option = nullptr;
		if (zoz_data_item_get_frames_per_second(item, &fps, &option))
			stored = fps;
		if (option)
			storedOption = QString::fromUtf8(option);
		zoz_data_item_release(&item);
	}

	switch (tag.kind) {
	case frame_rate_tag::SIMPLE: {
		QVariant data = simpleFPS->currentData();
		if (!data.canConvert<media_frames_per_second>())
			return false;
		media_frames_per_second fps = data.value<media_frames_per_second>();
		/* A stored option is replaced even by the same numbers. */
		if (stored && !storedOption && Equal(*stored, fps))
			return false;
		Store(settings, name, fps, nullptr);
		// Carries the rate over to the fraction page, with the first range that holds it. The
		// blank entry clears both fields and leaves the range alone.
		if (Valid(fps)) {
			for (size_t i = 0; i < ranges.size(); i++) {
				if (InRange(ranges[i], fps)) {
					fpsRange->setCurrentIndex(int(i));
					break;
				}
			}
			numEdit->setValue(int(std::min<uint32_t>(fps.numerator, INT_MAX)));
			denEdit->setValue(int(std::min<uint32_t>(fps.denominator, INT_MAX)));
		} else {
			numEdit->setValue(0);
			denEdit->setValue(0);
		}
		break;
	}
	case frame_rate_tag::RATIONAL: {
		media_frames_per_second fps{uint32_t(numEdit->value()), uint32_t(denEdit->value())};
		// A fraction with a zero part never counts as unchanged; it is stored and reported each
		// time.
		if (stored && !storedOption && Valid(fps) && Equal(*stored, fps))
			return false;
		Store(settings, name, fps, nullptr);
		// Stays at the blank entry unless a candidate has the same parts: a typed 30/1 selects an
		// offered 30, a typed 60/2 does not.
		int index = 0;
		if (Valid(fps)) {
			for (int i = 0; i < simpleFPS->count(); i++) {
				QVariant item = simpleFPS->itemData(i);
				if (item.canConvert<media_frames_per_second>() &&
				    Equal(item.value<media_frames_per_second>(), fps)) {
					index = i;
					break;
				}
			}
		}
		simpleFPS->setCurrentIndex(index);
		break;
	}
	case frame_rate_tag::OPTION: {
		if (storedOption && *storedOption == tag.option)
			return false;
		// Kept in a variable because constData points into it and Store needs the text until it
		// returns.
		QByteArray option = tag.option.toUtf8();
		Store(settings, name, {0, 0}, option.constData());
		break;
	}
	}

	// Has to follow the store, as the labels are read from the settings.
	UpdateLabels();
	return true;
}
