#include "core/synth/art.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/platform/fork_join.h"
#include "core/platform/large_buffer.h"
#include "core/platform/vector_state.h"
#include "core/seeding/seed.h"
#include "core/synth/chain_simd.h"
#include "core/synth/row_engine.h"

namespace greetcard {

Recipe makeRecipe(std::string_view acceptedName) {
  Recipe recipe;
  recipe.name = std::string(acceptedName);
  recipe.seed = seedOf(acceptedName);
  Generator rnd = seededGenerator(recipe.seed);
  recipe.palette = makepalette(rnd);
  recipe.params = drawParams(rnd);
  return recipe;
}

PixelFields startFields(const Palette& palette) {
  PixelFields f;
  const PaletteRow& last = palette.rows[kPaletteWrittenRows - 1];
  f.re = last.red;
  f.gr = last.green;
  f.bl = last.blue;
  return f;
}

ArtRows::ArtRows(const Recipe& recipe, const ScanGeometry& geometry)
    : chain_(std::make_unique<RowChain>(recipe.params, recipe.palette, geometry)),
      row_(static_cast<std::size_t>(geometry.columns)),
      fields_(startFields(recipe.palette)) {}

ArtRows::~ArtRows() = default;

void ArtRows::paint(Canvas& canvas, int j) {
  clearWideRegisterState();  // a window's toolkit runs between rows
  chain_->runRow(fields_, j, 0, static_cast<int>(row_.size()), row_.data());
  for (const PixelStrokes& s : row_) {
    canvas.line(s.first, s.colour);
    canvas.line(s.second, s.colour);
  }
}

namespace {

// Warm-up of a piece of the chain that starts after the scan's start: two
// rows, enough for every carried field to be assigned afresh on any card
// seen so far (a whole column can fail one formula, never a whole row).
constexpr int kWarmUpRows = 2;
// Positions the chain keeps strokes for at a time. On one thread, 4.7 MB of
// strokes: a card in three chunks of 187 rows (each after a warm-up of two
// rows), so that several cards painted at once stay small. On several
// threads the whole card in one chunk (13 MB): the strokes of a chunk of the
// card's bottom rows reach only the bottom band, which would leave the other
// threads idle while it is drawn.
constexpr std::size_t kChunkPositionsOneThread = std::size_t{1} << 17;
constexpr std::size_t kChunkPositionsThreads = std::size_t{1} << 19;

// fi1 after `count` positions: the same repeated addition the scan performs.
double orbitTravelled(double step, std::size_t count) {
  double fi1 = 0;
  for (std::size_t n = 0; n < count; ++n) fi1 = fi1 + step;
  return fi1;
}

// Which carried fields hold the values the whole scan would have at this
// point. A statement that runs on known inputs makes its target known when
// it assigns it and leaves it as it was when it fails; a statement with an
// unknown input makes its target unknown.
struct KnownFields {
  bool fi = false, ba = false, re = false, gr = false, bl = false, barva = false;
  bool all() const { return fi && ba && re && gr && bl && barva; }
};

inline bool follow(bool inputsKnown, bool targetKnown, bool assigned) {
  return inputsKnown && (targetKnown || assigned);
}

// Runs the chain at scan position n up to the limited barva (the strokes
// themselves are not needed) and updates what is known.
void runTracked(PixelFields& f, KnownFields& known, const Recipe& recipe, const ScanGeometry& geometry,
                std::size_t n) {
  const Params& p = recipe.params;
  const auto columns = static_cast<std::size_t>(geometry.columns);
  f.x = geometry.planeX(static_cast<int>(n % columns));
  f.y = geometry.planeY(static_cast<int>(n / columns));
  PixelTrig t;
  const Formulas formulas = formulasOf(p);
  // fi depends on the orbit and the plane point only, both always known. The
  // orbit's sines and cosines are those of the path the rows take.
  known.fi = follow(true, known.fi, polarStep(chainPath(), f, p, geometry.orbitStep(p.korakfi1), t));
  known.ba = follow(known.fi, known.ba, shapeval(f, formulas.shape, t));
  const unsigned assigned = channels(f, p, formulas.channelSet, t);
  known.re = follow(known.ba, known.re, (assigned & kRedAssigned) != 0);
  known.gr = follow(known.ba, known.gr, (assigned & kGreenAssigned) != 0);
  known.bl = follow(known.ba, known.bl, (assigned & kBlueAssigned) != 0);
  known.barva = follow(known.re && known.gr && known.bl, known.barva, mixcolor(f, formulas.blend, t));
  limitBarva(f);
}

// scanPiece at any scale, into out[0, end - begin).
std::size_t runPiece(const Recipe& recipe, const ScanGeometry& geometry, std::size_t begin, std::size_t end,
                     std::size_t warmUp, PixelStrokes* out) {
  const double step = geometry.orbitStep(recipe.params.korakfi1);
  const auto columns = static_cast<std::size_t>(geometry.columns);
  std::size_t back = warmUp;
  for (;;) {
    const std::size_t start = begin > back ? begin - back : 0;
    PixelFields f = startFields(recipe.palette);
    KnownFields known;
    if (start == 0) {
      known = {true, true, true, true, true, true};
    } else {
      f.fi1 = orbitTravelled(step, start);
    }
    for (std::size_t n = start; n < begin; ++n) runTracked(f, known, recipe, geometry, n);
    if (known.all()) {
      RowChain chain(recipe.params, recipe.palette, geometry);
      // Row by row, the first and last rows possibly in part.
      for (std::size_t n = begin; n < end;) {
        const auto i = static_cast<int>(n % columns), j = static_cast<int>(n / columns);
        const int stop = static_cast<int>(std::min<std::size_t>(columns, i + (end - n)));
        chain.runRow(f, j, i, stop, out + (n - begin));
        n += static_cast<std::size_t>(stop - i);
      }
      return start;
    }
    back = std::max<std::size_t>(2 * back, 1);
  }
}

// Part `index` of `count` equal parts of [begin, end).
template <typename T>
T partStart(T begin, T end, unsigned index, unsigned count) {
  return begin + static_cast<T>((end - begin) * index / count);
}

// Runs `work(part)` for parts 0..count-1, part 0 on the calling thread,
// each with clean vector registers (whatever ran on the calling thread
// before, Qt included, may have left them dirty).
template <typename Work>
void inParallel(unsigned count, const Work& work) {
  clearWideRegisterState();
  forkJoin(count, work);
}

// Runs the chain for positions [begin, end) into out[0, end - begin), in
// `threads` pieces.
void runPieces(const Recipe& recipe, const ScanGeometry& geometry, std::size_t begin, std::size_t end,
               unsigned threads, PixelStrokes* out) {
  const std::size_t warmUp = kWarmUpRows * static_cast<std::size_t>(geometry.columns);
  inParallel(threads, [&](unsigned part) {
    const std::size_t from = partStart(begin, end, part, threads), to = partStart(begin, end, part + 1, threads);
    runPiece(recipe, geometry, from, to, warmUp, out + (from - begin));
  });
}

// The strokes of scan rows [rowBegin, rowEnd), held while they are drawn.
struct StrokeChunk {
  int rowBegin, rowEnd;
  const PixelStrokes* strokes;  // of the first position of rowBegin
};

// Draws the strokes of the chunk that can reach canvas rows [bandBegin,
// bandEnd) into that band: in scan order with line(), or last-first with
// lineBehind().
void drawBand(Canvas& canvas, const ScanGeometry& geometry, const StrokeChunk& chunk, int bandBegin, int bandEnd,
              UnpaintedRows* unpainted) {
  const int first = std::max(chunk.rowBegin, bandBegin - geometry.strokeReach);
  const int last = std::min(chunk.rowEnd, bandEnd + geometry.strokeReach);
  if (first >= last) return;
  const auto columns = static_cast<std::size_t>(geometry.columns);
  const PixelStrokes* const from = chunk.strokes + static_cast<std::size_t>(first - chunk.rowBegin) * columns;
  const PixelStrokes* const to = chunk.strokes + static_cast<std::size_t>(last - chunk.rowBegin) * columns;
  if (unpainted == nullptr) {
    for (const PixelStrokes* s = from; s != to; ++s) {
      canvas.line(s->first, s->colour, bandBegin, bandEnd);
      canvas.line(s->second, s->colour, bandBegin, bandEnd);
    }
    return;
  }
  for (const PixelStrokes* s = to; s != from;) {
    --s;
    canvas.lineBehind(s->second, s->colour, *unpainted);
    canvas.lineBehind(s->first, s->colour, *unpainted);
  }
}

// Tells the caller's progress function that `done` of `total` pieces are
// painted; throws PaintingStopped when it answers that the painting is to stop.
void goOn(const ArtOptions& options, int done, int total) {
  if (options.progress && !options.progress(static_cast<double>(done) / total)) throw PaintingStopped();
}

}  // namespace

Canvas paintArt(const Recipe& recipe, const ArtOptions& options) {
  const ScanGeometry geometry(std::clamp(options.scale, 1, kMaxScale));
  const unsigned threads = std::clamp(options.threads, 1u, static_cast<unsigned>(geometry.height));
  const bool lastFirst = options.order == StrokeOrder::LastFirst;
  // Black where no stroke reaches, in either order.
  Canvas canvas(geometry.width, geometry.height, kBlack);
  if (!lastFirst && threads == 1) {
    // Row by row: the chain fills one row of strokes, which is drawn at once.
    ArtRows rows(recipe, geometry);
    for (int j = 0; j < geometry.rows; ++j) {
      rows.paint(canvas, j);
      goOn(options, j + 1, geometry.rows);
    }
    return canvas;
  }
  // Bands of canvas rows, one per thread, each with its own count of what is
  // still unpainted.
  std::vector<int> bands(threads + 1);
  for (unsigned t = 0; t <= threads; ++t) bands[t] = partStart(0, geometry.height, t, threads);
  std::vector<UnpaintedRows> unpainted;
  if (lastFirst) {
    for (unsigned t = 0; t < threads; ++t) unpainted.emplace_back(geometry.width, bands[t], bands[t + 1]);
  }
  const std::size_t chunkPositions = threads == 1 ? kChunkPositionsOneThread : kChunkPositionsThreads;
  const int chunkRows = std::clamp(static_cast<int>(chunkPositions / static_cast<std::size_t>(geometry.columns)), 1,
                                   geometry.rows);
  const int chunks = (geometry.rows + chunkRows - 1) / chunkRows;
  // Not cleared first: the chain writes every element it is asked for.
  const LargeBuffer<PixelStrokes> strokes(static_cast<std::size_t>(chunkRows) * geometry.columns);
  for (int k = 0; k < chunks; ++k) {
    const int index = lastFirst ? chunks - 1 - k : k;
    const StrokeChunk chunk{index * chunkRows, std::min(geometry.rows, (index + 1) * chunkRows), strokes.get()};
    const auto columns = static_cast<std::size_t>(geometry.columns);
    runPieces(recipe, geometry, static_cast<std::size_t>(chunk.rowBegin) * columns,
              static_cast<std::size_t>(chunk.rowEnd) * columns, threads, strokes.get());
    inParallel(threads, [&](unsigned t) {
      drawBand(canvas, geometry, chunk, bands[t], bands[t + 1], lastFirst ? &unpainted[t] : nullptr);
    });
    goOn(options, k + 1, chunks);
  }
  return canvas;
}

std::vector<PixelStrokes> scanStrokes(const Recipe& recipe, unsigned threads) {
  const ScanGeometry card;
  std::vector<PixelStrokes> strokes(card.positions);
  runPieces(recipe, card, 0, card.positions, std::clamp(threads, 1u, static_cast<unsigned>(card.rows)),
            strokes.data());
  return strokes;
}

std::size_t scanPiece(const Recipe& recipe, std::size_t begin, std::size_t end, std::size_t warmUp,
                      PixelStrokes* out) {
  clearWideRegisterState();
  return runPiece(recipe, ScanGeometry(), begin, end, warmUp, out + begin);
}

}  // namespace greetcard
