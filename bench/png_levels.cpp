// png_levels: measures encodePng against Qt's PNG writer on real cards.
//
//   png_levels DIR [--reps N] [--levels FIRST-LAST] [--filters none,sub,up,average,paeth]
//
// Reads every *.png in DIR (cards made by greetcard-render), takes their pixels as Qt's RGB32 images, and
// encodes each one N times (default 3) with QImageWriter("png") as the card library does today, and for every
// chosen filter and level twice: with encodePng (a fresh compressor and fresh buffers per card) and with one
// PngEncoder per setting kept across all cards, writing into one reused vector. Each image's time for a setting
// is the median of its N runs; the table shows the mean of those over all images (wall clock and the thread's
// CPU time), the mean file size, the mean of the per-image size ratios against Qt's file, the ratio of the summed
// sizes, the largest per-image ratio, and how many times faster than Qt the setting is. The first run of every
// setting is decoded again by Qt and compared with the input pixel for pixel; a mismatch is reported and makes
// the program exit with 1.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "card/png_encoder.h"

namespace greetcard {
namespace {

constexpr int kDefaultReps = 3;

struct Setting {
  PngFilter filter;
  int level;
};

struct Options {
  QString folder;
  int reps = kDefaultReps;
  int firstLevel = 1;
  int lastLevel = 6;
  std::vector<PngFilter> filters = {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp, PngFilter::kPaeth};
};

const char* filterName(PngFilter filter) {
  switch (filter) {
    case PngFilter::kNone: return "none";
    case PngFilter::kSub: return "sub";
    case PngFilter::kUp: return "up";
    case PngFilter::kAverage: return "average";
    case PngFilter::kPaeth: return "paeth";
  }
  return "?";
}

PngFilter parseFilter(const std::string& name) {
  for (PngFilter f : {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage, PngFilter::kPaeth}) {
    if (name == filterName(f)) return f;
  }
  throw std::invalid_argument("unknown filter '" + name + "' (none, sub, up, average, paeth)");
}

// A whole number from the command line; `what` names the option in the message when the text is not one.
int parseNumber(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw std::invalid_argument(what + ": '" + text + "' is not a whole number");
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--reps") {
      options.reps = parseNumber(value(), "--reps");
      if (options.reps < 1) throw std::invalid_argument("--reps must be at least 1");
    } else if (arg == "--levels") {
      const std::string range = value();
      const std::size_t dash = range.find('-');
      options.firstLevel = parseNumber(range.substr(0, dash), "--levels");
      options.lastLevel =
          dash == std::string::npos ? options.firstLevel : parseNumber(range.substr(dash + 1), "--levels");
      if (options.firstLevel < kMinPngLevel || options.lastLevel > kMaxPngLevel ||
          options.firstLevel > options.lastLevel) {
        throw std::invalid_argument("--levels " + range + " is not a range within 0-12");
      }
    } else if (arg == "--filters") {
      options.filters.clear();
      std::string list = value();
      for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        options.filters.push_back(parseFilter(list.substr(start, comma - start)));
        start = comma + 1;
      }
    } else if (options.folder.isEmpty() && !arg.starts_with("-")) {
      options.folder = QString::fromStdString(arg);
    } else {
      throw std::invalid_argument("unknown argument " + arg);
    }
  }
  if (options.folder.isEmpty()) throw std::invalid_argument("no folder of cards given");
  return options;
}

// Wall-clock and CPU time of one run. This program runs on one thread, so the process's CPU time is the
// encoder's; it leaves out the time the shared machine gave to other processes, so it is the steadier figure when
// others are busy.
struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();

  double wallSeconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(); }
  double cpuSeconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray qtPng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) throw std::runtime_error("QImageWriter failed: " + writer.errorString().toStdString());
  return bytes;
}

bool samePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.width()) * 4) != 0) {
      return false;
    }
  }
  return true;
}

struct Tally {
  double seconds = 0;       // sum over images of the per-image median wall time
  double cpuSeconds = 0;    // the same for the thread's CPU time
  double keptSeconds = 0;   // wall time with the setting's kept PngEncoder
  double keptCpuSeconds = 0;
  double bytes = 0;        // sum of file sizes
  double sizeRatio = 0;    // sum of per-image size / Qt's size
  double worstRatio = 0;   // largest per-image size / Qt's size
};

int run(const Options& options) {
  QDir dir(options.folder);
  if (!dir.exists()) throw std::runtime_error("cannot read " + options.folder.toStdString() + ": no such folder");
  const QStringList names = dir.entryList({"*.png"}, QDir::Files, QDir::Name);
  if (names.isEmpty()) throw std::runtime_error("no .png files in " + options.folder.toStdString());

  std::vector<Setting> settings;
  for (PngFilter filter : options.filters) {
    for (int level = options.firstLevel; level <= options.lastLevel; ++level) settings.push_back({filter, level});
  }
  Tally qt;
  std::vector<Tally> tallies(settings.size());
  std::vector<PngEncoder> encoders;
  for (const Setting& setting : settings) {
    encoders.emplace_back(PngEncoding{.level = setting.level, .filter = setting.filter});
  }
  std::vector<std::uint8_t> kept;
  int mismatches = 0;
  int images = 0;

  for (const QString& name : names) {
    const QString path = dir.filePath(name);
    QImage image(path);
    if (image.isNull()) throw std::runtime_error("cannot read " + path.toStdString());
    image = image.convertToFormat(QImage::Format_RGB32);
    const std::ptrdiff_t stride = image.bytesPerLine() / 4;
    // Every encoder run reads its own fresh deep copy of the card (made outside the timing), as the renderer
    // paints every card on a new canvas: the allocator then starts from the state it has in real use.
    const auto pixelsOf = [](const QImage& copy) { return reinterpret_cast<const std::uint32_t*>(copy.constBits()); };

    std::vector<double> qtTimes, qtCpuTimes;
    std::vector<std::vector<double>> times(settings.size()), cpuTimes(settings.size());
    std::vector<std::vector<double>> keptTimes(settings.size()), keptCpuTimes(settings.size());
    double qtBytes = 0;
    std::vector<double> sizes(settings.size());
    // Repetitions go round all settings, so a slow patch of the shared machine touches every setting alike.
    for (int rep = 0; rep < options.reps; ++rep) {
      const QImage qtCopy = image.copy();
      const Clock qtClock;
      const QByteArray reference = qtPng(qtCopy);
      qtTimes.push_back(qtClock.wallSeconds());
      qtCpuTimes.push_back(qtClock.cpuSeconds());
      qtBytes = static_cast<double>(reference.size());
      for (std::size_t s = 0; s < settings.size(); ++s) {
        const QImage copy = image.copy();
        const Clock clock;
        const std::vector<std::uint8_t> file =
            encodePng(pixelsOf(copy), image.width(), image.height(), stride,
                      PngEncoding{.level = settings[s].level, .filter = settings[s].filter});
        times[s].push_back(clock.wallSeconds());
        cpuTimes[s].push_back(clock.cpuSeconds());
        const QImage keptCopy = image.copy();
        const Clock keptClock;
        encoders[s].encode(pixelsOf(keptCopy), image.width(), image.height(), stride, kept);
        keptTimes[s].push_back(keptClock.wallSeconds());
        keptCpuTimes[s].push_back(keptClock.cpuSeconds());
        if (kept != file) {
          std::fprintf(stderr, "MISMATCH: %s, filter %s, level %d: the kept encoder wrote other bytes\n",
                       qPrintable(name), filterName(settings[s].filter), settings[s].level);
          ++mismatches;
        }
        sizes[s] = static_cast<double>(file.size());
        if (rep == 0) {
          const QImage decoded =
              QImage::fromData(file.data(), static_cast<int>(file.size()), "PNG").convertToFormat(QImage::Format_RGB32);
          if (!samePixels(decoded, image)) {
            std::fprintf(stderr, "MISMATCH: %s, filter %s, level %d\n", qPrintable(name),
                         filterName(settings[s].filter), settings[s].level);
            ++mismatches;
          }
        }
      }
    }
    qt.seconds += median(qtTimes);
    qt.cpuSeconds += median(qtCpuTimes);
    qt.bytes += qtBytes;
    qt.sizeRatio += 1;
    for (std::size_t s = 0; s < settings.size(); ++s) {
      tallies[s].seconds += median(times[s]);
      tallies[s].cpuSeconds += median(cpuTimes[s]);
      tallies[s].keptSeconds += median(keptTimes[s]);
      tallies[s].keptCpuSeconds += median(keptCpuTimes[s]);
      tallies[s].bytes += sizes[s];
      tallies[s].sizeRatio += sizes[s] / qtBytes;
      tallies[s].worstRatio = std::max(tallies[s].worstRatio, sizes[s] / qtBytes);
    }
    ++images;
    std::fprintf(stderr, "\r%d/%lld images", images, static_cast<long long>(names.size()));
  }
  std::fprintf(stderr, "\n");

  const double qtMs = qt.seconds / images * 1e3;
  const double qtCpuMs = qt.cpuSeconds / images * 1e3;
  std::printf("%d images, %d runs each; per image the median run, then the mean over images\n", images, options.reps);
  std::printf("| filter | level | encodePng wall ms | CPU ms | kept encoder wall ms | CPU ms | mean bytes "
              "| size / Qt (mean of ratios) | size / Qt (totals) | worst size / Qt | speed-up encodePng (wall, CPU) "
              "| speed-up kept (wall, CPU) |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::printf("| Qt png (libpng, adaptive) | 6 | %.2f | %.2f | | | %.0f | 1.000 | 1.000 | 1.000 | 1.0x, 1.0x | |\n",
              qtMs, qtCpuMs, qt.bytes / images);
  for (std::size_t s = 0; s < settings.size(); ++s) {
    const Tally& t = tallies[s];
    const double ms = t.seconds / images * 1e3, cpuMs = t.cpuSeconds / images * 1e3;
    const double keptMs = t.keptSeconds / images * 1e3, keptCpuMs = t.keptCpuSeconds / images * 1e3;
    std::printf("| %s | %d | %.2f | %.2f | %.2f | %.2f | %.0f | %.3f | %.3f | %.3f | %.1fx, %.1fx | %.1fx, %.1fx |\n",
                filterName(settings[s].filter), settings[s].level, ms, cpuMs, keptMs, keptCpuMs, t.bytes / images,
                t.sizeRatio / images, t.bytes / qt.bytes, t.worstRatio, qtMs / ms, qtCpuMs / cpuMs, qtMs / keptMs,
                qtCpuMs / keptCpuMs);
  }
  if (mismatches > 0) {
    std::fprintf(stderr, "%d encodings did not decode to their input\n", mismatches);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace greetcard

int main(int argc, char** argv) {
  try {
    return greetcard::run(greetcard::parseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "png_levels: %s\n", error.what());
    return 2;
  }
}
