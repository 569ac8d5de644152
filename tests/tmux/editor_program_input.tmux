# A program named on the command line reads its INPUT through the screen
# editor; its rows stay on the normal screen after it ends.
printf '10 input "n? ": n\r\n20 print n*2\r\n' > "$WORK/p.lst"
start 80 25 /N
wait_row 1 "QUELM Version 2.20"
type_text 'enter "p.lst"'; keys Enter
type_text 'save "prog"'; keys Enter
type_text 'bye'; keys Enter
wait_exit
rm -f "$WORK/rc"
# The second run on a server of its own: the first one may still be going.
tm kill-server
SOCKET="$SOCKET-again"
start 80 25 prog /N
wait_text "n?"
type_text '21'; keys Enter
wait_exit
wait_text "n? 21"
wait_text "42"
expect_terminal_restored
