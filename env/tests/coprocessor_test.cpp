// Start-up of the coprocessor build.
#include <gtest/gtest.h>

#include "core/build_config.h"
#include "env/tests/startup_fixture.h"

namespace quelm {
namespace {

static_assert(kCoprocessor);

TEST_F(StartupRun, CoprocessorSwitchAndInterruptTwo) {
  EXPECT_EQ(run("%"), 2);
  EXPECT_EQ(output().substr(0, 22), "QUELM87 Version 2.20\r\n");

  dos_->set_vector(0x02, 0x12345678);
  static uint32_t during;
  hooks_.command_loop = [](Startup& s) { during = s.dos().get_vector(0x02); };
  EXPECT_EQ(run(""), 0);
  EXPECT_NE(during, 0x12345678u);
  EXPECT_EQ(dos_->get_vector(0x02), 0x12345678u);

  // A machine whose equipment word does not report the coprocessor.
  clear_output();
  Segment bios = machine_.bios_data();
  bios.set_word(pc::bda::kEquipment, uint16_t(bios.word(pc::bda::kEquipment) & ~0x0002));
  EXPECT_EQ(run(""), 2);
  EXPECT_EQ(output(), "Math Coprocessor switch not set.\r\n");
  EXPECT_EQ(dos_->get_vector(0x02), 0x12345678u);
}

}  // namespace
}  // namespace quelm
