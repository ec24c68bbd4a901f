/* The output page of the settings form: the controls that the output settings reach by name, with the classes,
 * item orders, ranges, places and start states they rely on. The form is built on a bare dialog, so nothing but
 * the form itself acts on it. */

#include "ui_ZOZBasicSettings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Looks a key up in the context the generated form code uses, so an expected text matches whether
// or not a translation is loaded. Without a translator, or without an entry for the key,
// translate() returns the key itself on both sides.
QString Tr(const char *key)
{
	return QCoreApplication::translate("ZOZBasicSettings", key);
}

// A fresh form for one test, so checks and steps made in one test can't reach another. The ui
// struct holds plain pointers that are unset until setupUi() runs. The widgets belong to the
// dialog, whose destructor deletes them, so no pointer taken from ui may outlive the Form.
struct Form {
	QDialog dialog;
	Ui_ZOZBasicSettings ui;
	Form() { ui.setupUi(&dialog); }
};

// One row of the expected page: the object a ui pointer leads to, with the name and class it must
// report at run time. The pointer is a QObject so that layouts and widgets fit in the same table.
struct Member {
	const char *name;
	QObject *object;
	const char *className;
};

// Builds a Member from a single token, used both as the string and as the ui field, so the name
// and pointer of a row can't drift apart. A field that is gone from the form stops the build,
// while the class is only text here and is first checked when the test runs. The expansion needs a
// variable called ui in scope.
#define M(cls, member)                   \
	Member                           \
	{                                \
#member, ui.member, #cls \
	}

/* Every named member of the output page, in creation order. */
std::vector<Member> OutputMembers(Ui_ZOZBasicSettings &ui)
{
	// The pointers are copied as they stand at the call, so setupUi() must have run before. A new
	// control on the page needs a row here as well as a new total in the test that checks the size
	// of this table.
	return {
		M(QWidget, outputPage),
		M(QVBoxLayout, verticalLayout_2),
		M(QFrame, frame),
		M(QVBoxLayout, verticalLayout_6),
		M(QFrame, multitrackVideoNoticeBox),
		M(QVBoxLayout, multitrackVideoNoticeBoxLayout),
		M(QLabel, multitrackVideoNotice),
		M(QFrame, widget),
		M(QFormLayout, formLayout_5),
		M(QLabel, outputModeLabel),
		M(QComboBox, outputMode),
		M(QStackedWidget, outputModePages),
		M(QWidget, easyOutputsPage),
		M(QVBoxLayout, verticalLayout_3),
		M(QScrollArea, simpleOutScroll),
		M(QWidget, scrollAreaWidgetContents_3),
		M(QVBoxLayout, verticalLayout_52),
		M(QGroupBox, simpleStreamingGroupBox),
		M(QFormLayout, simpleStreamingLayout),
		M(QLabel, simpleOutputVBitrateLabel),
		M(QSpinBox, simpleOutputVBitrate),
		M(QLabel, simpleOutputABitrateLabel),
		M(QComboBox, simpleOutputABitrate),
		M(QLabel, simpleOutStrEncoderLabel),
		M(QComboBox, simpleOutStrEncoder),
		M(QLabel, simpleOutPresetLabel),
		M(QComboBox, simpleOutPreset),
		M(QCheckBox, simpleOutAdvanced),
		M(QLabel, simpleOutCustomLabel),
		M(QLineEdit, simpleOutCustom),
		M(QLabel, simpleOutStrAEncoderLabel),
		M(QComboBox, simpleOutStrAEncoder),
		M(QGroupBox, simpleRecordingGroupBox),
		M(QFormLayout, formLayout_6),
		M(QLabel, label_18),
		M(QHBoxLayout, horizontalLayout_5),
		M(QLineEdit, simpleOutputPath),
		M(QPushButton, simpleOutputBrowse),
		M(QCheckBox, simpleNoSpace),
		M(QLabel, label_26),
		M(QComboBox, simpleOutRecQuality),
		M(QLabel, simpleOutRecFormatLabel),
		M(QComboBox, simpleOutRecFormat),
		M(QLabel, simpleOutRecEncoderLabel),
		M(QComboBox, simpleOutRecEncoder),
		M(QLabel, simpleOutRecAEncoderLabel),
		M(QComboBox, simpleOutRecAEncoder),
		M(QLabel, simplerectrack_label),
		M(QStackedWidget, simpleRecTrackWidget),
		M(QWidget, simpleRecTracks),
		M(QHBoxLayout, horizontalLayoutSimpleTracks),
		M(QCheckBox, simpleOutRecTrack1),
		M(QCheckBox, simpleOutRecTrack2),
		M(QCheckBox, simpleOutRecTrack3),
		M(QCheckBox, simpleOutRecTrack4),
		M(QCheckBox, simpleOutRecTrack5),
		M(QCheckBox, simpleOutRecTrack6),
		M(QWidget, simpleFlvTracks),
		M(QHBoxLayout, horizontalLayoutSimpleFLVTracks),
		M(QRadioButton, simpleFlvTrack1),
		M(QRadioButton, simpleFlvTrack2),
		M(QRadioButton, simpleFlvTrack3),
		M(QRadioButton, simpleFlvTrack4),
		M(QRadioButton, simpleFlvTrack5),
		M(QRadioButton, simpleFlvTrack6),
		M(QLabel, label_420),
		M(QLineEdit, simpleOutMuxCustom),
		M(QGroupBox, simpleReplayBuf),
		M(QFormLayout, formLayout_24),
		M(QLabel, label_35),
		M(QSpinBox, simpleRBSecMax),
		M(QLabel, simpleRBMegsMaxLabel),
		M(QSpinBox, simpleRBMegsMax),
		M(QLabel, simpleRBEstimate),
		M(QFrame, simpleOutputContainer),
		M(QVBoxLayout, verticalLayout_4),
		M(QVBoxLayout, simpleOutInfoLayout),
		M(QWidget, advOutputsPage),
		M(QVBoxLayout, verticalLayout_8),
		M(QTabWidget, advOutTabs),
		M(QWidget, advOutputStreamTab),
		M(QVBoxLayout, verticalLayout_12),
		M(QScrollArea, scrollArea_3),
		M(QWidget, scrollAreaWidgetContents_5),
		M(QVBoxLayout, verticalLayout_14),
		M(QGroupBox, advOutTopContainer),
		M(QFormLayout, advOutTopLayout),
		M(QLabel, advStreamTrackWidgetLabel),
		M(QStackedWidget, advStreamTrackWidget),
		M(QFrame, streamSingleTracks),
		M(QHBoxLayout, horizontalLayout_7),
		M(QRadioButton, advOutTrack1),
		M(QRadioButton, advOutTrack2),
		M(QRadioButton, advOutTrack3),
		M(QRadioButton, advOutTrack4),
		M(QRadioButton, advOutTrack5),
		M(QRadioButton, advOutTrack6),
		M(QWidget, streamMultiTracks),
		M(QHBoxLayout, horizontalLayout_multitrack),
		M(QCheckBox, advOutMultiTrack1),
		M(QCheckBox, advOutMultiTrack2),
		M(QCheckBox, advOutMultiTrack3),
		M(QCheckBox, advOutMultiTrack4),
		M(QCheckBox, advOutMultiTrack5),
		M(QCheckBox, advOutMultiTrack6),
		M(QLabel, advOutAEncLabel),
		M(QComboBox, advOutAEncoder),
		M(QLabel, advOutEncLabel),
		M(QComboBox, advOutEncoder),
		M(QLabel, advOutUseRescale),
		M(QHBoxLayout, horizontalLayout_10),
		M(QComboBox, advOutRescaleFilter),
		M(QComboBox, advOutRescale),
		M(QGroupBox, advOutEncoderProps),
		M(QVBoxLayout, advOutEncoderLayout),
		M(QWidget, advOutputRecordTab),
		M(QVBoxLayout, verticalLayout_11),
		M(QFrame, advOutRecTypeContainer),
		M(QFormLayout, formLayout_9),
		M(QLabel, label_31),
		M(QComboBox, advOutRecType),
		M(QStackedWidget, stackedWidget),
		M(QWidget, advOutRecStandard),
		M(QVBoxLayout, verticalLayout_13),
		M(QScrollArea, scrollArea_4),
		M(QWidget, scrollAreaWidgetContents_4),
		M(QVBoxLayout, verticalLayout_21),
		M(QGroupBox, advOutRecTopContainer),
		M(QFormLayout, formLayout_16),
		M(QLabel, label_32),
		M(QHBoxLayout, horizontalLayout_6),
		M(QLineEdit, advOutRecPath),
		M(QPushButton, advOutRecPathBrowse),
		M(QCheckBox, advOutNoSpace),
		M(QLabel, label_43),
		M(QComboBox, advOutRecFormat),
		M(QLabel, label_29),
		M(QStackedWidget, advRecTrackWidget),
		M(QWidget, recTracks),
		M(QHBoxLayout, horizontalLayout_9),
		M(QCheckBox, advOutRecTrack1),
		M(QCheckBox, advOutRecTrack2),
		M(QCheckBox, advOutRecTrack3),
		M(QCheckBox, advOutRecTrack4),
		M(QCheckBox, advOutRecTrack5),
		M(QCheckBox, advOutRecTrack6),
		M(QWidget, flvTracks),
		M(QHBoxLayout, horizontalLayout_8),
		M(QRadioButton, flvTrack1),
		M(QRadioButton, flvTrack2),
		M(QRadioButton, flvTrack3),
		M(QRadioButton, flvTrack4),
		M(QRadioButton, flvTrack5),
		M(QRadioButton, flvTrack6),
		M(QLabel, advOutRecAEncLabel),
		M(QComboBox, advOutRecAEncoder),
		M(QLabel, advOutRecEncLabel),
		M(QComboBox, advOutRecEncoder),
		M(QLabel, advOutRecUseRescale),
		M(QFrame, advOutRecRescaleContainer),
		M(QHBoxLayout, horizontalLayout_4),
		M(QComboBox, advOutRecRescaleFilter),
		M(QComboBox, advOutRecRescale),
		M(QLabel, label_9001),
		M(QLineEdit, advOutMuxCustom),
		M(QCheckBox, advOutSplitFile),
		M(QComboBox, advOutSplitFileType),
		M(QLabel, advOutSplitFileTimeLabel),
		M(QSpinBox, advOutSplitFileTime),
		M(QLabel, advOutSplitFileSizeLabel),
		M(QSpinBox, advOutSplitFileSize),
		M(QGroupBox, advOutRecEncoderProps),
		M(QVBoxLayout, verticalLayout_15),
		M(QWidget, advOutRecFFmpegPage),
		M(QVBoxLayout, verticalLayout_26),
		M(QScrollArea, scrollArea_5),
		M(QWidget, scrollAreaWidgetContents_8),
		M(QVBoxLayout, verticalLayout_27),
		M(QGroupBox, advOutRecFFmpeg),
		M(QFormLayout, formLayout_7),
		M(QLabel, label_19),
		M(QLabel, label_48),
		M(QComboBox, advOutFFType),
		M(QLabel, label_36),
		M(QStackedWidget, stackedWidget_2),
		M(QWidget, page_7),
		M(QHBoxLayout, horizontalLayout_27),
		M(QLineEdit, advOutFFRecPath),
		M(QPushButton, advOutFFPathBrowse),
		M(QWidget, page_8),
		M(QHBoxLayout, horizontalLayout_30),
		M(QLineEdit, advOutFFURL),
		M(QCheckBox, advOutFFNoSpace),
		M(QLabel, label_16),
		M(QComboBox, advOutFFFormat),
		M(QLabel, label_44),
		M(QLabel, advOutFFFormatDesc),
		M(QLabel, label_1337),
		M(QLineEdit, advOutFFMCfg),
		M(QLabel, label_40),
		M(QSpinBox, advOutFFVBitrate),
		M(QLabel, label_63),
		M(QSpinBox, advOutFFVGOPSize),
		M(QCheckBox, advOutFFUseRescale),
		M(QComboBox, advOutFFRescale),
		M(QCheckBox, advOutFFIgnoreCompat),
		M(QLabel, label_37),
		M(QComboBox, advOutFFVEncoder),
		M(QLabel, label_38),
		M(QLineEdit, advOutFFVCfg),
		M(QLabel, label_41),
		M(QSpinBox, advOutFFABitrate),
		M(QLabel, label_47),
		M(QFrame, widget_10),
		M(QHBoxLayout, horizontalLayout_26),
		M(QCheckBox, advOutFFTrack1),
		M(QCheckBox, advOutFFTrack2),
		M(QCheckBox, advOutFFTrack3),
		M(QCheckBox, advOutFFTrack4),
		M(QCheckBox, advOutFFTrack5),
		M(QCheckBox, advOutFFTrack6),
		M(QLabel, label_39),
		M(QComboBox, advOutFFAEncoder),
		M(QLabel, label_46),
		M(QLineEdit, advOutFFACfg),
		M(QFrame, advOutRecInfo),
		M(QVBoxLayout, advOutRecInfoLayout),
		M(QWidget, advOutputAudioTracksTab),
		M(QVBoxLayout, verticalLayout_9),
		M(QFrame, widget_3),
		M(QVBoxLayout, verticalLayout_10),
		M(QScrollArea, scrollArea_6),
		M(QWidget, scrollAreaWidgetContents_7),
		M(QVBoxLayout, verticalLayout_28),
		M(QGroupBox, groupBox),
		M(QFormLayout, formLayout_10),
		M(QComboBox, advOutTrack1Bitrate),
		M(QLabel, label_55),
		M(QLineEdit, advOutTrack1Name),
		M(QLabel, advOutTrack1BitrateLabel),
		M(QGroupBox, groupBox_2),
		M(QFormLayout, formLayout_11),
		M(QLabel, advOutTrack2BitrateLabel),
		M(QComboBox, advOutTrack2Bitrate),
		M(QLabel, label_50),
		M(QLineEdit, advOutTrack2Name),
		M(QGroupBox, groupBox_3),
		M(QFormLayout, formLayout_12),
		M(QLabel, advOutTrack3BitrateLabel),
		M(QComboBox, advOutTrack3Bitrate),
		M(QLabel, label_52),
		M(QLineEdit, advOutTrack3Name),
		M(QGroupBox, groupBox_4),
		M(QFormLayout, formLayout_13),
		M(QLabel, advOutTrack4BitrateLabel),
		M(QComboBox, advOutTrack4Bitrate),
		M(QLabel, label_54),
		M(QLineEdit, advOutTrack4Name),
		M(QGroupBox, groupBox_9),
		M(QFormLayout, formLayout_25),
		M(QLabel, advOutTrack5BitrateLabel),
		M(QComboBox, advOutTrack5Bitrate),
		M(QLabel, label_60),
		M(QLineEdit, advOutTrack5Name),
		M(QGroupBox, groupBox_12),
		M(QFormLayout, formLayout_26),
		M(QLabel, advOutTrack6BitrateLabel),
		M(QComboBox, advOutTrack6Bitrate),
		M(QLabel, label_62),
		M(QLineEdit, advOutTrack6Name),
		M(QWidget, advOutputReplayTab),
		M(QVBoxLayout, verticalLayout_22),
		M(QFrame, advOutputReplayFrame),
		M(QVBoxLayout, verticalLayout_29),
		M(QLabel, advReplayBufCustomFFmpeg),
		M(QCheckBox, advReplayBuf),
		M(QFrame, advReplayBufferFrame),
		M(QFormLayout, formLayout_30),
		M(QLabel, advRBSecMaxLabel),
		M(QSpinBox, advRBSecMax),
		M(QSpinBox, advRBMegsMax),
		M(QLabel, advRBMegsMaxLabel),
		M(QLabel, advRBEstimate),
	};
}

#undef M

// Gives the widget by which an object's place on the page can be judged. A widget stands for
// itself. A layout isn't a widget, so the widget it is installed on is taken.
QWidget *OwnerWidget(QObject *object)
{
	// parentWidget() climbs through enclosing layouts, so a layout nested in another one still
	// leads to a widget. It gives null for a layout that was never installed.
	if (auto *layout = qobject_cast<QLayout *>(object))
		return layout->parentWidget();
	// Null for an object that is neither layout nor widget; the caller asserts on it before use.
	return qobject_cast<QWidget *>(object);
}

/* Named objects below the page, without the toolkit's own inner parts (viewports, tab bars, spin box editors). */
std::set<std::string> NamedObjectsBelow(QWidget *page)
{
	// findChildren() returns descendants but not the page itself, which is in the member table, so
	// its name is put in by hand.
	std::set<std::string> names{page->objectName().toStdString()};
	// The search is recursive and asks for QObject rather than QWidget, because the layouts have
	// to be found too.
	for (QObject *child : page->findChildren<QObject *>()) {
		const QString name = child->objectName();
		// Qt gives many of its own helper widgets names that start with "qt_". The second test
		// catches children of a tab bar whose names lack that prefix; without it they would be
		// reported as strays.
		const bool inner = name.startsWith(QLatin1String("qt_")) ||
				   (child->parent() && child->parent()->inherits("QTabBar"));
		// Objects without a name can't be matched to a member. Two objects with the same name fall
		// together in the set, so uniqueness has to be checked separately by the caller.
		if (!name.isEmpty() && !inner)
			names.insert(name.toStdString());
	}
	return names;
}

// Collects the six buttons of a track row by name, for example "flvTrack1" to "flvTrack6". The
// base class QAbstractButton covers check boxes and radio buttons alike.
std::vector<QAbstractButton *> Tracks(QWidget *page, const char *prefix)
{
	std::vector<QAbstractButton *> buttons;
	// findChild() compares whole names, so "advOutTrack1" does not pick up "advOutTrack1Bitrate".
	// A missing button is stored as null instead of being left out, which keeps the index equal to
	// the track number minus one.
	for (int n = 1; n <= 6; n++)
		buttons.push_back(page->findChild<QAbstractButton *>(QString("%1%2").arg(prefix).arg(n)));
	return buttons;
}

} // namespace

// Compares the table and the page in both directions: each row must be a live object with the
// right name, class and place, and each named object on the page must have a row. The fixed total
// guards the table itself, since a row dropped together with its object would otherwise go
// unnoticed.
TEST(OutputForm, EveryMemberIsTheNamedObjectOfItsClassOnThePage)
{
	Form form;
	Ui_ZOZBasicSettings &ui = form.ui;
	const std::vector<Member> members = OutputMembers(ui);
	ASSERT_EQ(members.size(), 283u); /* 290 members of the page, 7 of them unnamed spacers */

	// Pins the page's position in the outer stack. indexOf() gives -1 if the page is not in the
	// stack at all, which fails here too.
	ASSERT_EQ(ui.settingsPages->indexOf(ui.outputPage), 3);
	std::set<std::string> expected;
	for (const Member &m : members) {
		SCOPED_TRACE(m.name);
		// Has to be fatal, because the next lines dereference the pointer.
		ASSERT_NE(m.object, nullptr);
		EXPECT_EQ(m.object->objectName().toStdString(), m.name);
		// className() names the object's exact class, so a subclass put in place of the listed
		// class fails, although it would still fit the pointer type.
		EXPECT_STREQ(m.object->metaObject()->className(), m.className);
		QWidget *owner = OwnerWidget(m.object);
		ASSERT_NE(owner, nullptr);
		// isAncestorOf() is false for a widget and itself, so the equality is needed for the page,
		// whose owner is the page.
		EXPECT_TRUE(owner == ui.outputPage || ui.outputPage->isAncestorOf(owner));
		// Searches the whole dialog rather than the page, so an object on another settings page
		// with the same name raises the count to 2.
		EXPECT_EQ(form.dialog.findChildren<QObject *>(m.name).size(), 1)
			<< "object names are unique in the form";
		expected.insert(m.name);
	}
	/* Nothing named on the page beyond the members: a renamed object would leave a member and gain a stray. */
	std::vector<std::string> strays;
	// Both sides are std::set, which gives set_difference() the sorted input it requires. The call
	// keeps the names in found that are not in expected; names missing from the page were already
	// caught in the loop.
	const std::set<std::string> found = NamedObjectsBelow(ui.outputPage);
	std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(strays));
	EXPECT_EQ(strays, std::vector<std::string>{});
}

// Code that switches pages by number depends on this order, so moving a page in the form changes
// what an index means without any build error.
TEST(OutputForm, StacksAndTabsHoldTheirPagesInOrderAndStartWhereTheLogicExpects)
{
	Form form;
	Ui_ZOZBasicSettings &ui = form.ui;
	// The position in pages is the expected index, and start is the page shown before anything
	// else acts on the form. advRecTrackWidget is the one stack that starts on index 1, the
	// flvTracks page; the others start on 0.
	struct Row {
		QStackedWidget *stack;
		std::vector<QWidget *> pages;
		int start;
	} rows[] = {
		{ui.outputModePages, {ui.easyOutputsPage, ui.advOutputsPage}, 0},
		{ui.simpleRecTrackWidget, {ui.simpleRecTracks, ui.simpleFlvTracks}, 0},
		{ui.advStreamTrackWidget, {ui.streamSingleTracks, ui.streamMultiTracks}, 0},
		{ui.stackedWidget, {ui.advOutRecStandard, ui.advOutRecFFmpegPage}, 0},
		{ui.advRecTrackWidget, {ui.recTracks, ui.flvTracks}, 1},
		{ui.stackedWidget_2, {ui.page_7, ui.page_8}, 0},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.stack->objectName().toStdString());
		// Fatal, because the loop runs to the stack's own count and uses the same index in pages;
		// an extra page in the form would read past the end.
		ASSERT_EQ(row.stack->count(), (int)row.pages.size());
		for (int i = 0; i < row.stack->count(); i++)
			EXPECT_EQ(row.stack->widget(i), row.pages[i]) << "page " << i;
		EXPECT_EQ(row.stack->currentIndex(), row.start);
	}

	// Titles are translation keys, passed through Tr() before the comparison.
	struct Tab {
		QWidget *page;
		const char *title;
	} tabs[] = {
		{ui.advOutputStreamTab, "Basic.Settings.Output.Adv.Streaming"},
		{ui.advOutputRecordTab, "Basic.Settings.Output.Adv.Recording"},
		{ui.advOutputAudioTracksTab, "Basic.Settings.Audio"},
		{ui.advOutputReplayTab, "ReplayBuffer"},
	};
	// Guards the loop below, where widget(i) and the four rows of tabs are read with the same
	// index.
	ASSERT_EQ(ui.advOutTabs->count(), 4);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(ui.advOutTabs->widget(i), tabs[i].page) << "tab " << i;
		EXPECT_EQ(ui.advOutTabs->tabText(i).toStdString(), Tr(tabs[i].title).toStdString()) << "tab " << i;
	}
	EXPECT_EQ(ui.advOutTabs->currentIndex(), 0);
	EXPECT_TRUE(ui.advOutTabs->usesScrollButtons());
}

// Checks items, start index and editability together. For the lists the form fills, the position
// of an item is what gives it its meaning, so inserting or sorting items would shift the meaning
// of an index.
TEST(OutputForm, ComboBoxesHoldTheirItemsInTheOrderTheLogicReadsByIndex)
{
	Form form;
	Ui_ZOZBasicSettings &ui = form.ui;
	// Shared by the simple audio bitrate and the six track bitrates. Their start index 8 counts
	// from zero: 32 is 0, 128 is 6, 160 is 7 and 192 is 8, so the lists start on "192".
	const std::vector<const char *> bitrates = {"32",  "48",  "64",  "80",  "96", "112",
						    "128", "160", "192", "256", "320"};
	// An empty items list goes with start -1, the current index a combo box reports when it has no
	// items. A list that gained an item in the form would fail on its count first.
	struct Row {
		QComboBox *combo;
		std::vector<const char *> items;
		int start;
		bool editable;
	} rows[] = {
		{ui.outputMode, {"Basic.Settings.Output.Mode.Simple", "Basic.Settings.Output.Mode.Adv"}, 0, false},
		{ui.simpleOutputABitrate, bitrates, 8, false},
		{ui.advOutTrack1Bitrate, bitrates, 8, false},
		{ui.advOutTrack2Bitrate, bitrates, 8, false},
		{ui.advOutTrack3Bitrate, bitrates, 8, false},
		{ui.advOutTrack4Bitrate, bitrates, 8, false},
		{ui.advOutTrack5Bitrate, bitrates, 8, false},
		{ui.advOutTrack6Bitrate, bitrates, 8, false},
		{ui.advOutRecType,
		 {"Basic.Settings.Output.Adv.Recording.Type.Standard",
		  "Basic.Settings.Output.Adv.Recording.Type.FFmpegOutput"},
		 0,
		 false},
		{ui.advOutSplitFileType,
		 {"Basic.Settings.Output.SplitFile.TypeTime", "Basic.Settings.Output.SplitFile.TypeSize",
		  "Basic.Settings.Output.SplitFile.TypeManual"},
		 0,
		 false},
		{ui.advOutFFType,
		 {"Basic.Settings.Output.Adv.FFmpeg.Type.RecordToFile", "Basic.Settings.Output.Adv.FFmpeg.Type.URL"},
		 0,
		 false},
		/* Filled by the dialog; only the three rescale resolutions take typed text. */
		{ui.simpleOutStrEncoder, {}, -1, false},
		{ui.simpleOutPreset, {}, -1, false},
		{ui.simpleOutStrAEncoder, {}, -1, false},
		{ui.simpleOutRecQuality, {}, -1, false},
		{ui.simpleOutRecFormat, {}, -1, false},
		{ui.simpleOutRecEncoder, {}, -1, false},
		{ui.simpleOutRecAEncoder, {}, -1, false},
		{ui.advOutAEncoder, {}, -1, false},
		{ui.advOutEncoder, {}, -1, false},
		{ui.advOutRescaleFilter, {}, -1, false},
		{ui.advOutRescale, {}, -1, true},
		{ui.advOutRecFormat, {}, -1, false},
		{ui.advOutRecAEncoder, {}, -1, false},
		{ui.advOutRecEncoder, {}, -1, false},
		{ui.advOutRecRescaleFilter, {}, -1, false},
		{ui.advOutRecRescale, {}, -1, true},
		{ui.advOutFFFormat, {}, -1, false},
		{ui.advOutFFRescale, {}, -1, true},
		{ui.advOutFFVEncoder, {}, -1, false},
		{ui.advOutFFAEncoder, {}, -1, false},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.combo->objectName().toStdString());
		// Fatal for the sake of items[i] below, which is indexed up to the combo's count.
		ASSERT_EQ(row.combo->count(), (int)row.items.size());
		for (int i = 0; i < row.combo->count(); i++) {
			// Numbers such as "192" pass through Tr() as well; a text without a translation comes
			// back unchanged, so the same comparison serves both kinds of item.
			EXPECT_EQ(row.combo->itemText(i).toStdString(), Tr(row.items[i]).toStdString()) << "item " << i;
			// Items from the form carry no user data, so a reader can tell them apart by index or
			// text but gets an invalid value from itemData().
			EXPECT_FALSE(row.combo->itemData(i).isValid()) << "item " << i;
		}
		EXPECT_EQ(row.combo->currentIndex(), row.start);
		EXPECT_EQ(row.combo->isEditable(), row.editable);
		// An editable box has a text of its own besides its items. It must start empty, so that no
		// resolution is taken as typed before one is loaded.
		if (row.editable)
			EXPECT_TRUE(row.combo->currentText().isEmpty());
	}
}

// A spin box clamps what is set on it, so a narrowed range would change a loaded value without any
// error: with a maximum of 21600, setting 30000 leaves 21600.
TEST(OutputForm, SpinBoxesBoundAndStartTheValuesTheLogicLoads)
{
	Form form;
	Ui_ZOZBasicSettings &ui = form.ui;
	// The numbers are held as int, like those of QSpinBox; the largest, 1073741824, is 2 to the
	// power of 30 and still fits. Suffixes written as plain literals are expected as they stand,
	// while those in Tr() follow the loaded translation.
	struct Row {
		QSpinBox *spin;
		int minimum, maximum, step, value;
		QString suffix;
	} rows[] = {
		{ui.simpleOutputVBitrate, 200, 1000000, 1, 2000, QString()},
		{ui.simpleRBSecMax, 5, 21600, 1, 15, " sec"},
		{ui.simpleRBMegsMax, 20, 8192, 1, 512, " MB"},
		{ui.advOutSplitFileTime, 1, 525600, 1, 15, Tr(" min")},
		{ui.advOutSplitFileSize, 20, 1073741824, 1, 2048, Tr(" MB")},
		{ui.advOutFFVBitrate, 0, 1000000000, 1, 2500, QString()},
		{ui.advOutFFVGOPSize, 0, 1000000000, 1, 250, QString()},
		{ui.advOutFFABitrate, 32, 4096, 16, 128, QString()},
		{ui.advRBSecMax, 5, 21600, 1, 15, " s"},
		{ui.advRBMegsMax, 20, 8192, 1, 512, Tr(" MB")},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.spin->objectName().toStdString());
		EXPECT_EQ(row.spin->minimum(), row.minimum);
		EXPECT_EQ(row.spin->maximum(), row.maximum);
		EXPECT_EQ(row.spin->singleStep(), row.step);
		EXPECT_EQ(row.spin->value(), row.value);
		EXPECT_EQ(row.spin->suffix().toStdString(), row.suffix.toStdString());
	}
	/* The audio bitrate steps by 16 from its start: one step each way from 128. */
	ui.advOutFFABitrate->stepUp();
	EXPECT_EQ(ui.advOutFFABitrate->value(), 144);
	// The step up left the value at 144, so it is put back first; stepping down from there would
	// give 128 instead of 112.
	ui.advOutFFABitrate->setValue(128);
	ui.advOutFFABitrate->stepDown();
	EXPECT_EQ(ui.advOutFFABitrate->value(), 112);
}

// The sets list the exceptions by name, and everything else found on the page must be in the
// opposite state. A new control that starts checked or disabled therefore has to be added here.
TEST(OutputForm, StartStateChecksAndEnablesExactlyTheControlsTheLogicExpects)
{
	Form form;
	Ui_ZOZBasicSettings &ui = form.ui;

	// No flvTrack button is in this set, so that radio row starts with no choice, unlike the other
	// two radio rows, which start on track 1.
	const std::set<std::string> checked = {"simpleOutAdvanced", "simpleNoSpace", "simpleFlvTrack1",
					       "advOutTrack1",      "advOutNoSpace", "advOutFFNoSpace",
					       "advOutFFTrack1"};
	for (QAbstractButton *button : ui.outputPage->findChildren<QAbstractButton *>()) {
		// Push buttons are QAbstractButtons too, but have no checked state to compare.
		if (!button->isCheckable())
			continue;
		const std::string name = button->objectName().toStdString();
		EXPECT_EQ(button->isChecked(), checked.count(name) == 1) << name;
	}
	// A checkable group box does not derive from QAbstractButton, so the loop above can't see it.
	EXPECT_TRUE(ui.simpleReplayBuf->isCheckable());
	EXPECT_TRUE(ui.simpleReplayBuf->isChecked());

	// isEnabled() reports the effective state, which is false for anything inside a disabled
	// parent. That is why the six simpleFlvTrack buttons stand here beside their container
	// simpleFlvTracks.
	const std::set<std::string> disabled = {"simpleFlvTracks", "simpleFlvTrack1",    "simpleFlvTrack2",
						"simpleFlvTrack3", "simpleFlvTrack4",    "simpleFlvTrack5",
						"simpleFlvTrack6", "advOutRescale",      "advOutRecRescale",
						"advOutFFRescale", "advOutSplitFileType"};
	for (QWidget *widget : ui.outputPage->findChildren<QWidget *>()) {
		const std::string name = widget->objectName().toStdString();
		// Inner parts, such as the editor of a disabled editable combo box, take over the disabled
		// state but have no name to list in the set, so they are left out.
		if (name.empty() || name.rfind("qt_", 0) == 0)
			continue;
		EXPECT_EQ(widget->isEnabled(), disabled.count(name) == 0) << name;
	}
	/* The dialog decides what to hide; the form shows the notices and the custom encoder row. */
	for (QWidget *shown : {(QWidget *)ui.multitrackVideoNoticeBox, (QWidget *)ui.simpleOutCustomLabel,
			       (QWidget *)ui.simpleOutCustom, (QWidget *)ui.advReplayBufCustomFFmpeg})
		EXPECT_FALSE(shown->isHidden()) << shown->objectName().toStdString();

	// The search also finds the editors inside spin boxes and editable combo boxes. They are
	// skipped, since a spin box editor shows its value and would fail the check for empty text.
	for (QLineEdit *edit : ui.outputPage->findChildren<QLineEdit *>()) {
		if (edit->objectName().startsWith(QLatin1String("qt_")) || edit->objectName().isEmpty())
			continue;
		// The equality is the expected value itself: true for the one path field that must refuse
		// typing, false for every other edit.
		EXPECT_EQ(edit->isReadOnly(), edit == ui.advOutFFRecPath) << edit->objectName().toStdString();
		EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
	}
	// These three labels have no text in the form, so anything they show later was put there by
	// code.
	for (QLabel *estimate : {ui.simpleRBEstimate, ui.advRBEstimate, ui.advOutFFFormatDesc})
		EXPECT_TRUE(estimate->text().isEmpty()) << estimate->objectName().toStdString();
}

// Sets several buttons in each row and compares the outcome with what the row's kind allows.
// setChecked() also works on disabled buttons, so the simpleFlvTrack row can be tested without
// enabling it.
TEST(OutputForm, TrackButtonsAreNumberedAndOnlyTheRadioRowsAreExclusive)
{
	Form form;
	Ui_ZOZBasicSettings &ui = form.ui;
	struct Row {
		const char *prefix;
		bool exclusive;
	} rows[] = {
		{"simpleOutRecTrack", false}, {"simpleFlvTrack", true},  {"advOutTrack", true},
		{"advOutMultiTrack", false},  {"advOutRecTrack", false}, {"flvTrack", true},
		{"advOutFFTrack", false},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.prefix);
		std::vector<QAbstractButton *> buttons = Tracks(ui.outputPage, row.prefix);
		for (int n = 0; n < 6; n++) {
			// Fatal, because Tracks() stores null for a name it can't find. Index 0 is checked
			// first, which makes buttons[0] usable in the parent comparison of later rounds.
			ASSERT_NE(buttons[n], nullptr);
			EXPECT_EQ(buttons[n]->text(), QString::number(n + 1)) << "track " << n + 1;
			// Radio buttons exclude each other by default when they share a parent widget. A
			// button moved to another container would keep its name and number but drop out of the
			// group.
			EXPECT_EQ(buttons[n]->parentWidget(), buttons[0]->parentWidget());
		}
		// Taken before the clicks because a box row keeps what was already checked: advOutFFTrack
		// starts with track 1, so it must end with tracks 1, 2, 3 and 5.
		std::vector<bool> before;
		for (QAbstractButton *button : buttons)
			before.push_back(button->isChecked());
		/* Check tracks 2, 3 and 5 one after the other: a radio row keeps only the last, a box row keeps all. */
		for (int n : {1, 2, 4})
			buttons[n]->setChecked(true);
		for (int n = 0; n < 6; n++) {
			// n counts from zero, so 4 means track 5. In the simpleFlvTrack row, track 1 starts
			// checked, each later check clears the one before, and track 5 alone remains.
			const bool wanted = row.exclusive ? n == 4 : (before[n] || n == 1 || n == 2 || n == 4);
			EXPECT_EQ(buttons[n]->isChecked(), wanted) << "track " << n + 1;
		}
	}
}

// Code that adds widgets to these layouts relies on two things: that the layout is the one its
// container really uses, and that nothing from the form already takes up a place in it.
TEST(OutputForm, PlacesTheDialogFillsAreTheNamedLayoutsAndStartEmpty)
{
	Form form;
	Ui_ZOZBasicSettings &ui = form.ui;
	struct Row {
		QWidget *owner;
		QLayout *layout;
	} rows[] = {
		{ui.advOutEncoderProps, ui.advOutEncoderLayout},
		{ui.advOutRecEncoderProps, ui.verticalLayout_15},
		{ui.advOutRecInfo, ui.advOutRecInfoLayout},
		{ui.simpleOutputContainer, ui.verticalLayout_4},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.layout->objectName().toStdString());
		// layout() gives the container's top layout, so a layout merely nested inside another one
		// would not pass.
		EXPECT_EQ(row.owner->layout(), row.layout);
		EXPECT_EQ(row.layout->count(), 0);
	}
	/* The simple mode's warnings go below its scroll area, outside the scrolled contents. */
	EXPECT_EQ(ui.simpleOutInfoLayout->count(), 0);
	EXPECT_EQ(ui.verticalLayout_3->indexOf(ui.simpleOutScroll), 0);
	// Fatal, because itemAt(1) gives null when there is no second item, and the next line
	// dereferences it. For an item that holds a widget or a spacer, layout() is null and the
	// comparison fails.
	ASSERT_EQ(ui.verticalLayout_3->count(), 2);
	EXPECT_EQ(ui.verticalLayout_3->itemAt(1)->layout(), ui.simpleOutInfoLayout);

	// "class" is a dynamic property that style sheets can select on. If it were missing,
	// property() would return an invalid value that reads as an empty string, and the check would
	// fail.
	EXPECT_EQ(ui.multitrackVideoNoticeBox->property("class").toString(), "frame-notice");
	EXPECT_EQ(ui.label_19->property("class").toString(), "text-warning");
	EXPECT_EQ(ui.advReplayBufCustomFFmpeg->property("class").toString(), Tr("text-warning"));
}

// A buddy is the widget that gets the focus when the label's shortcut key is pressed. The map is
// keyed by label pointer, so it is valid only for this Form.
TEST(OutputForm, EveryLabelWithABuddyFocusesTheFieldOfItsRow)
{
	Form form;
	Ui_ZOZBasicSettings &ui = form.ui;
	const std::map<QLabel *, QWidget *> buddies = {
		{ui.outputModeLabel, ui.outputMode},
		{ui.simpleOutputVBitrateLabel, ui.simpleOutputVBitrate},
		{ui.simpleOutputABitrateLabel, ui.simpleOutputABitrate},
		{ui.simpleOutStrEncoderLabel, ui.simpleOutStrEncoder},
		{ui.simpleOutPresetLabel, ui.simpleOutPreset},
		{ui.simpleOutCustomLabel, ui.simpleOutCustom},
		{ui.simpleOutStrAEncoderLabel, ui.simpleOutStrAEncoder},
		{ui.label_18, ui.simpleOutputPath},
		{ui.label_26, ui.simpleOutRecQuality},
		{ui.simpleOutRecFormatLabel, ui.simpleOutRecFormat},
		{ui.simpleOutRecEncoderLabel, ui.simpleOutRecEncoder},
		{ui.simpleOutRecAEncoderLabel, ui.simpleOutRecAEncoder},
		{ui.label_420, ui.simpleOutMuxCustom},
		{ui.label_31, ui.advOutRecType},
		{ui.advOutTrack1BitrateLabel, ui.advOutTrack1Bitrate},
		{ui.label_55, ui.advOutTrack1Name},
		{ui.advOutTrack2BitrateLabel, ui.advOutTrack2Bitrate},
		{ui.label_50, ui.advOutTrack2Name},
		{ui.advOutTrack3BitrateLabel, ui.advOutTrack3Bitrate},
		{ui.label_52, ui.advOutTrack3Name},
		{ui.advOutTrack4BitrateLabel, ui.advOutTrack4Bitrate},
		{ui.label_54, ui.advOutTrack4Name},
		{ui.advOutTrack5BitrateLabel, ui.advOutTrack5Bitrate},
		{ui.label_60, ui.advOutTrack5Name},
		{ui.advOutTrack6BitrateLabel, ui.advOutTrack6Bitrate},
		{ui.label_62, ui.advOutTrack6Name},
	};
	// A map drops a repeated key without notice, so a label entered twice would leave fewer than
	// 26 entries and its second buddy would never be compared.
	ASSERT_EQ(buddies.size(), 26u);
	for (QLabel *label : ui.outputPage->findChildren<QLabel *>()) {
		auto it = buddies.find(label);
		// Labels outside the map must have no buddy at all, advOutAEncLabel for example. Giving
		// one a buddy in the form therefore needs a new row above and a higher total.
		EXPECT_EQ(label->buddy(), it == buddies.end() ? nullptr : it->second)
			<< label->objectName().toStdString();
	}
}
