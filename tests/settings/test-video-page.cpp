/* The video page of the settings dialog: the scaled-size ladder and the output size it keeps or replaces, the
 * invalid-resolution notice, aspect labels, frame-rate rows and the downscale filter's unavailable row. */

#include "test-audio-video-fixture.hpp"

#include "settings/settings-helpers.hpp"
#include "util/message-boxes.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>

using namespace avtest;

namespace {

// Tests put values into the profile, open the dialog on them, edit its widgets and then read
// either the widgets or the profile. Anything written to the profile after opening would not be
// what the page loaded.
class VideoPageTest : public SettingsDialogTest {
protected:
	void SetSizes(uint64_t baseCX, uint64_t baseCY, uint64_t outCX, uint64_t outCY)
	{
		config_set_uint(profile, "Video", "BaseCX", baseCX);
		config_set_uint(profile, "Video", "BaseCY", baseCY);
		config_set_uint(profile, "Video", "OutputCX", outCX);
		config_set_uint(profile, "Video", "OutputCY", outCY);
	}

	// Keeps the order of the list, which the ladder test compares as well as the content.
	static QStringList Rows(QComboBox *combo)
	{
		QStringList rows;
		for (int i = 0; i < combo->count(); i++)
			rows.append(combo->itemText(i));
		return rows;
	}

	/* Types `text` into the edit field of `combo` as a user would, replacing what is there. */
	static void Type(QComboBox *combo, const QString &text)
	{
		combo->lineEdit()->selectAll();
		combo->lineEdit()->insert(text);
	}
};

TEST_F(VideoPageTest, LadderKeepsAnOutputOfTheSameAspect)
{
	SetSizes(1920, 1080, 1280, 720);
	Open();

	// The base is divided by steps from 1 to 3, then widths are cut to a multiple of 4 and heights
	// to an even number. For example 1920 / 1.75 = 1097.1 becomes 1096, and 1080 / 1.75 = 617.1
	// becomes 616.
	const QStringList ladder = {"1920x1080", "1536x864", "1440x810", "1280x720", "1152x648", "1096x616",
				    "960x540",   "852x480",  "768x432",  "696x392",  "640x360"};
	EXPECT_EQ(Rows(ui().outputResolution), ladder);
	EXPECT_EQ(ui().outputResolution->currentText(), "1280x720");
	EXPECT_EQ(ui().baseResolution->currentText(), "1920x1080");
	/* The screens' sizes and the two common ones, each once. */
	QStringList bases = Rows(ui().baseResolution);
	EXPECT_EQ(bases.count("1920x1080"), 1);
	EXPECT_EQ(bases.count("1280x720"), 1);
	// removeDuplicates() returns how many entries it dropped, so zero means that every size was
	// listed once.
	EXPECT_EQ(bases.removeDuplicates(), 0);
	EXPECT_FALSE(dialog->videoChanged);
	EXPECT_FALSE(IsWidgetMarkedChanged(ui().outputResolution));
	EXPECT_FALSE(ApplyEnabled());
	// The filter only matters when the output is scaled, which holds here because 1280x720 differs
	// from the base.
	EXPECT_TRUE(ui().downscaleFilter->isEnabled());
}

TEST_F(VideoPageTest, NewBaseOfAnotherAspectPicksTheClosestPixelCount)
{
	SetSizes(1920, 1080, 1280, 720);
	Open();

	// The old output has 921,600 pixels. In the new ladder 1024x818 has 837,632, nearer than
	// 1280x1024 with 1,310,720 or 960x768 with 737,280. The height is 1024 / 1.25 = 819.2, cut to
	// the even 818.
	Type(ui().baseResolution, "1280x1024");
	EXPECT_EQ(ui().outputResolution->currentText(), "1024x818");
	EXPECT_TRUE(IsWidgetMarkedChanged(ui().outputResolution));
	EXPECT_TRUE(dialog->videoChanged);
	// 1280 and 1024 share the divisor 256, which leaves 5:4.
	EXPECT_EQ(ui().baseAspect->text(), QTStr("AspectRatio").arg(5).arg(4));

	dialog->SaveVideoSettings();
	EXPECT_EQ(config_get_uint(profile, "Video", "BaseCX"), 1280u);
	EXPECT_EQ(config_get_uint(profile, "Video", "BaseCY"), 1024u);
	EXPECT_EQ(config_get_uint(profile, "Video", "OutputCX"), 1024u);
	EXPECT_EQ(config_get_uint(profile, "Video", "OutputCY"), 818u);
}

TEST_F(VideoPageTest, InvalidTextShowsTheNoticeAndMarksNothing)
{
	SetSizes(1920, 1080, 1280, 720);
	Open();

	// One below the smallest accepted width of 32, so the text has the right form but is out of
	// range.
	Type(ui().baseResolution, "31x1080");
	EXPECT_EQ(ui().videoMsg->text(), QTStr("Basic.Settings.Video.InvalidResolution"));
	EXPECT_FALSE(dialog->videoChanged);
	EXPECT_FALSE(ApplyEnabled());

	/* A save of the page keeps the stored size rather than writing the text. */
	dialog->SaveVideoSettings();
	EXPECT_EQ(config_get_uint(profile, "Video", "BaseCX"), 1920u);

	Type(ui().baseResolution, "1920x1080");
	EXPECT_TRUE(ui().videoMsg->text().isEmpty());
	// Typing the stored size again still counts as a change, since the page does not compare the
	// text with the profile.
	EXPECT_TRUE(dialog->videoChanged);
	// The output size outlived the invalid text, so the failed parse did not rebuild the list from
	// a zero size.
	EXPECT_EQ(ui().outputResolution->currentText(), "1280x720");
}

TEST_F(VideoPageTest, AspectLabels)
{
	struct Case {
		uint64_t cx, cy;
		int x, y;
	};
	// Ratios are reduced by the common divisor: 1366x768 gives 683:384. 2560x1600 would reduce to
	// 8:5 but is shown under its customary name 16:10.
	const Case cases[] = {{2560, 1600, 16, 10}, {1366, 768, 683, 384}, {1920, 1080, 16, 9}, {1280, 1024, 5, 4}};
	for (const Case &c : cases) {
		SetSizes(c.cx, c.cy, c.cx, c.cy);
		Open();
		EXPECT_EQ(ui().baseAspect->text(), QTStr("AspectRatio").arg(c.x).arg(c.y)) << c.cx << "x" << c.cy;
		EXPECT_EQ(ui().scaledAspect->text(), QTStr("AspectRatio").arg(c.x).arg(c.y)) << c.cx << "x" << c.cy;
		// Closes the dialog so that the next round loads the newly stored sizes.
		dialog.reset();
	}
}

TEST_F(VideoPageTest, FrameRateRowsFromStoredValues)
{
	struct Case {
		uint64_t type;
		const char *common;
		int typeRow, commonRow;
	};
	// Stored types 3 and 7 have no row and fall back to row 0. The common rate "31" is not offered
	// and selects row 4, the same row as "29.97".
	const Case cases[] = {{0, "60", 0, 9}, {1, "29.97", 1, 4}, {2, "31", 2, 4}, {3, "10", 0, 0}, {7, "48", 0, 6}};
	for (const Case &c : cases) {
		config_set_uint(profile, "Video", "FPSType", c.type);
		config_set_string(profile, "Video", "FPSCommon", c.common);
		config_set_uint(profile, "Video", "FPSInt", 50);
		config_set_uint(profile, "Video", "FPSNum", 60000);
		config_set_uint(profile, "Video", "FPSDen", 1001);
		Open();
		EXPECT_EQ(ui().fpsType->currentIndex(), c.typeRow) << c.type;
		// The stacked pages have to follow the type list, or the user would see the input fields
		// of another type.
		EXPECT_EQ(ui().fpsTypes->currentIndex(), c.typeRow) << c.type;
		EXPECT_EQ(ui().fpsCommon->currentIndex(), c.commonRow) << c.common;
		EXPECT_EQ(ui().fpsInteger->value(), 50);
		EXPECT_EQ(ui().fpsNumerator->value(), 60000);
		EXPECT_EQ(ui().fpsDenominator->value(), 1001);
		EXPECT_FALSE(dialog->videoChanged);
		dialog.reset();
	}
}

TEST_F(VideoPageTest, SaveWritesTheEditedFrameRateOnly)
{
	config_set_uint(profile, "Video", "FPSType", 1);
	config_set_string(profile, "Video", "FPSCommon", "31");
	Open();

	dialog->SaveVideoSettings();
	// The list cannot show "31" and has another row selected, so writing that row without an edit
	// would silently replace the stored rate.
	EXPECT_EQ(Read(profile, "Video", "FPSCommon"), "31");

	// Row 2 is the fraction: 24000 / 1001 is about 23.976 frames per second.
	ui().fpsType->setCurrentIndex(2);
	ui().fpsNumerator->setValue(24000);
	ui().fpsDenominator->setValue(1001);
	EXPECT_EQ(ui().fpsTypes->currentIndex(), 2);
	dialog->SaveVideoSettings();
	EXPECT_EQ(config_get_uint(profile, "Video", "FPSType"), 2u);
	EXPECT_EQ(config_get_uint(profile, "Video", "FPSNum"), 24000u);
	EXPECT_EQ(config_get_uint(profile, "Video", "FPSDen"), 1001u);
	// Only the fields that were edited are written. The whole-number rate was never set or
	// touched, so its key stays absent.
	EXPECT_EQ(Read(profile, "Video", "FPSInt"), "<unset>");
	EXPECT_EQ(Read(profile, "Video", "FPSCommon"), "31");
}

TEST_F(VideoPageTest, UnscaledOutputKeepsTheStoredFilterBehindTheUnavailableRow)
{
	SetSizes(1920, 1080, 1920, 1080);
	config_set_string(profile, "Video", "ScaleType", "lanczos");
	Open();

	// Without scaling the list shrinks to one disabled row. That row carries the stored filter as
	// its data, so reading the current data still gives "lanczos".
	ASSERT_EQ(ui().downscaleFilter->count(), 1);
	EXPECT_FALSE(ui().downscaleFilter->isEnabled());
	EXPECT_EQ(ui().downscaleFilter->currentData().toString(), "lanczos");

	/* Choosing a scaled size brings the four filters back with the stored one selected. */
	ui().outputResolution->setCurrentIndex(ui().outputResolution->findText("1280x720"));
	EXPECT_TRUE(ui().downscaleFilter->isEnabled());
	EXPECT_EQ(ui().downscaleFilter->count(), 4);
	EXPECT_EQ(ui().downscaleFilter->currentData().toString(), "lanczos");
}

TEST_F(VideoPageTest, UnknownFilterShowsBicubic)
{
	SetSizes(1920, 1080, 1280, 720);
	// The name is matched with case, so the capital L makes it unknown.
	config_set_string(profile, "Video", "ScaleType", "Lanczos");
	Open();
	EXPECT_EQ(ui().downscaleFilter->currentData().toString(), "bicubic");
}

} // namespace
