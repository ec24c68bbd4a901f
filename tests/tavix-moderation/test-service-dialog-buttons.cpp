/* The service's dialogs under the studio's own theme: every button they show has room for its text. The forms give
 * their buttons fixed heights, the theme gives every button padding and a border, and word-wrapped texts above them
 * take more height at a larger font; none of that may leave a button as an empty bar. */

#include "tavix/broadcast/CastSet.hpp"
#include "tavix/broadcast/MCSettingWindow.hpp"
#include "tavix/broadcast/PrivatePasswordDialog.hpp"
#include "tavix/items/ItemInfoWindow.hpp"
#include "tavix/items/ItemListUpAdWindow.hpp"
#include "tavix/items/ItemViewPlusWindow.hpp"
#include "tavix/items/ItemWindow.hpp"
#include "tavix/moderation/BlockWindow.hpp"
#include "tavix/moderation/HonorInfoWindow.hpp"
#include "tavix/moderation/ManagerWindow.hpp"
#include "tavix/moderation/MyInfoWindow.hpp"
#include "tavix/moderation/NameCardWindow.hpp"
#include "tavix/moderation/ReportWindow.hpp"
#include "theme/ThemeManager.hpp"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

/* The shipped themes applied as the studio applies them at start-up (the Tavix variant). */
class ShippedTheme : public ::testing::Test {
protected:
	void SetUp() override
	{
		savedSheet = qApp->styleSheet();
		savedPalette = QGuiApplication::palette();
		ASSERT_EQ(config_open_string(&cfg, ""), CONFIG_SUCCESS);
		ThemeEnvironment env;
		env.programThemeDir = QStringLiteral(TAVIX_SOURCE_DIR "/frontend/data/themes");
		env.userConfig = cfg;
		manager = std::make_unique<ThemeManager>();
		manager->SetEnvironment(env);
		ASSERT_TRUE(manager->InitTheme());
		ASSERT_NE(manager->GetTheme(), nullptr);
		ASSERT_TRUE(manager->GetTheme()->id.endsWith(QStringLiteral(".Yami.Tavix")));
	}

	void TearDown() override
	{
		manager.reset();
		qApp->setStyleSheet(savedSheet);
		QGuiApplication::setPalette(savedPalette);
		config_close(cfg);
	}

	std::unique_ptr<ThemeManager> manager;
	config_t *cfg = nullptr;
	QString savedSheet;
	QPalette savedPalette;
};

/* Why `button` cannot show its text (empty when it can): the room the style leaves inside its padding and border
 * must hold the text's inked height and its width. */
QString textRoomProblem(QPushButton *button)
{
	const QString text = button->text().remove(QLatin1Char('&'));
	if (text.isEmpty())
		return QString(); /* a picture button */
	QStyleOptionButton option;
	option.initFrom(button);
	option.text = button->text();
	option.icon = button->icon();
	option.iconSize = button->iconSize();
	const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
	const QFontMetrics metrics = button->fontMetrics();
	const QRect ink = metrics.boundingRect(text);
	if (room.height() < ink.height() || room.width() < metrics.horizontalAdvance(text))
		return QStringLiteral("'%1' needs %2x%3, has %4x%5 inside a %6x%7 button")
			.arg(text)
			.arg(metrics.horizontalAdvance(text))
			.arg(ink.height())
			.arg(room.width())
			.arg(room.height())
			.arg(button->width())
			.arg(button->height());
	return QString();
}

TEST_F(ShippedTheme, ServiceDialogButtonsHaveRoomForTheirText)
{
	struct Case {
		const char *what;
		std::function<QWidget *()> make;
	};
	const Case cases[] = {
		{"block", [] { return new BlockWindow; }},
		{"report", [] { return new ReportWindow; }},
		{"managers", [] { return new ManagerWindow; }},
		{"name card", [] { return new NameCardWindow; }},
		{"honour grades", [] { return new HonorInfoWindow; }},
		{"own profile", [] { return new MyInfoWindow; }},
		{"private live password", [] { return new PrivatePasswordDialog; }},
		{"MC choice", [] { return new MCSettingWindow; }},
		{"items", [] { return new ItemWindow; }},
		{"item guide", [] { return new ItemInfoWindow; }},
		{"item view plus", [] { return new ItemViewPlusWindow; }},
		{"list-up ad",
		 [] { return new ItemListUpAdWindow(nullptr, QStringLiteral("제목"), QStringLiteral("내용")); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::unique_ptr<QWidget> window(c.make());
		window->show();
		ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
		QCoreApplication::processEvents();
		int checked = 0;
		for (QPushButton *button : window->findChildren<QPushButton *>()) {
			if (!button->isVisibleTo(window.get()))
				continue;
			checked++;
			const QString problem = textRoomProblem(button);
			EXPECT_TRUE(problem.isEmpty()) << c.what << " / " << button->objectName().toStdString() << ": "
						       << problem.toStdString();
		}
		EXPECT_GT(checked, 0) << "the dialog shows no button";
	}
}

/* The live information panel at the narrowest its dock lets it be, under the shipped theme: its fields hold a line of
 * their font (Hangul included) inside their fixed 23 pixels and padding, and the switches' labels show their whole
 * texts beside their switches. */
TEST_F(ShippedTheme, LiveInfoPanelShowsItsWholeTexts)
{
	auto panel = std::make_unique<CastSet>();
	panel->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
	panel->resize(panel->minimumSizeHint());
	QCoreApplication::processEvents();
	for (const char *name : {"leTitle", "lePwd_1"}) {
		auto *edit = panel->findChild<QLineEdit *>(QLatin1String(name));
		ASSERT_NE(edit, nullptr) << name;
		edit->setText(QStringLiteral("데모 방송"));
		EXPECT_LE(edit->sizeHint().height(), edit->height())
			<< name << ": its font and padding need " << edit->sizeHint().height() << " px, it has "
			<< edit->height();
	}
	for (const char *name : {"label_4", "label_2", "label", "label_22"}) {
		auto *label = panel->findChild<QLabel *>(QLatin1String(name));
		ASSERT_NE(label, nullptr) << name;
		EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
			<< name << " '" << label->text().toStdString() << "' is cut to " << label->width() << " px";
	}
}

} // namespace
