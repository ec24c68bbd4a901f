/* A picture of the overlay playing an alpha-layout donation over a studio-like window, for a person to look at: runs
 * only when TAVIX_GIFTS_SHOT names the file to write (gift-effect-x11.sh, also run by ctest on a virtual X server,
 * where the decoder's frames must be converted without a GPU). */

#include "gifts-fixture.hpp"

#include "effects-fixture.hpp"

#include "tavix/effects/EffectPlayback.hpp"
#include "tavix/effects/EffectWidget.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTest>

TEST_F(GiftsFixture, ShotOfTheOverlayPlayingADonation)
{
	const QString target = qEnvironmentVariable("TAVIX_GIFTS_SHOT");
	if (target.isEmpty())
		GTEST_SKIP() << "TAVIX_GIFTS_SHOT is not set";
	if (!haveFfmpeg())
		GTEST_SKIP() << "ffmpeg is needed to make the effect video";
	QDir().mkpath(file(QString()));
	ASSERT_TRUE(makeEffectVideo(file("fx.mp4"), 320, 240, "0xE05A28", 32));
	ASSERT_TRUE(appendBytes(file("fx.mp4"),
				box("vapc", R"({"info":{"aFrame":[352,0,320,240],"rgbFrame":[0,0,320,240]}})")));
	ASSERT_TRUE(seedAsset(*downloader, "https://effects.test/fx.mp4", file("fx.mp4")));

	/* The studio's frame: a preview of a scene on the left, the chat column on the right. */
	QWidget studio;
	studio.setStyleSheet("background: rgb(31, 36, 48);");
	studio.resize(1100, 680);
	auto *row = new QHBoxLayout(&studio);
	auto *preview = new QLabel(&studio);
	QImage scene(640, 360, QImage::Format_RGB32);
	QPainter p(&scene);
	QLinearGradient sky(0, 0, 0, 360);
	sky.setColorAt(0, QColor(40, 90, 160));
	sky.setColorAt(1, QColor(230, 180, 120));
	p.fillRect(scene.rect(), sky);
	p.setPen(Qt::white);
	p.setFont(QFont("Sans", 28, QFont::Bold));
	p.drawText(scene.rect(), Qt::AlignCenter, "LIVE");
	p.end();
	preview->setPixmap(QPixmap::fromImage(scene));
	row->addWidget(preview, 1);
	auto *chat = new QWidget(&studio);
	chat->setFixedWidth(420);
	chat->setStyleSheet("background: rgb(20, 22, 28);");
	row->addWidget(chat);
	auto *overlay = new EffectWidget(chat, downloader.get());
	overlay->setGeometry(10, 40, 400, 600);
	overlay->hide();
	QObject::connect(overlay, &EffectWidget::on_play, overlay, &QWidget::show);
	studio.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&studio));

	auto gift = donation(QStringLiteral("별빛시청자"), "https://effects.test/fx.mp4", 1500, 7);
	gift->effectFormat = 2;
	/* Taken while a composited frame is on screen: the effect lasts under a second. */
	QPixmap shot;
	int frames = 0;
	QImage composited;
	QObject::connect(overlay->media(), &EffectPlayback::videoFrameReady, [&](const QImage &picture) {
		if (++frames != 3)
			return;
		composited = picture;
		studio.repaint();
		QCoreApplication::processEvents();
		shot = QGuiApplication::platformName() == "xcb"
			       ? QGuiApplication::primaryScreen()->grabWindow(studio.winId())
			       : studio.grab();
	});
	overlay->addEffect(gift);
	ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }, 20000));
	ASSERT_FALSE(shot.isNull());
	/* The effect's colour, opaque where the mask is white (the top half) and clear where it is black: a blank
	 * picture means the decoder's frames were not converted. */
	ASSERT_FALSE(composited.isNull());
	const QColor top = composited.pixelColor(composited.width() / 2, composited.height() / 4);
	EXPECT_EQ(top.alpha(), 255);
	EXPECT_NEAR(top.red(), 0xE0, 24);
	EXPECT_NEAR(top.green(), 0x5A, 24);
	EXPECT_NEAR(top.blue(), 0x28, 24);
	EXPECT_EQ(composited.pixelColor(composited.width() / 2, composited.height() * 3 / 4).alpha(), 0);
	ASSERT_TRUE(shot.save(target));
}
