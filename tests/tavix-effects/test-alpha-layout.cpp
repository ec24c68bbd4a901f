/* The alpha-layout effect video format: the walk to the "vapc" box, its configuration, and the compositing of one
 * frame into a picture whose alpha is the mask's luma. */

#include "tavix/effects/AlphaLayout.hpp"

#include "effects-fixture.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// Returns the full path, so a call can be nested straight into readVapcBox. The QFile closes when
// it goes out of scope, which puts the bytes on disk before the caller reads them. WriteOnly
// truncates, so one name can be reused for case after case. The open is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
	const QString path = dir.filePath(name);
	QFile file(path);
	EXPECT_TRUE(file.open(QIODevice::WriteOnly));
	file.write(bytes);
	return path;
}

// Mask in the left 360 columns, colour in the next 360, both 640 high. The box tests use it as an
// opaque payload, the config test as valid input.
const QByteArray kConfig = R"({"info":{"aFrame":[0,0,360,640],"rgbFrame":[360,0,360,640]}})";

} // namespace

TEST(AlphaLayoutBox, WalksTopLevelBoxesByTheirSizeRules)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	// 48 bytes in the file: an 8-byte header and 40 bytes of payload, which the walk has to step
	// over.
	const QByteArray tail = box("mdat", QByteArray(40, 'm'));
	// Declared sizes count the header: the "free" box with a 64-bit size spans 16 + 100 = 116
	// bytes, and the walk must land exactly on the "vapc" header after it. Where a bad size ends
	// the walk, a valid "vapc" often follows, so a reader that skipped ahead and resumed would
	// fail. An empty expected value means no payload was found; QByteArray compares null and empty
	// as equal.
	struct Case {
		const char *name;
		QByteArray file;
		QByteArray expected;
	} cases[] = {
		{"vapc first", box("vapc", kConfig) + tail, kConfig},
		{"vapc after other boxes", box("ftyp", "isom0000") + tail + box("vapc", kConfig), kConfig},
		{"first vapc wins", box("vapc", "one") + box("vapc", "two"), "one"},
		{"no vapc", box("ftyp", "isom") + tail, {}},
		{"type differs in case", box("VAPC", kConfig) + box("Vapc", kConfig), {}},
		{"64-bit size skips a box", largeBox("free", QByteArray(100, 'f')) + box("vapc", kConfig), kConfig},
		{"64-bit size vapc", box("ftyp", "isom") + largeBox("vapc", kConfig), kConfig},
		{"size 0 vapc runs to the end", box("ftyp", "isom") + rawHeader(0, "vapc") + kConfig, kConfig},
		{"size 0 other box ends the walk", rawHeader(0, "mdat") + "xxxxxxxx" + box("vapc", kConfig), {}},
		{"size 2 ends the walk", rawHeader(2, "free") + box("vapc", kConfig), {}},
		{"size 7 ends the walk", rawHeader(7, "free") + box("vapc", kConfig), {}},
		{"64-bit size below its header", rawHeader(1, "free") + be64(8) + box("vapc", kConfig), {}},
		{"64-bit size zero", rawHeader(1, "free") + be64(0) + box("vapc", kConfig), {}},
		{"64-bit size past the file", rawHeader(1, "free") + be64(quint64(1) << 62) + box("vapc", kConfig), {}},
		{"32-bit size past the file", rawHeader(0xFFFFFFFFu, "free") + box("vapc", kConfig), {}},
		{"short header", QByteArray("\0\0\0", 3), {}},
		{"short 64-bit size", rawHeader(1, "vapc") + QByteArray("\0\0\0", 3), {}},
		{"truncated vapc gives what remains", rawHeader(200, "vapc") + "{\"in", "{\"in"},
		{"empty file", {}, {}},
	};
	for (const Case &c : cases) {
		const QString path = writeFile(dir, QStringLiteral("case.mp4"), c.file);
		EXPECT_EQ(alphalayout::readVapcBox(path), c.expected) << c.name;
	}
	// A file that cannot be opened gives the same empty result as one without the box.
	EXPECT_TRUE(alphalayout::readVapcBox(dir.filePath(QStringLiteral("missing.mp4"))).isEmpty());
}

TEST(AlphaLayoutBox, RefusesAPayloadOverTheCap)
{
	QTemporaryDir dir;
	// The limit is inclusive: exactly maxConfigBytes comes back whole, while one byte more gives
	// nothing rather than a shortened payload.
	const QByteArray atCap(alphalayout::maxConfigBytes, ' ');
	const QByteArray overCap(alphalayout::maxConfigBytes + 1, ' ');
	EXPECT_EQ(alphalayout::readVapcBox(writeFile(dir, "a.mp4", box("vapc", atCap))).size(), atCap.size());
	EXPECT_TRUE(alphalayout::readVapcBox(writeFile(dir, "b.mp4", box("vapc", overCap))).isEmpty());
	// With size 0 the payload length comes from the end of the file instead of the header, and the
	// same cap has to apply to it.
	EXPECT_TRUE(alphalayout::readVapcBox(writeFile(dir, "c.mp4", rawHeader(0, "vapc") + overCap)).isEmpty());
	/* A 64-bit size claiming gigabytes is refused before anything is read. */
	EXPECT_TRUE(alphalayout::readVapcBox(
			    writeFile(dir, "d.mp4", rawHeader(1, "vapc") + be64(quint64(3) << 30) + kConfig))
			    .isEmpty());
}

TEST(AlphaLayoutConfig, ParsesRectanglesAndRefusesMalformedOnes)
{
	AlphaLayout layout;
	ASSERT_TRUE(alphalayout::parseVapcConfig(kConfig, layout));
	// A successful parse also switches the mode, which starts as Halves.
	EXPECT_EQ(layout.mode, AlphaLayout::Rectangles);
	EXPECT_EQ(layout.alphaRect, QRect(0, 0, 360, 640));
	EXPECT_EQ(layout.rgbRect, QRect(360, 0, 360, 640));
	// QRect::right() is x + width - 1, so 360 + 360 - 1 = 719: the last two numbers are a width
	// and a height, not a corner.
	EXPECT_EQ(layout.rgbRect.right(), 719);

	// Unknown keys and a fifth array element are ignored, 10.9 is cut to 10 rather than rounded to
	// 11, and a negative origin is accepted. Reusing the layout shows that the earlier rectangles
	// are replaced.
	ASSERT_TRUE(alphalayout::parseVapcConfig(
		R"({"v":2,"info":{"w":1,"aFrame":[10.9,20,30,40,99],"rgbFrame":[-5,0,8,8]}})", layout));
	EXPECT_EQ(layout.alphaRect, QRect(10, 20, 30, 40));
	EXPECT_EQ(layout.rgbRect, QRect(-5, 0, 8, 8));

	// Broken JSON, wrong types, missing or short arrays, and sizes that are not positive. The last
	// two hold numbers that still fit in a 32-bit int, so they must be refused by a tighter range
	// check, not by overflow.
	const char *bad[] = {
		"",
		"not json",
		"[1,2,3]",
		"\"info\"",
		"{}",
		R"({"info":[0,0,1,1]})",
		R"({"info":{"aFrame":[0,0,360],"rgbFrame":[360,0,360,640]}})",
		R"({"info":{"rgbFrame":[360,0,360,640]}})",
		R"({"info":{"aFrame":"0,0,1,1","rgbFrame":[360,0,360,640]}})",
		R"({"info":{"aFrame":[0,0,0,640],"rgbFrame":[360,0,360,640]}})",
		R"({"info":{"aFrame":[0,0,360,-1],"rgbFrame":[360,0,360,640]}})",
		R"({"info":{"aFrame":[0,0,"w",640],"rgbFrame":[360,0,360,640]}})",
		R"({"info":{"aFrame":[0,0,360,640],"rgbFrame":[360,0,1e9,640]}})",
		R"({"info":{"aFrame":[2e9,0,360,640],"rgbFrame":[360,0,360,640]}})",
	};
	for (const char *payload : bad) {
		// The preset rectangle reveals a partial write: in several payloads one of the two
		// rectangles is valid, yet a refusal must leave both the mode and the mask rectangle as
		// they were.
		AlphaLayout untouched;
		untouched.alphaRect = QRect(1, 2, 3, 4);
		EXPECT_FALSE(alphalayout::parseVapcConfig(payload, untouched)) << payload;
		EXPECT_EQ(untouched.mode, AlphaLayout::Halves) << payload;
		EXPECT_EQ(untouched.alphaRect, QRect(1, 2, 3, 4)) << payload;
	}
}

TEST(AlphaLayoutCompositing, HalvesGiveAlphaFromTheLeftAndColourFromTheRight)
{
	/* 800 x 600: left half white mask over the top 300 rows, black below; right half a flat colour. */
	QImage frame = sideBySide(QSize(400, 600), QColor(200, 40, 40), 300);
	// The requested width equals the half's width, so nothing is resampled and the colours can be
	// compared exactly.
	const QImage out = alphalayout::compositeFrame(frame, AlphaLayout{}, 400);
	ASSERT_FALSE(out.isNull());
	EXPECT_EQ(out.size(), QSize(400, 600));
	EXPECT_EQ(out.format(), QImage::Format_ARGB32);
	const QColor top = out.pixelColor(200, 100);
	EXPECT_EQ(top.alpha(), 255);
	EXPECT_EQ(top.red(), 200);
	EXPECT_EQ(top.green(), 40);
	const QColor bottom = out.pixelColor(200, 500);
	EXPECT_EQ(bottom.alpha(), 0);
	/* Straight alpha: the colour survives under a transparent mask. */
	EXPECT_EQ(bottom.red(), 200);
	EXPECT_EQ(bottom.blue(), 40);

	/* Scaled to a smaller width, both halves shrink alike. */
	const QImage half = alphalayout::compositeFrame(frame, AlphaLayout{}, 200);
	// 600 rows * 200 / 400 = 300. The mask's edge moves from row 300 to row 150, between the two
	// rows sampled below.
	EXPECT_EQ(half.size(), QSize(200, 300));
	EXPECT_EQ(half.pixelColor(100, 50).alpha(), 255);
	EXPECT_EQ(half.pixelColor(100, 250).alpha(), 0);
}

TEST(AlphaLayoutCompositing, AlphaIsTheBt601LumaOfTheMask)
{
	// Expected values follow 0.299 R + 0.587 G + 0.114 B: pure red gives 76.2, green 149.7, blue
	// 29.1. The weights add up to 1, so grey 128 stays 128. The comparison allows 1 for rounding.
	struct Case {
		QColor mask;
		int alpha;
	} cases[] = {
		{Qt::white, 255},         {Qt::black, 0},          {QColor(255, 0, 0), 76},
		{QColor(0, 255, 0), 150}, {QColor(0, 0, 255), 29}, {QColor(128, 128, 128), 128},
	};
	for (const Case &c : cases) {
		QImage frame(64, 8, QImage::Format_ARGB32);
		QPainter p(&frame);
		p.fillRect(0, 0, 32, 8, c.mask);
		// The same colour half for each mask, so a blue other than 30 would mean the mask's own
		// colour had leaked into the picture.
		p.fillRect(32, 0, 32, 8, QColor(10, 20, 30));
		p.end();
		const QImage out = alphalayout::compositeFrame(frame, AlphaLayout{}, 32);
		ASSERT_FALSE(out.isNull());
		EXPECT_NEAR(out.pixelColor(5, 5).alpha(), c.alpha, 1) << c.mask.name().toStdString();
		EXPECT_EQ(out.pixelColor(5, 5).blue(), 30);
	}
}

TEST(AlphaLayoutCompositing, OddWidthDropsTheLastColumn)
{
	// 801 / 2 = 400, so the halves are columns 0 to 399 and 400 to 799. Column 800 is green: if
	// the colour half were taken from the right edge, the last output column would be green
	// instead of blue.
	QImage frame(801, 10, QImage::Format_ARGB32);
	frame.fill(Qt::white);
	QPainter p(&frame);
	p.fillRect(400, 0, 400, 10, QColor(0, 0, 255));
	p.fillRect(800, 0, 1, 10, QColor(0, 255, 0));
	p.end();
	const QImage out = alphalayout::compositeFrame(frame, AlphaLayout{}, 400);
	ASSERT_EQ(out.size(), QSize(400, 10));
	EXPECT_EQ(out.pixelColor(399, 5), QColor(0, 0, 255));
}

TEST(AlphaLayoutCompositing, RectanglesCutStretchAndClampToTheFrame)
{
	/* A 300 x 100 frame: colour in the left third, a green stripe in the middle, the mask (half size) at the right.
	 */
	QImage frame(300, 100, QImage::Format_ARGB32);
	// Green marks whatever lies outside the two rectangles, so a misplaced cut shows up in the
	// sampled colours.
	frame.fill(Qt::green);
	QPainter p(&frame);
	p.fillRect(0, 0, 100, 100, QColor(250, 100, 0));
	p.fillRect(200, 0, 50, 50, Qt::black);
	p.fillRect(200, 0, 50, 25, Qt::white);
	p.end();

	AlphaLayout layout;
	layout.mode = AlphaLayout::Rectangles;
	layout.rgbRect = QRect(0, 0, 100, 100);
	// The 50 x 50 mask is stretched to the 100 x 100 output, which moves its edge from row 25 to
	// row 50; rows 20 and 80 lie on either side.
	layout.alphaRect = QRect(200, 0, 50, 50);
	const QImage out = alphalayout::compositeFrame(frame, layout, 100);
	ASSERT_EQ(out.size(), QSize(100, 100));
	EXPECT_EQ(out.pixelColor(50, 20), QColor(250, 100, 0, 255));
	EXPECT_EQ(out.pixelColor(50, 80).alpha(), 0);
	EXPECT_EQ(out.pixelColor(50, 80).red(), 250);

	/* A colour rectangle reaching past the frame is cut to the frame's part. */
	layout.rgbRect = QRect(-50, 0, 150, 400);
	const QImage clamped = alphalayout::compositeFrame(frame, layout, 100);
	ASSERT_EQ(clamped.size(), QSize(100, 100));
	EXPECT_EQ(clamped.pixelColor(10, 10), QColor(250, 100, 0, 255));

	/* A rectangle wholly outside the frame skips the frame. */
	layout.rgbRect = QRect(5000, 5000, 100, 100);
	EXPECT_TRUE(alphalayout::compositeFrame(frame, layout, 100).isNull());
}

TEST(AlphaLayoutCompositing, DegenerateSizesSkipTheFrameWithoutThrowing)
{
	QImage frame(800, 600, QImage::Format_ARGB32);
	frame.fill(Qt::gray);
	EXPECT_TRUE(alphalayout::compositeFrame(frame, AlphaLayout{}, 0).isNull());
	EXPECT_TRUE(alphalayout::compositeFrame(frame, AlphaLayout{}, -3).isNull());
	EXPECT_TRUE(alphalayout::compositeFrame(QImage(), AlphaLayout{}, 400).isNull());
	// Half of a width of 1 is 0 columns, so there is no mask or colour to cut.
	EXPECT_TRUE(alphalayout::compositeFrame(QImage(1, 600, QImage::Format_ARGB32), AlphaLayout{}, 400).isNull());

	/* A very wide picture scales to a height below one pixel. */
	QImage wide(4000, 2, QImage::Format_ARGB32);
	wide.fill(Qt::white);
	// Each half is 2000 x 2, and at width 100 that is 0.1 of a row. The uncut picture below comes
	// to 0.05.
	EXPECT_TRUE(alphalayout::compositeFrame(wide, AlphaLayout{}, 100).isNull());
	EXPECT_TRUE(alphalayout::scaleToWidth(wide, 100).isNull());
	/* A very tall one would scale past any sane height. */
	QImage tall(2, 4000, QImage::Format_ARGB32);
	tall.fill(Qt::white);
	// 4000 rows * 400 / 2 would be 800000 rows.
	EXPECT_TRUE(alphalayout::scaleToWidth(tall, 400).isNull());

	// scaleToWidth takes the whole picture without splitting it: 600 * 400 / 800 = 300.
	EXPECT_EQ(alphalayout::scaleToWidth(frame, 400).size(), QSize(400, 300));
	EXPECT_TRUE(alphalayout::scaleToWidth(QImage(), 400).isNull());

	QImage colour(10, 10, QImage::Format_ARGB32);
	colour.fill(Qt::red);
	// Mask and colour must match in size. One extra row is enough for a refusal, and the colour
	// picture, which is changed in place on success, stays as it was.
	EXPECT_FALSE(alphalayout::blendAlphaFromMask(colour, QImage(10, 11, QImage::Format_ARGB32)));
	EXPECT_EQ(colour.pixelColor(0, 0), QColor(Qt::red));
}
