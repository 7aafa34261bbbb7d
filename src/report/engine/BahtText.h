// BAHTTEXT: a money amount in Thai words, baht and satang.
#pragma once

#include <QString>

namespace kovra {

// The amount in Thai words ("หนึ่งบาทถ้วน", "หนึ่งบาทห้าสิบสตางค์", ...). Zero gives the empty
// text. A negative amount raises ScriptError (ScriptFunctions.h) with the integer
// conversion's message "'-' is not a valid integer value".
QString BAHTTEXT(double nDigits);

} // namespace kovra
