// A piece of text as a message shows it: the one way every program and
// library of the card quotes a name, a value or an argument it tells about.
#pragma once

#include <string>
#include <string_view>

namespace greetcard {

// `text` in single quotes. Printable characters stand as they are (UTF-8
// included); a control byte, DEL, a C1 control or a byte of malformed UTF-8
// stands as \xHH, so that a message never carries raw bytes to a terminal.
std::string inQuotes(std::string_view text);

}  // namespace greetcard
