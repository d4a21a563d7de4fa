/*
 * Keeps the database's table list in memory and mirrors it into a transacted file of the system
 * session. Each entry is a 256-byte name field (a length byte, then the name bytes) followed by
 * the table ID and three page numbers as Int32 values. Load replaces the in-memory list from the
 * file and Save replaces the file from the list. Adding, removing and renaming change memory only
 * until Save. Lookups by name ignore ASCII case and find the first match.
 */
#include "storage/system_files/table_list_file.h"

#include <algorithm>
#include <array>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {
namespace {

constexpr int32_t kSession = TVZPageManager::kSystemSessionID;
constexpr size_t kNameField = 256;

// Messages are UTF-8; names are ANSI text.
std::string MessageName(const std::string& name) { return Utf16ToUtf8(AnsiToUnicode(name)); }

// Names are stored cut to kMaxNameLength bytes, so both adding and renaming keep the cut form.
std::string CutName(const std::string& name) {
  return name.substr(0, TVZTableListItem::kMaxNameLength);
}

}  // namespace

TVZTableListFile::TVZTableListFile(TVZPageManager& pageManager)
    : FHandle(pageManager, TVZPageType::ptTableList) {}

int32_t TVZTableListFile::CreateFile() {
  FHandle.CreateFile(kSession);
  FTableList.clear();
  return FHandle.GetStartPageNo();
}

void TVZTableListFile::OpenFile(int32_t startPageNo) {
  // A second open is refused. CloseFile resets the handle and empties the list.
  if (FHandle.IsOpened()) throw EVZException(30393, "Table list file already opened.");
  FHandle.OpenFile(startPageNo);
}

void TVZTableListFile::CloseFile() {
  FHandle.CloseFile();
  FTableList.clear();
}

void TVZTableListFile::Load() {
  const std::vector<uint8_t> content = FHandle.ReadContent(kSession);
  RequireWholeEntries(content.size(), TVZTableListItem::kSize, "table list");
  FTableList.clear();
  TByteReader reader(content);
  while (reader.Remaining() >= TVZTableListItem::kSize) {
    std::array<uint8_t, kNameField> name{};
    reader.ReadBytes(name);
    TVZTableListItem item;
    // The length byte tops at 255, so 1 + name[0] never passes the 256-byte field.
    item.TableName.assign(name.begin() + 1, name.begin() + 1 + name[0]);
    item.TableID = static_cast<int32_t>(reader.ReadFixed32());
    item.MetaDataFilePageNo = static_cast<int32_t>(reader.ReadFixed32());
    item.MostUpdatedFilePageNo = static_cast<int32_t>(reader.ReadFixed32());
    item.LocksFilePageNo = static_cast<int32_t>(reader.ReadFixed32());
    FTableList.push_back(std::move(item));
  }
}

void TVZTableListFile::Save() {
  // Zero-filled, so the name bytes after the length are stored as zeros.
  std::vector<uint8_t> content(FTableList.size() * TVZTableListItem::kSize, 0);
  TByteWriter writer(content);
  for (const TVZTableListItem& item : FTableList) {
    const std::string name = CutName(item.TableName);
    std::array<uint8_t, kNameField> nameField{};
    nameField[0] = static_cast<uint8_t>(name.size());
    std::ranges::copy(name, nameField.begin() + 1);
    writer.WriteBytes(nameField);
    writer.WriteFixed32(static_cast<uint32_t>(item.TableID));
    writer.WriteFixed32(static_cast<uint32_t>(item.MetaDataFilePageNo));
    writer.WriteFixed32(static_cast<uint32_t>(item.MostUpdatedFilePageNo));
    writer.WriteFixed32(static_cast<uint32_t>(item.LocksFilePageNo));
  }
  FHandle.WriteFile(kSession, content.data(), static_cast<int32_t>(content.size()));
}

// Returns the position in the list, or -1. Equal names differing only in ASCII case match.
int TVZTableListFile::FindTable(const std::string& tableName) const {
  for (size_t i = 0; i < FTableList.size(); ++i) {
    if (EqualsIgnoreAsciiCase(FTableList[i].TableName, tableName)) return static_cast<int>(i);
  }
  return -1;
}

// Callers choose the error: 30396 for opening, 30405 for removing, 30397 for renaming.
size_t TVZTableListFile::RequireTable(const std::string& tableName, int32_t errorCode) const {
  const int index = FindTable(tableName);
  if (index < 0) throw EVZException(errorCode, "Table '%s' not exists.", {MessageName(tableName)});
  return static_cast<size_t>(index);
}

void TVZTableListFile::AddTable(int32_t tableID, const std::string& tableName,
                                int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo,
                                int32_t locksFilePageNo) {
  if (FindTable(tableName) >= 0) {
    throw EVZException(30395, "Cannot create table. Table '%s' already exists",
                       {MessageName(tableName)});
  }
  FTableList.push_back(
      {CutName(tableName), tableID, metadataFilePageNo, mostUpdatedFilePageNo, locksFilePageNo});
}

TVZTableListItem TVZTableListFile::OpenTable(const std::string& tableName) const {
  return FTableList[RequireTable(tableName, 30396)];
}

void TVZTableListFile::RemoveTable(const std::string& tableName) {
  // Erasing shifts later entries, so positions from FindTable are stale after this call.
  FTableList.erase(FTableList.begin() + static_cast<ptrdiff_t>(RequireTable(tableName, 30405)));
}

void TVZTableListFile::RenameTable(const std::string& tableName, const std::string& newTableName) {
  const size_t index = RequireTable(tableName, 30397);
  // Two entries of one name would leave one of the tables unreachable.
  const int other = FindTable(newTableName);
  // Finding the entry itself is allowed, so a case-only rename such as "Orders" to "ORDERS"
  // passes.
  if (other >= 0 && static_cast<size_t>(other) != index) {
    throw EVZException(30398, "Cannot rename table. Table '%s' already exists",
                       {MessageName(newTableName)});
  }
  FTableList[index].TableName = CutName(newTableName);
}

bool TVZTableListFile::TableExists(const std::string& tableName) const {
  return FindTable(tableName) >= 0;
}

void TVZTableListFile::GetTablesList(std::vector<std::string>& list) {
  // Reloading first discards unsaved additions, removals and renames.
  Load();
  list.clear();
  for (const TVZTableListItem& item : FTableList) list.push_back(item.TableName);
}

}  // namespace vz
