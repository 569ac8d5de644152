#include "exec/tests/exec_fixture.h"

namespace quelm::testing {
namespace {

using Exec = ExecFixture;

TEST_F(Exec, PrintOfAStringConstant) {
  line(10, {{code::kPrint}, str("hi"), {code::kPrintItemS, code::kPrintEnd}});
  EXPECT_EQ(run(), "hi\r\n\r\nReady\r\n\r\n");
}

}  // namespace
}  // namespace quelm::testing
