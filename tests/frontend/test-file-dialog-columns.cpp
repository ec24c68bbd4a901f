/* The file dialogs Qt draws itself: their date column shows whole dates, whichever call site opened them. */

#include "util/qt-helpers.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

TEST(FileDialogColumns, DateColumnFitsTheDatesItShows)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	for (const char *name : {"a.mkv", "녹화 2026-12-28.mkv"}) {
		QFile file(dir.path() + "/" + QString::fromUtf8(name));
		ASSERT_TRUE(file.open(QIODevice::WriteOnly));
	}

	/* The column starts as narrow as a saved dialog state or the style's default may leave it. */
	QFileDialog dialog(nullptr, QStringLiteral("Open"), dir.path());
	dialog.setOption(QFileDialog::DontUseNativeDialog);
	QTreeView *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
	auto *model = dialog.findChild<QFileSystemModel *>();
	ASSERT_NE(view, nullptr);
	ASSERT_NE(model, nullptr);
	view->header()->resizeSection(3, 40);
	dialog.setViewMode(QFileDialog::Detail);
	dialog.show();

	const QModelIndex parent = model->index(dir.path());
	ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(parent) == 2; }, 5000));
	int widestDate = 0;
	for (int row = 0; row < model->rowCount(parent); row++) {
		const QString date = model->index(row, 3, parent).data().toString();
		ASSERT_FALSE(date.isEmpty());
		widestDate = std::max(widestDate, view->fontMetrics().horizontalAdvance(date));
	}
	EXPECT_GE(view->header()->sectionSize(3), widestDate);
	QCoreApplication::processEvents();
	EXPECT_LE(view->header()->length(), view->viewport()->width()) << "a column is out of view";
	dialog.reject();
}

} // namespace
