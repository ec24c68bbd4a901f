/*
 * Builds the cell editor and carries its result to the model by one of two routes. The buttons put
 * a path list in a property of the editor and emit commitData, which has the view call
 * setModelData; typed text leaves that property unset, so setModelData falls back to the line
 * edit.
 */
#include "PathItemDelegate.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

PathItemDelegate::PathItemDelegate(int pathListRole_, bool commitOnEditingFinished_)
    : QStyledItemDelegate(nullptr), pathListRole(pathListRole_), commitOnEditingFinished(commitOnEditingFinished_)
{
}

QWidget *PathItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
	const QSizePolicy buttonPolicy(QSizePolicy::Minimum, QSizePolicy::Expanding, QSizePolicy::PushButton);

	auto *container = new QWidget(parent);
	auto *layout = new QHBoxLayout(container);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);

	auto *text = new QLineEdit(container);
	text->setObjectName(QStringLiteral("text"));
	text->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::LineEdit));
	layout->addWidget(text);
	// The container is the context object, so the connection ends with the editor. commitData is a
	// non-const signal and this method is const, hence the cast.
	if (commitOnEditingFinished)
		connect(text, &QLineEdit::editingFinished, container,
			[this, container]() { emit const_cast<PathItemDelegate *>(this)->commitData(container); });

	auto *browseButton = new QToolButton(container);
	browseButton->setText(QStringLiteral("..."));
	browseButton->setSizePolicy(buttonPolicy);
	layout->addWidget(browseButton);
	connect(browseButton, &QToolButton::clicked, container, [this, container]() {
		QLineEdit *edit = lineEdit(container);
		const QStringList paths = browse(container, edit ? edit->text() : QString());
		if (!paths.isEmpty())
			commitPaths(container, paths);
	});

	if (clearable(index)) {
		auto *clearButton = new QToolButton(container);
		clearButton->setText(QStringLiteral("X"));
		clearButton->setSizePolicy(buttonPolicy);
		layout->addWidget(clearButton);
		connect(clearButton, &QToolButton::clicked, container, [this, container]() { clear(container); });
	}

	// The view gives the focus to the container; the proxy passes it on, so typing works at once.
	container->setFocusProxy(text);
	return container;
}

void PathItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
	if (QLineEdit *text = lineEdit(editor))
		text->setText(index.data().toString());
	// An invalid QVariant removes the property, so that text typed afterwards is not taken for a
	// path list.
	editor->setProperty(PathListProperty, QVariant());
}

void PathItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
	const QVariant paths = editor->property(PathListProperty);
	// An empty list is still a valid QVariant: clearing therefore reaches the model as an empty
	// list and not as text.
	if (paths.isValid()) {
		model->setData(index, paths.toStringList(), pathListRole);
		return;
	}
	if (QLineEdit *text = lineEdit(editor))
		model->setData(index, text->text(), Qt::EditRole);
}

void PathItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
	QStyleOptionViewItem cell = option;
	initStyleOption(&cell, index);
	QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter);
}

void PathItemDelegate::clear(QWidget *container) const
{
	commitPaths(container, QStringList());
}

void PathItemDelegate::commitPaths(QWidget *container, const QStringList &paths) const
{
	container->setProperty(PathListProperty, paths);
	emit const_cast<PathItemDelegate *>(this)->commitData(container);
}

QLineEdit *PathItemDelegate::lineEdit(QWidget *container)
{
	return container->findChild<QLineEdit *>(QStringLiteral("text"));
}
