#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;
class ZOZBasic;

/* The service's top-level frame: a title bar and a stack of pages, one of which holds the studio main window. */
class TavixBasic : public QWidget {
	Q_OBJECT

public:
	TavixBasic();
	~TavixBasic() override;

	/* Embeds `main` (borrowed) as the studio page and makes that page current. */
	void setZOZBasic(ZOZBasic *main);
	/* The start-up of the service side, run once after setZOZBasic and before the frame is shown. */
	void BTInit();

	ZOZBasic *StudioWindow() const { return studio.data(); }

protected:
	void closeEvent(QCloseEvent *event) override;

private:
	QPointer<ZOZBasic> studio;
	QLabel *title;
	QStackedWidget *pages;
	QWidget *studioPage;
};
