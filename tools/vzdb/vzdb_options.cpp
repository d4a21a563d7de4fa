/*
 * Parses the vzdb command line and holds its help texts. ParseVzdbOptions reads the command name
 * first and answers --help anywhere at once. It then sorts the remaining arguments into positional
 * ones (file, table, SQL text) and options, handing sql's options to ParseSqlOption and checking
 * the others against TakesOption. Finally it checks how the options combine, and any bad input
 * raises EVzdbUsage with a message. The usage text is assembled from shared line constants, so the
 * overall help and the per-command help reuse the same lines.
 */
#include "vzdb_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>

namespace vz {
namespace {

// A name's position is its algorithm number: CipherName indexes by it and CipherFromName casts the
// index back, so the order matters.
constexpr std::array<std::string_view, 8> kCipherNames = {
    "Rijndael_128", "Rijndael_256", "DES_Single",  "DES_Triple",
    "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};

bool SameText(std::string_view a, std::string_view b) {
  // Compares strings of equal length with letter case ignored, so rijndael_128 matches
  // Rijndael_128.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int32_t ParseNumber(std::string_view option, std::string_view text, int32_t low, int32_t high) {
  int32_t value = 0;
  // from_chars accepts no leading blank or +, and the whole text must be used. So 4096x and empty
  // text fail, as does 70000 for --page-size (64 to 65535).
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    throw EVzdbUsage(std::string(option) + " needs a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not '" + std::string(text) + "'");
  }
  return value;
}

// One option of `vzdb sql` at arguments[i]; i moves past its value.
void ParseSqlOption(const std::vector<std::string>& arguments, size_t& i, TVzdbOptions& options) {
  const std::string& argument = arguments[i];
  if (argument == "--header") {
    options.Header = true;
  } else if (argument == "--version") {
    options.Version = true;
  } else if (argument == "-cmd" || argument == "--cmd") {
    // Each -cmd value is kept, in the order given.
    if (i + 1 >= arguments.size()) throw EVzdbUsage(argument + " needs a value");
    options.Commands.push_back(arguments[++i]);
  } else if (argument == "--csv") {
    options.Csv = true;
  } else if (argument == "--bail") {
    options.Bail = true;
  } else if (argument == "--separator" || argument == "--null") {
    if (i + 1 >= arguments.size()) throw EVzdbUsage(argument + " needs a value");
    // Taking the value moves i past it, so the caller's loop does not read it as an argument.
    const std::string& value = arguments[++i];
    // --null accepts an empty value; --separator does not.
    if (argument == "--null") {
      options.NullText = value;
    } else if (value.empty()) {
      throw EVzdbUsage("--separator needs a non-empty value");
    } else {
      options.Separator = value;
    }
  } else {
    throw EVzdbUsage("unknown option '" + argument + "' for sql");
  }
}

// The four commands that rewrite the file.
std::optional<TVzdbCommand> RewriteCommand(const std::string& name) {
  if (name == "compact") return TVzdbCommand::vcCompact;
  if (name == "passwd") return TVzdbCommand::vcPasswd;
  if (name == "settings") return TVzdbCommand::vcSettings;
  if (name == "repair") return TVzdbCommand::vcRepair;
  return std::nullopt;
}

// The options with a value (and --no-password) each command takes.
bool TakesOption(TVzdbCommand command, const std::string& option) {
  const bool password = option == "--password" || option == "--cipher";
  const bool geometry =
      option == "--page-size" || option == "--extent-pages" || option == "--max-connections";
  // info, dump, check and sql take none of these options: dump's --limit and all of sql's options
  // are handled before TakesOption is asked.
  switch (command) {
    case TVzdbCommand::vcCreate:
      return password || geometry;
    case TVzdbCommand::vcPasswd:
      // passwd and settings accept --no-password; giving it together with --password is refused
      // after the loop.
      return password || option == "--no-password";
    case TVzdbCommand::vcSettings:
      return password || geometry || option == "--no-password";
    case TVzdbCommand::vcRepair:
      // repair takes only --into, and none of the password or geometry options.
      return option == "--into";
    default:
      return false;
  }
}

}  // namespace

constexpr const char* kCreateLine =
    "  vzdb create FILE [--page-size N] [--extent-pages N] [--max-connections N]\n"
    "                   [--password P [--cipher NAME]]\n";
constexpr const char* kInfoLine = "  vzdb info FILE\n";
constexpr const char* kDumpLine = "  vzdb dump FILE TABLE [--limit N]\n";
constexpr const char* kCheckLine = "  vzdb check FILE\n";
constexpr const char* kSqlLine =
    "  vzdb sql FILE [SQL...] [-cmd COMMAND] [--header] [--csv] [--separator S]\n"
    "               [--null TEXT] [--bail]\n";
constexpr const char* kCompactLine = "  vzdb compact FILE\n";
constexpr const char* kPasswdLine =
    "  vzdb passwd FILE [--password P [--cipher NAME] | --no-password]\n";
constexpr const char* kSettingsLine =
    "  vzdb settings FILE [--page-size N] [--extent-pages N] [--max-connections N]\n"
    "                     [--password P [--cipher NAME] | --no-password]\n";
constexpr const char* kRepairLine = "  vzdb repair FILE [--into NEWFILE]\n";
// Shared by the overall usage and by the help of compact, passwd, settings and repair.
constexpr const char* kRewriteNote =
    "compact, passwd, settings and repair rewrite the file as a copy beside it that\n"
    "replaces it once complete; passwd asks for the new password on a terminal;\n"
    "repair writes what it could not keep, one line each; all four read the\n"
    "password of an encrypted file as info does.\n";
constexpr const char* kPasswordNote =
    "info, dump, check and sql read the password of an encrypted file from\n"
    "QUILLET_PASSWORD, or ask for it when standard input is a terminal.";

std::string VzdbUsage() {
  // One line per command, then the cipher list, notes on dump, check and sql, and finally the
  // rewrite and password notes.
  return std::string("Usage:\n") + kCreateLine + kInfoLine + kDumpLine + kCheckLine + kSqlLine +
         kCompactLine + kPasswdLine + kSettingsLine + kRepairLine +
         "  vzdb [COMMAND] --help, vzdb --version\n"
         "Ciphers: Rijndael_128 (default), Rijndael_256, DES_Single, DES_Triple, Blowfish,\n"
         "         Twofish_128, Twofish_256, Square\n"
         "dump writes the table's rows as tab-separated UTF-8 text; check reports every\n"
         "inconsistency it finds (exit status 1 when there is one, 3 when there is no such\n"
         "file) and never writes.\n"
         "sql runs SQL from the arguments or standard input (statements end with \";\";\n"
         "interactive on a terminal, .help lists the dot commands); a missing FILE is\n"
         "created by the first statement that changes something. Exit status 1 when a\n"
         "statement failed; --bail stops at the first.\n" +
         kRewriteNote + kPasswordNote;
}

// Help for one command; the four rewriting commands share a single text that covers all of them.
std::string VzdbCommandUsage(TVzdbCommand command) {
  switch (command) {
    case TVzdbCommand::vcCreate:
      return std::string("Usage:\n") + kCreateLine +
             "Creates an empty database file; an existing file is never replaced.\n"
             "  --page-size N        bytes a page (64 to 65535, default 4096)\n"
             "  --extent-pages N     pages the file grows by (default 8)\n"
             "  --max-connections N  sessions at a time (default 500)\n"
             "  --password P         encrypts the file with password P\n"
             "  --cipher NAME        Rijndael_128 (default), Rijndael_256, DES_Single,\n"
             "                       DES_Triple, Blowfish, Twofish_128, Twofish_256, Square";
    case TVzdbCommand::vcInfo:
      return std::string("Usage:\n") + kInfoLine +
             "Shows the file's settings, its tables and their sizes.\n" + kPasswordNote;
    case TVzdbCommand::vcDump:
      return std::string("Usage:\n") + kDumpLine +
             "Writes the table's rows in storage order as tab-separated UTF-8 text, column\n"
             "names first; --limit N stops after N rows.\n" +
             kPasswordNote;
    case TVzdbCommand::vcCheck:
      return std::string("Usage:\n") + kCheckLine +
             "Reads the whole file and prints one line per inconsistency, then a summary; it\n"
             "never writes. Exit status 0 when the file is sound, 1 when it found something,\n"
             "2 for a usage mistake, 3 when there is no such file.\n" +
             kPasswordNote;
    case TVzdbCommand::vcSql:
      return std::string("Usage:\n") + kSqlLine +
             "Runs each SQL argument in turn (statements end with \";\", a dot command takes a\n"
             "whole argument), or else standard input; interactive on a terminal.\n"
             "  -cmd COMMAND     runs COMMAND first (any number, in order)\n"
             "  --header         column names before the rows\n"
             "  --csv            rows as CSV (RFC 4180)\n"
             "  --separator S    S between values\n"
             "  --null TEXT      TEXT for NULL\n"
             "  --bail           stop at the first failure\n"
             "  --version        the program's version\n"
             "A missing FILE is created by the first statement that changes something.\n"
             "\".help\" in the shell lists the dot commands.\n" +
             kPasswordNote;
    case TVzdbCommand::vcCompact:
    case TVzdbCommand::vcPasswd:
    case TVzdbCommand::vcSettings:
    case TVzdbCommand::vcRepair:
      return std::string("Usage:\n") + kCompactLine + kPasswdLine + kSettingsLine + kRepairLine +
             kRewriteNote + kPasswordNote;
  }
  // Reached only by a value outside the named commands.
  return VzdbUsage();
}

std::string VzdbVersion() { return "vzdb 1.0"; }

std::string CipherName(uint8_t cryptoAlgorithm) {
  // A byte past the end of the table is shown as unknown (N); for example, 9 gives unknown (9).
  if (cryptoAlgorithm < kCipherNames.size()) return std::string(kCipherNames[cryptoAlgorithm]);
  return "unknown (" + std::to_string(cryptoAlgorithm) + ")";
}

std::optional<TVZCryptoAlgorithm> CipherFromName(std::string_view name) {
  for (size_t i = 0; i < kCipherNames.size(); ++i) {
    if (SameText(name, kCipherNames[i])) return static_cast<TVZCryptoAlgorithm>(i);
  }
  return std::nullopt;
}

TVzdbOptions ParseVzdbOptions(const std::vector<std::string>& arguments) {
  // An empty command line is a usage mistake, not a request for help.
  if (arguments.empty()) throw EVzdbUsage("no command given");
  TVzdbOptions options;
  // help and version are recognised here only as the first argument. A later --help is found by
  // the scan below, and a later --version is taken only by sql.
  if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    options.Help = true;
    return options;
  }
  if (arguments[0] == "--version") {
    options.Version = true;
    return options;
  }
  options.CommandNamed = true;
  if (arguments[0] == "create") {
    options.Command = TVzdbCommand::vcCreate;
  } else if (arguments[0] == "info") {
    options.Command = TVzdbCommand::vcInfo;
  } else if (arguments[0] == "dump") {
    options.Command = TVzdbCommand::vcDump;
  } else if (arguments[0] == "check") {
    options.Command = TVzdbCommand::vcCheck;
  } else if (arguments[0] == "sql") {
    options.Command = TVzdbCommand::vcSql;
  } else if (const auto rewrite = RewriteCommand(arguments[0])) {
    options.Command = *rewrite;
  } else {
    throw EVzdbUsage("unknown command '" + arguments[0] + "'");
  }
  // Asking for help is never a usage mistake, whatever else the line holds.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help" || arguments[i] == "-h") {
      options.Help = true;
      return options;
    }
  }
  bool cipherGiven = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Positional arguments are anything not starting with -, a lone -, and, for commands other
    // than sql, single-dash words such as -5. So only sql has single-dash options, such as -cmd.
    if (!argument.starts_with("-") || argument == "-" ||
        (options.Command != TVzdbCommand::vcSql && !argument.starts_with("--"))) {
      // The first positional argument is the file. After it, sql collects SQL text and dump takes
      // one table name; any other command refuses a second file.
      if (options.FileName.empty()) {
        options.FileName = argument;
      } else if (options.Command == TVzdbCommand::vcSql) {
        options.Sql.push_back(argument);
      } else if (options.Command != TVzdbCommand::vcDump) {
        throw EVzdbUsage("more than one file named");
      } else if (options.TableName.empty()) {
        options.TableName = argument;
      } else {
        throw EVzdbUsage("unexpected argument '" + argument + "'");
      }
      continue;
    }
    // --limit belongs to dump alone and accepts 0 to INT32_MAX.
    if (options.Command == TVzdbCommand::vcDump && argument == "--limit") {
      if (i + 1 >= arguments.size()) throw EVzdbUsage(argument + " needs a value");
      options.Limit = ParseNumber(argument, arguments[++i], 0, INT32_MAX);
      continue;
    }
    if (options.Command == TVzdbCommand::vcSql) {
      ParseSqlOption(arguments, i, options);
      continue;
    }
    if (!TakesOption(options.Command, argument))
      throw EVzdbUsage("unknown option '" + argument + "' for " + arguments[0]);
    // --no-password takes no value, so it is handled before a value is read.
    if (argument == "--no-password") {
      options.NoPassword = true;
      continue;
    }
    // Every remaining option needs a value; for example, --password as the last argument fails
    // here.
    if (i + 1 >= arguments.size()) throw EVzdbUsage(argument + " needs a value");
    const std::string& value = arguments[++i];
    if (argument == "--page-size") {
      options.PageSize = ParseNumber(argument, value, 64, 65535);
      // The Given flags tell an explicit value from the default.
      options.PageSizeGiven = true;
    } else if (argument == "--extent-pages") {
      options.ExtentPages = ParseNumber(argument, value, 1, 65535);
      options.ExtentPagesGiven = true;
    } else if (argument == "--max-connections") {
      options.MaxConnections = ParseNumber(argument, value, 1, 100000);
      options.MaxConnectionsGiven = true;
    } else if (argument == "--into") {
      options.Into = value;
    } else if (argument == "--password") {
      if (value.empty()) throw EVzdbUsage("--password needs a non-empty value");
      options.Password = value;
    } else if (argument == "--cipher") {
      // Cipher names match regardless of case, as in blowfish.
      const std::optional<TVZCryptoAlgorithm> cipher = CipherFromName(value);
      if (!cipher) throw EVzdbUsage("unknown cipher '" + value + "'");
      options.Cipher = *cipher;
      cipherGiven = true;
    } else {
      throw EVzdbUsage("unknown option '" + argument + "'");
    }
  }
  // Only sql can set Version here, so vzdb sql --version needs no file.
  if (options.Version) return options;
  if (options.FileName.empty()) throw EVzdbUsage("no database file named");
  if (options.Command == TVzdbCommand::vcDump && options.TableName.empty())
    throw EVzdbUsage("no table named");
  // These checks run after the loop, so --cipher may come before or after --password.
  if (cipherGiven && !options.Password) throw EVzdbUsage("--cipher needs --password");
  if (options.NoPassword && options.Password)
    throw EVzdbUsage("--password and --no-password exclude each other");
  options.CipherGiven = cipherGiven;
  return options;
}

}  // namespace vz
