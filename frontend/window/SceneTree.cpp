/*
 * A list that can also be shown as a grid of equal tiles, reordered by dragging in both modes.
 * Tile sizes are worked out in resizeEvent(), and Relayout() runs it directly whenever the mode,
 * the rows or their order change. While dragging over the grid, tiles only move on screen; the
 * rows themselves change in dropEvent(), after which scenesReordered is emitted with a delay. The
 * static Grid functions hold the arithmetic apart from the widget.
 */
#include "SceneTree.hpp"

#include <QDropEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

SceneTree::SceneTree(QWidget *parent) : QListWidget(parent)
{
	setDragDropMode(QAbstractItemView::InternalMove);
	setMovement(QListView::Snap);
	setContentsMargins(0, 0, 0, 0);
}

// Rounds up, so tiles shrink to fill the width and do not exceed itemWidth: 500 available at 150
// each gives 4 columns, 125 wide.
int SceneTree::GridColumnCount(int availableWidth, int itemWidth)
{
	if (availableWidth <= 0 || itemWidth <= 0)
		return 0;
	return (int)std::ceil((float)availableWidth / (float)itemWidth);
}

// Returns -1 when there is no grid. With 3 columns over 300, tiles 60 high and the list scrolled
// by 60, the point (150, 30) is in row 1, column 1, which gives 4. The result can lie past the
// last item.
int SceneTree::GridDropIndex(int x, int y, int topOffset, int availableWidth, int columns, int itemHeight)
{
	if (columns <= 0 || availableWidth <= 0 || itemHeight <= 0)
		return -1;
	int row = (y + topOffset) / itemHeight;
	int column = (int)((float)x / (float)availableWidth * (float)columns);
	return row * columns + column;
}

// Gives the place a tile takes while another is dragged. Dragging row 3 to 1 leaves row 0 alone,
// moves 1 to 2 and 2 to 3, and keeps 4 at 4, so slot 1 is free for the dragged tile.
int SceneTree::GridPreviewSlot(int row, int dropIndex, int selectedRow)
{
	int slot = row;
	if (row >= dropIndex)
		slot++;
	if (row > selectedRow && row > dropIndex)
		slot--;
	if (row > selectedRow && row == dropIndex)
		slot -= 2;
	return slot;
}

void SceneTree::SetGridMode(bool grid)
{
	if (QWidget *parent = parentWidget())
		parent->setProperty("class", grid ? "list-grid" : "");
	gridMode = grid;

	if (grid) {
		setResizeMode(QListView::Adjust);
		setViewMode(QListView::IconMode);
		setUniformItemSizes(true);
		setStyleSheet("*{padding: 0; margin: 0;}");
	} else {
		setViewMode(QListView::ListMode);
		setResizeMode(QListView::Fixed);
		setStyleSheet("");
	}
	/* A view-mode change resets movement and drag and drop to the mode's defaults. */
	setMovement(QListView::Snap);
	setDragDropMode(QAbstractItemView::InternalMove);
	setDefaultDropAction(Qt::TargetMoveAction);

	Relayout();
}

void SceneTree::Relayout()
{
	QResizeEvent event(size(), size());
	// Called directly because the size is unchanged, so Qt would send no resize event of its own.
	SceneTree::resizeEvent(&event);
}

// Also switches the scroll bar on or off, by whether the last item ends below the view, and leaves
// room for it only when on.
int SceneTree::AvailableGridWidth()
{
	int scrollBarWidth = verticalScrollBar()->sizeHint().width();
	QListWidgetItem *last = count() ? item(count() - 1) : nullptr;
	int lastBottom = last ? visualItemRect(last).bottom() + 1 : 0;
	if (lastBottom < height()) {
		setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
		scrollBarWidth = 0;
	} else {
		setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
	}
	QRect contents = contentsRect();
	return contents.right() - contents.left() - scrollBarWidth;
}

void SceneTree::resizeEvent(QResizeEvent *event)
{
	if (gridMode) {
		int width = AvailableGridWidth();
		int columns = GridColumnCount(width, gridItemWidth);
		/* With no room or no tile height there is no grid to lay out: keep the last one. */
		if (columns > 0 && gridItemHeight > 0) {
			QSize tile(width / columns, gridItemHeight);
			setGridSize(tile);
			for (int i = 0; i < count(); i++)
				item(i)->setSizeHint(tile);
		}
	} else {
		setGridSize(QSize());
		// Clearing the stored hints lets the items take their natural size again in list mode.
		for (int i = 0; i < count(); i++)
			item(i)->setData(Qt::SizeHintRole, QVariant());
	}
	QListWidget::resizeEvent(event);
}

void SceneTree::rowsInserted(const QModelIndex &parent, int start, int end)
{
	// The new items are already in the model, so they get their tile size before the base class
	// handles them.
	Relayout();
	QListWidget::rowsInserted(parent, start, end);
}

int SceneTree::DropIndexAt(const QPointF &pos)
{
	int width = AvailableGridWidth();
	int columns = GridColumnCount(width, gridItemWidth);
	// Once scrolled, the first item lies above the view, and its distance from the top is the
	// scroll offset.
	int top = count() ? std::abs(visualItemRect(item(0)).top()) : 0;
	return GridDropIndex((int)std::lround(pos.x()), (int)std::lround(pos.y()), top, width, columns, gridItemHeight);
}

void SceneTree::dragMoveEvent(QDragMoveEvent *event)
{
	if (gridMode) {
		int drop = DropIndexAt(event->position());
		int columns = GridColumnCount(AvailableGridWidth(), gridItemWidth);
		QModelIndexList selected = selectedIndexes();
		if (drop >= 0 && columns > 0 && !selected.isEmpty()) {
			int selectedRow = selected.first().row();
			QSize grid = gridSize();
			for (int i = 0; i < count(); i++) {
				if (item(i)->isSelected())
					continue;
				int slot = GridPreviewSlot(i, drop, selectedRow);
				// Moves the tile on screen only; the model keeps its order until the drop.
				setPositionForIndex(
					QPoint(slot % columns * grid.width(), slot / columns * grid.height()),
					model()->index(i, 0));
			}
		}
	}
	QListWidget::dragMoveEvent(event);
}

void SceneTree::dragLeaveEvent(QDragLeaveEvent *event)
{
	if (gridMode) {
		int columns = GridColumnCount(AvailableGridWidth(), gridItemWidth);
		if (columns > 0) {
			QSize grid = gridSize();
			for (int i = 0; i < count(); i++) {
				if (item(i)->isSelected())
					continue;
				// Puts each tile back at the place of its own row, undoing the preview.
				setPositionForIndex(QPoint(i % columns * grid.width(), i / columns * grid.height()),
						    model()->index(i, 0));
			}
		}
	}
	QListWidget::dragLeaveEvent(event);
}

void SceneTree::dropEvent(QDropEvent *event)
{
	if (event->source() != this) {
		QListWidget::dropEvent(event);
		return;
	}

	if (gridMode) {
		int drop = DropIndexAt(event->position());
		QModelIndexList selected = selectedIndexes();
		if (drop >= 0 && !selected.isEmpty()) {
			// takeItem() hands the item over and insertItem() gives it back to the list; an index
			// past the end appends it.
			QListWidgetItem *moved = takeItem(selected.first().row());
			insertItem(drop, moved);
			setCurrentItem(moved);
			resize(size());
		}
	}

	QListWidget::dropEvent(event);
	Relayout();
	// With `this` as context, the signal is dropped if the list is destroyed within the delay.
	QTimer::singleShot(100, this, [this]() { emit scenesReordered(); });
}
