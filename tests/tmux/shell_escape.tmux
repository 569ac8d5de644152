# What a shell escape's child writes stays on the screen until the next key;
# then the system's screen is back.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text 'pass "echo written by the child"'
keys Enter
wait_text "written by the child"
expect_eq "$(value '#{alternate_on}')" 0 "alternate screen during the child's output"
type_text 'x'
wait_row 1 "QUELM Version 2.20"
wait_row 4 "x"
expect_eq "$(value '#{alternate_on}')" 1 "alternate screen after the key"
