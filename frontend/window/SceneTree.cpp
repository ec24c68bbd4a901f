#include "SceneTree.hpp"

#include <QDropEvent>

SceneTree::SceneTree(QWidget *parent) : QListWidget(parent) {}

void SceneTree::SetGridMode(bool grid)
{
	gridMode = grid;
	if (grid) {
		setViewMode(QListView::IconMode);
		setResizeMode(QListView::Adjust);
		setFlow(QListView::LeftToRight);
		setWrapping(true);
		setGridSize(QSize(96, 24));
		setUniformItemSizes(true);
	} else {
		setViewMode(QListView::ListMode);
		setResizeMode(QListView::Fixed);
		setFlow(QListView::TopToBottom);
		setWrapping(false);
		setGridSize(QSize());
		setUniformItemSizes(false);
	}
	/* Switching the view mode resets the drag settings the form gave the list. */
	setDragDropMode(QAbstractItemView::InternalMove);
	setDefaultDropAction(Qt::TargetMoveAction);
}

void SceneTree::dropEvent(QDropEvent *event)
{
	QListWidget::dropEvent(event);
	emit scenesReordered();
}
