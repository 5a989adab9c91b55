// Fuzzes what pellucid-host reads from its users: a scenario document
// (ParseScenario: the JSON reader, the checker of steps and fields, the
// rules and their regular expressions) and the rule matcher, with a request
// to match.
//
// The input is the document, then a NUL byte and the request (UTF-8; bytes
// that are not become U+FFFD). Checked: parsing never throws and either
// succeeds or says why; a scenario that parsed has its rules in the
// document's order, and each rule matches the request as an independent
// model says: an exact rule when the texts are equal, a prefix rule when
// the request starts with it, a regex of letters, digits and blanks alone
// (flags that don't change what it finds) when the request contains it; any
// other regex gives the same answer twice. ASan and UBSan watch the rest.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "host/query_rule.h"
#include "host/scenario.h"
#include "host/text.h"
#include "nlohmann/json.hpp"

namespace {

using cef_standin::host::QueryRule;
using Json = nlohmann::ordered_json;

// Short: a match that backtracks is the rule's fault, and is reported.
constexpr int kMatchTimeoutMs = 200;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "scenario fuzzer: %s\n", what.c_str());
  std::abort();
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string text;
  if (cef_standin::host::FromUtf8(utf8, &text)) return text;
  text.clear();
  for (unsigned char c : utf8) text.push_back(c < 0x80 ? c : 0xfffd);
  return text;
}

// Whether `pattern` with `flags` finds exactly its own text.
bool IsLiteral(const std::string& pattern, const std::string& flags) {
  for (char c : pattern) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') return false;
  }
  return flags.find_first_of("iy") == std::string::npos;
}

void CheckRule(const QueryRule& rule, const Json& source,
               const std::u16string& request) {
  std::string problem;
  const QueryRule::Match match = rule.Test(request, kMatchTimeoutMs, &problem);
  if (match == QueryRule::Match::kUndecided && problem.empty())
    Fail("an undecided match without a reason");
  const auto expect = [&](bool yes) {
    if (match != (yes ? QueryRule::Match::kYes : QueryRule::Match::kNo))
      Fail(rule.Describe() + " disagrees with the model");
  };
  if (source.contains("request")) {
    expect(request == Utf16(source["request"].get<std::string>()));
  } else if (source.contains("prefix")) {
    const std::u16string prefix = Utf16(source["prefix"].get<std::string>());
    expect(request.compare(0, prefix.size(), prefix) == 0);
  } else if (match != QueryRule::Match::kUndecided) {
    const std::string pattern = source["regex"].get<std::string>();
    const std::string flags =
        source.contains("flags") ? source["flags"].get<std::string>() : "";
    if (IsLiteral(pattern, flags)) {
      expect(request.find(Utf16(pattern)) != std::u16string::npos);
    } else {
      std::string again;
      const QueryRule::Match second =
          rule.Test(request, kMatchTimeoutMs, &again);
      if (second != QueryRule::Match::kUndecided && second != match)
        Fail(rule.Describe() + " answered two ways");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string document = input.substr(0, nul);
  const std::u16string request =
      nul == std::string::npos ? u"" : Utf16(input.substr(nul + 1));
  cef_standin::host::Scenario scenario;
  std::string error;
  bool parsed = false;
  try {
    parsed = cef_standin::host::ParseScenario(document, "/nonexistent-fuzz",
                                              &scenario, &error);
  } catch (const std::exception& e) {
    Fail(std::string("ParseScenario threw: ") + e.what());
  }
  if (!parsed) {
    if (error.empty()) Fail("a scenario refused without a reason");
    return 0;
  }
  if (!error.empty()) Fail("a scenario parsed with an error: " + error);
  // The document parsed, so the model may read it as it likes.
  const Json root = Json::parse(document);
  const size_t rules = root.contains("rules") ? root["rules"].size() : 0;
  if (scenario.rules.size() != rules) Fail("rules lost or added");
  for (size_t i = 0; i < rules; ++i)
    CheckRule(scenario.rules[i], root["rules"][i], request);
  return 0;
}
