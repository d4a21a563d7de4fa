// How the SQL shell words a failing statement's error. The engine counts positions from
// the statement's first character; a script's reader wants the line of the script.
#pragma once

#include <cstddef>
#include <string>

namespace vz {

// `message` with every "at line N, column M" moved by where the statement starts in its
// input (line and column, 1-based); false when the message names no position.
bool MoveErrorPositions(std::string& message, size_t statementLine, size_t statementColumn);

// The first line of a statement as an error shows it, cut to a readable length.
std::string StatementFirstLine(const std::string& statement);

// For an engine error "Not implemented yet" (30500): says in words that the statement (its
// leading keywords) is not supported yet, the engine's message kept after it.
std::string NotSupportedText(const std::string& statement, const std::string& message);

}  // namespace vz
