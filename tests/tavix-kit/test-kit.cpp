/* The service's own source types: the kit table made from the settings, the first sign-in's set-up against the
 * stand-in, kit sources made and edited through the frame, and the face-mask and item requests. */

#include "sources-fixture.hpp"
#include "service-signin.hpp"
#include "standin.hpp"

#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/broadcast/CastSet.hpp"
#include "tavix/kit/TavixKitPropertiesWindow.hpp"
#include "tavix/vede/VedeWidget.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "ui_TavixBasic.h"
#include "ui_VedeWidget.h"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

const char *const kitTypes[] = {"tavix_kit_alert", "tavix_kit_ticker", "tavix_kit_goal"};

/* The record of `type`, or null (also when the type has no entry). */
std::shared_ptr<KitRecord> RecordOf(const char *type)
{
	std::shared_ptr<KitRecord> record;
	ServiceState::instance()->kitRecord(QString::fromLatin1(type), &record);
	return record;
}

TEST(KitTable, RecordsComeFromTheSettingsForTheSignedInHost)
{
	ServiceState *state = ServiceState::instance();
	state->reset();
	const QString savedWeb = state->webUrl;
	auto member = QSharedPointer<MemberGroupItem>::create();
	member->user_key = 6000000001;
	state->setMember(member);

	struct Expected {
		const char *type;
		const char *url; /* null: the entry holds no record */
		int width;
		int height;
	};
	struct Case {
		const char *name;
		const char *webUrl;
		std::vector<std::pair<const char *, const char *>> settings;
		std::vector<Expected> expected;
	};
	const Case cases[] = {
		{"defaults",
		 "https://localhost:47443",
		 {},
		 {{"tavix_kit_alert", "https://localhost:47443/kit/alert/6000000001", 800, 600},
		  {"tavix_kit_ticker", "https://localhost:47443/kit/ticker/6000000001", 1280, 80},
		  {"tavix_kit_goal", "https://localhost:47443/kit/goal/6000000001", 600, 120}}},
		{"paths and sizes set",
		 "http://127.0.0.1:8080",
		 {{"AlertPath", "overlays/alert/"},
		  {"AlertWidth", "1920"},
		  {"AlertHeight", "1080"},
		  {"GoalPath", "/g"}},
		 {{"tavix_kit_alert", "http://127.0.0.1:8080/overlays/alert/6000000001", 1920, 1080},
		  {"tavix_kit_ticker", "http://127.0.0.1:8080/kit/ticker/6000000001", 1280, 80},
		  {"tavix_kit_goal", "http://127.0.0.1:8080/g/6000000001", 600, 120}}},
		{"web address with a folder",
		 "https://web.example/site/",
		 {{"TickerPath", "  "}},
		 {{"tavix_kit_alert", "https://web.example/site/kit/alert/6000000001", 800, 600},
		  {"tavix_kit_ticker", "https://web.example/site/kit/ticker/6000000001", 1280, 80},
		  {"tavix_kit_goal", "https://web.example/site/kit/goal/6000000001", 600, 120}}},
		{"sizes out of range or no number keep the defaults",
		 "https://localhost:47443",
		 {{"AlertWidth", "0"},
		  {"AlertHeight", "-3"},
		  {"TickerWidth", "9000"},
		  {"TickerHeight", "wide"},
		  {"GoalWidth", "8192"},
		  {"GoalHeight", "1"}},
		 {{"tavix_kit_alert", "https://localhost:47443/kit/alert/6000000001", 800, 600},
		  {"tavix_kit_ticker", "https://localhost:47443/kit/ticker/6000000001", 1280, 80},
		  {"tavix_kit_goal", "https://localhost:47443/kit/goal/6000000001", 8192, 1}}},
		{"a path never starts a query or leaves the web host",
		 "https://localhost:47443",
		 {{"AlertPath", "a?x=1#y"}, {"TickerPath", "//other.example/t"}},
		 {{"tavix_kit_alert", "https://localhost:47443/a%3Fx=1%23y/6000000001", 800, 600},
		  {"tavix_kit_ticker", "https://localhost:47443//other.example/t/6000000001", 1280, 80},
		  {"tavix_kit_goal", "https://localhost:47443/kit/goal/6000000001", 600, 120}}},
		{"a web address that is no web page gives no records",
		 "ftp://files.example",
		 {},
		 {{"tavix_kit_alert", nullptr, 0, 0},
		  {"tavix_kit_ticker", nullptr, 0, 0},
		  {"tavix_kit_goal", nullptr, 0, 0}}},
	};

	QTemporaryDir dir;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		config_t *config = config_create((dir.path() + "/tavix.ini").toUtf8().constData());
		ASSERT_NE(config, nullptr);
		for (const auto &[key, value] : c.settings)
			config_set_string(config, "Kit", key, value);
		state->webUrl = QString::fromUtf8(c.webUrl);
		state->fillKitRecords(config);
		config_close(config);
		for (const Expected &e : c.expected) {
			SCOPED_TRACE(e.type);
			ASSERT_TRUE(state->kitRecord(QString::fromLatin1(e.type))) << "every kit type has an entry";
			std::shared_ptr<KitRecord> record = RecordOf(e.type);
			if (!e.url) {
				EXPECT_EQ(record, nullptr);
				continue;
			}
			ASSERT_NE(record, nullptr);
			EXPECT_EQ(record->url.toStdString(), e.url);
			EXPECT_EQ(record->width, e.width);
			EXPECT_EQ(record->height, e.height);
		}
	}

	/* The pages follow the host: another host gets their own, nobody signed in gets none. */
	state->webUrl = QStringLiteral("https://localhost:47443");
	member->user_key = 7000000002;
	state->fillKitRecords(nullptr);
	ASSERT_NE(RecordOf("tavix_kit_goal"), nullptr);
	EXPECT_EQ(RecordOf("tavix_kit_goal")->url, QStringLiteral("https://localhost:47443/kit/goal/7000000002"));
	state->setMember(nullptr);
	state->fillKitRecords(nullptr);
	for (const char *type : kitTypes)
		EXPECT_EQ(RecordOf(type), nullptr) << type;

	state->webUrl = savedWeb;
	state->reset();
}

/* What the stand-in kit types say about their page in their properties (nothing when empty), as the browser module
 * does when a page cannot be shown. */
std::string kitPageStatus;

zoz_properties_t *KitProperties(void *)
{
	zoz_properties_t *props = zoz_properties_create();
	if (!kitPageStatus.empty())
		zoz_properties_add_text(props, "page_status", kitPageStatus.c_str(), ZOZ_TEXT_INFO);
	zoz_properties_add_text(props, "url", "URL", ZOZ_TEXT_DEFAULT);
	zoz_properties_add_int(props, "width", "Width", 1, 8192, 1);
	zoz_properties_add_int(props, "height", "Height", 1, 8192, 1);
	return props;
}

/* The studio inside the frame as the program builds them, with the kit types registered and the frame started. */
class KitFrame : public sourcestest::SourcesTest {
protected:
	void RegisterTypes() override
	{
		sourcestest::SourcesTest::RegisterTypes();
		for (const char *id : kitTypes) {
			zoz_source_info info = dockstest::StandInType(id, ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
			info.get_properties = KitProperties;
			zoz_register_source(&info);
		}
	}

	void BuildWindow() override
	{
		frame = std::make_unique<TavixBasic>();
		main = std::make_unique<ZOZBasic>(frame.get());
		frame->setZOZBasic(main.get());
		frame->resize(1280, 800);
		frame->show();
		scene = ZOZScene::Adopt(zoz_scene_create("Scene"));
	}

	void SetUp() override
	{
		ServiceState::instance()->clearSignIn();
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes.push_back({kind, info.title});
			return false;
		});
		sourcestest::SourcesTest::SetUp();
		if (HasFatalFailure())
			return;
		frame->BTInit();
	}

	void TearDown() override
	{
		if (frame) {
			/* The studio window belongs to the test, not to the frame it was lent to. */
			if (main)
				main->setParent(nullptr);
			frame.reset();
		}
		BTMessageBox::setPresenter({});
		ServiceState::instance()->clearSignIn();
		sourcestest::SourcesTest::TearDown();
	}

	/* The entries of the add-source menu's service submenu; empty when the menu has none. */
	QStringList KitMenuEntries()
	{
		std::unique_ptr<QMenu> menu(main->CreateAddSourcePopupMenu());
		QStringList texts;
		QAction *first = menu->actions().value(0);
		if (first && first->menu()) {
			for (QAction *action : first->menu()->actions())
				texts << action->text();
		}
		return texts;
	}

	/* Gives each kit type a record with its own page address and size. */
	static void GiveKitRecords()
	{
		ServiceState *state = ServiceState::instance();
		state->onFirstSignIn();
		int n = 1;
		for (const char *type : kitTypes) {
			auto record = std::make_shared<KitRecord>();
			record->url = QStringLiteral("http://127.0.0.1:9/kit/%1").arg(n);
			record->width = 100 * n;
			record->height = 10 * n;
			state->setKitRecord(QString::fromLatin1(type), record);
			n++;
		}
	}

	std::unique_ptr<TavixBasic> frame;
	std::vector<std::pair<BTMessageBox::Kind, QString>> boxes;
};

/* The status code of a GET of `url` (0 when it failed to connect). */
int GetStatus(const QString &url)
{
	QNetworkAccessManager manager;
	std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
	if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
		return -1;
	return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

TEST_F(KitFrame, FirstSignInSetsUpTheServiceTypesOnceAndReadsTheHostsData)
{
	StandinProcess standin;
	if (!StandinProcess::available())
		GTEST_SKIP() << "the stand-in cannot run here";
	ASSERT_TRUE(standin.start());
	ServiceState *state = ServiceState::instance();
	const QString savedApi = state->apiUrl;
	const QString savedWeb = state->webUrl;
	state->apiUrl = standin.httpUrl();
	state->webUrl = standin.httpUrl();

	EXPECT_TRUE(KitMenuEntries().isEmpty()) << "no kit types are offered before a sign-in";

	/* An entry held before the sign-in stays. */
	auto held = QSharedPointer<ItemUseEnd>::create();
	held->item_user_apply_sn = 77;
	held->item_sn = 4;
	state->activeItems = {held};

	const QStringList serviceTypes{"qlor_vede_source", "tavix_kit_alert", "tavix_kit_ticker", "tavix_kit_goal"};
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round == 0 ? "first sign-in" : "after a logout");
		ASSERT_TRUE(SignInForTest());
		frame->on_logined(false, 1);
		ASSERT_TRUE(frame->SignedIn());
		EXPECT_EQ(state->ownSourceTypeList(), serviceTypes);

		/* The stand-in's list holds a viewer-boost entry (501) and one of another item, which is skipped. */
		ASSERT_TRUE(QTest::qWaitFor(
			[&] {
				return std::any_of(state->activeItems.cbegin(), state->activeItems.cend(),
						   [](const auto &item) { return item->item_user_apply_sn == 501; });
			},
			10000));
		EXPECT_TRUE(QTest::qWaitFor([&] { return state->starCount == 1200; }, 10000)) << state->starCount;
		QTest::qWait(100);
		std::vector<int> entries;
		for (const QSharedPointer<ItemUseEnd> &item : state->activeItems) {
			EXPECT_EQ(item->item_sn, 4);
			entries.push_back(item->item_user_apply_sn);
		}
		if (round == 0)
			EXPECT_EQ(entries, (std::vector<int>{77, 501}));
		else
			EXPECT_EQ(entries, std::vector<int>{501}) << "the logout forgot the first sign-in's entries";

		/* The kit pages of the signed-in host, at their default addresses on the stand-in. */
		QStringList offered = KitMenuEntries();
		offered.sort();
		EXPECT_EQ(offered, (QStringList{"tavix_kit_alert", "tavix_kit_goal", "tavix_kit_ticker"}));
		for (const char *type : kitTypes) {
			std::shared_ptr<KitRecord> record = RecordOf(type);
			ASSERT_NE(record, nullptr) << type;
			EXPECT_TRUE(record->url.endsWith(QStringLiteral("/6000000001"))) << record->url.toStdString();
			EXPECT_EQ(GetStatus(record->url), 200) << record->url.toStdString();
		}

		ASSERT_TRUE(frame->signOut());
		EXPECT_EQ(state->starCount, 0);
	}

	state->apiUrl = savedApi;
	state->webUrl = savedWeb;
}

TEST_F(KitFrame, AKitSourceIsMadeFromItsRecordAndOpensInTheKitEditor)
{
	GiveKitRecords();
	/* The ticker keeps its entry but loses its record: it cannot be made. */
	ServiceState::instance()->setKitRecord(QStringLiteral("tavix_kit_ticker"), nullptr);

	struct Case {
		const char *type;
		bool made;
		const char *url;
		int width;
		int height;
	};
	const Case cases[] = {
		{"tavix_kit_alert", true, "http://127.0.0.1:9/kit/1", 100, 10},
		{"tavix_kit_ticker", false, nullptr, 0, 0},
		{"tavix_kit_goal", true, "http://127.0.0.1:9/kit/3", 300, 30},
		{"tavix_kit_unknown", false, nullptr, 0, 0},
	};
	QPointer<TavixKitPropertiesWindow> before;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		const size_t items = sourcestest::ItemNames(scene).size();
		const size_t undos = main->undo_s.undo_count();
		/* Through the studio's add-source path, as the menu does. */
		if (ServiceState::instance()->isOwnSourceType(QString::fromLatin1(c.type)))
			main->AddSource(c.type);
		else
			frame->onCreateTavixSource(QString::fromLatin1(c.type));
		sourcestest::Settle();
		if (!c.made) {
			EXPECT_EQ(sourcestest::ItemNames(scene).size(), items);
			EXPECT_EQ(main->undo_s.undo_count(), undos);
			EXPECT_EQ(frame->KitPropertiesWindow(), before.data()) << "the open editor stays";
			continue;
		}
		ASSERT_EQ(sourcestest::ItemNames(scene).size(), items + 1);
		EXPECT_EQ(main->undo_s.undo_count(), undos + 1);
		ZOZSource made = ZOZSource::Adopt(zoz_get_source_by_name(c.type));
		ASSERT_TRUE(made);
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(made));
		EXPECT_STREQ(zoz_data_get_string(settings, "url"), c.url);
		EXPECT_EQ(zoz_data_get_int(settings, "width"), c.width);
		EXPECT_EQ(zoz_data_get_int(settings, "height"), c.height);

		TavixKitPropertiesWindow *window = frame->KitPropertiesWindow();
		ASSERT_NE(window, nullptr);
		EXPECT_EQ(window->Source(), made.Get());
		EXPECT_TRUE(window->isVisible());
		EXPECT_EQ(window->parent(), frame.get());
		EXPECT_TRUE(before.isNull()) << "the editor of the previous source was closed";
		before = window;
	}

	/* Removing the edited source closes its editor. */
	ASSERT_FALSE(before.isNull());
	ZOZSource goal = ZOZSource::Adopt(zoz_get_source_by_name("tavix_kit_goal"));
	zoz_source_remove(goal);
	sourcestest::Settle();
	EXPECT_TRUE(before.isNull());
	EXPECT_EQ(frame->KitPropertiesWindow(), nullptr);
}

TEST_F(KitFrame, TheKitEditorOpensOnlyForTheSelectedSourceOfTheRequestedType)
{
	GiveKitRecords();
	zoz_sceneitem_t *alert = AddItem("tavix_kit_alert", "Alert");
	zoz_sceneitem_t *ticker = AddItem("tavix_kit_ticker", "Ticker");
	AddItem("color_source", "Colour");
	sourcestest::Settle();

	struct Case {
		const char *name;
		zoz_sceneitem_t *selected; /* null: nothing selected */
		const char *type;
		bool visible;
		zoz_sceneitem_t *opened; /* null: no editor afterwards */
	};
	const Case cases[] = {
		{"the selected source's type", alert, "tavix_kit_alert", true, alert},
		{"another kit type than the selected source's", alert, "tavix_kit_ticker", true, nullptr},
		{"the other source selected", ticker, "tavix_kit_ticker", true, ticker},
		{"a studio source's type", ticker, "color_source", true, nullptr},
		{"closing", ticker, "tavix_kit_ticker", false, nullptr},
		{"nothing selected", nullptr, "tavix_kit_alert", true, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		/* An editor is open before each request, so every case shows whether it is closed. */
		frame->onVisibleTavixSource(QStringLiteral("tavix_kit_alert"), false);
		SelectRows({alert});
		frame->onVisibleTavixSource(QStringLiteral("tavix_kit_alert"), true);
		sourcestest::Settle();
		QPointer<TavixKitPropertiesWindow> open = frame->KitPropertiesWindow();
		ASSERT_FALSE(open.isNull());

		SelectRows(c.selected ? std::vector<zoz_sceneitem_t *>{c.selected} : std::vector<zoz_sceneitem_t *>{});
		frame->onVisibleTavixSource(QString::fromLatin1(c.type), c.visible);
		sourcestest::Settle();
		EXPECT_TRUE(open.isNull()) << "the open editor was closed";
		TavixKitPropertiesWindow *now = frame->KitPropertiesWindow();
		if (!c.opened) {
			EXPECT_EQ(now, nullptr);
			continue;
		}
		ASSERT_NE(now, nullptr);
		EXPECT_EQ(now->Source(), zoz_sceneitem_get_source(c.opened));
	}

	/* The studio's properties request for a kit source reaches the frame; the studio opens no window of its own. */
	frame->onVisibleTavixSource(QStringLiteral("tavix_kit_alert"), false);
	SelectRows({ticker});
	main->ShowPropertiesWindow(zoz_sceneitem_get_source(ticker));
	sourcestest::Settle();
	ASSERT_NE(frame->KitPropertiesWindow(), nullptr);
	EXPECT_EQ(frame->KitPropertiesWindow()->Source(), zoz_sceneitem_get_source(ticker));
	EXPECT_TRUE(frame->KitPropertiesWindow()->isVisible());
}

TEST_F(KitFrame, TheKitEditorSaysWhyThePageIsNotShown)
{
	GiveKitRecords();
	kitPageStatus.clear();
	zoz_sceneitem_t *alert = AddItem("tavix_kit_alert", "Alert");
	sourcestest::Settle();
	SelectRows({alert});
	frame->onVisibleTavixSource(QStringLiteral("tavix_kit_alert"), true);
	sourcestest::Settle();
	TavixKitPropertiesWindow *window = frame->KitPropertiesWindow();
	ASSERT_NE(window, nullptr);
	auto *status = window->findChild<QLabel *>(QStringLiteral("label_pageStatus"));
	ASSERT_NE(status, nullptr);
	EXPECT_FALSE(status->isVisible()) << "a page that shows needs no word";

	/* The width the user typed but did not apply stays while the status comes and goes. */
	window->findChild<QSpinBox *>(QStringLiteral("spinBox_width"))->setValue(640);
	const struct {
		const char *status;
		bool shown;
	} steps[] = {
		{"The page did not load: https://localhost:47443/kit/alert/1: net::ERR_CONNECTION_REFUSED (-102)",
		 true},
		{"Browser overlays are off: the studio runs as root", true},
		{"", false},
	};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.status);
		kitPageStatus = step.status;
		zoz_source_update_properties(zoz_sceneitem_get_source(alert));
		sourcestest::Settle();
		EXPECT_EQ(status->isVisible(), step.shown);
		EXPECT_EQ(status->text(), QString::fromUtf8(step.status));
		EXPECT_EQ(window->findChild<QSpinBox *>(QStringLiteral("spinBox_width"))->value(), 640);
	}
	kitPageStatus.clear();
}

TEST_F(KitFrame, FaceMaskRequestsShowThePanelAndTheItemButtonWaitsForALive)
{
	ServiceState::instance()->onFirstSignIn();
	QDockWidget *panel = frame->Form()->vedeDock;
	ASSERT_TRUE(panel->isHidden());

	/* The face-mask panel shows even when the source dialog is cancelled. */
	int dialogs = 0;
	dockstest::ModalAnswerer<ZOZBasicSourceSelect> cancel([&](ZOZBasicSourceSelect *dialog) {
		dialogs++;
		dialog->reject();
	});
	main->AddSource("qlor_vede_source");
	EXPECT_EQ(dialogs, 1);
	EXPECT_FALSE(panel->isHidden());
	EXPECT_TRUE(sourcestest::ItemNames(scene).empty());

	/* Editing and closing the face mask is the panel's showing and hiding; no kit editor opens. */
	frame->onVisibleTavixSource(QStringLiteral("qlor_vede_source"), false);
	EXPECT_TRUE(panel->isHidden());
	frame->onVisibleTavixSource(QStringLiteral("qlor_vede_source"), true);
	EXPECT_FALSE(panel->isHidden());
	EXPECT_EQ(frame->KitPropertiesWindow(), nullptr);

	/* Shown, the panel binds to the current scene's face-mask source; a scene change while shown binds again. */
	EXPECT_EQ(frame->VedePanel()->Form()->stackedWidget->currentIndex(), 0);
	AddItem("qlor_vede_source", "Mask");
	frame->onVisibleTavixSource(QStringLiteral("qlor_vede_source"), true);
	EXPECT_EQ(frame->VedePanel()->Form()->stackedWidget->currentIndex(), 1);
	zoz_source_remove(ZOZSource::Adopt(zoz_get_source_by_name("Mask")));
	sourcestest::Settle();
	frame->SceneChanged();
	EXPECT_EQ(frame->VedePanel()->Form()->stackedWidget->currentIndex(), 0);

	/* Outside a live the broadcast panel's item button only explains itself. */
	boxes.clear();
	emit frame->Form()->castset->itemClicked();
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].first, BTMessageBox::Information);
	EXPECT_EQ(boxes[0].second, QString::fromUtf8("아이템"));
}

} // namespace
