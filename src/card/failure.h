// A failure a person is told about, and the one shape every call of the card
// library answers in.
//
// A Failure says what could not be done, the file or folder it concerns and
// the system's (or the library's) reason, as one line for a person; its kind
// tells a caller what to do about it. The window shows the message in a box,
// the command line writes it on stderr, a server answers with it.
//
// Outcome<T> is a T or the Failure that stopped it; Outcome<> is nothing or
// a Failure. No exception leaves a call that answers with an Outcome: what
// goes wrong inside (no memory, a thread that cannot start, an encoder's
// error) comes back as a Failure.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace greetcard {

// What a caller acts on.
enum class FailureKind {
  Refused,      // the input is refused (a name, an option out of its range): nothing was made
  CannotRead,   // a file to read cannot be read
  CannotWrite,  // a file, a folder or a stream cannot be written; nothing earlier was destroyed
  CannotMake,   // the work itself failed: no memory, an encoder's error, the film module missing
  Stopped,      // a stop asked for ended the work before its end; nothing was written
};

struct Failure {
  FailureKind kind = FailureKind::CannotWrite;
  std::string what;    // what could not be done, e.g. "write", "create the output folder"; empty for a refusal
  std::string path;    // the file or folder concerned (may be empty)
  std::string reason;  // the system's (or the library's) reason
  // One line for a person: "cannot <what> <path>: <reason>", or the reason
  // alone when nothing was being done (a refused name says only what is wrong
  // with it).
  std::string message() const {
    if (what.empty()) return reason;
    std::string text = "cannot " + what;
    if (!path.empty()) text += " " + path;
    return text + ": " + reason;
  }
};

// A refusal of an input: its message is the reason alone.
inline Failure refusal(std::string reason) { return Failure{FailureKind::Refused, {}, {}, std::move(reason)}; }

// A value of type T, or the Failure that kept it from being made.
template <typename T = void>
class [[nodiscard]] Outcome {
 public:
  template <typename U = T>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
             !std::is_same_v<std::remove_cvref_t<U>, Outcome>)
  Outcome(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The failure; only when !ok().
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// Done, or the Failure that kept it from being done.
template <>
class [[nodiscard]] Outcome<void> {
 public:
  Outcome() = default;
  Outcome(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }

  // The failure; only when !ok().
  const Failure& failure() const { return failure_.value(); }

 private:
  std::optional<Failure> failure_;
};

}  // namespace greetcard
