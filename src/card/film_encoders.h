// Inside the film module (greetcard-film.so): its two encoders and what they
// share. The module's entries, which the card library finds by name when it
// loads the module, are in film_encoder.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "card/film_encoder.h"

namespace greetcard {

// The encoders of the module.
OpenedEncoder openWebPEncoder(const FilmShape& shape);
OpenedEncoder openMp4Encoder(const FilmShape& shape);

// What the encoders share: the shape, the frame count, and the first
// failure, which ends the film.
class FilmEncoderBase : public FilmEncoder {
 protected:
  explicit FilmEncoderBase(const FilmShape& shape) : shape_(shape) {}

  // A failure of the encoding.
  static Failure failure(std::string reason) {
    return Failure{FailureKind::CannotMake, "encode", "the film", std::move(reason)};
  }
  // The failure that stops this film, remembered so later calls report it too.
  Failure fail(std::string reason) {
    failure_ = failure(std::move(reason));
    return *failure_;
  }
  // Why no frame may be added now, if so.
  Outcome<> mayAdd(const std::uint32_t* pixels, std::ptrdiff_t stride) {
    if (failure_) return *failure_;
    if (finished_) return failure("the film is already finished");
    if (pixels == nullptr || stride < shape_.width) {
      return fail("a frame needs " + std::to_string(shape_.width) + " pixels a row");
    }
    return {};
  }
  // Why the film may not be finished now, if so; marks it finished.
  Outcome<> mayFinish() {
    if (failure_) return *failure_;
    if (finished_) return failure("the film is already finished");
    finished_ = true;
    if (frames_ == 0) return fail("a film needs at least one frame");
    return {};
  }

  const FilmShape shape_;
  std::int64_t frames_ = 0;
  std::optional<Failure> failure_;
  bool finished_ = false;
};

}  // namespace greetcard
