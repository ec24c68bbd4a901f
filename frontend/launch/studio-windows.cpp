#include "studio-windows.hpp"
#include "window/ZOZBasic.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/TavixBasic.hpp"

bool CreateStudioWindows(ZOZApp *app)
{
	auto *frame = new TavixBasic();
	app->SetWindows(frame, nullptr);
	auto *main = new ZOZBasic(frame);
	app->SetWindows(frame, main);
	main->ZOZInit();
	frame->setZOZBasic(main);
	/* The studio waits behind the login page; the version check decides between sign-in and the update routine,
	 * whose windows need the frame on screen. */
	frame->BTInit();
	frame->show();
	frame->checkVersionAtStart();
	return true;
}

void InstallStudioWindows()
{
	ZOZApp::SetWindowFactory(CreateStudioWindows);

	SetMainWindowHooks({
		[](const QString &url) {
			if (ZOZBasic *main = ZOZBasic::Instance())
				main->AddUrlSource(url);
		},
		[](QWindow *window) { ZOZBasic::ApplyCaptureExclusion(window); },
	});
}
