/*
 * Fills the video controls from the profile, keeps the dependent lists in step while the user
 * edits, and writes the edited values back. The base resolution drives everything else: editing it
 * rebuilds the scaled output sizes and the three rescale boxes, and the output size in turn
 * decides whether a downscale filter can be chosen. The last valid output size is remembered in
 * lastOutputWidth and lastOutputHeight, so a rebuild can keep it or find the nearest replacement.
 * The loading flag makes the edit handlers return early while the controls are being filled.
 * Saving touches just the controls marked with the "changed" property.
 */
#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "settings/resolution-text.hpp"
#include "settings/settings-helpers.hpp"

#include "util/message-boxes.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <numeric>

// Divisors for both sides of a size. 1.0 comes first, so the unscaled size heads the list, and the
// sizes shrink from there to a third.
static const double DownscaleFactors[] = {1.0, 1.25, (1.0 / 0.75), 1.5, (1.0 / 0.6), 1.75, 2.0, 2.25, 2.5, 2.75, 3.0};

/* "AspectRatio" with the reduced width and height parts; 8:5 reads as the more familiar 16:10. */
static QString AspectRatioText(uint32_t cx, uint32_t cy)
{
	// gcd(0, 0) is 0, so the check below prevents a division by zero. For 1920 by 1200 the divisor
	// is 240, which gives 8:5 and is then shown as 16:10.
	uint32_t divisor = std::gcd(cx, cy);
	if (divisor == 0)
		return QString();
	uint32_t x = cx / divisor;
	uint32_t y = cy / divisor;
	if (x == 8 && y == 5) {
		x = 16;
		y = 10;
	}
	return QTStr("AspectRatio").arg(x).arg(y);
}

void ZOZBasicSettings::LoadVideoSettings()
{
	loading = true;

	if (zoz_video_active()) {
		ui->videoPage->setEnabled(false);
		ui->videoMsg->setText(QTStr("Basic.Settings.Video.CurrentlyActive"));
	}

	// The filters come last because LoadDownscaleFilters() compares the texts of the two
	// resolution boxes, which must already hold the stored sizes.
	LoadResolutionLists();
	LoadFPSData();
	LoadDownscaleFilters();

	loading = false;
}

void ZOZBasicSettings::LoadResolutionLists()
{
	config_t *profile = studio.ProfileConfig();
	uint32_t cx = (uint32_t)cfg::get_uint(profile, basic_ini::Video::BaseCX);
	uint32_t cy = (uint32_t)cfg::get_uint(profile, basic_ini::Video::BaseCY);
	uint32_t outCX = (uint32_t)cfg::get_uint(profile, basic_ini::Video::OutputCX);
	uint32_t outCY = (uint32_t)cfg::get_uint(profile, basic_ini::Video::OutputCY);

	ui->baseResolution->clear();

	// A size is added once, compared by its exact text, so identical screens or a screen that
	// matches one of the fixed sizes below give a single row.
	auto addRes = [this](uint32_t width, uint32_t height) {
		QString text = QString::fromStdString(FormatResolution(width, height));
		if (ui->baseResolution->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) == -1)
			ui->baseResolution->addItem(text);
	};

	for (QScreen *screen : QGuiApplication::screens()) {
		// Qt reports the screen in logical units; multiplying by the pixel ratio gives physical
		// pixels. A 1536 by 864 screen at ratio 1.25 is listed as 1920 by 1080.
		QSize size = screen->size();
		qreal ratio = screen->devicePixelRatio();
		addRes((uint32_t)std::lround(size.width() * ratio), (uint32_t)std::lround(size.height() * ratio));
	}
	addRes(1920, 1080);
	addRes(1280, 720);

	std::string outputText = FormatResolution(outCX, outCY);
	ui->baseResolution->lineEdit()->setText(QString::fromStdString(FormatResolution(cx, cy)));
	// The stored output size must be remembered before the rebuild, which uses it as its
	// reference. The rebuild may put another text into the output box, so the stored text is set
	// again afterwards.
	TakeOutputResolution(outputText.c_str());
	RebuildScaledResolutions(cx, cy, false);
	if (ui->outputResolution->isEditable())
		ui->outputResolution->lineEdit()->setText(QString::fromStdString(outputText));
	else
		SelectComboItemByText(ui->outputResolution, outputText.c_str());

	ui->baseAspect->setText(AspectRatioText(cx, cy));
}

void ZOZBasicSettings::LoadFPSData()
{
	config_t *profile = studio.ProfileConfig();
	const char *common = cfg::get_string(profile, basic_ini::Video::FPSCommon);
	uint32_t integer = (uint32_t)cfg::get_uint(profile, basic_ini::Video::FPSInt);
	uint32_t numerator = (uint32_t)cfg::get_uint(profile, basic_ini::Video::FPSNum);
	uint32_t denominator = (uint32_t)cfg::get_uint(profile, basic_ini::Video::FPSDen);
	uint32_t type = (uint32_t)cfg::get_uint(profile, basic_ini::Video::FPSType);
	// The type is used as a row and as a page index below; a stored value outside 0 to 2 falls
	// back to the first.
	if (type >= 3)
		type = 0;

	int row = ui->fpsCommon->findText(QString::fromUtf8(common ? common : ""),
					  Qt::MatchExactly | Qt::MatchCaseSensitive);
	// A stored rate that matches no row selects row 4.
	ui->fpsCommon->setCurrentIndex(row == -1 ? 4 : row);
	// The limit keeps large unsigned values from turning negative in the cast: 4294967295 would
	// otherwise become -1.
	ui->fpsInteger->setValue((int)std::min<uint32_t>(integer, INT_MAX));
	ui->fpsNumerator->setValue((int)std::min<uint32_t>(numerator, INT_MAX));
	ui->fpsDenominator->setValue((int)std::min<uint32_t>(denominator, INT_MAX));

	// The type box and the stack with its input pages share one index and must be set together.
	ui->fpsType->setCurrentIndex((int)type);
	ui->fpsTypes->setCurrentIndex((int)type);
}

void ZOZBasicSettings::LoadDownscaleFilters()
{
	// The filter already in the box wins over the stored one, so refilling after a resolution edit
	// keeps an unsaved choice. The profile is read when the box has no data yet, as on the first
	// fill.
	QString current = ui->downscaleFilter->currentData().toString();
	if (current.isEmpty()) {
		const char *stored = cfg::get_string(studio.ProfileConfig(), basic_ini::Video::ScaleType);
		current = QString::fromUtf8(stored ? stored : "");
	}

	ui->downscaleFilter->clear();

	// Equal sizes need no scaling. The single placeholder row still carries the current filter as
	// its data, so the choice returns once the sizes differ again.
	if (ui->outputResolution->currentText() == ui->baseResolution->currentText()) {
		ui->downscaleFilter->setEnabled(false);
		ui->downscaleFilter->addItem(QTStr("Basic.Settings.Video.DownscaleFilter.Unavailable"), current);
		return;
	}

	ui->downscaleFilter->setEnabled(true);
	ui->downscaleFilter->addItem(QTStr("Basic.Settings.Video.DownscaleFilter.Bilinear"),
				     QStringLiteral("bilinear"));
	ui->downscaleFilter->addItem(QTStr("Basic.Settings.Video.DownscaleFilter.Area"), QStringLiteral("area"));
	ui->downscaleFilter->addItem(QTStr("Basic.Settings.Video.DownscaleFilter.Bicubic"), QStringLiteral("bicubic"));
	ui->downscaleFilter->addItem(QTStr("Basic.Settings.Video.DownscaleFilter.Lanczos"), QStringLiteral("lanczos"));

	// The indexes follow the order of the addItem() calls above, so both must change together. An
	// unknown or empty name selects bicubic.
	if (current == "bilinear")
		ui->downscaleFilter->setCurrentIndex(0);
	else if (current == "lanczos")
		ui->downscaleFilter->setCurrentIndex(3);
	else if (current == "area")
		ui->downscaleFilter->setCurrentIndex(1);
	else
		ui->downscaleFilter->setCurrentIndex(2);
}

// Rebuilds the output list and the rescale lists for a new base size. The output box is filled
// from the base size, the rescale boxes from the output size, and the previous texts are put back
// where they still fit.
void ZOZBasicSettings::RebuildScaledResolutions(uint32_t baseWidth, uint32_t baseHeight, bool ignoreAllSignals)
{
	QComboBox *rescales[3] = {ui->advOutRescale, ui->advOutRecRescale, ui->advOutFFRescale};
	QString rescaleTexts[3];
	bool rescaleBlocked[3] = {};
	for (int i = 0; i < 3; i++) {
		if (!rescales[i])
			continue;
		// The texts are read before clear() wipes them and restored at the end.
		rescaleTexts[i] = rescales[i]->currentText();
	}

	bool editable = ui->outputResolution->isEditable();
	bool outputBlocked = false;
	if (editable) {
		// The output box stays silent during the rebuild, so its edit handlers don't react to
		// half-built contents; what they would have done is done by hand further down.
		outputBlocked = ui->outputResolution->blockSignals(true);
		ui->outputResolution->clear();
	}
	for (int i = 0; i < 3; i++) {
		if (!rescales[i])
			continue;
		// When this is false, refilling an editable rescale box outside a load reaches
		// OutputsChanged() and marks the output page too.
		if (ignoreAllSignals)
			rescaleBlocked[i] = rescales[i]->blockSignals(true);
		rescales[i]->clear();
	}

	uint32_t refWidth, refHeight;
	std::string oldOutputText;
	// Without a remembered output size, the base size serves as the reference.
	if (lastOutputWidth && lastOutputHeight) {
		refWidth = lastOutputWidth;
		refHeight = lastOutputHeight;
		oldOutputText = FormatResolution(refWidth, refHeight);
	} else {
		refWidth = baseWidth;
		refHeight = baseHeight;
		oldOutputText = ui->baseResolution->currentText().toStdString();
	}

	int64_t bestDiff = INT32_MAX;
	std::string bestScale;
	for (double factor : DownscaleFactors) {
		// Sizes are rounded down: list widths to a multiple of 4, the other sides to a multiple of
		// 2. With a 1280 pixel side and factor 3.0, 426 becomes 424 in the output list but stays
		// 426 in the rescale lists.
		uint32_t width = (uint32_t)((double)baseWidth / factor) & ~(uint32_t)3;
		uint32_t height = (uint32_t)((double)baseHeight / factor) & ~(uint32_t)1;
		uint32_t refScaledWidth = (uint32_t)((double)refWidth / factor) & ~(uint32_t)1;
		uint32_t refScaledHeight = (uint32_t)((double)refHeight / factor) & ~(uint32_t)1;

		std::string text = FormatResolution(width, height);
		if (editable)
			ui->outputResolution->addItem(QString::fromStdString(text));
		QString refText = QString::fromStdString(FormatResolution(refScaledWidth, refScaledHeight));
		for (QComboBox *rescale : rescales) {
			if (rescale)
				rescale->addItem(refText);
		}

		/* 64-bit arithmetic: the products of two sides up to 16384 overflow 32 bits. */
		int64_t diff = std::llabs((int64_t)width * height - (int64_t)refWidth * refHeight);
		// The candidate with the nearest pixel count wins, and the earlier, larger one wins a tie.
		// For base 1920 by 1080 and a last output of 1280 by 1024, 1536 by 864 is nearest, being
		// 16384 pixels off.
		if (diff < bestDiff) {
			bestScale = text;
			bestDiff = diff;
		}
	}

	if (editable) {
		// The last output size is kept while its aspect ratio is within 0.01 of the base;
		// otherwise the nearest scaled size replaces it. The height checks avoid dividing by zero.
		bool close =
			baseHeight && refHeight &&
			std::fabs((float)baseWidth / (float)baseHeight - (float)refWidth / (float)refHeight) <= 0.01f;
		const std::string &text = close ? oldOutputText : bestScale;
		ui->outputResolution->lineEdit()->setText(QString::fromStdString(text));
		// During a load, LoadResolutionLists() and LoadVideoSettings() do these two steps
		// themselves.
		if (!loading) {
			TakeOutputResolution(text.c_str());
			LoadDownscaleFilters();
		}
		ui->outputResolution->blockSignals(outputBlocked);
		// The box's signals were blocked, so a replaced size has to be marked here or it would not
		// be saved.
		if (!close) {
			ui->outputResolution->setProperty("changed", true);
			videoChanged = true;
		}
	}

	for (int i = 0; i < 3; i++) {
		if (!rescales[i])
			continue;
		// A box that was empty before gets the unscaled base size.
		QString text = rescaleTexts[i].isEmpty()
				       ? QString::fromStdString(FormatResolution(baseWidth, baseHeight))
				       : rescaleTexts[i];
		if (rescales[i]->isEditable())
			rescales[i]->lineEdit()->setText(text);
		else
			rescales[i]->setCurrentText(text);
		if (ignoreAllSignals)
			rescales[i]->blockSignals(rescaleBlocked[i]);
	}
}

void ZOZBasicSettings::TakeOutputResolution(const char *text)
{
	uint32_t width = 0, height = 0;
	// Text that doesn't parse, or has a zero side, leaves the last valid size in place, so partly
	// typed input never becomes the reference of a rebuild.
	if (!ParseResolution(text, width, height) || !width || !height)
		return;
	lastOutputWidth = width;
	lastOutputHeight = height;
	ui->scaledAspect->setText(AspectRatioText(width, height));
}

// Checks both boxes and shows or clears the error message. The output box is checked just when it
// can be edited.
bool ZOZBasicSettings::CheckResolutionTexts()
{
	uint32_t width = 0, height = 0;
	std::string base = ui->baseResolution->currentText().toStdString();
	if (!ParseResolution(base.c_str(), width, height)) {
		ui->videoMsg->setText(QTStr("Basic.Settings.Video.InvalidResolution"));
		return false;
	}
	if (ui->outputResolution->isEditable()) {
		std::string output = ui->outputResolution->currentText().toStdString();
		if (!ParseResolution(output.c_str(), width, height)) {
			ui->videoMsg->setText(QTStr("Basic.Settings.Video.InvalidResolution"));
			return false;
		}
	}
	ui->videoMsg->setText(QString());
	return true;
}

void ZOZBasicSettings::on_outputResolution_editTextChanged(const QString &text)
{
	if (loading)
		return;
	TakeOutputResolution(text.toUtf8().constData());
	LoadDownscaleFilters();
}

void ZOZBasicSettings::on_baseResolution_editTextChanged(const QString &text)
{
	if (loading || !CheckResolutionTexts())
		return;
	uint32_t width = 0, height = 0;
	// The check above also covers the output box and hands back no size, so the base text is
	// parsed again here.
	if (!ParseResolution(text.toUtf8().constData(), width, height))
		return;
	ui->baseAspect->setText(AspectRatioText(width, height));
	RebuildScaledResolutions(width, height, false);
}

void ZOZBasicSettings::RecreateOutputResolutionWidget()
{
	// The size policy and the changed mark must be read before the old combo is deleted.
	QSizePolicy policy = ui->outputResolution->sizePolicy();
	bool changed = IsWidgetMarkedChanged(ui->outputResolution);
	const QValidator *validator =
		ui->baseResolution->lineEdit() ? ui->baseResolution->lineEdit()->validator() : nullptr;

	delete ui->outputResolution;
	ui->outputResolution = new QComboBox(ui->videoPage);
	ui->outputResolution->setObjectName("outputResolution");
	ui->outputResolution->setSizePolicy(policy);
	ui->outputResolution->setEditable(true);
	ui->outputResLabel->setBuddy(ui->outputResolution);
	ui->outputResLayout->insertWidget(0, ui->outputResolution);

	// A new widget joins the end of the focus chain, so it is linked back in between the base
	// resolution and the filter.
	QWidget::setTabOrder(ui->baseResolution, ui->outputResolution);
	QWidget::setTabOrder(ui->outputResolution, ui->downscaleFilter);

	// Deleting the old combo dropped its connections, and Qt's connecting of slots by name runs in
	// setupUi(), so both slots are connected by hand.
	connect(ui->outputResolution, &QComboBox::editTextChanged, this, &ZOZBasicSettings::VideoChangedResolution);
	ui->outputResolution->setProperty("changed", false);
	connect(ui->outputResolution, &QComboBox::editTextChanged, this,
		&ZOZBasicSettings::on_outputResolution_editTextChanged);
	ui->outputResolution->lineEdit()->setValidator(validator);

	/* A change made before the combo was recreated must still be saved. */
	ui->outputResolution->setProperty("changed", changed);
}

void ZOZBasicSettings::SaveVideoSettings()
{
	config_t *profile = studio.ProfileConfig();
	uint32_t width = 0, height = 0;

	// Width and height are written as a pair, and only if the text parses; otherwise the stored
	// size stays as it was.
	if (IsWidgetMarkedChanged(ui->baseResolution) &&
	    ParseResolution(ui->baseResolution->currentText().toUtf8().constData(), width, height)) {
		cfg::set_uint(profile, basic_ini::Video::BaseCX, width);
		cfg::set_uint(profile, basic_ini::Video::BaseCY, height);
	}

	if (IsWidgetMarkedChanged(ui->outputResolution) &&
	    ParseResolution(ui->outputResolution->currentText().toUtf8().constData(), width, height)) {
		cfg::set_uint(profile, basic_ini::Video::OutputCX, width);
		cfg::set_uint(profile, basic_ini::Video::OutputCY, height);
	}

	if (IsWidgetMarkedChanged(ui->fpsType))
		cfg::set_uint(profile, basic_ini::Video::FPSType, (uint64_t)ui->fpsType->currentIndex());

	StoreChangedComboText(profile, ui->fpsCommon, basic_ini::Video::FPSCommon);
	if (IsWidgetMarkedChanged(ui->fpsInteger))
		cfg::set_int(profile, basic_ini::Video::FPSInt, ui->fpsInteger->value());
	if (IsWidgetMarkedChanged(ui->fpsNumerator))
		cfg::set_int(profile, basic_ini::Video::FPSNum, ui->fpsNumerator->value());
	if (IsWidgetMarkedChanged(ui->fpsDenominator))
		cfg::set_int(profile, basic_ini::Video::FPSDen, ui->fpsDenominator->value());
	StoreChangedComboData(profile, ui->downscaleFilter, basic_ini::Video::ScaleType);
}
