// check-pictures: paints the art of every distinct picture (or a sample
// spread over them) and compares each picture's digest with the reference
// kept in the repository. Any difference is a changed picture: the program
// names each one with a name that paints it and exits with status 1.
//
//   check-pictures [--sample N [--offset K] | --part I/N] [--chain PATH] [--threads N] [--reference FILE]
//   check-pictures --write-reference [--threads N] [--reference FILE]
//   check-pictures --write-reference --from-printed FILE... [--reference FILE]
//   check-pictures --print [--sample N [--offset K]] [--chain PATH] [--threads N]

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command-line/arguments.h"
#include "command-line/exit_status.h"
#include "core/platform/cpus.h"
#include "core/platform/fork_join.h"
#include "core/platform/whole_number.h"
#include "core/synth/art.h"
#include "core/synth/chain_simd.h"
#include "picture_space.h"
#include "reference_file.h"

#ifndef GREETCARD_PICTURE_REFERENCE
#define GREETCARD_PICTURE_REFERENCE "picture-digests.bin"
#endif

namespace {

using greetcard::pictures::Picture;

using greetcard::cmdline::kExitDone;
using greetcard::cmdline::kExitUsage;
// Some picture differs from the reference (or cannot be trusted).
constexpr int kDiffer = greetcard::cmdline::kExitFailed;
namespace cmdline = greetcard::cmdline;

#ifdef __EMSCRIPTEN__
// Built as WebAssembly without threads (the `wasm` preset, run under Node):
// one picture at a time; parts of the space run side by side as processes.
constexpr unsigned long kMaxThreads = 1;
#else
constexpr unsigned long kMaxThreads = 256;
#endif

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: check-pictures [--sample N [--offset K] | --part I/N] [--chain PATH] [--threads N]\n"
               "                      [--reference FILE]\n"
               "       check-pictures --write-reference [--threads N] [--reference FILE]\n"
               "       check-pictures --write-reference --from-printed FILE... [--reference FILE]\n"
               "       check-pictures --print [--sample N [--offset K]] [--chain PATH] [--threads N]\n"
               "Paints the art of every distinct picture (or N of them spread over all) and\n"
               "compares each picture's digest with the reference. Exit status 0 when every\n"
               "digest matches, 1 when some picture differs, 2 on wrong usage or an unreadable\n"
               "reference.\n"
               "  --sample N          N pictures spread evenly over the whole space\n"
               "  --offset K          the sample starts K pictures further on (default 0)\n"
               "  --part I/N          part I (1 to N) of N consecutive parts of the space: a whole\n"
               "                      check split over several runs or machines\n"
               "  --chain PATH        the way the chain is computed: scalar or avx2 (default: as\n"
               "                      GREETCARD_CHAIN says, otherwise the fastest this machine has)\n"
               "  --threads N         pictures painted at once (default: one per core)\n"
               "  --reference FILE    the reference (default %s)\n"
               "  --write-reference   paint every picture and write the reference anew\n"
               "  --from-printed FILE the reference from what --print --chain scalar wrote (repeat the\n"
               "                      option for several files: runs of several parts); every picture\n"
               "                      must be in them\n"
               "  --print             print each picture's fold, digest and name instead of checking,\n"
               "                      as each is finished (not in fold order)\n",
               GREETCARD_PICTURE_REFERENCE);
}

struct Options {
  std::optional<std::size_t> sample;
  std::size_t offset = 0;
  std::optional<std::pair<std::size_t, std::size_t>> part;  // I (from 1) of N
  unsigned threads = std::min<unsigned>(greetcard::usableCpus(), kMaxThreads);
  std::string reference = GREETCARD_PICTURE_REFERENCE;
  bool write = false;
  bool print = false;
  std::vector<std::string> printed;  // --from-printed files
  std::optional<greetcard::ChainPath> chain;
};

enum Option { kHelp, kSample, kOffset, kPart, kChain, kThreads, kReference, kWrite, kFromPrinted, kPrint };
constexpr cmdline::OptionSpelling kOptions[] = {
    {kHelp, "-h", false},           {kHelp, "--help", false},          {kSample, "--sample", true},
    {kOffset, "--offset", true},    {kPart, "--part", true},           {kChain, "--chain", true},
    {kThreads, "--threads", true},  {kReference, "--reference", true}, {kWrite, "--write-reference", false},
    {kFromPrinted, "--from-printed", true}, {kPrint, "--print", false},
};

// Sets what `option` asks for; the problem with its value, if any.
std::optional<std::string> setValue(Options& o, const cmdline::Argument& option) {
  const auto whole = [&](auto& target, std::uint64_t low, std::optional<std::uint64_t> high) -> std::optional<std::string> {
    const cmdline::WholeNumberRead read = cmdline::readWholeNumber(option.value, option.spelled, low, high);
    if (!read.number) return read.problem;
    target = static_cast<std::remove_reference_t<decltype(target)>>(*read.number);
    return std::nullopt;
  };
  switch (option.id) {
    case kSample:
      return whole(o.sample.emplace(), 1, std::nullopt);
    case kOffset:
      return whole(o.offset, 0, std::nullopt);
    case kThreads:
      return whole(o.threads, 1, kMaxThreads);
    case kPart: {
      const std::size_t slash = option.value.find('/');
      const auto n = slash == std::string::npos ? std::nullopt : greetcard::wholeNumber(option.value.substr(slash + 1), 1);
      const auto i = n ? greetcard::wholeNumber(option.value.substr(0, slash), 1, *n) : std::nullopt;
      if (!i) return cmdline::badValue(option.value, option.spelled, "give I/N, part I (1 to N) of N");
      o.part = {*i, *n};
      return std::nullopt;
    }
    case kReference:
      o.reference = option.value;
      return std::nullopt;
    case kChain:
      o.chain = greetcard::chainPathNamed(option.value);
      if (!o.chain) return cmdline::badValue(option.value, option.spelled, "give scalar or avx2");
      return std::nullopt;
    case kWrite:
      o.write = true;
      return std::nullopt;
    case kFromPrinted:
      o.printed.push_back(option.value);
      return std::nullopt;
    case kPrint:
      o.print = true;
      return std::nullopt;
  }
  return std::nullopt;
}

// How the options fit together; the problem, if any.
std::optional<std::string> checkCombination(const Options& o) {
  if (o.write && o.chain && *o.chain != greetcard::ChainPath::Scalar) {
    return "the reference is written from the scalar chain only";
  }
  if (o.write && o.print) return "--print and --write-reference exclude each other";
  if (!o.printed.empty() && !o.write) return "--from-printed goes with --write-reference";
  if (o.part && o.sample) return "--part and --sample exclude each other";
  if (o.write && (o.sample || o.part)) return "--write-reference paints every picture; it takes no --sample or --part";
  return std::nullopt;
}

// Reads the command line, in its order: --help shows the usage and exits;
// the first thing wrong is told, and nullopt returned.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (const cmdline::Argument& argument : cmdline::readArguments(kOptions, argc, argv)) {
    std::optional<std::string> problem = argument.fault;
    if (!problem && argument.kind == cmdline::Argument::Kind::Operand) {
      problem = cmdline::unexpectedArgument(argument.value);
    } else if (!problem && argument.id == kHelp) {
      usage(stdout);
      std::exit(cmdline::kExitDone);
    } else if (!problem) {
      problem = setValue(o, argument);
    }
    if (problem) {
      std::fprintf(stderr, "check-pictures: %s\n", problem->c_str());
      return std::nullopt;
    }
  }
  if (const auto problem = checkCombination(o)) {
    std::fprintf(stderr, "check-pictures: %s\n", problem->c_str());
    return std::nullopt;
  }
  return o;
}

// Paints each picture's art (no greeting, the card's size) on `threads`
// threads and returns the digests in the pictures' order; `done(k, digest)`
// is called as each picture is finished (on its thread, one call at a time).
std::vector<std::uint64_t> digestsOf(const std::vector<Picture>& pictures, unsigned threads,
                                     const std::function<void(std::size_t, std::uint64_t)>& done = {}) {
  std::mutex reporting;
  std::vector<std::uint64_t> digests(pictures.size());
  std::atomic<std::size_t> next{0}, finishedCount{0};
  const std::size_t step = std::max<std::size_t>(pictures.size() / 20, 1);
  const auto started = std::chrono::steady_clock::now();
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < pictures.size();) {
      const greetcard::Canvas art = greetcard::paintArt(greetcard::makeRecipe(pictures[k].name));
      digests[k] = greetcard::pictures::digestOf(art);
      if (done) {
        const std::lock_guard lock(reporting);
        done(k, digests[k]);
      }
      const std::size_t finished = finishedCount.fetch_add(1) + 1;
      if (finished % step == 0 && finished < pictures.size()) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "  %zu of %zu pictures, %.0f s\n", finished, pictures.size(), seconds);
      }
    }
  };
  greetcard::forkJoin(static_cast<unsigned>(std::min<std::size_t>(threads, pictures.size())),
                      [&work](unsigned) { work(); });
  return digests;
}

// The pictures a run takes: a sample, a part, or all of them.
std::vector<Picture> chosen(const std::vector<Picture>& space, const Options& o) {
  if (o.sample) return greetcard::pictures::spreadSample(space, *o.sample, o.offset);
  if (o.part) {
    const auto [i, n] = *o.part;
    return {space.begin() + static_cast<std::ptrdiff_t>((i - 1) * space.size() / n),
            space.begin() + static_cast<std::ptrdiff_t>(i * space.size() / n)};
  }
  return space;
}

// The digests of every picture of the space from lines "fold digest "name""
// that --print wrote; throws std::runtime_error naming the file and line of a
// line it cannot read, a picture outside the space, a picture given two
// digests, or the first picture none of the files holds.
std::vector<std::uint64_t> digestsFromPrinted(const std::vector<Picture>& space, const std::vector<std::string>& files) {
  std::vector<std::uint64_t> digests(space.size());
  std::vector<bool> known(space.size());
  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file + ": cannot be opened: " + std::strerror(errno));
    std::string text;
    for (int lineNumber = 1; std::getline(in, text); ++lineNumber) {
      const std::string where = file + ", line " + std::to_string(lineNumber);
      unsigned fold = 0;
      unsigned long long digest = 0;
      const std::size_t open = text.find('"'), close = text.rfind('"');
      if (std::sscanf(text.c_str(), "%u %llx", &fold, &digest) != 2 || open == std::string::npos || close <= open) {
        throw std::runtime_error(where + ": not a line of --print");
      }
      const auto at = std::lower_bound(space.begin(), space.end(), fold,
                                       [](const Picture& p, unsigned f) { return p.fold < f; });
      if (at == space.end() || at->fold != fold || at->name != text.substr(open + 1, close - open - 1)) {
        throw std::runtime_error(where + ": fold " + std::to_string(fold) + " with that name is no picture of the space");
      }
      const auto k = static_cast<std::size_t>(at - space.begin());
      if (known[k] && digests[k] != digest) {
        throw std::runtime_error(where + ": fold " + std::to_string(fold) + " has another digest earlier");
      }
      digests[k] = digest;
      known[k] = true;
    }
  }
  const auto missing = std::find(known.begin(), known.end(), false);
  if (missing != known.end()) {
    const Picture& p = space[static_cast<std::size_t>(missing - known.begin())];
    throw std::runtime_error(std::to_string(std::count(known.begin(), known.end(), false)) +
                             " pictures are in none of the files, the first fold " + std::to_string(p.fold) +
                             " (name \"" + p.name + "\")");
  }
  return digests;
}

// A name as the lines of --print hold it (and --from-printed reads it back),
// and as the report names a picture: between double quotes.
std::string nameField(const std::string& name) { return "\"" + name + "\""; }

// Seconds since `started`.
double secondsSince(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// --write: the reference of the whole space, from the plain scalar chain.
int writeReferenceOf(const std::vector<Picture>& space, const Options& options,
                     std::chrono::steady_clock::time_point started) {
  if (options.printed.empty()) {
    std::fprintf(stderr, "painting all %zu pictures on %u threads\n", space.size(), options.threads);
  }
  greetcard::pictures::Reference ref;
  ref.width = greetcard::kWidth;
  ref.height = greetcard::kHeight;
  for (const Picture& p : space) ref.folds.push_back(p.fold);
  ref.digests = options.printed.empty() ? digestsOf(space, options.threads) : digestsFromPrinted(space, options.printed);
  greetcard::pictures::writeReference(options.reference, ref);
  std::printf("wrote the digests of %zu pictures to %s in %.1f s\n", space.size(), options.reference.c_str(),
              secondsSince(started));
  return kExitDone;
}

// --print: fold, digest and name of each chosen picture, as each is finished,
// so that a long run leaves what it has done.
int printDigests(const std::vector<Picture>& space, const Options& options) {
  const std::vector<Picture> pictures = chosen(space, options);
  digestsOf(pictures, options.threads, [&](std::size_t k, std::uint64_t digest) {
    std::printf("%5u %016llx %s\n", pictures[k].fold, static_cast<unsigned long long>(digest),
                nameField(pictures[k].name).c_str());
    std::fflush(stdout);
  });
  return kExitDone;
}

// The check: each chosen picture's digest against the reference's.
int checkAgainstReference(const std::vector<Picture>& space, const Options& options, greetcard::ChainPath chain,
                          std::chrono::steady_clock::time_point started) {
  const greetcard::pictures::Reference ref = greetcard::pictures::readReference(options.reference);
  if (ref.width != greetcard::kWidth || ref.height != greetcard::kHeight) {
    std::fprintf(stderr, "check-pictures: the reference %s is of %d x %d pictures, the card is %d x %d\n",
                 options.reference.c_str(), ref.width, ref.height, greetcard::kWidth, greetcard::kHeight);
    return kExitUsage;
  }
  const std::vector<Picture> pictures = chosen(space, options);
  std::fprintf(stderr, "checking %zu of %zu pictures on %u threads, %s chain\n", pictures.size(), space.size(),
               options.threads, greetcard::chainPathName(chain).data());
  int differ = 0;
  // Folds of the space the reference lacks, and reference entries no name reaches.
  if (!options.sample && !options.part && ref.folds.size() != space.size()) {
    std::printf("the reference holds %zu pictures, the names reach %zu\n", ref.folds.size(), space.size());
    ++differ;
  }
  const std::vector<std::uint64_t> digests = digestsOf(pictures, options.threads);
  std::size_t equal = 0;
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const Picture& p = pictures[k];
    const auto at = std::lower_bound(ref.folds.begin(), ref.folds.end(), p.fold);
    if (at == ref.folds.end() || *at != p.fold) {
      std::printf("missing: fold %u (name %s) is not in the reference\n", p.fold, nameField(p.name).c_str());
      ++differ;
      continue;
    }
    const std::uint64_t expected = ref.digests[static_cast<std::size_t>(at - ref.folds.begin())];
    if (digests[k] != expected) {
      std::printf("differs: fold %u, name %s: digest %016llx, reference %016llx\n", p.fold, nameField(p.name).c_str(),
                  static_cast<unsigned long long>(digests[k]), static_cast<unsigned long long>(expected));
      ++differ;
    } else {
      ++equal;
    }
  }
  std::printf("%zu of %zu pictures equal to the reference, %d differ, %.1f s\n", equal, pictures.size(), differ,
              secondsSince(started));
  return differ == 0 ? kExitDone : kDiffer;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    usage(stderr);
    return kExitUsage;
  }
  if (!greetcard::multiplyAddRoundsTwice()) {
    std::fprintf(stderr, "check-pictures: this build fuses a multiply and an add into one rounding "
                         "(the core was compiled without -ffp-contract=off); its pictures cannot be trusted\n");
    return kDiffer;
  }
  // The reference always comes from the plain scalar chain.
  const greetcard::ChainPath chain =
      options->write ? greetcard::ChainPath::Scalar : options->chain.value_or(greetcard::chainPath());
  if (!greetcard::useChainPath(chain)) {
    std::fprintf(stderr, "check-pictures: this processor cannot take the %s chain\n",
                 greetcard::chainPathName(chain).data());
    return kExitUsage;
  }
  const auto started = std::chrono::steady_clock::now();
  try {
    const std::vector<Picture> space = greetcard::pictures::pictureSpace();
    if (options->write) return writeReferenceOf(space, *options, started);
    if (options->print) return printDigests(space, *options);
    return checkAgainstReference(space, *options, chain, started);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check-pictures: %s\n", e.what());
    return kExitUsage;
  }
}
