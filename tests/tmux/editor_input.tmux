# INPUT, INKEY$ and INPUT AT on the screen; a break while INPUT waits and
# CON asking again.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text '10 input a'
keys Enter
type_text '20 print a*2'
keys Enter
type_text 'run'
keys Enter
wait_row 6 " ?"
type_text '12'
keys Enter
wait_row 6 " ? 12"
wait_row 7 "24"
wait_row 8 ""
wait_row 9 "Ready"
# F1 types nothing while a program runs.
type_text 'run'
keys Enter
wait_row 12 " ?"
keys F1
type_text '5'
keys Enter
wait_row 12 " ? 5"
wait_row 13 "10"
keys C-Home
type_text 'run'
keys Enter
wait_row 2 " ?"
keys C-c
wait_text "Break at 0010"
type_text 'con'
keys Enter
wait_text "con"
wait_cursor 4 "$(( $(screen | grep -n '^con$' | cut -d: -f1) + 1 ))"
# INKEY$ gives an extended key as two characters.
keys C-Home
type_text 'new'
keys Enter
type_text '10 k$:=inkey$'
keys Enter
type_text '20 print len(k$);ord(k$(2:2))'
keys Enter
type_text 'run'
keys Enter
wait_text "run"
keys Up
wait_text "2 72"
# INPUT AT with a length: the reply at row 5, column 10, cut to 3.
keys C-Home
type_text 'new'
keys Enter
type_text '10 input at 5,10,3: x$'
keys Enter
type_text '20 print len(x$)'
keys Enter
type_text 'run'
keys Enter
wait_cursor 10 5
type_text 'abcdef'
keys Enter
wait_row 5 "         abf"
wait_row 6 "3"
