#pragma once

/* Controls of the engine and module stand-in the panel tests link. */

#include <string>

namespace standin {

/* Makes the next engine start fail. */
void FailNextStart();
/* How many engine starts were begun. */
int StartCount();
/* Gives the module's locale a text. */
void SetText(const std::string &key, const std::string &text);

} // namespace standin
