#include "ZOZMissingFiles.hpp"

#include "util/message-boxes.hpp"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

enum Column { SourceColumn, FileColumn, ReplacementColumn, BrowseColumn, ColumnCount };

ZOZMissingFiles::ZOZMissingFiles(zoz_missing_files_t *files_, QWidget *parent) : QDialog(parent), files(files_)
{
	setWindowTitle(QTStr("MissingFiles"));
	setObjectName("ZOZMissingFiles");

	auto *layout = new QVBoxLayout(this);
	counter = new QLabel(this);
	layout->addWidget(counter);

	int count = (int)zoz_missing_files_count(files);
	table = new QTableWidget(count, ColumnCount, this);
	table->setHorizontalHeaderLabels({QTStr("MissingFiles.Source"), QTStr("MissingFiles.MissingFile"),
					  QTStr("MissingFiles.NewFile"), QString()});
	table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
	table->horizontalHeader()->setSectionResizeMode(BrowseColumn, QHeaderView::ResizeToContents);

	for (int row = 0; row < count; row++) {
		zoz_missing_file_t *file = zoz_missing_files_get_file(files, row);
		auto *source = new QTableWidgetItem(QString::fromUtf8(zoz_missing_file_get_source_name(file)));
		auto *path = new QTableWidgetItem(QString::fromUtf8(zoz_missing_file_get_path(file)));
		source->setFlags(source->flags() & ~Qt::ItemIsEditable);
		path->setFlags(path->flags() & ~Qt::ItemIsEditable);
		table->setItem(row, SourceColumn, source);
		table->setItem(row, FileColumn, path);
		table->setItem(row, ReplacementColumn, new QTableWidgetItem());

		auto *browse = new QPushButton(QTStr("Browse"), table);
		connect(browse, &QPushButton::clicked, this, [this, row]() { BrowseRow(row); });
		table->setCellWidget(row, BrowseColumn, browse);
	}
	connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *) { UpdateCounter(); });
	layout->addWidget(table);

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, this);
	connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &ZOZMissingFiles::Apply);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
	layout->addWidget(buttons);

	resize(800, 400);
	UpdateCounter();
}

ZOZMissingFiles::~ZOZMissingFiles()
{
	zoz_missing_files_destroy(files);
}

int ZOZMissingFiles::FileCount() const
{
	return table->rowCount();
}

void ZOZMissingFiles::SetReplacement(int row, const QString &path)
{
	if (QTableWidgetItem *item = table->item(row, ReplacementColumn))
		item->setText(path);
}

void ZOZMissingFiles::UpdateCounter()
{
	int found = 0;
	for (int row = 0; row < table->rowCount(); row++) {
		QTableWidgetItem *item = table->item(row, ReplacementColumn);
		if (item && !item->text().isEmpty() && QFileInfo::exists(item->text()))
			found++;
	}
	counter->setText(QString("%1 / %2").arg(found).arg(table->rowCount()));
}

void ZOZMissingFiles::BrowseRow(int row)
{
	QString start = QFileInfo(table->item(row, FileColumn)->text()).absolutePath();
	QString path = QFileDialog::getOpenFileName(this, QTStr("MissingFiles"), start);
	if (!path.isEmpty())
		SetReplacement(row, path);
}

void ZOZMissingFiles::Apply()
{
	for (int row = 0; row < table->rowCount(); row++) {
		QTableWidgetItem *item = table->item(row, ReplacementColumn);
		/* Only an existing file is handed on: a typed path that names nothing would just break the source
		 * again. */
		if (!item || item->text().isEmpty() || !QFileInfo(item->text()).isFile())
			continue;
		zoz_missing_file_t *file = zoz_missing_files_get_file(files, row);
		zoz_missing_file_issue_callback(file, item->text().toUtf8().constData());
	}
	accept();
}
