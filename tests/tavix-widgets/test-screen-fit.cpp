/* The service's windows on a screen smaller than their forms: each stays inside the screen's available area, and a
 * form taller than the area scrolls inside its window instead of being cut. */

#include "tavix/broadcast/CastSetPage.hpp"
#include "tavix/broadcast/MCSettingWindow.hpp"
#include "tavix/chat/ChatUserWindow.hpp"
#include "tavix/items/ItemInfoWindow.hpp"
#include "tavix/items/ItemListUpAdWindow.hpp"
#include "tavix/items/ItemViewPlusWindow.hpp"
#include "tavix/items/ItemWindow.hpp"
#include "tavix/items/VozoRecordWindow.hpp"
#include "tavix/moderation/BlockWindow.hpp"
#include "tavix/moderation/HonorInfoWindow.hpp"
#include "tavix/moderation/ManagerWindow.hpp"
#include "tavix/moderation/MyInfoWindow.hpp"
#include "tavix/moderation/NameCardWindow.hpp"
#include "tavix/moderation/ReportWindow.hpp"
#include "tavix/update/DownloadWindows.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace {

TEST(ScreenFit, AWindowIsBroughtInsideTheArea)
{
	const QRect area(0, 0, 1280, 680);
	struct Case {
		const char *what;
		QRect wanted, fitted;
	} cases[] = {
		{"inside already", {100, 100, 390, 500}, {100, 100, 390, 500}},
		{"taller than the area", {100, 50, 390, 824}, {100, 0, 390, 680}},
		{"past the right and bottom edges", {1100, 500, 390, 300}, {890, 380, 390, 300}},
		{"above and left of the area", {-50, -20, 300, 200}, {0, 0, 300, 200}},
		{"larger both ways", {10, 10, 2000, 1000}, {0, 0, 1280, 680}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(FitInsideArea(c.wanted, area), c.fitted) << c.what;
	EXPECT_EQ(FitInsideArea({5, 5, 2000, 1000}, QRect()), QRect(5, 5, 2000, 1000)) << "no area";
}

TEST(ScreenFit, ServiceWindowsStayInsideASmallScreen)
{
	QScreen *screen = QGuiApplication::primaryScreen();
	ASSERT_NE(screen, nullptr);
	const QRect area = screen->availableGeometry();
	/* The offscreen screen is smaller than a laptop's: every form below asks for more height than some of them. */
	ASSERT_LT(area.height(), 824);

	QWidget parent;
	parent.setGeometry(area);
	parent.show();
	const std::pair<const char *, std::function<QWidget *()>> windows[] = {
		{"viewer list", [&] { return new ChatUserWindow(&parent); }},
		{"honour grades", [&] { return new HonorInfoWindow(&parent); }},
		{"MC setting", [&] { return new MCSettingWindow(&parent); }},
		{"name card", [&] { return new NameCardWindow(&parent); }},
		{"block", [&] { return new BlockWindow(&parent); }},
		{"report", [&] { return new ReportWindow(&parent); }},
		{"managers", [&] { return new ManagerWindow(&parent); }},
		{"own profile menu", [&] { return new MyInfoWindow(&parent); }},
		{"stored lives", [&] { return new VozoRecordWindow(&parent); }},
		{"items", [&] { return new ItemWindow(&parent); }},
		{"list-up ad", [&] { return new ItemListUpAdWindow(&parent, QString(), QString()); }},
		{"viewer boost", [&] { return new ItemViewPlusWindow(&parent); }},
		{"item info", [&] { return new ItemInfoWindow(&parent); }},
		{"live settings", [&] { return new CastSetPage(&parent); }},
		{"manual download", [&] { return new ManualDownloadWindow(&parent); }},
	};
	for (const auto &[what, make] : windows) {
		std::unique_ptr<QWidget> window(make());
		/* Placed partly past the bottom right corner, as a caller beside the frame's edge would. */
		window->move(area.right() - 100, area.bottom() - 100);
		window->show();
		QTest::qWait(20);
		/* Its frame too (the offscreen screen's windows have a border). */
		const QRect framed = window->frameGeometry(), shown = window->geometry();
		EXPECT_TRUE(area.contains(framed)) << what << ": " << framed.x() << "," << framed.y() << " "
						   << framed.width() << "x" << framed.height();
		/* Nothing inside is squeezed below its minimum: what does not fit scrolls. */
		if (QLayout *layout = window->layout()) {
			const QSize needed = layout->totalMinimumSize();
			EXPECT_LE(needed.height(), shown.height()) << what << " needs " << needed.height();
			EXPECT_LE(needed.width(), shown.width()) << what << " needs " << needed.width();
		}
	}
}

TEST(ScreenFit, AWindowShownWithoutAPlaceOpensOverItsOwner)
{
	QWidget owner;
	owner.setGeometry(120, 80, 500, 400);
	owner.show();
	ManagerWindow managers(&owner);
	managers.show();
	QTest::qWait(20);
	const QPoint middle = QRect(owner.mapToGlobal(QPoint(0, 0)), owner.size()).center();
	EXPECT_LE((managers.geometry().center() - middle).manhattanLength(), 2)
		<< managers.x() << "," << managers.y() << " over " << middle.x() << "," << middle.y();

	/* Its two message lines are aligned alike, as the window sets them. */
	auto *text = managers.findChild<QTextEdit *>(QStringLiteral("textEdit"));
	ASSERT_NE(text, nullptr);
	text->setPlainText(QStringLiteral("ab\ncd"));
	text->setAlignment(Qt::AlignCenter);
	QTest::qWait(20);
	QTextCursor first(text->document()->findBlockByNumber(0));
	QTextCursor second(text->document()->findBlockByNumber(1));
	EXPECT_EQ(text->cursorRect(first).x(), text->cursorRect(second).x());
}

} // namespace
