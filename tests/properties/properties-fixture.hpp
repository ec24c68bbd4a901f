#pragma once

/* A started engine, one source of a stand-in type, and a properties view over a settings object whose property list
 * a test builds; the view's callbacks are recorded. */

#include "test-docks-fixture.hpp"

#include "properties/PropertyDialogs.hpp"
#include "properties/WidgetInfo.hpp"
#include "properties/ZOZPropertiesView.hpp"

#include <zoz-properties.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace propstest {

struct Report {
	std::string before; /* the snapshot ("" for a commit without one) */
	std::string after;
};

inline std::string Json(zoz_data_t *data)
{
	const char *json = data ? zoz_data_get_json(data) : nullptr;
	return json ? json : "";
}

class PropertiesViewTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(dockstest::ResetVideo(), ZOZ_VIDEO_SUCCESS);
		zoz_source_info info =
			dockstest::StandInType("propview_source", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
		zoz_register_source(&info);
		source = ZOZSource::Adopt(zoz_source_create("propview_source", "subject", nullptr, nullptr));
		ASSERT_TRUE(source);
		settings = ZOZData::Adopt(zoz_data_create());
	}

	void TearDown() override
	{
		view.reset();
		ResetPropertyDialogs();
		source.reset();
		settings.reset();
		zoz_shutdown();
	}

	/* Builds the view over `settings` with recording callbacks (or none) and waits for its first rows. */
	void MakeView(bool callbacks = true)
	{
		auto reload = [this](void *) {
			zoz_properties_t *props = zoz_properties_create();
			if (build)
				build(props);
			reloads++;
			return props;
		};
		PropertiesUpdateCallback update;
		PropertiesVisualUpdateCallback visual;
		if (callbacks) {
			update = [this](void *obj, zoz_data_t *before, zoz_data_t *after) {
				EXPECT_EQ(obj, (void *)source.Get());
				reports.push_back({Json(before), Json(after)});
			};
			visual = [this](void *obj, zoz_data_t *) {
				EXPECT_EQ(obj, (void *)source.Get());
				visualUpdates++;
			};
		}
		view = std::make_unique<ZOZPropertiesView>(settings.Get(), (void *)source.Get(), reload, update,
							   visual);
		view->resize(500, 400);
		changed = std::make_unique<QSignalSpy>(view.get(), &ZOZPropertiesView::Changed);
		refreshed = std::make_unique<QSignalSpy>(view.get(), &ZOZPropertiesView::PropertiesRefreshed);
		ASSERT_TRUE(dockstest::WaitFor([this]() { return refreshed->count() > 0; }));
		dockstest::Settle();
	}

	/* The current rows' widgets of type T. */
	template <typename T> QList<T *> Rows() const { return view->widget()->findChildren<T *>(); }
	template <typename T> T *Row(const char *objectName = nullptr) const
	{
		QList<T *> found = Rows<T>();
		for (T *widget : found)
			if (!objectName || widget->objectName() == objectName)
				return widget;
		return nullptr;
	}

	/* Waits until the view has been rebuilt `count` times in all. */
	bool WaitForRefreshes(int count)
	{
		return dockstest::WaitFor([this, count]() { return refreshed->count() >= count; });
	}

	QTemporaryDir config;
	ZOZSource source;
	ZOZData settings;
	std::function<void(zoz_properties_t *)> build;
	std::unique_ptr<ZOZPropertiesView> view;
	std::unique_ptr<QSignalSpy> changed;
	std::unique_ptr<QSignalSpy> refreshed;
	std::vector<Report> reports;
	int visualUpdates = 0;
	int reloads = 0;
};

} // namespace propstest
