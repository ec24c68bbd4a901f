/* Images: every resource or theme image the sources, forms and themes name exists, and icon-only buttons show one. */

#include "test-docks-fixture.hpp"

#include "components/MediaControls.hpp"
#include "components/VolControl.hpp"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <map>

using namespace dockstest;

namespace {

// cleanPath folds the ".." parts away as text, so the paths built from this root are short and
// relativeFilePath gives tidy names in the failure report.
const QString sourceRoot = QDir::cleanPath(QStringLiteral(TAVIX_DATA_DIR "/../.."));
const QString programThemes = QStringLiteral(TAVIX_DATA_DIR "/themes");

// Collects the files below the three source folders whose names match one of the patterns.
// QDirIterator promises no order, so the list is sorted to keep the reports in the same order on
// every run and machine.
QStringList SourceFiles(const QStringList &patterns)
{
	QStringList files;
	for (const char *dir : {"frontend", "plugins", "zoz-frontend-api"}) {
		QDirIterator it(sourceRoot + "/" + dir, patterns, QDir::Files, QDirIterator::Subdirectories);
		while (it.hasNext())
			files << it.next();
	}
	files.sort();
	return files;
}

/* Resource path ("/prefix/alias") to the file each .qrc places there. */
std::map<QString, QString> ResourceFiles()
{
	std::map<QString, QString> resources;
	for (const QString &qrc : SourceFiles({"*.qrc"})) {
		QFile file(qrc);
		EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qrc.toStdString();
		QXmlStreamReader xml(&file);
		QString prefix;
		while (!xml.atEnd()) {
			// Only start tags matter here. The prefix read from a qresource tag holds for the file
			// tags after it, until the next qresource replaces it.
			if (xml.readNext() != QXmlStreamReader::StartElement)
				continue;
			if (xml.name() == QLatin1String("qresource")) {
				prefix = xml.attributes().value("prefix").toString();
			} else if (xml.name() == QLatin1String("file")) {
				// The alias has to be read before readElementText, which moves the reader on to
				// the closing tag, where the attributes are gone.
				QString alias = xml.attributes().value("alias").toString();
				QString path = xml.readElementText();
				// With prefix "icons" and path "res/x.svg" the key is "/icons/res/x.svg"; an alias
				// "y.svg" makes it "/icons/y.svg" instead. cleanPath also folds the doubled
				// slashes of a prefix that has its own.
				QString name = QDir::cleanPath("/" + prefix + "/" + (alias.isEmpty() ? path : alias));
				// Paths in a .qrc are relative to the folder of that .qrc, not to the working
				// directory.
				resources[name] = QFileInfo(qrc).dir().filePath(path);
			}
		}
		// atEnd() is also true after a parse error, so malformed XML ends the loop quietly and
		// shows up only through this check.
		EXPECT_FALSE(xml.hasError()) << qrc.toStdString() << ": " << xml.errorString().toStdString();
	}
	return resources;
}

// A fragment for the expressions below, inserted with arg(). Its group does not capture, so group
// 1 is the whole image path in both of them.
const char *const imageSuffix = R"(\.(?:svg|png|jpe?g|gif|ico|bmp))";

} // namespace

TEST(ImageReferences, EveryImageNamedBySourcesFormsAndThemesExists)
{
	std::map<QString, QString> resources = ResourceFiles();
	// With an empty map the loop below would check nothing and pass.
	ASSERT_FALSE(resources.empty());
	for (const auto &[name, path] : resources)
		EXPECT_TRUE(QFileInfo::exists(path)) << name.toStdString() << " lists missing " << path.toStdString();

	/* ":/res/x.svg" and ":res/x.svg" are resources; "theme:Dark/x.svg" is found in the program's theme folder. */
	const QRegularExpression resourceRef(QStringLiteral(R"((?<![\w:]):(/?\w[\w./-]*%1)\b)").arg(imageSuffix));
	const QRegularExpression themeRef(QStringLiteral(R"(\btheme:(\w[\w./-]*%1)\b)").arg(imageSuffix));
	const QRegularExpression styleUrl(QStringLiteral(R"(url\(\s*['"]?([^'")]*)['"]?\s*\))"));

	QStringList problems;
	QSet<QString> used;
	int references = 0;
	const QStringList files =
		SourceFiles({"*.cpp", "*.hpp", "*.h", "*.c", "*.ui", "*.qss", "*.obt", "*.ovt", "*.oha"});
	for (const QString &path : files) {
		QFile file(path);
		ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
		// The text is searched line by line so that a problem can name its line; a reference has
		// to stand on one line to be found.
		const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
		bool isTheme = path.endsWith(".qss") || path.endsWith(".obt") || path.endsWith(".ovt") ||
			       path.endsWith(".oha");
		QString where = QDir(sourceRoot).relativeFilePath(path);

		for (int i = 0; i < lines.size(); i++) {
			auto report = [&](const QString &ref, const char *why) {
				problems << QStringLiteral("%1:%2: %3 %4").arg(where).arg(i + 1).arg(ref, why);
			};
			// The lookbehind refuses a colon that follows a word character or another colon, so
			// "theme:Dark/x.svg" is left to the next expression. The added slash turns
			// ":res/x.svg" into the key "/res/x.svg".
			for (const auto &m : resourceRef.globalMatch(lines[i])) {
				references++;
				auto it = resources.find(QDir::cleanPath("/" + m.captured(1)));
				if (it == resources.end())
					report(m.captured(0), "is in no .qrc");
				else
					used.insert(it->second);
			}
			for (const auto &m : themeRef.globalMatch(lines[i])) {
				references++;
				QString image = programThemes + "/" + m.captured(1);
				if (!QFileInfo::exists(image))
					report(m.captured(0), "is not in the theme folder");
				else
					used.insert(image);
			}
			if (!isTheme)
				continue;
			for (const auto &m : styleUrl.globalMatch(lines[i])) {
				QString url = m.captured(1).trimmed();
				// Qt resolves a plain path such as url(images/x.svg) against the current
				// directory, so the image would appear or not depending on where the program was
				// started.
				if (!url.startsWith(':') && !url.startsWith("theme:"))
					report(url, "depends on the working directory");
			}
		}
	}

	// The set holds each file once however often it is named, so each is decoded once. An existing
	// file that cannot be decoded gives a null pixmap.
	for (const QString &image : used) {
		if (QIcon(image).pixmap(16, 16).isNull())
			problems << image + " does not load as an image";
	}

	EXPECT_GT(references, 10) << "the scan found too few references to be looking in the right place";
	EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(MainWindowTest, IconOnlyButtonsShowAnImage)
{
	// One pixel that is not fully transparent is enough. A button without an icon gives an empty
	// image, the loops do not run and the result is false; a wholly transparent image fails as
	// well.
	auto drawsSomething = [](const QPushButton *button) {
		QImage image = button->icon().pixmap(16, 16).toImage();
		for (int y = 0; y < image.height(); y++)
			for (int x = 0; x < image.width(); x++)
				if (qAlpha(image.pixel(x, y)) > 0)
					return true;
		return false;
	};

	MediaControls controls;
	for (const char *name : {"playPauseButton", "previousButton", "stopButton", "nextButton"}) {
		auto *button = controls.findChild<QPushButton *>(name);
		ASSERT_NE(button, nullptr) << name;
		EXPECT_TRUE(button->text().isEmpty()) << name;
		EXPECT_TRUE(drawsSomething(button)) << name;
	}

	ZOZSource mic = MakeSource("wasapi_input_capture", "Mic");
	VolControl strip(mic, true, false);
	auto *config = strip.findChild<QPushButton *>("volConfigButton");
	ASSERT_NE(config, nullptr);
	EXPECT_TRUE(drawsSomething(config));
	EXPECT_EQ(config->property("class").toString(), "icon-dots-vert");
}
