#include "card/name_folding.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

#include "core/seeding/name.h"

namespace greetcard {
namespace {

// ICU's transliteration from Latin letters to their plain ASCII forms
// (letters of other scripts are left as they are, and so refused as typed).
// One transliterator a thread: ICU's are not to be shared between threads.
const icu::Transliterator* latinToAscii() {
  thread_local const std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return transliterator.get();
}

// Apostrophes and hyphens as Latin-ASCII leaves them: the ASCII ones.
bool leftOut(char ch) { return ch == '\'' || ch == '-'; }

}  // namespace

Outcome<std::string> foldName(std::string_view typed) {
  // An accepted name is its own fold; a text that is not UTF-8 has none.
  const auto problem = checkName(typed);
  if (!problem) return std::string(typed);
  if (problem->kind == NameProblem::Kind::InvalidEncoding) return refusal(problem->message());
  const icu::Transliterator* transliterator = latinToAscii();
  if (transliterator == nullptr) return refusal(problem->message());
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
  transliterator->transliterate(text);
  std::string ascii;
  text.toUTF8String(ascii);
  std::string folded;
  folded.reserve(ascii.size());
  for (const char ch : ascii) {
    if (leftOut(ch)) continue;
    folded += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  if (const auto refused = checkName(folded)) return refusal(refused->message());
  return folded;
}

}  // namespace greetcard
