// The command line of the maintenance program:
//   vzdb create FILE [--page-size N] [--extent-pages N] [--max-connections N]
//                    [--password P [--cipher NAME]]
//   vzdb info FILE
//   vzdb dump FILE TABLE [--limit N]
//   vzdb check FILE
//   vzdb sql FILE [SQL...] [-cmd COMMAND] [--header] [--csv] [--separator S] [--null TEXT]
//                [--bail]
//   vzdb compact FILE
//   vzdb passwd FILE [--password P [--cipher NAME] | --no-password]
//   vzdb settings FILE [--page-size N] [--extent-pages N] [--max-connections N]
//                      [--password P [--cipher NAME] | --no-password]
//   vzdb repair FILE [--into NEWFILE]
//   vzdb [COMMAND] --help, vzdb --version
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/crypto/crypto_algorithm.h"

namespace vz {

// A command line that cannot be run; the text says why.
class EVzdbUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TVzdbCommand {
  vcCreate,
  vcInfo,
  vcDump,
  vcCheck,
  vcSql,
  vcCompact,
  vcPasswd,
  vcSettings,
  vcRepair
};

struct TVzdbOptions {
  TVzdbCommand Command = TVzdbCommand::vcInfo;
  // --help: the usage of the command (of every command when none is named) is wanted, no run.
  bool Help = false;
  bool CommandNamed = false;
  bool Version = false;
  std::string FileName;
  std::string TableName;         // dump
  std::optional<int64_t> Limit;  // dump
  int32_t PageSize = 4096;
  int32_t ExtentPages = 8;
  int32_t MaxConnections = 500;
  std::optional<std::string> Password;  // UTF-8, as typed
  TVZCryptoAlgorithm Cipher = TVZCryptoAlgorithm::craRijndael_128;
  // sql: statements (or a dot command) to run in turn instead of reading standard input.
  std::vector<std::string> Sql;
  // sql: -cmd: run first, before the statements or standard input.
  std::vector<std::string> Commands;
  bool Header = false;                   // sql
  bool Csv = false;                      // sql
  bool Bail = false;                     // sql
  std::optional<std::string> Separator;  // sql
  std::optional<std::string> NullText;   // sql
  // passwd, settings: which of the file's settings change; the values are the ones above.
  bool PageSizeGiven = false;
  bool ExtentPagesGiven = false;
  bool MaxConnectionsGiven = false;
  bool CipherGiven = false;
  bool NoPassword = false;  // passwd, settings: the file is no longer encrypted
  std::string Into;         // repair: the repaired copy goes there
};

TVzdbOptions ParseVzdbOptions(const std::vector<std::string>& arguments);
std::string VzdbUsage();
// The usage of one command, with what its options do.
std::string VzdbCommandUsage(TVzdbCommand command);
std::string VzdbVersion();

// "Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple", "Blowfish", "Twofish_128",
// "Twofish_256", "Square"; names are matched ignoring case.
std::string CipherName(uint8_t cryptoAlgorithm);
std::optional<TVZCryptoAlgorithm> CipherFromName(std::string_view name);

}  // namespace vz
