# A reply to INPUT without a length goes on past the window's right edge
# on a continuation row behind an arrow, every column of it taken, and is
# read back whole: 300 characters over four rows.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text '5 dim x$ of 300'
keys Enter
type_text '10 input x$'
keys Enter
type_text '20 print len(x$);x$(300:300)'
keys Enter
type_text 'run'
keys Enter
wait_row 7 " ?"
type_text "$(printf 'a%.0s' $(seq 299))z"
wait_row 10 "→$(printf 'a%.0s' $(seq 64))z"
keys Enter
wait_text "300 z"
wait_row 7 " ? $(printf 'a%.0s' $(seq 77))"
wait_row 9 "→$(printf 'a%.0s' $(seq 79))"
