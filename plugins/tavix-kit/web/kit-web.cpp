/* The entry of the pages-and-panels library: the module asks it for its table once. */

#include "browser-engine.hpp"
#include "kit-web.hpp"
#include "panel-cookies.hpp"
#include "panel-widget.hpp"

namespace {

QCefWidget *CreateWidget(QWidget *parent, const std::string &url, QCefCookieManager *cookies)
{
	auto *manager = dynamic_cast<QCefCookieManagerInternal *>(cookies);
	return new QCefWidgetInternal(parent, url, manager ? manager->Profile() : nullptr);
}

QCefCookieManager *CreateCookieManager(const std::string &storage_name, std::string *error)
{
	return QCefCookieManagerInternal::Create(storage_name, error);
}

const kit::KitWeb web = {kit::CreateQtBrowserEngine, CreateWidget, CreateCookieManager};

} // namespace

extern "C" __attribute__((visibility("default"))) const kit::KitWeb *kit_web_entry(void)
{
	return &web;
}
