/*
 * Queues one picked folder at a time in the fake toolkit, calls BrowseFolder, and compares the
 * returned path and the logged prompt; an empty result stands both for nothing chosen and for a
 * path too long to give.
 */
#include <gtest/gtest.h>

#include <string>

#include "jobs/FolderBrowse.h"
#include "platform/FakeToolkit.h"
#include "platform/Window.h"

namespace zopra::jobs {
namespace {

// The slash is one byte and each later character two, so 254 characters take 1 + 253 * 2 = 507
// bytes.
std::string Utf8Folder(std::size_t characters) {
  std::string folder;
  for (std::size_t i = 0; i < characters; ++i) folder += i == 0 ? "/" : "\xc3\xa9";  // é
  return folder;
}

TEST(FolderBrowse, GivesTheChosenFolderAsTheJobsExpectIt) {
  // 1 + 253 = 254 characters still come back whole; with one more letter the result is empty, but
  // a trailing slash is dropped before the length counts.
  const std::string longest = "/" + std::string(253, 'a');
  const struct {
    std::string chosen, given;
  } cases[] = {
      {"/", "/"},
      {"/music/mp3", "/music/mp3"},
      {"/music/mp3/", "/music/mp3"},
      {"/music/mp3//", "/music/mp3"},
      {"", ""},
      {longest, longest},
      {longest + "a", ""},
      {longest + "/", longest},
      // Characters are counted, not bytes.
      {Utf8Folder(254), Utf8Folder(254)},
      {Utf8Folder(255), ""},
  };
  for (const auto& c : cases) {
    platform::FakeToolkit toolkit;
    platform::Window owner(toolkit, "Form1", "Zopra", 400, 300);
    toolkit.folders.push_back(c.chosen);
    EXPECT_EQ(BrowseFolder(toolkit, owner, "Select the MP3 destination:"), c.given) << c.chosen;
    EXPECT_EQ(toolkit.log, std::vector<std::string>{"browse Select the MP3 destination:"});
  }
}

}  // namespace
}  // namespace zopra::jobs
