/* A process killed (SIGKILL) in the middle of saving a large collection never leaves a collection that fails to
 * load: the file or its ".bak" copy always reads back complete. */

#include <zoz-data.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <random>

#ifdef KILL_HELPER

TEST(CollectionKill, KilledSavesLeaveALoadableCollection)
{
	const int sources = 2000;
	const int kills = 20;
	QTemporaryDir dir;
	std::string file = (dir.path() + "/killed.json").toStdString();
	std::mt19937 random(12345);

	for (int i = 0; i < kills; i++) {
		SCOPED_TRACE(i);
		QProcess saver;
		saver.start(KILL_HELPER, {"save", QString::fromStdString(file), QString::number(sources)});
		ASSERT_TRUE(saver.waitForStarted(30000));

		/* Let a few saves complete, then kill at whatever point the next one has reached. */
		int wanted = 1 + (int)(random() % 3), seen = 0;
		while (seen < wanted && saver.waitForReadyRead(30000)) {
			while (saver.canReadLine())
				if (saver.readLine().startsWith("saved"))
					seen++;
		}
		ASSERT_EQ(seen >= wanted, true) << "the saver stopped early";
		saver.kill();
		ASSERT_TRUE(saver.waitForFinished(30000));

		zoz_data_t *data = zoz_data_create_from_json_file_safe(file.c_str(), "bak");
		ASSERT_NE(data, nullptr);
		zoz_data_array_t *array = zoz_data_get_array(data, "sources");
		EXPECT_EQ(array ? (int)zoz_data_array_count(array) : -1, sources);
		zoz_data_array_release(array);
		zoz_data_release(data);
	}
}

#endif
