/* The report window (types, text cap, attachment checks, upload then report), the honour grade guide and its amount
 * formatting, and the own-profile menu on its own and in the frame. */

#include "moderation-fixture.hpp"

#include "app-test-util.hpp"
#include "app/ZOZApp.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/broadcast/CastLive.hpp"
#include "tavix/moderation/HonorInfoWindow.hpp"
#include "tavix/moderation/MyInfoWindow.hpp"
#include "tavix/moderation/ReportWindow.hpp"

#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>

namespace {

using Report = ModerationFixture;

/* A report window for the demo viewer once its type buttons exist. */
std::unique_ptr<ReportWindow> openReport()
{
	auto window = std::make_unique<ReportWindow>();
	// The nick carries markup on purpose, so a caller can check that the window shows it as plain
	// text.
	window->Init(viewerKey, QString(), QStringLiteral("<img src=file:///etc/passwd>"), QStringLiteral("viewer01"),
		     false);
	// The buttons appear only after the type request has been answered or has failed, so callers
	// may index typeButtons() straight away. This is EXPECT and not ASSERT because an ASSERT macro
	// cannot be used in a function that returns a value.
	EXPECT_TRUE(waitUntil([&] { return !window->typeButtons().isEmpty(); }));
	return window;
}

/* Chooses the type whose button reads `name` and goes on to the text page. */
void chooseType(ReportWindow &window, const QString &name)
{
	// A click toggles, so the wanted type must not be selected already or this would clear it.
	// When no button reads the name nothing is clicked, and the check on the next button below
	// fails.
	for (QPushButton *button : window.typeButtons())
		if (button->text() == name)
			button->click();
	// A failed ASSERT leaves only this helper; the calling test carries on with its next line.
	ASSERT_TRUE(window.nextButton()->isEnabled());
	window.nextButton()->click();
	ASSERT_EQ(window.pages()->currentIndex(), 1);
}

TEST_F(Report, TypeListComesFromTheServiceWithTheBuiltInFallback)
{
	struct TypeCase {
		const char *scenario;
		QStringList names;
	};
	// These five names must appear whenever the service gives no usable list: an empty one, one
	// without matching entries, or an error.
	const QStringList builtIn{"음란", "불법", "유해, 폭력, 혐오", "증오, 차별, 욕설, 비하", "기타 서비스 이용행위"};
	const TypeCase cases[] = {
		{"normal", {"스팸", "욕설", "<i>사칭</i>"}},
		{"report_types_empty", builtIn},
		{"report_types_other", builtIn},
		{"moderation_fails", builtIn},
	};
	// Each case opens its own window after the scenario is set, because the window asks for the
	// types during Init.
	for (const TypeCase &c : cases) {
		SCOPED_TRACE(c.scenario);
		ASSERT_TRUE(standin->setScenario(QLatin1String(c.scenario), 1));
		auto window = openReport();
		QStringList shown;
		for (QPushButton *button : window->typeButtons())
			shown << button->text();
		// Both lists are sorted before they are compared, so the test fixes which names are shown
		// but not their order on the page.
		std::sort(shown.begin(), shown.end());
		QStringList expected = c.names;
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(shown, expected);
	}
	EXPECT_EQ(requestsTo("/cscenter/cs-center-report-type-setting").size(), 4);
	for (const QJsonObject &request : requestsTo("/cscenter/cs-center-report-type-setting"))
		EXPECT_FALSE(hasBearer(request));
}

TEST_F(Report, TypeChoiceAndTheHundredUnitCap)
{
	auto window = openReport();
	EXPECT_EQ(window->nickLabel()->textFormat(), Qt::PlainText);
	EXPECT_EQ(window->nickLabel()->text(), QStringLiteral("<img src=file:///etc/passwd>"));
	QPushButton *first = window->typeButtons().value(0);
	QPushButton *second = window->typeButtons().value(1);
	// The type buttons act as an exclusive group that can also be emptied. Clicking the second
	// releases the first, and clicking the second again leaves nothing chosen, which gives code 0
	// and a disabled next button.
	first->click();
	EXPECT_TRUE(window->nextButton()->isEnabled());
	second->click();
	EXPECT_FALSE(first->isChecked());
	second->click();
	EXPECT_FALSE(window->nextButton()->isEnabled());
	EXPECT_EQ(window->selectedCode(), 0);
	// Code 11 belongs to this type in the normal scenario. On the text page the next button is
	// disabled again, since the text is still empty.
	chooseType(*window, QStringLiteral("스팸"));
	EXPECT_EQ(window->selectedCode(), 11);
	EXPECT_FALSE(window->nextButton()->isEnabled());

	struct CapCase {
		QString pasted;
		QString kept;
	};
	const QString emoji = QString::fromUtf8("😀");
	// The cap counts UTF-16 units, as QString::size() does. 98 letters and an emoji make 98 + 2 =
	// 100 and stay whole, while 99 letters and an emoji make 101 and lose the emoji, leaving 99.
	const CapCase cases[] = {
		{QString(150, QLatin1Char('a')), QString(100, QLatin1Char('a'))},
		{QString(100000, QLatin1Char('b')), QString(100, QLatin1Char('b'))},
		/* 99 units then an emoji (2 units): the pair is dropped whole, never half of it. */
		{QString(99, QLatin1Char('c')) + emoji, QString(99, QLatin1Char('c'))},
		{QString(98, QLatin1Char('d')) + emoji, QString(98, QLatin1Char('d')) + emoji},
	};
	for (const CapCase &c : cases) {
		// Clearing first gives each paste the full allowance; otherwise the text kept from the
		// previous case would use it up.
		window->contentEdit()->clear();
		window->contentEdit()->insertPlainText(c.pasted);
		EXPECT_EQ(window->contentEdit()->toPlainText(), c.kept);
		// The counter shows the units kept, not the units pasted: the 99 letter case reads 99/100
		// and the 98 letter case with its emoji reads 100/100.
		EXPECT_EQ(window->lengthLabel()->text(), QStringLiteral("%1/100").arg(c.kept.size()));
	}
	// On this page the next button follows the text: disabled while it is empty, enabled from the
	// first character.
	window->contentEdit()->clear();
	EXPECT_FALSE(window->nextButton()->isEnabled());
	window->contentEdit()->insertPlainText(QStringLiteral("x"));
	EXPECT_TRUE(window->nextButton()->isEnabled());
}

TEST_F(Report, AttachmentIsCheckedBeforeAnyRequestAndUploadedWithTheReport)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	// The quote, carriage return and line feed would break the quoted file name in a multipart
	// header. The upload below must therefore carry the name without them.
	const QString png = dir.filePath(QStringLiteral("evil\"name\r\n.png"));
	QImage picture(8, 8, QImage::Format_RGB32);
	picture.fill(Qt::red);
	ASSERT_TRUE(picture.save(png, "PNG"));
	// Plain text under a .png name: the check has to look at the content, as the extension alone
	// would let it pass.
	const QString text = dir.filePath(QStringLiteral("notes.png"));
	QFile notes(text);
	ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
	notes.write("this is not a picture");
	// Closing flushes the text to disk before the window reads the file.
	notes.close();
	const QString huge = dir.filePath(QStringLiteral("huge.png"));
	QFile big(huge);
	ASSERT_TRUE(big.open(QIODevice::WriteOnly));
	QFile source(png);
	ASSERT_TRUE(source.open(QIODevice::ReadOnly));
	// The file begins with the bytes of a real PNG and is then stretched to one byte over the
	// limit, so its size is the only reason left to refuse it.
	big.write(source.readAll());
	big.resize(ReportWindow::maxAttachmentBytes + 1);
	big.close();

	auto window = openReport();
	chooseType(*window, QStringLiteral("욕설"));
	window->contentEdit()->insertPlainText(QStringLiteral("<b>도배</b> 합니다"));

	// In order: not a picture, too large, a directory, and a path that does not exist.
	const QString refused[] = {text, huge, dir.path(), dir.filePath(QStringLiteral("missing.png"))};
	for (const QString &path : refused) {
		SCOPED_TRACE(path.toStdString());
		// Emptied for each path, so that the count of one below means one box for this refusal and
		// not a total.
		boxes.clear();
		// The chooser is static and outlives a window, so the test has to put it back with an
		// empty function once it is done.
		ReportWindow::setFileChooser([path](QWidget *) { return path; });
		// The click checks the button before the file is judged; a refusal has to uncheck it again
		// and leave the attachment empty.
		window->attachButton()->click();
		EXPECT_FALSE(window->attachButton()->isChecked());
		EXPECT_TRUE(window->attachment().isEmpty());
		ASSERT_EQ(boxes.size(), 1u);
		EXPECT_FALSE(boxes[0].info.reason.isEmpty());
	}
	/* A cancelled dialog attaches nothing. */
	ReportWindow::setFileChooser([](QWidget *) { return QString(); });
	window->attachButton()->click();
	EXPECT_FALSE(window->attachButton()->isChecked());
	ReportWindow::setFileChooser([png](QWidget *) { return png; });
	window->attachButton()->click();
	ReportWindow::setFileChooser({});
	EXPECT_TRUE(window->attachButton()->isChecked());
	EXPECT_EQ(window->attachment(), png);
	// Attaching only remembers the path. Nothing is uploaded until the report itself is sent.
	EXPECT_TRUE(requestsTo("/etc/img-upload-proc").isEmpty());

	// Next is clicked twice in a row while the first send is still under way. The second click
	// must not send anything, which the counts of one upload and one report below confirm.
	window->nextButton()->click();
	window->nextButton()->click();
	ASSERT_TRUE(waitUntil([&] { return window->pages()->currentIndex() == 2; }));
	QTest::qWait(100);

	const QList<QJsonObject> uploads = requestsTo("/etc/img-upload-proc", "POST");
	ASSERT_EQ(uploads.size(), 1);
	EXPECT_TRUE(hasBearer(uploads[0]));
	const QJsonObject body = uploads[0].value("body").toObject();
	// The lists are compared in order, so the parts must go out in exactly this sequence, with the
	// file itself last.
	const QStringList parts{"fileSelect_no", "file_comm_key", "file_field", "file_id",   "file_insert_mode",
				"file_sort",     "file_table",    "file_thumb", "file_type", "file"};
	QStringList sentParts;
	for (const QJsonValue &name : body.value("multipart").toArray())
		sentParts << name.toString();
	EXPECT_EQ(sentParts, parts);
	const QJsonObject fields = body.value("fields").toObject();
	EXPECT_EQ(fields.value("file_comm_key").toString(), QString::number(hostKey));
	EXPECT_EQ(fields.value("file_table").toString(), QStringLiteral("comm_file_info"));
	const QJsonObject file = body.value("files").toArray().at(0).toObject();
	// The expected name is the one on disk with the quote and the line break characters removed
	// and the rest kept.
	EXPECT_EQ(file.value("filename").toString(), QStringLiteral("evilname.png"));
	EXPECT_EQ(file.value("type").toString(), QStringLiteral("image/png"));
	EXPECT_EQ(file.value("size").toInt(), int(QFileInfo(png).size()));

	const QList<QJsonObject> reports = requestsTo("/report/report-proc", "POST");
	ASSERT_EQ(reports.size(), 1);
	const QJsonObject sent = reports[0].value("body").toObject();
	const double fileSn =
		moderationState().value("uploads").toArray().at(0).toObject().value("temp_file_sn").toDouble();
	EXPECT_GT(fileSn, 4294967296.0);
	EXPECT_EQ(sent.value("temp_comm_file_sn").toDouble(), fileSn);
	EXPECT_EQ(sent.value("type_sub_cd").toString(), QStringLiteral("12"));
	// The text travels exactly as typed, markup included.
	EXPECT_EQ(sent.value("report_content").toString(), QStringLiteral("<b>도배</b> 합니다"));
	EXPECT_EQ(sent.value("target_user_key").toDouble(), double(viewerKey));
	// The last page names the type that was chosen.
	EXPECT_TRUE(window->findChild<QLabel *>("lbDateTitle")->text().contains(QStringLiteral("욕설")));
}

TEST_F(Report, FailedUploadStillReportsAndAFailedReportStaysOnItsPage)
{
	QTemporaryDir dir;
	const QString jpeg = dir.filePath(QStringLiteral("shot.jpg"));
	QImage picture(8, 8, QImage::Format_RGB32);
	picture.fill(Qt::blue);
	ASSERT_TRUE(picture.save(jpeg, "JPEG"));

	auto window = openReport();
	chooseType(*window, QStringLiteral("스팸"));
	window->contentEdit()->insertPlainText(QStringLiteral("광고"));
	// Attaches without the file dialog.
	ASSERT_TRUE(window->setAttachment(jpeg));
	// Set after the window has its types and before the send, so that the upload is what fails.
	ASSERT_TRUE(standin->setScenario("upload_fails", 1));
	window->nextButton()->click();
	ASSERT_TRUE(waitUntil([&] { return window->pages()->currentIndex() == 2; }));
	const QList<QJsonObject> reports = requestsTo("/report/report-proc", "POST");
	ASSERT_EQ(reports.size(), 1);
	// A file serial of 0 is what the report carries when there is no uploaded file; losing the
	// picture must not lose the report.
	EXPECT_EQ(reports[0].value("body").toObject().value("temp_comm_file_sn").toDouble(), 0.0);

	auto second = openReport();
	chooseType(*second, QStringLiteral("스팸"));
	second->contentEdit()->insertPlainText(QStringLiteral("광고"));
	// This time the failure is aimed at the report call. The second window has no attachment, so
	// no upload comes first.
	ASSERT_TRUE(standin->setScenario("moderation_fails", 1, "report-proc"));
	boxes.clear();
	second->nextButton()->click();
	ASSERT_TRUE(waitUntil([&] { return !boxes.empty(); }));
	EXPECT_EQ(boxes.back().info.title, QStringLiteral("신고 실패"));
	// The window stays on the text page with next enabled, so the user can send again without
	// retyping.
	EXPECT_EQ(second->pages()->currentIndex(), 1);
	EXPECT_TRUE(second->nextButton()->isEnabled());
}

TEST(ReportTime, ReceiptTimeUsesTheTwelveHourClock)
{
	struct TimeCase {
		int hour;
		int minute;
		const char *text;
	};
	// Midnight and noon are the edge cases: hour 0 reads as 12 in the morning, hour 12 stays 12 in
	// the afternoon, and 13 becomes 01. Hours and minutes keep two digits.
	const TimeCase cases[] = {{0, 5, "2024년 03월 05일 오전 12:05"},
				  {12, 30, "2024년 03월 05일 오후 12:30"},
				  {13, 7, "2024년 03월 05일 오후 01:07"},
				  {11, 59, "2024년 03월 05일 오전 11:59"}};
	for (const TimeCase &c : cases)
		EXPECT_EQ(ReportWindow::receiptTime(QDateTime(QDate(2024, 3, 5), QTime(c.hour, c.minute))),
			  QString::fromUtf8(c.text));
}

TEST(HonourAmounts, PaymentAmountsReadAsKoreanUnits)
{
	struct AmountCase {
		qint64 amount;
		const char *text;
	};
	// The amount is split into groups of four digits: 123456789012 is 1234 times 10^8, 5678 times
	// 10^4 and 9012. Groups that are zero are left out, so 3000500000000 goes from 3 times 10^12
	// straight to 5 times 10^8. A group that is a whole number of thousands is shortened, so 2000
	// becomes 2 with the thousand sign, but 0 alone still prints a digit.
	const AmountCase cases[] = {
		{0, "0원"},
		{9999, "9999원"},
		{10000, "1만원"},
		{12345, "1만 2345원"},
		{150000, "15만원"},
		{20000000, "2천만원"},
		{50000000, "5천만원"},
		{100000000, "1억원"},
		{100000001, "1억 1원"},
		{150000000, "1억 5천만원"},
		{200000000, "2억원"},
		{1500000000, "15억원"},
		{123456789012, "1234억 5678만 9012원"},
		{1000000000000, "1조원"},
		{3000500000000, "3조 5억원"},
	};
	for (const AmountCase &c : cases)
		EXPECT_EQ(formatPaymentAmount(c.amount), QString::fromUtf8(c.text)) << c.amount;
}

TEST_F(Report, HonourGuideShowsTheLargestThresholdsFirst)
{
	struct GradeCase {
		const char *scenario;
		QStringList rows;
	};
	const QString prefix = QStringLiteral("누적 결제금액 : %1 이상");
	const QStringList builtIn{prefix.arg("2억원"), prefix.arg("1억 5천만원"), prefix.arg("1억원"),
				  prefix.arg("5천만원"), prefix.arg("2천만원")};
	// Grades from the service fill the rows from the top. With three of them, rows four and five
	// keep their built-in text; with seven, only the five largest are shown.
	const GradeCase cases[] = {
		{"normal", builtIn},
		{"honor_grades_three",
		 {prefix.arg("7천만원"), prefix.arg("3천만원"), prefix.arg("1천만원"), builtIn[3], builtIn[4]}},
		{"honor_grades_seven",
		 {prefix.arg("3억원"), prefix.arg("2억원"), prefix.arg("1억 5천만원"), prefix.arg("1억원"),
		  prefix.arg("5천만원")}},
		{"moderation_fails", builtIn},
	};
	for (const GradeCase &c : cases) {
		SCOPED_TRACE(c.scenario);
		ASSERT_TRUE(standin->setScenario(QLatin1String(c.scenario), 1));
		HonorInfoWindow guide;
		// Requests pile up over the loop, so the wait looks for one more than before and not for a
		// fixed number.
		const int before = int(requestsTo("/etc/honor-grade-setting").size());
		guide.Init();
		ASSERT_TRUE(waitUntil([&] { return int(requestsTo("/etc/honor-grade-setting").size()) > before; }));
		QTest::qWait(200);
		QStringList shown;
		for (int row = 1; row <= 5; row++)
			shown << guide.thresholdLabel(row)->text();
		EXPECT_EQ(shown, c.rows);
	}
	/* A guide closed before the answer is simply gone: the late reply changes nothing. */
	auto *guide = new HonorInfoWindow;
	guide->Init();
	delete guide;
	// Runs the event loop long enough for the reply to arrive after the guide is gone.
	QTest::qWait(300);
}

class Menu : public ::testing::Test {
protected:
	void SetUp() override
	{
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes.push_back({kind, info});
			return true;
		});
		// The lambda reads the flag at each call, so a test can go live by setting it while the
		// menu is open.
		setCastLiveProbe([this]() { return live; });
	}
	void TearDown() override
	{
		BTMessageBox::setPresenter({});
		setCastLiveProbe({});
	}
	std::vector<ShownBox> boxes;
	bool live = false;
};

TEST_F(Menu, DockEntriesReportTheirStateAndStayOpen)
{
	SignalDispatcher *dispatcher = SignalDispatcher::instance();
	QSignalSpy chat(dispatcher, &SignalDispatcher::visibleChat);
	QSignalSpy vede(dispatcher, &SignalDispatcher::visibleVede);
	QSignalSpy cast(dispatcher, &SignalDispatcher::visibleCastSet);
	QPointer<MyInfoWindow> menu = new MyInfoWindow;
	// The starting states decide what each click reports: every entry sends the opposite of its
	// current state. Chat starts on and reports false; the second entry starts off and reports
	// true, then false on the next click; the third reports true.
	menu->setDockStates(true, false, false);
	menu->setMember(QString(), QStringLiteral("<b>x</b>"), QStringLiteral("<img src=file:///etc/passwd>"));
	menu->show();
	EXPECT_EQ(menu->nickLabel()->textFormat(), Qt::PlainText);
	EXPECT_EQ(menu->idLabel()->textFormat(), Qt::PlainText);
	EXPECT_EQ(menu->nickLabel()->text(), QStringLiteral("<b>x</b>"));
	menu->entry("pushButton_Chat")->click();
	menu->entry("pushButton_QLORVede")->click();
	menu->entry("pushButton_QLORVede")->click();
	menu->entry("pushButton_CastSet")->click();
	ASSERT_EQ(chat.size(), 1);
	EXPECT_FALSE(chat[0][0].toBool());
	ASSERT_EQ(vede.size(), 2);
	EXPECT_TRUE(vede[0][0].toBool());
	EXPECT_FALSE(vede[1][0].toBool());
	ASSERT_EQ(cast.size(), 1);
	EXPECT_TRUE(cast[0][0].toBool());
	EXPECT_TRUE(menu && menu->isVisible());
	// These entries leave the menu open, so the test has to delete it.
	delete menu;
}

TEST_F(Menu, ItemOnlyWhileLiveAndLogoutOnce)
{
	SignalDispatcher *dispatcher = SignalDispatcher::instance();
	QSignalSpy items(dispatcher, &SignalDispatcher::showItemWindow);
	QPointer<MyInfoWindow> menu = new MyInfoWindow;
	menu->show();
	// While not live the click only explains itself in a box: no signal is sent and the menu
	// stays.
	menu->entry("btnItem")->click();
	EXPECT_EQ(items.size(), 0);
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].info.reason, QStringLiteral("라이브 시작 후 사용할 수 있습니다."));
	ASSERT_TRUE(menu);
	live = true;
	menu->entry("btnItem")->click();
	EXPECT_EQ(items.size(), 1);
	// A used item entry closes the menu, which then deletes itself. That may happen in a later
	// pass of the event loop, so the test waits for the QPointer to clear.
	ASSERT_TRUE(waitUntil([&] { return menu.isNull(); }));

	menu = new MyInfoWindow;
	menu->setScriptsAvailable(false);
	EXPECT_FALSE(menu->entry("btnTools_Scripts")->isEnabled());
	QSignalSpy logout(menu.data(), &MyInfoWindow::logout);
	menu->show();
	menu->entry("btnLogout")->click();
	// The signal has to be out by the time click() returns; the menu goes away afterwards.
	EXPECT_EQ(logout.size(), 1);
	ASSERT_TRUE(waitUntil([&] { return menu.isNull(); }));
}

class FrameMenu : public Menu {
protected:
	void SetUp() override
	{
		Menu::SetUp();
		// The settings go into the scratch directory and must be there before InitGlobalConfig
		// runs on the next line.
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ServiceState::instance()->clearSignIn();
		// The frame takes its profile from this member, so it is set before the frame is built.
		// The nick holds markup to check that it reaches the menu unchanged.
		auto member = QSharedPointer<MemberGroupItem>::create();
		member->user_key = hostKey;
		member->nick = QStringLiteral("<b>호스트</b>");
		member->profile_id = QStringLiteral("host01");
		ServiceState::instance()->setMember(member);
		frame = std::make_unique<TavixBasic>();
	}
	void TearDown() override
	{
		// The frame goes first, while the member and the hooks it may use are still in place.
		frame.reset();
		ServiceState::instance()->clearSignIn();
		Menu::TearDown();
	}
	ScratchConfig config;
	std::unique_ptr<TavixBasic> frame;
};

TEST_F(FrameMenu, ProfileButtonOpensTheMenuBesideTheColumn)
{
	// The frame is sized and shown first, because the menu is placed by the column's real height
	// and screen position.
	frame->resize(1200, 800);
	frame->show();
	auto *column = frame->findChild<QFrame *>(QStringLiteral("frame_menu"));
	auto *chatDock = frame->findChild<QDockWidget *>(QStringLiteral("chatDock"));
	auto *vedeDock = frame->findChild<QDockWidget *>(QStringLiteral("vedeDock"));
	ASSERT_TRUE(column && chatDock && vedeDock);
	// One dock is shown and the other hidden, so the menu's check marks can be seen to follow the
	// docks and not a default.
	chatDock->show();
	vedeDock->hide();
	frame->onProfileButtonClicked();
	QPointer<MyInfoWindow> menu = frame->findChild<MyInfoWindow *>();
	ASSERT_TRUE(menu);
	EXPECT_EQ(menu->height(), column->height());
	// The menu's position is in screen coordinates, so the column's top right corner, (width, 0)
	// in its own coordinates, is mapped to the screen before comparing.
	EXPECT_EQ(menu->pos(), column->mapToGlobal(QPoint(column->width(), 0)));
	EXPECT_EQ(menu->nickLabel()->text(), QStringLiteral("<b>호스트</b>"));
	EXPECT_EQ(menu->idLabel()->text(), QStringLiteral("host01"));
	EXPECT_TRUE(menu->entry("pushButton_Chat")->isChecked());
	EXPECT_FALSE(menu->entry("pushButton_QLORVede")->isChecked());
	/* The studio here has no scripts window: the entry stays and cannot be used. */
	EXPECT_FALSE(menu->entry("btnTools_Scripts")->isEnabled());
	QSignalSpy chat(SignalDispatcher::instance(), &SignalDispatcher::visibleChat);
	// The chat dock is visible, so the click asks for it to be hidden.
	menu->entry("pushButton_Chat")->click();
	ASSERT_EQ(chat.size(), 1);
	EXPECT_FALSE(chat[0][0].toBool());
	EXPECT_TRUE(menu && menu->isVisible());

	QSignalSpy logout(menu.data(), &MyInfoWindow::logout);
	menu->entry("btnLogout")->click();
	EXPECT_EQ(logout.size(), 1);
	ASSERT_TRUE(waitUntil([&] { return menu.isNull(); }));
}

} // namespace
