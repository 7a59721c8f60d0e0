// The Qt the card library needs, started without a display. The greeting is
// printed through Qt's font engine and pictures are encoded through Qt, so a
// program that paints cards needs an application object, but never a window:
// Qt's offscreen platform serves, on servers and in CI too.
#pragma once

#include <QGuiApplication>
#include <memory>
#include <string>
#include <string_view>

namespace greetcard {

// Asks for Qt's offscreen platform; call before the application object is
// made (a window's tests make a QApplication on it).
void useOffscreenPlatform();

// From here on Qt's informational chatter (a missing XDG_RUNTIME_DIR and the
// like) is dropped; critical and fatal messages are written on stderr as one
// line each, "<program>: Qt: <message>".
void keepSeriousQtMessages(std::string_view program);

// A QGuiApplication on the offscreen platform for a program that paints,
// prints and encodes cards without a window; with `quiet`, Qt says only what
// is serious (keepSeriousQtMessages). Keep it for as long as cards are made.
class HeadlessQt {
 public:
  explicit HeadlessQt(std::string_view program, bool quiet = true);
  HeadlessQt(const HeadlessQt&) = delete;
  HeadlessQt& operator=(const HeadlessQt&) = delete;
  ~HeadlessQt();

 private:
  // Qt keeps references to the arguments for the application's life.
  std::string program_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QGuiApplication> application_;
};

}  // namespace greetcard
