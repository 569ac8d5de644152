# Line entry on the screen: a refused line offered again at its offending
# item, a stored line shown over the typed one with its continuation row,
# editing keys, function keys and the program listing keys.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text '10 print (1'
keys Enter
wait_row 4 '")" missing'
wait_cursor 12 3
type_text ')'
keys Enter
wait_row 3 "0010 PRINT (1)"
wait_row 4 ""
# 80 characters: the listed line continues behind the arrow at column 5.
type_text '10 print "'"$(printf 'a%.0s' $(seq 80))"'"'
keys Enter
wait_row 4 "0010 PRINT \"$(printf 'a%.0s' $(seq 68))"
wait_row 5 '    →aaaaaaaaaaaa"'
wait_cursor 1 6
keys Up
keys Enter
wait_row 5 '    →aaaaaaaaaaaa"'
wait_row 6 ""
wait_cursor 1 6
# Ins in the middle of a word.
type_text 'prnt 7'
keys Home Right Right IC
type_text 'i'
keys Enter
wait_row 6 "print 7"
wait_row 7 "7"
# F1 types its text and runs nothing.
keys F1
wait_row 8 "LIST"
wait_cursor 6 8
# Ctrl-F6 on a name as DIR shows it.
keys C-Home
type_text 'PROG    .QLM'
keys Home C-F6
wait_row 1 'DELETE "PROG    .QLM"'
wait_cursor 22 1
# PgUp lists the program upwards from the cursor's row.
keys C-Home
type_text 'new'
keys Enter
for n in 1 2 3; do
  type_text "${n}0 print $n"
  keys Enter
done
keys C-Home
keys PPage
wait_row 1 "0030 PRINT 3"
keys PPage
wait_row 1 "0020 PRINT 2"
wait_row 2 "0030 PRINT 3"
wait_cursor 1 2
# LIST shows a long line with its continuation row behind the number too.
keys C-Home
type_text 'new'
keys Enter
type_text '10 print "'"$(printf 'b%.0s' $(seq 80))"'"'
keys Enter
keys C-Home
type_text 'list'
keys Enter
wait_row 2 "0010 PRINT \"$(printf 'b%.0s' $(seq 68))"
wait_row 3 '    →bbbbbbbbbbbb"'
