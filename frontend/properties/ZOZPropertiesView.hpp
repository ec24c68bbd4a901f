#pragma once

#include "components/VScrollArea.hpp"
#include "util/ZOZRef.hpp"

#include <zoz-properties.h>

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFormLayout;
class QLabel;
class WidgetInfo;

/* Produces a new property list for the target (the edited object, or the type id text). */
using PropertiesReloadCallback = std::function<zoz_properties_t *(void *target)>;
/* Reports one burst of edits of a row: the object, the settings before the burst and the live settings. */
using PropertiesUpdateCallback = std::function<void(void *object, zoz_data_t *oldSettings, zoz_data_t *newSettings)>;
/* Reports every edit at once: the object and the live settings. */
using PropertiesVisualUpdateCallback = std::function<void(void *object, zoz_data_t *settings)>;

/* The generic editor of an engine property list: one form row per visible property, every edit written into the
 * settings object at once. */
class ZOZPropertiesView : public VScrollArea {
	Q_OBJECT

	friend class WidgetInfo;

public:
	/* Edits `settings` (a reference is kept) for `object` (held weakly), whose properties `reload` gives. */
	ZOZPropertiesView(zoz_data_t *settings, void *object, PropertiesReloadCallback reload,
			  PropertiesUpdateCallback update, PropertiesVisualUpdateCallback visualUpdate);
	/* Edits `settings` for the type `type` (no object, no callbacks); name labels are at least `minSize` wide. */
	ZOZPropertiesView(zoz_data_t *settings, const char *type, PropertiesReloadCallback reload, int minSize = 0);
	~ZOZPropertiesView() override;

	/* The settings being edited (borrowed). */
	zoz_data_t *CurrentSettings() const { return settings; }
	/* Whether the last property list asks its owner to push edits itself. */
	bool UpdatesDeferred() const { return deferUpdate; }
	/* Pushes the current settings to the object through the update or, failing that, the visual-update callback. */
	void CommitSettings();
	/* Makes the view's minimum height follow its content, then rebuilds. */
	void SetFitContentHeight(bool fit);

	/* Adds the row of `property` to `layout`. */
	void AddPropertyRow(zoz_property_t *property, QFormLayout *layout);

signals:
	void PropertiesResized();
	void Changed();
	void PropertiesRefreshed();

public slots:
	/* Rebuilds every row from the current property list. */
	void RefreshProperties();
	/* Fetches a new property list, then rebuilds. */
	void ReloadProperties();
	/* Emits Changed. */
	void SignalChanged();

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	void Init();
	/* A strong reference to the edited object, null when it is gone or in the type variant; release with
	 * zoz_object_release. */
	zoz_object_t *LockObject() const;
	WidgetInfo *Register(zoz_property_t *property, QWidget *control);
	QString HelpIconPath() const;
	QWidget *WithHelpIcon(QWidget *content, QWidget *iconParent, const QString &tip);

	QWidget *AddCheckbox(zoz_property_t *prop);
	void AddInt(zoz_property_t *prop, QFormLayout *layout, QLabel **label);
	void AddFloat(zoz_property_t *prop, QFormLayout *layout, QLabel **label);
	QWidget *AddText(zoz_property_t *prop, QFormLayout *layout, QLabel *&label);
	void AddPath(zoz_property_t *prop, QFormLayout *layout, QLabel **label);
	QWidget *AddList(zoz_property_t *prop, bool &warning);
	void AddColor(zoz_property_t *prop, QFormLayout *layout, QLabel *&label, bool alpha);
	QWidget *AddButton(zoz_property_t *prop);
	void AddFont(zoz_property_t *prop, QFormLayout *layout, QLabel *&label);
	void AddEditableList(zoz_property_t *prop, QFormLayout *layout, QLabel *&label);
	void AddFrameRate(zoz_property_t *prop, bool &warning, QFormLayout *layout, QLabel *&label);
	void AddGroup(zoz_property_t *prop, QFormLayout *layout);

	QWidget *container = nullptr;
	zoz_properties_t *properties = nullptr;
	ZOZData settings;
	zoz_weak_object_t *weakObj = nullptr;
	std::string type;
	PropertiesReloadCallback reloadCallback;
	PropertiesUpdateCallback callback;
	PropertiesVisualUpdateCallback visUpdateCb;
	int minSize = 0;
	std::vector<std::unique_ptr<WidgetInfo>> children;
	std::string lastFocused;
	QWidget *lastWidget = nullptr;
	bool deferUpdate = false;
	bool hasObject = false;
	bool fitContentHeight = false;
	bool refreshing = false;
	bool destroying = false;
};
