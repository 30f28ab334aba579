/*
 * Interns texts for the options record's 32-bit slots: each distinct non-empty text is stored
 * once, its handle being its deque index plus one, so 0 names no text.
 */
#include "ZipOptions.h"

#include <deque>
#include <string>

namespace {
std::deque<std::string> g_texts;  // handle = index + 1; a deque never moves its elements
}  // namespace

ZpTextHandle ZpText(const char* text) {
  if (!text || !*text) return 0;
  for (size_t i = 0; i < g_texts.size(); ++i)
    if (g_texts[i] == text) return ZpTextHandle(i + 1);
  g_texts.emplace_back(text);
  return ZpTextHandle(g_texts.size());
}

const char* ZpTextOf(ZpTextHandle handle) {
  if (handle == 0 || handle > g_texts.size()) return nullptr;
  return g_texts[handle - 1].c_str();
}
