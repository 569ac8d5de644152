# The key line follows the mode the moment a program starts, with no key
# wait: shown at command level only (the start setting), it goes at RUN and
# at CON, and comes back when the program stops.
line='1LIST   2RUN←   3AUTO←  4RENUM← 5DIR←   6EDIT   7CON←   8LOAD " 9FIND " 0SEL CON'
start 80 25
wait_row 1 "QUELM Version 2.20"
wait_row 25 "$line"
type_text '10 for i:=1 to 30 do print i'
keys Enter
type_text '20 repeat'
keys Enter
type_text '30 until 1=0'
keys Enter
type_text 'run'
keys Enter
wait_row 23 "30"
wait_row 25 ""
wait_cursor 1 24
keys C-c
wait_text "Break at 0030"
wait_row 25 "$line"
wait_cursor 1 24
type_text 'con'
keys Enter
wait_row 23 "con"
wait_row 25 ""
keys C-c
wait_row 25 "$line"
wait_cursor 1 24
