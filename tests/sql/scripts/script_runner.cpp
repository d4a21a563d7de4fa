// Runs the cases of one SQL script file (format in README.md) and compares standard
// output, standard error and exit status exactly. Each case runs in a fresh folder with a
// controlled environment. Prints every difference and exits with 1 when a case fails.
//
//   sql_script_runner --program NAME=PATH ... SCRIPT
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One case of the script. Line is the line of its "## case:" marker. Setup commands run in order
// before Run. Files are paths relative to the case folder, each with its content. Environment
// holds NAME=VALUE entries added for every command of the case. Run is "vzdb sql test.db" unless a
// "## run:" marker replaces it.
struct TCase {
  std::string Title;
  int Line = 0;
  std::vector<std::string> Setup;
  std::vector<std::pair<std::string, std::string>> Files;
  std::vector<std::string> Environment;
  std::string Run = "vzdb sql test.db";
  std::string Stdin;
  std::string Stdout;
  std::string Stderr;
  int Exit = 0;
};

struct TOutcome {
  std::string Stdout;
  std::string Stderr;
  // Stays -1 until Execute fills it. A child ended by a signal is reported as 128 plus the signal
  // number.
  int Exit = -1;
};

[[noreturn]] void Die(const std::string& message) {
  std::cerr << "sql_script_runner: " << message << "\n";
  // Status 2 marks a broken script or a runner error, apart from the 1 that failing cases give.
  std::exit(2);
}

// \t \r \n \0 \\ in an escaped section.
std::string Unescape(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    // A backslash at the very end of a line is kept as it is. Any other escaped character, such as
    // "\x", gives that character alone, here "x".
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    const char c = line[++i];
    text += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
  }
  return text;
}

// A section's lines: trailing blank lines dropped, each line ended by a line break.
std::string Content(std::vector<std::string> lines, bool escaped) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  // Every kept line ends with "\n", so a section holding "ok" expects "ok\n", and an empty section
  // expects "".
  for (const std::string& line : lines) text += (escaped ? Unescape(line) : line) + "\n";
  return text;
}

// Lines starting with "## " are markers, and each marker closes the open section first. Only "## "
// ends a section, so "#" lines and blank lines inside one are content; trailing blank lines are
// trimmed later by Content. Every marker except "case" needs a case before it. A second section of
// the same stream replaces the first.
std::vector<TCase> ReadScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path);
  std::vector<TCase> cases;
  std::string line, section;
  bool escaped = false;
  std::vector<std::string> lines;
  int lineNo = 0;
  // Stores the collected lines in the field named by section. File text goes to the entry pushed
  // when its marker was read.
  auto close = [&] {
    if (section.empty()) return;
    TCase& current = cases.back();
    const std::string text = Content(lines, escaped);
    if (section == "stdin") current.Stdin = text;
    if (section == "stdout") current.Stdout = text;
    if (section == "stderr") current.Stderr = text;
    if (section == "file") current.Files.back().second = text;
    section.clear();
    lines.clear();
  };
  while (std::getline(in, line)) {
    lineNo++;
    if (!line.starts_with("## ")) {
      if (!section.empty()) {
        lines.push_back(line);
      } else if (!line.empty() && !line.starts_with("#")) {
        Die(path + ":" + std::to_string(lineNo) + ": text outside a section");
      }
      continue;
    }
    close();
    const std::string marker = line.substr(3);
    const size_t colon = marker.find(": ");
    const std::string key = colon == std::string::npos ? marker : marker.substr(0, colon);
    // "## exit: 3" gives the key "exit" and the value "3". "## stdout escaped" has no ": ", so the
    // whole marker is the key and the value is empty.
    const std::string value = colon == std::string::npos ? "" : marker.substr(colon + 2);
    if (key == "case") {
      cases.push_back({});
      cases.back().Title = value;
      cases.back().Line = lineNo;
      continue;
    }
    if (cases.empty()) Die(path + ":" + std::to_string(lineNo) + ": no '## case:' before this");
    TCase& current = cases.back();
    if (key == "setup") {
      current.Setup.push_back(value);
    } else if (key == "run") {
      current.Run = value;
    } else if (key == "env") {
      current.Environment.push_back(value);
    } else if (key == "exit") {
      current.Exit = std::stoi(value);
    } else if (key == "file" || key == "file escaped") {
      current.Files.emplace_back(value, "");
      section = "file";
      escaped = key == "file escaped";
    } else if (key == "stdin" || key == "stdout" || key == "stderr" || key == "stdin escaped" ||
               key == "stdout escaped" || key == "stderr escaped") {
      escaped = key.ends_with(" escaped");
      // "stdout escaped" gives the section "stdout" with escaping on.
      section = key.substr(0, key.find(' '));
    } else {
      Die(path + ":" + std::to_string(lineNo) + ": unknown marker '" + line + "'");
    }
  }
  close();
  return cases;
}

// Blanks separate words; '...' is literal, "..." takes \" \\ \n \t.
std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    // Set even for a quote, so '' alone gives an empty word. Quotes join the text next to them, so
    // a'b c'd is the single word "ab cd". An unclosed quote runs to the end of the command.
    inWord = true;
    if (c == '\'') {
      while (++i < command.size() && command[i] != '\'') word += command[i];
    } else if (c == '"') {
      while (++i < command.size() && command[i] != '"') {
        if (command[i] == '\\' && i + 1 < command.size()) {
          const char e = command[++i];
          // "\\" and "\"" give the bare character. A backslash in the last position is kept as it
          // is.
          word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          word += command[i];
        }
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Reads in binary mode, so the bytes are compared exactly as the program wrote them.
  text << in.rdbuf();
  return text.str();
}

class TRunner {
 public:
  // Maps each name used as a command's first word to the path of its executable; no other program
  // can be run.
  explicit TRunner(std::map<std::string, std::string> programs) : FPrograms(std::move(programs)) {}

  // Runs `command` in `folder` with standard input from `stdinText`.
  TOutcome Execute(const std::string& command, const fs::path& folder, const fs::path& scratch,
                   const std::string& stdinText, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> words = Words(command);
    if (words.empty()) Die("empty command");
    const auto program = FPrograms.find(words[0]);
    if (program == FPrograms.end()) Die("unknown program '" + words[0] + "'");
    // execve does not search PATH, so the first word is replaced by the mapped path.
    words[0] = program->second;
    // Standard input and the captured output files live in the scratch folder, beside the case
    // folder and not inside it, so they never appear among the case's files.
    std::ofstream(scratch / "stdin", std::ios::binary) << stdinText;

    // The environment is built anew. PATH is fixed, HOME is the scratch folder, the config home is
    // a fixed path outside it, and only TMPDIR and the sanitizer options are taken from the
    // runner. The case's own entries come last.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + scratch.string(),
                                            "XDG_CONFIG_HOME=/nonexistent-quillet"};
    for (const char* name : {"TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name))
        environment.push_back(std::string(name) + "=" + value);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());

    const pid_t pid = fork();
    if (pid < 0) Die("fork failed");
    // The child exits with 126 when the redirection files or the case folder cannot be opened, and
    // with 127 when execve fails. _exit skips the parent's exit handlers and stream buffers, which
    // the child holds copies of.
    if (pid == 0) {
      const int in = open((scratch / "stdin").c_str(), O_RDONLY);
      const int out = open((scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      std::vector<char*> argv, envp;
      // The pointers come from the copied strings, which stay alive until execve replaces the
      // process.
      for (auto& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      for (auto& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    // The child's output is read back from the files only after it has ended.
    waitpid(pid, &status, 0);
    return {ReadFile(scratch / "stdout"), ReadFile(scratch / "stderr"),
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
  }

  // True when the case gives what it expects; prints the differences otherwise.
  bool RunCase(const std::string& script, const TCase& testCase) {
    std::string pattern = (fs::temp_directory_path() / "ql-sql-script-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Die("mkdtemp failed");
    const fs::path scratch = pattern, folder = scratch / "case";
    fs::create_directory(folder);
    const std::string where = script + ":" + std::to_string(testCase.Line) + ": " + testCase.Title;
    bool passed = true;
    for (const auto& [name, content] : testCase.Files) {
      fs::create_directories((folder / name).parent_path());
      std::ofstream(folder / name, std::ios::binary) << content;
    }
    for (const std::string& setup : testCase.Setup) {
      const TOutcome outcome = Execute(setup, folder, scratch, "", testCase.Environment);
      if (outcome.Exit != 0) {
        std::cout << where << "\n  setup '" << setup << "' failed (" << outcome.Exit << "):\n"
                  << outcome.Stdout << outcome.Stderr;
        passed = false;
      }
    }
    if (passed) {
      const TOutcome outcome =
          Execute(testCase.Run, folder, scratch, testCase.Stdin, testCase.Environment);
      auto compare = [&](const char* stream, const std::string& expected,
                         const std::string& actual) {
        if (expected == actual) return;
        // The case header is printed once, before the first difference.
        if (passed) std::cout << where << "\n";
        std::cout << "  " << stream << " expected:\n"
                  << expected << "  " << stream << " actual:\n"
                  << actual;
        passed = false;
      };
      compare("stdout", testCase.Stdout, outcome.Stdout);
      compare("stderr", testCase.Stderr, outcome.Stderr);
      // The exit status is compared as text ending in a line break, so its report reads like the
      // streams' reports.
      compare("exit", std::to_string(testCase.Exit) + "\n", std::to_string(outcome.Exit) + "\n");
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return passed;
  }

 private:
  std::map<std::string, std::string> FPrograms;
};

}  // namespace

// Each "--program NAME=PATH" adds a mapping, and a later one for the same NAME replaces the
// earlier. The first other argument is the script, and a second one is a usage error. A
// "--program" with nothing after it is taken as a plain argument.
int main(int argc, char** argv) {
  std::map<std::string, std::string> programs;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--program" && i + 1 < argc) {
      const std::string entry = argv[++i];
      const size_t equals = entry.find('=');
      if (equals == std::string::npos) Die("--program needs NAME=PATH");
      programs[entry.substr(0, equals)] = entry.substr(equals + 1);
    } else if (script.empty()) {
      script = argument;
    } else {
      Die("usage: sql_script_runner --program NAME=PATH ... SCRIPT");
    }
  }
  if (script.empty()) Die("no script named");
  const std::vector<TCase> cases = ReadScript(script);
  if (cases.empty()) Die(script + " holds no case");
  TRunner runner(programs);
  int failed = 0;
  for (const TCase& testCase : cases) {
    if (!runner.RunCase(script, testCase)) failed++;
  }
  // The summary is printed even when every case passes. Exit 1 means at least one case failed.
  std::cout << cases.size() - failed << " of " << cases.size() << " cases passed\n";
  return failed == 0 ? 0 : 1;
}
