# TERM and SEGV end the system with the terminal given back as it was.
for signal in TERM SEGV HUP; do
  start 80 25
  wait_row 1 "QUELM Version 2.20"
  expect_eq "$(value '#{alternate_on}')" 1 "alternate screen while running"
  kill -"$signal" "$(quelm_pid)"
  wait_exit
  expect_terminal_restored
  stop
done
