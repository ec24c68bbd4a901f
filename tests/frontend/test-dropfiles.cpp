/* Drops on the main window: the kind a file becomes, web address settings, free names, and the undo step. */

#include "test-docks-fixture.hpp"

#include "components/dropped-sources.hpp"

#include <zoz-data.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

using namespace dockstest;

namespace {

// The path, address and settings functions are called directly, with no window, from tables of
// input and expected result. The DropTest cases send Qt drag and drop events to a main window, or
// call its AddUrlSource, and then ask the engine for sources by name and for the scene's items.
// Where the window asks a question, the BoxAnswerer alive at that moment gives the answer and
// counts the questions.
TEST(DropKinds, BySuffix)
{
	struct Case {
		const char *path;
		int kind; /* -1: ignored */
	} cases[] = {
		{"/x/Photo.PNG", DropKind_Image},
		{"/x/server.LOG", DropKind_TextFile},
		{"/x/a.txt", DropKind_TextFile},
		{"/x/page.Html", DropKind_Html},
		{"/x/clip.mkv", DropKind_Media},
		{"/x/song.ogg", DropKind_Media},
		{"/x/a.wtv", DropKind_Media},
		{"/x/a.3ga", DropKind_Media},
		{"/x/photo.webp", DropKind_Image},
		{"/x/noext", -1},
		{"/x/archive.zip", -1},
		{"/dir.png/file", -1},
		{"/x/.png", DropKind_Image},
	};
	for (const Case &c : cases) {
		// No row expects DropKind_RawText, so a call that returns true without writing `kind`
		// fails here instead of passing by luck.
		DropKind kind = DropKind_RawText;
		bool known = DropKindForFile(c.path, kind);
		// A false return counts as -1, whatever is left in `kind`. "/dir.png/file" gives -1
		// because only the file name's suffix counts, while "/x/.png" is an image although nothing
		// stands before the dot.
		EXPECT_EQ(known ? int(kind) : -1, c.kind) << c.path;
	}
	EXPECT_STREQ(DropKindSourceType(DropKind_TextFile), "text_gdiplus");
	EXPECT_STREQ(DropKindSourceType(DropKind_Html), "browser_source");
}

TEST(DropUrls, WebAddressesOnly)
{
	for (const char *url : {"http://a", "HTTPS://a", "hTtP://x/y"})
		EXPECT_TRUE(IsWebAddress(url)) << url;
	for (const char *url : {"file:///etc/passwd", "ftp://a", "https:/a", "javascript:alert(1)", ""})
		EXPECT_FALSE(IsWebAddress(url)) << url;
}

TEST(DropUrls, FillUrlSourceSettings)
{
	// The size to fall back on when the address gives none: the second row has no layer-width or
	// layer-height and gets 1920 x 1080.
	zoz_video_info ovi = {};
	ovi.base_width = 1920;
	ovi.base_height = 1080;

	struct Case {
		const char *url;
		const char *name;
		long long width, height;
		const char *css; /* null: not set */
		const char *stored;
	} cases[] = {
		{"HTTPS://chat.example/overlay?layer-width=800&foo=1&layer-height=600&layer-name=Chat", "Chat", 800,
		 600, nullptr, "https://chat.example/overlay?foo=1"},
		{"https://host.example/p", "host.example", 1920, 1080, nullptr, "https://host.example/p"},
		{"https://h.example/?layer-css=body+%7B+color%3A+red%3B+%7D&layer-name=My%20Layer", "My Layer", 1920,
		 1080, "body { color: red; }", "https://h.example/"},
		{"https://h.example/?layer-width=abc", "h.example", 0, 1080, nullptr, "https://h.example/"},
	};
	// The layer parameters leave the address and become settings, the others stay: the first row
	// keeps only foo=1, gets 800 x 600 and a lower-case scheme. A parameter that is present but
	// not a number does not fall back: "layer-width=abc" gives 0, with the height still 1080.
	for (const Case &c : cases) {
		zoz_data_t *settings = zoz_data_create();
		std::string name;
		FillUrlSourceSettings(c.url, name, settings, &ovi);
		EXPECT_EQ(name, c.name) << c.url;
		EXPECT_EQ(zoz_data_get_int(settings, "width"), c.width) << c.url;
		EXPECT_EQ(zoz_data_get_int(settings, "height"), c.height) << c.url;
		// An unset value also reads as an empty string, so the absent case asks whether the
		// setting was made at all.
		if (c.css)
			EXPECT_STREQ(zoz_data_get_string(settings, "css"), c.css) << c.url;
		else
			EXPECT_FALSE(zoz_data_has_user_value(settings, "css")) << c.url;
		EXPECT_STREQ(zoz_data_get_string(settings, "url"), c.stored) << c.url;
		zoz_data_release(settings);
	}
}

class DropTest : public MainWindowTest {
protected:
	void SetUp() override
	{
		MainWindowTest::SetUp();
		// A failed ASSERT in the base SetUp only returns from that function, so without this check
		// ShowScene would run on a half-built fixture.
		if (HasFatalFailure())
			return;
		ShowScene();
	}

	/* Drags `mime` in from outside the program and drops it; the drop reaches the window that took the drag. */
	void Drop(QMimeData *mime)
	{
		QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(main.get(), &enter);
		EXPECT_TRUE(enter.isAccepted());
		QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(main.get(), &drop);
		// sendEvent returns after the handlers have run, so the data can go now. Callers pass an
		// object made with new and must not touch it afterwards.
		delete mime;
	}

	void DropFiles(const QStringList &paths)
	{
		QMimeData *mime = new QMimeData();
		QList<QUrl> urls;
		for (const QString &path : paths)
			urls.append(QUrl::fromLocalFile(path));
		mime->setUrls(urls);
		Drop(mime);
	}

	QString File(const QString &name, const QByteArray &content = "x")
	{
		QString path = files.filePath(name);
		WriteTextFile(path, content);
		return path;
	}

	/* The named source (new reference held by the handle), null when none. */
	static ZOZSource Source(const char *name) { return ZOZSource::Adopt(zoz_get_source_by_name(name)); }

	static std::string Setting(zoz_source_t *source, const char *name)
	{
		zoz_data_t *settings = zoz_source_get_settings(source);
		// Copied before the release, so the result does not depend on the settings object staying
		// alive.
		std::string value = zoz_data_get_string(settings, name);
		zoz_data_release(settings);
		return value;
	}

	/* Names of the scene's items, bottom first. */
	std::vector<std::string> Items()
	{
		std::vector<std::string> names;
		zoz_scene_enum_items(
			scene,
			[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
				auto *out = static_cast<std::vector<std::string> *>(param);
				out->push_back(zoz_source_get_name(zoz_sceneitem_get_source(item)));
				return true;
			},
			&names);
		return names;
	}

	QTemporaryDir files;
};

TEST_F(DropTest, FilesBecomeSourcesWithFreeNames)
{
	QString photo = File("Photo.PNG");
	DropFiles({photo});
	// The same file again: its name is taken, so this one becomes "Photo.PNG (2)" and lies above
	// the first in the scene.
	DropFiles({photo});

	ZOZSource first = Source("Photo.PNG");
	ZOZSource second = Source("Photo.PNG (2)");
	ASSERT_TRUE(first);
	ASSERT_TRUE(second);
	EXPECT_STREQ(zoz_source_get_id(first), "image_source");
	EXPECT_EQ(Setting(second, "file"), photo.toStdString());
	EXPECT_EQ(Items(), (std::vector<std::string>{"Photo.PNG", "Photo.PNG (2)"}));
	EXPECT_EQ(MakeFreeSourceName("Photo.PNG"), "Photo.PNG (3)");
	EXPECT_EQ(MakeFreeSourceName("Fresh"), "Fresh");

	QString log = File("server.LOG");
	QString page = File("page.html");
	QString ignored = File("notes.xyz");
	DropFiles({log, page, ignored});
	ZOZSource text = Source("server.LOG");
	ASSERT_TRUE(text);
	EXPECT_STREQ(zoz_source_get_id(text), "text_gdiplus");
	zoz_data_t *settings = zoz_source_get_settings(text);
	EXPECT_TRUE(zoz_data_get_bool(settings, "read_from_file"));
	EXPECT_STREQ(zoz_data_get_string(settings, "file"), log.toUtf8().constData());
	zoz_data_release(settings);

	ZOZSource html = Source("page.html");
	ASSERT_TRUE(html);
	settings = zoz_source_get_settings(html);
	EXPECT_TRUE(zoz_data_get_bool(settings, "is_local_file"));
	EXPECT_EQ(zoz_data_get_int(settings, "width"), 1280);
	EXPECT_EQ(zoz_data_get_int(settings, "height"), 720);
	zoz_data_release(settings);
	EXPECT_FALSE(Source("notes.xyz"));
}

TEST_F(DropTest, SymlinksAreFollowed)
{
	QString clip = File("clip.mp4");
	// The link has no suffix, so both the kind and the source's name have to come from its target,
	// clip.mp4.
	QString link = files.filePath("shortcut");
	ASSERT_TRUE(QFile::link(clip, link));
	QString broken = files.filePath("broken.mp4");
	// A link may point to a path that does not exist. This one's own name ends in a known suffix,
	// so only following it shows that there is nothing to play.
	ASSERT_TRUE(QFile::link(files.filePath("missing.mp4"), broken));

	DropFiles({link, broken});
	ZOZSource media = Source("clip.mp4");
	ASSERT_TRUE(media);
	EXPECT_STREQ(zoz_source_get_id(media), "ffmpeg_source");
	EXPECT_EQ(Setting(media, "local_file"), clip.toStdString());
	EXPECT_EQ(Items().size(), 1u) << "a link to a missing file creates nothing";
}

TEST_F(DropTest, InternetShortcutAsksFirst)
{
	QString shortcut = File("site.URL", "[InternetShortcut]\nURL=https://overlay.example/?layer-name=Chat\n");
	{
		BoxAnswerer no(QTStr("No"));
		DropFiles({shortcut});
		EXPECT_EQ(no.asked, 1);
	}
	EXPECT_TRUE(Items().empty());

	{
		BoxAnswerer yes(QTStr("Yes"));
		DropFiles({shortcut});
		EXPECT_EQ(yes.asked, 1);
	}
	ZOZSource chat = Source("Chat");
	ASSERT_TRUE(chat);
	EXPECT_STREQ(zoz_source_get_id(chat), "browser_source");
	EXPECT_EQ(Setting(chat, "url"), "https://overlay.example/");
}

TEST_F(DropTest, OnlyWebAddressesAreOffered)
{
	// Answering Yes makes the check strict: a refused address that was offered after all would
	// raise the count and could add an item.
	BoxAnswerer yes(QTStr("Yes"));
	main->AddUrlSource("file:///etc/passwd");
	main->AddUrlSource("ftp://files.example/");
	main->AddUrlSource("javascript:alert(1)");
	EXPECT_EQ(yes.asked, 0);
	EXPECT_TRUE(Items().empty());

	main->AddUrlSource("HTTPS://upper.example/");
	EXPECT_EQ(yes.asked, 1);
	EXPECT_TRUE(Source("upper.example"));
}

TEST_F(DropTest, PlainTextBecomesATextSource)
{
	QMimeData *mime = new QMimeData();
	mime->setText("Hello");
	Drop(mime);
	ZOZSource text = Source("text_gdiplus"); /* the text type's display name */
	ASSERT_TRUE(text);
	EXPECT_EQ(Setting(text, "text"), "Hello");
}

TEST_F(DropTest, UndoAndRedoADrop)
{
	DropFiles({File("Photo.png")});
	// The handle is a temporary and goes at once; one kept here would hold a reference that could
	// keep the source findable by name after the undo.
	ASSERT_TRUE(Source("Photo.png"));
	ASSERT_EQ(main->undo_s.undo_count(), 1u);

	ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Other"));
	QMetaObject::invokeMethod(main.get(), "AddScene", Q_ARG(ZOZSource, ZOZSource(zoz_scene_get_source(other))));
	// With another scene current, undo has to switch back by itself for the check on the current
	// scene to pass; the same is done before redo.
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(other)), true);

	main->undo_s.undo();
	EXPECT_FALSE(Source("Photo.png"));
	EXPECT_TRUE(Items().empty());
	EXPECT_EQ(main->GetCurrentScene(), scene.Get()) << "undo selects the scene the source was added to";

	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(other)), true);
	main->undo_s.redo();
	ZOZSource restored = Source("Photo.png");
	ASSERT_TRUE(restored);
	EXPECT_STREQ(zoz_source_get_id(restored), "image_source");
	EXPECT_EQ(Items(), std::vector<std::string>{"Photo.png"});
	EXPECT_EQ(main->GetCurrentScene(), scene.Get());
}

} // namespace
