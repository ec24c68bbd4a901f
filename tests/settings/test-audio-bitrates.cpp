/* The audio bitrate combos shared by the output pages: nearest listed value, the cap at 320 for stereo and mono
 * layouts, and the table of surround layouts. */

#include "settings/audio-bitrates.hpp"

#include <QComboBox>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

/* A combo with one row per text, `selected` current (-1 keeps Qt's choice). */
std::unique_ptr<QComboBox> Combo(const QStringList &rows, int selected = -1)
{
	auto combo = std::make_unique<QComboBox>();
	combo->addItems(rows);
	if (selected >= 0)
		combo->setCurrentIndex(selected);
	return combo;
}

QStringList Rows(QComboBox *combo)
{
	QStringList rows;
	for (int i = 0; i < combo->count(); i++)
		rows.append(combo->itemText(i));
	return rows;
}

const QStringList Wide = {"64", "96", "128", "160", "192", "224", "256", "320", "384", "448", "512"};

TEST(AudioBitrates, ClosestListedValue)
{
	struct Case {
		QStringList rows;
		int bitrate;
		int expected;
	};
	const Case cases[] = {
		{{"128", "192"}, 160, 192},       /* the next value above wins */
		{{"64", "96"}, 160, 96},          /* nothing above: the largest below */
		{{}, 160, 192},                   /* empty combo */
		{{"64", "160", "320"}, 160, 160}, /* listed as it is */
		{{"96", "20000"}, 160, 96},       /* values of 10000 and more never count as above */
		{{"abc", "128"}, 96, 128},        /* a non-number reads as 0, which lies below */
		{{"abc"}, 96, 0},                 /* ... and can be the only value below */
		{{"32", "48", "64"}, 0, 32},      /* an empty previous text picks the lowest */
	};
	for (const Case &c : cases) {
		auto combo = Combo(c.rows);
		EXPECT_EQ(ClosestListedAudioBitrate(combo.get(), c.bitrate), c.expected)
			<< c.rows.join(",").toStdString() << " for " << c.bitrate;
	}
}

TEST(AudioBitrates, CapKeepsUpTo320AndMovesARemovedSelectionTo160)
{
	struct Case {
		QStringList rows;
		QString selected;
		QStringList kept;
		QString current;
		bool marked;
	};
	const Case cases[] = {
		{Wide, "448", {"64", "96", "128", "160", "192", "224", "256", "320"}, "160", true},
		{Wide, "128", {"64", "96", "128", "160", "192", "224", "256", "320"}, "128", false},
		{Wide, "320", {"64", "96", "128", "160", "192", "224", "256", "320"}, "320", false},
		/* No 320: the next value above it is the last one kept. */
		{{"96", "128", "256", "384", "448", "512"}, "384", {"96", "128", "256", "384"}, "384", false},
		/* Nothing at or above 320: nothing goes. */
		{{"64", "96"}, "96", {"64", "96"}, "96", false},
		/* The removed selection takes the value nearest to 160 that is left. */
		{{"64", "96", "192", "384", "512"}, "512", {"64", "96", "192", "384"}, "192", true},
	};
	for (const Case &c : cases) {
		auto combo = Combo(c.rows, (int)c.rows.indexOf(c.selected));
		CapAudioBitrates({combo.get()});
		EXPECT_EQ(Rows(combo.get()), c.kept) << c.rows.join(",").toStdString();
		EXPECT_EQ(combo->currentText(), c.current) << c.rows.join(",").toStdString();
		EXPECT_EQ(combo->property("changed").toBool(), c.marked) << c.rows.join(",").toStdString();
	}
}

TEST(AudioBitrates, CapTreatsEveryComboAndSkipsEmptyOnes)
{
	auto high = Combo(Wide, 10);
	auto low = Combo(Wide, 1);
	auto empty = Combo({});
	CapAudioBitrates({high.get(), empty.get(), nullptr, low.get()});
	EXPECT_EQ(high->currentText(), "160");
	EXPECT_EQ(low->currentText(), "96");
	EXPECT_EQ(high->count(), 8);
	EXPECT_EQ(low->count(), 8);
	EXPECT_EQ(empty->count(), 0);
	EXPECT_FALSE(empty->property("changed").toBool());
}

TEST(AudioBitrates, SurroundLayouts)
{
	for (const char *layout : {"2.1", "4.0", "4.1", "5.1", "7.1"})
		EXPECT_TRUE(IsSurroundLayout(layout)) << layout;
	for (const char *layout : {"Mono", "Stereo", "", "5.1 ", "7.1.4", "stereo", "5"})
		EXPECT_FALSE(IsSurroundLayout(layout)) << layout;
	EXPECT_FALSE(IsSurroundLayout(nullptr));
}

} // namespace
