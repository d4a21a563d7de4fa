// The shell's .dump as a user relies on it: its text, read by `vzdb sql` into a new file,
// makes a database whose tables `vzdb dump` shows exactly as it shows the original's, for
// every column type, NULLs, binary values and memos of every compression, wide ones too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

std::vector<std::string> Environment() {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

test::TProcessResult Vzdb(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {VZDB_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return test::RunProcess(command, Environment());
}

// A text of about `size` bytes that no compression shrinks to nothing and that holds what
// a literal has to carry: quotes, semicolons, line breaks (LF and CR LF), lines starting with
// "." and "--", and non-ASCII letters (`wide`: also letters outside the 8-bit code page).
std::string MemoText(size_t size, bool wide) {
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    switch ((seed >> 16) % 8) {
      case 0:
        text += "it's ''quoted''; ";
        break;
      case 1:
        text += "\n.read nothing\n";
        break;
      case 2:
        text += "\r\n-- not a comment\r\n";
        break;
      case 3:
        text += wide ? "Ωμέγα 中文 € " : "Größe café € ";
        break;
      default:
        text += std::to_string(seed) + " ";
    }
  }
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::string MakeScript() {
  std::string script =
      "create table everything (id autoinc(largeint, increment 3, initialvalue 100),\n"
      "  c char(6), s varchar(30) not null default 'x', ws widestring(12), wc widechar(3),\n"
      "  i8 shortint, i16 smallint, i32 integer minvalue -1000000 maxvalue 1000000,\n"
      "  i64 largeint, u8 byte, u16 word, u32 cardinal, sg single, f float, x extended,\n"
      "  cu currency, l logical, d date, t time, ts datetime, stamp timestamp,\n"
      "  by bytes(5), vb varbytes(7), b blob, gr graphic blobcompressionalgorithm zlib\n"
      "  blobcompressionmode 3, g guid, primary key (id), unique index (s),\n"
      "  index ix_desc (i32 desc, s nocase));\n"
      "create unique index ux_names on everything (ws desc nocase, c);\n"
      "create table memos (n integer, plain memo, z memo blobcompressionalgorithm zlib\n"
      "  blobcompressionmode 9, bz memo blobcompressionalgorithm bzip blobcompressionmode 5,\n"
      "  p memo blobcompressionalgorithm ppm blobcompressionmode 4 blobblocksize 1000,\n"
      "  w widememo, wz widememo blobcompressionalgorithm zlib blobcompressionmode 6,\n"
      "  fm formattedmemo);\n"
      "create table [two words] ([select] integer, [a]]b] varchar(4));\n";
  script +=
      "insert into everything (c, s, ws, wc, i8, i16, i32, i64, u8, u16, u32, sg, f, x, cu, l, "
      "d, t, ts, stamp, by, vb, b, gr, g) values ('ab''c', 'first; row', 'wïde €', 'Ω', -128, "
      "-32768, -1000000, -9223372036854775807, 255, 65535, 4294967295, 0.1, "
      "-1.2345678901234567e-300, 1e300, 922337203685.4775, true, date '0001-01-01', "
      "'23:59:59.999', '2024-02-29 12:34:56.007', timestamp '9999-12-31 23:59:59', "
      "mimetobin('AP8BAg=='), mimetobin('AQIDBAUGBw=='), mimetobin('" +
      std::string(
          "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4"
          "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx"
          "cnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmq"
          "q6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj"
          "5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==") +
      "'), mimetobin('R0lGODlh'), '{01234567-89AB-CDEF-0123-456789ABCDEF}');\n"
      "insert into everything (s) values ('only defaults and NULLs');\n"
      "insert into everything (s, i32, f, l, d, t, ts) values ('second', 0, 0, false, "
      "date '2024-01-02', time '00:00:00', timestamp '2024-01-02 00:00:00');\n"
      "delete from everything where s = 'second';\n"
      "insert into everything (s, sg, f, i64) values ('after a delete', -3.4028234e38, "
      "2.2250738585072014e-308, 9223372036854775807);\n";
  script += "insert into memos values (1, " + Quoted(MemoText(120'000, false)) + ", " +
            Quoted(MemoText(150'000, false)) + ", " + Quoted(MemoText(110'000, false)) + ", " +
            Quoted(MemoText(130'000, false)) + ", " + Quoted(MemoText(140'000, true)) + ", " +
            Quoted(MemoText(105'000, true)) + ", " + Quoted(MemoText(1'000, false)) + ");\n";
  script += "insert into memos (n, plain, w) values (2, 'short', 'kurz');\n";
  script += "insert into memos (n) values (3);\n";
  script += "insert into [two words] values (1, 'x]y');\n";
  return script;
}

TEST(SqlDump, ReadBackMakesTablesThatDumpAlike) {
  test::TTempFolder folder;
  const std::string script = folder.Write("make.sql", MakeScript());
  const std::string original = folder / "original.db", copy = folder / "copy.db";
  const std::string dumpFile = folder / "dump.sql";
  test::TProcessResult made = Vzdb({"sql", original, "--bail", ".read " + script});
  ASSERT_EQ(made.ExitStatus, 0) << made.Stderr;
  test::TProcessResult dumped = Vzdb({"sql", original, ".once " + dumpFile, ".dump"});
  ASSERT_EQ(dumped.ExitStatus, 0) << dumped.Stderr;
  test::TProcessResult read = Vzdb({"sql", copy, "--bail", ".read " + dumpFile});
  ASSERT_EQ(read.ExitStatus, 0) << read.Stderr;
  EXPECT_EQ(read.Stdout, "");

  const std::vector<std::pair<std::string, int>> tables = {
      {"everything", 3}, {"memos", 3}, {"two words", 1}};
  for (const auto& [table, rows] : tables) {
    const test::TProcessResult before = Vzdb({"dump", original, table});
    const test::TProcessResult after = Vzdb({"dump", copy, table});
    ASSERT_EQ(before.ExitStatus, 0) << before.Stderr;
    EXPECT_EQ(std::count(before.Stdout.begin(), before.Stdout.end(), '\n'), rows + 1) << table;
    EXPECT_TRUE(before.Stdout == after.Stdout) << table << ":\n"
                                               << before.Stdout.substr(0, 3000) << "\n---\n"
                                               << after.Stdout.substr(0, 3000);
  }
  // The definitions came back too, the auto-increment column declared from where its counter
  // stood (past the rows, as one was deleted), and the copy is sound.
  std::string schema = Vzdb({"sql", original, ".schema"}).Stdout;
  const std::string declared = "INITIALVALUE 100", counted = "INITIALVALUE 112";
  ASSERT_NE(schema.find(declared), std::string::npos) << schema;
  schema.replace(schema.find(declared), declared.size(), counted);
  EXPECT_EQ(Vzdb({"sql", copy, ".schema"}).Stdout, schema);
  EXPECT_EQ(Vzdb({"check", copy}).ExitStatus, 0);
  // Dumping the copy writes the same text again.
  const test::TProcessResult again = Vzdb({"sql", copy, ".dump"});
  const test::TProcessResult first = Vzdb({"sql", original, ".dump"});
  EXPECT_TRUE(again.Stdout == first.Stdout);
  // Both hand out the same next number, not again one of a row deleted before the dump.
  for (const std::string& file : {original, copy}) {
    EXPECT_EQ(Vzdb({"sql", file, "insert into everything (s) values ('next')",
                    "select id from everything where s = 'next'"})
                  .Stdout,
              "115\n")
        << file;
  }
  EXPECT_EQ(Vzdb({"sql", copy, ".dump memos"}).Stdout.find("CREATE TABLE everything"),
            std::string::npos);
}

}  // namespace
}  // namespace vz
