#include "ImporterEntryPathItemDelegate.hpp"

#include "ImporterModel.hpp"
#include "util/message-boxes.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

QWidget *ImporterEntryPathItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
						     const QModelIndex &index) const
{
	bool empty = index.model()->index(index.row(), 2).data(IsEmptyRole).toBool();

	QSizePolicy buttonPolicy(QSizePolicy::Minimum, QSizePolicy::Expanding, QSizePolicy::PushButton);

	auto *container = new QWidget(parent);
	auto *layout = new QHBoxLayout(container);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);

	auto *text = new QLineEdit(container);
	text->setObjectName("text");
	text->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::LineEdit));
	connect(text, &QLineEdit::editingFinished, this, &ImporterEntryPathItemDelegate::updateText);
	layout->addWidget(text);

	auto *browse = new QToolButton(container);
	browse->setText("...");
	browse->setSizePolicy(buttonPolicy);
	connect(browse, &QToolButton::clicked, container, [this, container]() { browsePaths(container); });
	layout->addWidget(browse);

	if (!empty) {
		auto *clear = new QToolButton(container);
		clear->setText("X");
		clear->setSizePolicy(buttonPolicy);
		connect(clear, &QToolButton::clicked, container, [this, container]() { clearPaths(container); });
		layout->addWidget(clear);
	}

	container->setFocusProxy(text);
	return container;
}

void ImporterEntryPathItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
	if (auto *text = editor->findChild<QLineEdit *>("text"))
		text->setText(index.data().toString());
	editor->setProperty(pathListProperty, QVariant());
}

void ImporterEntryPathItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
						 const QModelIndex &index) const
{
	QVariant list = editor->property(pathListProperty);
	if (list.isValid()) {
		model->setData(index, list.toStringList(), PathListRole);
		return;
	}
	if (auto *text = editor->findChild<QLineEdit *>("text"))
		model->setData(index, text->text(), Qt::EditRole);
}

void ImporterEntryPathItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
					  const QModelIndex &index) const
{
	QStyleOptionViewItem copy = option;
	initStyleOption(&copy, index);
	QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &copy, painter);
}

void ImporterEntryPathItemDelegate::updateText()
{
	auto *text = qobject_cast<QLineEdit *>(sender());
	if (!text)
		return;
	QWidget *container = text->parentWidget();
	emit commitData(container);
}

void ImporterEntryPathItemDelegate::browsePaths(QWidget *container) const
{
	auto *text = container->findChild<QLineEdit *>("text");
	QString filter = QTStr("Importer.Collection") + " (*.json *.bpres *.xml *.xconfig)";
	QStringList paths = QFileDialog::getOpenFileNames(container, QTStr("Importer.SelectCollection"),
							  text ? text->text() : QString(), filter);
	if (paths.isEmpty())
		return;
	container->setProperty(pathListProperty, paths);
	emit const_cast<ImporterEntryPathItemDelegate *>(this)->commitData(container);
}

void ImporterEntryPathItemDelegate::clearPaths(QWidget *container) const
{
	container->setProperty(pathListProperty, QStringList());
	emit const_cast<ImporterEntryPathItemDelegate *>(this)->commitData(container);
}
