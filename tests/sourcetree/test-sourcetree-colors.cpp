/* Colour tags chosen from the source menu: presets, clearing, and a custom colour picked in a dialog. */

#include "sourcetree-fixture.hpp"

#include <QAction>
#include <QColorDialog>
#include <QPushButton>

using namespace sourcetreetest;

class SourceTreeColorTest : public SourceTreeTest {
protected:
	struct Tag {
		long long preset;
		std::string color;
		QString styleSheet;
		int bgColor;
	};

	Tag TagOf(const char *name)
	{
		ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(Item(name)));
		const char *color = zoz_data_get_string(settings, "color");
		SourceTreeItem *row = RowWidget(name);
		return {zoz_data_get_int(settings, "color-preset"), color ? color : "", row->styleSheet(),
			row->property("bgColor").toInt()};
	}

	/* An action of the colour menu carrying `value`, wired as the menu wires it. */
	std::unique_ptr<QAction> MenuAction(int value)
	{
		auto action = std::make_unique<QAction>();
		action->setProperty("bgColor", value);
		QObject::connect(action.get(), SIGNAL(triggered()), main.get(), SLOT(ColorChange()));
		return action;
	}

	QColorDialog *OpenDialog() { return main->findChild<QColorDialog *>(); }
};

TEST_F(SourceTreeColorTest, PresetsAndClearTagEverySelectedRow)
{
	AddBoxes({"a", "b", "c"});
	SelectRows({"a", "c"});

	QWidget palette;
	std::vector<QPushButton *> buttons;
	for (int n = 1; n <= 8; n++) {
		auto *button = new QPushButton(&palette);
		button->setObjectName(QStringLiteral("preset%1").arg(n));
		button->setProperty("bgColor", n);
		QObject::connect(button, SIGNAL(released()), main.get(), SLOT(ColorChange()));
		buttons.push_back(button);
	}
	buttons[5]->setStyleSheet("border: 2px solid black");
	buttons[2]->click();

	for (const char *name : {"a", "c"}) {
		SCOPED_TRACE(name);
		Tag tag = TagOf(name);
		EXPECT_EQ(tag.preset, 4);
		EXPECT_EQ(tag.color, "");
		EXPECT_EQ(tag.styleSheet, "");
		EXPECT_EQ(tag.bgColor, 3);
	}
	EXPECT_EQ(TagOf("b").preset, 0);
	for (int n = 0; n < 8; n++)
		EXPECT_EQ(buttons[n]->styleSheet(), n == 2 ? "border: 2px solid black" : "border: 1px solid black");

	/* The tag survives a rebuild of the list: it is read back from the item. */
	tree->RefreshItems();
	EXPECT_EQ(RowWidget("a")->property("bgColor").toInt(), 3);

	SelectRows({"a"});
	auto clear = MenuAction(0);
	clear->trigger();
	Tag cleared = TagOf("a");
	EXPECT_EQ(cleared.preset, 0);
	EXPECT_EQ(cleared.styleSheet, "background: none");
	EXPECT_EQ(cleared.bgColor, 0);
	EXPECT_EQ(TagOf("c").preset, 4);
}

TEST_F(SourceTreeColorTest, CustomColourPreviewsOnTheCurrentRowAndAppliesOnlyWhenChosen)
{
	AddBoxes({"a", "b"});
	SelectRows({"a", "b"});
	const QColor picked(0x11, 0x22, 0x33, 0x80);

	/* Cancelled after a preview: the row looks as before and nothing is stored. */
	auto custom = MenuAction(1);
	custom->trigger();
	QColorDialog *dialog = OpenDialog();
	ASSERT_NE(dialog, nullptr);
	ZOZSceneItem current = main->GetCurrentSceneItem();
	ASSERT_TRUE(current);
	const std::string currentName = zoz_source_get_name(zoz_sceneitem_get_source(current));
	dialog->setCurrentColor(picked);
	EXPECT_EQ(TagOf(currentName.c_str()).styleSheet, "background: #80112233");
	dialog->reject();
	Settle();
	EXPECT_EQ(TagOf(currentName.c_str()).styleSheet, "background: none");
	EXPECT_EQ(TagOf(currentName.c_str()).preset, 0);
	EXPECT_EQ(OpenDialog(), nullptr);

	/* Chosen: every row selected when the dialog opened takes the colour. */
	custom->trigger();
	dialog = OpenDialog();
	ASSERT_NE(dialog, nullptr);
	dialog->setCurrentColor(picked);
	dialog->accept();
	Settle();
	for (const char *name : {"a", "b"}) {
		SCOPED_TRACE(name);
		Tag tag = TagOf(name);
		EXPECT_EQ(tag.preset, 1);
		EXPECT_EQ(tag.color, "#80112233");
		EXPECT_EQ(tag.styleSheet, "background: #80112233");
	}
}
