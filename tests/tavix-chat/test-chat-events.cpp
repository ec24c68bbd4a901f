/* The chat client's event table: which server events become which signal values, and which are refused; the
 * namespace read from a chat token and the connection address made from a chat host. */

#include "tavix/chat/ChatEvent.hpp"
#include "tavix/chat/QSocketIoClient.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString Str(const QString &s)
{
	// Str("hi") gives 5002hi: the type, three hexadecimal length digits and the text.
	return QStringLiteral("5%1%2").arg(s.size(), 3, 16, QLatin1Char('0')).arg(s);
}
QString Int(qint64 v)
{
	const QString t = QString::number(v);
	return QStringLiteral("4%1%2").arg(t.size(), 3, 16, QLatin1Char('0')).arg(t);
}
QString Seg(QChar letter, const QString &body)
{
	return QStringLiteral("%1%2%3").arg(letter).arg(body.size(), 3, 16, QLatin1Char('0')).arg(body);
}

// Each constant holds just enough items for its entity to be filled, and is named after its
// segment letter. The tests join them behind a code and a bar, or pass them as an argument of
// their own.
const QString D = Seg('D', Str("n") + Str("v") + Str("k"));
const QString G = Seg('G', Str("77") + Str("viewer") + Str("") + Int(0) + Str(""));
const QString H = Seg('H', Str("s") + Str("w") + Str(""));
// The third item is the flags word; ValuesCarried expects this 4 back.
const QString I = Seg('I', Str("m") + Int(0) + Int(4) + Str(""));
const QString J = Seg('J', Str("1") + Str("l") + Str("t") + Int(0) + Str("") + Str("public") + Str(""));
const QString P = Seg('P', Str("1") + Int(321) + Int(0) + Int(0) + Int(0));
const QString Q = Seg('Q', Str("notice") + Str("kill:a"));

QJsonArray Args(std::initializer_list<QJsonValue> values)
{
	// The initializer list lets one call mix numbers and strings, which the rows with a wrongly
	// typed argument need.
	return QJsonArray(values);
}

TEST(ChatEventDecode, EveryRowAndItsRefusals)
{
	struct Case {
		const char *label;
		QString name;
		QJsonArray args;
		ChatEvent::Kind kind;
	};
	// The items are the live's key, the type 91 and three fan keys. The second place is null and
	// the first is beyond 32 bits.
	const QString list91 = Int(9) + Int(91) + Int(5000000000LL) + "1" + Int(3);
	// None stands for every refusal. For "me" and "sys" the code before the bar selects the row,
	// and each entity it needs must be present: CUK without Q is refused. The same code can differ
	// by event name, as C0 does. In the "cn" list type 6 needs four items, and type 45 is refused
	// with four.
	const Case cases[] = {
		{"me 1", "me", Args({"1|" + D + G + H}), ChatEvent::Connected},
		{"me 1 without H", "me", Args({"1|" + D + G}), ChatEvent::None},
		{"me 9", "me", Args({"9|" + Q}), ChatEvent::Error},
		{"me Ur", "me", Args({"Ur|" + G}), ChatEvent::UserUpdated},
		{"me C0 emits nothing", "me", Args({"C0|" + J + Q}), ChatEvent::None},
		{"me first argument not a string", "me", Args({1}), ChatEvent::None},
		{"me without arguments", "me", Args({}), ChatEvent::None},
		{"sys C0", "sys", Args({"C0|" + J + Q}), ChatEvent::ChannelRemoved},
		{"sys Cr", "sys", Args({"Cr|" + J}), ChatEvent::None},
		{"sys CCr", "sys", Args({"CCr|" + P}), ChatEvent::ChannelCount},
		{"sys CU1", "sys", Args({"CU1|" + I + G}), ChatEvent::ChannelEnter},
		{"sys CU0", "sys", Args({"CU0|" + I + G}), ChatEvent::ChannelExit},
		{"sys CUK", "sys", Args({"CUK|" + I + G + Q}), ChatEvent::ChannelKick},
		{"sys CUK without alert", "sys", Args({"CUK|" + I + G}), ChatEvent::None},
		{"sys unknown code", "sys", Args({"XX|" + I + G}), ChatEvent::None},
		{"talk", "talk", Args({1, "9|hi|there", I + G}), ChatEvent::Talk},
		{"talk with two arguments", "talk", Args({1, "9|hi"}), ChatEvent::None},
		{"talk with a double", "talk", Args({1.5, "9|hi", I + G}), ChatEvent::None},
		{"talk without user", "talk", Args({1, "9|hi", I}), ChatEvent::None},
		{"dn", "dn", Args({Int(1) + Int(2), I + G, Int(10)}), ChatEvent::Donation},
		{"dn with a number", "dn", Args({1, I + G, Int(10)}), ChatEvent::None},
		{"dn with four arguments", "dn", Args({"", I + G, "", ""}), ChatEvent::None},
		{"cn 6", "cn", Args({Int(9) + Int(6) + "2" + Str("nick")}), ChatEvent::Trigger},
		{"cn 6 short", "cn", Args({Int(9) + Int(6) + "2"}), ChatEvent::None},
		{"cn 40", "cn", Args({Int(9) + Int(40) + "3" + Str("nick") + Int(77)}), ChatEvent::Trigger},
		{"cn 45 short", "cn", Args({Int(9) + Int(45) + "3" + Str("nick")}), ChatEvent::None},
		{"cn 91", "cn", Args({list91}), ChatEvent::TopFans},
		{"cn other type", "cn", Args({Int(9) + Int(7) + "2" + Str("n") + Int(1)}), ChatEvent::None},
		{"cn two arguments", "cn", Args({list91, list91}), ChatEvent::None},
		{"cun 12", "cun", Args({Int(9) + Int(12) + Int(41)}), ChatEvent::BookMark},
		{"cun 12 short", "cun", Args({Int(9) + Int(12)}), ChatEvent::None},
		{"cun 21", "cun", Args({Int(9) + Int(21), I + G, Str("item")}), ChatEvent::ItemGift},
		{"cun 21 with two arguments", "cun", Args({Int(9) + Int(21), I + G}), ChatEvent::None},
		{"cun 21 with a number", "cun", Args({Int(9) + Int(21), I + G, 3}), ChatEvent::None},
		{"str", "str", Args({Int(9) + "2"}), ChatEvent::Str},
		{"str short", "str", Args({Int(9)}), ChatEvent::None},
		{"mng 1", "mng", Args({Int(9) + Int(1), "안내"}), ChatEvent::Mng},
		{"mng 2", "mng", Args({Int(9) + Int(2) + "2", "경고"}), ChatEvent::Mng},
		{"mng 2 short", "mng", Args({Int(9) + Int(2), "경고"}), ChatEvent::None},
		{"mng one argument", "mng", Args({Int(9) + Int(1)}), ChatEvent::None},
		{"names are case-sensitive", "Talk", Args({1, "9|hi", I + G}), ChatEvent::None},
		{"ME", "ME", Args({"1|" + D + G + H}), ChatEvent::None},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		EXPECT_EQ(ChatEvent::decode(c.name, c.args).kind, c.kind);
	}
}

TEST(ChatEventDecode, ValuesCarried)
{
	// Only the first bar separates: "9|hi|there" gives channel 9 and the text "hi|there". Without
	// a bar, both members receive the whole string.
	ChatEvent e = ChatEvent::decode("talk", Args({1, "9|hi|there", I + G}));
	EXPECT_EQ(e.channelId, "9");
	EXPECT_EQ(e.text, "hi|there");
	EXPECT_EQ(e.user->nick, "viewer");
	EXPECT_EQ(e.userChannel->flagsWord, 4);
	e = ChatEvent::decode("talk", Args({1, "no bar", I + G}));
	EXPECT_EQ(e.channelId, "no bar");
	EXPECT_EQ(e.text, "no bar");

	e = ChatEvent::decode("cn", Args({Int(9) + Int(6) + "2" + Str("nick")}));
	EXPECT_EQ(e.vodKey, 9);
	EXPECT_EQ(e.type, 6);
	EXPECT_TRUE(e.status);
	EXPECT_EQ(e.text, "nick");
	// Type 6 carries no user key, and -1 says so.
	EXPECT_EQ(e.userKey, -1);
	e = ChatEvent::decode("cn", Args({Int(9) + Int(40) + "3" + Str("nick") + Int(5000000000LL)}));
	// The status item is type 3, which is false. The key after the nick must survive beyond 32
	// bits.
	EXPECT_FALSE(e.status);
	EXPECT_EQ(e.userKey, 5000000000LL);
	e = ChatEvent::decode("cn", Args({Int(9) + Int(91) + Int(5000000000LL) + "1" + "0"}));
	// Null and type 0 items both become 0, the value of an unoccupied place.
	EXPECT_EQ(e.topFanKeys, (std::array<qint64, 3>{5000000000LL, 0, 0}));

	e = ChatEvent::decode("mng", Args({Int(9) + Int(1) + "2", "안내"}));
	EXPECT_FALSE(e.status) << "type 1 never reads the status";
	EXPECT_EQ(e.text, "안내");
	e = ChatEvent::decode("cun", Args({Int(9) + Int(12) + Int(41)}));
	EXPECT_EQ(e.count, 41);
	e = ChatEvent::decode("sys", Args({"C0|" + J + Q}));
	EXPECT_EQ(e.alert->code, "kill:a");
	e = ChatEvent::decode("sys", Args({"CCr|" + P}));
	EXPECT_EQ(e.counter->userCount, 321);
}

QString Token(const QByteArray &payload)
{
	// The token has three parts separated by dots, and only the middle one varies. It is base64url
	// without padding, as JSON Web Tokens use. The signature is a dummy, so the namespace is read
	// without verifying it.
	return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
	       QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
	       QStringLiteral(".sig");
}

TEST(ChatToken, NamespaceComesFromTheIssuer)
{
	/* "?>?" and "~~~" encode to base64url text with "_" and "-" in it. */
	const QByteArray urlSafe = R"({"x":"?>?~~~","iss":"host-1"})";
	// This guards the fixture: without one of these characters the first row would also pass with
	// a decoder that knows only the standard base64 alphabet.
	ASSERT_TRUE(Token(urlSafe).contains('_') || Token(urlSafe).contains('-'));
	// A slash is put in front of the issuer unless it already has one. A missing or non-string
	// issuer, a payload that is no JSON object and a text without dots all fall back to "/".
	const std::pair<QString, const char *> cases[] = {
		{Token(urlSafe), "/host-1"},
		{Token(R"({"iss":"/already"})"), "/already"},
		{Token(R"({"iss":7})"), "/"},
		{Token(R"({"sub":"x"})"), "/"},
		{Token("not json"), "/"},
		{Token(R"(["iss"])"), "/"},
		{QStringLiteral("no-dots"), "/"},
		{QString(), "/"},
		/* Padding and stray characters do not matter. */
		{Token(urlSafe).replace(".sig", "==.sig"), "/host-1"},
	};
	for (const auto &[token, nsp] : cases)
		EXPECT_EQ(QSocketIoClient::namespaceOfToken(token), QString::fromLatin1(nsp)) << token.toStdString();
}

TEST(ChatHost, AddressOfTheChat)
{
	// https becomes wss and http becomes ws, the port is kept, and the path is added without
	// doubling a trailing slash. A bare name with a port needs care, since a URL parser may read
	// the part before the colon as the scheme. Other schemes and an address without a host give an
	// empty URL.
	const std::pair<const char *, const char *> cases[] = {
		{"https://chat.example", "wss://chat.example/velrin/"},
		{"https://chat.example:8443/", "wss://chat.example:8443/velrin/"},
		{"http://127.0.0.1:3000", "ws://127.0.0.1:3000/velrin/"},
		{"wss://chat.example", "wss://chat.example/velrin/"},
		/* A bare host name gets TLS. */
		{"chat.example", "wss://chat.example/velrin/"},
		{"chat.example:9000", "wss://chat.example:9000/velrin/"},
		{"", ""},
		{"ftp://chat.example", ""},
		{"file:///etc/passwd", ""},
		{"https://", ""},
	};
	// An empty QUrl prints as an empty string, so refused hosts go through the same comparison.
	for (const auto &[host, url] : cases)
		EXPECT_EQ(QSocketIoClient::chatUrl(QString::fromLatin1(host)).toString(), QString::fromLatin1(url))
			<< host;
}

} // namespace
