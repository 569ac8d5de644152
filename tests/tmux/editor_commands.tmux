# EDIT, FIND and CHANGE on the screen.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text '10 print "print"'
keys Enter
type_text 'find "print"'
keys Enter
wait_row 5 '0010 PRINT "print"'
wait_cursor 13 5
keys Enter
wait_cursor 1 6
# CHANGE: the occurrence reversed, Enter replaces it, N leaves the next.
keys C-Home
type_text '10 a:=x+x'
keys Enter
type_text 'change "x" to "y"'
keys Enter
wait_row 3 "0010 a:=x+x"
wait_cursor 9 3
# The cursor blinks over the occurrence's first character: it shows
# reversed at one of the blinks.
reversed_x() { screen_colours | sed -n 3p | grep -qF $'\e[30m\e[47mx'; }
poll reversed_x || fail "column 9 of row 3 should be reversed"
keys Enter
wait_row 3 "0010 a:=y+x"
# The next occurrence, on the row below.
wait_row 4 "0010 a:=y+x"
wait_cursor 11 4
keys N
type_text 'list'
keys Enter
wait_text "list"
wait_row "$(( $(screen | grep -n '^list$' | cut -d: -f1) + 1 ))" "0010 a:=y+x"
# EDIT: the cursor on the blank after the number; Ctrl-C ends it.
keys C-Home
type_text '10 print 1'
keys Enter
type_text 'edit'
keys Enter
wait_row 3 "0010 PRINT 1"
wait_cursor 5 3
keys C-c
type_text 'print 7'
keys Enter
wait_text "7"
# CHANGE: Esc shows the occurrence normally and lets the line be edited.
keys C-Home
type_text '10 b:=x'
keys Enter
type_text 'change "x" to "y"'
keys Enter
wait_row 3 "0010 b:=x"
wait_cursor 9 3
keys Escape
# A lone ESC is the Esc key only once the terminal has sent nothing more for
# the escape time-out; a letter right behind it would make it Alt.
sleep 0.2
type_text 'z'
keys Enter
wait_row 3 "0010 b:=z"
