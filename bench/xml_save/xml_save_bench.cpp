// Builds the export document (declaration, "Quillet", one "record" with "DateTime" and
// "Text" per row), saves it indented as UTF-8 and frees it: once with this project's
// document model and once with libxml2's tree API, from the same generated rows.
//
//   xml_save [benchmark flags]                 time both with Google Benchmark
//   xml_save --peak-memory=ours|libxml2 [--records=N]
//                                              run one variant once in this process and
//                                              print its time and peak resident memory
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "xml/xml_document.h"

namespace {

// Row count for both benchmarks, and for the peak-memory run when no --records flag is given.
constexpr int kRecords = 1'000'000;

// The row `index` as the export would write it; every tenth text needs escaping.
struct TRow {
  char DateTime[32];
  char Text[64];
  // Both lengths are snprintf's return values, which count the characters written without the
  // terminator; Widen uses them so it never copies the terminator.
  int DateTimeLength;
  int TextLength;

  explicit TRow(int index) {
    // Month stays in 1..12 and day in 1..28, so every date is valid; the seconds field only takes
    // 0..6. Example: index 123456 gives 2013-04-12T17:36:04.
    DateTimeLength = std::snprintf(DateTime, sizeof DateTime, "%04d-%02d-%02dT%02d:%02d:%02d",
                                   2013 + index / 400000, 1 + index / 31000 % 12,
                                   1 + index / 1000 % 28, index / 60 % 24, index % 60, index % 7);
    // The quoted, ampersand-bearing format is chosen only when index % 10 == 0, so 1 row in 10
    // carries characters both savers must escape. The longest text, at index 999,990, is 35
    // characters and fits the 64-byte buffer.
    TextLength = std::snprintf(
        Text, sizeof Text,
        index % 10 == 0 ? "Reminder %d: pay \"rent\" & bills" : "Reminder %d: call the bank",
        index);
  }
};

// Rows are ASCII: widening is all the conversion program text needs.
std::u16string_view Widen(const char* text, int length, char16_t* buffer) {
  // The cast to unsigned char keeps any high byte from sign-extending. The returned view points
  // into the caller's buffer, so it is valid only until the next Widen call on that buffer.
  for (int i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  return {buffer, static_cast<size_t>(length)};
}

void BuildAndSaveOurs(int records, const std::string& path) {
  using namespace vz;
  TXMLRef<IXMLDocument> document = CreateXMLDocument();
  auto declaration =
      document->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
  auto root = document->CreateElement(u"Quillet");
  document->SetDocumentElement(root);
  // The declaration is placed before the root so that it precedes Quillet in the saved file.
  document->InsertBefore(declaration, root);
  // One buffer serves both fields: each SetText call consumes its view before the next Widen call
  // overwrites the buffer.
  char16_t buffer[64];
  for (int i = 0; i < records; ++i) {
    const TRow row(i);
    TXMLRef<IXMLElement> record = root->AddChild(u"record");
    record->AddChild(u"DateTime")->SetText(Widen(row.DateTime, row.DateTimeLength, buffer));
    record->AddChild(u"Text")->SetText(Widen(row.Text, row.TextLength, buffer));
  }
  document->SaveToFile(path, TOutputFormat::ofIndent);
}

void BuildAndSaveLibxml2(int records, const std::string& path) {
  // libxml2 writes the XML declaration itself from this version and the encoding given at save, so
  // no processing instruction is built here.
  xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "Quillet");
  xmlDocSetRootElement(document, root);
  for (int i = 0; i < records; ++i) {
    const TRow row(i);
    xmlNodePtr record = xmlNewChild(root, nullptr, BAD_CAST "record", nullptr);
    // xmlNewTextChild escapes the content, unlike xmlNewChild, so the texts containing & are
    // written as valid XML.
    xmlNewTextChild(record, nullptr, BAD_CAST "DateTime", BAD_CAST row.DateTime);
    xmlNewTextChild(record, nullptr, BAD_CAST "Text", BAD_CAST row.Text);
  }
  // A failed save aborts the run, so no timing is reported for a file that was never written.
  if (xmlSaveFormatFileEnc(path.c_str(), document, "UTF-8", 1) < 0) std::abort();
  xmlFreeDoc(document);
}

// The process id keeps runs that happen at the same time apart, and an unset or empty TMPDIR falls
// back to /tmp. Example: pid 4242 with TMPDIR unset gives /tmp/xml_save_ours_4242.xml.
std::string OutputPath(const char* variant) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder ? folder : "/tmp") + "/xml_save_" + variant +
         "_" + std::to_string(getpid()) + ".xml";
}

void BM_SaveOurs(benchmark::State& state) {
  const std::string path = OutputPath("ours");
  // range(0) is the Arg given at registration. Each iteration overwrites the same file, which is
  // removed once, after timing ends.
  for (auto _ : state) BuildAndSaveOurs(static_cast<int>(state.range(0)), path);
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveOurs)->Arg(kRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveLibxml2(benchmark::State& state) {
  const std::string path = OutputPath("libxml2");
  for (auto _ : state) BuildAndSaveLibxml2(static_cast<int>(state.range(0)), path);
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveLibxml2)->Arg(kRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds are summed separately for user and system time, then combined.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

int RunForPeakMemory(std::string_view variant, int records) {
  // The view is copied into a std::string because a string_view is not guaranteed to be
  // null-terminated.
  const std::string path = OutputPath(std::string(variant).c_str());
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  if (variant == "ours") {
    BuildAndSaveOurs(records, path);
  } else if (variant == "libxml2") {
    BuildAndSaveLibxml2(records, path);
  } else {
    std::fprintf(stderr, "unknown variant: %.*s\n", static_cast<int>(variant.size()),
                 variant.data());
    return 2;
  }
  const double cpuSeconds = CpuSeconds() - cpuStart;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The file is removed after both clocks are read, so the deletion is not timed.
  std::remove(path.c_str());
  rusage usage{};
  // ru_maxrss is the peak for the whole process so far, which is why each process runs only one
  // variant. Linux reports it in KiB.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("variant=%.*s records=%d seconds=%.3f cpu_seconds=%.3f max_rss_kib=%ld\n",
              static_cast<int>(variant.size()), variant.data(), records, seconds, cpuSeconds,
              usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view variant;
  int records = kRecords;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // 14 and 10 are the lengths of the two flag prefixes. atoi yields 0 for text that is not a
    // number.
    if (argument.starts_with("--peak-memory=")) variant = argument.substr(14);
    if (argument.starts_with("--records=")) records = std::atoi(argv[i] + 10);
  }
  // Any variant bypasses Google Benchmark entirely; without one, --records has no effect and the
  // benchmarks use kRecords.
  if (!variant.empty()) return RunForPeakMemory(variant, records);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
