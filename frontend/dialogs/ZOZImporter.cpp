/*
 * Collects scene-collection files in a table and converts the checked ones into collections of
 * this studio. Paths come from the automatic search, the file dialog or a drop, and all pass
 * through addCollectionPath into the table's last row. The constructor builds the widgets and
 * connects them before it searches, so that rows found there already reach dataChanged.
 * importCollections then handles the rows one by one, gathers the failures for a single message
 * and closes the dialog.
 */
#include "ZOZImporter.hpp"

#include "ImporterEntryPathItemDelegate.hpp"
#include "ImporterModel.hpp"
#include "components/ZOZMessageBox.hpp"
#include "app/ZOZApp.hpp"
#include "importers/Importer.hpp"
#include "importers/import-support.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>
#include <util/config-file.h>
#include <util/platform.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <set>

ZOZImporter::ZOZImporter(StudioContext &studio_, QWidget *parent)
    : QDialog(parent), studio(studio_), optionsModel(new ImporterModel())
{
	setAcceptDrops(true);
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	if (objectName().isEmpty())
		setObjectName("ZOZImporter");
	resize(850, 400);
	setSizeGripEnabled(true);
	setWindowTitle(QTStr("Importer"));

	auto *grid = new QGridLayout(this);
	grid->setObjectName("gridLayout");
	label = new QLabel(QTStr("Importer.HelpText"), this);
	label->setObjectName("label");
	label->setWordWrap(true);
	grid->addWidget(label, 0, 0);

	table = new QTableView(this);
	table->setObjectName("tableView");
	table->setSelectionMode(QAbstractItemView::NoSelection);
	table->horizontalHeader()->setMinimumSectionSize(23);
	table->horizontalHeader()->setDefaultSectionSize(23);
	table->verticalHeader()->setVisible(false);
	table->verticalHeader()->setDefaultSectionSize(24);
	grid->addWidget(table, 1, 0);

	auto *buttons = new QHBoxLayout();
	buttons->setObjectName("horizontalLayout_4");
	buttons->setSpacing(6);
	buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Open | QDialogButtonBox::Close, this);
	buttonBox->setObjectName("buttonBox");
	buttons->addWidget(buttonBox);
	grid->addLayout(buttons, 2, 0);

	table->setModel(optionsModel);
	pathDelegate = std::make_unique<ImporterEntryPathItemDelegate>();
	table->setItemDelegateForColumn(2, pathDelegate.get());
	table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
	// Has to follow the call for all columns, which would otherwise undo the stretching of the
	// path column.
	table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

	connect(optionsModel, &ImporterModel::dataChanged, this, &ZOZImporter::dataChanged);
	table->setEditTriggers(QAbstractItemView::CurrentChanged);

	buttonBox->button(QDialogButtonBox::Ok)->setText(QTStr("Import"));
	buttonBox->button(QDialogButtonBox::Open)->setText(QTStr("Add"));
	connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &ZOZImporter::importCollections);
	connect(buttonBox->button(QDialogButtonBox::Open), &QPushButton::clicked, this, &ZOZImporter::browseImport);
	connect(buttonBox->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &ZOZImporter::close);

	InitImporterRegistry();

	config_t *userConfig = App()->GetUserConfig();
	// The question is asked once: either answer is stored together with the mark that it was
	// asked, and later openings go by the stored answer.
	if (!cfg::get_bool(userConfig, user_ini::General::AutoSearchPrompt)) {
		QMessageBox::StandardButton answer = ZOZMessageBox::question(
			parent, QTStr("Importer.AutomaticCollectionPrompt"), QTStr("Importer.AutomaticCollectionText"),
			QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
		cfg::set_bool(userConfig, user_ini::General::AutomaticCollectionSearch, answer == QMessageBox::Yes);
		cfg::set_bool(userConfig, user_ini::General::AutoSearchPrompt, true);
	}

	if (cfg::get_bool(userConfig, user_ini::General::AutomaticCollectionSearch)) {
		for (const auto &importer : ImporterRegistry()) {
			for (const std::string &path : importer->FindCollectionFiles())
				addCollectionPath(QString::fromStdString(path).replace('\\', '/'), true);
		}
	}

	table->resizeColumnsToContents();

	// Runs once the event loop is reached and makes the path cell of the blank last row current,
	// which opens it for editing. With the dialog as context the call is dropped if the dialog
	// goes first.
	QTimer::singleShot(0, this, [this]() {
		if (optionsModel)
			table->setCurrentIndex(optionsModel->index(optionsModel->rowCount() - 1, 2));
	});
}

ZOZImporter::~ZOZImporter()
{
	/* The table outlives these members (it goes with the dialog's children), so it must let go of them first. */
	table->setItemDelegateForColumn(2, nullptr);
	table->setModel(nullptr);
	// The model was created without a parent, so nothing else deletes it.
	delete optionsModel.data();
}

void ZOZImporter::addCollectionPath(const QString &path, bool automatic)
{
	// The last row is the blank entry row. Its path cell takes the path as a one-item list, and
	// the role tells the model whether the path was found automatically.
	QModelIndex input = optionsModel->index(optionsModel->rowCount() - 1, 2);
	optionsModel->setData(input, QStringList{path}, automatic ? AutoPathRole : PathListRole);
}

void ZOZImporter::browseImport()
{
	QString filter = QTStr("Importer.Collection") + " (*.json *.bpres *.xml *.xconfig)";
	QStringList paths = QFileDialog::getOpenFileNames(this, QTStr("Importer.SelectCollection"), QString(), filter);
	// A cancelled file dialog gives an empty list, so nothing is added.
	for (const QString &path : paths)
		addCollectionPath(path, false);
}

void ZOZImporter::dragEnterEvent(QDragEnterEvent *event)
{
	// A drag without URLs is not accepted here, so it does not lead to a drop.
	if (event->mimeData()->hasUrls())
		event->accept();
}

void ZOZImporter::dropEvent(QDropEvent *event)
{
	for (const QUrl &url : event->mimeData()->urls()) {
		QFileInfo info(url.toLocalFile());
		// A folder stands for the files directly in it; its subfolders are not searched.
		if (info.isDir()) {
			QDir dir(info.absoluteFilePath());
			for (const QFileInfo &file : dir.entryInfoList(QDir::Files))
				addCollectionPath(file.absoluteFilePath(), false);
		} else {
			addCollectionPath(info.canonicalFilePath(), false);
		}
	}
}

void ZOZImporter::dataChanged()
{
	table->resizeColumnToContents(1);
}

/* `name`, or the first "name N" (N = 2, 3, ...) that neither a known collection nor an earlier import of this run
 * holds: the collections are kept by name, so a second equal name would make one of them unreachable. */
static std::string UniqueCollectionName(StudioContext &studio, const std::string &name,
					const std::set<std::string> &written)
{
	auto taken = [&](const std::string &candidate) {
		return written.count(candidate) != 0 || studio.SceneCollectionExists(candidate);
	};
	if (!taken(name))
		return name;
	// Ends at the first free number: with "Game" and "Game 2" taken, the result is "Game 3".
	for (int n = 2;; n++) {
		std::string candidate = name + " " + std::to_string(n);
		if (!taken(candidate))
			return candidate;
	}
}

void ZOZImporter::importCollections()
{
	// Stops further input while the rows are being converted; it is not undone, because the method
	// ends by closing the dialog.
	setEnabled(false);

	// The trailing slash matters, since the file name is appended to this string directly.
	std::string folder = (App()->userScenesLocation() / "tavixlive/basic/scenes/").string();
	os_mkdirs(folder.c_str());

	std::set<std::string> written;
	QStringList failed;
	// Leaves out the blank entry row at the end: of three rows, 0 and 1 are read.
	for (int row = 0; row + 1 < optionsModel->rowCount(); row++) {
		if (optionsModel->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Unchecked)
			continue;
		QString pathText = optionsModel->index(row, 2).data().toString();
		std::string path = pathText.toStdString();
		std::string name = optionsModel->index(row, 1).data().toString().toStdString();

		/* Only a conversion that succeeded is written: a failed one may still leave a partial document. */
		ImportJson result;
		// This code stands if the file has gone since its row was added; the loop then reports the
		// row and goes on.
		int code = ImportResult::FileNotFound;
		if (os_file_exists(path.c_str())) {
			std::string program = FindProgramForFile(path);
			code = program == "Null" ? ImportResult::NotRecognised
						 : RunImporter(path, name, program, result);
		}
		// The result must also be an object, because a name may be stored in it below.
		if (code != ImportResult::Success || !result.is_object()) {
			blog(LOG_WARNING, "Import Scene Collection: %s could not be converted (%d)", path.c_str(),
			     code);
			failed << pathText;
			continue;
		}

		/* A collection without a name could be neither listed nor given a file name. */
		std::string collection = TextOf(Member(result, "name"));
		if (collection.empty())
			collection = "Untitled";
		std::string unique = UniqueCollectionName(studio, collection, written);
		// Compared with the name in the document, not with `collection`, so the name is written
		// back in both cases: when a number was added, and when it was missing and became
		// "Untitled".
		if (unique != TextOf(Member(result, "name"))) {
			collection = unique;
			result["name"] = collection;
		}
		// Reserved for the rest of this run, so two files that both carry the name "Game" end up
		// as "Game" and "Game 2".
		written.insert(collection);

		std::string fileName;
		if (!MakeSafeDirName(collection.c_str(), fileName)) {
			blog(LOG_WARNING, "Failed to create safe file name for '%s'", collection.c_str());
			/* An empty base would write ".json", a hidden file the collection scan passes over. */
			fileName = "Untitled";
		}
		std::string filePath = folder + fileName;
		// Takes the path without its extension and changes it in place; the result is the path
		// written below, so an existing file is not replaced.
		MakeUniquePath(filePath, "json");

		std::string text = DumpImportJson(result);
		bool success = os_quick_write_utf8_file(filePath.c_str(), text.c_str(), text.size(), false);
		blog(LOG_INFO, "Import Scene Collection: %s (%s) - %s", collection.c_str(), fileName.c_str(),
		     success ? "SUCCESS" : "FAILURE");
		// A failed write joins the failed conversions in the list, and the remaining rows are
		// still handled.
		if (!success)
			failed << pathText;
	}

	// One message names all failed paths. The dialog closes afterwards in either case, and the
	// collections already written stay.
	if (!failed.isEmpty())
		ZOZMessageBox::warning(this, QTStr("Importer"),
				       QTStr("Importer.Failed") + QStringLiteral("\n\n") +
					       failed.join(QStringLiteral("\n")));
	close();
}
