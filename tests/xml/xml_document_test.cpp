/*
 * Exercises the tree behind CreateXMLDocument. A document creates elements, text nodes and
 * processing instructions, which are linked, moved and unlinked through AppendChild, InsertBefore,
 * ReplaceChild and RemoveChild. Forbidden moves raise EXMLException carrying a DOM code, an XML
 * code and a fixed message. The tests also pin down line-break normalization of stored text, live
 * child and attribute lists, and text gathered in document order. They cover xml:space tagging
 * under the white-space modes and the rule that a node handed out keeps its owning document alive.
 */
#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "xml/xml_exception.h"

namespace vz {
namespace {

// The children's names in order, "a,b,c".
std::u16string ChildNames(const TXMLRef<IXMLNode>& node) {
  std::u16string names;
  // Follows FirstChild and then NextSibling until a null reference, so a node with no children
  // gives an empty string.
  for (TXMLRef<IXMLNode> child = node->FirstChild(); child; child = child->NextSibling()) {
    if (!names.empty()) names += u",";
    names += child->NodeName();
  }
  return names;
}

// Runs operation and requires it to throw EXMLException with both codes and the exact what() text.
// A normal return is reported as a failure, and an exception of any other type is not caught here.
void ExpectXMLError(const std::function<void()>& operation, int domCode, int xmlCode,
                    const std::string& message) {
  try {
    operation();
    ADD_FAILURE() << "no EXMLException; expected: " << message;
  } catch (const EXMLException& error) {
    EXPECT_EQ(error.DOMCode(), domCode) << message;
    EXPECT_EQ(error.XMLCode(), xmlCode) << message;
    EXPECT_EQ(std::string(error.what()), message);
  }
}

class XMLDocumentTest : public ::testing::Test {
 protected:
  // Each test gets a fresh document; NewElement only creates an element, which stays unattached
  // until the test links it.
  TXMLRef<IXMLDocument> FDocument = CreateXMLDocument();
  TXMLRef<IXMLElement> NewElement(std::u16string_view name) {
    return FDocument->CreateElement(name);
  }
};

TEST_F(XMLDocumentTest, SettingTheDocumentElementTwiceReplacesItInPlace) {
  auto declaration = FDocument->CreateProcessingInstruction(u"xml", u"version=\"1.0\"");
  auto first = NewElement(u"first");
  // With no element child yet, SetDocumentElement appends first; the declaration is then inserted
  // ahead of it, giving xml,first.
  FDocument->SetDocumentElement(first);
  FDocument->InsertBefore(declaration, first);
  FDocument->AppendChild(FDocument->CreateProcessingInstruction(u"after", u""));
  auto second = NewElement(u"second");
  // The second call puts second at first's position, so the instructions before and after stay
  // where they are and first is left without a parent.
  FDocument->SetDocumentElement(second);
  EXPECT_EQ(ChildNames(FDocument), u"xml,second,after");
  EXPECT_TRUE(FDocument->GetDocumentElement() == second);
  EXPECT_FALSE(first->ParentNode());
}

TEST_F(XMLDocumentTest, DocumentElementIsAppendedWhenThereIsNoElementChild) {
  FDocument->AppendChild(FDocument->CreateProcessingInstruction(u"xml", u""));
  // A processing instruction alone does not count as a document element.
  EXPECT_FALSE(FDocument->GetDocumentElement());
  FDocument->SetDocumentElement(NewElement(u"root"));
  EXPECT_EQ(ChildNames(FDocument), u"xml,root");
}

TEST_F(XMLDocumentTest, InsertBeforeMovesNodesAndKeepsAnOrderThatIsAlreadyRight) {
  auto parent = NewElement(u"p");
  auto a = parent->AddChild(u"a");
  auto b = parent->AddChild(u"b");
  auto c = parent->AddChild(u"c");
  parent->InsertBefore(a, b);  // already just before
  EXPECT_EQ(ChildNames(parent), u"a,b,c");
  // Inserting a node before itself leaves the order unchanged rather than raising an error.
  parent->InsertBefore(b, b);
  EXPECT_EQ(ChildNames(parent), u"a,b,c");
  parent->InsertBefore(c, a);
  EXPECT_EQ(ChildNames(parent), u"c,a,b");
  // A null reference child means append, so c moves from the front to the end: c,a,b becomes
  // a,b,c.
  parent->InsertBefore(c, nullptr);
  EXPECT_EQ(ChildNames(parent), u"a,b,c");

  auto other = NewElement(u"other");
  other->InsertBefore(b, nullptr);  // moves from the first parent
  EXPECT_EQ(ChildNames(parent), u"a,c");
  EXPECT_TRUE(b->ParentNode() == other);
  parent->AppendChild(b);
  EXPECT_EQ(ChildNames(parent), u"a,c,b");
  EXPECT_FALSE(other->HasChildNodes());
}

TEST_F(XMLDocumentTest, ForbiddenInsertionsRaiseTheirDomAndXmlCodes) {
  auto root = NewElement(u"root");
  auto child = root->AddChild(u"child");
  auto stranger = NewElement(u"stranger");
  TXMLRef<IXMLDocument> otherDocument = CreateXMLDocument();
  auto foreign = otherDocument->CreateElement(u"foreign");
  child->SetAttribute(u"id", u"1");
  TXMLRef<IXMLNode> attribute = child->Attributes()->Item(0);

  const std::string wrongDocument =
      "NewChild was created from a different document than the one that created this node.";
  // The wrong-document check covers appending, inserting, and appending a whole other document,
  // all with the same codes and message.
  ExpectXMLError([&] { root->AppendChild(foreign); }, 4, 90, wrongDocument);
  ExpectXMLError([&] { root->InsertBefore(foreign, child); }, 4, 90, wrongDocument);
  ExpectXMLError([&] { root->AppendChild(otherDocument); }, 4, 90, wrongDocument);
  // An attribute can be placed neither under an element nor under the document itself.
  for (const TXMLRef<IXMLNode>& parent : {TXMLRef<IXMLNode>(root), TXMLRef<IXMLNode>(FDocument)}) {
    ExpectXMLError([&] { parent->AppendChild(attribute); }, 3, 89,
                   "This operation can not be performed with a Node of type ATTRIBUTE.");
    ExpectXMLError([&] { parent->InsertBefore(attribute, nullptr); }, 3, 89,
                   "This operation can not be performed with a Node of type ATTRIBUTE.");
  }
  // The reference child must be a child of the receiving node; stranger has no parent, so the
  // insert fails and nothing moves.
  ExpectXMLError([&] { root->InsertBefore(stranger, stranger); }, 8, 0,
                 "RefChild is not a child of this node.");
  ExpectXMLError([&] { root->RemoveChild(stranger); }, 8, 0,
                 "OldChild is not a child of this node.");
  // Each of these would make the tree a cycle.
  ExpectXMLError([&] { child->AppendChild(root); }, 3, 0,
                 "NewChild is this node or one of its ancestors.");
  ExpectXMLError([&] { root->AppendChild(root); }, 3, 0,
                 "NewChild is this node or one of its ancestors.");
  // Once root is under the document, appending the document below child is refused with the
  // DOCUMENT node-type error rather than the ancestor message.
  FDocument->AppendChild(root);
  ExpectXMLError([&] { child->AppendChild(FDocument); }, 3, 89,
                 "This operation can not be performed with a Node of type DOCUMENT.");
  // The failed operations above leave both trees exactly as they were.
  EXPECT_EQ(ChildNames(root), u"child");
  EXPECT_EQ(ChildNames(FDocument), u"root");
}

TEST_F(XMLDocumentTest, OnlyCharacterDataAndAttributesTakeANodeValue) {
  // SetNodeValue is refused on elements, processing instructions and the document with the same
  // codes, while text and attribute nodes accept it.
  auto element = NewElement(u"e");
  ExpectXMLError([&] { element->SetNodeValue(u"x"); }, 7, 89,
                 "This operation can not be performed with a Node of type ELEMENT.");
  auto instruction = FDocument->CreateProcessingInstruction(u"pi", u"data");
  ExpectXMLError([&] { instruction->SetNodeValue(u"x"); }, 7, 89,
                 "This operation can not be performed with a Node of type PROCESSING_INSTRUCTION.");
  ExpectXMLError([&] { FDocument->SetNodeValue(u"x"); }, 7, 89,
                 "This operation can not be performed with a Node of type DOCUMENT.");

  auto text = FDocument->CreateTextNode(u"old");
  text->SetNodeValue(u"new");
  EXPECT_EQ(text->GetData(), u"new");
  element->SetAttribute(u"a", u"1");
  // A value set through the attribute node is seen through its element's GetAttribute.
  element->Attributes()->Item(0)->SetNodeValue(u"2");
  EXPECT_EQ(element->GetAttribute(u"a"), u"2");
}

TEST_F(XMLDocumentTest, SetTextReplacesAllChildrenAndEmptyTextLeavesNone) {
  auto element = NewElement(u"e");
  auto kept = element->AddChild(u"kept");
  element->AddChild(u"dropped");
  // SetText drops every existing child, element or not, and leaves a single #text child.
  element->SetText(u"value");
  EXPECT_EQ(ChildNames(element), u"#text");
  EXPECT_EQ(element->GetText(), u"value");
  EXPECT_FALSE(kept->ParentNode()) << "a dropped child held elsewhere is no longer linked";
  // Empty text creates no text node at all, so the element ends with no children and GetText gives
  // an empty string.
  element->SetText(u"");
  EXPECT_FALSE(element->HasChildNodes());
  EXPECT_EQ(element->GetText(), u"");
}

TEST_F(XMLDocumentTest, LineBreaksAreStoredAsOneLineFeed) {
  struct Case {
    std::u16string in;
    std::u16string stored;
  } cases[] = {
      {u"a\r\nb", u"a\nb"}, {u"a\rb", u"a\nb"},     {u"a\nb", u"a\nb"},
      {u"\r\r\n", u"\n\n"}, {u"a\n\rb", u"a\n\nb"}, {u"end\r", u"end\n"},
  };
  // Each input goes through all three ways of storing text: CreateTextNode, SetText and SetData.
  // In every case CR LF and a lone CR become one LF, while LF CR counts as two breaks.
  for (const Case& c : cases) {
    EXPECT_EQ(FDocument->CreateTextNode(c.in)->GetData(), c.stored);
    auto element = NewElement(u"e");
    element->SetText(c.in);
    EXPECT_EQ(element->GetText(), c.stored);
    auto text = FDocument->CreateTextNode(u"");
    text->SetData(c.in);
    EXPECT_EQ(text->GetNodeValue(), c.stored);
  }
}

TEST_F(XMLDocumentTest, NodesHandedOutKeepTheirDocumentAlive) {
  TXMLRef<IXMLElement> record;
  TXMLRef<IXMLElement> detached;
  {
    // The only reference to the document ends with this block, leaving just the two node
    // references.
    TXMLRef<IXMLDocument> document = CreateXMLDocument();
    auto root = document->CreateElement(u"Quillet");
    document->SetDocumentElement(root);
    record = root->AddChild(u"record");
    detached = document->CreateElement(u"loose");
  }
  // Only the nodes are left in hand; their names live in the document's name table.
  EXPECT_EQ(record->TagName(), u"record");
  EXPECT_EQ(record->ParentNode()->NodeName(), u"Quillet");
  EXPECT_EQ(detached->OwnerDocument()->GetDocumentElement()->TagName(), u"Quillet");
  // The detached element still belongs to the same document, so linking it under record raises no
  // wrong-document error.
  record->AppendChild(detached);
  EXPECT_EQ(record->OwnerDocument()->GetXMLFormatted(TOutputFormat::ofNone),
            u"<Quillet><record><loose/></record></Quillet>");
}

TEST_F(XMLDocumentTest, RemovedChildrenLiveOnWhileReferenced) {
  auto root = NewElement(u"root");
  auto child = root->AddChild(u"child");
  child->SetText(u"text");
  // RemoveChild returns the node it unlinked, which keeps its own children and text.
  TXMLRef<IXMLNode> removed = root->RemoveChild(child);
  EXPECT_TRUE(removed == child);
  EXPECT_FALSE(root->HasChildNodes());
  EXPECT_FALSE(child->ParentNode());
  EXPECT_EQ(child->GetText(), u"text");

  auto replacement = root->AddChild(u"first");
  auto old = root->AddChild(u"old");
  // ReplaceChild puts child in old's place and returns old, the node taken out.
  EXPECT_TRUE(root->ReplaceChild(child, old) == old);
  EXPECT_EQ(ChildNames(root), u"first,child");
  // RemoveChildren unlinks every child, so the earlier reference replacement is left with no
  // parent.
  root->RemoveChildren();
  EXPECT_FALSE(root->HasChildNodes());
  EXPECT_FALSE(replacement->ParentNode());
}

TEST_F(XMLDocumentTest, ChildListFollowsChangesOfTheTree) {
  auto root = NewElement(u"root");
  // The list is taken once while empty and read after each change, so it follows the current
  // children rather than holding a snapshot.
  TXMLRef<IXMLNodeList> children = root->ChildNodes();
  EXPECT_EQ(children->GetLength(), 0);
  for (const char16_t* name : {u"a", u"b", u"c", u"d"}) root->AddChild(name);
  EXPECT_EQ(children->GetLength(), 4);
  EXPECT_EQ(children->Item(2)->NodeName(), u"c");
  EXPECT_EQ(children->Item(3)->NodeName(), u"d");
  // Removing b and then inserting x at the front shifts every index: a,b,c,d becomes x,a,c,d.
  root->RemoveChild(children->Item(1));
  root->InsertBefore(NewElement(u"x"), children->Item(0));
  const std::u16string expected[] = {u"x", u"a", u"c", u"d"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(children->Item(i)->NodeName(), expected[i]) << i;
  // An index outside 0 to length-1, on either side, gives a null reference.
  EXPECT_FALSE(children->Item(4));
  EXPECT_FALSE(children->Item(-1));
  EXPECT_EQ(children->IndexOf(children->Item(2)), 2);
  // A new element with an equal name is a different node, so IndexOf finds nothing.
  EXPECT_EQ(children->IndexOf(NewElement(u"x")), -1);
}

TEST_F(XMLDocumentTest, AttributesAreSetReplacedAndRemovedByName) {
  auto element = NewElement(u"e");
  element->SetAttribute(u"b", u"1");
  element->SetAttribute(u"a", u"2");
  // Setting b again replaces its value and keeps its first position, so b stays ahead of a in the
  // list.
  element->SetAttribute(u"b", u"3");
  EXPECT_EQ(element->GetAttribute(u"b"), u"3");
  EXPECT_EQ(element->GetAttribute(u"missing"), u"");
  EXPECT_TRUE(element->HasAttribute(u"a"));
  TXMLRef<IXMLNodeList> attributes = element->Attributes();
  ASSERT_EQ(attributes->GetLength(), 2);
  EXPECT_EQ(attributes->Item(0)->NodeName(), u"b");
  element->RemoveAttribute(u"b");
  EXPECT_FALSE(element->HasAttribute(u"b"));
  // The list obtained before the removal shrinks along with the element.
  EXPECT_EQ(attributes->GetLength(), 1);
  EXPECT_EQ(element->XML(), u"<e a=\"2\"/>");
  // The document node has no attribute list and returns a null reference.
  EXPECT_FALSE(FDocument->Attributes());
}

TEST_F(XMLDocumentTest, TextOfANodeIsTheTextBelowItInDocumentOrder) {
  auto root = NewElement(u"root");
  root->AppendChild(FDocument->CreateTextNode(u"a"));
  root->AddChild(u"inner")->SetText(u"b");
  root->AppendChild(FDocument->CreateProcessingInstruction(u"pi", u"not text"));
  root->AppendChild(FDocument->CreateTextNode(u"c"));
  // Text of nested elements is included in document order, while the instruction's data is
  // skipped: a, b, c.
  EXPECT_EQ(root->GetText(), u"abc");
}

TEST_F(XMLDocumentTest, AutoTagMarksElementsWhoseTextHasOuterWhiteSpace) {
  // Under wsAutoTag, text with leading or trailing white space turns on preserve for its element,
  // and text without it leaves preserve off.
  FDocument->SetWhiteSpaceHandling(TXMLWhiteSpaceHandling::wsAutoTag);
  auto root = NewElement(u"root");
  FDocument->SetDocumentElement(root);
  root->SetText(u" padded");
  EXPECT_TRUE(root->GetPreserveWhiteSpace());
  auto inner = root->AddChild(u"inner");  // SetText above left root with one text child
  inner->SetText(u"plain");
  // xml:space is written only where an element's setting differs from its parent's: inner switches
  // back to default, and tail inherits preserve from root and carries no attribute.
  EXPECT_FALSE(inner->GetPreserveWhiteSpace());
  auto tail = root->AddChild(u"tail");
  tail->SetText(u"x\t");
  EXPECT_TRUE(tail->GetPreserveWhiteSpace());
  EXPECT_EQ(FDocument->XML(),
            u"<root xml:space=\"preserve\"> padded<inner xml:space=\"default\">plain</inner>"
            u"<tail>x\t</tail></root>");

  // wsPreserveInTextOnly keeps the padding in the text but neither sets the flag nor writes
  // xml:space.
  FDocument->SetWhiteSpaceHandling(TXMLWhiteSpaceHandling::wsPreserveInTextOnly);
  auto other = NewElement(u"other");
  other->SetText(u" padded ");
  EXPECT_FALSE(other->GetPreserveWhiteSpace());
  EXPECT_EQ(other->XML(), u"<other> padded </other>");
}

TEST_F(XMLDocumentTest, NodeNamesAndTypes) {
  struct Case {
    TXMLRef<IXMLNode> node;
    std::u16string name;
    TXMLNodeType type;
  } cases[] = {
      {FDocument, u"#document", TXMLNodeType::ntDocument},
      {NewElement(u"tag"), u"tag", TXMLNodeType::ntElement},
      {FDocument->CreateTextNode(u"t"), u"#text", TXMLNodeType::ntText},
      {FDocument->CreateProcessingInstruction(u"target", u"d"), u"target",
       TXMLNodeType::ntProcessingInstruction},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.node->NodeName(), c.name);
    EXPECT_EQ(c.node->NodeType(), c.type);
  }
  // The document itself has no owner, while each node it creates reports it as owner.
  EXPECT_FALSE(FDocument->OwnerDocument());
  EXPECT_TRUE(NewElement(u"x")->OwnerDocument() == FDocument);

  auto root = NewElement(u"root");
  root->AddChild(u"inner")->SetText(u"t");
  // XMLCast gives a null reference when the node is not of the requested interface, as the text
  // child shows.
  TXMLRef<IXMLElement> inner = XMLCast<IXMLElement>(root->FirstChild());
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->TagName(), u"inner");
  EXPECT_FALSE(XMLCast<IXMLElement>(inner->FirstChild()));
  EXPECT_EQ(XMLCast<IXMLText>(inner->FirstChild())->GetData(), u"t");
}

}  // namespace
}  // namespace vz
