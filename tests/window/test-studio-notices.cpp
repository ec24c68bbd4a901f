/* The studio's notices (a recording, replay buffer or screenshot saved) with the studio inside the service frame,
 * whose status strip stands in for the studio's hidden status bar. */

#include "framed-window-fixture.hpp"

#include "tavix/TavixBasic.hpp"
#include "ui_TavixBasic.h"
#include "util/message-boxes.hpp"

#include <QLabel>
#include <QTimer>

namespace {

class StudioNotices : public windowtest::FramedWindowTest {
protected:
	void BuildWindow() override
	{
		BuildFramed(QRect(0, 0, 1280, 720), [] {});
		frame->setUpStatusStrip();
	}

	/* The frame's running single-shot timers of `ms`. */
	int RunningTimers(int ms) const
	{
		int count = 0;
		for (QTimer *timer : frame->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
			count += timer->isActive() && timer->isSingleShot() && timer->interval() == ms;
		return count;
	}
};

} // namespace

TEST_F(StudioNotices, ShowOnTheFramesStripForTenSeconds)
{
	QLabel *message = frame->Form()->message;
	for (const char *key : {"Basic.StatusBar.RecordingSavedTo", "Basic.StatusBar.ReplayBufferSavedTo",
				"Basic.StatusBar.ScreenshotSavedTo"}) {
		SCOPED_TRACE(key);
		const QString notice = TranslateQStr(key).arg(QStringLiteral("/videos/2026-12-27 23-10-00.mkv"));
		main->ShowStatusMessage(notice);
		EXPECT_EQ(message->text(), notice);
		EXPECT_EQ(RunningTimers(10000), 1) << "the notice is cleared after 10 s";
	}
}
