# A report is shown in the whole screen: a text window that Alt-T made
# narrower is reset first, and the message starts at the left edge.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text '                    '
keys M-t
type_text 'print 1/0'
keys Enter
wait_text "Division by zero"
wait_row 5 "Division by zero"
type_text 'print curcol'
keys Enter
wait_row 8 "1"
stop
