/* The engine the panel tests start through the module's own start state: it makes no pages (the panels make their
 * own), and it counts how often it was made. */

#include "engine-standin.hpp"
#include "browser-engine.hpp"
#include "kit-engine.hpp"
#include "kit-web.hpp"
#include "panel-cookies.hpp"
#include "panel-widget.hpp"

#include <atomic>

namespace {

std::atomic<int> startCount{0};

class IdleEngine : public kit::BrowserEngine {
public:
	std::shared_ptr<kit::Browser> CreateBrowser(const kit::BrowserParams &,
						    std::shared_ptr<kit::BrowserClient>) override
	{
		return nullptr;
	}
	void Shutdown() override {}
};

} // namespace

namespace standin {

void InstallEngine()
{
	kit::SetEngineFactory([](std::string *) -> std::unique_ptr<kit::BrowserEngine> {
		startCount++;
		return std::make_unique<IdleEngine>();
	});
}

int StartCount()
{
	return startCount;
}

} // namespace standin

/* The panels are linked into the test programs: the module's loader of its web library answers them. */
const kit::KitWeb *kit::LoadKitWeb(std::string *)
{
	static const KitWeb web = {
		nullptr,
		[](QWidget *parent, const std::string &url, QCefCookieManager *cookies) -> QCefWidget * {
			auto *manager = dynamic_cast<QCefCookieManagerInternal *>(cookies);
			return new QCefWidgetInternal(parent, url, manager ? manager->Profile() : nullptr);
		},
		[](const std::string &storage, std::string *error) -> QCefCookieManager * {
			return QCefCookieManagerInternal::Create(storage, error);
		}};
	return &web;
}
