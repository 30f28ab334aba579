#pragma once
// The invoke texts exchanged with the movies, calls into them and requests out of them alike.
#include <QtGlobal>

namespace Invoke {
// The longest invoke text that is parsed; a longer one fails like one that does not parse. Room
// for a large design's XML in one request.
inline constexpr qsizetype maxChars = 8 * 1024 * 1024;
}  // namespace Invoke
