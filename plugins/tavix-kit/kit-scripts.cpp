/* Scripts the kit sources run in their pages and the placement of page-call arguments. */

#include "browser-engine.hpp"

#include <QByteArray>

namespace kit {

namespace {
BrowserEngine *current_engine = nullptr;
}

BrowserEngine *GetBrowserEngine()
{
	return current_engine;
}

void SetBrowserEngine(BrowserEngine *engine)
{
	current_engine = engine;
}

std::string BuildDispatchEventScript(const std::string &name, const std::string &payload_json)
{
	nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
	if (payload.is_discarded())
		return {};
	nlohmann::json wrapper = {{"detail", payload}};
	/* The name goes in as a JSON string literal, so no character of it can end the literal. */
	return "window.dispatchEvent(new CustomEvent(" +
	       nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", " +
	       wrapper.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "));";
}

std::string BuildCssInjectionScript(const std::string &css)
{
	if (css.empty())
		return {};
	/* Percent-encoding leaves no quote, backslash or line break that could end the string literal. */
	const QByteArray encoded = QByteArray::fromStdString(css).toPercentEncoding("!'()*");
	return "const zozCSS = document.createElement('style');"
	       "zozCSS.appendChild(document.createTextNode(decodeURIComponent(\"" +
	       encoded.toStdString() +
	       "\")));"
	       "document.querySelector('head').appendChild(zozCSS);";
}

nlohmann::json ArgumentFromTagged(const nlohmann::json &tagged)
{
	if (!tagged.is_object() || !tagged.contains("t") || !tagged.contains("v"))
		return nullptr;
	const nlohmann::json &t = tagged["t"];
	const nlohmann::json &v = tagged["v"];
	if (t == "s" && v.is_string())
		return v;
	if (t == "i" && v.is_number_integer() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX)
		return v.get<int32_t>();
	if (t == "b" && v.is_boolean())
		return v;
	if (t == "d" && v.is_number())
		return v.get<double>();
	return nullptr;
}

nlohmann::json PlaceArguments(int callback_id, bool first_is_function, const nlohmann::json &tagged_args)
{
	nlohmann::json positions = nlohmann::json::array();
	positions.push_back(callback_id);
	if (!tagged_args.is_array())
		return positions;
	for (size_t i = 0; i < tagged_args.size(); i++) {
		const size_t position = first_is_function ? i : i + 1;
		if (position == 0)
			continue; /* the reply function itself is not sent */
		while (positions.size() <= position)
			positions.push_back(nullptr);
		positions[position] = ArgumentFromTagged(tagged_args[i]);
	}
	/* Unset trailing positions carry nothing. */
	while (positions.size() > 1 && positions.back().is_null())
		positions.erase(positions.end() - 1);
	return positions;
}

} // namespace kit
