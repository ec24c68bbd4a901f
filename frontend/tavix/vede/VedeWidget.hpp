#pragma once

#include "util/ZOZRef.hpp"

#include <zoz-properties.h>

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractSlider;
class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class Ui_VedeWidgetClass;

/* What the face-mask panel hears of its bound source's signals. */
class IVedeSourceEventHanlder {
public:
	/* The bound source was removed from the program. */
	virtual void OnSourceRemoved() = 0;
	/* The bound source is being destroyed (called on the destroying thread). */
	virtual void OnSourceDestroyed() = 0;

protected:
	~IVedeSourceEventHanlder() = default;
};
Q_DECLARE_INTERFACE(IVedeSourceEventHanlder, "IVedeSourceEventHanlder")

/* The control panel of the face-mask camera source: binds to the top-most face-mask item of a scene, shows the
 * source's settings, writes every control back and applies it, and picks the camera and its capture size. */
class VedeWidget : public QWidget, public IVedeSourceEventHanlder {
	Q_OBJECT
	Q_INTERFACES(IVedeSourceEventHanlder)

public:
	/* Builds the panel unbound (its "nothing" page shown). */
	explicit VedeWidget(QWidget *parent = nullptr);
	~VedeWidget() override;

	/* Binds to the top-most face-mask item of `scene` (expanded groups included), or unbinds when it has none. */
	void setScene(ZOZScene scene);
	/* Writes every panel setting into the bound source and applies them. */
	void ApplyVirtual(bool isbgstatic, const QString &bgfilepath);

	/* The bound source (new reference), none when unbound or gone. */
	ZOZSource BoundSource() const;
	/* The camera and capture-size combos the panel built (null before the first read of the source). */
	QComboBox *DeviceCombo() const { return deviceCombo.data(); }
	QComboBox *ResolutionCombo() const { return resolutionCombo.data(); }
	/* The generated form (borrowed). */
	Ui_VedeWidgetClass *Form() const { return ui.get(); }
	/* The line that says why the face effects are off (hidden while they are on). */
	QLabel *EffectsOffLabel() const { return effectsOff; }

	/* The face-mask source type id the panel looks for. */
	static const char *const SourceId;
	/* The sticker names in grid order. */
	static const std::vector<QString> &StickerNames();

	void OnSourceRemoved() override;
	void OnSourceDestroyed() override;

	/* The shared state behind one connection to a source's signals. */
	struct SourceLink;

public slots:
	/* Re-reads the camera list, rebuilds both combos, chooses camera and size, fills the resource folder and loads
	 * the settings into the controls. */
	void RefreshProperties();
	/* Unbinds: disconnects from the source while it can still be reached and shows the "nothing" page. */
	void on_clear();

	void on_currentIndexChanged_device(int index);
	void on_currentIndexChanged_resolution(int index);
	void on_valueChanged_facesize_slider(int value);
	void on_valueChanged_skin_slider(int value);
	void on_valueChanged_partitioncol(int value);
	void on_valueChanged_partitionrow(int value);
	void on_pushButton_clicked_sticker();
	void on_pushButton_clicked_fasesize_clear();
	void on_pushButton_clicked_faceskin_clear();

private:
	struct SliderRow {
		const char *key;
		int resetValue;
		QSlider *slider;
		QLabel *label;
	};
	struct StickerRecord {
		QPushButton *button;
		QString bundle;
	};
	struct PropertiesDeleter {
		void operator()(zoz_properties_t *props) const { zoz_properties_destroy(props); }
	};

	void LoadSettings();
	/* Shows why the face effects are off, when the source says so, with the effect controls disabled; marks the
	 * stickers the resource folder does not hold. */
	void ShowEffectsState();
	void FillResolutions();
	void CreateStickerButtons();
	QComboBox *ReplaceCombo(QPointer<QComboBox> &combo, QBoxLayout *layout);
	void ChooseResolution();
	void UpdateSource();
	void Connect(zoz_source_t *source);
	void Disconnect();

	std::unique_ptr<Ui_VedeWidgetClass> ui;
	ZOZScene scene;
	ZOZWeakSource weakSource;
	ZOZData settings;
	std::unique_ptr<zoz_properties_t, PropertiesDeleter> properties;
	QLabel *effectsOff = nullptr;
	QPointer<QComboBox> deviceCombo;
	QPointer<QComboBox> resolutionCombo;
	QString cameraListText;
	QHash<QString, QJsonArray> capabilities;

	int partitionCol = 1;
	int partitionRow = 1;
	bool isbgstatic = true;
	QString bgfilepath;

	bool isbundlecorrection = false;
	int bundleCategory = -999;
	QString bundleName;
	int bundleDocn = 0;

	std::vector<SliderRow> faceRows;
	std::vector<SliderRow> skinRows;
	std::vector<StickerRecord> stickers;

	/* The connection to the bound source's "remove" and "destroy" signals. */
	std::shared_ptr<SourceLink> link;
	std::shared_ptr<SourceLink> *linkHolder = nullptr;
	ZOZWeakSource linkedSource;
};
