#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class Login;
class QLabel;
class QPushButton;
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
	/* The start-up of the service side, run once after setZOZBasic and before the frame is shown: creates the login
	 * page (not yet current; see showLoginAtStart). */
	void BTInit();
	/* Makes the login page current and loads the remembered sign-in, which may sign in by itself. */
	void showLoginAtStart();
	/* Signs the host out (refused while streaming): keeps the remembered identifier, forgets the remembered
	 * password and the session's tokens and shows the login page; false when refused. */
	bool signOut();

	Login *LoginPage() const { return login; }

	ZOZBasic *StudioWindow() const { return studio.data(); }

	/* `wanted` moved and shrunk (not below `minimum`) onto the screen areas `available` it overlaps most, or
	 * centred on the first area when it overlaps none; unchanged when there is no area. */
	static QRect FitToScreens(const QRect &wanted, const QList<QRect> &available, const QSize &minimum);

public slots:
	/* Maximises the frame, or shows it normal again when it is maximised. */
	void toggleMaximized();
	/* The login page's outcome: result 1 shows the studio, result 2 from a remote hand-off closes the frame. */
	void on_logined(bool local, int result);

protected:
	void closeEvent(QCloseEvent *event) override;
	void changeEvent(QEvent *event) override;
	void hideEvent(QHideEvent *event) override;
	void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
	void restoreFrameGeometry();
	void initLogin();

	QPointer<ZOZBasic> studio;
	QWidget *titleBar;
	QLabel *title;
	QPushButton *maximize;
	QStackedWidget *pages;
	QWidget *studioPage;
	Login *login = nullptr;
	QWidget *loginPage = nullptr;
	bool firstSignInDone = false;
};
