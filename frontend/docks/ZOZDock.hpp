#pragma once

#include <QDockWidget>

class QLabel;
class QPushButton;

/* The dock class of every panel: a QDockWidget whose native title is replaced by a themed title bar (a title label
 * and a close button). */
class ZOZDock : public QDockWidget {
	Q_OBJECT

public:
	/* Creates a dock with an empty title label. */
	explicit ZOZDock(QWidget *parent = nullptr);
	/* Creates a dock whose window title and label read `title`, with no content margins. */
	explicit ZOZDock(const QString &title, QWidget *parent = nullptr);
	~ZOZDock() override;

	/* Custom title bar, its label and its close button (borrowed; owned by the dock). */
	QWidget *titleBar = nullptr;
	QLabel *titleLabel = nullptr;
	QPushButton *closeButton = nullptr;

	/* Sets the window title and the title label together. */
	void SetTitle(const QString &title);

protected:
	bool event(QEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void closeEvent(QCloseEvent *event) override;
	void showEvent(QShowEvent *event) override;

private:
	void BuildTitleBar(const QString &title);
	void ApplyFloatingStyle(bool floating);
};

/* Takes over the dock's toggle-view action: it only shows or hides the dock and can never be disabled. */
void PrepareDockToggleAction(QDockWidget *dock);
