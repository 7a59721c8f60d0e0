// The check program as a person runs it: a sample whose digests all match
// passes, a changed or missing picture is named with a name that paints it
// and fails, wrong usage and an unreadable reference are refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/synth/art.h"
#include "core/synth/chain_simd.h"
#include "picture_space.h"
#include "reference_file.h"

namespace greetcard::pictures {
namespace {

namespace fs = std::filesystem;

// Result of one run of the check program: `status` is its exit code, or -1 when it did not exit
// normally, so a crash never matches an expected 0, 1 or 2.
struct ProgramRun {
  int status;
  std::string output;  // standard output and error
};

// Builds a shell command: an optional `env NAME=value` prefix, the program, the arguments as
// written (the shell splits them), and `2>&1`, so `output` holds both streams in the order the
// program wrote them.
ProgramRun run(const std::string& arguments, const std::string& environment = "") {
  const std::string command =
      (environment.empty() ? "" : "env " + environment + " ") + GREETCARD_CHECK_PICTURES + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  ProgramRun r{0, {}};
  char buffer[4096];
  // Reads the pipe in 4096-byte chunks until fread returns 0 at end of output, so nothing is lost
  // however long the output is.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not an exit code; WIFEXITED and WEXITSTATUS take it apart, and a
  // run ended by a signal becomes -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Each test gets a fresh folder and a reference built in this process from a sample of three
// pictures, to be compared with what the program paints itself.
class CheckProgram : public ::testing::Test {
 protected:
  static constexpr std::size_t kSample = 3;

  void SetUp() override {
    // The folder is named after the process id and removed again in TearDown, so every test starts
    // with it empty.
    dir_ = fs::temp_directory_path() / ("greetcard-check-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // Static, so the whole space is built once for all tests of the fixture rather than in every
    // SetUp.
    static const std::vector<Picture> space = pictureSpace();
    // The reference only matches the program's `--sample 3` run if this call picks the same three
    // pictures, in the same order, as the program does.
    sample_ = spreadSample(space, kSample);
    reference_.width = kWidth;
    reference_.height = kHeight;
    for (const Picture& p : sample_) {
      reference_.folds.push_back(p.fold);
      // Folds and digests stay in sample order, index for index; the tests below change or drop an
      // entry by that index.
      reference_.digests.push_back(digestOf(paintArt(makeRecipe(p.name))));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Overwrites reference.bin in the test folder each time and returns its path for the command
  // line.
  std::string write(const Reference& r) const {
    const fs::path p = dir_ / "reference.bin";
    writeReference(p, r);
    return p.string();
  }

  fs::path dir_;
  std::vector<Picture> sample_;
  Reference reference_;
};

TEST_F(CheckProgram, PassesWhenEveryDigestMatches) {
  const ProgramRun r = run("--sample 3 --threads 2 --reference " + write(reference_));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("3 of 3 pictures equal to the reference, 0 differ"), std::string::npos) << r.output;
}

TEST_F(CheckProgram, NamesAChangedPictureAndFails) {
  Reference changed = reference_;
  // Flipping the lowest bit changes only the second digest, so exactly one picture differs: "2 of
  // 3" and exit status 1.
  changed.digests[1] ^= 1;
  const ProgramRun r = run("--sample 3 --reference " + write(changed));
  EXPECT_EQ(r.status, 1) << r.output;
  const std::string expected =
      "differs: fold " + std::to_string(sample_[1].fold) + ", name \"" + sample_[1].name + "\"";
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 of 3 pictures equal to the reference, 1 differ"), std::string::npos) << r.output;
}

TEST_F(CheckProgram, NamesAPictureTheReferenceLacksAndFails) {
  Reference lacking = reference_;
  // Dropping the third fold together with its digest keeps both lists the same length; the program
  // must then report that picture as missing, not as differing.
  lacking.folds.erase(lacking.folds.begin() + 2);
  lacking.digests.erase(lacking.digests.begin() + 2);
  const ProgramRun r = run("--sample 3 --reference " + write(lacking));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("missing: fold " + std::to_string(sample_[2].fold) + " (name \"" + sample_[2].name + "\")"),
            std::string::npos)
      << r.output;
}

// Part I of N: the I-th of N consecutive stretches of the space.
TEST_F(CheckProgram, PartTakesItsStretchOfTheSpace) {
  const ProgramRun r = run("--print --part 21809/21809 --threads 2");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<Picture> space = pictureSpace();
  // 65,427 / 21,809 = 3: the last three pictures.
  for (std::size_t k = space.size() - 3; k < space.size(); ++k) {
    EXPECT_NE(r.output.find(" \"" + space[k].name + "\"\n"), std::string::npos) << space[k].name << "\n" << r.output;
  }
  // Three printed pictures (each line ends with its quoted name), no more.
  std::size_t printed = 0;
  // Counts each quote followed by a newline; `++at` steps past a match, so no match is counted
  // twice.
  for (std::size_t at = 0; (at = r.output.find("\"\n", at)) != std::string::npos; ++at) ++printed;
  EXPECT_EQ(printed, 3u) << r.output;
}

TEST_F(CheckProgram, PrintsEachPicturesFoldDigestAndName) {
  const ProgramRun r = run("--print --sample 3 --threads 2");
  EXPECT_EQ(r.status, 0) << r.output;
  for (std::size_t k = 0; k < sample_.size(); ++k) {
    // Fold right-aligned in five columns, then the digest as 16 zero-padded hex digits, then the
    // quoted name: the same line shape that `--from-printed` reads back below.
    char line[64];
    std::snprintf(line, sizeof line, "%5u %016llx ", sample_[k].fold,
                  static_cast<unsigned long long>(reference_.digests[k]));
    EXPECT_NE(r.output.find(line + ("\"" + sample_[k].name + "\"\n")), std::string::npos) << r.output;
  }
}

// GREETCARD_CHAIN picks the chain's path; a wrong value is reported and the
// pictures are still painted (every path paints the same ones).
TEST_F(CheckProgram, TakesTheChainPathOfTheEnvironment) {
  const std::string reference = write(reference_);
  struct Case {
    const char* environment;
    const char* said;
  };
  // For "auto" only " chain" is checked, since which path auto takes depends on the processor.
  const Case cases[] = {
      {"GREETCARD_CHAIN=scalar", "scalar chain"},
      {"GREETCARD_CHAIN=auto", " chain"},
      {"GREETCARD_CHAIN=fast", "GREETCARD_CHAIN=fast is not a way of computing the chain (scalar, avx2 or auto)"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run("--sample 3 --reference " + reference, c.environment);
    EXPECT_EQ(r.status, 0) << c.environment << "\n" << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << c.environment << "\n" << r.output;
  }
  // Forcing avx2 either runs on that path (exit 0) or is refused with exit 2, depending on what
  // this processor can do.
  const ProgramRun forced = run("--sample 3 --chain avx2 --reference " + reference);
  if (chainPathAvailable(ChainPath::Avx2)) {
    EXPECT_EQ(forced.status, 0) << forced.output;
    EXPECT_NE(forced.output.find("avx2 chain"), std::string::npos) << forced.output;
  } else {
    EXPECT_EQ(forced.status, 2) << forced.output;
    EXPECT_NE(forced.output.find("this processor cannot take the avx2 chain"), std::string::npos) << forced.output;
  }
}

// The reference put together from the printed digests of several runs; any
// gap, clash or stray line refuses it and leaves no reference behind.
TEST_F(CheckProgram, WritesTheReferenceFromPrintedRuns) {
  static const std::vector<Picture> space = pictureSpace();
  const auto lineOf = [](const Picture& p, std::uint64_t digest) {
    char head[32];
    std::snprintf(head, sizeof head, "%5u %016llx ", p.fold, static_cast<unsigned long long>(digest));
    return head + ("\"" + p.name + "\"\n");
  };
  // Made-up digests, distinct for every index because the multiplier is odd; the assembled
  // reference returns them unchanged, so writing a reference does not repaint pictures.
  const auto digestOfIndex = [](std::size_t k) { return 0x9E3779B97F4A7C15ull * (k + 1); };
  // Writes the lines for indices from..to-1, then `extra`; the stream is closed when the lambda
  // returns, before the program reads the file.
  const auto put = [&](const char* file, std::size_t from, std::size_t to, const std::string& extra = "") {
    std::ofstream out(dir_ / file);
    for (std::size_t k = from; k < to; ++k) out << lineOf(space[k], digestOfIndex(k));
    out << extra;
    return (dir_ / file).string();
  };
  const std::size_t half = space.size() / 2;
  // Two runs that overlap by one picture, written in any order.
  const std::string first = put("first.txt", 0, half + 1), second = put("second.txt", half, space.size());
  const std::string target = (dir_ / "assembled.bin").string();
  const ProgramRun ok =
      run("--write-reference --from-printed " + second + " --from-printed " + first + " --reference " + target);
  ASSERT_EQ(ok.status, 0) << ok.output;
  const Reference assembled = readReference(target);
  ASSERT_EQ(assembled.folds.size(), space.size());
  for (std::size_t k = 0; k < space.size(); ++k) {
    ASSERT_EQ(assembled.folds[k], space[k].fold);
    ASSERT_EQ(assembled.digests[k], digestOfIndex(k)) << k;
  }
  // Removed so that each refusal below can check that no reference is left behind.
  fs::remove(target);

  struct Case {
    std::string files;
    std::string message;
  };
  const Picture& last = space.back();
  const Case cases[] = {
      {"--from-printed " + first, "pictures are in none of the files, the first fold " + std::to_string(space[half + 1].fold)},
      {"--from-printed " + first + " --from-printed " + put("clash.txt", half, space.size(), lineOf(space[0], 1)),
       "clash.txt, line " + std::to_string(space.size() - half + 1) + ": fold " + std::to_string(space[0].fold) +
           " has another digest"},
      {"--from-printed " + put("stray.txt", half, space.size(), "garbage\n") + " --from-printed " + first,
       "stray.txt, line " + std::to_string(space.size() - half + 1) + ": not a line of --print"},
      {"--from-printed " + put("renamed.txt", half, space.size(),
                               lineOf(Picture{last.fold, last.name + "x"}, digestOfIndex(space.size() - 1))) +
           " --from-printed " + first,
       "is no picture of the space"},
      {"--from-printed " + (dir_ / "absent.txt").string(), "absent.txt: cannot be opened"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run("--write-reference " + c.files + " --reference " + target);
    // Every refusal, whether a gap, a clash, a stray line, an unknown name or a missing file,
    // exits with 2.
    EXPECT_EQ(r.status, 2) << c.files << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.message << "\n" << r.output;
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST_F(CheckProgram, RefusesWrongUsageAndAnUnreadableReference) {
  struct Case {
    std::string arguments;
    const char* message;
  };
  // Messages are matched as substrings, so some cases pin only the start of a message, such as
  // "bad value '0/4' for --part".
  const Case cases[] = {
      {"--sample 0", "bad value '0' for --sample; give a whole number from 1 up"},
      {"--sample many", "bad value 'many' for --sample; give a whole number from 1 up"},
      {"--threads 0", "bad value '0' for --threads; give a whole number from 1 to 256"},
      {"--offset -1", "bad value '-1' for --offset; give a whole number from 0 up"},
      {"--sample", "--sample needs a value"},
      {"--write-reference --sample 3", "takes no --sample or --part"},
      {"--part 3/2", "bad value '3/2' for --part; give I/N, part I (1 to N) of N"},
      {"--part 0/4", "bad value '0/4' for --part"},
      {"--part 2", "bad value '2' for --part; give I/N"},
      {"--part 1/2 --sample 5", "exclude each other"},
      {"--colour red", "unknown option '--colour'"},
      {"red", "unexpected argument 'red'"},
      {"--chain neon", "bad value 'neon' for --chain; give scalar or avx2"},
      {"--write-reference --chain avx2", "written from the scalar chain only"},
      {"--print --write-reference", "exclude each other"},
      {"--from-printed some.txt", "--from-printed goes with --write-reference"},
      {"--sample 1 --reference " + (dir_ / "absent.bin").string(), "absent.bin: cannot be opened"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(c.arguments);
    // Wrong usage and an unreadable reference share status 2, the same status as a refused chain
    // path.
    EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

}  // namespace
}  // namespace greetcard::pictures
