/*
 * Turns a query's SQL text into the form the engine takes: each parameter marker is replaced by
 * "?" and its name is collected, while quoted text and "::" are copied through untouched.
 */
#include "access/query/param_scan.h"

namespace vz {

namespace {

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

bool EndsName(char c) {
  return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n';
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement is never scanned again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

const std::string kQuotedColon = "\":\"";
const std::string kCutColonMarker = "\"<cut colon>\"";

}  // namespace

TVZParamScan ScanParams(const std::string& sql) {
  TVZParamScan scan;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (IsQuote(c)) {
      const size_t close = sql.find(c, i + 1);
      if (close == std::string::npos) return scan;
      scan.Text.append(sql, i, close + 1 - i);
      i = close + 1;
      continue;
    }
    if (c != ':') {
      scan.Text += c;
      i++;
      continue;
    }
    if (i + 1 < sql.size() && sql[i + 1] == ':') {
      scan.Text += "::";
      i += 2;
      continue;
    }
    scan.Text += '?';
    i++;
    // A quoted name runs to the next copy of the same quote character, or to the end of the text
    // when it is never closed, and the quotes are not part of the name; :"my name" gives "?" and
    // the name my name.
    if (i < sql.size() && IsQuote(sql[i])) {
      const char quote = sql[i];
      size_t close = sql.find(quote, i + 1);
      if (close == std::string::npos) close = sql.size();
      scan.Names.push_back(sql.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    const size_t start = i;
    while (i < sql.size() && !EndsName(sql[i])) i++;
    scan.Names.push_back(sql.substr(start, i - start));
  }
  return scan;
}

TVZParamScan ScanQueryParams(const std::string& sql) {
  std::string cut = sql;
  // For "x":"y" the colon is kept: after the cut the scan sees "x", plain text and "y", rather
  // than a marker named y.
  ReplaceAll(cut, kQuotedColon, kCutColonMarker);
  TVZParamScan scan = ScanParams(cut);
  ReplaceAll(scan.Text, kCutColonMarker, kQuotedColon);
  return scan;
}

}  // namespace vz
