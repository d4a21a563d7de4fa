/*
 * Keeps the table's current-index choice as one text plus the FByFields flag, which says whether
 * that text is an index name or a column list as SplitNames reads it, and pushes the choice to the
 * cursor. Choose stores a new choice and, on an open table, applies it through ApplyTo and moves
 * to the first row. ApplyTo resolves a column list by scanning the cursor's index definitions for
 * one with exactly those columns in that order. FindOrCreateIndex, IndexExists and ApplyDistinct
 * convert names with Ansi and give each column the default case and order words when none are
 * passed; ApplyDistinct then stores the found index as the choice, by name.
 */
#include "access/components/table_current_index.h"

#include "access/components/table.h"
#include "access/components/table_text.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"

namespace vz {
namespace {

using table_text::Ansi;
using table_text::SplitNames;
using table_text::Utf8;

// The words of an index list; an empty one gives every column `word`.
std::vector<std::string> WordsFor(const std::vector<std::string>& fieldNames,
                                  const std::vector<std::string>& words, const char* word) {
  // A non-empty list is passed on unchanged, even when its length differs from fieldNames; only an
  // empty one is filled, e.g. three fields and no words gives {"ASC","ASC","ASC"}.
  if (!words.empty()) return words;
  return std::vector<std::string>(fieldNames.size(), word);
}

}  // namespace

const std::string& TVZTableCurrentIndex::GetIndexName() const {
  // Both getters read the same FText, and only the one matching FByFields returns it; the other
  // returns a static empty string so that it can still return a reference.
  static const std::string none;
  return FByFields ? none : FText;
}

const std::string& TVZTableCurrentIndex::GetIndexFieldNames() const {
  static const std::string none;
  return FByFields ? FText : none;
}

void TVZTableCurrentIndex::SetIndexName(const std::string& indexName) { Choose(indexName, false); }

void TVZTableCurrentIndex::SetIndexFieldNames(const std::string& fieldNames) {
  Choose(fieldNames, true);
}

void TVZTableCurrentIndex::Choose(const std::string& text, bool byFields) {
  // The check comes before FText changes, so if it throws, the old choice stays in place.
  if (FTable.GetActive()) FTable.CheckBrowseMode();
  FText = text;
  FByFields = byFields;
  // On a closed table the choice is only stored here.
  if (FTable.GetActive()) {
    ApplyTo(*FTable.GetHandle());
    FTable.First();
  }
}

void TVZTableCurrentIndex::ApplyTo(TVZCursor& cursor) const {
  if (FText.empty()) {
    cursor.SetIndexName({});
    return;
  }
  if (!FByFields) {
    cursor.SetIndexName(Ansi(FText));
    // A name the cursor does not know leaves its index ID at -1, which becomes error 10325.
    if (cursor.GetIndexID() == -1) throw EVZException(10325, "Cannot find index %s", {FText});
    return;
  }
  const std::vector<std::string> names = SplitNames(FText);
  for (int32_t i = 0; i < cursor.GetIndexDefs().GetCount(); ++i) {
    const TVZIndexDef& index = cursor.GetIndexDefs().GetIndexDef(i);
    // Only indexes with exactly as many columns as listed are considered, so "a" does not match an
    // index on a and b.
    if (index.GetColumnCount() != static_cast<int32_t>(names.size())) continue;
    bool same = true;
    for (int32_t c = 0; c < index.GetColumnCount() && same; ++c) {
      // Columns are compared position by position with SameObjectName, so "b;a" does not match an
      // index on a then b. The first matching index in definition order wins.
      same = SameObjectName(index.GetIndexColumn(c).FFieldName, Ansi(names[c]));
    }
    if (same) {
      cursor.SetIndexName(index.FName);
      return;
    }
  }
  throw EVZException(10325, "Cannot find index %s", {FText});
}

std::string TVZTableCurrentIndex::FindOrCreateIndex(
    const std::vector<std::string>& fieldNames, const std::vector<std::string>& ascDescList,
    bool& isCreated, const std::vector<std::string>& caseSensitivityList) {
  TVZCursor* cursor = FTable.GetHandle();
  if (cursor == nullptr) throw EVZException(10311, "Nil pointer occured");
  std::vector<std::string> names;
  for (const std::string& name : fieldNames) names.push_back(Ansi(name));
  std::string indexName;
  // The engine fills indexName and isCreated; the name comes back in its encoding and is converted
  // with Utf8 for the caller.
  cursor->FindOrCreateIndex(names, indexName, isCreated,
                            WordsFor(names, caseSensitivityList, "CASE"),
                            WordsFor(names, ascDescList, "ASC"));
  return Utf8(indexName);
}

bool TVZTableCurrentIndex::IndexExists(const std::vector<std::string>& fieldNames,
                                       const std::vector<std::string>& ascDescList,
                                       const std::vector<std::string>& caseSensitivityList) {
  TVZCursor* cursor = FTable.GetHandle();
  if (cursor == nullptr) throw EVZException(10514, "Nil pointer occured");
  std::vector<std::string> names;
  for (const std::string& name : fieldNames) names.push_back(Ansi(name));
  return cursor->IndexExists(names, WordsFor(names, caseSensitivityList, "CASE"),
                             WordsFor(names, ascDescList, "ASC"));
}

void TVZTableCurrentIndex::ApplyDistinct(const std::vector<std::string>& fieldNames,
                                         const std::vector<std::string>& ascDescList,
                                         const std::vector<std::string>& caseSensitivityList) {
  TVZCursor* cursor = FTable.GetHandle();
  if (cursor == nullptr) throw EVZException(10319, "Nil pointer occured");
  FTable.CheckBrowseMode();
  bool isCreated = false;
  const std::string indexName =
      FindOrCreateIndex(fieldNames, ascDescList, isCreated, caseSensitivityList);
  cursor->SetIndexName(Ansi(indexName));
  // The distinct filter works on the first fieldNames.size() columns of the index just made
  // current.
  cursor->ApplyDistinct(static_cast<int32_t>(fieldNames.size()));
  // The choice is stored by name, so GetIndexName now reports this index and GetIndexFieldNames
  // reports empty.
  FText = indexName;
  FByFields = false;
  FTable.First();
}

}  // namespace vz
