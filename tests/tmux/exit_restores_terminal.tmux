# BYE gives the terminal back as it was found, and the last screen's rows
# stay on the normal screen.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text 'print "done"'
keys Enter
wait_row 4 "done"
type_text 'bye'
keys Enter
wait_exit
expect_exit_code 0
expect_terminal_restored
wait_row 4 "done"
