/*
 * Checks that TFileOutputStream empties an existing file as soon as it is constructed, appends
 * each Write byte for byte, refuses writes after Close, and reports a failed creation as
 * EFileError. That error carries a message naming the path and the system's reason, plus a nonzero
 * error code.
 */
#include "platform/file_output_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_folder.h"

namespace vz {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(FileOutputStream, CreatesOrEmptiesTheFileThenAppendsEachWrite) {
  test::TTempFolder folder;
  // The old content is longer than what is written later, so any leftover bytes would show if the
  // stream did not empty the file.
  const std::string path = folder.Write("out.bin", "old content that is longer");
  TFileOutputStream stream(path);
  EXPECT_EQ(ReadAll(path), "") << "empty from creation on";
  stream.Write("ab");
  // The explicit length of 2 keeps the leading NUL byte, which a plain string literal would stop
  // at.
  stream.Write(std::string_view("\0c", 2));
  stream.Close();
  EXPECT_EQ(ReadAll(path), std::string("ab\0c", 4));
  // Writing after Close must throw rather than reopen or silently drop the data.
  EXPECT_THROW(stream.Write("late"), EFileError);
}

TEST(FileOutputStream, ErrorsNameTheFileAndTheSystemReason) {
  test::TTempFolder folder;
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {folder / "no/such/file",
       "Cannot create file \"" + (folder / "no/such/file") + "\". No such file or directory"},
      {folder.Path(), "Cannot create file \"" + folder.Path() + "\". Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      TFileOutputStream stream(c.path);
      ADD_FAILURE() << c.path;
    } catch (const EFileError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      // A nonzero code shows that the system's error number is kept alongside the text.
      EXPECT_NE(error.ErrorCode(), 0);
    }
  }
}

}  // namespace
}  // namespace vz
