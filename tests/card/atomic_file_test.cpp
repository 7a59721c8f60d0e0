// The atomic writer: a file appears whole or not at all, an earlier file of
// that name survives every failure, the target's links and permissions are
// kept, and what a writer killed outright leaves is found and removed by the
// writer's own leftovers functions.
#include "card/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

namespace greetcard {
namespace {

namespace fs = std::filesystem;
using test_support::entriesOf;
using test_support::readBytes;
using test_support::writeBytes;

// Each test gets a folder of its own from mkdtemp, removed whole in TearDown, so
// entriesOf(folder()) lists only what that test and the writer made.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array; a null
    // return means there is no folder, and the test stops there.
    char pattern[] = "/tmp/greetcard-atomic-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path at(const std::string& name) const { return folder_ / name; }
  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
};

// The mask 07777 drops the file-type bits and keeps the permission bits, so a result compares
// directly with a value such as 0640.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Every test that loops over this array runs once for each kind of temporary file.
constexpr AtomicFile::Temporary kTemporaries[] = {AtomicFile::Temporary::UnnamedWherePossible,
                                                  AtomicFile::Temporary::Named};

TEST_F(AtomicFileTest, WritesANewFileAndReplacesAnEarlierOneKeepingItsPermissions) {
  for (const AtomicFile::Temporary temporary : kTemporaries) {
    // Each kind writes its own file name, so both files stand side by side at the end and no other
    // entry may be left beside them.
    const fs::path file = at(temporary == AtomicFile::Temporary::Named ? "named.bin" : "unnamed.bin");
    SCOPED_TRACE(file.filename().string());
    {
      AtomicFile first(file.string(), temporary);
      ASSERT_TRUE(first.write("new ", 4).ok());
      ASSERT_TRUE(first.commit("file", 4).ok());
    }
    EXPECT_EQ(readBytes(file), "new file");
    // The umask can only be read by setting it, so it is set to 0 and then put back. A new file is
    // expected at 0666 less the mask: with a mask of 022 that gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(file), 0666u & ~mask);

    // The second writer replaces a file the test has set to 0640, and the replacement must keep
    // 0640 rather than take the umask's default.
    fs::permissions(file, fs::perms(0640));
    AtomicFile second(file.string(), temporary);
    ASSERT_TRUE(second.commit("second", 6).ok());
    EXPECT_EQ(readBytes(file), "second");
    EXPECT_EQ(modeOf(file), 0640u);
  }
  EXPECT_EQ(entriesOf(folder()), (std::vector<std::string>{"named.bin", "unnamed.bin"}));
}

TEST_F(AtomicFileTest, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
  fs::create_directory(at("cards"));
  writeBytes(at("cards/ana.png"), "earlier");
  // The link's target is relative, so the write must resolve it from the link's folder, replace
  // cards/ana.png, leave latest.png a link and leave no temporary file in cards.
  fs::create_symlink("cards/ana.png", at("latest.png"));  // relative to the link's folder
  ASSERT_TRUE(writeFile(at("latest.png").string(), "later").ok());
  EXPECT_TRUE(fs::is_symlink(at("latest.png")));
  EXPECT_EQ(readBytes(at("cards/ana.png")), "later");
  EXPECT_EQ(entriesOf(at("cards")), std::vector<std::string>{"ana.png"});
}

// Each failure names the path as given and the system's reason, and leaves
// the folder as it was.
TEST_F(AtomicFileTest, AFileThatCannotBeWrittenIsNamedWithTheReasonAndNothingChanges) {
  writeBytes(at("plain"), "a file, not a folder");
  fs::create_directory(at("folder"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"missing/ana.png", "No such file or directory"},
      {"plain/ana.png", "Not a directory"},
      {"folder", "Is a directory"},
  };
  for (const AtomicFile::Temporary temporary : kTemporaries) {
    for (const Case& c : cases) {
      const std::string path = at(c.path).string();
      AtomicFile file(path, temporary);
      const Outcome<> written = file.commit("bytes", 5);
      ASSERT_FALSE(written.ok()) << c.path;
      EXPECT_EQ(written.failure().kind, FailureKind::CannotWrite);
      EXPECT_EQ(written.failure().message(), "cannot write " + path + ": " + c.reason);
    }
  }
  // After the failures, no temporary file is left in the test folder or in the folder that was the
  // target.
  EXPECT_EQ(entriesOf(folder()), (std::vector<std::string>{"folder", "plain"}));
  EXPECT_TRUE(entriesOf(at("folder")).empty());
}

TEST_F(AtomicFileTest, AWriterDroppedBeforeItsCommitLeavesTheEarlierFile) {
  writeBytes(at("ana.png"), "earlier");
  for (const AtomicFile::Temporary temporary : kTemporaries) {
    AtomicFile file(at("ana.png").string(), temporary);
    // The writer opens and writes but never commits; its destructor at the end of the loop body
    // must drop the half-written temporary file.
    ASSERT_TRUE(file.open().ok());
    ASSERT_TRUE(file.write("half a card", 11).ok());
  }
  EXPECT_EQ(readBytes(at("ana.png")), "earlier");
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"ana.png"});
}

TEST_F(AtomicFileTest, AFailedWriteGivesTheFileUpAndItsCommitSaysWhy) {
  writeBytes(at("ana.png"), "earlier");
  const std::string big(64 * 1024, 'x');
  for (const AtomicFile::Temporary temporary : kTemporaries) {
    AtomicFile file(at("ana.png").string(), temporary);
    {
      // The limit holds only inside this block, so the 64 KiB write fails while the commit below
      // runs without it.
      const test_support::FileSizeLimit limit(4096);
      const Outcome<> written = file.write(big.data(), big.size());
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.failure().message(), "cannot write " + at("ana.png").string() + ": File too large");
    }
    // The commit still fails with the reason the write gave, so a failed write stays failed, and
    // the earlier file is kept.
    const Outcome<> committed = file.commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.failure().reason, "File too large");
  }
  EXPECT_EQ(readBytes(at("ana.png")), "earlier");
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"ana.png"});
}

// A writer killed outright (a child process that ends without its commit or
// its destructor) leaves its named temporary file; the leftovers functions
// find it by the target's name and remove it, and nothing else.
TEST_F(AtomicFileTest, WhatAKilledWriterLeavesIsFoundAndRemoved) {
  writeBytes(at("ana.png"), "earlier");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFile file(at("ana.png").string(), AtomicFile::Temporary::Named);
    // _exit skips the writer's destructor, as a killed process would. The child ends with status 0
    // only if the write went through, so the parent knows the temporary file exists.
    _exit(file.write("half", 4).ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> entries = entriesOf(folder());
  // entriesOf gives the names sorted, as the lists compared elsewhere show, so "ana.png" comes
  // first and its longer leftover name comes second.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(isLeftoverOf(entries[1], "ana.png")) << entries[1];
  EXPECT_EQ(readBytes(at("ana.png")), "earlier");

  EXPECT_EQ(removeLeftoversOf(at("ana.png")), 1u);
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"ana.png"});
}

TEST(Leftovers, AreTheFilesNameADotAndSixLettersOrDigits) {
  struct Case {
    const char* entry;
    bool leftover;
  };
  // Only the target's name, a dot and exactly six letters or digits count: five, seven, a dash,
  // "tmp", the bare name, another target or no dot all fail.
  const Case cases[] = {
      {"ana.png.Ab3dE9", true},  {"ana.png.000000", true}, {"ana.png.Ab3dE", false}, {"ana.png.Ab3dE9x", false},
      {"ana.png.Ab3d-9", false}, {"ana.png.tmp", false},   {"ana.png", false},       {"bob.png.Ab3dE9", false},
      {"ana.pngxAb3dE9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLeftoverOf(c.entry, "ana.png"), c.leftover) << c.entry;
}

TEST_F(AtomicFileTest, LeftoversAreRemovedOnlyForTheFilesAsked) {
  for (const char* name : {"ana.png.Ab3dE9", "ana.png.x1y2z3", "bob.png.Zz09aa", "ana.png.tmp", "ana.png"}) {
    writeBytes(at(name), "x");
  }
  fs::create_directory(at("ana.png.Qwerty"));  // a folder is never removed
  // The predicate chooses whose leftovers go. cid.png has none, and bob.png's is refused.
  // ana.png.tmp does not match the pattern. That leaves ana.png's two, so 2 are removed.
  const std::size_t removed =
      removeLeftovers(folder(), [](std::string_view file) { return file == "ana.png" || file == "cid.png"; });
  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(entriesOf(folder()),
            (std::vector<std::string>{"ana.png", "ana.png.Qwerty", "ana.png.tmp", "bob.png.Zz09aa"}));
}

}  // namespace
}  // namespace greetcard
