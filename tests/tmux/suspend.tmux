# SIGTSTP gives the terminal back before the system stops.
JOB_CONTROL=1 start 80 25
wait_row 1 "QUELM Version 2.20"
kill -TSTP "$(quelm_pid)"
wait_exit
expect_exit_code 148
expect_terminal_restored
