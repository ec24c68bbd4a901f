/* Files, addresses and text dropped on the main window become sources in the current scene. */

#include "ZOZBasic.hpp"
#include "components/dropped-sources.hpp"
#include "util/message-boxes.hpp"

#include <zoz-data.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-video.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

// Turns whatever is dropped on the main window into sources in the current scene. The enter and
// move handlers accept the drag, and the drop handler then sorts its content into addresses, local
// files and plain text. Addresses pass through a question in AddUrlSource, while files and text go
// straight to CreateDroppedSource. That method translates the kind into source settings, creates
// the source, records undo and redo, and adds it to the scene.
void ZOZBasic::dragEnterEvent(QDragEnterEvent *event)
{
	/* Rows dragged inside the program (scenes, sources) are not drops of new content. */
	if (event->source()) {
		event->setDropAction(Qt::IgnoreAction);
		return;
	}
	event->acceptProposedAction();
}

void ZOZBasic::dragMoveEvent(QDragMoveEvent *event)
{
	event->acceptProposedAction();
}

void ZOZBasic::dragLeaveEvent(QDragLeaveEvent *event)
{
	event->accept();
}

// URLs win over text: content that carries both is handled through its URLs only. Each URL is
// treated separately, so one unusable entry does not stop the rest.
void ZOZBasic::dropEvent(QDropEvent *event)
{
	const QMimeData *mime = event->mimeData();

	if (mime->hasUrls()) {
		for (const QUrl &url : mime->urls()) {
			QString path = url.toLocalFile();
			QFileInfo info(path);
			// toLocalFile() is empty for an http address, so that goes to AddUrlSource. A file URL
			// whose file does not exist goes there too, and the IsWebAddress test decides about
			// it.
			if (path.isEmpty() || !info.exists()) {
				AddUrlSource(url.toString());
				continue;
			}

			// suffix() has no dot and case is ignored, so "Site.URL" matches. Such a shortcut is
			// read as an INI file, and one without an address is skipped.
			if (info.suffix().compare("url", Qt::CaseInsensitive) == 0) {
				QSettings shortcut(path, QSettings::IniFormat);
				QString address = shortcut.value("InternetShortcut/URL").toString();
				if (!address.isEmpty())
					AddUrlSource(address);
				continue;
			}

			// The link is replaced by its target before the kind is chosen, so kind, setting and
			// source name all come from the real file.
			if (info.isSymLink()) {
				path = info.symLinkTarget();
				if (!QFileInfo::exists(path))
					continue;
			}

			// Left unset here and read only after DropKindForFile returns true; other files are
			// skipped without a message.
			DropKind kind;
			if (DropKindForFile(path, kind))
				CreateDroppedSource(path, kind);
		}
	} else if (mime->hasText()) {
		CreateDroppedSource(mime->text(), DropKind_RawText);
	}
}

void ZOZBasic::AddUrlSource(const QString &url)
{
	if (!IsWebAddress(url))
		return;

	activateWindow();

	QString message = QTStr("AddUrl.Text") + "\n\n" + QTStr("AddUrl.Text.Url").arg(url);

	QMessageBox box(this);
	box.setWindowTitle(QTStr("AddUrl.Title"));
	box.setText(message);
	QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
	QPushButton *no = box.addButton(QTStr("No"), QMessageBox::NoRole);
	// Enter answers Yes; Escape or closing the box answers No, so only a deliberate Yes creates
	// the source.
	box.setDefaultButton(yes);
	box.setEscapeButton(no);
	box.setIcon(QMessageBox::Question);
	box.exec();

	if (box.clickedButton() == yes)
		CreateDroppedSource(url, DropKind_Url);
}

// The meaning of data follows the kind: the text itself, a local path or an address.
void ZOZBasic::CreateDroppedSource(const QString &data, int kindValue)
{
	DropKind kind = DropKind(kindValue);
	std::string text = data.toStdString();

	zoz_data_t *settings = zoz_data_create();
	zoz_video_info ovi = {};
	zoz_get_video_info(&ovi);
	std::string name;

	switch (kind) {
	case DropKind_RawText:
		zoz_data_set_string(settings, "text", text.c_str());
		break;
	case DropKind_TextFile:
		zoz_data_set_bool(settings, "read_from_file", true);
		zoz_data_set_string(settings, "file", text.c_str());
		break;
	case DropKind_Image:
		zoz_data_set_string(settings, "file", text.c_str());
		break;
	case DropKind_Media:
		zoz_data_set_string(settings, "local_file", text.c_str());
		break;
	case DropKind_Html:
		zoz_data_set_bool(settings, "is_local_file", true);
		zoz_data_set_string(settings, "local_file", text.c_str());
		// The page gets the size of the canvas: a base of 1920x1080 gives width 1920 and height
		// 1080.
		zoz_data_set_int(settings, "width", ovi.base_width);
		zoz_data_set_int(settings, "height", ovi.base_height);
		break;
	case DropKind_Url:
		FillUrlSourceSettings(data, name, settings, &ovi);
		break;
	}
	// "/videos/clip.mp4" gives the name "clip.mp4". Raw text has no file name and falls back to
	// the display name of its type below.
	if (kind != DropKind_RawText && kind != DropKind_Url)
		name = QFileInfo(data).fileName().toStdString();

	const char *type = zoz_get_latest_input_type_id(DropKindSourceType(kind));
	const char *displayName = type ? zoz_source_get_display_name(type) : nullptr;
	/* Without a scene there is nowhere to put the source; nothing is created. */
	ZOZSource sceneSource = GetCurrentSceneSource();
	if (!displayName || !sceneSource) {
		zoz_data_release(settings);
		return;
	}

	if (name.empty())
		name = displayName;
	name = MakeFreeSourceName(name);

	zoz_source_t *source = zoz_source_create(type, name.c_str(), settings, nullptr);
	// Released right after creation, whether it succeeded or not, so no later return has to free
	// the settings.
	zoz_data_release(settings);
	if (!source)
		return;

	zoz_data_t *saved = zoz_save_source(source);
	std::string sceneUuid = zoz_source_get_uuid(sceneSource);
	std::string sourceUuid = zoz_source_get_uuid(source);

	// The lambdas outlive this call, so they copy uuids instead of holding pointers; a scene or
	// source that is gone by then is simply skipped. Undoing again after a redo looks up the same
	// uuid, so the restored source has to come back with it.
	auto undo = [this, sceneUuid, sourceUuid](const std::string &) {
		ZOZSource dropped = ZOZSource::Adopt(zoz_get_source_by_uuid(sourceUuid.c_str()));
		if (dropped)
			zoz_source_remove(dropped);
		ZOZSource scene = ZOZSource::Adopt(zoz_get_source_by_uuid(sceneUuid.c_str()));
		if (scene)
			SetCurrentScene(scene, true);
	};
	auto redo = [this, sceneUuid](const std::string &json) {
		ZOZSource scene = ZOZSource::Adopt(zoz_get_source_by_uuid(sceneUuid.c_str()));
		if (!scene)
			return;
		SetCurrentScene(scene, true);
		zoz_data_t *data = zoz_data_create_from_json(json.c_str());
		ZOZSource restored = ZOZSource::Adopt(zoz_load_source(data));
		zoz_data_release(data);
		if (restored)
			zoz_scene_add(zoz_scene_from_source(scene), restored);
	};
	undo_s.add_action(QTStr("Undo.Add").arg(QString::fromStdString(name)), undo, redo, "", zoz_data_get_json(saved),
			  false);

	zoz_scene_add(zoz_scene_from_source(sceneSource), source);

	// Both references are held until the undo entry has read the JSON and the scene has been given
	// the source.
	zoz_data_release(saved);
	zoz_source_release(source);
}
