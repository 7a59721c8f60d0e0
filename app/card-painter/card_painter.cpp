// The card's painter for a web page: the toolkit-free core built as a
// WebAssembly module (the `wasm` preset). A page's worker gives it a name and
// a scale, has the art's scan rows painted a few at a time so that the page
// can show them as they come, and takes the canvas rows each call changed as
// RGBA bytes, the layout a browser's ImageData holds. The pixels are those of
// every other way a card is painted (the same recipe, the same row engine,
// the same canvas), so the page's final canvas is the server's PNG.
//
// The interface is a handful of C functions over one painting at a time; a
// text goes in through the module's text buffer (cp_text), and what the
// module says comes back as a NUL-terminated text in its memory.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/canvas.h"
#include "core/seeding/name.h"
#include "core/synth/art.h"
#include "core/synth/geometry.h"

#ifdef GREETCARD_PAINTER_GREETING
// The card's greeting as every program prints it (the card library's
// greeting, which needs no toolkit, on the core's text printer).
#include "card/greeting.h"
#endif

namespace {

using namespace greetcard;

// Scales a page paints at: the card's, and twice it for screens with two
// device pixels a CSS pixel.
constexpr int kMaxPageScale = 2;
// Room for the texts the page hands in, a name and the sender's address, in
// UTF-8 bytes: more than any accepted pair takes (a name's 100 characters
// take at most 400 bytes, an address is shorter), so a text refused for its
// length is refused by the card's own rules with their words.
constexpr std::size_t kTextBytes = 1024;

// One card being painted.
struct Painting {
  Painting(std::string_view name, std::string_view address, int scale, int year)
      : recipe(makeRecipe(name)), address(address), year(year), geometry(scale),
        canvas(geometry.width, geometry.height), rows(recipe, geometry) {}

  Recipe recipe;
  std::string address;  // the greeting's address; empty: the maker's
  int year;
  ScanGeometry geometry;
  Canvas canvas;
  ArtRows rows;
  int painted = 0;  // scan rows painted
  // Canvas rows changed since the page last took them: [changedTop, changedBottom).
  int changedTop = 0, changedBottom = 0;

  void changed(int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, geometry.height);
    if (top >= bottom) return;
    if (changedTop >= changedBottom) {
      changedTop = top;
      changedBottom = bottom;
    } else {
      changedTop = std::min(changedTop, top);
      changedBottom = std::max(changedBottom, bottom);
    }
  }
};

char text[kTextBytes + 1];
std::string said;  // what the last call has to say, kept for the page to read
std::unique_ptr<Painting> painting;
std::vector<std::uint8_t> rgba;

const char* say(std::string words) {
  said = std::move(words);
  return said.c_str();
}

}  // namespace

extern "C" {

// The buffer a text is written into before a call that takes one, and its
// size in bytes.
EMSCRIPTEN_KEEPALIVE char* cp_text() { return text; }
EMSCRIPTEN_KEEPALIVE int cp_text_size() { return static_cast<int>(kTextBytes); }

// Starts the painting of the card of a name at `scale` (1 or 2) on a black
// canvas, with the greeting for `year` and the sender's address: the name's
// `nameLength` bytes of UTF-8 then the address's `addressLength` (0: the
// maker's address) in cp_text(). Returns nullptr when the card can be made,
// else why not, in the words every program of the card uses ("the name has
// ...").
EMSCRIPTEN_KEEPALIVE const char* cp_start(int nameLength, int addressLength, int scale, int year) {
  painting.reset();
  if (nameLength < 0 || addressLength < 0 ||
      static_cast<std::size_t>(nameLength) + static_cast<std::size_t>(addressLength) > kTextBytes) {
    return say("the texts given are longer than a card's");
  }
  if (scale < 1 || scale > kMaxPageScale) {
    return say("a page paints at scale 1 to " + std::to_string(kMaxPageScale) + ", not " + std::to_string(scale));
  }
  const std::string_view name(text, static_cast<std::size_t>(nameLength));
  const std::string_view address(text + nameLength, static_cast<std::size_t>(addressLength));
  if (const auto problem = checkName(name)) return say(problem->message());
#ifdef GREETCARD_PAINTER_GREETING
  if (year < kMinYear || year > kMaxYear) {
    return say("a greeting wishes for a year from " + std::to_string(kMinYear) + " to " + std::to_string(kMaxYear) +
               ", not " + std::to_string(year));
  }
  if (const auto problem = checkAddress(address)) return say("refused address: " + problem->message());
#endif
  painting = std::make_unique<Painting>(name, address, scale, year);
  painting->changed(0, painting->geometry.height);  // the black canvas
  return nullptr;
}

// The scan rows of the painting (526 at scale 1), and how many are painted.
EMSCRIPTEN_KEEPALIVE int cp_scan_rows() { return painting ? painting->geometry.rows : 0; }
EMSCRIPTEN_KEEPALIVE int cp_painted_rows() { return painting ? painting->painted : 0; }

// Paints scan rows until `upTo` of them are painted (at most all of them);
// returns how many are painted.
EMSCRIPTEN_KEEPALIVE int cp_paint(int upTo) {
  if (!painting) return 0;
  Painting& p = *painting;
  const int first = p.painted;
  const int last = std::min(upTo, p.geometry.rows);
  for (; p.painted < last; ++p.painted) p.rows.paint(p.canvas, p.painted);
  // A stroke from scan row j reaches the canvas rows within strokeReach of it.
  if (p.painted > first) p.changed(first - p.geometry.strokeReach, p.painted + p.geometry.strokeReach);
  return p.painted;
}

// The canvas' size in pixels.
EMSCRIPTEN_KEEPALIVE int cp_width() { return painting ? painting->geometry.width : 0; }
EMSCRIPTEN_KEEPALIVE int cp_height() { return painting ? painting->geometry.height : 0; }

// The canvas rows changed since they were last taken, [top, bottom): empty
// (top == bottom) when nothing changed.
EMSCRIPTEN_KEEPALIVE int cp_changed_top() { return painting ? painting->changedTop : 0; }
EMSCRIPTEN_KEEPALIVE int cp_changed_bottom() { return painting ? painting->changedBottom : 0; }

// Takes the changed rows: their pixels as RGBA bytes, row after row, from
// cp_changed_top() to cp_changed_bottom(); they count as unchanged
// afterwards. The bytes stay until the next call of the module.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* cp_take_changed() {
  if (!painting) return nullptr;
  Painting& p = *painting;
  const int width = p.geometry.width;
  const std::size_t count = static_cast<std::size_t>(std::max(p.changedBottom - p.changedTop, 0)) * width;
  rgba.resize(count * 4);
  const std::uint32_t* from = p.canvas.data() + static_cast<std::size_t>(p.changedTop) * width;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t argb = from[k];
    rgba[4 * k + 0] = static_cast<std::uint8_t>(argb >> 16);
    rgba[4 * k + 1] = static_cast<std::uint8_t>(argb >> 8);
    rgba[4 * k + 2] = static_cast<std::uint8_t>(argb);
    rgba[4 * k + 3] = static_cast<std::uint8_t>(argb >> 24);
  }
  p.changedTop = p.changedBottom = 0;
  return rgba.data();
}

#ifdef GREETCARD_PAINTER_GREETING
// Prints the card's greeting over the painted art, as every program prints
// it: the name, the wish for the year and the address given to cp_start (the
// maker's when none was). Its rows count as changed.
EMSCRIPTEN_KEEPALIVE void cp_greet() {
  if (!painting) return;
  Painting& p = *painting;
  printGreeting(p.canvas, p.recipe.name, p.year, p.geometry.scale,
                p.address.empty() ? std::string_view(kMakerAddress) : std::string_view(p.address));
  p.changed(rowsAboveGreeting(p.geometry.scale), p.geometry.height);
}
#endif

// The whole canvas as the core holds it (0xFFRRGGBB a pixel), row after row.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* cp_pixels() { return painting ? painting->canvas.data() : nullptr; }

}  // extern "C"
