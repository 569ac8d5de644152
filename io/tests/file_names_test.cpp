/*
 * Checks how a typed file name becomes the form the file statements use: upper case, blanks
 * removed, a default extension added where the last part has no dot, and device names cut at their
 * colon. The cases go through one helper that returns the resulting text and another that turns a
 * Failure into its number.
 */
#include <gtest/gtest.h>

#include <string>

#include "errors/failure.h"
#include "io/file_names.h"

namespace quelm {
namespace {

// Returns 0 for an accepted name. Only Failure is caught, so another exception still fails the
// test.
int error_of(const std::string& name, const char* ext) {
  try {
    normalise_file_name(reinterpret_cast<const uint8_t*>(name.data()), name.size(), ext);
  } catch (const Failure& e) {
    return e.number;
  }
  return 0;
}

std::string normalised(const std::string& name, const char* ext) {
  const FileName n = normalise_file_name(reinterpret_cast<const uint8_t*>(name.data()), name.size(), ext);
  return std::string(n.text, n.length);
}

TEST(FileNames, Rules) {
  struct Case {
    std::string name;
    const char* ext;
    std::string expected;
  };
  // A final dot counts as an extension, so "prog." gets none. A device needs its colon: "con" is
  // the file CON.DAT, while "nul:whatever" loses all from the colon on. "lpt4:" is not taken as a
  // device and keeps its colon.
  const Case cases[] = {
      {"results", extension::kData, "RESULTS.DAT"},
      {"a.b\\c", extension::kData, "A.B\\C.DAT"},
      {"a.b/c", extension::kData, "A.B/C.DAT"},
      {"dir\\x.y", extension::kData, "DIR\\X.Y"},
      {"my out.txt", extension::kData, "MYOUT.TXT"},
      {"prog", extension::kProgram, "PROG.QLM"},
      {"prog.", extension::kProgram, "PROG."},
      {"words", extension::kKeywords, "WORDS.KW"},
      {"plain", extension::kNone, "PLAIN"},
      {"lpt1:", extension::kData, "LPT1"},
      {"Con:", extension::kData, "CON"},
      {"nul:whatever", extension::kData, "NUL"},
      {"com2:9600", extension::kNone, "COM2"},
      {" p r n : ", extension::kData, "PRN"},
      {"con", extension::kData, "CON.DAT"},
      {"lpt4:", extension::kNone, "LPT4:"},
      {std::string(80, 'x'), extension::kNone, std::string(80, 'X')},
      {std::string(80, 'x'), extension::kRandom, std::string(80, 'X') + ".RAN"},
      {std::string("ab\0cd", 5), extension::kNone, "AB"},
  };
  // The 80-character limit applies to the name as typed, so the .RAN case may grow to 84. The last
  // case passes its length of 5 explicitly to get the zero byte into the string, and the name ends
  // there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalised(c.name, c.ext), c.expected);
  }
}

TEST(FileNames, EmptyBlankOrLongerThanEightyIsInvalid) {
  EXPECT_EQ(error_of("", extension::kData), 11);
  // Blanks are dropped, so a name of blanks alone fails like an empty one.
  EXPECT_EQ(error_of("   ", extension::kData), 11);
  EXPECT_EQ(error_of(std::string(81, 'a'), extension::kNone), 11);
  EXPECT_EQ(error_of(std::string(80, 'a'), extension::kNone), 0);
}

}  // namespace
}  // namespace quelm
