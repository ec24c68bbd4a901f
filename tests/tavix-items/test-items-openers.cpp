/* The item dialog and the main frame's two openers: the stream check, the pages each opener shows, one dialog for
 * the run, keys and closing. */

#include "items-fixture.hpp"

#include "tavix/TavixBasic.hpp"
#include "tavix/items/ItemBuyWidget.hpp"
#include "tavix/items/ItemListWidget.hpp"
#include "tavix/items/ItemWindow.hpp"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

using ItemOpeners = ItemsFixture;

TEST_F(ItemOpeners, TheBroadcastPanelsButtonNeedsALive)
{
	TavixBasic frame;
	setCastLiveProbe([] { return false; });
	frame.onCastSetItemClicked();
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].kind, BTMessageBox::Information);
	EXPECT_EQ(boxes[0].info.title, QString::fromUtf8("아이템"));
	EXPECT_EQ(boxes[0].info.reason, QString::fromUtf8("라이브 시작 후 사용할 수 있습니다."));
	EXPECT_EQ(frame.itemDialog(), nullptr);

	setCastLiveProbe([] { return true; });
	frame.onCastSetItemClicked();
	ItemWindow *dialog = frame.itemDialog();
	ASSERT_TRUE(dialog);
	EXPECT_EQ(dialog->parent(), &frame);
	EXPECT_TRUE(dialog->isVisible());
	EXPECT_FALSE(dialog->isModal());
	EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	ASSERT_TRUE(dialog->purchasePage());
	EXPECT_EQ(dialog->stack()->currentWidget(), dialog->purchasePage());
	ASSERT_TRUE(waitUntil([&] { return requestsTo("items/buy-item-info/item0004").size() == 1; }));
	ASSERT_TRUE(waitUntil([&] { return requestsTo("items/host-live-item-list").size() == 1; }));

	/* The menu's opener shows the same dialog on its list page, reloaded, without a stream check. */
	setCastLiveProbe([] { return false; });
	dialog->hide();
	frame.onShowItemWindow();
	EXPECT_EQ(frame.itemDialog(), dialog);
	EXPECT_TRUE(dialog->isVisible());
	EXPECT_EQ(dialog->stack()->currentWidget(), dialog->listPage());
	ASSERT_TRUE(waitUntil([&] { return requestsTo("items/host-live-item-list").size() == 2; }));
}

TEST_F(ItemOpeners, TheMenusOpenerMakesADialogWithoutParent)
{
	TavixBasic frame;
	frame.onShowItemWindow();
	QPointer<ItemWindow> dialog = frame.itemDialog();
	ASSERT_TRUE(dialog);
	EXPECT_EQ(dialog->parent(), nullptr);
	EXPECT_EQ(dialog->purchasePage(), nullptr);
	EXPECT_EQ(dialog->stack()->currentWidget(), dialog->listPage());
	delete dialog.data();
}

TEST_F(ItemOpeners, TheDialogOnlyHidesAndIgnoresKeysThatWouldCloseIt)
{
	ItemWindow dialog;
	dialog.show();
	QSignalSpy hidden(&dialog, &ItemWindow::dialogHidden);
	for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
		QTest::keyClick(&dialog, key);
		EXPECT_TRUE(dialog.isVisible()) << key;
	}
	EXPECT_EQ(hidden.size(), 0);
	dialog.close();
	EXPECT_FALSE(dialog.isVisible());
	EXPECT_GE(hidden.size(), 1);

	/* A purchase request reuses one purchase page; closing it returns to the reloaded list. */
	dialog.showPurchasePage(QStringLiteral("item0001"));
	ItemBuyWidget *page = dialog.purchasePage();
	dialog.showPurchasePage(QStringLiteral("item0004"));
	EXPECT_EQ(dialog.purchasePage(), page);
	const auto lists = requestsTo("items/host-live-item-list").size();
	page->findChild<QPushButton *>("btnClose")->click();
	EXPECT_EQ(dialog.stack()->currentWidget(), dialog.listPage());
	ASSERT_TRUE(waitUntil([&] { return requestsTo("items/host-live-item-list").size() == lists + 1; }));

	/* The list page's close hides the dialog. */
	dialog.show();
	dialog.listPage()->findChild<QPushButton *>("pushButton_7")->click();
	EXPECT_FALSE(dialog.isVisible());
}

} // namespace
