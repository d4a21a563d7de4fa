/*
 * Holds a processing instruction's target and data and writes them as "<?target data?>" without
 * escaping the data, after any indentation the stream calls for.
 */
#include "xml/xml_processing_instruction.h"

namespace vz {

TXMLProcessingInstruction::TXMLProcessingInstruction(TXMLDocument& ownerDocument,
                                                     std::u16string_view target,
                                                     std::u16string_view data)
    : TXMLNode(&ownerDocument, TXMLNodeType::ntProcessingInstruction),
      FTarget(target),
      FData(data) {}

void TXMLProcessingInstruction::WriteToStream(IUnicodeWriteStream& outputStream) {
  outputStream.WriteIndentation(false);
  outputStream.WriteString(u"<?");
  outputStream.WriteString(FTarget);
  outputStream.WriteString(u" ");
  outputStream.WriteString(FData);
  outputStream.WriteString(u"?>");
}

}  // namespace vz
