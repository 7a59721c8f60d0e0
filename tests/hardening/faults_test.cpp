// Faults of the disk and of the name list, from the outside: greetcard-render
// runs as a child process (pictures, films, lists), and the window saves,
// while
// - the disk is full (a 64 KiB tmpfs, mounted for the test),
// - the folder cannot be written (the same tmpfs mounted read-only: root
//   writes through permission bits, but not onto a read-only file system;
//   greetcard-render finds it before painting, by trying to make a file),
// - the file size limit is hit (`ulimit -f`: every write past it fails with
//   EFBIG, on any file system),
// - the name list cannot be read (a dangling symbolic link; a path through a
//   regular file).
// Each time the program must name the path and the system's reason, leave no
// cut-off or temporary file behind, and keep the earlier file untouched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <vector>

#include "test_files.h"
#include "form/form1.h"
#include "form/snapshot.h"

namespace greetcard {
namespace {

namespace fs = std::filesystem;

// Longest wait for one run of greetcard-render (sanitizer builds are slow).
constexpr int kRunTimeoutMs = 300000;
constexpr int kExitNotWritten = 1;
constexpr int kExitListUnreadable = 2;
// Size of the small file system: smaller than any card, so that every card
// write runs out of room.
constexpr const char* kSmallDiskOptions = "size=64k";
// File size limit for the EFBIG cases, in bytes: smaller than any card.
constexpr rlim_t kFileSizeLimitBytes = 64 * 1024;
// What stands in a folder before the run: an earlier card that must survive.
constexpr std::string_view kEarlierCard = "an earlier card, not to be destroyed";

struct RunResult {
  int exitCode = -1;
  std::string err;
};

// Runs greetcard-render in `folder`; with `fileSizeLimit` the child runs under
// that limit (RLIMIT_FSIZE) with SIGXFSZ ignored, so that an oversized write
// fails with EFBIG instead of killing the program.
RunResult render(const QStringList& args, const fs::path& folder,
                 std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  QProcess process;
  process.setWorkingDirectory(QString::fromStdString(folder.string()));
  process.setStandardInputFile(QProcess::nullDevice());
  if (fileSizeLimit) {
    const rlim_t limit = *fileSizeLimit;
    process.setChildProcessModifier([limit] {
      const rlimit small{limit, limit};
      setrlimit(RLIMIT_FSIZE, &small);
      std::signal(SIGXFSZ, SIG_IGN);
    });
  }
  process.start(QStringLiteral(GREETCARD_RENDER), args);
  if (!process.waitForFinished(kRunTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  RunResult result;
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.err = process.readAllStandardError().toStdString();
  return result;
}

using test_support::entriesOf;
using test_support::readBytes;
using test_support::writeBytes;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// A small tmpfs mounted on a fresh folder for the length of a test, either
// with 64 KiB of room (a full disk for any card) or read-only (a folder that
// even root cannot write). Skipped where mounting is not permitted.
struct DiskCase {
  const char* label;
  bool readOnly;
  int reasonErrno;  // what every write into it fails with
};
void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.label; }

class SmallDisk : public ::testing::TestWithParam<DiskCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    disk_ = fs::path(temp_.path().toStdString()) / "disk";
    fs::create_directory(disk_);
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, kSmallDiskOptions) != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                   << "); the full and read-only disk cases need root with mount permission";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount(disk_.c_str());
  }

  const fs::path& disk() const { return disk_; }
  // A folder outside the small disk, for the name list.
  fs::path outside() const { return fs::path(temp_.path().toStdString()); }
  // What a failed write of a new file says after "cannot write <file>: ".
  std::string reason(const fs::path&) const { return std::strerror(GetParam().reasonErrno); }

  // Writes the earlier files onto the disk, then makes it read-only when the
  // case asks for that.
  void prepare(const std::vector<fs::path>& earlierFiles) {
    for (const fs::path& file : earlierFiles) writeBytes(file, kEarlierCard);
    if (GetParam().readOnly) {
      ASSERT_EQ(mount("tmpfs", disk_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, kSmallDiskOptions), 0)
          << std::strerror(errno);
    }
  }

 private:
  QTemporaryDir temp_;
  fs::path disk_;
  bool mounted_ = false;
};

// What greetcard-render says when it cannot put `file` on the disk: a
// read-only disk is found before anything is painted, by trying to make a
// file in the folder; a full one when the card is written.
std::string renderFailure(const fs::path& file, bool readOnly, int reasonErrno) {
  if (readOnly) {
    return "cannot write into the output folder " + file.parent_path().string() + ": " + std::strerror(reasonErrno);
  }
  return "cannot write " + file.string() + ": " + std::strerror(reasonErrno);
}

// One card, its picture or its film, onto the small disk: the failure names
// the path and the reason, nothing is left and the earlier file survives.
struct OneCardCase {
  const char* label;
  const char* file;     // on the small disk; an earlier file of that name stands there
  QStringList options;  // "FILE" stands for the file's path
};
const OneCardCase kOneCardCases[] = {
    {"picture", "card.png", {"-o", "FILE"}},
    {"picture_in_the_out_dir", "ana.bmp", {"--out-dir", "DISK", "--format", "bmp"}},
    {"webp_film", "ana.webp", {"--animate", "FILE", "--duration", "2.5", "--fps", "4"}},
    {"mp4_film", "ana.mp4", {"--animate", "FILE", "--duration", "2.5", "--fps", "4"}},
};

TEST_P(SmallDisk, OneCardFailsNamesPathAndReasonAndKeepsTheEarlierFile) {
  std::vector<fs::path> earlier;
  std::vector<std::string> names;
  for (const OneCardCase& c : kOneCardCases) {
    earlier.push_back(disk() / c.file);
    names.emplace_back(c.file);
  }
  prepare(earlier);
  for (const OneCardCase& c : kOneCardCases) {
    SCOPED_TRACE(c.label);
    const fs::path file = disk() / c.file;
    QStringList args = {"ana"};
    for (QString option : c.options) args << option.replace("FILE", q(file)).replace("DISK", q(disk()));
    const RunResult run = render(args, outside());
    EXPECT_EQ(run.exitCode, kExitNotWritten) << run.err;
    EXPECT_NE(run.err.find(renderFailure(file, GetParam().readOnly, GetParam().reasonErrno)), std::string::npos)
        << run.err;
  }
  for (const fs::path& file : earlier) EXPECT_EQ(readBytes(file), kEarlierCard) << file;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(entriesOf(disk()), names);
}

TEST_P(SmallDisk, AListFailsOnceWhenTheFolderIsReadOnlyAndCardByCardWhenItIsFull) {
  // The earlier ana.bmp is painted again (--force), not skipped as a card
  // already there, so its replacement meets the fault too.
  prepare({disk() / "ana.bmp"});
  constexpr int kNames = 17;
  std::string names = "ana\n";
  for (int k = 1; k < kNames; ++k) names += "name " + std::string(1, static_cast<char>('a' + k)) + "\n";
  writeBytes(outside() / "names.txt", names);
  const RunResult run =
      render({"--names", q(outside() / "names.txt"), "--out-dir", q(disk()), "--format", "bmp", "-j", "2", "--force"},
             outside());
  EXPECT_EQ(run.exitCode, kExitNotWritten) << run.err;
  if (GetParam().readOnly) {
    // Said once, before any card is painted.
    EXPECT_EQ(run.err, "greetcard-render: " + renderFailure(disk() / "ana.bmp", true, EROFS) + "\n");
  } else {
    EXPECT_NE(run.err.find("written 0, refused 0, failed " + std::to_string(kNames)), std::string::npos) << run.err;
    for (const char* file : {"ana.bmp", "name_b.bmp", "name_q.bmp"}) {
      const std::string expected = renderFailure(disk() / file, false, ENOSPC);
      EXPECT_NE(run.err.find(expected), std::string::npos) << expected << "\n" << run.err;
    }
  }
  EXPECT_EQ(readBytes(disk() / "ana.bmp"), kEarlierCard);
  EXPECT_EQ(entriesOf(disk()), std::vector<std::string>{"ana.bmp"});
}

TEST_P(SmallDisk, WindowSaveShowsTheReasonKeepsTheEarlierSnapshotAndGoesOn) {
  Form1 form(disk());
  form.setPrompt([](std::string_view, std::string_view) { return std::string("ana"); });
  QStringList messages;
  form.setMessageFunction([&messages](const QString& text) { messages << text; });
  int cycles = 0;
  QObject::connect(&form, &Form1::cycleEnded, [&cycles] { ++cycles; });
  form.start();
  while (cycles == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

  // The earlier snapshot of that second belongs to another picture, so this
  // one is saved beside it, and that save fails.
  const std::string& imeslike = form.cycle().state().imeslike;
  const fs::path earlier = snapshotPath(disk(), imeslike);
  const fs::path snapshot = snapshotPath(disk(), imeslike + "-2");
  prepare({earlier});
  const Canvas before = form.cycle().picture();
  form.findChild<QPushButton*>(QStringLiteral("Command3"))->click();

  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].toStdString(), "cannot write " + snapshot.string() + ": " + reason(snapshot));
  EXPECT_EQ(readBytes(earlier), kEarlierCard);
  EXPECT_EQ(entriesOf(disk()), std::vector<std::string>{earlier.filename().string()});
  EXPECT_TRUE(form.cycle().picture() == before);
  EXPECT_FALSE(form.ended());

  // The program goes on: "repeat" paints the next card.
  form.findChild<QPushButton*>(QStringLiteral("Command5"))->click();
  EXPECT_EQ(cycles, 2);
  EXPECT_FALSE(form.ended());
}

INSTANTIATE_TEST_SUITE_P(Disks, SmallDisk,
                         ::testing::Values(DiskCase{"full", false, ENOSPC}, DiskCase{"read_only", true, EROFS}),
                         [](const auto& info) { return std::string(info.param.label); });

// The file size limit on a BMP card and on a list (a PNG card under the
// limit is a case of greetcard-render's tests).
struct SizeLimitCase {
  const char* label;
  QStringList args;                 // "%F" stands for the run's folder
  std::vector<std::string> files;  // files that stand there before and must survive
  std::string summary;              // part of stderr, besides the reason
};
void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.label; }

class FileSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(FileSizeLimit, WritesFailWithTheReasonAndKeepTheEarlierFiles) {
  const SizeLimitCase& c = GetParam();
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const fs::path folder = fs::path(temp.path().toStdString());
  writeBytes(folder / "names.txt", "ana\nbob\n");
  for (const std::string& file : c.files) writeBytes(folder / file, kEarlierCard);
  const auto before = entriesOf(folder);

  const RunResult run = render(c.args, folder, kFileSizeLimitBytes);
  EXPECT_EQ(run.exitCode, kExitNotWritten) << run.err;
  EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
  for (const std::string& file : c.files) EXPECT_EQ(readBytes(folder / file), kEarlierCard) << file;
  EXPECT_EQ(entriesOf(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSizeLimit,
    ::testing::Values(SizeLimitCase{"one_bmp", {"ana", "-o", "ana.bmp"}, {"ana.bmp"}, "cannot write ana.bmp: "},
                      SizeLimitCase{"list", {"--names", "names.txt", "-j", "2", "--force"}, {"bob.png"},
                                    "written 0, refused 0, failed 2"}),
    [](const auto& info) { return std::string(info.param.label); });

// A name list behind a dangling symbolic link: nothing is written and the
// message names the list and the reason. (A list with its permission bits
// cleared would not do: root reads it anyway. A folder, a missing file and a
// path through a regular file are cases of greetcard-render's tests.)
TEST(UnreadableList, DanglingLinkIsRefusedWithTheReasonAndNothingIsWritten) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const fs::path folder = fs::path(temp.path().toStdString());
  fs::create_symlink(folder / "gone.txt", folder / "names.txt");
  const auto before = entriesOf(folder);

  const RunResult run = render({"--names", "names.txt", "--out-dir", "cards"}, folder);
  EXPECT_EQ(run.exitCode, kExitListUnreadable) << run.err;
  EXPECT_NE(run.err.find(std::string("cannot read the name list names.txt: ") + std::strerror(ENOENT)),
            std::string::npos)
      << run.err;
  EXPECT_EQ(entriesOf(folder), before);
}

}  // namespace
}  // namespace greetcard
