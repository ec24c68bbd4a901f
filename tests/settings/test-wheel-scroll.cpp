/* The mouse wheel over the settings pages: over a control without the keyboard focus it scrolls the page and leaves
 * the value; a control with the focus keeps the wheel. */

#include "test-frame-fixture.hpp"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace settingsframetest;

namespace {

/* One notch of the wheel (down) over the middle of `widget`. */
void WheelDown(QWidget *widget)
{
	const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
	QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
			  Qt::NoScrollPhase, false);
	QApplication::sendEvent(widget, &event);
}

/* The control's value as a number, whatever its kind. */
double ValueOf(QWidget *control)
{
	if (auto *combo = qobject_cast<QComboBox *>(control))
		return combo->currentIndex();
	if (auto *spin = qobject_cast<QDoubleSpinBox *>(control))
		return spin->value();
	return qobject_cast<QSlider *>(control)->value();
}

} // namespace

TEST_F(SettingsFrameTest, TheWheelScrollsThePageOverControlsWithoutFocus)
{
	Open();
	/* Short enough that the general page scrolls. */
	dialog->resize(900, 420);
	dialog->activateWindow();
	ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
	auto *page = dialog->findChild<QScrollArea *>("scrollArea_2");
	ASSERT_NE(page, nullptr);
	QScrollBar *scroll = page->verticalScrollBar();
	ASSERT_GT(scroll->maximum(), 0) << "the page does not scroll at this size";

	/* A row a page builds after the dialog was made is watched as well. */
	auto *slider = new QSlider(Qt::Horizontal);
	slider->setObjectName("lateSlider");
	slider->setRange(0, 100);
	slider->setValue(50);
	page->widget()->layout()->addWidget(slider);
	slider->show();
	QCoreApplication::processEvents();

	QWidget *controls[] = {dialog->ui->language, dialog->ui->snapDistance, dialog->ui->multiviewLayout, slider};
	for (QWidget *control : controls) {
		SCOPED_TRACE(control->objectName().toStdString());
		page->ensureWidgetVisible(control);
		scroll->setValue(scroll->minimum());
		dialog->ui->listWidget->setFocus();
		ClearMarks();
		const double before = ValueOf(control);

		WheelDown(control);
		EXPECT_EQ(ValueOf(control), before) << "the wheel changed a control the user did not pick";
		EXPECT_GT(scroll->value(), scroll->minimum()) << "the page did not scroll";
		EXPECT_FALSE(control->hasFocus()) << "the wheel gave the control the focus";
		EXPECT_FALSE(dialog->generalChanged);

		control->setFocus();
		ASSERT_TRUE(control->hasFocus());
		WheelDown(control);
		EXPECT_NE(ValueOf(control), before) << "a focused control lost the wheel";
	}
}
