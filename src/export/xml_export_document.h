// The export's XML document: the declaration <?xml version="1.0" encoding="UTF-8"?>, the
// document element "Quillet", and per row a "record" with its "DateTime" and "Text". The
// whole tree is built in memory and then saved indented, UTF-8 without byte-order mark.
#pragma once

#include <string>

#include "export/export_row_source.h"
#include "xml/xml_interfaces.h"

namespace vz {

class TXmlExportDocument {
 public:
  TXmlExportDocument();

  // A NULL date-time is written as the zero date-time 1899-12-30T00:00:00, a NULL text as
  // an empty "Text". Characters that XML 1.0 cannot carry at all (control characters other
  // than tab and line breaks, U+FFFE, U+FFFF) become "?", so every reader accepts the file.
  void AddRow(const TExportRow& row);
  void SaveToStream(TOutputStream& stream);

 private:
  TXMLRef<IXMLDocument> FDocument;
  TXMLRef<IXMLElement> FRoot;
  std::u16string FScratch;
};

}  // namespace vz
