/* The wizard's video page: the canvas size the tests start from and the frame-rate preference. */

#include "AutoConfig.hpp"

#include "util/message-boxes.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

// Builds two lists whose entries carry their value as item data, then turns the selected entries
// into wizard fields when the user moves on. A canvas size travels as one packed integer, so the
// packing in the constructor and the unpacking in validatePage must change together. The
// frame-rate choice becomes a specific rate plus a high-rate preference, which the test stages
// read later.
AutoConfigVideoPage::AutoConfigVideoPage(QWidget *parent) : QWizardPage(parent)
{
	setObjectName("AutoConfigVideoPage");
	resize(470, 300);
	auto *layout = new QVBoxLayout(this);
	layout->setObjectName("verticalLayout");
	auto *form = new QFormLayout();
	form->setObjectName("formLayout_2");
	form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
	form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
	layout->addLayout(form);

	auto *canvasLabel = new QLabel(QTStr("Basic.Settings.Video.BaseResolution"), this);
	canvasLabel->setObjectName("label");
	canvasRes = new QComboBox(this);
	canvasRes->setObjectName("canvasRes");
	canvasLabel->setBuddy(canvasRes);
	form->setWidget(0, QFormLayout::LabelRole, canvasLabel);
	form->setWidget(0, QFormLayout::FieldRole, canvasRes);

	auto *fpsLabel = new QLabel(QTStr("Basic.Settings.Video.FPS"), this);
	fpsLabel->setObjectName("label_3");
	fps = new QComboBox(this);
	fps->setObjectName("fps");
	fpsLabel->setBuddy(fps);
	form->setWidget(2, QFormLayout::LabelRole, fpsLabel);
	form->setWidget(2, QFormLayout::FieldRole, fps);
	form->setItem(3, QFormLayout::LabelRole, new QSpacerItem(87, 17, QSizePolicy::Fixed, QSizePolicy::Minimum));

	auto *warning = new QLabel(QTStr("Basic.AutoConfig.VideoPage.CanvasExplanation"), this);
	warning->setObjectName("warningLabel");
	warning->setWordWrap(true);
	warning->setProperty("class", "text-warning");
	layout->addWidget(warning);
	layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

	setTitle(QTStr("Basic.AutoConfig.VideoPage"));
	setSubTitle(QTStr("Basic.AutoConfig.VideoPage.SubTitle"));

	// Zeroed first, so the fields hold 0 if the call fills in nothing.
	zoz_video_info ovi = {};
	zoz_get_video_info(&ovi);

	QString current = autoconfig::FormatFrameRate((int)ovi.fps_num, (int)ovi.fps_den);
	fps->addItem(QTStr("Basic.AutoConfig.VideoPage.FPS.PreferHighFPS"), (int)AutoConfig::FPSType::PreferHighFPS);
	fps->addItem(QTStr("Basic.AutoConfig.VideoPage.FPS.PreferHighRes"), (int)AutoConfig::FPSType::PreferHighRes);
	fps->addItem(QTStr("Basic.AutoConfig.VideoPage.FPS.UseCurrent").arg(current),
		     (int)AutoConfig::FPSType::UseCurrent);
	fps->addItem(QStringLiteral("30"), (int)AutoConfig::FPSType::FPS30);
	fps->addItem(QStringLiteral("60"), (int)AutoConfig::FPSType::FPS60);
	fps->setCurrentIndex(0);

	// Width goes in the upper 16 bits and height in the lower: 1920x1080 becomes 125830200. Height
	// must stay below 65536 and width below 32768 to fit.
	auto encode = [](int cx, int cy) { return cx * 65536 + cy; };
	// A canvas lower than 240 lines, including an unset height of 0, is not offered, and the first
	// display then becomes the default.
	if (ovi.base_height >= 240)
		canvasRes->addItem(QTStr("Basic.AutoConfig.VideoPage.BaseResolution.UseCurrent")
					   .arg(ovi.base_width)
					   .arg(ovi.base_height),
				   encode((int)ovi.base_width, (int)ovi.base_height));
	int number = 1;
	for (QScreen *screen : QGuiApplication::screens()) {
		QSize size = screen->size();
		double ratio = screen->devicePixelRatio();
		// Qt reports sizes in scaled units, so they are converted to real pixels: 1536x864 at a
		// ratio of 1.25 gives 1920x1080.
		int cx = (int)std::round(size.width() * ratio);
		int cy = (int)std::round(size.height() * ratio);
		canvasRes->addItem(
			QTStr("Basic.AutoConfig.VideoPage.BaseResolution.Display").arg(number).arg(cx).arg(cy),
			encode(cx, cy));
		number++;
	}
	canvasRes->addItem(QStringLiteral("%1x%2").arg(1920).arg(1080), encode(1920, 1080));
	canvasRes->addItem(QStringLiteral("%1x%2").arg(1280).arg(720), encode(1280, 720));
	canvasRes->setCurrentIndex(0);
}

// Recording needs no service, so it skips the stream page and goes straight to the tests.
int AutoConfigVideoPage::nextId() const
{
	return Wizard()->type == AutoConfig::Type::Recording ? AutoConfig::TestPage : AutoConfig::StreamPage;
}

// Copies the choices into the wizard and always lets the user continue.
bool AutoConfigVideoPage::validatePage()
{
	AutoConfig *wiz = Wizard();
	int data = canvasRes->currentData().toInt();
	// Reverses the packing: 125830200 shifted right by 16 is 1920, and its low 16 bits are 1080.
	wiz->baseResolutionCX = data >> 16;
	wiz->baseResolutionCY = data & 0xFFFF;
	wiz->fpsType = (AutoConfig::FPSType)fps->currentData().toInt();

	zoz_video_info ovi = {};
	zoz_get_video_info(&ovi);
	switch (wiz->fpsType) {
	case AutoConfig::FPSType::PreferHighFPS:
		// A rate of 0/0 leaves the tests free to try several rates; preferHighFPS then sways the
		// final pick.
		wiz->specificFPSNum = 0;
		wiz->specificFPSDen = 0;
		wiz->preferHighFPS = true;
		break;
	case AutoConfig::FPSType::PreferHighRes:
		wiz->specificFPSNum = 0;
		wiz->specificFPSDen = 0;
		wiz->preferHighFPS = false;
		break;
	case AutoConfig::FPSType::UseCurrent:
		// Kept as a fraction, so a rate such as 30000/1001 is not rounded.
		wiz->specificFPSNum = (int)ovi.fps_num;
		wiz->specificFPSDen = (int)ovi.fps_den;
		wiz->preferHighFPS = false;
		break;
	case AutoConfig::FPSType::FPS30:
		wiz->specificFPSNum = 30;
		wiz->specificFPSDen = 1;
		wiz->preferHighFPS = false;
		break;
	case AutoConfig::FPSType::FPS60:
		wiz->specificFPSNum = 60;
		wiz->specificFPSDen = 1;
		wiz->preferHighFPS = false;
		break;
	}
	return true;
}
