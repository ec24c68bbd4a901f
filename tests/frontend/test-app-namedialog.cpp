/*
 * Checks the name prompt in three ways: the text clean-up on its own, the fixed layout of a bare
 * dialog, and whole requests as a caller makes them. RequestName does not return until the dialog
 * is closed, so RequestWith queues a callback first, and that callback plays the user from inside
 * the wait. Each callback has to close the dialog itself, or the request would not end.
 */
#include "app-test-util.hpp"

#include "dialogs/NameDialog.hpp"
#include "util/text-utils.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

TEST(NameDialog, StripSpacesAndTabs)
{
	// Spaces and tabs go from the two ends only. Newlines and the two-byte non-breaking space (c2
	// a0) stay, so the last input loses just its trailing space.
	const std::pair<std::string, std::string> cases[] = {
		{"  \tScene\t", "Scene"}, {"   ", ""},        {"", ""},
		{"a b", "a b"},           {"\nx\n", "\nx\n"}, {"\xc2\xa0x ", "\xc2\xa0x"},
	};
	for (const auto &[input, expected] : cases) {
		std::string text = input;
		StripSpacesAndTabs(text);
		EXPECT_EQ(text, expected) << "[" << input << "]";
	}
}

TEST(NameDialog, Layout)
{
	NameDialog dialog(nullptr);
	EXPECT_EQ(dialog.minimumWidth(), 555);
	EXPECT_EQ(dialog.maximumWidth(), 555);
	EXPECT_EQ(dialog.minimumHeight(), 100);
	EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
	EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
	EXPECT_EQ(dialog.label->text(), "Set Text");
	EXPECT_FALSE(dialog.checkBox->isHidden());
}

namespace {

/* Runs `interact` on the dialog once RequestName shows it. */
bool RequestWith(std::function<void(NameDialog *)> interact, std::string &out, const QString &initial = QString())
{
	QTimer::singleShot(0, [interact] {
		NameDialog *dialog = qobject_cast<NameDialog *>(QApplication::activeModalWidget());
		if (!dialog) {
			for (QWidget *w : QApplication::topLevelWidgets()) {
				// The assignment happens before the visibility test, so a hidden NameDialog has to
				// be cleared again below, or the search could end on it.
				if ((dialog = qobject_cast<NameDialog *>(w)) && w->isVisible())
					break;
				dialog = nullptr;
			}
		}
		ASSERT_NE(dialog, nullptr);
		interact(dialog);
	});
	return NameDialog::RequestName(nullptr, "Add Scene", "Please enter the name of the scene", out, initial);
}

} // namespace

TEST(NameDialog, RequestNameTrimsAndLimits)
{
	std::string out = "unchanged";
	bool ok = RequestWith(
		[](NameDialog *d) {
			EXPECT_EQ(d->windowTitle(), "Add Scene");
			EXPECT_EQ(d->label->text(), "Please enter the name of the scene");
			EXPECT_TRUE(d->checkBox->isHidden());
			EXPECT_EQ(d->userText->selectedText(), "Scene 2");
			d->userText->clear();
			QTest::keyClicks(d->userText, "  \tMy Scene\t");
			d->accept();
		},
		out, "Scene 2");
	EXPECT_TRUE(ok);
	EXPECT_EQ(out, "My Scene");

	ok = RequestWith(
		[](NameDialog *d) {
			d->userText->clear();
			QTest::keyClicks(d->userText, QString(200, 'x'));
			EXPECT_EQ(d->userText->text().size(), 170);
			d->userText->clear();
			// The clipboard holds 180 + 4 = 184 characters and the field keeps the first 170, so
			// "tail" is lost.
			QGuiApplication::clipboard()->setText(QString(180, 'p') + "tail");
			d->userText->paste();
			d->accept();
		},
		out);
	EXPECT_TRUE(ok);
	EXPECT_EQ(out, std::string(170, 'p'));

	ok = RequestWith(
		[](NameDialog *d) {
			// A name of blanks is still accepted: the call returns true with an empty string, so
			// callers must check for emptiness themselves.
			QTest::keyClicks(d->userText, "    ");
			d->accept();
		},
		out);
	EXPECT_TRUE(ok);
	EXPECT_EQ(out, "");
}

TEST(NameDialog, CancelLeavesTheNameAlone)
{
	std::string out = "kept";
	EXPECT_FALSE(RequestWith(
		[](NameDialog *d) {
			QTest::keyClicks(d->userText, "typed");
			d->reject();
		},
		out));
	EXPECT_EQ(out, "kept");

	EXPECT_FALSE(RequestWith([](NameDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, out));
	EXPECT_EQ(out, "kept");
}
