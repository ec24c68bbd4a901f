#include "studio-windows.hpp"
#include "ZOZBasic.hpp"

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
	/* The studio waits behind the login page, loaded once the version check has decided. */
	frame->BTInit();
	frame->show();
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
