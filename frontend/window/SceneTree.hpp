#pragma once

#include <QListWidget>

/* The scenes list: one entry per scene, as a plain list or as a grid of equal tiles, reordered by dragging. */
class SceneTree : public QListWidget {
	Q_OBJECT
	Q_PROPERTY(int gridItemWidth READ GetGridItemWidth WRITE SetGridItemWidth DESIGNABLE true)
	Q_PROPERTY(int gridItemHeight READ GetGridItemHeight WRITE SetGridItemHeight DESIGNABLE true)

public:
	explicit SceneTree(QWidget *parent = nullptr);

	/* Switches between the list layout and the grid of equal tiles. */
	void SetGridMode(bool grid);
	/* Whether the grid layout is on. */
	bool GetGridMode() const { return gridMode; }

	int GetGridItemWidth() const { return gridItemWidth; }
	void SetGridItemWidth(int width) { gridItemWidth = width; }
	int GetGridItemHeight() const { return gridItemHeight; }
	void SetGridItemHeight(int height) { gridItemHeight = height; }

	/* Grid columns for an available width: the width over the widest tile, rounded up; 0 when either is not
	 * positive (no grid can be laid out then). */
	static int GridColumnCount(int availableWidth, int itemWidth);
	/* The grid slot a drop at (x, y) lands in, with the list scrolled down by `topOffset`; -1 when the grid has
	 * no columns, no width or no tile height. */
	static int GridDropIndex(int x, int y, int topOffset, int availableWidth, int columns, int itemHeight);
	/* Where unselected entry `row` is shown while the selected entry at `selectedRow` hovers over slot
	 * `dropIndex`. */
	static int GridPreviewSlot(int row, int dropIndex, int selectedRow);

signals:
	void scenesReordered();

protected:
	void resizeEvent(QResizeEvent *event) override;
	void dragMoveEvent(QDragMoveEvent *event) override;
	void dragLeaveEvent(QDragLeaveEvent *event) override;
	void dropEvent(QDropEvent *event) override;
	void rowsInserted(const QModelIndex &parent, int start, int end) override;

private:
	/* The width the tiles share (scroll-bar policy set as a side effect). */
	int AvailableGridWidth();
	/* The slot under `pos` in grid mode, -1 when there is none. */
	int DropIndexAt(const QPointF &pos);
	void Relayout();

	bool gridMode = false;
	int gridItemWidth = 150;
	int gridItemHeight = 24;
};
