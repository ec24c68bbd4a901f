#include "tavix/kit/TavixKitPropertiesWindow.hpp"

#include "properties/ZOZPropertiesView.hpp"
#include "window/ZOZBasic.hpp"

#include <QDialogButtonBox>
#include <QVBoxLayout>

TavixKitPropertiesWindow::TavixKitPropertiesWindow(QWidget *parent, ZOZSource source_)
    : QDialog(parent), source(std::move(source_))
{
	setObjectName(QStringLiteral("TavixKitPropertiesWindow"));
	setAttribute(Qt::WA_DeleteOnClose);
	setModal(false);
	const char *name = source ? zoz_source_get_name(source) : nullptr;
	setWindowTitle(QString::fromUtf8(name ? name : ""));
	resize(480, 360);

	auto *layout = new QVBoxLayout(this);
	if (source) {
		removed = std::make_unique<ZOZSignal>(
			zoz_source_get_signal_handler(source), "remove",
			[](void *data, calldata_t *) {
				QMetaObject::invokeMethod(static_cast<TavixKitPropertiesWindow *>(data), "close",
							  Qt::AutoConnection);
			},
			this);
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		view = new ZOZPropertiesView(
			settings, source.Get(),
			[](void *obj) { return zoz_source_properties(static_cast<zoz_source_t *>(obj)); }, nullptr,
			[](void *obj, zoz_data_t *edited) {
				zoz_source_update(static_cast<zoz_source_t *>(obj), edited);
			});
		layout->addWidget(view, 1);
	}
	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
	layout->addWidget(buttons);
}

TavixKitPropertiesWindow::~TavixKitPropertiesWindow() = default;
