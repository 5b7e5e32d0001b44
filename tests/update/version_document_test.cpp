/*
 * Feeds version documents as plain text to evaluate_version_document, with no server or thread
 * involved, and compares one line of outcome. doc builds a valid document with room for extra
 * fields, and outcome parses it against the running version and prints the label, the mandatory
 * flag, the notes and the address. The tests cover how versions are compared, when an update is
 * mandatory and where the reader reports an error. Columns in the expected errors depend on the
 * exact length of the text from doc.
 */
#include <gtest/gtest.h>

#include "update/update_check.h"

namespace morrowtide {
namespace {

// The outcome of reading `document` while version 1.0.0 runs, as one line.
std::string outcome(std::string_view document) {
  TextJsonSource body(document);
  const Result<std::optional<UpdateInfo>> result =
      evaluate_version_document(body, SemVer::parse(APP_VERSION).value());
  if (!result) return "failed: " + result.error().to_string();
  if (!*result) return "up to date";
  // The first star opens the Result, the second the optional; both were checked above.
  const UpdateInfo& info = **result;
  return info.label + (info.mandatory ? " mandatory" : "") + " notes=" + info.release_notes +
         " url=" + info.download_url;
}

// The extra text goes in just before the closing brace, so it has to begin with a comma.
std::string doc(std::string_view version, std::string_view more = "") {
  return std::string(R"({"product": "morrowtide", "version": ")") + std::string(version) +
         R"(", "download_url": "https://example.invalid/get")" + std::string(more) + "}";
}

TEST(VersionDocument, ComparesTheServersVersionWithTheRunningOne) {
  struct Case {
    std::string document;
    std::string outcome;
  };
  const std::string available = " notes= url=https://example.invalid/get";
  // A pre-release sorts below its release, so 1.0.0-rc.1 is not newer than 1.0.0. Build metadata
  // does count here: 1.0.0+5 is offered as an update to 1.0.0, although the Semantic Versioning
  // rules ignore it for precedence. One lowercase v is dropped before parsing; a capital V, a
  // space or a second v is an error.
  const Case cases[] = {
      {doc("1.0.0"), "up to date"},
      {doc("0.9.9"), "up to date"},
      {doc("1.0.0-rc.1"), "up to date"},
      {doc("v1.0.1"), "Morrowtide v1.0.1" + available},
      {doc("1.0.1-beta.2"), "Morrowtide v1.0.1-beta.2" + available},
      {doc("1.0.0+5"), "Morrowtide v1.0.0+5" + available},
      {doc("V1.0.1"),
       "failed: parse latest release version: unexpected character 'V' while parsing major "
       "version number"},
      {doc(" 1.0.1"),
       "failed: parse latest release version: unexpected character ' ' while parsing major "
       "version number"},
      {doc("vv1.0.0"),
       "failed: parse latest release version: unexpected character 'v' while parsing major "
       "version number"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.document), c.outcome) << c.document;
}

TEST(VersionDocument, DecidesWhetherANewerVersionIsMandatory) {
  struct Case {
    std::string more;
    std::string outcome;
  };
  const std::string label = "Morrowtide v2.0.0";
  const std::string rest = " notes= url=https://example.invalid/get";
  // Either rule suffices: force_update is true, or the minimum lies above the running 1.0.0. So
  // 1.0.1 makes the update mandatory even with force_update false, and so does 1.0.0+5, while an
  // equal 1.0.0 does not. A minimum that cannot be parsed, such as "soon", is ignored rather than
  // failing the document. Null counts as absent, and unknown fields are skipped whatever their
  // type.
  const Case cases[] = {
      {R"(, "force_update": true, "min_required_version": "0.1.0")", label + " mandatory" + rest},
      {R"(, "force_update": false, "min_required_version": "v1.0.1")", label + " mandatory" + rest},
      {R"(, "min_required_version": "1.0.0+5")", label + " mandatory" + rest},
      {R"(, "min_required_version": "1.0.0")", label + rest},
      {R"(, "min_required_version": "soon")", label + rest},
      {R"(, "min_required_version": "")", label + rest},
      {R"(, "min_required_version": null, "force_update": null)", label + rest},
      {R"(, "release_notes": "Faster \"charts\"\n")",
       label + " notes=Faster \"charts\"\n url=https://example.invalid/get"},
      {R"(, "release_notes": null, "updated_at": "yesterday", "channel": {"beta": [1]})",
       label + rest},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(doc("2.0.0", c.more)), c.outcome) << c.more;
  // The mandatory rule is looked at only for a newer version.
  EXPECT_EQ(outcome(doc("1.0.0", R"(, "force_update": true)")), "up to date");
}

TEST(VersionDocument, RefusesInvalidDocumentsWithTheReadersMessage) {
  struct Case {
    std::string document;
    std::string error;
  };
  const std::string context = "failed: parse version JSON response: json: ";
  // The column is the last character the reader took in. doc("2.0.0") has 91 characters before its
  // closing brace, so the quote ending "yes" is column 114. A number ends only at the character
  // after it: the 3 stands in column 111 and the error names 112. A missing field is noticed at
  // the closing brace, a repeated one at the end of its second key.
  const Case cases[] = {
      {doc("2.0.0", R"(, "force_update": "yes")"),
       "invalid type: string, expected a boolean or null at line 1 column 114"},
      {R"({"product": "p", "version": 2, "download_url": "u"})",
       "invalid type: integer `2`, expected a string at line 1 column 30"},
      {doc("2.0.0", R"(, "release_notes": 3)"),
       "invalid type: integer `3`, expected a string or null at line 1 column 112"},
      {R"({"product": "p", "download_url": "u"})", "missing field `version` at line 1 column 37"},
      {doc("2.0.0", R"(, "version": "3.0.0")"), "duplicate field `version` at line 1 column 102"},
      {doc("2.0.0") + "\n" + doc("3.0.0"), "trailing characters at line 2 column 1"},
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 0"},
      {R"("2.0.0")", "invalid type: string, expected struct VersionPayload at line 1 column 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.document), context + c.error) << c.document;
  // Whitespace after the document is accepted, unlike the second document in the table.
  EXPECT_EQ(outcome(doc("2.0.0") + "\n\n  \r\n\t"),
            "Morrowtide v2.0.0 notes= url=https://example.invalid/get");
}

}  // namespace
}  // namespace morrowtide
