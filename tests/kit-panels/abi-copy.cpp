/* A second, separately compiled copy of the panel declaration, as another binary would build it: its meta-object
 * is private to this library. */

#include <browser-panel-interface.hpp>

namespace {

class CopyWidget : public QCefWidget {
public:
	CopyWidget() : QCefWidget(nullptr) {}
	void SetUrl(const std::string &) override {}
	void SetStartupScript(const std::string &) override {}
	void AllowAllPopups(bool) override {}
	void CloseBrowser() override {}
	void ReloadPage() override {}
	bool ZoomPage(int) override { return false; }
	void ExecuteJavaScript(const std::string &) override {}
};

} // namespace

extern "C" __attribute__((visibility("default"))) QCefWidget *AbiCopyCreateWidget()
{
	return new CopyWidget();
}

extern "C" __attribute__((visibility("default"))) const QMetaObject *AbiCopyMetaObject()
{
	return &QCefWidget::staticMetaObject;
}

extern "C" __attribute__((visibility("default"))) void AbiCopyEmit(QCefWidget *widget, const char *title,
								   const char *url)
{
	emit widget->titleChanged(QString::fromUtf8(title));
	emit widget->urlChanged(QString::fromUtf8(url));
}
