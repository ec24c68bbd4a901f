/* General/MaxLogs as read from global.ini: values that are not a positive number mean 10, and pruning at start-up
 * never takes this run's own log. */

#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "app/logging.hpp"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QDir>

namespace {

QStringList Logs(const QString &folder)
{
	return QDir(folder).entryList({"*.txt"}, QDir::Files, QDir::Name);
}

} // namespace

TEST(LogMaxLogs, SettingTableAndTheCurrentLogSurvives)
{
	struct Case {
		const char *maxLogs; /* global.ini text; null: no entry */
		const char *olderYear;
		int older;
		int expectLeft;   /* log files after the start, this run's included */
		const char *gone; /* the older log expected to be pruned, or null */
	} cases[] = {
		{"abc", "2023", 0, 1, nullptr},
		{"abc", "2023", 3, 4, nullptr},
		{"0", "2023", 3, 4, nullptr},
		{"-4", "2023", 3, 4, nullptr},
		{"", "2023", 3, 4, nullptr},
		{"99999999999999999999999", "2023", 3, 4, nullptr},
		{nullptr, "2023", 10, 10, "2023-05-01 10-00-00.txt"},
		{"abc", "2023", 10, 10, "2023-05-01 10-00-00.txt"},
		{"2", "2023", 3, 3, "2023-05-01 10-00-00.txt"},
		/* A clock set back: the older logs are dated later than this run's, which must still stay. */
		{"2", "2099", 3, 3, "2099-05-01 10-00-00.txt"},
	};

	for (const Case &c : cases) {
		std::string label = std::string(c.maxLogs ? c.maxLogs : "(none)") + " with " + std::to_string(c.older) +
				    " older from " + c.olderYear;
		ScratchConfig config;
		QString logs = config.path() + "/tavixlive/logs";
		QDir().mkpath(logs);
		QByteArray ini = "[General]\nPre31Migrated=true\n";
		if (c.maxLogs)
			ini += QByteArray("MaxLogs=") + c.maxLogs + "\n";
		WriteTextFile(config.path() + "/tavixlive/global.ini", ini);
		for (int i = 0; i < c.older; i++)
			WriteTextFile(QString("%1/%2-05-%3 10-00-00.txt")
					      .arg(logs, c.olderYear)
					      .arg(i + 1, 2, 10, QChar('0')),
				      "older run");
		ASSERT_TRUE(App()->InitGlobalConfig()) << label;

		log_handler_t oldHandler;
		void *oldParam;
		base_get_log_handler(&oldHandler, &oldParam);
		{
			LogFile logFile;
			ASSERT_TRUE(CreateLogFile(logFile)) << label;
			base_set_log_handler(oldHandler, oldParam);

			QStringList left = Logs(logs);
			EXPECT_TRUE(left.contains(QString::fromStdString(currentLogName)))
				<< label << ": this run's log was pruned";
			EXPECT_EQ(left.size(), c.expectLeft) << label << ": " << left.join(", ").toStdString();
			if (c.gone)
				EXPECT_FALSE(left.contains(c.gone)) << label;
		}
		config_remove_value(App()->GetGlobalConfig(), "General", "MaxLogs");
	}
}
