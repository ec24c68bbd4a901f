#pragma once

#include <QListWidget>

/* The scenes list, in list or grid layout. */
class SceneTree : public QListWidget {
	Q_OBJECT

public:
	explicit SceneTree(QWidget *parent = nullptr);

	/* Switches between the list layout and the grid of equal tiles. */
	void SetGridMode(bool grid);
	bool GetGridMode() const { return gridMode; }

signals:
	void scenesReordered();

protected:
	void dropEvent(QDropEvent *event) override;

private:
	bool gridMode = false;
};
