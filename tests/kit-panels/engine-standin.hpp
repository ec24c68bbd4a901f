#pragma once

/* Controls of the engine and module stand-ins the panel tests link. */

#include <string>

namespace standin {

/* Gives the module's start state an engine that makes no pages; called once, before the first start. */
void InstallEngine();
/* How many engines were made. */
int StartCount();
/* Gives the module's locale a text. */
void SetText(const std::string &key, const std::string &text);

} // namespace standin
