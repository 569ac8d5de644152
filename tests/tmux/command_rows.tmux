# An immediate line: its row, its output, the cursor on the next row.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text 'print 1+2'
keys Enter
wait_row 4 "3"
expect_eq "$(row 3)" "print 1+2"
wait_cursor 1 5
