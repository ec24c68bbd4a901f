/* The main window's tool windows: one window of each kind, the service's own source types, the settings dialog
 * postponed while a blocking call runs, restart requests, and hiding and showing with the child dialogs. */

#include "test-toolwindows-fixture.hpp"
#include "test-url-recorder.hpp"
#include "window-watcher.hpp"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "dialogs/ZOZBasicAdvAudio.hpp"
#include "dialogs/ZOZBasicFilters.hpp"
#include "dialogs/ZOZBasicInteraction.hpp"
#include "dialogs/ZOZBasicProperties.hpp"
#include "settings/ZOZBasicSettings.hpp"
#include "dialogs/ZOZBasicTransform.hpp"
#include "docks/browser-panel.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "util/blocking-func.hpp"
#include "update/AutoUpdateThread.hpp"
#include "update/UpdateChannel.hpp"
#include "window/ZOZBasic.hpp"

#include "ui_ZOZBasic.h"
#include "build-modules.hpp"

#include <zoz.h>
#include <zoz-scene.h>
#include <zoz-source.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace toolwindowstest {

const char *TestSourceName(void *)
{
	return "Tool window test source";
}

void *TestSourceCreate(zoz_data_t *, zoz_source_t *)
{
	// The pointer is only a marker and leads to no object. The destroy callback ignores it, and a
	// callback added here must not dereference it.
	return (void *)1;
}

void TestSourceDestroy(void *) {}

// Two types that differ in nothing but their id, so a difference in how the window treats them can
// come only from the list of own source types. It runs in every SetUp, after the engine has been
// started anew.
void RegisterTestSourceTypes()
{
	for (const char *id : {"toolwin_plain_source", "toolwin_own_source"}) {
		zoz_source_info info = {};
		info.id = id;
		info.type = ZOZ_SOURCE_TYPE_INPUT;
		info.output_flags = ZOZ_SOURCE_VIDEO;
		info.get_name = TestSourceName;
		info.create = TestSourceCreate;
		info.destroy = TestSourceDestroy;
		zoz_register_source(&info);
	}
}

/* Ignores (or only records) close events of the watched widget, counting them. */
class CloseGuard : public QObject {
public:
	// The watched widget owns the guard, so the guard vanishes with it. Where the widget lives on,
	// as the main window does, the test deletes the guard itself.
	CloseGuard(QWidget *widget, bool refuse_) : QObject(widget), refuse(refuse_)
	{
		widget->installEventFilter(this);
	}

	// Returning true keeps the event from the widget, and the ignored event makes QWidget::close()
	// return false, so the window stays. The request is counted before that choice, so accepted
	// closes count too.
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (event->type() != QEvent::Close)
			return false;
		closeRequests++;
		if (!refuse)
			return false;
		event->ignore();
		return true;
	}

	// May be changed while the guard is installed; it is read again at each close event.
	bool refuse;
	int closeRequests = 0;
};

class ToolWindowsTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(ToolWindowsEngine::Start(config));
		RegisterTestSourceTypes();

		// The restart flags are globals that outlive a test, so the old values are kept and each
		// test begins with both false.
		savedRestart = restartRequested;
		savedRestartSafe = restartSafeRequested;
		restartRequested = false;
		restartSafeRequested = false;

		main = std::make_unique<ZOZBasic>();
		main->resize(1000, 700);
		main->show();
		ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
	}

	void TearDown() override
	{
		// A test that stops early may leave the count above zero, which would hold back the
		// settings dialog in the tests after it.
		blocking_func_count = 0;
		ServiceState::instance()->setOwnSourceTypes({});
		restartRequested = savedRestart;
		restartSafeRequested = savedRestartSafe;
		// The order matters: first the window, then the deletions that closed windows have only
		// queued, and the engine last, so that whatever these windows hold of it is let go while
		// it still runs.
		main.reset();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		ToolWindowsEngine::Stop();
	}

	static ZOZSource MakeSource(const char *id, const char *name)
	{
		return ZOZSource::Adopt(zoz_source_create(id, name, nullptr, nullptr));
	}

	// The slot is found by name at run time, so a renamed slot fails here and not in the compiler.
	// The ASSERT ends only this helper; the calling test goes on.
	void Invoke(const char *slot)
	{
		ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), slot, Qt::DirectConnection));
	}

	// Searches the whole tree below the main window. A window without a parent, such as the
	// statistics window, is not counted.
	template <typename T> int Count() { return (int)main->findChildren<T *>().size(); }

	/* Delivers deferred deletions, so guarded pointers to closed windows are cleared. */
	static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

	ScratchConfig config;
	std::unique_ptr<ZOZBasic> main;
	bool savedRestart = false;
	bool savedRestartSafe = false;
};

/* ---- source windows ---- */

struct SourceWindowKind {
	const char *name;
	// Pointers to members let one loop run the same steps for three kinds of window, each with its
	// own show method and its own guarded pointer.
	void (ZOZBasic::*show)(zoz_source_t *);
	QPointer<QWidget> ZOZBasic::*window;
	std::function<zoz_source_t *(QWidget *)> sourceOf;
};

TEST_F(ToolWindowsTest, OneSourceWindowOfEachKindAndARefusalKeepsTheOpenOne)
{
	const SourceWindowKind kinds[] = {
		{"properties", &ZOZBasic::ShowPropertiesWindow, &ZOZBasic::propertiesWindow,
		 [](QWidget *w) { return qobject_cast<ZOZBasicProperties *>(w)->Source(); }},
		{"filters", &ZOZBasic::ShowFiltersWindow, &ZOZBasic::filtersWindow,
		 [](QWidget *w) { return qobject_cast<ZOZBasicFilters *>(w)->Source(); }},
		{"interaction", &ZOZBasic::ShowInteractionWindow, &ZOZBasic::interactionWindow,
		 [](QWidget *w) { return qobject_cast<ZOZBasicInteraction *>(w)->Source(); }},
	};

	ZOZSource first = MakeSource("toolwin_plain_source", "first");
	ZOZSource second = MakeSource("toolwin_plain_source", "second");

	for (const SourceWindowKind &kind : kinds) {
		SCOPED_TRACE(kind.name);
		(main.get()->*kind.show)(first);
		// A copy of the guarded pointer: it keeps following this window after the main window's
		// pointer has moved on, and becomes null when the window is deleted.
		QPointer<QWidget> opened = main.get()->*kind.window;
		ASSERT_TRUE(opened);
		EXPECT_TRUE(opened->isVisible());
		EXPECT_EQ(kind.sourceOf(opened), first.Get());
		EXPECT_TRUE(opened->testAttribute(Qt::WA_DeleteOnClose));
		/* The screen here is smaller than the filters form's own size: each window, frame included, fits it. */
		const QSize area = opened->screen()->availableGeometry().size();
		const QSize frame = opened->frameGeometry().size();
		EXPECT_TRUE(frame.width() <= area.width() && frame.height() <= area.height())
			<< frame.width() << "x" << frame.height() << " on " << area.width() << "x" << area.height();

		/* The open window refuses to close: it stays and nothing new opens. */
		auto *guard = new CloseGuard(opened, true);
		(main.get()->*kind.show)(second);
		// Deletions are delivered before the checks, since a window wrongly closed would otherwise
		// still look alive.
		FlushDeletes();
		EXPECT_EQ(guard->closeRequests, 1);
		ASSERT_TRUE(opened);
		EXPECT_EQ((main.get()->*kind.window).data(), opened.data());
		EXPECT_EQ(kind.sourceOf(opened), first.Get());

		/* Once it agrees, the next call replaces it and the old one is deleted. */
		guard->refuse = false;
		(main.get()->*kind.show)(second);
		// The guard is a child of the old window and is deleted with it here, so it must not be
		// used from this point on.
		FlushDeletes();
		EXPECT_FALSE(opened);
		QPointer<QWidget> replaced = main.get()->*kind.window;
		ASSERT_TRUE(replaced);
		EXPECT_EQ(kind.sourceOf(replaced), second.Get());

		/* Closing the window empties the guarded pointer. */
		replaced->close();
		FlushDeletes();
		EXPECT_FALSE(main.get()->*kind.window);
	}

	/* No source window is left over. */
	EXPECT_EQ(Count<ZOZBasicProperties>() + Count<ZOZBasicFilters>() + Count<ZOZBasicInteraction>(), 0);
}

TEST_F(ToolWindowsTest, ServiceSourceTypesOpenTheFrameEditorInstead)
{
	// Only the first of the two types is declared the service's own; the plain one serves as the
	// counter-example.
	ServiceState::instance()->setOwnSourceTypes({"toolwin_own_source"});
	ZOZSource own = MakeSource("toolwin_own_source", "own");
	ZOZSource plain = MakeSource("toolwin_plain_source", "plain");
	QSignalSpy spy(SignalDispatcher::instance(), &SignalDispatcher::visibleTavixSource);

	main->ShowPropertiesWindow(own);
	// The signal comes for both types. Its first argument is the type's id and its second tells
	// whether the type is the service's own, in which case no properties window follows.
	ASSERT_EQ(spy.count(), 1);
	EXPECT_EQ(spy[0][0].toString(), "toolwin_own_source");
	EXPECT_TRUE(spy[0][1].toBool());
	EXPECT_FALSE(main->propertiesWindow);
	EXPECT_EQ(Count<ZOZBasicProperties>(), 0);

	main->ShowPropertiesWindow(plain);
	ASSERT_EQ(spy.count(), 2);
	EXPECT_EQ(spy[1][0].toString(), "toolwin_plain_source");
	EXPECT_FALSE(spy[1][1].toBool());
	ASSERT_TRUE(main->propertiesWindow);
	EXPECT_EQ(qobject_cast<ZOZBasicProperties *>(main->propertiesWindow)->Source(), plain.Get());
}

TEST_F(ToolWindowsTest, TransformWindowIsReplacedEvenWhenItRefuses)
{
	ZOZScene scene = ZOZScene::Adopt(zoz_scene_create("Scene"));
	ZOZSource a = MakeSource("toolwin_plain_source", "a");
	ZOZSource b = MakeSource("toolwin_plain_source", "b");
	ZOZSceneItem itemA(zoz_scene_add(scene, a));
	ZOZSceneItem itemB(zoz_scene_add(scene, b));

	main->ShowEditTransformWindow(itemA);
	QPointer<QWidget> first = main->transformWindow;
	ASSERT_TRUE(first);
	EXPECT_EQ(qobject_cast<ZOZBasicTransform *>(first)->Item(), itemA.Get());
	// Unlike the source windows, this one is replaced even though it refuses: the main window's
	// pointer moves to the new window and the old one stays alive beside it.
	new CloseGuard(first, true);

	main->ShowEditTransformWindow(itemB);
	QPointer<QWidget> second = main->transformWindow;
	ASSERT_TRUE(second);
	EXPECT_NE(second.data(), first.data());
	EXPECT_EQ(qobject_cast<ZOZBasicTransform *>(second)->Item(), itemB.Get());
	EXPECT_TRUE(second->isVisible());
	EXPECT_TRUE(second->testAttribute(Qt::WA_DeleteOnClose));

	// Having refused its close, the first window was not deleted and the main window no longer
	// points to it, so the test removes it.
	delete first.data();
	second->close();
	FlushDeletes();
	EXPECT_FALSE(main->transformWindow);
}

/* ---- advanced audio and statistics ---- */

TEST_F(ToolWindowsTest, AdvancedAudioWindowIsOnlyRaisedWhenOpen)
{
	// Set before the window opens, which takes the setting over at that time. Further down the
	// opposite value is set and a new window shows the icons.
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "ShowSourceIcons", false);
	Invoke("on_actionAdvAudioProperties_triggered");
	QPointer<QWidget> window = main->advAudioWindow;
	ASSERT_TRUE(window);
	EXPECT_TRUE(window->isVisible());
	EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
	EXPECT_FALSE(qobject_cast<ZOZBasicAdvAudio *>(window)->IconsVisible());

	/* A hidden window is raised, not shown again, and no second one appears (also from the mixer toolbar). */
	window->hide();
	Invoke("on_actionAdvAudioProperties_triggered");
	Invoke("on_actionMixerToolbarAdvAudio_triggered");
	EXPECT_EQ(main->advAudioWindow.data(), window.data());
	EXPECT_FALSE(window->isVisible());
	EXPECT_EQ(Count<ZOZBasicAdvAudio>(), 1);

	window->close();
	FlushDeletes();
	EXPECT_FALSE(main->advAudioWindow);
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "ShowSourceIcons", true);
	Invoke("on_actionMixerToolbarAdvAudio_triggered");
	ASSERT_TRUE(main->advAudioWindow);
	EXPECT_NE(main->advAudioWindow.data(), window.data());
	EXPECT_TRUE(qobject_cast<ZOZBasicAdvAudio *>(main->advAudioWindow)->IconsVisible());
}

TEST_F(ToolWindowsTest, StatisticsWindowIsShownOnceAndMadeAgainAfterClosing)
{
	Invoke("on_stats_triggered");
	QPointer<QWidget> stats = main->statsWindow;
	ASSERT_TRUE(stats);
	// Without a parent the window is not destroyed along with the main window, which is why the
	// test deletes the last one itself.
	EXPECT_EQ(stats->parent(), nullptr);
	EXPECT_TRUE(stats->isVisible());

	/* A second request raises the open window rather than making another. */
	Invoke("on_stats_triggered");
	EXPECT_EQ(main->statsWindow.data(), stats.data());

	/* Closed, the window goes away and the main window's pointer with it; the next request makes a new one. */
	stats->close();
	FlushDeletes();
	EXPECT_FALSE(stats);
	EXPECT_FALSE(main->statsWindow);

	Invoke("on_stats_triggered");
	ASSERT_TRUE(main->statsWindow);
	EXPECT_TRUE(main->statsWindow->isVisible());
	delete main->statsWindow.data();
}

/* ---- settings and restarts ---- */

TEST_F(ToolWindowsTest, SettingsWaitForBlockingCallsAndOpenOnce)
{
	/* This engine has no stream services: the stream page says so when the dialog opens. */
	MessageBoxAnswer serviceBoxes(QMessageBox::Ok);
	// Counts how often the watcher's callback ran to this point, and so also shows that the nested
	// request came back instead of blocking.
	int nestedRequests = 0;
	WindowWatcher<ZOZBasicSettings> settings([&](ZOZBasicSettings *dialog) {
		/* A second request while the dialog runs is dropped. */
		QMetaObject::invokeMethod(main.get(), "on_action_Settings_triggered", Qt::DirectConnection);
		nestedRequests++;
		/* Closed as the modal loop ends, past the dialog's own close questions. */
		QTimer::singleShot(0, dialog, [dialog]() { dialog->done(QDialog::Rejected); });
	});

	// Stands in for a blocking call in progress. The request is then remembered and tried again
	// later instead of opening the dialog.
	blocking_func_count = 1;
	Invoke("on_action_Settings_triggered");
	EXPECT_EQ(settings.Count(), 0);
	/* The first retry a second later still finds the blocking call running. */
	QTest::qWait(1300);
	// The wait of 1.3 seconds covers the retry due after one second, and the count is still above
	// zero at that time.
	EXPECT_EQ(settings.Count(), 0);

	// From here the next retry may open the dialog; five seconds leave room for several of them.
	blocking_func_count = 0;
	ASSERT_TRUE(QTest::qWaitFor([&] { return settings.Count() == 1; }, 5000))
		<< "settings.Count() stayed " << settings.Count();
	EXPECT_EQ(nestedRequests, 1);
	// The dialog must also be deleted after it ends, not just hidden.
	ASSERT_TRUE(QTest::qWaitFor([&] { return Count<ZOZBasicSettings>() == 0; }, 5000))
		<< "Count<ZOZBasicSettings>() stayed " << Count<ZOZBasicSettings>();

	/* No retry is left behind: nothing opens again. */
	QTest::qWait(1100);
	// The wait is longer than the one-second retry interval, so a leftover retry would have opened
	// a second dialog by now.
	EXPECT_EQ(settings.Count(), 1);
	EXPECT_FALSE(restartRequested);
}

TEST_F(ToolWindowsTest, RestartQuestionAfterSettings)
{
	struct Case {
		QMessageBox::StandardButton answer;
		bool restartAfter;
		int closeRequests;
	};
	// "No" must clear the restart flag and leave the window alone; "Yes" must keep the flag and
	// ask the main window to close exactly once.
	const Case cases[] = {{QMessageBox::No, false, 0}, {QMessageBox::Yes, true, 1}};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.answer == QMessageBox::Yes ? "yes" : "no");
		// Refuses the close so that the main window survives a "Yes" and can be used by the next
		// case.
		auto *guard = new CloseGuard(main.get(), true);
		WindowWatcher<ZOZBasicSettings> settings([](ZOZBasicSettings *dialog) {
			/* What the dialog does for a setting that needs a restart. */
			restartRequested = true;
			// Queued rather than called at once, so that it takes effect when the dialog's own
			// event loop is running.
			QTimer::singleShot(0, dialog, [dialog]() { dialog->done(QDialog::Accepted); });
		});
		MessageBoxAnswer answer(c.answer);

		// Both the dialog and the question are over when this returns, so the results can be
		// checked without waiting.
		Invoke("on_action_Settings_triggered");
		/* The restart question comes once, last (after the stream page's note that this engine has no
		 * services). */
		ASSERT_FALSE(answer.titles.isEmpty());
		EXPECT_EQ(answer.titles.count(QTStr("Restart")), 1);
		EXPECT_EQ(answer.titles.last(), QTStr("Restart"));
		EXPECT_EQ(answer.texts.last(), QTStr("NeedsRestart"));
		EXPECT_EQ(restartRequested, c.restartAfter);
		EXPECT_EQ(guard->closeRequests, c.closeRequests);
		// The main window lives on, and a guard left on it would go on refusing its close events.
		delete guard;
		restartRequested = false;
	}
}

TEST_F(ToolWindowsTest, RestartInSafeModeSwapsTheMode)
{
	struct Case {
		bool safeMode;
		QMessageBox::StandardButton answer;
		const char *text;
		bool restart;
		bool restartSafe;
		int closeRequests;
	};
	// A "Yes" asks for the mode the program is not in: from normal mode only the safe flag is set,
	// from safe mode only the normal one. A "No" sets neither and requests no close.
	const Case cases[] = {
		{false, QMessageBox::Yes, "SafeMode.Restart", false, true, 1},
		{true, QMessageBox::Yes, "SafeMode.RestartNormal", true, false, 1},
		{false, QMessageBox::No, "SafeMode.Restart", false, false, 0},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// A global of the whole program. The last case uses normal mode, so safe mode is off again
		// after the loop; keep that in mind when adding or reordering cases.
		launchOptions.safeMode = c.safeMode;
		restartRequested = false;
		restartSafeRequested = false;
		auto *guard = new CloseGuard(main.get(), true);
		MessageBoxAnswer answer(c.answer);

		Invoke("on_actionRestartSafe_triggered");
		// The list is checked for its size first, as the next two lines index into it.
		ASSERT_EQ(answer.texts.size(), 1);
		EXPECT_EQ(answer.texts[0], QTStr(c.text));
		EXPECT_EQ(answer.titles[0], QTStr("Restart"));
		EXPECT_EQ(restartRequested, c.restart);
		EXPECT_EQ(restartSafeRequested, c.restartSafe);
		EXPECT_EQ(guard->closeRequests, c.closeRequests);
		delete guard;
	}
}

/* ---- hiding and showing ---- */

TEST_F(ToolWindowsTest, HideAndShowRestoreTheDialogsWhereTheyWere)
{
	QDialog *left = new QDialog(main.get());
	QDialog *right = new QDialog(main.get());
	QDialog *doomed = new QDialog(main.get());
	// Never shown, so hiding must not record it and showing must not bring it up.
	QDialog *closed = new QDialog(main.get());
	left->move(40, 60);
	right->move(500, 300);
	doomed->move(200, 200);
	for (QDialog *dialog : {left, right, doomed})
		dialog->show();

	Invoke("ToggleShowHide");
	ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 5000));
	EXPECT_FALSE(left->isVisible());
	EXPECT_FALSE(right->isVisible());
	EXPECT_FALSE(closed->isVisible());
	// Three and not four: only the dialogs visible at the time of hiding are remembered, each with
	// its position.
	EXPECT_EQ(main->visibleDialogs.size(), 3);
	EXPECT_EQ(main->hiddenDialogPositions.size(), 3);

	/* Moved and deleted while hidden: the move is undone, the deleted one is skipped. */
	left->move(0, 0);
	// The list made when hiding still counts this dialog, so showing has to cope with one that no
	// longer exists.
	delete doomed;

	Invoke("ToggleShowHide");
	ASSERT_TRUE(QTest::qWaitFor([&] { return main->isVisible(); }, 5000));
	EXPECT_TRUE(left->isVisible());
	EXPECT_TRUE(right->isVisible());
	EXPECT_FALSE(closed->isVisible());
	EXPECT_EQ(left->pos(), QPoint(40, 60));
	EXPECT_EQ(right->pos(), QPoint(500, 300));

	// Hiding and showing also stores the window's geometry, as base64 text. Its bytes depend on
	// the platform and screen, so only their presence is checked.
	const char *geometry = config_get_string(App()->GetUserConfig(), "BasicWindow", "geometry");
	ASSERT_NE(geometry, nullptr);
	EXPECT_FALSE(QByteArray::fromBase64(geometry).isEmpty());
}

TEST_F(ToolWindowsTest, ModalDialogOrMessageBoxKeepsTheWindowUp)
{
	struct Case {
		const char *name;
		std::function<QWidget *(QWidget *)> make;
	};
	const Case cases[] = {
		{"hidden modal dialog",
		 [](QWidget *parent) {
			 auto *dialog = new QDialog(parent);
			 // The dialog is never shown: being modal is enough to keep the main window up.
			 dialog->setWindowModality(Qt::WindowModal);
			 return dialog;
		 }},
		{"visible message box",
		 [](QWidget *parent) {
			 auto *box =
				 new QMessageBox(QMessageBox::Information, "title", "text", QMessageBox::Ok, parent);
			 // Made non-modal on purpose, so that only its being a visible message box can hold
			 // the main window, not the modality tested by the first case.
			 box->setWindowModality(Qt::NonModal);
			 box->show();
			 return box;
		 }},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		QWidget *blocker = c.make(main.get());
		Invoke("ToggleShowHide");
		// Hiding may happen a little after the request, so an immediate check could pass too
		// early.
		QTest::qWait(50);
		EXPECT_TRUE(main->isVisible());
		// Each case must be held up by its own blocker alone, and the last request below by none.
		delete blocker;
	}

	/* With them gone the same request hides the window. */
	Invoke("ToggleShowHide");
	ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 5000));
}

/* ---- help menu addresses ---- */

TEST_F(ToolWindowsTest, HelpAddressesComeFromSettingsAndWithoutOneNothingOpens)
{
	struct Case {
		const char *slot;
		const char *setting;
		const char *value;
		QString opened;
	};
	// The release notes address is the only one that is extended: the running version is added to
	// it as a last path segment.
	const QString version = QString::fromUtf8(zoz_get_version_string());
	const Case cases[] = {
		{"on_actionHelpPortal_triggered", "HelpPortalUrl", "https://help.invalid/portal",
		 "https://help.invalid/portal"},
		{"on_actionWebsite_triggered", "WebsiteUrl", "https://www.invalid/", "https://www.invalid/"},
		{"on_actionDiscord_triggered", "CommunityUrl", "https://chat.invalid/join",
		 "https://chat.invalid/join"},
		{"on_actionReleaseNotes_triggered", "ReleasesUrl", "https://notes.invalid/releases",
		 "https://notes.invalid/releases/" + version},
	};
	config_t *ini = App()->GetAppConfig();
	UrlRecorder urls;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.slot);
		// The helper first removes the setting, so each case starts unset even if the
		// configuration had a value.
		ASSERT_NO_FATAL_FAILURE(
			ExpectLinkNotConfigured(main.get(), c.setting, [this, &c]() { Invoke(c.slot); }));
		EXPECT_TRUE(urls.opened.isEmpty());

		config_set_string(ini, "Links", c.setting, c.value);
		Invoke(c.slot);
		// Taken out before the checks, so that a failing ASSERT leaves no address behind in the
		// configuration.
		config_remove_value(ini, "Links", c.setting);
		ASSERT_EQ(urls.opened.size(), 1);
		EXPECT_EQ(urls.opened[0].toString(), c.opened);
		// Emptied so that the next case can again expect nothing at first and then exactly one
		// address.
		urls.opened.clear();
	}
}

/* ---- update check ---- */

TEST_F(ToolWindowsTest, UpdateCheckHoldsItsActionsUntilItEndsEvenWhenTheChannelIsUnreachable)
{
	const UpdateChannelSettings saved = GetUpdateChannelSettings();
	/* The channel's address is a setting; the check reads it from there. */
	const std::string unreachable = "https://127.0.0.1:1/";
	config_set_string(App()->GetAppConfig(), "Update", "ChannelUrl", unreachable.c_str());
	int questions = 0;
	// Replaces the prompts of the update thread. The first callback only informs and is not
	// counted; the other two ask the user something, and with no channel reached neither may be
	// called.
	AutoUpdateThread::SetPrompts({[](const QString &, const QString &) {},
				      [&](bool, const QString &) {
					      questions++;
					      return 0;
				      },
				      [&] {
					      questions++;
					      return false;
				      }});

	QAction *check = main->Ui()->actionCheckForUpdates;
	QAction *repair = main->Ui()->actionRepair;
	for (const char *slot : {"on_actionCheckForUpdates_triggered", "on_actionRepair_triggered"}) {
		SCOPED_TRACE(slot);
		Invoke(slot);
		// Either slot locks both actions, so that a check and a repair cannot run side by side. No
		// event is handled between the call and these checks, so the lock has to be set within the
		// slot.
		EXPECT_FALSE(check->isEnabled());
		EXPECT_FALSE(repair->isEnabled());
		// Both have to be usable again at the same time; the loop's next slot is started only
		// then.
		ASSERT_TRUE(QTest::qWaitFor([&] { return check->isEnabled() && repair->isEnabled(); }, 30000));
	}
	EXPECT_EQ(questions, 0) << "nothing to offer without a channel";
	// The check copies the address from the configuration into the channel settings.
	EXPECT_EQ(GetUpdateChannelSettings().baseUrl, unreachable);

	/* Without the setting nothing is fetched, the actions stay usable and the user is told why. */
	config_remove_value(App()->GetAppConfig(), "Update", "ChannelUrl");
	for (const char *slot : {"on_actionCheckForUpdates_triggered", "on_actionRepair_triggered"}) {
		SCOPED_TRACE(slot);
		MessageBoxAnswer boxes(QMessageBox::Ok);
		Invoke(slot);
		EXPECT_TRUE(check->isEnabled());
		// The address used by the earlier checks must be gone as well, or it would still serve as
		// the channel after the setting was removed.
		EXPECT_TRUE(GetUpdateChannelSettings().baseUrl.empty());
		ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 5000)) << "nothing said why";
		// Comparing with a list of one entry also proves that there was exactly one box.
		EXPECT_EQ(boxes.texts, QStringList{QTStr("Updater.NoChannel.Text")});
	}

	// The callbacks hold a reference to the local counter, so they must be withdrawn before this
	// function returns.
	AutoUpdateThread::SetPrompts({});
	SetUpdateChannelSettings(saved);
}

TEST_F(ToolWindowsTest, WhatsNewFromTheMenuSaysWhyNoPageIsShown)
{
	const UpdateChannelSettings saved = GetUpdateChannelSettings();
	config_t *ini = App()->GetAppConfig();
	// The order of the cases matters: once the browser panel is loaded it stays, so the cases
	// without a browser come before the one that has it.
	struct Case {
		const char *what;
		const char *channel; /* null: not set */
		bool browser;
		const char *text;
	} cases[] = {
		{"no channel set", nullptr, false, "WhatsNew.NoChannel"},
		{"no browser to show the page in", "https://127.0.0.1:1/", false, "WhatsNew.NoBrowser"},
		{"the list cannot be fetched", "https://127.0.0.1:1/", true, "WhatsNew.FetchFailed"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.channel)
			config_set_string(ini, "Update", "ChannelUrl", c.channel);
		else
			config_remove_value(ini, "Update", "ChannelUrl");
		// The fake browser module is loaded only when a case needs it and no panel exists yet.
		if (c.browser && !browserPanel) {
			LoadModules(FAKE_BROWSER_MODULE_DIR, FAKE_BROWSER_MODULE_DIR, {"zoz-browser"});
			main->InitBrowserPanel();
			ASSERT_NE(browserPanel, nullptr);
		}
		MessageBoxAnswer boxes(QMessageBox::Ok);
		Invoke("on_actionShowWhatsNew_triggered");
		ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 30000)) << "nothing said why";
		// Exactly one box for each request, always under the same title; only the text gives the
		// reason.
		EXPECT_EQ(boxes.titles, QStringList{QTStr("WhatsNew.NotShown.Title")});
		EXPECT_EQ(boxes.texts, QStringList{QTStr(c.text)});
	}
	/* The check at start-up stays quiet. */
	config_remove_value(ini, "Update", "ChannelUrl");
	MessageBoxAnswer boxes(QMessageBox::Ok);
	// The same situation as the first case, with no channel set, but not asked for from the menu:
	// no box may appear.
	main->StartWhatsNewCheck(false);
	EXPECT_TRUE(boxes.texts.isEmpty());

	// The window is destroyed before the panel it was using; TearDown then finds the pointer
	// already empty, which does no harm.
	main.reset();
	delete browserPanel;
	// A global that is tested for null before use, so it must not keep the address of the deleted
	// panel.
	browserPanel = nullptr;
	SetUpdateChannelSettings(saved);
}

} // namespace toolwindowstest
