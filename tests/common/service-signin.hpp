#pragma once

#include "tavix/state/ServiceState.hpp"
#include "tavix/net/ApiClient.hpp"

#include <gtest/gtest.h>

#include <QTest>

/* Signs `id` in through the REST client and keeps its tokens and member in the service state, as the login page
 * does; fails with the service's message otherwise. */
inline testing::AssertionResult SignInForTest(const QString &id = QStringLiteral("tavixdemo"),
					      const QString &password = QStringLiteral("Demo1234!"))
{
	REQ::USER::LoginProcReq login;
	login.mode = QStringLiteral("id");
	login.id = id;
	login.pass = password;
	bool done = false;
	QString failure;
	ApiClient::instance()->login_proc(
		login,
		[&](const RES::USER::LoginProcRes &reply) {
			ServiceState *state = ServiceState::instance();
			state->accessToken = reply.jwtToken->access_token;
			state->refreshToken = reply.jwtToken->refresh_token;
			state->setMember(reply.member_group_list.value(0));
			done = true;
		},
		[&](const QString &message) {
			failure = message.isEmpty() ? QStringLiteral("sign-in refused") : message;
			done = true;
		});
	if (!QTest::qWaitFor([&] { return done; }, 10000))
		return testing::AssertionFailure() << "no answer to the sign-in";
	if (!failure.isEmpty())
		return testing::AssertionFailure() << failure.toStdString();
	if (!ServiceState::instance()->member)
		return testing::AssertionFailure() << "signed in without a member";
	return testing::AssertionSuccess();
}
