/*
 * Keeps the rows and the selection of bitrate combos in step with what the encoders offer. Both
 * fill functions remember the shown number, rebuild the rows and reselect through
 * ClosestListedAudioBitrate. CapAudioBitrates trims rows from the end, so it relies on ascending
 * order and has to run again after a refill, which brings the removed rows back.
 */
#include "settings/audio-bitrates.hpp"

#include "outputs/audio-encoders.hpp"

#include <zoz.h>

#include <QComboBox>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cstring>

static const char *const SurroundLayouts[] = {"2.1", "4.0", "4.1", "5.1", "7.1", nullptr};

bool IsSurroundLayout(const char *layout)
{
	if (!layout || !*layout)
		return false;
	for (const char *const *entry = SurroundLayouts; *entry; entry++) {
		if (strcmp(layout, *entry) == 0)
			return true;
	}
	return false;
}

static int RowBitrate(QComboBox *box, int row)
{
	bool ok = false;
	int value = box->itemText(row).toInt(&ok);
	return ok ? value : 0;
}

int ClosestListedAudioBitrate(QComboBox *box, int bitrate)
{
	int above = INT_MAX;
	int below = INT_MIN;
	for (int row = 0; row < box->count(); row++) {
		int value = RowBitrate(box, row);
		if (value == bitrate)
			return bitrate;
		// A higher row wins over a nearer lower one: with rows 128, 192 and 256, asking for 130
		// gives 192, while 300 gives 256.
		if (value > bitrate && value < 10000)
			above = std::min(above, value);
		else if (value < bitrate)
			below = std::max(below, value);
	}
	if (above != INT_MAX)
		return above;
	if (below != INT_MIN)
		return below;
	return 192;
}

static void SelectBitrateRow(QComboBox *box, int bitrate)
{
	// A bitrate without a row, such as the 192 returned for an empty combo, leaves the selection
	// alone.
	int row = box->findText(QString::number(bitrate));
	if (row >= 0)
		box->setCurrentIndex(row);
}

void FillSimpleAudioBitrates(QComboBox *box, bool opus)
{
	const auto &map = opus ? GetOpusSimpleEncoderBitrateMap() : GetAACSimpleEncoderBitrateMap();
	if (map.empty())
		return;

	// Has to be read before clear() empties the text. Text that is no number reads as 0, which
	// leads to the smallest listed bitrate.
	int previous = box->currentText().toInt();
	box->clear();
	for (const auto &[bitrate, encoderId] : map) {
		box->addItem(QString::number(bitrate));
		const char *name = zoz_encoder_get_display_name(encoderId.c_str());
		box->setItemData(box->count() - 1, QString::fromUtf8(name ? name : encoderId.c_str()), Qt::ToolTipRole);
	}
	SelectBitrateRow(box, ClosestListedAudioBitrate(box, previous));
}

void FillTrackAudioBitrates(const std::vector<QComboBox *> &boxes, const char *streamEncoderId,
			    const char *recordEncoderId)
{
	const std::vector<int> &streamRates = GetAudioEncoderBitrates(streamEncoderId);
	const std::vector<int> &recordRates = GetAudioEncoderBitrates(recordEncoderId);
	// Without both lists there is nothing to intersect, so the combos keep their present rows.
	if (streamRates.empty() || recordRates.empty())
		return;

	for (QComboBox *box : boxes) {
		if (!box)
			continue;
		int previous = box->currentText().toInt();
		box->clear();
		for (int bitrate : recordRates) {
			if (std::find(streamRates.begin(), streamRates.end(), bitrate) != streamRates.end())
				box->addItem(QString::number(bitrate));
		}
		SelectBitrateRow(box, ClosestListedAudioBitrate(box, previous));
	}
}

void CapAudioBitrates(const std::vector<QComboBox *> &boxes)
{
	for (QComboBox *box : boxes) {
		if (!box || box->count() == 0)
			continue;
		// Saved first because removing the current row makes the combo select another.
		int remembered = box->currentIndex();
		int last = box->findText(QString::number(ClosestListedAudioBitrate(box, 320)));
		if (last < 0)
			continue;
		while (box->count() > last + 1)
			box->removeItem(box->count() - 1);

		if (remembered > last) {
			SelectBitrateRow(box, ClosestListedAudioBitrate(box, 160));
			// The StoreChanged helpers skip unmarked widgets, so they would not write the lowered
			// value without this.
			box->setProperty("changed", QVariant(true));
		} else {
			box->setCurrentIndex(remembered);
		}
	}
}
