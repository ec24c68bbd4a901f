/* The go-live client against the fake configuration service over HTTPS: status handling, what is sent versus
 * what is logged, refused addresses, and the small text helpers it relies on. */

#include "golive-fixture.hpp"

#include "app-test-util.hpp"
#include "app/ZOZApp.hpp"
#include "outputs/GoVozoClient.hpp"
#include "outputs/MultitrackVideoError.hpp"
#include "util/message-boxes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using golivetest::BoxRecorder;
using golivetest::FakeConfigServer;
using nlohmann::json;
using Kind = MultitrackVideoError::Type;

namespace {

GoVozoPostData RequestWithKey(const char *key)
{
	GoVozoPostData post;
	post.service = "IVS";
	post.authentication = key;
	return post;
}

struct Outcome {
	bool returned = false;
	Kind kind = Kind::Critical;
	QString text;
	std::optional<GoVozoConfig> config;
};

Outcome Request(const QString &url, const GoVozoPostData &post = RequestWithKey("key"))
{
	Outcome outcome;
	try {
		outcome.config = RequestGoVozoConfig(nullptr, url, post, QStringLiteral("Multi<Video>"));
		outcome.returned = true;
	} catch (const MultitrackVideoError &error) {
		outcome.kind = error.type;
		outcome.text = error.error;
	}
	return outcome;
}

} // namespace

TEST(GoVozoClient, StatusHandlingMatrix)
{
	FakeConfigServer server;
	ASSERT_TRUE(server.Ready());

	const QString missingHtml = QTStr("FailedToStartStream.StatusMissingHTML");
	const QString retry = QTStr("FailedToStartStream.WarningRetry");
	const QString fallback =
		QTStr("FailedToStartStream.FallbackToDefault").arg(QStringLiteral("Multi&lt;Video&gt;"));

	struct Case {
		const char *reply;
		const char *answer;
		bool returns;
		Kind kind;
		QString text;       /* the error text; empty for no check */
		int boxes;          /* dialogs shown */
		QString boxText;    /* expected dialog text; empty for no check */
		const char *absent; /* must not appear in the dialog */
	};
	const Case cases[] = {
		{"success", "Yes", true, Kind::Critical, {}, 0, {}, nullptr},
		{"no-status", "Yes", true, Kind::Critical, {}, 0, {}, nullptr},
		{"warning-encoders", "Yes", true, Kind::Critical, {}, 1, missingHtml + retry, nullptr},
		{"warning-encoders", "No", false, Kind::Cancel, QString(), 1, missingHtml + retry, nullptr},
		{"warning-html", "Yes", true, Kind::Critical, {}, 1, QStringLiteral("<b>Heads up</b>") + retry, "img"},
		{"warning-empty", "Yes", false, Kind::Warning, missingHtml, 0, {}, nullptr},
		{"error", "Yes", false, Kind::Critical, QStringLiteral("Key <i>rejected</i>"), 0, {}, nullptr},
		{"error-nohtml", "Yes", false, Kind::Critical, missingHtml, 0, {}, nullptr},
		{"unknown",
		 "Yes",
		 true,
		 Kind::Critical,
		 {},
		 1,
		 QTStr("FailedToStartStream.WarningUnknownStatus").arg(QStringLiteral("&quot;surprise&quot;")) + retry,
		 nullptr},
		{"unknown", "No", false, Kind::Cancel, QString(), 1, {}, nullptr},
		{"array", "Yes", false, Kind::Warning, fallback, 0, {}, nullptr},
		{"not-json", "Yes", false, Kind::Warning, fallback, 0, {}, nullptr},
		{"empty", "Yes", false, Kind::Warning, fallback, 0, {}, nullptr},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.reply) + " / " + c.answer);
		BoxRecorder boxes(QString::fromUtf8(c.answer));
		Outcome outcome = Request(server.Url(c.reply));

		EXPECT_EQ(outcome.returned, c.returns);
		if (!c.returns) {
			EXPECT_EQ((int)outcome.kind, (int)c.kind);
			if (c.kind == Kind::Cancel) {
				EXPECT_TRUE(outcome.text.isEmpty());
			} else if (!c.text.isEmpty()) {
				EXPECT_EQ(outcome.text, c.text);
			}
		} else {
			ASSERT_TRUE(outcome.config.has_value());
			EXPECT_EQ(outcome.config->meta.config_id, "cfg-42");
		}
		EXPECT_EQ(boxes.texts.size(), c.boxes);
		if (!c.boxText.isEmpty() && !boxes.texts.isEmpty()) {
			EXPECT_EQ(boxes.texts.front(), c.boxText);
			EXPECT_EQ(boxes.titles.front(), QTStr("ConfigDownload.WarningMessageTitle"));
		}
		if (c.absent && !boxes.texts.isEmpty()) {
			EXPECT_FALSE(boxes.texts.front().contains(QLatin1String(c.absent)));
			EXPECT_FALSE(boxes.texts.front().contains(QLatin1String("script")));
		}
	}
}

TEST(GoVozoClient, TransferFailuresAreWarningsNamingTheAddress)
{
	/* The texts name the address only through the translation's %1. */
	ScratchConfig config;
	WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
	ASSERT_TRUE(App()->InitGlobalConfig());
	ASSERT_TRUE(App()->InitLocale());

	FakeConfigServer server;
	ASSERT_TRUE(server.Ready());

	Outcome status500 = Request(server.Url("500"));
	EXPECT_FALSE(status500.returned);
	EXPECT_EQ((int)status500.kind, (int)Kind::Warning);
	EXPECT_TRUE(status500.text.contains(server.Url("500")));

	/* The reply comes after 6 s: the 5 s limit ends the transfer first. */
	Outcome slow = Request(server.Url("slow"));
	EXPECT_FALSE(slow.returned);
	EXPECT_EQ((int)slow.kind, (int)Kind::Warning);
	EXPECT_TRUE(slow.text.contains(server.Url("slow")));
}

TEST(GoVozoClient, BodyCarriesTheKeyWhileTheLogIsCensored)
{
	FakeConfigServer server;
	ASSERT_TRUE(server.Ready());
	LogCapture log;

	Outcome outcome = Request(server.Url("success"), RequestWithKey("live_secret_123"));
	ASSERT_TRUE(outcome.returned);

	json sent = json::parse(server.Received("success").toStdString());
	EXPECT_EQ(sent["authentication"], json("live_secret_123"));
	EXPECT_EQ(sent["service"], json("IVS"));
	EXPECT_EQ(server.Received("success", "ctype"), QByteArray("application/json"));
	/* Compact, sorted text: exactly what the library writes for the record. */
	EXPECT_EQ(server.Received("success").toStdString(), json(RequestWithKey("live_secret_123")).dump());

	EXPECT_TRUE(log.Contains("Go live POST data: "));
	EXPECT_TRUE(log.Contains("\"authentication\":\"CENSORED\""));
	EXPECT_TRUE(log.Contains("Go live response data: "));
	EXPECT_FALSE(log.Contains("live_secret_123"));
	/* The reply's endpoint key is censored too. */
	EXPECT_FALSE(log.Contains("endpoint-secret"));
	ASSERT_EQ(outcome.config->ingest_endpoints.size(), 2u);
	EXPECT_EQ(outcome.config->ingest_endpoints[1].authentication.value_or(""), "endpoint-secret");
}

TEST(GoVozoClient, RefusedAddressesSendNothing)
{
	LogCapture log;

	Outcome empty = Request(QString());
	EXPECT_EQ((int)empty.kind, (int)Kind::Critical);
	EXPECT_EQ(empty.text, QTStr("FailedToStartStream.MissingConfigURL"));
	EXPECT_TRUE(log.Contains("Go live POST data: "));

	/* The stream key never goes out in clear text to another machine. */
	Outcome plain = Request(QStringLiteral("http://user:pw@192.0.2.1/config?token=abc"));
	EXPECT_FALSE(plain.returned);
	EXPECT_EQ((int)plain.kind, (int)Kind::Warning);
	EXPECT_FALSE(log.Contains("token=abc"));
	EXPECT_FALSE(log.Contains("user:pw"));
}

TEST(GoVozoClient, AddressRules)
{
	struct Case {
		const char *url;
		bool acceptable;
		const char *forLog;
	};
	const Case cases[] = {
		{"https://config.example.net/go?key=1", true, "https://config.example.net/go"},
		{"https://user:secret@config.example.net/", true, "https://config.example.net/"},
		{"http://127.0.0.1:8080/x", true, "http://127.0.0.1:8080/x"},
		{"http://127.0.0.9/x", true, "http://127.0.0.9/x"},
		{"http://localhost/x#frag", true, "http://localhost/x"},
		{"http://[::1]:80/x", true, "http://[::1]:80/x"},
		{"http://config.example.net/x", false, "http://config.example.net/x"},
		{"ftp://127.0.0.1/x", false, "ftp://127.0.0.1/x"},
		{"https:///nohost", false, nullptr},
		{"", false, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.url);
		EXPECT_EQ(IsAcceptableConfigUrl(QString::fromUtf8(c.url)), c.acceptable);
		if (c.forLog) {
			EXPECT_EQ(UrlForLog(QString::fromUtf8(c.url)).toStdString(), c.forLog);
		}
	}
}

TEST(GoVozoClient, CommandLineAddressRules)
{
	struct Case {
		QStringList arguments;
		std::optional<QString> found;
	};
	const Case cases[] = {
		{{"prog", "--config-url", "https://a/"}, QStringLiteral("https://a/")},
		{{"prog", "--config-url", ""}, QString()},
		{{"prog", "--config-url"}, std::nullopt},
		{{"prog", "--config-url", "https://first/", "--config-url", "https://second/"},
		 QStringLiteral("https://first/")},
		{{"prog", "--CONFIG-URL", "https://a/"}, std::nullopt},
		{{"prog", "--config-url=https://a/"}, std::nullopt},
		{{"prog"}, std::nullopt},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.arguments.join(' ').toStdString());
		std::optional<QString> found = FindConfigUrlArgument(c.arguments);
		ASSERT_EQ(found.has_value(), c.found.has_value());
		if (found) {
			EXPECT_EQ(*found, *c.found);
		}
	}
}

TEST(GoVozoClient, CensoringReachesEveryDepthAndLeavesTheValueAlone)
{
	json value = json::parse(R"({"authentication": "top", "a": [{"b": {"authentication": "deep"}},
		{"authentication": 5}], "c": {"authentication": null}})");
	const json before = value;

	QString compact = CensoredJsonText(value, false);
	EXPECT_EQ(value, before);
	EXPECT_FALSE(compact.contains(QLatin1String("top")));
	EXPECT_FALSE(compact.contains(QLatin1String("deep")));
	EXPECT_TRUE(compact.contains(QLatin1String("{\"authentication\":5}")));
	EXPECT_TRUE(compact.contains(QLatin1String("\"authentication\":null")));
	EXPECT_FALSE(compact.contains(QLatin1Char('\n')));

	QString pretty = CensoredJsonText(json::parse(R"({"x": "ü"})"), true);
	EXPECT_EQ(pretty, QString::fromUtf8("{\n    \"x\": \"ü\"\n}"));
}

TEST(GoVozoClient, ServiceHtmlKeepsOnlySimpleFormatting)
{
	struct Case {
		const char *in;
		const char *out;
	};
	const Case cases[] = {
		{"plain text", "plain text"},
		{"<b>bold</b> and <I>it</I><br/>next", "<b>bold</b> and <i>it</i><br>next"},
		{"<p style=\"color:red\">x</p>", "<p>x</p>"},
		{"<img src=x onerror=alert(1)>after", "after"},
		{"<a href=\"https://evil/\">link</a>", "link"},
		{"a<script>alert(1)</script>b<style>p{}</style>c", "abc"},
		{"<ul><li>one</li></ul>", "<ul><li>one</li></ul>"},
		{"1 > 0 \"q\"", "1 &gt; 0 &quot;q&quot;"},
		{"broken <b", "broken &lt;b"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.in);
		EXPECT_EQ(SanitizeServiceHtml(QString::fromUtf8(c.in)).toStdString(), c.out);
	}
}
