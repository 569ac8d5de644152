# SELECT INPUT on the screen: the file's lines are typed into the editor as
# keys, then the keyboard takes over.
start 80 25 /N
wait_row 1 "QUELM Version 2.20"
printf 'print 5\r\nprint 6\r\n' > "$WORK/CMDS.DAT"
type_text 'select input "cmds"'
keys Enter
wait_row 4 "print 5"
wait_row 5 "5"
wait_row 6 "print 6"
wait_row 7 "6"
type_text 'print 7'
keys Enter
wait_row 8 "print 7"
wait_row 9 "7"
