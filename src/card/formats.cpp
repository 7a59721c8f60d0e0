/*
 * Answers questions about the kFormats table: which format a path's extension or a typed name
 * picks, and which rows match a kind and the command-line flag. It also joins words into an "or"
 * sentence for messages.
 */
#include "card/formats.h"

#include <algorithm>
#include <cctype>

namespace greetcard {

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // Only the text's letters are lowered, so `suffix` must already be small letters: "Card.PNG"
  // matches ".png".
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char wanted, char given) { return std::tolower(static_cast<unsigned char>(given)) == wanted; });
}

std::optional<Format> formatOfPath(std::string_view path, std::optional<FormatKind> kind) {
  for (const FormatRow& row : kFormats) {
    if (kind && row.kind != *kind) continue;
    for (const std::string_view extension : row.extensions) {
      // Unused second slots hold "", which would match every path. The first row in table order
      // that matches wins.
      if (!extension.empty() && endsWithNoCase(path, extension)) return row.format;
    }
  }
  return std::nullopt;
}

std::optional<Format> formatNamed(std::string_view name) {
  for (const FormatRow& row : kFormats) {
    // With equal sizes the suffix test compares whole words, so "MP4" finds the "mp4" row.
    if (name.size() == row.name.size() && endsWithNoCase(name, row.name)) return row.format;
  }
  return std::nullopt;
}

std::vector<const FormatRow*> formatRows(std::optional<FormatKind> kind, bool commandLineOnly) {
  std::vector<const FormatRow*> rows;
  for (const FormatRow& row : kFormats) {
    if ((!kind || row.kind == *kind) && (!commandLineOnly || row.commandLine)) rows.push_back(&row);
  }
  return rows;
}

std::string joinedWithOr(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    // For "a", "b", "c": k=1 adds ", " and k=2 adds " or ". An empty list gives "".
    if (k > 0) text += k + 1 == words.size() ? " or " : ", ";
    text += words[k];
  }
  return text;
}

}  // namespace greetcard
