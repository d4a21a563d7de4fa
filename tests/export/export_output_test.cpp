// The files the export writes: their exact bytes, their names, and what real CSV and XML
// readers get back from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/csv_export_writer.h"
#include "export/export_run.h"
#include "export/export_test_rows.h"
#include "export/export_text.h"
#include "platform/code_page.h"
#include "platform/output_stream.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using test::DateTimeOf;
using test::Row;

// Checks the files the export produces: their exact bytes, their output names, and what python3's
// csv module, ElementTree and xmllint read back from them. Export feeds rows through a TRowsSource
// into ExportRows with a fresh temporary folder's out.csv as destination, then reads whatever path
// ExportRows returns, so XML runs read the renamed file. The code-page tests skip the file and
// drive TCsvExportWriter directly on a TMemoryOutputStream, where WriteRow followed by Flush
// yields the bytes. The read-back tests hex-encode every field on both sides, so quotes, blanks
// and line breaks compare byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Every request here covers the single day 2013-04-01 and leaves the last field empty.
TExportRequest Request(const std::string& destFile, const std::string& format) {
  return {{2013, 4, 1}, {2013, 4, 1}, destFile, format, ""};
}

// The destination is always out.csv in the given folder. The path ExportRows returns is read
// rather than that name, since XML output goes to out.xml as FileNames expects.
std::string Export(const test::TTempFolder& folder, std::vector<TExportRow> rows,
                   const std::string& format) {
  test::TRowsSource source(std::move(rows));
  const std::string written = ExportRows(source, Request(folder / "out.csv", format), "");
  return ReadFile(written);
}

// One row carries a time of day and one sits at exact midnight. The second text holds quotes and
// the semicolon that separates CSV fields.
const std::vector<TExportRow> kExampleRows = {
    Row(DateTimeOf(2013, 4, 1, 9, 30), u"Call the bank"),
    Row(DateTimeOf(2013, 4, 1), u"Pay \"rent\"; now"),
};

// In CSV every field is quoted, inner quotes are doubled, each line ends in CR LF and a NULL
// becomes an empty quoted field. A date-time exactly at midnight shows only the date, while one
// millisecond past it shows 00:00:00. XML ends without a line break after the root, and with no
// rows the root is self-closing.
TEST(ExportOutput, ExactBytes) {
  struct Case {
    const char* name;
    std::vector<TExportRow> rows;
    std::string format;
    std::string expected;
  } cases[] = {
      {"example as CSV", kExampleRows, "CSV",
       "\"DATETIME\";\"TEXT\"\r\n"
       "\"01.04.2013 09:30:00\";\"Call the bank\"\r\n"
       "\"01.04.2013\";\"Pay \"\"rent\"\"; now\"\r\n"},
      {"example as XML", kExampleRows, "xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
       "<Quillet>\r\n"
       "  <record>\r\n"
       "    <DateTime>2013-04-01T09:30:00</DateTime>\r\n"
       "    <Text>Call the bank</Text>\r\n"
       "  </record>\r\n"
       "  <record>\r\n"
       "    <DateTime>2013-04-01T00:00:00</DateTime>\r\n"
       "    <Text>Pay &quot;rent&quot;; now</Text>\r\n"
       "  </record>\r\n"
       "</Quillet>"},
      {"no rows as CSV", {}, "TXT", "\"DATETIME\";\"TEXT\"\r\n"},
      {"no rows as XML", {}, "XML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Quillet />"},
      {"NULLs as CSV",
       {Row(std::nullopt, u"no date"), Row(DateTimeOf(2013, 4, 1, 0, 0, 0, 1), std::nullopt)},
       "CSV",
       "\"DATETIME\";\"TEXT\"\r\n"
       "\"\";\"no date\"\r\n"
       "\"01.04.2013 00:00:00\";\"\"\r\n"},
      {"NULLs as XML",
       {Row(std::nullopt, std::nullopt)},
       "XML",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
       "<Quillet>\r\n"
       "  <record>\r\n"
       "    <DateTime>1899-12-30T00:00:00</DateTime>\r\n"
       "    <Text />\r\n"
       "  </record>\r\n"
       "</Quillet>"},
      {"line breaks stay inside the quotes, ANSI code page",
       {Row(DateTimeOf(1, 1, 1, 23, 59, 59, 999), u"a\r\nb\u20ac\u00e4\u03a9")},
       "CSV",
       "\"DATETIME\";\"TEXT\"\r\n"
       "\"01.01.0001 23:59:59\";\"a\r\nb\x80\xe4?\"\r\n"},
      {"XML: line breaks as CR LF, milliseconds dropped, non-XML characters as ?",
       {Row(DateTimeOf(1, 1, 1, 23, 59, 59, 999), u"a\rb\u0001\u20ac<&>'")},
       "XML",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
       "<Quillet>\r\n"
       "  <record>\r\n"
       "    <DateTime>1-01-01T23:59:59</DateTime>\r\n"
       "    <Text>a\r\nb?\xe2\x82\xac&lt;&amp;&gt;&apos;</Text>\r\n"
       "  </record>\r\n"
       "</Quillet>"},
  };
  // Format matching ignores case ("xml"), and "TXT" gives CSV. A NULL date-time is written in XML
  // as 1899-12-30T00:00:00, and a NULL text as an empty element. Year 1 is written as "1-01-01"
  // there.
  for (const auto& c : cases) {
    // A fresh folder for each case keeps one case's out.csv or out.xml from being read by the
    // next.
    test::TTempFolder folder;
    EXPECT_EQ(Export(folder, c.rows, c.format), c.expected) << c.name;
  }
}

// Code pages of one byte per character are written byte by byte, the others through a
// line of UTF-16: both must give the line of UTF-16 encoded, whatever the code page.
TEST(ExportOutput, CsvLinesInEveryKindOfCodePage) {
  // The text needs quoting three ways: quotes to double, a semicolon, and a CR LF that must stay
  // inside the field. It also has characters several of the code pages below lack.
  const TExportRow row = Row(DateTimeOf(2013, 4, 1, 9, 30), u"\"K\u00e6ri\"; \u65e5\u20ac\r\n");
  const std::u16string line =
      u"\"01.04.2013 09:30:00\";\"\"\"K\u00e6ri\"\"; \u65e5\u20ac\r\n\"\r\n";
  // The loop covers single-byte pages (1252, 1251, 28591), UTF-8 (65001), the multi-byte 932 and
  // 1200, so both writing paths are run.
  for (const int codePage : {1252, 1251, 28591, 65001, 932, 1200}) {
    TMemoryOutputStream stream;
    TCsvExportWriter writer(stream, TDateTimeTextForm("dd.MM.yyyy", "HH:mm:ss"), codePage);
    writer.WriteRow(row);
    // A row with both values NULL must come out as two empty quoted fields.
    writer.WriteRow(Row(std::nullopt, std::nullopt));
    writer.Flush();
    // The expected bytes come from EncodeCodePage on the same UTF-16 line. A character a code page
    // cannot hold therefore has to come out just as the encoder renders it, whichever path the
    // writer took.
    EXPECT_EQ(stream.GetBytes(),
              EncodeCodePage(line, codePage) + EncodeCodePage(u"\"\";\"\"\r\n", codePage))
        << codePage;
  }
}

// A memo handed as stored bytes is copied as it is where its code page is the writer's:
// every byte value, those a code page leaves undefined included, must give what its
// decoded text gives, in any pairing of the memo's and the writer's code pages.
TEST(ExportOutput, MemoBytesWrittenAsTheirText) {
  std::string allBytes;
  // Byte values 1 to 255 are covered; byte 0 is left out.
  for (int byte = 1; byte < 256; ++byte) allBytes += static_cast<char>(byte);
  // Three memos: every byte value, a short one with quotes, CR LF and high bytes, and an empty
  // one.
  const std::string memos[] = {allBytes, "Pay \"rent\"; \x80\x81\x8d\x90\x9d\xe4\xff\r\n", ""};
  // That is 4 × 4 pairings × 3 memos = 48 comparisons. The pairs with equal code pages (1252,
  // 1251, 28593) take the copy-as-is path, and the rest go through decoding.
  for (const int memoCodePage : {1252, 1251, 28593, 932}) {
    for (const int writerCodePage : {1252, 1251, 28593, 65001}) {
      for (const std::string& memo : memos) {
        TExportRow asBytes = Row(DateTimeOf(2013, 4, 1, 9, 30), std::nullopt);
        asBytes.TextiBytes = memo;
        asBytes.TextiCodePage = memoCodePage;
        const TExportRow asText =
            Row(DateTimeOf(2013, 4, 1, 9, 30), DecodeCodePage(memo, memoCodePage));
        // written[0] comes from the stored bytes and written[1] from the decoded text, each
        // through a new writer with identical settings.
        std::string written[2];
        for (const int i : {0, 1}) {
          TMemoryOutputStream stream;
          TCsvExportWriter writer(stream, TDateTimeTextForm("dd.MM.yyyy", "HH:mm:ss"),
                                  writerCodePage);
          writer.WriteRow(i == 0 ? asBytes : asText);
          writer.Flush();
          written[i] = stream.GetBytes();
        }
        EXPECT_EQ(written[0], written[1]) << memoCodePage << " to " << writerCodePage;
      }
    }
  }
  // The XML path must treat stored bytes the same way: decoded from 1252, with <, & and > escaped
  // as for the text row.
  TExportRow asBytes = Row(DateTimeOf(2013, 4, 1), std::nullopt);
  asBytes.TextiBytes = "K\xe6ri <&>";
  asBytes.TextiCodePage = 1252;
  test::TTempFolder folder[2];
  EXPECT_EQ(Export(folder[0], {asBytes}, "XML"),
            Export(folder[1], {Row(DateTimeOf(2013, 4, 1), u"K\u00e6ri <&>")}, "XML"));
}

TEST(ExportOutput, FileNames) {
  struct Case {
    std::string destFile;
    std::string format;
    std::string expected;
  } cases[] = {
      {"/out/data.csv", "XML", "/out/data.xml"},
      {"/out/data.csv", "xml", "/out/data.xml"},
      {"/out/data", "XML", "/out/data.xml"},
      {"/out/data.tar.gz", "XML", "/out/data.tar.xml"},
      {"/out.d/data", "XML", "/out.d/data.xml"},
      {"data.", "XML", "data.xml"},
      {"data", "XML", "data.xml"},
      {"/out/data.txt", "CSV", "/out/data.txt"},
      {"/out/data.xml", "TXT", "/out/data.xml"},
      {"/out/data", "", "/out/data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputFileName(Request(c.destFile, c.format)), c.expected)
        << c.destFile << " " << c.format;
  }
}

TEST(ExportOutput, DateTimeTextForms) {
  // The date part uses day and month without padding and a two-digit year; the time part is a
  // 12-hour clock with AM/PM.
  const TDateTimeTextForm form("d/M/yy", "h:nn:ss tt");
  struct Case {
    TVZDateTime value;
    std::string text;
    std::string xml;
  } cases[] = {
      {DateTimeOf(2013, 4, 1), "1/4/13", "2013-04-01T00:00:00"},
      {DateTimeOf(2013, 4, 1, 0, 0, 0, 1), "1/4/13 12:00:00 AM", "2013-04-01T00:00:00"},
      {DateTimeOf(2013, 12, 31, 13, 5, 7), "31/12/13 1:05:07 PM", "2013-12-31T13:05:07"},
      {DateTimeOf(9999, 12, 31, 23, 59, 59, 999), "31/12/99 11:59:59 PM", "9999-12-31T23:59:59"},
      // before 1899-12-30 the time is stored negative; it still is the time of day
      {{DateTimeOf(1899, 12, 29).Date, -6 * 3600000}, "29/12/99 6:00:00 AM", "1899-12-29T06:00:00"},
  };
  for (const auto& c : cases) {
    // An exact midnight gives the date alone, while one millisecond past gives 12:00:00 AM. yy
    // turns 9999 into 99. The last case's -6 × 3600000 = -21600000 ms reads as 06:00 on the 29th,
    // not 18:00 of the day before.
    EXPECT_EQ(form.Text(c.value), c.text) << c.xml;
    // The XML form always has the time, pads to four-digit years here, and drops milliseconds, so
    // 23:59:59.999 becomes 23:59:59.
    EXPECT_EQ(FormatXmlDateTime(c.value), c.xml);
  }
  // Rows come many to a day, and a day's text is reused; a short date format that shows the
  // time must still follow every row.
  const TDateTimeTextForm withTime("dd.MM.yyyy 'h' HH:nn", "ss");
  const std::pair<TVZDateTime, std::string> sameDay[] = {
      {DateTimeOf(2013, 4, 1, 9, 30, 5), "01.04.2013 h 09:30 05"},
      {DateTimeOf(2013, 4, 1, 17, 45, 6), "01.04.2013 h 17:45 06"},
      {DateTimeOf(2013, 4, 2, 17, 45, 7), "02.04.2013 h 17:45 07"},
  };
  // Two rows on the same day with different times must not share the first row's cached text; the
  // third row moves to the next day.
  for (const auto& [value, text] : sameDay) EXPECT_EQ(withTime.Text(value), text);
  // The rows move to the next day and back, and include a midnight row on a day already seen. A
  // cached day text must be replaced on each change, and midnight must still drop the time part.
  const std::pair<TVZDateTime, std::string> dayAfterDay[] = {
      {DateTimeOf(2013, 4, 1, 9), "1/4/13 9:00:00 AM"},
      {DateTimeOf(2013, 4, 2, 9), "2/4/13 9:00:00 AM"},
      {DateTimeOf(2013, 4, 2), "2/4/13"},
      {DateTimeOf(2013, 4, 1, 21), "1/4/13 9:00:00 PM"},
  };
  for (const auto& [value, text] : dayAfterDay) EXPECT_EQ(form.Text(value), text);
}

// Two lowercase hex digits per byte, high nibble first, matching Python's bytes.hex(); for example
// "A" gives "41".
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The script is passed with -c and the file as sys.argv[1]. Only PATH is passed on, falling back
// to /usr/bin:/bin when unset, and a non-zero exit is reported together with stderr.
std::string RunPython(const std::string& script, const std::string& file) {
  const char* path = std::getenv("PATH");
  const auto result = test::RunProcess({"python3", "-c", script, file},
                                       {"PATH=" + std::string(path ? path : "/usr/bin:/bin")});
  EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
  return result.Stdout;
}

// Texts that trip naive writers and readers.
const std::vector<std::u16string> kHardTexts = {
    u"Pay \"rent\"; now",
    u"\"",
    u"\"\"",
    u"",
    u"ends in a quote\"",
    u"semi;colon;",
    u"two\r\nlines",
    u"lone\rCR and lone\nLF",
    u"  blanks around  ",
    u"tab\there",
    u"<tag attr='x'> & &amp;",
    u"\u00e4\u00f6\u00fc \u20ac \u2013 \u00df",
};

// The file is read as cp1252, matching the code page these bytes come out in. newline='' keeps CR
// LF inside quoted fields, and strict=True makes bad quoting raise, which fails the exit-status
// check.
TEST(ExportOutput, CsvReadBackByPythonCsvModule) {
  test::TTempFolder folder;
  std::vector<TExportRow> rows;
  // Each expected line has the hex of both fields joined by one space, the same shape the script
  // prints.
  std::string expected = Hex("DATETIME") + " " + Hex("TEXT") + "\n";
  for (const auto& text : kHardTexts) {
    rows.push_back(Row(DateTimeOf(2013, 4, 1, 9, 30), text));
    expected += Hex("01.04.2013 09:30:00") + " " + Hex(Utf16ToUtf8(text)) + "\n";
  }
  // A row with both values NULL reads back as two empty fields, so its line is a single space.
  rows.push_back(Row(std::nullopt, std::nullopt));
  expected += " \n";
  test::TRowsSource source(rows);
  const std::string written = ExportRows(source, Request(folder / "out.csv", "CSV"), "");
  const std::string script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
      "  for row in csv.reader(f, delimiter=';', strict=True):\n"
      "    print(' '.join(field.encode('utf-8').hex() for field in row))\n";
  EXPECT_EQ(RunPython(script, written), expected);
}

TEST(ExportOutput, XmlAcceptedByXmllintAndReadBack) {
  test::TTempFolder folder;
  std::vector<TExportRow> rows;
  std::string expected;
  for (const auto& text : kHardTexts) {
    rows.push_back(Row(DateTimeOf(2013, 4, 1, 9, 30), text));
    // XML readers see every line break as LF.
    std::string lf = Utf16ToUtf8(text);
    // Worked example: "two\r\nlines" loses the CR and becomes "two\nlines", and then each lone CR
    // turns into LF, so "lone\rCR" becomes "lone\nCR".
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    for (char& c : lf) c = c == '\r' ? '\n' : c;
    expected += Hex("2013-04-01T09:30:00") + " " + Hex(lf) + "\n";
  }
  // Three code units are not allowed in XML (U+0001, U+001F, U+FFFF) and one is a lone surrogate.
  // Each becomes one '?', and the NULL date-time reads back as 1899-12-30T00:00:00.
  rows.push_back(Row(std::nullopt, u"control \u0001\u001f\uffff, lone surrogate \xD800"));
  expected += Hex("1899-12-30T00:00:00") + " " + Hex("control ???, lone surrogate ?") + "\n";
  test::TRowsSource source(rows);
  const std::string written = ExportRows(source, Request(folder / "out.csv", "XML"), "");

  // xmllint --noout prints nothing for a well-formed file, so both a non-zero exit and any warning
  // on stderr fail the test.
  const auto lint = test::RunProcess({"xmllint", "--noout", written}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(lint.ExitStatus, 0) << lint.Stderr;
  EXPECT_EQ(lint.Stderr, "");
  // An element with no text yields None in ElementTree, hence `or ''`, so an empty Text reads back
  // as an empty field.
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "assert root.tag == 'Quillet'\n"
      "for record in root:\n"
      "  print(' '.join((record.find(tag).text or '').encode('utf-8').hex()\n"
      "                 for tag in ('DateTime', 'Text')))\n";
  EXPECT_EQ(RunPython(script, written), expected);
}

}  // namespace
}  // namespace vz
