/*
 * Checks the list and dictionary values through their public CEF interface, then the process
 * messages that carry a list as arguments. The value tests cover growth, reads of the wrong type,
 * copying on set, and trimming on copy. The message tests build a message, mark it sent and check
 * that every change tried on its arguments is refused, while a copy accepts changes.
 */
#include "gtest/gtest.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "runtime/core/process_message_impl.h"

namespace cef_standin {
namespace {

TEST(ListValueTest, SettersFillGapsWithNulls) {
  CefRefPtr<CefListValue> list = CefListValue::Create();

  // Grows the empty list to 3 entries; the next call skips index 3 and grows it to 5.
  EXPECT_TRUE(list->SetInt(2, 800));
  EXPECT_TRUE(list->SetString(4, "x"));

  ASSERT_EQ(list->GetSize(), 5u);
  EXPECT_EQ(list->GetType(0), VTYPE_NULL);
  EXPECT_EQ(list->GetType(1), VTYPE_NULL);
  EXPECT_EQ(list->GetType(2), VTYPE_INT);
  EXPECT_EQ(list->GetType(3), VTYPE_NULL);
  // Index 5 is one past the end, so it is invalid rather than null like the gaps.
  EXPECT_EQ(list->GetType(5), VTYPE_INVALID);
  EXPECT_EQ(list->GetInt(2), 800);
  EXPECT_EQ(list->GetString(4), CefString("x"));
}

TEST(ListValueTest, GettersOfAnotherTypeGiveNothing) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 7);
  list->SetDouble(1, 2.5);
  list->SetBool(2, true);

  EXPECT_EQ(list->GetDouble(0), 7.0);  // an int reads as a double too
  EXPECT_EQ(list->GetInt(1), 0);
  EXPECT_FALSE(list->GetBool(0));
  EXPECT_TRUE(list->GetBool(2));
  EXPECT_TRUE(list->GetString(2).empty());
  EXPECT_FALSE(list->GetList(0));
  // Reading past the end gives the default and doesn't grow the list, unlike setting.
  EXPECT_EQ(list->GetInt(9), 0);
}

TEST(ListValueTest, RefusesAnIndexItCannotReach) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // The largest size_t: adding 1 to get the new size would wrap to 0, so the index must be refused
  // before that sum.
  EXPECT_FALSE(list->SetInt(static_cast<size_t>(-1), 1));
  EXPECT_EQ(list->GetSize(), 0u);
}

TEST(ListValueTest, NestedValuesAreCopiedIn) {
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 1);
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  dictionary->SetList("inner", inner);
  CefRefPtr<CefListValue> outer = CefListValue::Create();
  // Copies the dictionary together with its list, so there are now three separate lists: `inner`,
  // the dictionary's and the one inside `outer`.
  outer->SetDictionary(0, dictionary);

  inner->SetInt(0, 2);  // after the copy: the containers keep 1
  EXPECT_EQ(dictionary->GetList("inner")->GetInt(0), 1);
  CefRefPtr<CefListValue> nested = outer->GetDictionary(0)->GetList("inner");
  EXPECT_EQ(nested->GetInt(0), 1);

  // The reference handed out is the nested value itself.
  nested->SetBool(1, true);
  // Looks the list up again from `outer`, to show that the entry added through `nested` arrived
  // there.
  EXPECT_EQ(outer->GetDictionary(0)->GetList("inner")->GetSize(), 2u);

  // A list set into itself is a copy of what it held before.
  outer->SetList(1, outer);
  EXPECT_EQ(outer->GetList(1)->GetSize(), 1u);
  EXPECT_FALSE(outer->SetList(2, nullptr));
}

TEST(DictionaryValueTest, KeysSortedAndCopyLeavesOutEmptyChildren) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  dictionary->SetInt("b", 1);
  dictionary->SetString("a", "x");
  dictionary->SetList("empty", CefListValue::Create());
  dictionary->SetDictionary("nested", CefDictionaryValue::Create());
  // Sets "b" a second time: the value is replaced and the key is still listed once.
  dictionary->SetInt("b", 2);

  CefDictionaryValue::KeyList keys;
  dictionary->GetKeys(keys);
  EXPECT_EQ(keys, (CefDictionaryValue::KeyList{"a", "b", "empty", "nested"}));
  EXPECT_EQ(dictionary->GetInt("b"), 2);
  EXPECT_EQ(dictionary->GetType("absent"), VTYPE_INVALID);

  EXPECT_EQ(dictionary->Copy(false)->GetSize(), 4u);
  CefRefPtr<CefDictionaryValue> trimmed = dictionary->Copy(true);
  // Of the four keys, "empty" and "nested" hold empty containers and go; "a" and "b" stay.
  EXPECT_EQ(trimmed->GetSize(), 2u);
  EXPECT_FALSE(trimmed->HasKey("empty"));

  EXPECT_TRUE(dictionary->Remove("a"));
  EXPECT_FALSE(dictionary->Remove("a"));
}

TEST(ProcessMessageTest, CreateNeedsAName) {
  EXPECT_FALSE(CefProcessMessage::Create(""));
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("m");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetName(), CefString("m"));
  EXPECT_TRUE(message->IsValid());
  EXPECT_FALSE(message->IsReadOnly());
  // The same list every time: what is set stays in the message.
  message->GetArgumentList()->SetInt(0, 1);
  EXPECT_EQ(message->GetArgumentList()->GetInt(0), 1);
}

TEST(ProcessMessageTest, SentMessageIsReadOnlyThroughout) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("m");
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  arguments->SetString(0, "a");
  arguments->SetList(1, CefListValue::Create());
  // Taken before the message is sent, to check that a reference already handed out becomes
  // read-only as well.
  CefRefPtr<CefListValue> nested = arguments->GetList(1);

  MarkProcessMessageSent(message);

  EXPECT_TRUE(message->IsReadOnly());
  EXPECT_TRUE(arguments->IsReadOnly());
  EXPECT_FALSE(arguments->SetInt(0, 1));
  // Index 5 lies past the end, so this covers a set that would have to grow the list, where the
  // line before covers replacing an entry.
  EXPECT_FALSE(arguments->SetInt(5, 1));
  EXPECT_FALSE(arguments->Remove(0));
  EXPECT_FALSE(arguments->Clear());
  EXPECT_FALSE(arguments->SetSize(0));
  EXPECT_FALSE(nested->SetInt(0, 1));
  EXPECT_EQ(arguments->GetSize(), 2u);
  EXPECT_EQ(arguments->GetString(0), CefString("a"));

  // A copy can be changed again; the sent message stays as it was.
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  EXPECT_FALSE(copy->IsReadOnly());
  EXPECT_TRUE(copy->GetArgumentList()->SetInt(0, 1));
  // Still "a" although index 0 of the copy is now 1, so the two messages don't share an argument
  // list.
  EXPECT_EQ(arguments->GetString(0), CefString("a"));
}

}  // namespace
}  // namespace cef_standin
