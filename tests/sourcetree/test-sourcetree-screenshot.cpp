/*
 * Takes screenshots through the main window's slots and checks the saved file, or that no path is
 * reported when saving fails. A screenshot is under way while main->screenshotData is set, so the
 * tests wait for it to become null before they read main->lastScreenshotPath. The fixture lends
 * the main window a profile that sends files to a scratch folder. A separate test without a main
 * window writes a JPEG XR file and decodes it again to compare the pixels.
 */
#include "sourcetree-fixture.hpp"

#include "jxr-writer.hpp"
#include "window/ScreenshotObj.hpp"

#include <util/config-file.h>

extern "C" {
#include <JXRGlue.h>
}

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstring>

using namespace sourcetreetest;

class SourceTreeScreenshotTest : public SourceTreeTest {
protected:
	void SetUp() override
	{
		SourceTreeTest::SetUp();
		// A failed ASSERT in the base SetUp only returns from that function, so without this check
		// the code below would go on with a fixture that is half set up.
		if (HasFatalFailure())
			return;
		folder = config.path() + "/shots";
		ASSERT_TRUE(QDir().mkpath(folder));
		profile = config_create((config.path() + "/basic.ini").toUtf8().constData());
		config_set_string(profile, "Output", "Mode", "Simple");
		config_set_string(profile, "SimpleOutput", "FilePath", folder.toUtf8().constData());
		config_set_string(profile, "Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss");
		// The window only borrows the profile; this class closes it in TearDown.
		main->profileConfig = profile;
	}

	void TearDown() override
	{
		// The window lets go of the profile before the base class tears down, and the profile is
		// closed last, so nothing is left pointing at a closed config. The window can be missing
		// if SetUp stopped early.
		if (main)
			main->profileConfig = nullptr;
		SourceTreeTest::TearDown();
		config_close(profile);
	}

	/* Takes a screenshot of the current scene and waits until it is over. */
	void TakeSceneScreenshot()
	{
		QMetaObject::invokeMethod(main.get(), "ScreenshotScene");
		// The slot must have created the screenshot object by the time it returns; otherwise the
		// wait below would succeed at once without a screenshot.
		ASSERT_FALSE(main->screenshotData.isNull());
		ASSERT_TRUE(WaitFor([&]() { return main->screenshotData.isNull(); }));
	}

	QString folder;
	config_t *profile = nullptr;
};

TEST_F(SourceTreeScreenshotTest, SceneScreenshotIsAPngOfTheCanvasSize)
{
	AddBox("box", 64, 32);
	TakeSceneScreenshot();

	const QString path = QString::fromStdString(main->lastScreenshotPath);
	ASSERT_FALSE(path.isEmpty());
	EXPECT_TRUE(path.startsWith(folder));
	EXPECT_TRUE(path.endsWith(".png"));
	EXPECT_TRUE(QFileInfo(path).fileName().startsWith("Screenshot "));

	QImage image(path);
	ASSERT_FALSE(image.isNull());
	// The size is that of the canvas, not of the 64 x 32 box in it.
	EXPECT_EQ(image.size(), QSize(1280, 720));
	EXPECT_FALSE(image.hasAlphaChannel());

	/* A second screenshot gets a name of its own. */
	TakeSceneScreenshot();
	// The name format is no finer than a second, so two quick screenshots can format to the same
	// name and must still end up in different files.
	EXPECT_NE(QString::fromStdString(main->lastScreenshotPath), path);
	EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(main->lastScreenshotPath)));
}

TEST_F(SourceTreeScreenshotTest, OneScreenshotAtATime)
{
	QMetaObject::invokeMethod(main.get(), "Screenshot");
	QPointer<ScreenshotObj> first = main->screenshotData;
	ASSERT_FALSE(first.isNull());
	QMetaObject::invokeMethod(main.get(), "ScreenshotScene");
	// A request made while one is running is dropped: the object is still the first one.
	EXPECT_EQ(main->screenshotData.data(), first.data());
	ASSERT_TRUE(WaitFor([&]() { return main->screenshotData.isNull(); }));

	/* No item selected: nothing starts. */
	tree->selectionModel()->clearSelection();
	QMetaObject::invokeMethod(main.get(), "ScreenshotSelectedSource");
	EXPECT_TRUE(main->screenshotData.isNull());
}

TEST_F(SourceTreeScreenshotTest, FailuresAreNotReportedAsSaved)
{
	struct Case {
		const char *name;
		std::function<void()> prepare;
	};
	const Case cases[] = {
		{"missing folder",
		 [this]() {
			 config_set_string(profile, "SimpleOutput", "FilePath",
					   (folder + "/missing/deeper").toUtf8().constData());
		 }},
		{"unwritable file",
		 [this]() {
			 /* A folder already has the name the file would get: the write fails. */
			 config_set_string(profile, "Output", "FilenameFormatting", "fixed");
			 config_set_bool(profile, "Output", "OverwriteIfExists", true);
			 ASSERT_TRUE(QDir().mkpath(folder + "/Screenshot fixed.png"));
		 }},
		{"zero-sized source",
		 [this]() {
			 zoz_sceneitem_t *item = AddBox("empty", 0, 0);
			 SelectRows({"empty"});
			 (void)item;
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		dockstest::BoxAnswerer answerer("OK");
		// Emptied for each case, so a path found afterwards can only come from this case.
		main->lastScreenshotPath.clear();
		c.prepare();
		if (std::string(c.name) == "zero-sized source")
			QMetaObject::invokeMethod(main.get(), "ScreenshotSelectedSource");
		else
			QMetaObject::invokeMethod(main.get(), "ScreenshotScene");
		// This also holds at once when the request was refused and no object was made.
		ASSERT_TRUE(WaitFor([&]() { return main->screenshotData.isNull(); }));
		Settle();
		EXPECT_TRUE(main->lastScreenshotPath.empty());
	}
}

namespace {

/* Decodes a JPEG XR file; false when it cannot be read. */
bool DecodeJxr(const std::string &path, int &width, int &height, bool &halfRgba, std::vector<uint8_t> &pixels)
{
	PKImageDecode *decoder = nullptr;
	if (Failed(PKCodecFactory_CreateDecoderFromFile(path.c_str(), &decoder)))
		return false;
	I32 w = 0, h = 0;
	decoder->GetSize(decoder, &w, &h);
	PKPixelFormatGUID format;
	decoder->GetPixelFormat(decoder, &format);
	width = w;
	height = h;
	// Pixel formats are GUID structs, so they are compared byte by byte.
	halfRgba = memcmp(&format, &GUID_PKPixelFormat64bppRGBAHalf, sizeof(format)) == 0;
	/* The alpha plane is only decoded when asked for. */
	decoder->WMP.wmiSCP.uAlphaMode = decoder->WMP.bHasAlpha ? 2 : 0;
	// Four channels of two bytes make 8 bytes a pixel, so 5 x 3 pixels take 120 bytes in rows of
	// 40. Casting first keeps the product out of 32-bit arithmetic.
	pixels.assign((size_t)w * h * 8, 0);
	PKRect rect = {0, 0, w, h};
	ERR err = decoder->Copy(decoder, &rect, pixels.data(), (U32)w * 8);
	// Released before the result is looked at, so a failed copy does not leak the decoder.
	decoder->Release(&decoder);
	return !Failed(err);
}

} // namespace

TEST(JxrWriter, WritesLosslessHalfFloatRgba)
{
	ScratchConfig scratch;
	const std::string path = (scratch.path() + "/picture.jxr").toStdString();

	const uint32_t cx = 5, cy = 3;
	std::vector<uint16_t> half(cx * cy * 4);
	const uint16_t values[] = {0x0000, 0x3800, 0x3C00, 0x4000, 0x3555, 0x4900};
	// Every fourth value is alpha, fixed at 0x3C00, which is 1.0 as a half float. The others cycle
	// through the six values by index, so pixel 0 gets entries 0, 1, 2 and pixel 1 gets entries 4,
	// 5, 0. Neighbouring pixels differ, and a swapped channel or a shifted row would show.
	for (size_t i = 0; i < half.size(); i++)
		half[i] = (i % 4 == 3) ? 0x3C00 : values[i % 6];
	ASSERT_TRUE(SaveJxr(path.c_str(), reinterpret_cast<const uint8_t *>(half.data()), cx, cy));

	int width = 0, height = 0;
	bool halfRgba = false;
	std::vector<uint8_t> pixels;
	ASSERT_TRUE(DecodeJxr(path, width, height, halfRgba, pixels));
	EXPECT_EQ(width, (int)cx);
	EXPECT_EQ(height, (int)cy);
	EXPECT_TRUE(halfRgba);
	// Lossless means the same bits, so the 120 bytes are compared exactly, without a tolerance.
	EXPECT_EQ(0, memcmp(pixels.data(), half.data(), pixels.size()));

	EXPECT_FALSE(SaveJxr((scratch.path() + "/no/such/folder/x.jxr").toUtf8().constData(),
			     reinterpret_cast<const uint8_t *>(half.data()), cx, cy));
	EXPECT_FALSE(SaveJxr("", reinterpret_cast<const uint8_t *>(half.data()), cx, cy));
}
