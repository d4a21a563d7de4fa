/*
 * Saves documents through SaveToFile and the GetXMLFormatted methods and checks the exact bytes.
 * The checks cover the declaration line, CR LF line breaks, two blanks of indent per level under
 * ofIndent and none under ofFlat, and escaping. The encoding comes from the last top-level
 * processing instruction when its target is xml; otherwise output is UTF-8. Each saved file is
 * also handed to an external XML parser through XmlLintErrors, which must report nothing unless
 * the case writes no document. Other tests cover every encoding SaveToFile knows, large buffered
 * output, and the errors for a nameless attribute and a file that cannot be created.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/file_output_stream.h"
#include "support/temp_folder.h"
#include "xml/o_text_writer.h"
#include "xml/xml_encoding.h"
#include "xml/xml_exception.h"
#include "xml_test_support.h"

namespace vz {
namespace {

using test::BuildExportDocument;
using test::ReadFileBytes;
using test::XmlLintErrors;

class XMLSerializationTest : public ::testing::Test {
 protected:
  // Saves through SaveToFile and returns the file's bytes; every saved file must also
  // pass a real XML parser unless the case says it is no document at all.
  std::string Save(const TXMLRef<IXMLDocument>& document, TOutputFormat format,
                   bool wellFormed = true) {
    // Numbering each save keeps files apart when one test saves several times; every path lies
    // inside FFolder.
    const std::string path = FFolder / ("saved" + std::to_string(FSaved++) + ".xml");
    document->SaveToFile(path, format);
    // For a case that is not meant to be a document, the parser is required to complain, so an
    // empty file cannot pass unnoticed.
    if (wellFormed) {
      EXPECT_EQ(XmlLintErrors(path), "") << ReadFileBytes(path);
    } else {
      EXPECT_NE(XmlLintErrors(path), "");
    }
    return ReadFileBytes(path);
  }

  test::TTempFolder FFolder;
  int FSaved = 0;
};

TEST_F(XMLSerializationTest, ExportDocumentIsWrittenByteForByte) {
  auto document = BuildExportDocument(
      {{u"2013-04-01T09:30:00", u"Call the bank"}, {u"2013-04-01T00:00:00", u"Pay \"rent\"; now"}});
  EXPECT_EQ(Save(document, TOutputFormat::ofIndent),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<Quillet>\r\n"
            "  <record>\r\n"
            "    <DateTime>2013-04-01T09:30:00</DateTime>\r\n"
            "    <Text>Call the bank</Text>\r\n"
            "  </record>\r\n"
            "  <record>\r\n"
            "    <DateTime>2013-04-01T00:00:00</DateTime>\r\n"
            "    <Text>Pay &quot;rent&quot;; now</Text>\r\n"
            "  </record>\r\n"
            "</Quillet>");
}

TEST_F(XMLSerializationTest, EmptyExportAndEmptyTextAreEmptyTags) {
  // ofIndent writes an empty element with a blank before the slash, both for an empty root and for
  // an empty Text.
  EXPECT_EQ(Save(BuildExportDocument({}), TOutputFormat::ofIndent),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Quillet />");
  EXPECT_EQ(Save(BuildExportDocument({{u"1899-12-30T00:00:00", u""}}), TOutputFormat::ofIndent),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<Quillet>\r\n"
            "  <record>\r\n"
            "    <DateTime>1899-12-30T00:00:00</DateTime>\r\n"
            "    <Text />\r\n"
            "  </record>\r\n"
            "</Quillet>");
}

// A document of a declaration (when given) and one element holding `text`.
TXMLRef<IXMLDocument> DeclaredDocument(std::u16string_view declaration, std::u16string_view text) {
  auto document = CreateXMLDocument();
  // An empty declaration adds no instruction, so the document then holds only the element.
  if (!declaration.empty()) {
    document->AppendChild(document->CreateProcessingInstruction(u"xml", declaration));
  }
  // There is no element child yet, so SetDocumentElement appends Quillet after any declaration.
  document->SetDocumentElement(document->CreateElement(u"Quillet"));
  document->GetDocumentElement()->SetText(text);
  return document;
}

TEST_F(XMLSerializationTest, LayoutEncodingAndEscapingCases) {
  // The declaration is written back as given, quote style included. ofIndent and ofFlat put CR LF
  // after it, while ofNone keeps the element on the same line.
  const std::string utf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // The utf-16 case gets the FF FE preamble, and windows-1252 maps the euro sign but turns the CJK
  // character into '?'. An unknown name falls back to UTF-8 while the declaration keeps that name,
  // and names match ignoring case. Stored text holds only LF, and every LF is written as CR LF.
  struct Case {
    const char* name;
    std::u16string declaration;
    std::u16string text;
    TOutputFormat format;
    std::string bytes;
  } cases[] = {
      {"indented empty element", u"version=\"1.0\" encoding=\"UTF-8\"", u"",
       TOutputFormat::ofIndent, utf8Declaration + "\r\n<Quillet />"},
      {"flat empty element", u"version=\"1.0\" encoding=\"UTF-8\"", u"", TOutputFormat::ofFlat,
       utf8Declaration + "\r\n<Quillet/>"},
      {"one line", u"version=\"1.0\" encoding=\"UTF-8\"", u"", TOutputFormat::ofNone,
       utf8Declaration + "<Quillet/>"},
      {"utf-16 with its preamble", u"version=\"1.0\" encoding=\"utf-16\"", u"\u00dc\u20ac",
       TOutputFormat::ofNone,
       "\xFF\xFE" + EncodeCodePage(u"<?xml version=\"1.0\" encoding=\"utf-16\"?>"
                                   u"<Quillet>\u00dc\u20ac</Quillet>",
                                   kCodePageUtf16LE)},
      {"windows-1252 in single quotes, no preamble", u"version=\"1.0\" encoding='windows-1252'",
       u"caf\u00e9 \u20ac \u65e5", TOutputFormat::ofNone,
       "<?xml version=\"1.0\" encoding='windows-1252'?><Quillet>caf\xE9 \x80 ?</Quillet>"},
      {"unknown name falls back to UTF-8", u"version=\"1.0\" encoding=\"latin-9\"", u"\u00e9",
       TOutputFormat::ofNone,
       "<?xml version=\"1.0\" encoding=\"latin-9\"?><Quillet>\xC3\xA9</Quillet>"},
      {"name compared ignoring case", u"version=\"1.0\" encoding=\"ISO-8859-1\"", u"\u00e9",
       TOutputFormat::ofNone,
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Quillet>\xE9</Quillet>"},
      {"no declaration is UTF-8", u"", u"\U0001F600", TOutputFormat::ofIndent,
       "<Quillet>\xF0\x9F\x98\x80</Quillet>"},
      {"escaping", u"", u"5 > 3 & \"x\" 'y' <z>", TOutputFormat::ofNone,
       "<Quillet>5 &gt; 3 &amp; &quot;x&quot; &apos;y&apos; &lt;z&gt;</Quillet>"},
      {"CR LF kept", u"", u"a\r\nb", TOutputFormat::ofNone, "<Quillet>a\r\nb</Quillet>"},
      {"lone CR and LF become CR LF", u"", u"a\rb\nc", TOutputFormat::ofIndent,
       "<Quillet>a\r\nb\r\nc</Quillet>"},
  };
  // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Save(DeclaredDocument(c.declaration, c.text), c.format), c.bytes);
  }
}

TEST_F(XMLSerializationTest, EmptyDocumentGivesAnEmptyFile) {
  // A document with no children writes zero bytes, which the parser rejects, hence wellFormed
  // false.
  EXPECT_EQ(Save(CreateXMLDocument(), TOutputFormat::ofIndent, /*wellFormed=*/false), "");
  // A declaration that asks for a preamble writes none without text either.
  auto document = CreateXMLDocument();
  document->AppendChild(document->CreateProcessingInstruction(u"other", u"encoding=\"utf-16\""));
  // Taking the instruction out again leaves the document with no nodes, so the file stays at zero
  // bytes.
  document->RemoveChildren();
  EXPECT_EQ(Save(document, TOutputFormat::ofIndent, /*wellFormed=*/false), "");
}

TEST_F(XMLSerializationTest, OnlyTheLastTopLevelInstructionChoosesTheEncoding) {
  auto document = DeclaredDocument(u"version=\"1.0\" encoding=\"windows-1252\"", u"\u00e9");
  // The app instruction is now last and its target is not xml, so neither its encoding nor the
  // windows-1252 declaration is used: é is written as the UTF-8 pair C3 A9.
  document->AppendChild(document->CreateProcessingInstruction(u"app", u"encoding=\"utf-16\""));
  EXPECT_EQ(Save(document, TOutputFormat::ofNone),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Quillet>\xC3\xA9</Quillet>"
            "<?app encoding=\"utf-16\"?>");
}

TEST(XMLEncoding, DeclarationDataNamesTheEncoding) {
  // EncodingOfDeclaration needs the exact key encoding= followed by a value in matching single or
  // double quotes; anything else yields kDefaultXMLEncoding. Names map to code pages, here
  // windows-1251 to 1251 and EUC-JP to 51932.
  struct Case {
    std::u16string data;
    int codePage;
  } cases[] = {
      {u"version=\"1.0\" encoding=\"windows-1251\"", 1251},
      {u"encoding='EUC-JP' standalone='yes'", 51932},
      {u"encoding=\"windows-1251", kDefaultXMLEncoding},    // no closing quote
      {u"encoding=windows-1251", kDefaultXMLEncoding},      // no quote at all
      {u"encoding=\"windows-1251'", kDefaultXMLEncoding},   // quotes do not match
      {u"Encoding=\"windows-1251\"", kDefaultXMLEncoding},  // the key is case-sensitive
      {u"encoding=", kDefaultXMLEncoding},
      {u"version=\"1.0\"", kDefaultXMLEncoding},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodingOfDeclaration(c.data), c.codePage);
  }
  // The xml target is matched ignoring case, but only as the whole word.
  EXPECT_TRUE(IsXMLDeclarationTarget(u"XmL"));
  EXPECT_FALSE(IsXMLDeclarationTarget(u"xml2"));
}

TEST_F(XMLSerializationTest, EveryEncodingOfTheTableIsReadBackByAnXmlParser) {
  struct Case {
    std::u16string name;
    std::u16string text;  // representable in that encoding
  } cases[] = {
      {u"shift-jis", u"\u65e5\u672c"},    {u"utf-16", u"\u20ac\U0001F600"},
      {u"windows-1250", u"\u0141"},       {u"windows-1251", u"\u0416"},
      {u"windows-1252", u"\u00e9\u20ac"}, {u"windows-1253", u"\u03a9"},
      {u"windows-1254", u"\u011f"},       {u"windows-1255", u"\u05d0"},
      {u"windows-1256", u"\u0639"},       {u"windows-1257", u"\u0105"},
      {u"windows-1258", u"\u01b0"},       {u"iso-8859-1", u"\u00e9"},
      {u"iso-8859-2", u"\u0141"},         {u"iso-8859-3", u"\u011d"},
      {u"iso-8859-4", u"\u0105"},         {u"iso-8859-5", u"\u0416"},
      {u"iso-8859-6", u"\u0639"},         {u"iso-8859-7", u"\u03a9"},
      {u"iso-8859-8", u"\u05d0"},         {u"iso-8859-9", u"\u011f"},
      {u"iso-2022-jp", u"\u65e5\u672c"},  {u"euc-jp", u"\u65e5\u672c"},
      {u"utf-8", u"\u20ac\U0001F600"},
  };
  for (const Case& c : cases) {
    const std::string name = Utf16ToUtf8(c.name);
    SCOPED_TRACE(name);
    const std::u16string declaration = u"version=\"1.0\" encoding=\"" + c.name + u"\"";
    // Each text is followed by " & <" and the text again, so escaping is checked in every encoding
    // too.
    const std::u16string text = c.text + u" & <" + c.text;
    const std::string path = FFolder / (name + ".xml");
    DeclaredDocument(declaration, text)->SaveToFile(path, TOutputFormat::ofIndent);
    // The parser must accept the file under the encoding named in its own declaration.
    EXPECT_EQ(XmlLintErrors(path), "");
    // The parser decodes the file by its declaration back to the text we stored.
    EXPECT_NE(test::XmlLintAsUtf8(path).find("<Quillet>" + Utf16ToUtf8(c.text) + " &amp; &lt;" +
                                             Utf16ToUtf8(c.text) + "</Quillet>"),
              std::string::npos)
        << test::XmlLintAsUtf8(path);
    const std::string bytes = ReadFileBytes(path);
    // Of all the table's encodings, only utf-16 files start with the FF FE preamble; utf-8 gets
    // none.
    EXPECT_EQ(bytes.starts_with("\xFF\xFE"), c.name == u"utf-16");
  }
}

TEST_F(XMLSerializationTest, AttributesAreEscapedWithoutChangingLineBreaks) {
  auto document = DeclaredDocument(u"", u"");
  auto root = document->GetDocumentElement();
  // Quotes, apostrophes and & are escaped in attribute values, but the LF stays a bare LF instead
  // of becoming CR LF as in text.
  root->SetAttribute(u"note", u"a \"b\" & 'c'\nd");
  // The child has an attribute but no content, so it is written as an empty tag with a blank
  // before />.
  root->AddChild(u"child")->SetAttribute(u"id", u"1");
  EXPECT_EQ(Save(document, TOutputFormat::ofIndent),
            "<Quillet note=\"a &quot;b&quot; &amp; &apos;c&apos;\nd\">\r\n"
            "  <child id=\"1\" />\r\n"
            "</Quillet>");
}

TEST_F(XMLSerializationTest, AttributeWithoutNameCannotBeWritten) {
  auto document = DeclaredDocument(u"", u"");
  // SetAttribute accepts an empty name; the error comes only when saving, as EXMLException with
  // XML code 59.
  document->GetDocumentElement()->SetAttribute(u"", u"v");
  try {
    document->SaveToFile(FFolder / "nameless.xml", TOutputFormat::ofIndent);
    ADD_FAILURE() << "no EXMLException";
  } catch (const EXMLException& error) {
    EXPECT_EQ(error.XMLCode(), 59);
  }
}

TEST_F(XMLSerializationTest, DeepNestingIndentsTwoBlanksPerLevelAndFlatDoesNot) {
  auto document = DeclaredDocument(u"version=\"1.0\"", u"");
  TXMLRef<IXMLElement> element = document->GetDocumentElement();
  // Each AddChild returns the new child, so the loop nests a in Quillet, b in a and c in b.
  for (const char16_t* name : {u"a", u"b", u"c"}) element = element->AddChild(name);
  // An element holding only text stays on one line, as <c>x</c>, in both indented and flat output.
  element->SetText(u"x");
  EXPECT_EQ(Save(document, TOutputFormat::ofIndent),
            "<?xml version=\"1.0\"?>\r\n<Quillet>\r\n  <a>\r\n    <b>\r\n      <c>x</c>\r\n"
            "    </b>\r\n  </a>\r\n</Quillet>");
  EXPECT_EQ(Save(document, TOutputFormat::ofFlat),
            "<?xml version=\"1.0\"?>\r\n<Quillet>\r\n<a>\r\n<b>\r\n<c>x</c>\r\n</b>\r\n</a>\r\n"
            "</Quillet>");
  // The in-memory methods build the same text as the file; ofNone puts no line break even after
  // the declaration.
  EXPECT_EQ(document->GetXMLFormatted(TOutputFormat::ofNone),
            u"<?xml version=\"1.0\"?><Quillet><a><b><c>x</c></b></a></Quillet>");
  EXPECT_EQ(document->GetXMLFormattedUtf8(TOutputFormat::ofFlat),
            "<?xml version=\"1.0\"?>\r\n<Quillet>\r\n<a>\r\n<b>\r\n<c>x</c>\r\n</b>\r\n</a>\r\n"
            "</Quillet>");
}

TEST_F(XMLSerializationTest, IndentationDeeperThanOneRunOfBlanks) {
  auto document = DeclaredDocument(u"", u"");
  TXMLRef<IXMLElement> element = document->GetDocumentElement();
  // At depth 70 the innermost empty element needs 140 blanks, and its parent's closing tag needs
  // 138.
  constexpr int kDepth = 70;
  for (int level = 1; level <= kDepth; ++level) element = element->AddChild(u"e");
  const std::string bytes = Save(document, TOutputFormat::ofIndent);
  EXPECT_NE(bytes.find("\r\n" + std::string(2 * kDepth, ' ') + "<e />\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\n" + std::string(2 * (kDepth - 1), ' ') + "</e>\r\n"),
            std::string::npos);
  // No line may carry more than 2 * kDepth blanks, so no level is indented twice.
  EXPECT_EQ(bytes.find(std::string(2 * kDepth + 1, ' ')), std::string::npos);
}

TEST_F(XMLSerializationTest, LargeDocumentMatchesItsInMemoryText) {
  // Many buffer write-outs: the file must be the same text as the one built in memory.
  auto document = BuildExportDocument({});
  auto root = document->GetDocumentElement();
  // 3000 records, each with an emoji, CR LF, quotes and &, make the output exceed ten buffers, so
  // it is written out many times.
  for (int i = 0; i < 3000; ++i) {
    auto record = root->AddChild(u"record");
    record->AddChild(u"DateTime")->SetText(u"2013-04-01T09:30:00");
    record->AddChild(u"Text")->SetText(u"Caf\u00e9 \U0001F600 & \"n\"\r\nline " +
                                       Utf8ToUtf16(std::to_string(i)));
  }
  const std::string bytes = Save(document, TOutputFormat::ofIndent);
  EXPECT_GT(bytes.size(), 10u * TOTextWriter::kBufferSize);
  // The file must match GetXMLFormattedUtf8 byte for byte and decode to the same text as
  // GetXMLFormatted, so buffered writing adds, loses and splits nothing.
  EXPECT_EQ(bytes, document->GetXMLFormattedUtf8(TOutputFormat::ofIndent));
  EXPECT_EQ(Utf8ToUtf16(bytes), document->GetXMLFormatted(TOutputFormat::ofIndent));
}

TEST_F(XMLSerializationTest, FileThatCannotBeCreatedNamesTheFileAndTheReason) {
  // The path names a folder that was never created, so creating the file fails.
  const std::string path = FFolder / "missing-folder/out.xml";
  try {
    BuildExportDocument({})->SaveToFile(path, TOutputFormat::ofIndent);
    ADD_FAILURE() << "no EFileError";
  } catch (const EFileError& error) {
    // The message quotes the path and then gives the system's reason text.
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + path + "\". No such file or directory");
  }
}

TEST_F(XMLSerializationTest, SavingReplacesAnExistingFile) {
  // Pre-filling the file with 100000 bytes shows that saving truncates it: nothing of the old
  // content is left after the short new document.
  const std::string path = FFolder.Write("out.xml", std::string(100000, 'z'));
  BuildExportDocument({})->SaveToFile(path, TOutputFormat::ofNone);
  EXPECT_EQ(ReadFileBytes(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Quillet/>");
  EXPECT_EQ(XmlLintErrors(path), "");
}

}  // namespace
}  // namespace vz
