#include "sql_executor.h"

#include "platform/code_page.h"
#include "sql/parser/sql_processor.h"
#include "storage/exception.h"

namespace vz {

namespace {

constexpr int32_t kCannotRunYet = 30500;

}  // namespace

std::unique_ptr<TVzdbResult> TVzdbEngineExecutor::Execute(const std::string& statement) {
  TVZSQLProcessor processor(nullptr);
  processor.PrepareStatement(Utf8ToUtf16(statement));
  processor.StartRun();
  while (processor.ParseNextCommand()) {
  }
  throw EVZException(kCannotRunYet, "Not implemented yet");
}

}  // namespace vz
