// A failure a person is told about: what could not be done, the path it concerns and the system's reason.
#pragma once
#include <string>
namespace greetcard {
struct Failure {
  std::string what;    // what could not be done, e.g. "write", "create the output folder"
  std::string path;    // the file or folder concerned
  std::string reason;  // the system's (or the library's) reason
  // One line for a person: "cannot <what> <path>: <reason>".
  std::string message() const { return "cannot " + what + " " + path + ": " + reason; }
};
}  // namespace greetcard
