// Questions and notices for a person at the terminal: the console side of the dialogs the
// database component asks for (yes/no questions, information and warning messages).
// There is a terminal when standard input is one; the texts go to the controlling
// terminal (/dev/tty), never to standard output, which belongs to the program's report.
#pragma once

#include <string_view>

namespace vz {

bool HasTerminal();
// Asks the question and reads one line; true only for an answer starting with "y" or
// "Y". Without a terminal, or when no answer can be read, the answer is No.
bool AskYesNoOnTerminal(std::string_view question);
// Writes "<caption>: <text>" to the terminal; dropped without one.
void ShowOnTerminal(std::string_view caption, std::string_view text);

}  // namespace vz
