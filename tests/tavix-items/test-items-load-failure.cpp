/* Item windows whose content cannot be loaded (the service does not answer in time, or fails) say so with the reason
 * and a retry, which loads the content. */

#include "items-fixture.hpp"

#include "tavix/items/ItemBuyWidget.hpp"
#include "tavix/items/ItemInfoWindow.hpp"
#include "tavix/items/ItemItem.hpp"
#include "tavix/items/ItemListWidget.hpp"
#include "tavix/items/ItemLoadNotice.hpp"

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>

namespace {

// Opens three item windows while their content request is slow or fails, checks that the load
// notice appears with a reason, then presses retry and waits for the content. A short request
// timeout makes the slow case fail quickly. It lives in the shared ServiceState, so TearDown
// restores the default even when an ASSERT ends a test early.
class ItemLoadFailure : public ItemsFixture {
protected:
	void TearDown() override
	{
		ServiceState::instance()->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
		ItemsFixture::TearDown();
	}
};

} // namespace

TEST_F(ItemLoadFailure, AWindowThatCouldNotLoadSaysSoAndRetries)
{
	// open starts the load and loaded tells whether content has arrived, so one loop can treat the
	// three window types alike.
	struct Case {
		const char *name;
		const char *path;
		std::function<std::unique_ptr<QWidget>()> open;
		std::function<bool(QWidget *)> loaded;
	} cases[] = {
		{"item list", "items/host-live-item-list",
		 [] {
			 auto page = std::make_unique<ItemListWidget>();
			 // The unique_ptr owns the page, so closing it must not delete it as well.
			 page->setAttribute(Qt::WA_DeleteOnClose, false);
			 page->Init(QStringLiteral("after"));
			 return std::unique_ptr<QWidget>(std::move(page));
		 },
		 [](QWidget *w) { return !static_cast<ItemListWidget *>(w)->cardList().isEmpty(); }},
		{"item guide", "items/guide-item-list",
		 [] {
			 auto guide = std::make_unique<ItemInfoWindow>();
			 guide->Init(0);
			 return std::unique_ptr<QWidget>(std::move(guide));
		 },
		 [](QWidget *w) { return !w->findChildren<ItemInfoItem *>().isEmpty(); }},
		{"purchase page", "items/buy-item-info",
		 [] {
			 auto page = std::make_unique<ItemBuyWidget>();
			 page->Init(QStringLiteral("item0001"));
			 return std::unique_ptr<QWidget>(std::move(page));
		 },
		 [](QWidget *w) { return !w->findChildren<ItemProductItem *>().isEmpty(); }},
	};
	for (const char *scenario : {"slow", "server_error"}) {
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(c.name) + " / " + scenario);
			// Applies to the first load only, so the slow scenario runs into it instead of making
			// the test wait for the full default.
			ServiceState::instance()->requestTimeoutMs = 400;
			ASSERT_TRUE(
				standin->setScenario(QString::fromLatin1(scenario), 1, QString::fromLatin1(c.path)));
			std::unique_ptr<QWidget> window = c.open();
			auto *notice = window->findChild<ItemLoadNotice *>(QStringLiteral("loadFailedNotice"));
			ASSERT_TRUE(notice);
			ASSERT_TRUE(waitUntil([&] { return !notice->isHidden(); }, 15000));
			EXPECT_FALSE(c.loaded(window.get()));
			EXPECT_FALSE(notice->findChild<QLabel *>(QStringLiteral("lbLoadFailed"))->text().isEmpty());
			EXPECT_FALSE(notice->reasonLabel()->text().isEmpty());

			// Restored before the retry, which then has the normal time to answer.
			ServiceState::instance()->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
			notice->retryButton()->click();
			// Retry hides the notice at once, before the new reply. It must still be hidden after
			// the content has loaded.
			EXPECT_TRUE(notice->isHidden());
			ASSERT_TRUE(waitUntil([&] { return c.loaded(window.get()); }));
			EXPECT_TRUE(notice->isHidden());
		}
	}
}
